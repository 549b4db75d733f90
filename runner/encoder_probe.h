// Which command-line forms the installed encoder takes. Asking the encoder costs its start-up (over 100 ms for
// mencoder), so the answer is learned once per program (its resolved path, modification time and size) and kept
// in memory and in $XDG_CACHE_HOME/Kovrel/encoders, where later runs of Kovrel find it.
#pragma once

#include <optional>
#include <string>

#include "core/encoder_forms.h"

namespace kovrel::runner {

struct EncoderInfo {
    core::EncoderFound state = core::EncoderFound::not_found;
    core::EncoderForms forms = core::EncoderForms::classic;  // when it runs
    std::string resolved_path;                               // absolute, when found
};

// How long the encoder may take to answer before it is stopped and taken as one that cannot run.
inline constexpr int probe_time_limit_ms = 5000;

// Where `program` (the encoder setting: a name looked up in PATH the way /bin/sh does when it has no '/', else a
// path relative to the current folder) resolves to; empty when nothing executable is found.
std::string resolve_program(const std::string& program);

// What is known without running anything: from this process's memory, else from the cache file; nullopt when
// the program must be asked. A program that cannot be found, or is not executable, is answered at once (and not
// cached). Takes microseconds: safe on the GUI thread.
std::optional<EncoderInfo> known_encoder(const std::string& program);

// Asks the program (runs it once, as a job's shell would) and records an answer in memory and in the cache
// file. Blocks for the program's start-up, so call it off the GUI thread; it may run while other threads call
// known_encoder. A program that has not answered within `time_limit_ms` is stopped: cannot_run, not recorded.
EncoderInfo learn_encoder(const std::string& program, int time_limit_ms = probe_time_limit_ms);

}  // namespace kovrel::runner
