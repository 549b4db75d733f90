#include "runner/job_facts.h"

#include <filesystem>
#include <system_error>

namespace kovrel::runner {

namespace {

core::EncoderFound found(EncoderState state) {
    switch (state) {
        case EncoderState::runs:
            return core::EncoderFound::runs;
        case EncoderState::not_found:
            return core::EncoderFound::not_found;
        case EncoderState::cannot_run:
            return core::EncoderFound::cannot_run;
    }
    return core::EncoderFound::not_found;
}

}  // namespace

EncoderInfo encoder_info(const std::string& program, std::optional<core::EncoderForms> chosen) {
    if (program.empty()) {
        return {EncoderState::runs, chosen.value_or(core::EncoderForms::classic), {}};
    }
    if (chosen) {
        EncoderInfo info{EncoderState::runs, *chosen, resolve_program(program)};
        if (info.resolved_path.empty()) {
            info.state = EncoderState::not_found;
        }
        return info;
    }
    if (std::optional<EncoderInfo> known = known_encoder(program)) {
        return *known;
    }
    return learn_encoder(program);
}

std::optional<EncoderInfo> encoder_info_at_once(const std::string& program) {
    return program.empty() ? encoder_info(program, std::nullopt) : known_encoder(program);
}

core::JobFacts gather_job_facts(const core::EncodeSettings& settings, const EncoderInfo& encoder) {
    std::error_code error;
    core::JobFacts facts;
    facts.encoder = found(encoder.state);
    facts.forms = encoder.forms;
    // Anything but a folder can be read as a source (a file, a pipe, a device).
    facts.source_exists = settings.srcfile.empty() || (std::filesystem::exists(settings.srcfile, error) &&
                                                       !std::filesystem::is_directory(settings.srcfile, error));
    facts.destination_folder_exists =
        settings.destfile.empty() || std::filesystem::is_directory(core::destination_folder(settings.destfile), error);
    facts.dvd_device_exists = settings.dvd_device.empty() || std::filesystem::exists(settings.dvd_device, error);
    return facts;
}

}  // namespace kovrel::runner
