// Test helpers for the encoder process: a pty to serve as the console, temporary folders and scripts, the wait
// for a completion, and a look at a process group.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runner/encoder_process.h"
#include "runner/reply_port.h"
#include "tests/support/files.h"
#include "tests/support/stand_in.h"

namespace kovrel::runner::testing {

// A pty whose slave the test does not hold: once the shell has ended, reading the master returns everything
// the shell wrote and then reports the other side closed.
class TestPty {
  public:
    TestPty() {
        master_fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_fd_ >= 0 && ::grantpt(master_fd_) == 0 && ::unlockpt(master_fd_) == 0) {
            slave_path_ = ::ptsname(master_fd_);
        }
    }
    ~TestPty() { hang_up(); }
    TestPty(const TestPty&) = delete;
    TestPty& operator=(const TestPty&) = delete;

    bool ok() const { return !slave_path_.empty(); }
    const std::string& slave_path() const { return slave_path_; }
    int master_fd() const { return master_fd_; }  // -1 after hang_up
    // Closes the master side, as closing a terminal window does: the session on the slave side is hung up.
    void hang_up() {
        if (master_fd_ >= 0) {
            ::close(master_fd_);
            master_fd_ = -1;
        }
    }

    // Everything written since the last call; only after the shell's completion.
    std::string read_until_closed() {
        std::string text;
        char chunk[4096];
        for (;;) {
            const ssize_t got = ::read(master_fd_, chunk, sizeof chunk);
            if (got <= 0) {
                return text;
            }
            text.append(chunk, static_cast<size_t>(got));
        }
    }

  private:
    int master_fd_ = -1;
    std::string slave_path_;
};

// The lines of terminal output, without the carriage returns the terminal adds.
inline std::vector<std::string> terminal_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (const char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line.push_back(c);
        }
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kovrel-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

using test_support::read_file;

// Writes an executable /bin/sh script.
inline std::string write_script(const TempDir& dir, const std::string& name, const std::string& body) {
    const std::string path = dir.file(name);
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
    return path;
}

using test_support::StandInForms;
using test_support::StandInOutput;

// A stand-in encoder script (see tests/support/stand_in.h).
inline std::string write_stand_in(const TempDir& dir, const std::string& name, const std::string& body,
                                  StandInForms forms = StandInForms::classic,
                                  StandInOutput output = StandInOutput::complete_avi) {
    const std::string path = dir.file(name);
    std::ofstream(path) << test_support::stand_in_script(body, forms, output);
    ::chmod(path.c_str(), 0755);
    return path;
}

// Names the rows of a parameterised test by their `name` field.
struct ParamName {
    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
        return row.param.name;
    }
};

// Blocks until a message is at the port, and takes it.
inline RunMessage* wait_for_message(ReplyPort& port) {
    pollfd watch{port.fd(), POLLIN, 0};
    while (::poll(&watch, 1, -1) < 0) {
    }
    return port.get_msg();
}

inline bool port_is_readable(const ReplyPort& port) {
    pollfd watch{port.fd(), POLLIN, 0};
    return ::poll(&watch, 1, 0) == 1;
}

// Whether `signal` is set in the mask of /proc/PID/status line `name` (a missing line counts as set).
inline bool in_signal_mask(const std::string& status, const std::string& name, int signal) {
    const size_t at = status.find(name);
    if (at == std::string::npos) {
        return true;
    }
    const unsigned long long mask = std::strtoull(status.c_str() + at + name.size(), nullptr, 16);
    return ((mask >> (signal - 1)) & 1U) != 0;
}

// The processes of group `pgid` that still run (zombies left out).
inline std::vector<pid_t> running_group_members(pid_t pgid) {
    std::vector<pid_t> members;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // A process that ends meanwhile fails the read (ESRCH), which a stream would throw for.
        std::string stat(512, '\0');
        const int fd = ::open((entry.path().string() + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        const ssize_t got = fd >= 0 ? ::read(fd, stat.data(), stat.size()) : -1;
        if (fd >= 0) {
            ::close(fd);
        }
        stat.resize(got > 0 ? static_cast<size_t>(got) : 0);
        const size_t comm_end = stat.rfind(')');
        char state = '\0';
        long ppid = 0;
        long pgrp = 0;
        if (comm_end != std::string::npos &&
            std::sscanf(stat.c_str() + comm_end + 1, " %c %ld %ld", &state, &ppid, &pgrp) == 3 && pgrp == pgid &&
            state != 'Z' && state != 'X') {
            members.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return members;
}

}  // namespace kovrel::runner::testing
