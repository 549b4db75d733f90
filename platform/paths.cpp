/*
 * Works out the user's folders from the environment at each call, keeping nothing between calls,
 * and turns names with a volume prefix into real paths. The XDG folders fall back to the home
 * folder, which itself falls back to the user database and then the root. A caller that saves
 * resolves the name first and passes the result to prepare_folder_for, which compares it as text
 * with the configuration folder.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace kovrel::platform {
namespace {

constexpr std::string_view envarc_volume = "ENVARC:";
constexpr std::string_view progdir_volume = "PROGDIR:";

// A path that ends in a slash has no filename, and its parent is the same path without the slash:
// "/a/b/" becomes "/a/b". The root has no relative part, so "/" is left as it is.
std::filesystem::path without_trailing_slashes(std::filesystem::path folder) {
    while (folder.has_relative_path() && !folder.has_filename()) {
        folder = folder.parent_path();
    }
    return folder;
}

// The home folder the user database gives, or empty. getpwuid_r: the cache's folder is looked up off the GUI
// thread too.
std::string home_in_user_database() {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // ERANGE means the entry did not fit, so the buffer doubles: 16384 grows to at most 1048576
    // bytes, after which the user counts as not found.
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < 1024 * 1024) {
        buffer.resize(buffer.size() * 2);
    }
    return found != nullptr && found->pw_dir != nullptr ? found->pw_dir : "";
}

std::filesystem::path base_folder(const char* variable, const char* in_home) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') {
        return without_trailing_slashes(value);
    }
    return without_trailing_slashes(home_folder()) / in_home;
}

// The name after a volume is text, not a path of its own: "ENVARC:/x" stays inside the folder, as "folder//x".
std::string join(const std::filesystem::path& folder, std::string_view name) {
    // Appending an empty path adds the separator and concat adds plain text; with "/" an absolute
    // name would replace the folder.
    return (folder / "").concat(name).string();
}

}  // namespace

std::filesystem::path home_folder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return home;
    }
    std::string listed = home_in_user_database();
    return listed.empty() ? std::filesystem::path("/") : std::filesystem::path(std::move(listed));
}

std::filesystem::path config_folder() {
    return base_folder("XDG_CONFIG_HOME", ".config");
}

std::filesystem::path data_folder() {
    return base_folder("XDG_DATA_HOME", ".local/share");
}

std::filesystem::path cache_folder() {
    return base_folder("XDG_CACHE_HOME", ".cache");
}

std::filesystem::path runtime_folder() {
    std::error_code error;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime != nullptr && runtime[0] == '/' && std::filesystem::is_directory(runtime, error)) {
        return without_trailing_slashes(runtime);
    }
    std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    // A TMPDIR that names no folder sets the error, and /tmp is used instead.
    return error ? std::filesystem::path("/tmp") : temporary;
}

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
    // The added slash keeps siblings out: "/h/.config2/x" is not inside "/h/.config". A path
    // elsewhere counts as success with nothing made.
    if (!resolved_path.starts_with(config_folder().native() + "/")) {
        return true;
    }
    return make_private_folders(std::filesystem::path(resolved_path).parent_path());
}

std::string program_folder() {
    std::error_code unreadable;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", unreadable);
    // When the link cannot be read, PROGDIR: names are taken from the working directory.
    return unreadable || !program.has_parent_path() ? "." : program.parent_path().string();
}

}  // namespace kovrel::platform
