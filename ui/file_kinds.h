// The kinds of file the window asks for, and what it knows about each: the requester's filters and what a dropped
// file is. The folder a requester starts in is kept in desktop_settings; the destination a picked source suggests
// is core::default_destination.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace kovrel::ui {

enum class FileKind { video, settings, program };
enum class RequesterMode { open_file, save_file };

// The filters a requester for `kind` offers, the first one chosen: the kind's own and "All files (*)". A video
// opened may be of any kind the encoder reads ("Video files (*.avi ...)"); one saved is what Kovrel writes, AVI
// only ("AVI files (*.avi)"). Settings files are "Settings files (*.prefs)" both ways. A program has no name
// pattern of its own: all files only.
QStringList file_filters(FileKind kind, RequesterMode mode);

// What a file is by its name: a video or a settings file; anything else is neither.
std::optional<FileKind> kind_of_file(const QString& path);

}  // namespace kovrel::ui
