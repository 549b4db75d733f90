// kovrel-cli: Kovrel's jobs without a window, through the same field table, settings file, builder and pass plan.
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/batch.h"
#include "cli/encode.h"
#include "cli/options.h"
#include "cli/verbs.h"

using namespace kovrel;

namespace {

int run_verb(const cli::Options& options, core::MessageSink& out, core::MessageSink& err) {
    if (options.verb == cli::Verb::help) {
        out.write(cli::help_text());
        return cli::exit_ok;
    }
    if (options.verb == cli::Verb::version) {
        out.write(cli::version_text());
        return cli::exit_ok;
    }
    if (options.verb == cli::Verb::presets) {
        for (const std::string& name : cli::preset_names()) {
            out.write(name + "\n");
        }
        return cli::exit_ok;
    }
    core::EncodeSettings settings;
    if (!cli::load_settings(options, settings, err)) {
        return cli::exit_usage;
    }
    switch (options.verb) {
        case cli::Verb::show:
            return cli::run_show(settings, out);
        case cli::Verb::commands:
            return cli::run_commands(settings, options.forms, options.chunks, out, err);
        case cli::Verb::save:
            return cli::run_save(settings, options.save_path, err);
        case cli::Verb::encode:
            return cli::run_encode(settings, options.forms, options.chunks, options.verbose, err);
        case cli::Verb::batch:
            // The settings are loaded once here so that a file or a field that is wrong stops the batch at once.
            return cli::run_batch(options, settings, out, err);
        case cli::Verb::help:
        case cli::Verb::version:
        case cli::Verb::presets:
            break;
    }
    return cli::exit_usage;
}

}  // namespace

int main(int argc, char** argv) {
    core::StreamSink out(stdout);
    core::StreamSink err(stderr);
    const std::optional<cli::Options> options = cli::parse_options({argv, static_cast<size_t>(argc)}, err);
    if (!options) {
        return cli::exit_usage;
    }
    const int exit_code = run_verb(*options, out, err);
    // A script reading the settings or the commands must not take a cut-off text for the whole.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        err.write("kovrel-cli: cannot write to standard output\n");
        return exit_code == cli::exit_ok ? cli::exit_failed : exit_code;
    }
    return exit_code;
}
