// kovrel-cli batch: one job per source with the same settings, several at once.
//
// Each job is a kovrel-cli encode of its own, a child of the batch: the one-job sequencer, the encoder process,
// its job watcher and the job's own temporary folder then stay exactly what they are for one job, and one
// encoder per program run is what the runner is made for. The batch reads each child's output (into the job's
// log, and for its progress), and stops them all on Ctrl-C; a child whose batch ends by any means, kill -9 too,
// gets SIGTERM, which stops its encoder as it does for one job.
#pragma once

#include "cli/options.h"
#include "core/message_sink.h"
#include "core/settings.h"

namespace kovrel::cli {

// Runs the batch of `options` (or, with --print, prints one kovrel-cli encode line per job and runs nothing);
// `settings` are those every job starts from.
// Progress and messages go to `err`, the table of outcomes at the end to `out`. Returns 0 when every job is done,
// 1 when any failed or the batch was refused, 128 + the signal's number when Ctrl-C (SIGINT), a hang-up or
// SIGTERM stopped it.
int run_batch(const Options& options, const core::EncodeSettings& settings, core::MessageSink& out,
              core::MessageSink& err);

}  // namespace kovrel::cli
