/*
 * Splits a command line into words by the shell's quoting rules, and gives up with nullopt at the
 * first thing it cannot take as text. A single pass gathers characters into the current word.
 * Quoted and unquoted pieces that touch are joined, so a'b'"c" is one word, abc; an unquoted blank
 * or the end of the line closes it.
 */
#include "fuzz/shell_words.h"

#include "core/shell_quote.h"

namespace kovrel::fuzz {

std::optional<std::vector<std::string>> shell_words(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    for (std::size_t at = 0; at < line.size(); ++at) {
        const char c = line[at];
        if (c == ' ' || c == '\t') {
            if (in_word) {
                words.push_back(word);
                word.clear();
                in_word = false;
            }
            continue;
        }
        // Set before the quotes are read, so '' still yields an empty word.
        in_word = true;
        if (c == '\'') {
            const std::size_t close = line.find('\'', at + 1);
            if (close == std::string_view::npos) {
                return std::nullopt;
            }
            word += line.substr(at + 1, close - at - 1);
            at = close;
        } else if (c == '"') {
            for (++at;; ++at) {
                if (at == line.size() || line[at] == '$' || line[at] == '`') {
                    return std::nullopt;
                }
                if (line[at] == '"') {
                    break;
                }
                // Before any other character the backslash itself stays in the word, so "a\b"
                // gives a\b.
                const bool escape = line[at] == '\\' && at + 1 < line.size() &&
                                    std::string_view("$`\"\\\n").find(line[at + 1]) != std::string_view::npos;
                // Steps onto the escaped character, so the loop's tests for $, ` and " do not see
                // it.
                at += escape ? 1 : 0;
                if (line[at] != '\n' || !escape) {
                    word += line[at];
                }
            }
        } else if (c == '\\') {
            // Outside quotes a backslash keeps the next character as it is, and joins a line with the next.
            if (++at == line.size()) {
                return std::nullopt;
            }
            if (line[at] != '\n') {
                word += line[at];
            }
        } else if (core::is_shell_literal(std::string_view(&line[at], 1))) {
            word += c;
        } else {
            return std::nullopt;
        }
    }
    if (in_word) {
        words.push_back(word);
    }
    return words;
}

}  // namespace kovrel::fuzz
