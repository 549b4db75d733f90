// Runs a program to its end (or a time limit) with no input and its output kept: the questions Kovrel asks of the
// encoder and of ffprobe. The program gets a process group of its own, and nothing it starts outlives the run.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kovrel::runner {

struct CapturedRun {
    bool started = false;  // the program could be run (else nothing else here is set)
    bool ended = false;    // it ended within the limit (else it was stopped)
    int wait_status = 0;   // as waitpid gave it, when it ended
    std::string output;    // its standard output and error together (or its output alone), up to the cap
};

// What becomes of the program's standard error: kept with its output, or dropped (an answer to be parsed, which
// a warning would spoil).
enum class CapturedErrors { with_output, dropped };

// Runs `arguments` (the program, looked up in PATH when it has no '/', then its arguments). Output beyond
// `kept_bytes` is read and dropped, so the program never blocks on a full pipe. Not started: started and ended are
// false and the output empty. `cancel_fd`, when given, stops the run as the time limit does once it is readable.
// Blocks until the program ends, the limit or the cancel: off the GUI thread.
CapturedRun run_captured(const std::vector<std::string>& arguments, int time_limit_ms, size_t kept_bytes,
                         int cancel_fd = -1, CapturedErrors errors = CapturedErrors::with_output);

}  // namespace kovrel::runner
