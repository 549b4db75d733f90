// kovrel-cli encode: runs the job in the terminal kovrel-cli runs in, with the window's sequencer and runner.
#pragma once

#include <optional>

#include "core/encoder_forms.h"
#include "core/message_sink.h"
#include "core/settings.h"

namespace kovrel::runner {
struct SplitRequest;
}

namespace kovrel::cli {

// A signal that stopped the job: the exit code is this plus its number, so Ctrl-C (SIGINT) gives 130.
inline constexpr int exit_signalled_base = 128;

// Checks the job and runs its passes as the window would, with the encoder's forms (`forms`, or learned from the
// program). With `verbose`, or when standard error is no terminal, the encoder's output goes to the terminal and
// the command lines, the status lines and the runner's messages go to `err` (the debug log is standard error).
// Otherwise the encoder runs on a pty of the job's own, whose output goes with the job's lines to DEST.log beside
// the destination (made once the job is known to run, as batch makes its logs), and standard error shows one
// status line, redrawn in place; the log goes when the job is done, and is named in the outcome line otherwise.
// Either way `err` ends with the job's outcome line after "kovrel-cli: ". Returns 0 when the job is done (every
// pass exited 0 and wrote its file whole), else 1 (refused, or a pass failed; a failed pass ends the job).
// Ctrl-C (SIGINT), a hang-up of the terminal (SIGHUP) or SIGTERM while a pass runs stops the encoder's whole
// process group, waits for it, removes the job's temporary files as the end of a job does, and returns 128 + the
// signal's number (130 for Ctrl-C).
// With `chunks` other than 1 (chunks_auto: as the cores and the source allow) the job is split into chunks that
// encode side by side, when it can be; their progress together goes to standard output as the encoder's status
// line would (or to the one status line), and the outcome line says how it was split, or why it was not.
int run_encode(const core::EncodeSettings& settings, std::optional<core::EncoderForms> forms, std::optional<int> chunks,
               bool verbose, core::MessageSink& err);

// What --chunks asks of splitting: none or 1, not split; chunks_auto, one a core.
runner::SplitRequest split_request(std::optional<int> chunks);

}  // namespace kovrel::cli
