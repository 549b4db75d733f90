// The two dialects of the encoder's command line. A mencoder of the classic kind takes the options Kovrel's
// command lines were first written for; today's mencoder (1.5) has removed some of them, renamed others into
// libavcodec's own options, and no longer takes a three-pass job's audio from frameno.avi by itself.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kovrel::core {

// What became of the encoder program when Kovrel looked for it and asked it which forms it takes.
enum class EncoderFound { runs, not_found, cannot_run };

enum class EncoderForms { classic, current };

// What differs between the forms, as data; the builder reads it and stays the one writer of command lines.
struct FormsRules {
    std::string_view filter_option;            // "-vop " or "-vf "
    bool dvd_url = false;                      // "dvd://N -dvd-device D " instead of "-dvd N -dvd-device D:U "
    bool lavc_avoptions = false;               // some lavc options go through libavcodec's own "o=" option
    bool audio_from_frameno = false;           // passes 2 and 3 of three name frameno.avi with "-audiofile"
    bool job_folder = false;                   // frameno.avi and the two-pass log live in the job's own folder
    bool lame_ratio_only_for_vbr_cbr = false;  // LAME's ratio sets the bitrate; written only where nothing else does
    bool flip_after_a_copy = false;  // today's flip turns the decoder's padded picture over: it needs a copy first
    bool every_frame_once = false;   // "-mc 0 -noskip": no frame skipped or repeated to follow the sound
};

const FormsRules& rules_of(EncoderForms forms);

// How one lavc option of the field table reaches today's encoder.
enum class CurrentLavc {
    same,      // written as in the classic forms
    avoption,  // written inside "o=" under libavcodec's name
    removed,   // the encoder has no equivalent: a job with it switched on is refused
};

struct LavcCurrentForm {
    std::string_view field;
    CurrentLavc change = CurrentLavc::same;
    std::string_view avoption;  // the libavcodec name, for avoption
    // For a choice field: the libavcodec value of each entry, empty where there is none.
    std::span<const std::string_view> values;
};

// The lavc options that today's encoder takes differently; any other is the same.
std::span<const LavcCurrentForm> current_lavc_forms();
const LavcCurrentForm* current_lavc_form(std::string_view field);

std::string_view forms_name(EncoderForms forms);  // "classic", "current"
std::optional<EncoderForms> forms_named(std::string_view name);

}  // namespace kovrel::core
