// The user's folders, as the XDG base-directory rules name them, and the volume names in paths: "ENVARC:" is the
// user's configuration folder, "PROGDIR:" the running program's folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kovrel::platform {

// $HOME when it is set and not empty, else the home folder the user database gives, else "/".
std::filesystem::path home_folder();

// Each is the variable when it holds an absolute path (the base-directory rules ignore anything else), else its
// default in the home folder; without trailing slashes.
std::filesystem::path config_folder();  // $XDG_CONFIG_HOME, else ~/.config
std::filesystem::path data_folder();    // $XDG_DATA_HOME, else ~/.local/share
std::filesystem::path cache_folder();   // $XDG_CACHE_HOME, else ~/.cache
// $XDG_RUNTIME_DIR when it is an absolute path to a folder (private to the user, cleared at logout), else the
// temporary folder ($TMPDIR, else /tmp).
std::filesystem::path runtime_folder();

// "ENVARC:name" -> config_folder()/name; "PROGDIR:name" -> <program folder>/name; any other path is returned as
// it stands.
std::string resolve_path(std::string_view path);

// Creates the folder that will hold `resolved_path` when it lies in the configuration folder and is missing.
bool prepare_folder_for(std::string_view resolved_path);

// The folder of the running program (from /proc/self/exe).
std::string program_folder();

}  // namespace kovrel::platform
