// Volume names in paths: "ENVARC:" is the user's configuration folder, "PROGDIR:" the running program's folder.
#pragma once

#include <string>
#include <string_view>

namespace kovrel::platform {

// "ENVARC:name" -> $XDG_CONFIG_HOME/name (else ~/.config/name); "PROGDIR:name" -> <program folder>/name;
// any other path is returned as it stands.
std::string resolve_path(std::string_view path);

// Creates the folder that will hold `resolved_path` when it lies in the configuration folder and is missing.
bool prepare_folder_for(std::string_view resolved_path);

// The folder of the running program (from /proc/self/exe).
std::string program_folder();

}  // namespace kovrel::platform
