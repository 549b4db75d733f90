#include "ui/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace kovrel::ui {
namespace {

constexpr const char* notifications_service = "org.freedesktop.Notifications";
constexpr const char* notifications_path = "/org/freedesktop/Notifications";

}  // namespace

void DesktopNotifier::notify(const QString& summary, const QString& body) const {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(notifications_service), QLatin1String(notifications_path),
                                       QLatin1String(notifications_service), QStringLiteral("Notify"));
    // The icon is the installed one; "desktop-entry" lets the desktop group the notification under Kovrel's
    // launcher (ui/data/kovrel.desktop). No replaced notification, no actions, the service's own timeout.
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("kovrel")}};
    call << QStringLiteral("Kovrel") << 0U << QStringLiteral("kovrel") << summary << body << QStringList() << hints
         << -1;
    // Sent without asking for the reply (Kovrel never replaces or closes a notification it showed): nothing
    // waits for the service, nothing comes back, and without a bus or a service the message simply goes nowhere.
    QDBusConnection::sessionBus().send(call);
}

}  // namespace kovrel::ui
