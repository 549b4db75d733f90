// What the window keeps of the user's choices between runs beside the settings file (whose format stays as it
// is): places, folders, recent files, and whether jobs use every core. All in one QSettings of Kovrel's, and every
// key of it written here alone.
#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QStringList>

#include "ui/file_kinds.h"

namespace kovrel::ui {

QSettings desktop_settings();

// The window's place and size as QWidget::saveGeometry gives them, kept under the window's ID, "GRAB".
QByteArray kept_window_place();
void keep_window_place(const QByteArray& place);

// The settings files last loaded or saved through the window, newest first.
QStringList recent_settings_files();
inline constexpr int recent_settings_files_kept = 8;
// Puts `path` (made absolute) first among them, once, and forgets the oldest beyond recent_settings_files_kept.
void add_recent_settings_file(const QString& path);

// The folder a requester for `kind` starts in: the one a file of that kind was last picked in, while it is there;
// else the user's videos folder, when there is one (not for a program), or the home folder.
QString start_folder(FileKind kind);
void remember_folder(FileKind kind, const QString& picked_file);

// Whether a job that can be split into chunks is: "use every core" in the Job menu; off until the user turns it on.
bool split_jobs();
void set_split_jobs(bool on);

}  // namespace kovrel::ui
