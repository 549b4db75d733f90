#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace kovrel::platform {
namespace {

constexpr std::string_view envarc_volume = "ENVARC:";
constexpr std::string_view progdir_volume = "PROGDIR:";

std::filesystem::path without_trailing_slashes(std::filesystem::path folder) {
    while (folder.has_relative_path() && !folder.has_filename()) {
        folder = folder.parent_path();
    }
    return folder;
}

std::string home_folder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return home;
    }
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "/";
}

// $XDG_CONFIG_HOME when it is an absolute path (the base-directory rules ignore anything else), else ~/.config.
std::filesystem::path config_folder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        return without_trailing_slashes(xdg);
    }
    return without_trailing_slashes(home_folder()) / ".config";
}

// The name after a volume is text, not a path of its own: "ENVARC:/x" stays inside the folder, as "folder//x".
std::string join(const std::filesystem::path& folder, std::string_view name) {
    return (folder / "").concat(name).string();
}

bool make_folder(const std::filesystem::path& folder) {
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

std::string resolve_path(std::string_view path) {
    if (path.starts_with(envarc_volume)) {
        return join(config_folder(), path.substr(envarc_volume.size()));
    }
    if (path.starts_with(progdir_volume)) {
        return join(program_folder(), path.substr(progdir_volume.size()));
    }
    return std::string(path);
}

bool prepare_folder_for(std::string_view resolved_path) {
    const std::filesystem::path config = config_folder();
    if (!resolved_path.starts_with(config.native() + "/")) {
        return true;
    }
    // Every folder from the configuration folder's top down to the one that holds the file.
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path folder = std::filesystem::path(resolved_path).parent_path(); folder.has_relative_path();
         folder = folder.parent_path()) {
        struct stat info {};
        if (::stat(folder.c_str(), &info) == 0) {
            break;
        }
        missing.push_back(folder);
    }
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
        if (!make_folder(*folder)) {
            return false;
        }
    }
    return true;
}

std::string program_folder() {
    std::error_code unreadable;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", unreadable);
    return unreadable || !program.has_parent_path() ? "." : program.parent_path().string();
}

}  // namespace kovrel::platform
