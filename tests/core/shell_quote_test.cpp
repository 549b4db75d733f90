/*
 * Pins down how text is quoted for a shell: values made only of characters the shell takes
 * literally pass through unchanged, and the rest are put in single quotes or escaped for use
 * between double quotes.
 */
#include "core/shell_quote.h"

#include <gtest/gtest.h>

namespace kovrel::core {
namespace {

TEST(ShellQuote, LiteralValuesStandAsTheyAre) {
    for (const char* value : {"ide.device", "1.25", "tex^qComp", "Work:out.avi", "a-b_c,d=e/f%g+h@i"}) {
        EXPECT_TRUE(is_shell_literal(value)) << value;
        EXPECT_EQ(shell_bare(value), value);
        EXPECT_EQ(shell_double_quoted_body(value), value);
    }
}

TEST(ShellQuote, OtherValuesAreQuoted) {
    EXPECT_EQ(shell_bare("a b"), "'a b'");
    EXPECT_EQ(shell_bare("it's"), "'it'\\''s'");
    // An empty value stays empty here, while shell_word writes '' so that it still counts as an
    // argument.
    EXPECT_EQ(shell_bare(""), "");
    EXPECT_EQ(shell_single_quoted("it's a"), "'it'\\''s a'");
    EXPECT_EQ(shell_single_quoted("plain"), "'plain'");
    EXPECT_EQ(shell_word(""), "''");
    EXPECT_EQ(shell_word("a b"), "'a b'");
    EXPECT_EQ(shell_word("plain"), "plain");
    EXPECT_EQ(shell_double_quoted_body("a\"$`\\b"), "a\\\"\\$\\`\\\\b");
    EXPECT_EQ(shell_double_quoted_body("a b;|&"), "a b;|&");
}

}  // namespace
}  // namespace kovrel::core
