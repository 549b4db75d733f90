/*
 * Path rules worked out on the text alone, without touching the disk; names_container and
 * default_destination both take their extension from container_extension, where an unlisted
 * container value counts as AVI.
 */
#include "core/file_names.h"

#include <algorithm>
#include <filesystem>

#include "core/settings.h"

namespace kovrel::core {

std::string folder_of(std::string_view path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return ".";
    }
    // "a//b" is in "a", as "//b" is in "/".
    const size_t end = path.find_last_not_of('/', slash);
    // For "a//b" the search back from index 2 stops at 0, leaving "a"; npos is tested first
    // because npos + 1 wraps to 0 and would give an empty folder.
    return end == std::string_view::npos ? "/" : std::string(path.substr(0, end + 1));
}

std::string_view container_extension(int32_t container) {
    switch (container) {
        case container::mp4:
            return ".mp4";
        case container::mkv:
            return ".mkv";
        default:
            return ".avi";
    }
}

bool names_container(std::string_view path, int32_t container) {
    const std::string_view extension = container_extension(container);
    // Without this check the unsigned subtraction below would wrap on a path shorter than the
    // extension.
    if (path.size() < extension.size()) {
        return false;
    }
    const std::string_view end = path.substr(path.size() - extension.size());
    return std::equal(end.begin(), end.end(), extension.begin(), [](char c, char wanted) {
        // Only the path's letters are lowered, so container_extension must keep returning lower
        // case.
        return (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == wanted;
    });
}

std::string default_destination(std::string_view source, int32_t container) {
    const std::filesystem::path from(source);
    const std::filesystem::path folder = from.parent_path();
    const std::string stem = from.stem().string();
    const std::string extension(container_extension(container));
    std::filesystem::path to = folder / (stem + extension);
    // Paths compare by component, so "v//a.avi" still matches "v/a.avi" and becomes
    // "v/a-encoded.avi".
    if (to == from) {
        to = folder / (stem + "-encoded" + extension);
    }
    return to.string();
}

}  // namespace kovrel::core
