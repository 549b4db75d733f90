// Fontconfig's start, off the GUI thread: reading the system's font configuration takes several milliseconds,
// and the window's first paint needs it, but the display connection need not wait for it.
#pragma once

#include <thread>

namespace kovrel::ui {

class FontConfigLoad final {
  public:
    // Starts loading the configuration and the font list; Qt's own start of fontconfig later finds them loaded.
    FontConfigLoad();
    // Waits for the load to end.
    ~FontConfigLoad();
    FontConfigLoad(const FontConfigLoad&) = delete;
    FontConfigLoad& operator=(const FontConfigLoad&) = delete;

  private:
    std::thread loader_;
};

}  // namespace kovrel::ui
