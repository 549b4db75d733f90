#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace kovrel::platform {
namespace {

constexpr std::string_view envarc_volume = "ENVARC:";
constexpr std::string_view progdir_volume = "PROGDIR:";

std::string without_trailing_slashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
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
std::string config_folder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        return without_trailing_slashes(xdg);
    }
    return without_trailing_slashes(home_folder()) + "/.config";
}

std::string join(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

bool make_folder(const std::string& folder) {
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
    const std::string config = config_folder();
    const std::string prefix = config + "/";
    if (!resolved_path.starts_with(prefix)) {
        return true;
    }
    // Every folder from the configuration folder's top down to the one that holds the file.
    const size_t last_slash = resolved_path.rfind('/');
    const std::string holder(resolved_path.substr(0, last_slash));
    std::vector<std::string> missing;
    for (std::string folder = holder; !folder.empty(); folder = folder.substr(0, folder.rfind('/'))) {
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
    std::vector<char> target(4096);
    const ssize_t length = ::readlink("/proc/self/exe", target.data(), target.size());
    if (length <= 0 || static_cast<size_t>(length) >= target.size()) {
        return ".";
    }
    const std::string exe(target.data(), static_cast<size_t>(length));
    const size_t last_slash = exe.rfind('/');
    if (last_slash == std::string::npos) {
        return ".";
    }
    return last_slash == 0 ? "/" : exe.substr(0, last_slash);
}

}  // namespace kovrel::platform
