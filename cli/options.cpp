#include "cli/options.h"

#include "core/field_access.h"
#include "core/field_table.h"
#include "prefs/settings_file.h"

namespace kovrel::cli {
namespace {

constexpr std::string_view help = R"help(usage:
  kovrel-cli show          [-f FILE] [--set NAME=VALUE]...
  kovrel-cli commands      [-f FILE] [--set NAME=VALUE]... [--forms classic|current]
  kovrel-cli save OUT      [-f FILE] [--set NAME=VALUE]...
  kovrel-cli encode        [-f FILE] [--set NAME=VALUE]... [--forms classic|current]
  kovrel-cli --help

  show       prints every setting as NAME=VALUE, one a line, in settings-file order
  commands   prints the command line of each pass of the job, one a line, as the shell gets it from the
             installed encoder's point of view (with today's mencoder, the job's own temporary folder shows
             as kovrel-job-XXXXXX)
  save OUT   writes the settings to the settings file OUT
  encode     checks the job, runs it, and ends with one line: "kovrel-cli: done: FILE (SIZE)",
             "kovrel-cli: pass N of M failed: WHY", or the reason the job was refused

  -f FILE          the settings file to start from; without it, the default settings file
                   ENVARC:Kovrel.prefs (in $XDG_CONFIG_HOME, else ~/.config), or the built-in values with
                   the fallback (video codec mpeg4(lavc), vqscale 4) when that cannot be loaded
  --set NAME=VALUE sets one field after the file is loaded, exactly as a line of a settings file would:
                   the names are those that show prints, numbers are read in base 10, and every value is
                   kept within the field's limits
  --forms FORMS    the encoder's command-line forms, chosen by hand instead of learned from the encoder
                   program (asked once, then remembered in $XDG_CACHE_HOME/Kovrel): "classic" for the
                   mencoder the settings were first written for, "current" for today's mencoder 1.5 (-vf,
                   dvd://, libavcodec's own options, the job's own temporary folder)

Settings go to standard output; messages to standard error.
Exit codes: 0 success; 1 a pass cannot be built, a save went wrong, or standard output cannot be written;
2 a usage error, an unknown field or a settings file that cannot be loaded. encode gives 1 when the job was
refused or a pass failed (the encoder exited other than 0, or did not write its file whole); Ctrl-C, a hang-up of the terminal or SIGTERM stops its encoder and gives 128 + the
signal's number (130 for Ctrl-C).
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
    return std::nullopt;
}

std::nullopt_t usage_error(core::MessageSink& err, std::string_view problem) {
    err.write("kovrel-cli: ");
    err.write(problem);
    err.write(" (kovrel-cli --help explains the usage)\n");
    return std::nullopt;
}

}  // namespace

std::optional<Options> parse_options(std::span<const std::string_view> args, core::MessageSink& err) {
    Options options;
    for (std::string_view arg : args) {
        if (arg == "--help" || arg == "-h") {
            return options;
        }
    }
    if (args.empty()) {
        return usage_error(err, "no verb given");
    }
    const std::optional<Verb> verb = verb_named(args.front());
    if (!verb) {
        return usage_error(err, "unknown verb " + std::string(args.front()));
    }
    options.verb = *verb;
    std::vector<std::string_view> positional;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const bool has_value = i + 1 < args.size();
        if (arg == "-f") {
            if (!has_value) {
                return usage_error(err, "-f needs a FILE");
            }
            if (options.settings_file) {
                return usage_error(err, "-f given twice");
            }
            options.settings_file = std::string(args[++i]);
        } else if (arg == "--set") {
            if (!has_value || args[i + 1].find('=') == std::string_view::npos) {
                return usage_error(err, "--set needs NAME=VALUE");
            }
            const std::string_view change = args[++i];
            const size_t equals = change.find('=');
            options.changes.emplace_back(change.substr(0, equals), change.substr(equals + 1));
        } else if (arg == "--forms") {
            const std::optional<core::EncoderForms> forms =
                has_value ? core::forms_named(args[i + 1]) : std::optional<core::EncoderForms>();
            if (!forms) {
                return usage_error(err, "--forms needs classic or current");
            }
            options.forms = forms;
            ++i;
        } else if (arg.starts_with("-") && arg.size() > 1) {
            return usage_error(err, "unknown option " + std::string(arg));
        } else {
            positional.push_back(arg);
        }
    }
    const size_t wanted = options.verb == Verb::save ? 1 : 0;
    if (positional.size() != wanted) {
        return usage_error(err, wanted == 1 ? "save needs exactly one OUT file"
                                            : "unexpected argument " + std::string(positional.front()));
    }
    if (options.verb == Verb::save) {
        options.save_path = std::string(positional.front());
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
