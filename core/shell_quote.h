// Quoting of field values for /bin/sh, so the encoder receives exactly the text a field holds and nothing in it
// can make the shell do anything else.
#pragma once

#include <string>
#include <string_view>

namespace kovrel::core {

// True when every character of `text` stands for itself in an unquoted shell word.
bool is_shell_literal(std::string_view text);

// Text in single quotes, within which everything stands for itself; a single quote inside becomes '\'' (the
// quotes closed, an escaped quote, the quotes opened again). ffmpeg's concat lists read quotes the same way.
std::string shell_single_quoted(std::string_view text);

// A value placed bare inside a shell word: unchanged when literal, otherwise single-quoted, which joins with the
// rest of the word.
std::string shell_bare(std::string_view text);

// Text as one whole shell word: shell_bare, and '' for the empty text, which bare would be no word at all.
std::string shell_word(std::string_view text);

// The inside of a double-quoted shell word: ", $, ` and \ are escaped with a backslash; everything else is
// literal between double quotes.
std::string shell_double_quoted_body(std::string_view text);

// Text as one double-quoted shell word.
std::string shell_double_quoted(std::string_view text);
// A file path as one double-quoted shell word; a path that begins with "-" gets "./" so no program takes it for an
// option.
std::string shell_quoted_path(std::string_view path);

}  // namespace kovrel::core
