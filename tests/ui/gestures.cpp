/*
 * Stands in for the user's hand by sending Qt events and signals directly, with no real pointer
 * and no popup on screen. The drag data is built first and must outlive the drop, since the events
 * only point to it.
 */
#include "tests/ui/gestures.h"

#include <QAction>
#include <QCoreApplication>
#include <QDropEvent>
#include <QUrl>
#include <QWindow>

namespace kovrel::ui::testing {

std::unique_ptr<QMimeData> files_data(const QStringList& paths, bool with_text) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& path : paths) {
        urls << QUrl::fromLocalFile(path);
    }
    data->setUrls(urls);
    if (with_text) {
        // Needs at least one path: `first()` on an empty list is invalid.
        data->setText(urls.first().toString());
    }
    return data;
}

Qt::DropAction drop_at(QWidget& window, QPoint at, const QMimeData& data, Qt::DropActions possible,
                       Qt::KeyboardModifiers keys) {
    // Null until the native window exists, so the window must have been created or shown before a
    // drop.
    QWindow* target = window.windowHandle();
    QDragEnterEvent enter(at, possible, &data, Qt::LeftButton, keys);
    QCoreApplication::sendEvent(target, &enter);
    const Qt::DropAction entered = enter.isAccepted() ? enter.dropAction() : Qt::IgnoreAction;
    QDragMoveEvent move(at, possible, &data, Qt::LeftButton, keys);
    // The move starts from the enter's answer, so a widget that decides only on enter still gets
    // the drop.
    if (entered != Qt::IgnoreAction && possible.testFlag(entered)) {
        move.setDropAction(entered);
        move.accept();
    }
    QCoreApplication::sendEvent(target, &move);
    if (!move.isAccepted()) {
        // A refused drag ends in a leave, and no drop is sent.
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(target, &leave);
        return Qt::IgnoreAction;
    }
    QDropEvent drop(at, possible, &data, Qt::LeftButton, keys);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

QPoint centre_of(QWidget& window, const QWidget* widget) {
    return widget->mapTo(&window, widget->rect().center());
}

QMenu* menu_of(const MainWindow& window, const char* name) {
    return window.findChild<QMenu*>(QLatin1String(name));
}

QStringList entries_of(QMenu* menu) {
    // Lets a menu that fills itself on opening do so before its actions are read.
    emit menu->aboutToShow();
    QStringList texts;
    for (const QAction* entry : menu->actions()) {
        if (!entry->isSeparator() && entry->menu() == nullptr) {
            texts << entry->text();
        }
    }
    return texts;
}

QAction* entry_of(QMenu* menu, const QString& text) {
    emit menu->aboutToShow();
    for (QAction* entry : menu->actions()) {
        // The match is exact, including any `&` mnemonic, and the first of equal texts wins.
        if (entry->text() == text) {
            return entry;
        }
    }
    return nullptr;
}

}  // namespace kovrel::ui::testing
