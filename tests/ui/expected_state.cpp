#include "tests/ui/expected_state.h"

#include "core/field_table.h"

namespace kovrel::ui::testing {

ExpectedState expected_state(const core::EncodeSettings& s) {
    ExpectedState expected;
    // Invariant 1: exactly the row of the current source type.
    for (size_t row = 0; row < expected.source_rows_shown.size(); ++row) {
        expected.source_rows_shown.at(row) = static_cast<int32_t>(row) == s.source_type;
    }

    // Invariant 2: the lavc grid under the lavc codecs, each option as its check mark says.
    const bool lavc = s.video_codec == core::codec::mpeg4 || s.video_codec == core::codec::msmpeg4;
    // Invariant 3: the lame values under "mp3lame", as the lame mode asks.
    const bool lame = s.audio_codec == core::audio::mp3lame;
    // Invariant 4: the effect pages with their check mark.
    expected.usable["lavcGroup"] = lavc;
    expected.usable["mp3Group"] = lame;
    expected.usable["effectsRegister"] = s.effects_enabled;

    for (const core::FieldInfo& f : core::fields()) {
        bool usable = true;
        if (f.lavc != core::LavcForm::none) {
            usable = lavc && core::get_number(s, core::field(f.enabled_by)) != 0;
        } else if (f.page == core::Page::video && f.name != "video_codec") {
            usable = lavc;  // autopass and the check marks
        } else if (f.mp3_modes != 0) {
            usable = lame && core::used_by_mp3_mode(f, s.mp3_type);
        } else if (f.name == "mp3_type") {
            usable = lame;
        } else if (f.page == core::Page::effects && f.name != "effects_enabled") {
            usable = s.effects_enabled;
        }
        expected.usable[std::string(f.name)] = usable;
    }
    return expected;
}

}  // namespace kovrel::ui::testing
