// Test helper: starts `/bin/sh -c COMMAND` the way a pass's shell is started on the console pty, in a session of
// its own with the terminal as its standard input, output and error (and so as its controlling terminal).
#pragma once

#include <sys/types.h>

#include <string>

namespace kovrel::runner::testing {

// The TERM a pass's shell gets on the console.
inline constexpr const char* console_term = "xterm-256color";

// The child's pid, or -1 when it could not be started.
pid_t start_on_terminal(const std::string& command, const std::string& terminal_path);

// Waits for the child to end and returns its wait status.
int wait_for_exit(pid_t pid);

// Waits on a pidfd for the child to end, for at most `guard_ms`; the child is not reaped. False when it is still
// running then.
bool ended_within(pid_t pid, int guard_ms);

}  // namespace kovrel::runner::testing
