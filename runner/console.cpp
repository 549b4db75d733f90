/*
 * Parses a console description into numbers, a title and option flags. The text after the prefix
 * is cut into parts first, so that a slash inside quotes does not split the title; each part is
 * then judged by its place: four numbers, an optional title, then options. One bad part makes the
 * whole description nullopt, never a partly filled result.
 */
#include "runner/console.h"

#include <charconv>
#include <vector>

namespace kovrel::runner {

namespace {

// The whole text must be a non-negative int: an empty text, "12x", "+5", "-1" and a number too
// large for int all give nullopt.
std::optional<int> parse_number(std::string_view text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || stop != end || value < 0) {
        return std::nullopt;
    }
    return value;
}

// Splits at "/", keeping a double-quoted part (the title may hold "/") in one piece with its quotes.
std::optional<std::vector<std::string_view>> split_parts(std::string_view text) {
    // The parts are views into `text` and are valid only as long as it is. 1/2/"a/b" gives three:
    // 1, 2 and "a/b" with its quotes.
    std::vector<std::string_view> parts;
    size_t start = 0;
    bool quoted = false;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '"') {
            quoted = !quoted;
        } else if (text[at] == '/' && !quoted) {
            parts.push_back(text.substr(start, at - start));
            start = at + 1;
        }
    }
    if (quoted) {
        return std::nullopt;
    }
    // The last part is added even when empty, so 1/2/ gives three parts and a trailing slash after
    // the title fails as an unknown option.
    parts.push_back(text.substr(start));
    return parts;
}

// A title is either bare (no quotes) or one quoted text with nothing around it.
std::optional<std::string> parse_title(std::string_view part) {
    if (part.find('"') == std::string_view::npos) {
        return std::string(part);
    }
    // The size test is needed because a lone quote is both front and back.
    if (part.size() < 2 || part.front() != '"' || part.back() != '"') {
        return std::nullopt;
    }
    const std::string_view inner = part.substr(1, part.size() - 2);
    if (inner.find('"') != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(inner);
}

bool apply_option(std::string_view option, ConsoleDescription& description) {
    if (option == "CLOSE") {
        description.close_button = true;
    } else if (option == "AUTO") {
        description.open_on_output = true;
    } else if (option == "WAIT") {
        description.wait_at_exit = true;
    } else {
        return false;
    }
    return true;
}

}  // namespace

// "CON:left/top/width/height[/title[/OPTION]...]"
std::optional<ConsoleDescription> parse_console_description(std::string_view description) {
    constexpr std::string_view prefix = "CON:";
    if (!description.starts_with(prefix)) {
        return std::nullopt;
    }
    const auto parts = split_parts(description.substr(prefix.size()));
    if (!parts || parts->size() < 4) {
        return std::nullopt;
    }
    ConsoleDescription result;
    int* const numbers[] = {&result.left, &result.top, &result.width, &result.height};
    for (size_t index = 0; index < 4; ++index) {
        const auto number = parse_number((*parts)[index]);
        if (!number) {
            return std::nullopt;
        }
        *numbers[index] = *number;
    }
    if (parts->size() > 4) {
        auto title = parse_title((*parts)[4]);
        if (!title) {
            return std::nullopt;
        }
        result.title = std::move(*title);
    }
    // Options start at index 5, so they need a title part before them, which may be empty:
    // CON:0/0/9/9//CLOSE sets close_button.
    for (size_t index = 5; index < parts->size(); ++index) {
        if (!apply_option((*parts)[index], result)) {
            return std::nullopt;
        }
    }
    return result;
}

}  // namespace kovrel::runner
