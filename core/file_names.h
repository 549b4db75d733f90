// What Kovrel reads from a file's name alone, without looking at the file: the folder it is in, and the destination
// a source is given when nobody names one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kovrel::core {

// The folder `path` names its file in: "a/b" for "a/b/out.avi", "/" for "/out.avi", "." for a bare name.
std::string folder_of(std::string_view path);

// The extension of the files a container (core::container) makes: ".avi", ".mp4", ".mkv".
std::string_view container_extension(int32_t container);
// Whether `path` ends in that extension, in any case.
bool names_container(std::string_view path, int32_t container);

// The destination of a source that has none given: the source's name with the container's extension (".avi" when
// none is named), in the source's folder; a source that has that extension already would be its own destination,
// so that one gets "-encoded" before it.
std::string default_destination(std::string_view source, int32_t container = 0);

}  // namespace kovrel::core
