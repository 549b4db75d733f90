// kovrel-cli: Kovrel's jobs without a window, through the same field table, settings file, builder and pass plan.
#include <cstdio>
#include <string_view>
#include <vector>

#include "cli/encode.h"
#include "cli/options.h"
#include "cli/verbs.h"

int main(int argc, char** argv) {
    using namespace kovrel;
    core::StreamSink out(stdout);
    core::StreamSink err(stderr);
    const std::vector<std::string_view> args(argv + 1, argv + argc);

    const std::optional<cli::Options> options = cli::parse_options(args, err);
    if (!options) {
        return cli::exit_usage;
    }
    if (options->verb == cli::Verb::help) {
        out.write(cli::help_text());
        return cli::exit_ok;
    }
    core::EncodeSettings settings;
    if (!cli::load_settings(*options, settings, err)) {
        return cli::exit_usage;
    }
    switch (options->verb) {
        case cli::Verb::show:
            return cli::run_show(settings, out);
        case cli::Verb::commands:
            return cli::run_commands(settings, out, err);
        case cli::Verb::save:
            return cli::run_save(settings, options->save_path, err);
        case cli::Verb::encode:
            return cli::run_encode(settings, err);
        case cli::Verb::help:
            break;
    }
    return cli::exit_usage;
}
