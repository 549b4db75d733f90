// A source that ffprobe reads as video in 51 bytes: one 2x2 frame of raw YUV4MPEG2. A job's checks ask
// ffprobe about its source before the first pass, so the tests with a stand-in encoder give it one of these; the
// stand-in never reads it.
#pragma once

#include <string_view>

namespace kovrel::test_support {

inline constexpr std::string_view tiny_video =
    "YUV4MPEG2 W2 H2 F25:1 Ip A1:1 C420jpeg\n"
    "FRAME\n"
    "\x10\x10\x10\x10\x80\x80";

}  // namespace kovrel::test_support
