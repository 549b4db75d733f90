#include "runner/console.h"

#include <gtest/gtest.h>

namespace kovrel::runner {
namespace {

struct ValidSpec {
    std::string_view text;
    ConsoleSpec expected;
};

class ConsoleSpecAccepts : public ::testing::TestWithParam<ValidSpec> {};

TEST_P(ConsoleSpecAccepts, GivesItsParts) {
    const auto spec = parse_console_spec(GetParam().text);
    ASSERT_TRUE(spec.has_value());
    const ConsoleSpec& expected = GetParam().expected;
    EXPECT_EQ(spec->left, expected.left);
    EXPECT_EQ(spec->top, expected.top);
    EXPECT_EQ(spec->width, expected.width);
    EXPECT_EQ(spec->height, expected.height);
    EXPECT_EQ(spec->title, expected.title);
    EXPECT_EQ(spec->close_button, expected.close_button);
    EXPECT_EQ(spec->open_on_output, expected.open_on_output);
    EXPECT_EQ(spec->wait_at_exit, expected.wait_at_exit);
}

INSTANTIATE_TEST_SUITE_P(
    Specs, ConsoleSpecAccepts,
    ::testing::Values(ValidSpec{console_spec_text, {300, 1000, 600, 500, "encoding...", true, true, true}},
                      ValidSpec{"CON:0/0/640/200/Shell", {0, 0, 640, 200, "Shell", false, false, false}},
                      ValidSpec{"CON:10/20/30/40", {10, 20, 30, 40, "", false, false, false}},
                      ValidSpec{"CON:1/2/3/4/\"a/b\"/WAIT", {1, 2, 3, 4, "a/b", false, false, true}},
                      ValidSpec{"CON:1/2/3/4//AUTO", {1, 2, 3, 4, "", false, true, false}}));

class ConsoleSpecRejects : public ::testing::TestWithParam<std::string_view> {};

TEST_P(ConsoleSpecRejects, Malformed) {
    EXPECT_FALSE(parse_console_spec(GetParam()).has_value());
}

INSTANTIATE_TEST_SUITE_P(Specs, ConsoleSpecRejects,
                         ::testing::Values("", "RAW:300/1000/600/500/x", "con:300/1000/600/500", "CON:300/1000/600",
                                           "CON:-1/0/10/10", "CON:x/0/10/10", "CON:1 /2/3/4", "CON:1/2/3/",
                                           "CON:99999999999/1/1/1", "CON:1/2/3/4/\"open/CLOSE",
                                           "CON:1/2/3/4/\"t\"x/CLOSE", "CON:1/2/3/4/a\"b\"", "CON:1/2/3/4/t/BOGUS",
                                           "CON:1/2/3/4/t/close", "CON:1/2/3/4/t/"));

}  // namespace
}  // namespace kovrel::runner
