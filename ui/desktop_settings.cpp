/*
 * Reads and writes the choices kept between runs, each under its own key in one QSettings store.
 * Every function opens that store afresh through desktop_settings() for a single read or write,
 * and no value is cached here. QSettings objects on the same store share their data within the
 * process, so a value set by one call is seen by the next.
 */
#include "ui/desktop_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kovrel::ui {

namespace {

// The window's ID, under which its place and size are kept.
constexpr const char* window_place_key = "GRAB/geometry";
constexpr const char* recent_files_key = "recentSettingsFiles";
constexpr const char* every_core_key = "Jobs/useEveryCore";

QString folder_key(FileKind kind) {
    switch (kind) {
        case FileKind::video:
            return QStringLiteral("Folders/video");
        case FileKind::settings:
            return QStringLiteral("Folders/settings");
        case FileKind::program:
            break;
    }
    return QStringLiteral("Folders/program");
}

}  // namespace

QSettings desktop_settings() {
    return QSettings(QStringLiteral("Kovrel"), QStringLiteral("Kovrel"));
}

QByteArray kept_window_place() {
    return desktop_settings().value(QLatin1String(window_place_key)).toByteArray();
}

void keep_window_place(const QByteArray& place) {
    desktop_settings().setValue(QLatin1String(window_place_key), place);
}

QStringList recent_settings_files() {
    return desktop_settings().value(QLatin1String(recent_files_key)).toStringList();
}

void add_recent_settings_file(const QString& path) {
    // Made absolute so that one file reached by two relative paths is listed once; symbolic links
    // are not resolved, so a link and its target stay two entries.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList files = recent_settings_files();
    files.removeAll(absolute);
    files.prepend(absolute);
    // With 8 kept, a new path makes 9 and the last drops out; a path already listed only moves to
    // the front.
    while (files.size() > recent_settings_files_kept) {
        files.removeLast();
    }
    desktop_settings().setValue(QLatin1String(recent_files_key), files);
}

QString start_folder(FileKind kind) {
    const QString kept = desktop_settings().value(folder_key(kind)).toString();
    // A folder that is gone is passed over but its key stays, so it is used again once it is back.
    if (!kept.isEmpty() && QFileInfo(kept).isDir()) {
        return kept;
    }
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (kind != FileKind::program && !videos.isEmpty() && QFileInfo(videos).isDir()) {
        return videos;
    }
    return QDir::homePath();
}

void remember_folder(FileKind kind, const QString& picked_file) {
    desktop_settings().setValue(folder_key(kind), QFileInfo(picked_file).absolutePath());
}

bool split_jobs() {
    return desktop_settings().value(QLatin1String(every_core_key), false).toBool();
}

void set_split_jobs(bool on) {
    desktop_settings().setValue(QLatin1String(every_core_key), on);
}

}  // namespace kovrel::ui
