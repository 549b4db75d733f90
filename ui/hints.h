// The tooltip of each lavc option, lame value, effect and formats field: what it does, in which unit, within which
// limits.
#pragma once

#include <string_view>

namespace kovrel::ui {

// The hint for the field named `field_name`; empty for a field that has none.
std::string_view hint_for(std::string_view field_name);

}  // namespace kovrel::ui
