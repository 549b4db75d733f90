// The settings file: 80 lines of text, one value a line, in the field table's file order; then, only when a field
// of today's files (the formats fields) differs from its built-in value, the line "[formats]" and one line
// "NAME=VALUE" for each formats field. A reader that takes 80 lines reads such a file as it always has.
#pragma once

#include <string>

#include "core/field_access.h"
#include "core/message_sink.h"

namespace kovrel::prefs {

// The default settings file; the volume name is resolved by platform::resolve_path.
inline constexpr const char* default_settings_path = "ENVARC:Kovrel.prefs";

// The text a save writes: the 80 lines, then the section when a formats field is set.
std::string settings_text(const core::FieldAccess& fields);

// Writes every field to `path`; true when the whole text was written. Prints "failed to open save file\n" or
// "file not fully saved ?\n" on failure; a failed save leaves any previous file as it was. A FIFO no one reads
// is refused at once.
bool save_settings_file(const core::FieldAccess& fields, const std::string& path, core::MessageSink& messages);

// Reads `path` and applies its lines to the fields one after another, in file order; true when all 80 lines
// were found. The formats fields take their values from the section after line 80, or their built-in values where
// the file has none; a line of the section that names no formats field is passed over. Prints "bad file\n" when lines
// are missing (the lines before the gap stay applied); a file that cannot be opened gives false with no message. Never
// waits for what may not come: a FIFO with no writer, a socket, or a device with nothing to read now is a bad file at
// once; a pipe or FIFO that has a writer (such as
// "/dev/stdin" fed by a pipe) is read to its end or to the 5007 bytes of its 80 lines and the 2048 of its section.
bool load_settings_file(core::FieldAccess& fields, const std::string& path, core::MessageSink& messages);

}  // namespace kovrel::prefs
