/*
 * Keeps a job's lines in memory until its log file is open, then writes them there in the order
 * they came. open_job_log finds or makes that file and hands back a descriptor, which JobLog owns
 * once given it and closes.
 */
#include "cli/job_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/files.h"
#include "runner/pty/pty.h"

namespace kovrel::cli {

std::string log_path_of(const std::string& destination) {
    return destination + ".log";
}

JobLogOpening open_job_log(const std::string& path) {
    JobLogOpening opening;
    // O_EXCL makes the file only when nothing has the name, so made is true just for a log this
    // call created.
    opening.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    opening.made = opening.fd >= 0;
    if (opening.fd < 0 && errno == EEXIST) {
        // O_NOFOLLOW fails on a symbolic link with ELOOP, and O_NONBLOCK fails on a FIFO without a
        // reader with ENXIO instead of waiting.
        opening.fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        struct stat status {};
        if (opening.fd < 0 ? errno == ELOOP || errno == ENXIO
                           : ::fstat(opening.fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            if (opening.fd >= 0) {
                ::close(opening.fd);
            }
            opening.fd = -1;
            opening.not_regular = true;
            return opening;
        }
        if (opening.fd >= 0) {
            ::fcntl(opening.fd, F_SETFL, O_APPEND);  // writes to the log wait for the disk as any file's do
        }
    }
    if (opening.fd < 0) {
        opening.error = errno;
    }
    return opening;
}

JobLog::~JobLog() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void JobLog::open(int fd) {
    fd_ = fd;
    platform::write_all(fd_, std::exchange(pending_, {}));
}

void JobLog::write(std::string_view text) {
    if (fd_ >= 0) {
        platform::write_all(fd_, text);
    } else {
        pending_ += text;
    }
}

// With ONLCR left on, the pty would turn each \n into \r\n.
void keep_line_ends(const runner::Pty& pty) {
    termios modes{};
    if (::tcgetattr(pty.master_fd(), &modes) == 0) {
        modes.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
        ::tcsetattr(pty.master_fd(), TCSANOW, &modes);
    }
}

}  // namespace kovrel::cli
