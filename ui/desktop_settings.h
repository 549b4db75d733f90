// What the window keeps of the user's choices between runs beside the settings file (whose format stays as it
// is): places, folders, recent files, and whether jobs use every core. All in one QSettings of Kovrel's.
#pragma once

#include <QSettings>

namespace kovrel::ui {

QSettings desktop_settings();

// Whether a job that can be split into chunks is: "use every core" in the Job menu; off until the user turns it on.
bool use_every_core();
void set_use_every_core(bool on);

}  // namespace kovrel::ui
