/*
 * Turns the arguments of kovrel-cli into an Options, and an Options into the encode settings a
 * verb works on. parse_options reads the whole command line, checks --set values for text and
 * choice fields, and settles which verb was meant and whether the options fit it. load_settings
 * then builds the settings in layers, each over the one before: the settings file or the fallback,
 * the preset, and the --set changes through apply_changes. Failures are told on the caller's sink
 * and come back as nothing or false. getopt_long keeps its place in global variables, so two
 * threads must not parse at once.
 */
#include "cli/options.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "cli/batch_plan.h"
#include "core/field_access.h"
#include "core/field_table.h"
#include "platform/paths.h"
#include "prefs/presets.h"
#include "prefs/settings_file.h"

namespace kovrel::cli {
namespace {

// {settings}, {presets} and {own presets} stand for the user's folders, as they resolve when the text is asked for.
constexpr std::string_view help = R"help(usage:
  kovrel-cli show          [-f FILE] [--preset NAME] [--set NAME=VALUE]...
  kovrel-cli commands      [-f FILE] [--preset NAME] [--set NAME=VALUE]... [--forms classic|current]
                           [--chunks N|auto]
  kovrel-cli save OUT      [-f FILE] [--preset NAME] [--set NAME=VALUE]...
  kovrel-cli encode        [-f FILE] [--preset NAME] [--set NAME=VALUE]... [--forms classic|current]
                           [--chunks N|auto] [-v]
  kovrel-cli batch         [-f FILE] [--preset NAME] [--set NAME=VALUE]... [--forms classic|current]
                           [--chunks N|auto] [-j N] [--dest PATTERN] [--keep-logs] [--print|--print0] SOURCE...
  kovrel-cli presets
  kovrel-cli --help | --version

  show       prints every setting as NAME=VALUE, one a line, in settings-file order
  commands   prints the command line of each pass of the job, one a line, as the shell gets it from the
             installed encoder's point of view (with today's mencoder, the job's own temporary folder shows
             as kovrel-job-XXXXXX)
  save OUT   writes the settings to the settings file OUT
  encode     checks the job, runs it, and ends with one line: "kovrel-cli: done: FILE (SIZE)",
             "kovrel-cli: pass N of M failed: WHY", or the reason the job was refused; with --chunks
             the line ends with how the job was split ("; in 8 chunks side by side: ...") or why not.
             On a terminal (standard error is one) it shows one status line (pass, percent, time left,
             fps, size) and keeps the encoder's output in DEST.log beside the destination, which the
             outcome line names when the job was not done and which goes when it was; with -v, or when
             standard error is no terminal, the encoder's output and the job's lines come as they are
  batch      runs one encode job per SOURCE with the same settings, N at a time, each with its own temporary
             folder, its encoder's output in DEST.log beside its destination (removed when the job is done);
             standard error shows each running job's pass, percent and time left and a total line, standard
             output ends with a table of each source, its destination's size, its time and its outcome.
             Two sources with one destination, or a destination that is a source, refuse the whole batch
  presets    prints the name of each preset --preset takes, one a line

