// What Kovrel reads from a file's name alone, without looking at the file: the folder it is in, and the destination
// a source is given when nobody names one.
#pragma once

#include <string>
#include <string_view>

namespace kovrel::core {

// The folder `path` names its file in: "a/b" for "a/b/out.avi", "/" for "/out.avi", "." for a bare name.
std::string folder_of(std::string_view path);

// The destination of a source that has none given: the source's name with ".avi", in the source's folder; a source
// that is an ".avi" already would be its own destination, so that one gets "-encoded.avi".
std::string default_destination(std::string_view source);

}  // namespace kovrel::core
