#include "cli/options.h"

#include <getopt.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include "cli/batch_plan.h"
#include "core/field_access.h"
#include "core/field_table.h"
#include "prefs/settings_file.h"

namespace kovrel::cli {
namespace {

constexpr std::string_view help = R"help(usage:
  kovrel-cli show          [-f FILE] [--set NAME=VALUE]...
  kovrel-cli commands      [-f FILE] [--set NAME=VALUE]... [--forms classic|current]
  kovrel-cli save OUT      [-f FILE] [--set NAME=VALUE]...
  kovrel-cli encode        [-f FILE] [--set NAME=VALUE]... [--forms classic|current] [--chunks N|auto]
  kovrel-cli batch         [-f FILE] [--set NAME=VALUE]... [--forms classic|current] [--chunks N|auto] [-j N]
                           [--dest PATTERN] [--keep-logs] [--print|--print0] SOURCE...
  kovrel-cli --help

  show       prints every setting as NAME=VALUE, one a line, in settings-file order
  commands   prints the command line of each pass of the job, one a line, as the shell gets it from the
             installed encoder's point of view (with today's mencoder, the job's own temporary folder shows
             as kovrel-job-XXXXXX)
  save OUT   writes the settings to the settings file OUT
  encode     checks the job, runs it, and ends with one line: "kovrel-cli: done: FILE (SIZE)",
             "kovrel-cli: pass N of M failed: WHY", or the reason the job was refused; with --chunks
             the line ends with how the job was split ("; in 8 chunks side by side: ...") or why not
  batch      runs one encode job per SOURCE with the same settings, N at a time, each with its own temporary
             folder, its encoder's output in DEST.log beside its destination (removed when the job is done);
             standard error shows each running job's pass, percent and time left and a total line, standard
             output ends with a table of each source, its destination's size, its time and its outcome.
             Two sources with one destination, or a destination that is a source, refuse the whole batch

  -f FILE          the settings file to start from; without it, the default settings file
                   ENVARC:Kovrel.prefs (in $XDG_CONFIG_HOME, else ~/.config), or the built-in values with
                   the fallback (video codec mpeg4(lavc), vqscale 4) when that cannot be loaded
  --set NAME=VALUE sets one field after the file is loaded, exactly as a line of a settings file would:
                   the names are those that show prints, numbers are read in base 10 and kept within the
                   field's limits; a text longer than its field holds is refused, never cut
  --forms FORMS    the encoder's command-line forms, chosen by hand instead of learned from the encoder
                   program (asked once, then remembered in $XDG_CACHE_HOME/Kovrel): "classic" for the
                   mencoder the settings were first written for, "current" for today's mencoder 1.5 (-vf,
                   dvd://, libavcodec's own options, the job's own temporary folder)
  --chunks N|auto  encode, batch: splits a one- or two-pass job from a video file into N chunks by frame
                   number that encode side by side, each decoded by ffmpeg, the audio encoded once beside
                   them, then joins them (needs ffmpeg and ffprobe and today's mencoder); "auto": one chunk a
                   core, at most 14, none shorter than 5 s, or 30 s for a two-pass job. The same frames,
                   several times faster; but a two-pass job's bits can no longer move between chunks, and
                   each chunk misses the bitrate by much the same number of bits, so the job's size misses
                   it by more the shorter its chunks (at 1000 kbit/s: under 1 % with chunks of 30 s, 5 % with
                   14 chunks of a 2-minute source). A job that cannot be split runs as one, and its outcome
                   line says why
  -j N             batch: runs N jobs at once; without it, one a core
  --dest PATTERN   batch: each job's destination, with {dir}, {stem} and {name} of its source (its folder, its
                   name without the extension, its whole name); without it, the source's name with .avi in its
                   folder, or with -encoded.avi for a source that is an .avi already
  --keep-logs      batch: keeps DEST.log of the jobs that were done too
  --print          batch: prints one kovrel-cli encode command line for each job, quoted for the shell, and
                   runs nothing (for GNU parallel, xargs -P or a scheduler); a name that holds a control
                   character (a line feed, a tab...) is refused: use --print0
  --print0         batch: as --print, each line ended with a NUL instead of a line feed, for xargs -0 and
                   parallel -0, so that no name can end a line
  -h, --help       prints this text

Options may stand before or after the verb, a value after a space or an "=" (--set=NAME=VALUE,
--forms=current, -fFILE); "--" ends the options, for an OUT that begins with "-".
Settings go to standard output; messages to standard error.
Exit codes: 0 success; 1 a pass cannot be built, a save went wrong, or standard output cannot be written;
2 a usage error, an unknown field or a settings file that cannot be loaded. encode gives 1 when the job was
refused or a pass failed (the encoder exited other than 0, or did not write its file whole); Ctrl-C, a hang-up of the terminal or SIGTERM stops its encoder and gives 128 + the
signal's number (130 for Ctrl-C). batch gives 0 when every job is done, 1 when any failed or the batch was
refused, and 128 + the signal's number when a signal stopped every running job.
)help";

