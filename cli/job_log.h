// A job's log, DEST.log beside its destination: what kovrel-cli batch, and encode on a terminal, keep of the
// encoder's output and the job's lines, in place of showing them.
#pragma once

#include <string>
#include <string_view>

#include "core/message_sink.h"

namespace kovrel::runner {
class Pty;
}  // namespace kovrel::runner

namespace kovrel::cli {

std::string log_path_of(const std::string& destination);

// What opening a job's log found.
struct JobLogOpening {
    int fd = -1;               // open for appending; -1 when it could not be opened
    bool made = false;         // the log was not there before: the job may remove it
    bool not_regular = false;  // something that is no regular file is there under its name
    int error = 0;             // errno, when it could not be opened for another reason
};

// A log that was there before is added to and kept: Kovrel removes only what it made. Only a regular file will
// do: a symbolic link would have the encoder's output appended to whatever it names, and a FIFO would hold the
// job in open() until something read it.
JobLogOpening open_job_log(const std::string& path);

// A job's log while the job runs: the encoder's output, and the run's command lines and messages. Until its file
// is open (a job's log is made once the job is known to run) it keeps what it is given, and writes it then.
class JobLog final : public core::MessageSink {
  public:
    JobLog() = default;
    explicit JobLog(int fd) : fd_(fd) {}
    ~JobLog() override;
    JobLog(const JobLog&) = delete;
    JobLog& operator=(const JobLog&) = delete;

    void open(int fd);
    // As far as it can: a full disk for the log does not stop the job, whose outcome still shows at the end.
    void write(std::string_view text) override;

  private:
    int fd_ = -1;
    std::string pending_;
};

// The encoder's own line ends go to the log as it wrote them, not as a terminal shows them.
void keep_line_ends(const runner::Pty& pty);

}  // namespace kovrel::cli
