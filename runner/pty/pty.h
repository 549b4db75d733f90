// The pty that serves as the encoder's console: opened once, its slave handed to every pass's shell as its
// controlling terminal, its master read by the console window.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace kovrel::runner {

struct TerminalSize {
    int rows = 0;
    int cols = 0;
};

enum class ReadStatus {
    data,         // `bytes` bytes were read
    would_block,  // nothing to read now
    failed,       // the master cannot be read any more (errno tells why); stop watching it
};

struct ReadResult {
    ReadStatus status = ReadStatus::would_block;
    std::size_t bytes = 0;
};

class Pty {
  public:
    // Opens a new pty pair; nullptr when the system has none to give (errno tells why).
    static std::unique_ptr<Pty> open();

    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    // Non-blocking, close-on-exec; watch it for reading.
    int master_fd() const { return master_fd_; }
    // What a pass's shell opens (without O_NOCTTY, in a session of its own) as standard input, output and error.
    const std::string& slave_path() const { return slave_path_; }

    // Sets the size the child sees (`stty size`); the child's foreground group gets SIGWINCH.
    bool set_size(TerminalSize size);
    TerminalSize size() const;

    // Reads what the children wrote, without blocking.
    ReadResult read(char* buffer, std::size_t capacity);

    // Writes keys and terminal answers to the children's input, without blocking; returns the number of bytes
    // taken (fewer when the input queue is full because nobody reads it).
    std::size_t write(std::string_view bytes);

  private:
    Pty(int master_fd, int held_slave_fd, std::string slave_path);

    int master_fd_ = -1;
    // Kovrel's own copy of the slave (O_NOCTTY). While it is open, the master never reads EIO or polls as hung up
    // when a pass's shell ends, so the master stays watched from one pass to the next and no output of a pass
    // that starts can go unread. The end of a pass is reported by the reply port, not by the end of output.
    int held_slave_fd_ = -1;
    std::string slave_path_;
};

}  // namespace kovrel::runner
