// How often a piece of text stands in a longer one (overlapping places counted), for checks on generated scripts.
#pragma once

#include <cstddef>
#include <string_view>

namespace kovrel::test_support {

inline size_t occurrences(std::string_view text, std::string_view piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace kovrel::test_support
