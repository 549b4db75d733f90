// The settings file a first start saves: the built-in values with the fallback on top, as the settings file's line
// table lists them. Shared by the settings-file tests and the window's.
#pragma once

#include <string_view>

namespace kovrel::test_support {

inline constexpr std::string_view first_start_file =
    "mencoder\n \n \n0\nsrcfile\n0\nide.device\n3\ndestfile\n1\n0\n"
    "2\n0\n4\n1\n31\n0\n2\n0\n31\n0\n3\n0\n0\n0\n4\n0\n0\n0\n0\n0\n250\n0\n1\n0\n800\n0\n8000\n0\n"
    " \n0\n \n0\n \n0\n1.25\n0\n0.8\n0\n1.25\n0\n0.0\n0\n0.5\n0\n0.5\n0\n \n0\n \n0\n"
    "0\n0\n0\n160\n0\n0\n5\n0\n"
    "0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n";

}  // namespace kovrel::test_support
