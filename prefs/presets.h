// Presets: settings files that shape a job's output. Kovrel ships a few in its data folder; the user keeps their
// own in $XDG_CONFIG_HOME/Kovrel/presets. A preset loads like a settings file but leaves the job's source, its
// destination and the encoder program as they are: those belong to the job and the machine, not to the kind of
// output. The window's presets menu and kovrel-cli --preset find and load them alike.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/field_access.h"
#include "core/message_sink.h"

namespace kovrel::prefs {

struct Preset {
    std::string name;  // the file's name without ".prefs"
    std::string path;
};

inline constexpr const char* preset_suffix = ".prefs";

// Kovrel's own presets beside a program in `program_folder`: installed, or in the build tree, where the build
// puts them at the same place relative to the program.
std::string shipped_presets_folder(const std::string& program_folder);
// The shipped presets of the running program.
std::string shipped_presets_folder();
std::string user_presets_folder();

// The readable "*.prefs" files in `folder`, by name; none when the folder is missing.
std::vector<Preset> presets_in(const std::string& folder);

// The preset named `name`: the user's own when they have one of that name, else the shipped one; nothing when
// neither has it.
std::optional<Preset> find_preset(const std::string& name);

// Whether a preset leaves the field as it is.
bool kept_by_presets(const core::FieldInfo& field);

// Loads the settings file at `path` into `fields`, all but the fields presets keep. As load_settings_file.
bool load_preset(core::FieldAccess& fields, const std::string& path, core::MessageSink& messages);

}  // namespace kovrel::prefs