std::optional<Verb> verb_named(std::string_view name) {
    if (name == "show") {
        return Verb::show;
    }
    if (name == "commands") {
        return Verb::commands;
    }
    if (name == "save") {
        return Verb::save;
    }
    if (name == "encode") {
        return Verb::encode;
    }
    if (name == "batch") {
        return Verb::batch;
    }
    return std::nullopt;
}

constexpr std::string_view chunks_problem = "--chunks needs a number of chunks of 1 or more, or auto";

// A count of 1 or more: the value of -j and --chunks.
std::optional<long> count_of(const char* text) {
    char* end = nullptr;
    errno = 0;
    const long count = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || errno != 0 || count < 1) {
        return std::nullopt;
    }
    return count;
}

std::nullopt_t usage_error(core::MessageSink& err, std::string_view problem) {
    err.write("kovrel-cli: ");
    err.write(problem);
    err.write(" (kovrel-cli --help explains the usage)\n");
    return std::nullopt;
}

// getopt_long's codes for the options that have no short form.
enum LongOnly : int {
    set_option = 256,
    forms_option,
    chunks_option,
    dest_option,
    keep_logs_option,
    print_option,
    print0_option
};

// The leading "-" hands over the verb and OUT in their places among the options (and keeps that order whatever
// POSIXLY_CORRECT says); the ":" reports a missing value as ':' and leaves every message to kovrel-cli.
constexpr const char* short_options = "-:f:j:h";
constexpr std::array<option, 9> long_options{{
    {"set", required_argument, nullptr, set_option},
    {"forms", required_argument, nullptr, forms_option},
    {"chunks", required_argument, nullptr, chunks_option},
    {"dest", required_argument, nullptr, dest_option},
    {"keep-logs", no_argument, nullptr, keep_logs_option},
    {"print", no_argument, nullptr, print_option},
    {"print0", no_argument, nullptr, print0_option},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
}};

std::string missing_value(int code) {
    switch (code) {
        case 'f':
            return "-f needs a FILE";
        case set_option:
            return "--set needs NAME=VALUE";
        case 'j':
            return "-j needs a number of jobs";
        case dest_option:
            return "--dest needs a PATTERN";
        case chunks_option:
            return std::string(chunks_problem);
        default:
            return "--forms needs classic or current";
    }
}

// The option getopt_long did not know: a short one by its letter (it may sit in a group such as -xf), a long one
// as it was written. An unknown long option leaves optopt 0; --help with a value leaves it 'h'.
std::string unknown_option(std::span<char* const> argv, int index) {
    if (optopt != 0 && optopt != 'h') {
        return "unknown option -" + std::string(1, static_cast<char>(optopt));
    }
    return "unknown option " + std::string(argv[static_cast<size_t>(index - 1)]);
}

// A text longer than its field holds would be cut, and a job would run on another file than the one named: such
// a --set is refused instead. An unknown field is left to apply_changes, which names it.
std::optional<std::string> too_long(std::string_view name, std::string_view value) {
    const core::FieldInfo* f = core::find_field(name);
    if (f == nullptr || f->kind != core::FieldKind::text || value.size() <= static_cast<size_t>(f->max_bytes)) {
        return std::nullopt;
    }
    // Every text of the inout page names a file or a program.
    const char* what = f->page == core::Page::inout ? "path" : "value";
    return "--set " + std::string(name) + ": the value is " + std::to_string(value.size()) +
           " bytes, longer than the " + std::to_string(f->max_bytes) + " bytes " + std::string(name) +
           " holds: use a shorter " + what;
}

}  // namespace

