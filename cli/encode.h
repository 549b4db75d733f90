// kovrel-cli encode: runs the job in the terminal kovrel-cli runs in, with the window's sequencer and runner.
#pragma once

#include "core/message_sink.h"
#include "core/settings.h"

namespace kovrel::cli {

// A signal that stopped the job: the exit code is this plus its number, so Ctrl-C (SIGINT) gives 130.
inline constexpr int exit_signalled_base = 128;

// Runs every pass the window would run for `settings`. The encoder's output goes to the terminal; the command
// lines, the status lines and the runner's messages go to `err` (the debug log is standard error).
// Returns 0 when every pass ran and every encoder run exited 0, else 1 (a first pass that cannot be built
// gives 1 after the builder's message). Ctrl-C (SIGINT), a hang-up of the terminal (SIGHUP) or SIGTERM while a
// pass runs stops the encoder's whole process group, waits for it, removes "frameno.avi" as the end of a job
// does, and returns 128 + the signal's number (130 for Ctrl-C).
int run_encode(const core::EncodeSettings& settings, core::MessageSink& err);

}  // namespace kovrel::cli
