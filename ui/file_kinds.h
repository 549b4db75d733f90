// The kinds of file the window asks for, and what it knows about each: the requester's filters, the folder a
// requester starts in, what a dropped file is, and the destination a source suggests.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <string_view>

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

// The folder a requester for `kind` starts in: the one a file of that kind was last picked in, while it is there;
// else the user's videos folder, when there is one (not for a program), or the home folder. Kept with QSettings.
QString start_folder(FileKind kind);
void remember_folder(FileKind kind, const QString& picked_file);

// The destination a picked source suggests: the source's name with ".avi", in the source's folder; a source that
// is an ".avi" already would be its own destination, so that one gets "-encoded.avi".
std::string suggested_destination(std::string_view source);

}  // namespace kovrel::ui