std::optional<Options> parse_options(std::span<char* const> argv, core::MessageSink& err) {
    Options options;
    std::vector<std::string_view> words;  // the verb and its operands, in order
    std::optional<std::string> problem;   // the first one found; --help anywhere still wins
    bool help_asked = false;
    const char* batch_option = nullptr;  // the last option given that only batch takes
    const auto note = [&problem](std::string text) {
        if (!problem) {
            problem = std::move(text);
        }
    };
    const int argc = static_cast<int>(argv.size());
    opterr = 0;
    optind = 0;  // glibc starts afresh, so the arguments can be parsed more than once in a process
    for (int code = 0; (code = getopt_long(argc, argv.data(), short_options, long_options.data(), nullptr)) != -1;) {
        switch (code) {
            case 1:
                words.emplace_back(optarg);
                break;
            case 'h':
                help_asked = true;
                break;
            case 'f':
                if (options.settings_file) {
                    note("-f given twice");
                } else {
                    options.settings_file = std::string(optarg);
                }
                break;
            case set_option: {
                const std::string_view change = optarg;
                const size_t equals = change.find('=');
                if (equals == std::string_view::npos) {
                    note("--set needs NAME=VALUE");
                } else if (std::optional<std::string> wrong =
                               too_long(change.substr(0, equals), change.substr(equals + 1))) {
                    note(std::move(*wrong));
                } else {
                    options.changes.emplace_back(change.substr(0, equals), change.substr(equals + 1));
                }
                break;
            }
            case forms_option:
                options.forms = core::forms_named(optarg);
                if (!options.forms) {
                    note("--forms needs classic or current");
                }
                break;
            case 'j':
                if (const std::optional<long> jobs = count_of(optarg)) {
                    options.jobs_at_once = *jobs;
                    batch_option = "-j";
                } else {
                    note("-j needs a number of jobs of 1 or more");
                }
                break;
            case chunks_option:
                if (std::string_view(optarg) == "auto") {
                    options.chunks = chunks_auto;
                } else if (const std::optional<long> chunks = count_of(optarg); chunks && *chunks <= 1000) {
                    options.chunks = static_cast<int>(*chunks);
                } else {
                    note(std::string(chunks_problem));
                }
                break;
            case dest_option:
                if (const std::optional<std::string> wrong = pattern_problem(optarg)) {
                    note(*wrong);
                } else {
                    options.dest_pattern = optarg;
                    batch_option = "--dest";
                }
                break;
            case keep_logs_option:
                options.keep_logs = true;
                batch_option = "--keep-logs";
                break;
            case print_option:
                options.print_only = true;
                batch_option = "--print";
                break;
            case print0_option:
                options.print_only = true;
                options.print_nul = true;
                batch_option = "--print0";
                break;
            case ':':
                note(missing_value(optopt));
                break;
            default:
                note(unknown_option(argv, optind));
                break;
        }
    }
    // What follows "--" is operands only, even where it begins with "-".
    for (int i = optind; i < argc; ++i) {
        words.emplace_back(argv[static_cast<size_t>(i)]);
    }
    if (help_asked) {
        return Options{};
    }
    const std::optional<Verb> verb = words.empty() ? std::nullopt : verb_named(words.front());
    if (!words.empty() && !verb) {
        return usage_error(err, "unknown verb " + std::string(words.front()));
    }
    if (problem) {
        return usage_error(err, *problem);
    }
    if (!verb) {
        return usage_error(err, "no verb given");
    }
    options.verb = *verb;
    if (options.verb == Verb::batch) {
        if (words.size() < 2) {
            return usage_error(err, "batch needs at least one SOURCE");
        }
        options.sources.assign(words.begin() + 1, words.end());
        return options;
    }
    if (batch_option != nullptr) {
        return usage_error(err, std::string(batch_option) + " is for batch only");
    }
    if (options.chunks && options.verb != Verb::encode) {
        return usage_error(err, "--chunks is for encode and batch only");
    }
    const size_t wanted = options.verb == Verb::save ? 2 : 1;
    if (words.size() != wanted) {
        return usage_error(
            err, wanted == 2 ? "save needs exactly one OUT file" : "unexpected argument " + std::string(words[1]));
    }
    if (options.verb == Verb::save) {
        options.save_path = std::string(words[1]);
    }
    return options;
}

bool load_settings(const Options& options, core::EncodeSettings& settings, core::MessageSink& err) {
    settings = core::EncodeSettings();
    core::SettingsAccess access(settings);
    if (options.settings_file) {
        if (!prefs::load_settings_file(access, *options.settings_file, err)) {
            err.write("kovrel-cli: cannot load the settings file " + *options.settings_file + "\n");
            return false;
        }
    } else if (!prefs::load_settings_file(access, prefs::default_settings_path, err)) {
        // As the window does: the fallback goes on top of whatever the failed load left.
        core::apply_fallback(access);
    }
    return apply_changes(options, settings, err);
}

bool apply_changes(const Options& options, core::EncodeSettings& settings, core::MessageSink& err) {
    core::SettingsAccess access(settings);
    for (const auto& [name, value] : options.changes) {
        const core::FieldInfo* f = core::find_field(name);
        if (f == nullptr) {
            err.write("kovrel-cli: unknown field " + name + "\n");
            return false;
        }
        core::apply_line(access, *f, value);
    }
    return true;
}

std::string_view help_text() {
    return help;
}

}  // namespace kovrel::cli
