// What the window must show and enable for given settings: the four invariants of its rules, as a pure function
// that the tests compare the real window with.
#pragma once

#include <array>
#include <map>
#include <string>

#include "core/settings.h"

namespace kovrel::ui::testing {

struct ExpectedState {
    // srcfile_group, dvd_group, vcd_group, sequence_group: shown or hidden.
    std::array<bool, 4> source_rows_shown{};
    // Usable or not, as the user meets it (inside a disabled group nothing is usable), for the groups
    // "lavcGroup", "mp3Group", "effectsRegister" and for every field's gadget by the field's name.
    std::map<std::string, bool> usable;
};

ExpectedState expected_state(const core::EncodeSettings& settings);

}  // namespace kovrel::ui::testing
