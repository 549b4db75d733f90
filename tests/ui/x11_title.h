// Reads a window's title from the X server named by DISPLAY, as a window manager would. Xlib stays in its own
// file: its macros (None, Bool, Status) clash with Qt's headers.
#pragma once

#include <optional>
#include <string>

namespace kovrel::ui::testing {

// The _NET_WM_NAME of the X window `window`; nothing when the display or the property is missing.
std::optional<std::string> x11_window_title(unsigned long window);

}  // namespace kovrel::ui::testing
