// Presets: settings files that shape a job's output. Kovrel ships a few; the user keeps their own in
// $XDG_CONFIG_HOME/Kovrel/presets. A preset loads like a settings file but leaves the job's source, its destination
// and the encoder program as they are: those belong to the job and the machine, not to the kind of output.
#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <string>

#include "core/field_access.h"
#include "core/message_sink.h"

class QWidget;

namespace kovrel::ui {

struct Preset {
    QString name;  // the file's name without ".prefs"
    QString path;
};

// Kovrel's own presets beside a program in `program_folder`: installed, or in the build tree, where the build
// puts them at the same place relative to the program.
QString shipped_presets_folder(const QString& program_folder);
// The shipped presets of the running program.
QString shipped_presets_folder();
QString user_presets_folder();

// The presets in `folder` ("*.prefs"), by name.
QList<Preset> presets_in(const QString& folder);

// Whether a preset leaves the field as it is.
bool kept_by_presets(const core::FieldInfo& field);

// Loads the settings file at `path` into `fields`, all but the fields presets keep. As load_settings_file.
bool load_preset(core::FieldAccess& fields, const std::string& path, core::MessageSink& messages);

// What "save as preset ..." writes: the user's preset of that name. Nothing for a name that is empty, or that a
// file name cannot hold ('/', "." or "..").
std::optional<QString> user_preset_path(const QString& name);

// Asks for a preset's name; empty when cancelled. (A test answers through ui/test_seams.h.)
QString ask_preset_name(QWidget* parent);
// Asks whether the user's preset `name` may be replaced.
bool ask_to_replace_preset(QWidget* parent, const QString& name);

}  // namespace kovrel::ui
