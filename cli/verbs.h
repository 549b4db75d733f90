// The verbs of kovrel-cli that need no encoder. Each returns the program's exit code; `out` carries only the
// verb's data, `err` every message.
#pragma once

#include <optional>
#include <string>

#include "core/encoder_forms.h"
#include "core/message_sink.h"
#include "core/settings.h"

namespace kovrel::cli {

// Every field as NAME=VALUE, one a line, in settings-file order.
int run_show(const core::EncodeSettings& settings, core::MessageSink& out);

// The command line of each pass of the job, in pass-plan order, each followed by a newline, in the `forms` given
// or else those of the installed encoder. Stops with exit_failed after one line when the encoder cannot be found
// (with no `forms` given: chosen forms need no encoder) or would refuse the settings, or after the builder's
// message when a pass cannot be built. With `chunks` other than 1 (as for encode) the job is split as encode
// would split it, reading the source through: each pass's script is printed instead.
int run_commands(const core::EncodeSettings& settings, std::optional<core::EncoderForms> forms,
                 std::optional<int> chunks, core::MessageSink& out, core::MessageSink& err);

// Writes the settings to `path` as a settings file.
int run_save(const core::EncodeSettings& settings, const std::string& path, core::MessageSink& err);

}  // namespace kovrel::cli