  -f FILE          the settings file to start from; without it, the default settings file
                   {settings}, or the built-in values with the fallback
                   (video codec mpeg4(lavc), vqscale 4) when that cannot be loaded
  --preset NAME    loads the preset NAME after the file, as the window's presets menu does: all but the
                   source, the destination and the encoder program. Kovrel's own presets are in
                   {presets}, yours in {own presets}
                   (yours first when both have a NAME)
  --set NAME=VALUE sets one field after the file and the preset, as a line of a settings file would:
                   the names are those that show prints, numbers are read in base 10; a number outside the
                   field's limits is kept within them, with a line that says so; a choice takes its number
                   as show prints it or its entry's text (--set video_codec=mpeg4(lavc), audio_codec=MP3LAME);
                   a text longer than its field holds is refused, never cut
  --forms FORMS    the encoder's command-line forms, chosen by hand instead of learned from the encoder
                   program (asked once, then remembered in $XDG_CACHE_HOME/Kovrel): "classic" for the
                   mencoder the settings were first written for, "current" for today's mencoder 1.5 (-vf,
                   dvd://, libavcodec's own options, the job's own temporary folder)
  --chunks N|auto  commands, encode, batch: splits a one- or two-pass job from a video file into N chunks by frame
                   number that encode side by side, each decoded by ffmpeg, the audio encoded once beside
                   them, then joins them (needs ffmpeg and ffprobe and today's mencoder); "auto": one chunk a
                   core, at most 14, none shorter than 5 s, or 30 s for a two-pass job. The same frames,
                   several times faster. A two-pass job's second pass gives each chunk its share of the job's
                   bits, from what its first pass found, as a direct two-pass job spreads them. A source whose
                   frames are not evenly spaced in time is not split. A job that cannot be split runs as one,
                   and its outcome line says why; commands prints each pass's script as the split job would
                   run it
  -j N             batch: runs N jobs at once; without it, one a core
  --dest PATTERN   batch: each job's destination, with {dir}, {stem} and {name} of its source (its folder, its
                   name without the extension, its whole name); without it, the source's name with the
                   container's extension (.avi, .mp4, .mkv) in its folder, or with -encoded before it for a
                   source that has that extension already
  --keep-logs      batch: keeps DEST.log of the jobs that were done too
  --print          batch: prints one kovrel-cli encode command line for each job, quoted for the shell, and
                   runs nothing (for GNU parallel, xargs -P or a scheduler); a name that holds a control
                   character (a line feed, a tab...) is refused: use --print0
  --print0         batch: as --print, each line ended with a NUL instead of a line feed, for xargs -0 and
                   parallel -0, so that no name can end a line
  -v, --verbose    encode: the encoder's whole output on the terminal, as it comes
  -h, --help       prints this text
  --version        prints the version of Kovrel

Options may stand before or after the verb, a value after a space or an "=" (--set=NAME=VALUE,
--forms=current, -fFILE); "--" ends the options, for an OUT that begins with "-".
Settings go to standard output; messages to standard error.
Exit codes: 0 success; 1 a pass cannot be built, a save went wrong, or standard output cannot be written;
2 a usage error, an unknown field or preset, or a settings file that cannot be loaded. encode gives 1 when the job was
refused or a pass failed (the encoder exited other than 0, or did not write its file whole); Ctrl-C, a hang-up of the terminal or SIGTERM stops its encoder and gives 128 + the
signal's number (130 for Ctrl-C). batch gives 0 when every job is done, 1 when any failed or the batch was
refused, and 128 + the signal's number when a signal stopped every running job.
)help";

// Names match whole and in lower case only. Help and version have no word here: parse_options
// reaches them through --help and --version, so a plain "help" is an unknown verb.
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
    if (name == "presets") {
        return Verb::presets;
    }
    return std::nullopt;
}

// One text for two cases: no value after --chunks, and a value that is neither auto nor a count in
// range.
constexpr std::string_view chunks_problem = "--chunks needs a number of chunks of 1 or more, or auto";

// A count of 1 or more: the value of -j and --chunks.
std::optional<long> count_of(const char* text) {
    char* end = nullptr;
    // strtol reports a number too large for a long through errno and leaves errno alone on
    // success, so it is cleared first. The whole text must be the number: 12x stops at the x and
    // gives nothing, as do an empty text, 0 and -3.
    errno = 0;
    const long count = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || errno != 0 || count < 1) {
        return std::nullopt;
    }
    return count;
}

// Returns nullopt_t rather than an optional, so that parse_options can write the message and give
// up in one return statement.
std::nullopt_t usage_error(core::MessageSink& err, std::string_view problem) {
    err.write("kovrel-cli: ");
    err.write(problem);
    err.write(" (kovrel-cli --help explains the usage)\n");
    return std::nullopt;
}

