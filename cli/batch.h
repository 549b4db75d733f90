// kovrel-cli batch: one job per source with the same settings, several at once.
//
// Each job is a JobRun of its own in the batch's one process, with its own encoder process and job watcher, and
// its own pty as the encoder's console: the batch reads each pty into the job's log and into the run, which reads
// the job's progress from it and judges the job. Every encoder runs in a session of its own, so a Ctrl-C on the
// terminal reaches only the batch, which stops them all; however the batch ends, kill -9 too, each job's watcher
// ends its encoder and removes its files. A job whose watcher ends while its pass runs (killed from outside) is
// stopped, alone, rather than run on unwatched; the other jobs run on.
#pragma once

#include "cli/options.h"
#include "core/message_sink.h"
#include "core/settings.h"

namespace kovrel::cli {

// Runs the batch of `options` (or, with --print, prints one kovrel-cli encode line per job and runs nothing);
// `settings` are those every job starts from.
// Progress and messages go to `err`, the table of outcomes at the end to `out`. Returns 0 when every job is done,
// 1 when any failed or was stopped for its watcher's end, or the batch was refused, 128 + the signal's number when
// Ctrl-C (SIGINT), a hang-up or SIGTERM stopped it.
int run_batch(const Options& options, const core::EncodeSettings& settings, core::MessageSink& out,
              core::MessageSink& err);

}  // namespace kovrel::cli
