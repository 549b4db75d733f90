#include "cli/verbs.h"

#include "cli/options.h"
#include "core/command_line.h"
#include "core/field_access.h"
#include "core/field_table.h"
#include "core/passes.h"
#include "prefs/settings_file.h"
#include "runner/encoder_starter.h"
#include "runner/job_facts.h"

namespace kovrel::cli {

int run_show(const core::EncodeSettings& settings, core::MessageSink& out) {
    core::EncodeSettings copy = settings;
    const core::SettingsAccess access(copy);
    for (const core::FieldInfo* f : core::fields_in_file_order()) {
        out.write(std::string(f->name) + "=" + core::value_text(access, *f) + "\n");
    }
    return exit_ok;
}

int run_commands(const core::EncodeSettings& settings, std::optional<core::EncoderForms> forms, core::MessageSink& out,
                 core::MessageSink& err) {
    const runner::EncoderInfo encoder = runner::encoder_info(settings.mencoder_exe, forms);
    // Only what the encoder and its forms decide; the files are the job's business when it runs.
    core::JobFacts facts;
    facts.encoder = runner::gather_job_facts(settings, encoder).encoder;
    facts.forms = encoder.forms;
    if (const std::optional<std::string> refusal = core::job_refusal(settings, facts)) {
        err.write("kovrel-cli: " + *refusal);
        return exit_failed;
    }
    const core::CommandContext context{encoder.forms, runner::job_folder_pattern()};
    for (const core::PassRecord& pass : core::pass_plan(settings.autopass)) {
        core::CommandBuffer command;
        if (!core::build_command_line(settings, core::builder_passes_left(pass), context, command, err)) {
            return exit_failed;
        }
        out.write(command.view());
        out.write("\n");
    }
    return exit_ok;
}

int run_save(const core::EncodeSettings& settings, const std::string& path, core::MessageSink& err) {
    core::EncodeSettings copy = settings;
    return prefs::save_settings_file(core::SettingsAccess(copy), path, err) ? exit_ok : exit_failed;
}

}  // namespace kovrel::cli
