#include "cli/verbs.h"

#include "cli/encode.h"
#include "cli/options.h"
#include "core/command_line.h"
#include "core/field_access.h"
#include "core/field_table.h"
#include "core/passes.h"
#include "prefs/settings_file.h"
#include "runner/job_facts.h"
#include "runner/job_run.h"

namespace kovrel::cli {

int run_show(const core::EncodeSettings& settings, core::MessageSink& out) {
    core::EncodeSettings copy = settings;
    const core::SettingsAccess access(copy);
    const auto line = [&](const core::FieldInfo& f) {
        out.write(std::string(f.name) + "=" + core::value_text(access, f) + "\n");
    };
    // The 80 in the settings file's order, then the formats fields as its section after them lists them.
    for (const core::FieldInfo* f : core::fields_in_file_order()) {
        line(*f);
    }
    for (const core::FieldInfo& f : core::formats_fields()) {
        line(f);
    }
    return exit_ok;
}

int run_commands(const core::EncodeSettings& settings, std::optional<core::EncoderForms> forms,
                 std::optional<int> chunks, core::MessageSink& out, core::MessageSink& err) {
    runner::EncoderInfo encoder = runner::encoder_info(settings.mencoder_exe, forms);
    if (forms && encoder.state == core::EncoderFound::not_found) {
        // With the forms chosen by hand the encoder is not asked anything: the lines are those it would get.
        encoder.state = core::EncoderFound::runs;
    }
    const runner::CommandsText commands =
        runner::commands_text(settings, encoder, runner::learn_split(settings, encoder.forms, split_request(chunks)));
    out.write(commands.lines);
    switch (commands.kind) {
        case runner::CommandsText::Kind::lines:
            return exit_ok;
        case runner::CommandsText::Kind::refused:
            err.write("kovrel-cli: " + commands.failure);
            return exit_failed;
        case runner::CommandsText::Kind::not_built:
            err.write(commands.failure);  // the builder's own line, as it stands
            return exit_failed;
    }
    return exit_failed;
}

int run_save(const core::EncodeSettings& settings, const std::string& path, core::MessageSink& err) {
    core::EncodeSettings copy = settings;
    return prefs::save_settings_file(core::SettingsAccess(copy), path, err) ? exit_ok : exit_failed;
}

}  // namespace kovrel::cli
