// The desktop's notification of a job's end, for a user who is in another window: org.freedesktop.Notifications
// on the session bus.
#pragma once

#include <QString>

namespace kovrel::ui {

class DesktopNotifier {
  public:
    // Shows `summary` with `body` (plain text) as a notification of Kovrel's. Returns at once and never waits
    // for the service: with no session bus or no notification service nothing is shown and nothing is printed.
    // The session bus is first connected to here, not before, so a window that never notifies never connects.
    void notify(const QString& summary, const QString& body) const;
};

}  // namespace kovrel::ui
