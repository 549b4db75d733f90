// What /bin/sh makes of a command line built of plain and quoted words, for the fuzzers to check the builder's
// quoting against the shell's own rules.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovrel::fuzz {

// The words the shell would pass to the program, or nothing when the line holds anything the shell would not
// take as text: an unquoted character with a meaning of its own (;, |, $, *, ~, ...), an expansion inside
// double quotes, or an unclosed quote.
std::optional<std::vector<std::string>> shell_words(std::string_view line);

}  // namespace kovrel::fuzz
