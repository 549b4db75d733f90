// kovrel-cli's arguments and the settings they name.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/encoder_forms.h"
#include "core/message_sink.h"
#include "core/settings.h"

namespace kovrel::cli {

// Exit codes of kovrel-cli.
inline constexpr int exit_ok = 0;
inline constexpr int exit_failed = 1;  // a pass could not be built, a save went wrong, or output was lost
inline constexpr int exit_usage = 2;   // a usage error, an unknown field, or a settings file that cannot be loaded

enum class Verb { help, show, commands, save, encode, batch };

inline constexpr int chunks_auto = 0;

struct Options {
    Verb verb = Verb::help;
    std::optional<std::string> settings_file;                  // -f FILE
    std::vector<std::pair<std::string, std::string>> changes;  // --set NAME=VALUE, in the order given
    std::string save_path;                                     // save OUT
    std::optional<core::EncoderForms> forms;                   // --forms classic|current; else the encoder's own
    // encode and batch: --chunks N|auto, the job split into N chunks that encode side by side (chunks_auto: one a
    // core, as the source's length allows); 1 or none given: not split
    std::optional<int> chunks;
    // batch only
    std::vector<std::string> sources;         // SOURCE..., in the order given
    long jobs_at_once = 0;                    // -j N; 0: as many as there are cores
    std::optional<std::string> dest_pattern;  // --dest PATTERN; none: core::default_destination
    bool keep_logs = false;                   // --keep-logs
    bool print_only = false;                  // --print, --print0
    bool print_nul = false;                   // --print0: each line ends with a NUL, not a line feed
};

// Parses the arguments as main gets them, the program's name first, with getopt_long: options may stand before
// or after the verb, "--" ends them. On a usage error writes one line to `err` and returns nothing.
std::optional<Options> parse_options(std::span<char* const> argv, core::MessageSink& err);

// The settings a run works on: the -f file (or the default settings file, with the window's fallback when that
// cannot be loaded), then the changes. False after a message on `err` when the -f file cannot be loaded or a
// field name is unknown.
bool load_settings(const Options& options, core::EncodeSettings& settings, core::MessageSink& err);

// Every --set in order, each applied as a line of a settings file would be. False after a message on `err` at
// the first unknown field name.
bool apply_changes(const Options& options, core::EncodeSettings& settings, core::MessageSink& err);

// The text of kovrel-cli --help.
std::string_view help_text();

}  // namespace kovrel::cli
