// Numbers read from and written for the outside programs, whatever the locale: ffprobe's answers, ffmpeg's times.
#pragma once

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <system_error>

namespace kovrel::core {

// The whole of `text` as a number; false when it is not one.
inline bool read_long(std::string_view text, long& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// The whole of `text` as a finite number; false when it is not one.
inline bool read_double(std::string_view text, double& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// Seconds as ffmpeg reads them, to the microsecond: "12.480000".
inline std::string seconds_text(double seconds) {
    char text[32] = {};
    const auto [end, error] = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 6);
    return error == std::errc() ? std::string(text, end) : std::string("0");
}

}  // namespace kovrel::core
