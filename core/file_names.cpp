#include "core/file_names.h"

#include <filesystem>

namespace kovrel::core {

std::string folder_of(std::string_view path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return ".";
    }
    // "a//b" is in "a", as "//b" is in "/".
    const size_t end = path.find_last_not_of('/', slash);
    return end == std::string_view::npos ? "/" : std::string(path.substr(0, end + 1));
}

std::string default_destination(std::string_view source) {
    const std::filesystem::path from(source);
    const std::filesystem::path folder = from.parent_path();
    const std::string stem = from.stem().string();
    std::filesystem::path to = folder / (stem + ".avi");
    if (to == from) {
        to = folder / (stem + "-encoded.avi");
    }
    return to.string();
}

}  // namespace kovrel::core
