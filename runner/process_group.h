// The processes of a process group as /proc lists them, and the stop of a whole group. Allocates nothing and
// takes no lock, so the job watcher, a fork of a program that may have had other threads, uses it too.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <array>

namespace kovrel::runner {

inline constexpr const char* default_proc_root = "/proc";

// What /proc/PID/stat says of a process.
struct ProcessStat {
    pid_t pid = 0;
    char state = '\0';  // 'Z' for a zombie, 'X' for a dead one
    pid_t ppid = 0;
    pid_t pgrp = 0;

    bool runs() const { return state != 'Z' && state != 'X'; }
};

// The processes a /proc folder lists, one at a time.
class ProcessList {
  public:
    explicit ProcessList(const char* proc_root = default_proc_root);
    ~ProcessList();
    ProcessList(const ProcessList&) = delete;
    ProcessList& operator=(const ProcessList&) = delete;

    // False when the folder cannot be read; then nothing is listed.
    bool readable() const { return folder_ >= 0; }
    // The next process listed; false after the last. A process that ends meanwhile is left out.
    bool next(ProcessStat& process);

  private:
    int folder_ = -1;
    alignas(dirent64) std::array<char, 4096> entries_{};
    long filled_ = 0;  // bytes of entries_ the last read gave
    long at_ = 0;      // the next entry in entries_
};

// A process of `group` that still runs (zombies left out); 0 when none does, -1 when `proc_root` cannot be read.
pid_t running_member(pid_t group, const char* proc_root = default_proc_root);

// Waits until no process of `group` runs (true), or until `timeout_ms` passed (-1: no limit). False at once when
// `proc_root` cannot be read: then no member can be seen to end.
bool wait_for_group_end(pid_t group, int timeout_ms, const char* proc_root = default_proc_root);

struct GroupStop {
    int grace_ms = 0;       // from the SIGTERM to the SIGKILL
    int kill_wait_ms = -1;  // how long the end is awaited after the SIGKILL (-1: no limit)
    const char* proc_root = default_proc_root;
};

// SIGTERM to every process of `group`, and SIGKILL to what is left of it after the grace period; returns once no
// member runs or the wait after the SIGKILL is over. When `proc_root` cannot be read, which members are left
// cannot be known: the SIGKILL follows the whole grace period, and nothing is awaited after it.
void end_group(pid_t group, const GroupStop& stop);

}  // namespace kovrel::runner
