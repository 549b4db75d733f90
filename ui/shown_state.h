// What the window shows and enables follows from four choices (source_type, video_codec, audio_codec, mp3_type), the
// check marks (effects_enabled and each lavc option's own), the formats page's three choices (video_format, h26x_rate,
// audio_format) and the encoder's forms: a pure function of them, and the one step that puts it on the widgets. The
// window's rules are that step, run whenever a choice or a check mark changes, and when the encoder's forms are
// learned.
#pragma once

#include <array>
#include <optional>

#include "core/encoder_forms.h"
#include "core/field_table.h"
#include "core/settings.h"

namespace kovrel::ui {

struct WindowRefs;

struct ShownState {
    // srcfile_group, dvd_group, vcd_group, sequence_group: exactly the row of the source type is shown.
    std::array<bool, 4> source_rows_shown{};
    // The groups' own enabled state: the lavc grid under the lavc codecs, the lame values under "mp3lame", the
    // effect pages with their check mark.
    bool lavc_group = false;
    bool mp3_group = false;
    bool effects_register = false;
    // Each field's gadget enabled in itself, in the order of the field table: a lavc option as its check mark says,
    // a lame value as the lame mode asks, every other gadget always. Inside a disabled group the gadget is not
    // usable whatever it says here (usable()).
    std::array<bool, core::all_field_count> gadget_enabled{};
    // vqscale and vbitrate are both on for a lavc codec: the encoder takes the fixed quantiser and ignores the
    // bitrate, which the video page says beside them.
    bool fixed_quantiser_note = false;
    // The formats page's groups: usable unless the encoder is known to take the classic forms only, which write none
    // of today's files; then the line at the page's top says why, and what to do.
    bool formats_group = true;
    bool formats_note = false;
};

// What the video page says while vqscale and vbitrate are both on.
inline constexpr const char* fixed_quantiser_note_text =
    "vqscale and vbitrate exclude each other: the encoder takes the fixed quantiser vqscale, and vbitrate is "
    "ignored";

// What the formats page says at its top while the encoder takes the classic forms.
inline constexpr const char* classic_formats_note_text =
    "These settings need today's mencoder (1.5 or later), and the encoder program set on the inout page is of the "
    "classic kind: install today's (sudo apt install mencoder) and set it there, or encode with the video and audio "
    "pages into an AVI file.";

// Reads only the choices and the check marks of `settings`, and `forms`: the forms of the encoder program, once
// known (until then, or for a program that does not run, the formats page stays usable: the job's checks tell).
ShownState shown_state(const core::EncodeSettings& settings, std::optional<core::EncoderForms> forms = std::nullopt);

// Whether the user can use the field's gadget in `state`: it is enabled, and so is the group it lies in.
bool usable(const ShownState& state, const core::FieldInfo& field);

// The one step: `state` put on the window's widgets.
void apply_shown_state(const WindowRefs& refs, const ShownState& state);

}  // namespace kovrel::ui
