// What the window shows and enables follows from four choices (source_type, video_codec, audio_codec, mp3_type) and
// the check marks (effects_enabled and each lavc option's own): a pure function of them, and the one step that puts
// it on the widgets. The window's rules are that step, run whenever a choice or a check mark changes.
#pragma once

#include <array>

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
};

// What the video page says while vqscale and vbitrate are both on.
inline constexpr const char* fixed_quantiser_note_text =
    "vqscale and vbitrate exclude each other: the encoder takes the fixed quantiser vqscale, and vbitrate is "
    "ignored";

// Reads only the choices and the check marks of `settings`.
ShownState shown_state(const core::EncodeSettings& settings);

// Whether the user can use the field's gadget in `state`: it is enabled, and so is the group it lies in.
bool usable(const ShownState& state, const core::FieldInfo& field);

// The one step: `state` put on the window's widgets.
void apply_shown_state(const WindowRefs& refs, const ShownState& state);

}  // namespace kovrel::ui