// getopt_long's codes for the options that have no short form.
enum LongOnly : int {
    // The codes begin above the range of a char, so none can equal a short option's letter, the
    // ':' of a missing value, or the 1 that getopt_long returns for a plain word.
    set_option = 256,
    forms_option,
    chunks_option,
    dest_option,
    keep_logs_option,
    print_option,
    print0_option,
    preset_option,
    version_option
};

// The leading "-" hands over the verb and OUT in their places among the options (and keeps that order whatever
// POSIXLY_CORRECT says); the ":" reports a missing value as ':' and leaves every message to kovrel-cli.
constexpr const char* short_options = "-:f:j:hv";
// Eleven options and the zero entry at which getopt_long stops looking, so a new option needs the
// size raised too. --verbose and --help give their short letters and share those cases in
// parse_options. getopt_long also takes a long name cut short while it stays unambiguous: --pre is
// --preset, but --pri could be --print or --print0 and is refused. A new name can therefore make a
// shortened one stop working.
constexpr std::array<option, 12> long_options{{
    {"set", required_argument, nullptr, set_option},
    {"forms", required_argument, nullptr, forms_option},
    {"chunks", required_argument, nullptr, chunks_option},
    {"dest", required_argument, nullptr, dest_option},
    {"keep-logs", no_argument, nullptr, keep_logs_option},
    {"print", no_argument, nullptr, print_option},
    {"print0", no_argument, nullptr, print0_option},
    {"preset", required_argument, nullptr, preset_option},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, version_option},
    {nullptr, 0, nullptr, 0},
}};

// Takes the code getopt_long leaves in optopt, which for a long option is the one in its
// long_options entry. Only --forms is left to the default, so a new option with a value needs a
// case of its own, or its message would speak of --forms.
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
        case preset_option:
            return "--preset needs a NAME (kovrel-cli presets lists them)";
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
    // getopt_long has already moved past the word it rejected, so index, which is optind, stands
    // one after it.
    return "unknown option " + std::string(argv[static_cast<size_t>(index - 1)]);
}

// A text longer than its field holds would be cut, and a job would run on another file than the one named: such
// a --set is refused instead. An unknown field is left to apply_changes, which names it.
std::optional<std::string> too_long(std::string_view name, std::string_view value) {
    const core::FieldInfo* f = core::find_field(name);
    // Only text fields have a length to check, and a value of exactly max_bytes still passes. The
    // size is counted in bytes, so a UTF-8 name with letters outside ASCII reaches the limit with
    // fewer characters.
    if (f == nullptr || f->kind != core::FieldKind::text || value.size() <= static_cast<size_t>(f->max_bytes)) {
        return std::nullopt;
    }
    // Every text of the inout page names a file or a program.
    const char* what = f->page == core::Page::inout ? "path" : "value";
    return "--set " + std::string(name) + ": the value is " + std::to_string(value.size()) +
           " bytes, longer than the " + std::to_string(f->max_bytes) + " bytes " + std::string(name) +
           " holds: use a shorter " + what;
}

