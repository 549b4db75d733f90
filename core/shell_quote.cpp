/*
 * Builds pieces of a shell command line from arbitrary text, by two routes. One leaves text bare
 * when an allow-list covers every character and single-quotes it otherwise; the other
 * double-quotes it and escapes what stays special there. The functions share no state, and a
 * result must not be quoted again.
 */
#include "shell_quote.h"

namespace kovrel::core {
namespace {

// Characters that stand for themselves anywhere inside an unquoted word of a POSIX shell (and of bash run as
// sh): letters, digits and a few punctuation marks. Everything else is quoted.
bool is_literal_char(char c) {
    // Explicit ASCII ranges do not depend on the locale; the bytes of an accented UTF-8 letter
    // fall through and get quoted.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    switch (c) {
        case '%':
        case '+':
        case ',':
        case '-':
        case '.':
        case '/':
        case ':':
        case '=':
        case '@':
        case '_':
        case '^':
            return true;
        default:
            return false;
    }
}

}  // namespace

bool is_shell_literal(std::string_view text) {
    // Empty text passes, so shell_bare returns it unchanged and only shell_word adds quotes.
    for (char c : text) {
        if (!is_literal_char(c)) {
            return false;
        }
    }
    return true;
}

std::string shell_single_quoted(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

std::string shell_bare(std::string_view text) {
    return is_shell_literal(text) ? std::string(text) : shell_single_quoted(text);
}

std::string shell_word(std::string_view text) {
    return text.empty() ? shell_single_quoted(text) : shell_bare(text);
}

std::string shell_double_quoted_body(std::string_view text) {
    std::string body;
    body.reserve(text.size());
    for (char c : text) {
        if (c == '"' || c == '$' || c == '`' || c == '\\') {
            body += '\\';
        }
        body += c;
    }
    return body;
}

std::string shell_double_quoted(std::string_view text) {
    return "\"" + shell_double_quoted_body(text) + "\"";
}

std::string shell_quoted_path(std::string_view path) {
    // The prefix goes on before quoting, because the shell strips quotes and a program would still
    // see the dash: -a.avi becomes "./-a.avi".
    return shell_double_quoted(path.starts_with('-') ? "./" + std::string(path) : std::string(path));
}

}  // namespace kovrel::core
