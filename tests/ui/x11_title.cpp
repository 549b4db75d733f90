/*
 * Each call opens its own connection to the X server, reads one property of the window and closes
 * the connection again, so no state is shared between calls.
 */
#include "tests/ui/x11_title.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kovrel::ui::testing {

std::optional<std::string> x11_window_title(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return std::nullopt;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The limit of 1024 counts 32-bit units, so at most 4096 bytes of title come back.
    XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False,
                       XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after, &data);
    std::optional<std::string> title;
    if (data != nullptr) {
        title.emplace(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    XCloseDisplay(display);
    return title;
}

}  // namespace kovrel::ui::testing
