#include "runner/process_group.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "runner/pidfd.h"

namespace kovrel::runner {

namespace {

int64_t now_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
}

// The number at the start of `text`, after any spaces; `text` moves past it.
long read_number(const char*& text, const char* end) {
    while (text < end && *text == ' ') {
        ++text;
    }
    long value = 0;
    while (text < end && *text >= '0' && *text <= '9') {
        value = value * 10 + (*text - '0');
        ++text;
    }
    return value;
}

// Reads "PID/stat" under the folder `proc`.
bool read_stat(int proc, const char* pid, ProcessStat& process) {
    constexpr std::string_view suffix = "/stat";
    std::array<char, 32> path{};
    const size_t pid_length = ::strnlen(pid, path.size());
    if (pid_length + suffix.size() >= path.size()) {
        return false;
    }
    std::memcpy(path.data(), pid, pid_length);
    std::memcpy(path.data() + pid_length, suffix.data(), suffix.size());
    const int fd = ::openat(proc, path.data(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // "pid (comm) state ppid pgrp ...": comm is at most 16 bytes and may hold anything, so read from its last ')'.
    std::array<char, 512> stat{};
    const ssize_t got = ::read(fd, stat.data(), stat.size());
    ::close(fd);
    if (got <= 0) {
        return false;
    }
    const char* const end = stat.data() + got;
    const char* at = end;
    while (at > stat.data() && at[-1] != ')') {
        --at;
    }
    if (at == stat.data() || at + 2 >= end) {
        return false;
    }
    const char* name = pid;
    process.pid = static_cast<pid_t>(read_number(name, pid + pid_length));
    process.state = at[1];
    at += 2;
    process.ppid = static_cast<pid_t>(read_number(at, end));
    process.pgrp = static_cast<pid_t>(read_number(at, end));
    return true;
}

}  // namespace

ProcessList::ProcessList(const char* proc_root) : folder_(::open(proc_root, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

ProcessList::~ProcessList() {
    if (folder_ >= 0) {
        ::close(folder_);
    }
}

bool ProcessList::next(ProcessStat& process) {
    while (folder_ >= 0) {
        if (at_ >= filled_) {
            filled_ = ::getdents64(folder_, entries_.data(), entries_.size());
            at_ = 0;
            if (filled_ <= 0) {
                return false;
            }
        }
        const auto* const entry = reinterpret_cast<const dirent64*>(entries_.data() + at_);
        at_ += entry->d_reclen;
        if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9' && read_stat(folder_, entry->d_name, process)) {
            return true;
        }
    }
    return false;
}

pid_t running_member(pid_t group, const char* proc_root) {
    ProcessList processes(proc_root);
    if (!processes.readable()) {
        return -1;
    }
    ProcessStat process;
    while (processes.next(process)) {
        if (process.pgrp == group && process.runs()) {
            return process.pid;
        }
    }
    return 0;
}

bool wait_for_group_end(pid_t group, int timeout_ms, const char* proc_root) {
    const int64_t deadline = now_ms() + timeout_ms;
    for (pid_t member = running_member(group, proc_root); member != 0; member = running_member(group, proc_root)) {
        if (member < 0) {
            return false;
        }
        const int64_t left_ms = timeout_ms < 0 ? -1 : deadline - now_ms();
        if (timeout_ms >= 0 && left_ms <= 0) {
            return false;
        }
        const int pidfd = ::pidfd_open(member, 0);
        if (pidfd < 0) {
            if (errno != ESRCH) {
                ::poll(nullptr, 0, 10);  // cannot be watched: look again shortly rather than spin
            }
            continue;
        }
        pollfd watch{pidfd, POLLIN, 0};
        ::poll(&watch, 1, static_cast<int>(left_ms));
        ::close(pidfd);
    }
    return true;
}

// SIGCONT too: a member stopped by job control would otherwise never see the SIGTERM.
void end_group(pid_t group, const GroupStop& stop) {
    if (::kill(-group, SIGTERM) != 0) {
        return;  // no process of the group is left
    }
    ::kill(-group, SIGCONT);
    if (wait_for_group_end(group, stop.grace_ms, stop.proc_root)) {
        return;
    }
    if (running_member(group, stop.proc_root) < 0) {
        ::poll(nullptr, 0, stop.grace_ms);  // no member can be seen to end: each may use the whole grace period
    }
    ::kill(-group, SIGKILL);
    wait_for_group_end(group, stop.kill_wait_ms, stop.proc_root);
}

}  // namespace kovrel::runner
