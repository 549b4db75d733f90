/*
 * Checks parse_console_description from both sides: texts it accepts are compared field by field
 * with the description expected, and malformed ones must give no value at all, not a partly filled
 * one.
 */
#include "runner/console.h"

#include <gtest/gtest.h>

namespace kovrel::runner {
namespace {

struct ValidDescription {
    std::string_view text;
    ConsoleDescription expected;
};

class ConsoleDescriptionAccepts : public ::testing::TestWithParam<ValidDescription> {};

TEST_P(ConsoleDescriptionAccepts, GivesItsFields) {
    const auto description = parse_console_description(GetParam().text);
    // A fatal check, as the lines below read through the optional.
    ASSERT_TRUE(description.has_value());
    const ConsoleDescription& expected = GetParam().expected;
    EXPECT_EQ(description->left, expected.left);
    EXPECT_EQ(description->top, expected.top);
    EXPECT_EQ(description->width, expected.width);
    EXPECT_EQ(description->height, expected.height);
    EXPECT_EQ(description->title, expected.title);
    EXPECT_EQ(description->close_button, expected.close_button);
    EXPECT_EQ(description->open_on_output, expected.open_on_output);
    EXPECT_EQ(description->wait_at_exit, expected.wait_at_exit);
}

// Quotes let a title hold a slash: in "a/b"/WAIT the title is a/b and WAIT is the option after it.
// An empty title keeps its place when options follow, as in 4//AUTO. Options that are not named
// stay false, and the title may be left out altogether.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, ConsoleDescriptionAccepts,
    ::testing::Values(ValidDescription{console_description, {300, 1000, 600, 500, "encoding...", true, true, true}},
                      ValidDescription{"CON:0/0/640/200/Shell", {0, 0, 640, 200, "Shell", false, false, false}},
                      ValidDescription{"CON:10/20/30/40", {10, 20, 30, 40, "", false, false, false}},
                      ValidDescription{"CON:1/2/3/4/\"a/b\"/WAIT", {1, 2, 3, 4, "a/b", false, false, true}},
                      ValidDescription{"CON:1/2/3/4//AUTO", {1, 2, 3, 4, "", false, true, false}}));

class ConsoleDescriptionRejects : public ::testing::TestWithParam<std::string_view> {};

TEST_P(ConsoleDescriptionRejects, Malformed) {
    EXPECT_FALSE(parse_console_description(GetParam()).has_value());
}

// Nothing is trimmed or forgiven: prefix and options must be in capitals, all four numbers must be
// there without sign or blank, and 99999999999 is more than a 32-bit int holds. A quote must open
// the title and be closed right before the next slash or the end. A last slash with nothing after
// it asks for an option that is not there.
INSTANTIATE_TEST_SUITE_P(Descriptions, ConsoleDescriptionRejects,
                         ::testing::Values("", "RAW:300/1000/600/500/x", "con:300/1000/600/500", "CON:300/1000/600",
                                           "CON:-1/0/10/10", "CON:x/0/10/10", "CON:1 /2/3/4", "CON:1/2/3/",
                                           "CON:99999999999/1/1/1", "CON:1/2/3/4/\"open/CLOSE",
                                           "CON:1/2/3/4/\"t\"x/CLOSE", "CON:1/2/3/4/a\"b\"", "CON:1/2/3/4/t/BOGUS",
                                           "CON:1/2/3/4/t/close", "CON:1/2/3/4/t/"));

}  // namespace
}  // namespace kovrel::runner
