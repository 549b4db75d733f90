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

enum class Verb { help, version, show, commands, save, encode, batch, presets };

inline constexpr int chunks_auto = 0;

struct Options {
    Verb verb = Verb::help;
    std::optional<std::string> settings_file;                  // -f FILE
    std::optional<std::string> preset;                         // --preset NAME, loaded after the file
    std::vector<std::pair<std::string, std::string>> changes;  // --set NAME=VALUE, in the order given
    std::string save_path;                                     // save OUT
    std::optional<core::EncoderForms> forms;                   // --forms classic|current; else the encoder's own
    // encode and batch: --chunks N|auto, the job split into N chunks that encode side by side (chunks_auto: one a
    // core, as the source's length allows); 1 or none given: not split
    std::optional<int> chunks;
    // encode only: -v, the encoder's whole output on the terminal as it comes, rather than one status line
    bool verbose = false;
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
// cannot be loaded), then the --preset, then the changes. False after a message on `err` when the -f file or the
// preset cannot be loaded, or a field name is unknown.
bool load_settings(const Options& options, core::EncodeSettings& settings, core::MessageSink& err);

// Every --set in order, each applied as a line of a settings file would be, but that a choice also takes its
// entry's text; a number kept within its field's limits says so on `err`, one line each. False after a message on
// `err`, with nothing applied, when a field name is unknown (the first such).
bool apply_changes(const Options& options, core::EncodeSettings& settings, core::MessageSink& err);

// The names of the presets --preset takes, Kovrel's own then the user's, each once, for kovrel-cli presets.
std::vector<std::string> preset_names();

// The text of kovrel-cli --help, with the user's folders as they resolve now.
std::string help_text();

// The line of kovrel-cli --version.
std::string version_text();

}  // namespace kovrel::cli
