// The system debug log: Kovrel's standard error.
#pragma once

#include <string_view>

namespace kovrel::platform {

// Writes `text` to the debug log as it stands (never used as a format).
void debug_log(std::string_view text);

}  // namespace kovrel::platform
