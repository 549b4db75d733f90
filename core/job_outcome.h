// How a job ended, shared by the window and kovrel-cli.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace kovrel::core {

struct JobOutcome {
    enum class Kind { done, failed, refused, stopped };
    Kind kind = Kind::done;
    long pass = 0;      // failed, stopped: the pass it ended in
    int32_t count = 0;  // the job's number of passes
    // failed: why the pass failed; refused: the refusal, without its line feed; stopped: why, when the user did not
    // ask for the stop
    std::string reason;
    std::string file;   // done: the file the job wrote; stopped: a destination that was there before, now incomplete
    uint64_t size = 0;  // done: its size in bytes
    std::string note;   // what the job adds of itself: how it was split across cores, or why it was not
};

// "done: FILE (SIZE)", "pass N of M failed: WHY", the refusal, or "stopped at pass N of M" (with ", FILE is
// incomplete" when the stopped pass wrote over a file that was there before, then ": WHY" when the user did not
// ask for the stop), then "; NOTE" when there is a note; no line feed.
std::string outcome_line(const JobOutcome& outcome);

// How a program's failing end reads in a pass's failure, with `status` as its number. "exited" when Kovrel saw the
// exit itself and told it from a signal: "the encoder exited with status 1". "ended" when it could not: a split
// job's script writes the line with the shell's $?, which is also 128 + the number of a signal that ended the
// program: "the decoder ended with status $?".
enum class StatusSeen { exited, ended };
std::string status_failure(std::string_view program, StatusSeen seen, std::string_view status);

// A length of time as a clock shows it: "0:07", "12:34", "1:02:03"; below 0 as 0.
std::string clock_text(std::chrono::seconds time);

// A size as a reader takes it in: "512 bytes", "312.5 kB", "6.4 MB", "1.2 GB" (powers of 1000).
std::string size_text(uint64_t bytes);

}  // namespace kovrel::core
