// The checks a job passes before its first pass: what the installed encoder cannot run in any form, and files
// that are not there. Each refusal is one line naming the setting and what to do, like the builder's own lines.
#pragma once

#include <optional>
#include <string>

#include "encoder_forms.h"
#include "settings.h"

namespace kovrel::core {

enum class EncoderFound { runs, not_found, cannot_run };

// What Kovrel found out about the encoder program and the job's files before the first pass.
struct JobFacts {
    EncoderFound encoder = EncoderFound::runs;
    EncoderForms forms = EncoderForms::classic;
    bool source_exists = true;
    bool destination_folder_exists = true;
    bool dvd_device_exists = true;
};

// The folder a destination path names ("." for a bare file name).
std::string destination_folder(const std::string& path);

// Refusals that follow from the settings and the forms alone (kovrel-cli commands uses these too).
std::optional<std::string> settings_refusal(const EncodeSettings& settings, EncoderForms forms);

// Every refusal, in the order the user meets the settings: the encoder program, the lavc options, the source, the
// destination. Empty texts are left to the builder, which names them itself.
std::optional<std::string> job_refusal(const EncodeSettings& settings, const JobFacts& facts);

}  // namespace kovrel::core
