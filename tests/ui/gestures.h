// What a user does to the window in the window tests: drop files on it, open a menu and pick an entry.
#pragma once

#include <QMenu>
#include <QMimeData>
#include <QPoint>
#include <QStringList>
#include <QWidget>
#include <memory>

#include "ui/main_window.h"

namespace kovrel::ui::testing {

// Files as a file manager offers them to a drop, as URLs; `with_text` adds the first as text too, which a text
// field would take.
std::unique_ptr<QMimeData> files_data(const QStringList& paths, bool with_text = false);

// A drop at `at` in the window as the platform hands it to Qt: the enter, a move and the drop sent to the
// window's QWindow, which passes each to the widget under the point that takes drops. Returns the action the drop
// was taken with; Qt::IgnoreAction when it was refused.
Qt::DropAction drop_at(QWidget& window, QPoint at, const QMimeData& data, Qt::DropActions possible,
                       Qt::KeyboardModifiers keys = Qt::NoModifier);

// The centre of `widget` in the window's coordinates.
QPoint centre_of(QWidget& window, const QWidget* widget);

QMenu* menu_of(const MainWindow& window, const char* name);
// The entries a menu lists once it opens, by their text.
QStringList entries_of(QMenu* menu);
// The entry of the opened menu with `text`, or null.
QAction* entry_of(QMenu* menu, const QString& text);

}  // namespace kovrel::ui::testing
