// Test helpers for the encoder process: a pty to serve as the console, temporary folders and scripts, the wait
// for a completion, and a look at process groups and the processes a program started.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runner/encoder_process.h"
#include "runner/pidfd.h"
#include "runner/process_group.h"
#include "runner/reply_port.h"
#include "tests/support/files.h"
#include "tests/support/rows.h"
#include "tests/support/stand_in.h"
#include "tests/support/temp_dir.h"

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

using test_support::ParamName;
using test_support::read_file;
using test_support::TempDir;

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

// Every process /proc lists, by pid.
inline std::map<pid_t, ProcessStat> all_processes() {
    std::map<pid_t, ProcessStat> processes;
    ProcessList list;
    for (ProcessStat process; list.next(process);) {
        processes.emplace(process.pid, process);
    }
    return processes;
}

// The processes of group `pgid` that still run (zombies left out).
inline std::vector<pid_t> running_group_members(pid_t pgid) {
    std::vector<pid_t> members;
    for (const auto& [pid, process] : all_processes()) {
        if (process.pgrp == pgid && process.runs()) {
            members.push_back(pid);
        }
    }
    return members;
}

// The processes that `ancestor` started, and those they started, that /proc still lists.
inline std::vector<pid_t> descendants_of(pid_t ancestor) {
    const std::map<pid_t, ProcessStat> processes = all_processes();
    std::vector<pid_t> found = {ancestor};
    for (size_t next = 0; next < found.size(); ++next) {
        for (const auto& [pid, stat] : processes) {
            if (stat.ppid == found[next]) {
                found.push_back(pid);
            }
        }
    }
    found.erase(found.begin());
    return found;
}

// A far longer wait than any test needs, only so that a fault fails the test rather than hanging it.
inline constexpr int hang_guard_ms = 60000;

// Processes watched through pidfds taken while they run, so that the end of each is an event to wait for, and
// no later process that gets the same pid is taken for it.
class ProcessSet {
  public:
    ProcessSet() = default;
    ~ProcessSet() {
        for (const int pidfd : pidfds_) {
            ::close(pidfd);
        }
    }
    ProcessSet(const ProcessSet&) = delete;
    ProcessSet& operator=(const ProcessSet&) = delete;

    void add(pid_t pid) {
        const int pidfd = ::pidfd_open(pid, 0);
        if (pidfd >= 0) {
            pidfds_.push_back(pidfd);
        }
    }

    // Waits until each process of the set has ended and no process of `groups` runs, or `timeout_ms` passed.
    bool wait_until_ended(const std::vector<pid_t>& groups, int timeout_ms) const {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            std::vector<pollfd> running;
            for (const int pidfd : pidfds_) {
                pollfd watch{pidfd, POLLIN, 0};
                if (::poll(&watch, 1, 0) == 0) {
                    running.push_back(watch);
                }
            }
            const size_t own = running.size();
            for (const pid_t group : groups) {
                for (const pid_t member : running_group_members(group)) {
                    const int pidfd = ::pidfd_open(member, 0);
                    if (pidfd >= 0) {
                        running.push_back({pidfd, POLLIN, 0});
                    }
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            const int ready = running.empty() || left.count() <= 0
                                  ? 0
                                  : ::poll(running.data(), running.size(), static_cast<int>(left.count()));
            for (size_t i = own; i < running.size(); ++i) {
                ::close(running[i].fd);
            }
            if (running.empty()) {
                return true;
            }
            if (ready == 0) {
                return false;
            }
        }
    }

  private:
    std::vector<int> pidfds_;
};

// Watches everything `ancestor` has started so far, and gives the process groups they are in other than ours.
inline std::vector<pid_t> watch_descendants(pid_t ancestor, ProcessSet& started) {
    std::vector<pid_t> groups;
    const std::map<pid_t, ProcessStat> processes = all_processes();
    for (const pid_t pid : descendants_of(ancestor)) {
        started.add(pid);
        const auto found = processes.find(pid);
        const pid_t group = found == processes.end() ? 0 : found->second.pgrp;
        if (group > 0 && group != ::getpgrp() && std::find(groups.begin(), groups.end(), group) == groups.end()) {
            groups.push_back(group);
        }
    }
    return groups;
}

// The line an encoder script runs once the pass to be cut short has begun: it writes its process group to the
// FIFO "ready" in the folder it runs in (see open_ready_fifo).
inline constexpr const char* report_group_when_ready = "cut -d' ' -f5 /proc/$$/stat > ready\n";

// A stand-in's body for a job that is to be killed in the middle of its pass `pass` (counting the encoder's runs in
// "runs"): that run reports its group and sleeps, with a second sleep in the background; every run that ends on
// its own adds a line to "finished".
inline std::string sleep_in_pass(size_t pass) {
    return "echo \"$*\" >> runs\n"
           "if [ \"$(wc -l < runs)\" -eq " +
           std::to_string(pass) + " ]; then\n    sleep 20 &\n    " + report_group_when_ready +
           "    sleep 20\nfi\necho \"$*\" >> finished\n";
}

// Makes the FIFO "ready" in `dir` and opens it without waiting for a writer; -1 on failure. Opened before the
// encoder starts, so that its write never waits, and until a writer comes poll reports nothing.
inline int open_ready_fifo(const TempDir& dir) {
    const std::string path = dir.file("ready");
    return ::mkfifo(path.c_str(), 0600) == 0 ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
}

// Waits for the group number an encoder wrote to the ready FIFO, and closes it; 0 when none came in time.
inline pid_t read_reported_group(int ready_fd) {
    std::string text;
    pollfd watch{ready_fd, POLLIN, 0};
    while (text.find('\n') == std::string::npos) {
        const int ready = ::poll(&watch, 1, hang_guard_ms);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        char chunk[64];
        const ssize_t got = ready > 0 ? ::read(ready_fd, chunk, sizeof chunk) : 0;
        if (got <= 0) {
            break;
        }
        text.append(chunk, static_cast<size_t>(got));
    }
    ::close(ready_fd);
    return text.find('\n') == std::string::npos ? 0 : static_cast<pid_t>(std::stol(text));
}

// Kills `program` (a child of the test) with SIGKILL and reaps it; then waits until each process it had started
// has ended, and every process of their groups. True when all ended within the guard; otherwise what is left is
// killed, so that nothing outlives the test. `exit_code` gets the program's.
inline bool kill_and_wait_for_all_it_started(pid_t program, int& exit_code) {
    ProcessSet started;
    const std::vector<pid_t> groups = watch_descendants(program, started);
    ::kill(program, SIGKILL);
    int status = 0;
    while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
    }
    exit_code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    const bool ended = started.wait_until_ended(groups, hang_guard_ms);
    if (!ended) {
        for (const pid_t group : groups) {
            ::kill(-group, SIGKILL);
        }
    }
    return ended;
}

}  // namespace kovrel::runner::testing
