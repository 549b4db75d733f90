#include "ui/font_config_load.h"

#include <fontconfig/fontconfig.h>

#include <system_error>

namespace kovrel::ui {

FontConfigLoad::FontConfigLoad() {
    try {
        loader_ = std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
        // No thread: Qt loads the configuration itself when it first needs a font.
    }
}

FontConfigLoad::~FontConfigLoad() {
    if (loader_.joinable()) {
        loader_.join();
    }
}

}  // namespace kovrel::ui