// A whole number as --set takes it for a choice: base 10, an optional sign, digits and nothing else; beyond 32
// bits it is taken as the nearest 32-bit limit, as a settings file's line is.
std::optional<int64_t> whole_number(std::string_view text) {
    // Skips at most one sign, then asks for digits alone: -5 and +12 pass, while a lone -, --5,
    // 0x10 and a 5 with a space after it give nothing. The number is then read from the text with
    // its sign still on.
    const std::string_view digits = text.substr(!text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    return core::text_to_number(text);
}

// Folds A to Z only, whatever the locale. The sizes are compared first because this form of
// std::equal reads as many characters of b as a has.
bool same_letters(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The number a choice's --set value stands for: a number within the choice's limits as it stands (show prints
// those), else the entry whose text it is, letters in either case, else a number out of them (kept within them
// as it is applied). Nothing when it is neither a number nor an entry.
std::optional<int64_t> choice_number(const core::FieldInfo& f, std::string_view value) {
    // With limits 0..3 and the entries 64, 96, 128 and 192: "2" is within the limits and stands
    // for itself; "128" is outside them but is an entry's text, so it gives 2, its place counted
    // from 0; "500" is neither and comes back as 500, for apply_changes to limit.
    const std::optional<int64_t> number = whole_number(value);
    if (number && *number >= f.min && *number <= f.max) {
        return number;
    }
    for (size_t i = 0; i < f.entries.size(); ++i) {
        if (same_letters(value, f.entries[i])) {
            return static_cast<int64_t>(i);
        }
    }
    return number;
}

// A choice's value that is neither one of its entries nor a number would be read as 0, another setting than the
// one meant: such a --set is refused, naming what the choice takes.
std::optional<std::string> not_a_choice(std::string_view name, std::string_view value) {
    const core::FieldInfo* f = core::find_field(name);
    // A number outside the limits is not refused here, since choice_number gives it back. An
    // unknown name or a field of another kind passes too, as there are no entries to hold it
    // against.
    if (f == nullptr || f->kind != core::FieldKind::choice || choice_number(*f, value)) {
        return std::nullopt;
    }
    std::string entries;
    // Joins the entries as a sentence would: "a", "a or b", "a, b or c". The first entry is tested
    // for before the last, so a single entry gets no "or" in front of it.
    for (size_t i = 0; i < f->entries.size(); ++i) {
        entries += std::string(i == 0 ? "" : i + 1 == f->entries.size() ? " or " : ", ") + std::string(f->entries[i]);
    }
    return "--set " + std::string(name) + "=" + std::string(value) + ": " + std::string(name) + " is one of " +
           entries + ", or its number " + std::to_string(f->min) + ".." + std::to_string(f->max) + " as show prints it";
}

// The installed version of Kovrel, as the window's about box shows it.
#ifndef KOVREL_VERSION
#define KOVREL_VERSION "unknown"
#endif

}  // namespace

// Reads every argument before judging the line as a whole: a mistake is only noted, so that a
// later --help or --version still gets its answer. The order of the checks after the loop decides
// which message a line with several mistakes gets: an unknown verb, then the noted problem, then a
// missing verb, then options or words that do not fit the verb. A failure writes one message to
// err and returns nothing. The words are views into argv, which must stay in place during the
// call.
std::optional<Options> parse_options(std::span<char* const> argv, core::MessageSink& err) {
    Options options;
    std::vector<std::string_view> words;  // the verb and its operands, in order
    std::optional<std::string> problem;   // the first one found; --help anywhere still wins
    bool help_asked = false;
    bool version_asked = false;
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
            // getopt_long's code for a word that is neither an option nor an option's value. For
            // "encode -f a.conf" it gives 1 for encode, then 'f' with a.conf in optarg.
            case 1:
                words.emplace_back(optarg);
                break;
            case 'h':
                help_asked = true;
                break;
            case version_option:
                version_asked = true;
                break;
            case 'v':
                options.verbose = true;
                break;
            case preset_option:
                // A second --preset or -f is an error, while a second --forms, -j, --chunks or
                // --dest replaces the one before it. An empty name, as in --preset=, counts as a
                // missing one.
                if (options.preset) {
                    note("--preset given twice");
                } else if (*optarg == '\0') {
                    note(missing_value(preset_option));
                } else {
                    options.preset = std::string(optarg);
                }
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
                // Split at the first "=", so a value may hold more of them: a=b=c gives the name a
                // and the value b=c. A change that fails a check below is noted and left out of
                // options.changes. Unknown names pass both checks and are caught in apply_changes.
                const size_t equals = change.find('=');
                if (equals == std::string_view::npos) {
                    note("--set needs NAME=VALUE");
                } else if (std::optional<std::string> wrong =
                               too_long(change.substr(0, equals), change.substr(equals + 1))) {
                    note(std::move(*wrong));
                } else if (std::optional<std::string> neither =
                               not_a_choice(change.substr(0, equals), change.substr(equals + 1))) {
                    note(std::move(*neither));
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
                // The word auto is tried first, since count_of would refuse it. Counts run from 1
                // to 1000, so the cast to int loses nothing. A count of 1 is kept as given, and
                // split_request takes it as a job that is not split.
                if (std::string_view(optarg) == "auto") {
                    options.chunks = chunks_auto;
                } else if (const std::optional<long> chunks = count_of(optarg); chunks && *chunks <= 1000) {
                    options.chunks = static_cast<int>(*chunks);
                } else {
                    note(std::string(chunks_problem));
                }
                break;
            case dest_option:
                // A pattern that cannot be filled in is refused while parsing, before any job is
                // planned, and is never stored.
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
                // The NUL ending is a form of --print, so both flags are set. With --print and
                // --print0 together the NUL wins in either order, because --print does not clear
                // print_nul.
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
    // Help wins over the version, and both win over any mistake, noted above or found below. This
    // answers --help only while a default Options has Verb::help, which run_verb looks for.
    if (help_asked) {
        return Options{};
    }
    if (version_asked) {
        Options version;
        version.verb = Verb::version;
        return version;
    }
    // The first plain word is the verb, wherever it stands among the options. When it is no verb,
    // that is told before the noted problem: "encod -j 0" hears about encod, not about -j.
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
    if (options.verbose && options.verb != Verb::encode) {
        return usage_error(err, "-v is for encode only");
    }
    // batch returns from this block, so the checks after it concern the other verbs only. The
    // words include the verb, so two of them are batch and one source.
    if (options.verb == Verb::batch) {
        if (words.size() < 2) {
            return usage_error(err, "batch needs at least one SOURCE");
        }
        options.sources.assign(words.begin() + 1, words.end());
        return options;
    }
    // The last such option is the one named: "show -j 2 --print" is told that --print is for batch
    // only.
    if (batch_option != nullptr) {
        return usage_error(err, std::string(batch_option) + " is for batch only");
    }

    if (options.chunks && options.verb != Verb::encode && options.verb != Verb::commands) {
        return usage_error(err, "--chunks is for commands, encode and batch only");
    }
    // The verb, and for save its OUT.
    const size_t wanted = options.verb == Verb::save ? 2 : 1;
    // Since a verb was found, there is at least one word. If one is wanted and the count differs,
    // there are two or more and words[1] exists; a save without its OUT takes the other branch, so
    // words[1] is not read there.
    if (words.size() != wanted) {
        return usage_error(
            err, wanted == 2 ? "save needs exactly one OUT file" : "unexpected argument " + std::string(words[1]));
    }
    if (options.verb == Verb::save) {
        options.save_path = std::string(words[1]);
    }
    return options;
}

// Gives false when something asked for by name fails: the -f file, the preset, or an unknown field
// in a --set. A default settings file that cannot be loaded is no failure. After false, settings
// may hold some of the layers and is not to be used; run_verb then returns exit_usage.
bool load_settings(const Options& options, core::EncodeSettings& settings, core::MessageSink& err) {
    // Starts afresh, so that nothing the caller's object held before shows through where a layer
    // sets no value.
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
    if (options.preset) {
        const std::optional<prefs::Preset> preset = prefs::find_preset(*options.preset);
        if (!preset) {
            // Gathers the names for the message, each in quotes so that one with a space in it
            // reads as one name: "a", "b". With no presets at all the text stays empty and the
            // message says so.
            std::string names;
            for (const std::string& name : preset_names()) {
                names += (names.empty() ? "\"" : ", \"") + name + "\"";
            }
            err.write("kovrel-cli: --preset " + *options.preset + ": there is no preset of that name: " +
                      (names.empty() ? "there are none" : "give one of " + names) + "\n");
            return false;
        }
        if (!prefs::load_preset(access, preset->path, err)) {
            err.write("kovrel-cli: cannot load the preset " + preset->path + "\n");
            return false;
        }
    }
    // Applied last, so that a --set wins over the same field from the file or the preset.
    return apply_changes(options, settings, err);
}

bool apply_changes(const Options& options, core::EncodeSettings& settings, core::MessageSink& err) {
    // All names are looked up before any value is applied, so an unknown one leaves the settings
    // as this call found them, and core::field below is asked only for fields that exist.
    for (const auto& change : options.changes) {
        if (core::find_field(change.first) == nullptr) {
            err.write("kovrel-cli: unknown field " + change.first + "\n");
            return false;
        }
    }
    core::SettingsAccess access(settings);
    for (const auto& [name, value] : options.changes) {
        const core::FieldInfo& f = core::field(name);
        // A text has no number to limit, so it goes in as a settings file's line would. Its length
        // was checked by too_long in parse_options; changes put into Options another way have not
        // had that check.
        if (f.kind == core::FieldKind::text) {
            core::apply_line(access, f, value);
            continue;
        }
        // parse_options has already refused a choice that choice_number cannot read, so the 0 is
        // met only by changes that did not come through it.
        const int64_t number =
            f.kind == core::FieldKind::choice ? choice_number(f, value).value_or(0) : core::text_to_number(value);
        const int32_t kept = core::limit_number(f, number);
        // The comparison is made on the 64-bit number, before it is narrowed. For limits 0..3 and
        // a value of 7, kept is 3 and the line ends "kept within 0..3: 3". This is a notice, not a
        // failure: the limited number is set and the loop goes on, so a later --set of the same
        // field replaces it.
        if (kept != number) {
            err.write("kovrel-cli: --set " + name + "=" + value + ": kept within " + std::to_string(f.min) + ".." +
                      std::to_string(f.max) + ": " + std::to_string(kept) + "\n");
        }
        access.set_number(f, kept);
    }
    return true;
}

// Lists the shipped folder's names first, then the user's. A name in both appears once, at the
// shipped preset's place; which of the two is loaded is settled by prefs::find_preset, not by this
// order.
std::vector<std::string> preset_names() {
    std::vector<std::string> names;
    for (const std::string& folder : {prefs::shipped_presets_folder(), prefs::user_presets_folder()}) {
        for (const prefs::Preset& preset : prefs::presets_in(folder)) {
            if (std::find(names.begin(), names.end(), preset.name) == names.end()) {
                names.push_back(preset.name);
            }
        }
    }
    return names;
}

std::string help_text() {
    std::string text(help);
    // The folders are looked up on each call, so the text shows where they are now.
    const std::pair<std::string_view, std::string> folders[] = {
        {"{settings}", platform::resolve_path(prefs::default_settings_path)},
        {"{presets}", prefs::shipped_presets_folder()},
        {"{own presets}", prefs::user_presets_folder()}};
    for (const auto& [placeholder, folder] : folders) {
        // Replaces the first mention only, which is enough while the help text holds each
        // placeholder once; a second mention would be printed as it stands. The opening brace
        // keeps the search for {presets} from matching inside {own presets}. {dir}, {stem} and
        // {name} are not in the table and stay as written.
        if (const size_t at = text.find(placeholder); at != std::string::npos) {
            text.replace(at, placeholder.size(), folder);
        }
    }
    return text;
}

std::string version_text() {
    // KOVREL_VERSION has to be a string literal, as the fallback "unknown" is, because the
    // compiler joins it with the literals on either side.
    return "kovrel-cli (Kovrel) " KOVREL_VERSION "\n";
}

}  // namespace kovrel::cli
