// The kinds of file the window asks for, and what it knows about each: the requester's filters and what a dropped
// file is. The folder a requester starts in is kept in desktop_settings; the destination a picked source suggests
// is core::default_destination.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace kovrel::ui {

enum class FileKind { video, settings, program };
enum class RequesterMode { open_file, save_file };

// The filters a requester for `kind` offers, the first one chosen: the kind's own and "All files (*)". A video
// opened may be of any kind the encoder reads ("Video files (*.avi ...)"); one saved is what the job's container
// (core::container) makes, that kind only ("AVI files (*.avi)", "MP4 files (*.mp4)", "MKV files (*.mkv)").
// Settings files are "Settings files (*.prefs)" both ways. A program has no name pattern of its own: all files only.
QStringList file_filters(FileKind kind, RequesterMode mode, int32_t container = 0);

// The filters of a subtitle file's requester: the kinds the encoder burns into the picture, and all files.
QStringList subtitle_filters();

// What a file is by its name: a video or a settings file; anything else is neither.
std::optional<FileKind> kind_of_file(const QString& path);

}  // namespace kovrel::ui
