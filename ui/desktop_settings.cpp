#include "ui/desktop_settings.h"

namespace kovrel::ui {

namespace {

constexpr const char* every_core_key = "Jobs/useEveryCore";

}  // namespace

QSettings desktop_settings() {
    return QSettings(QStringLiteral("Kovrel"), QStringLiteral("Kovrel"));
}

bool use_every_core() {
    return desktop_settings().value(QLatin1String(every_core_key), false).toBool();
}

void set_use_every_core(bool on) {
    desktop_settings().setValue(QLatin1String(every_core_key), on);
}

}  // namespace kovrel::ui
