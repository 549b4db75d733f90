// The system debug log: Kovrel's standard error.
#pragma once

#include <string_view>

namespace kovrel::platform {

// Writes `text` to the debug log as it stands (never used as a format).
void debug_log(std::string_view text);

// Where the debug log goes from now on (standard error until then); -1 for nowhere. For a front end whose
// standard error is its display, such as kovrel-cli batch, whose jobs each keep their own log.
void set_debug_log_fd(int fd);

}  // namespace kovrel::platform
