/*
 * Passes program output through VtermGuard::filter and compares what comes out with what libvterm
 * may get. The guard remembers unfinished sequences between calls, so each table row is fed whole,
 * cut in two at every place and a byte at a time, with the same result expected. Requests inside
 * strings are tested apart from the tables, because there the result does depend on where a write
 * ends. In the expected output \x18 is the control CAN, which cancels the sequence it interrupts.
 */
#include "ui/console/vterm_guard.h"
#include "tests/support/rows.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace kovrel::ui {
namespace {

using test_support::PrintTo;

// Everything the guard passes on, given `pieces` one after the other.
std::string filtered(const std::vector<std::string>& pieces) {
    // A new guard for each call, so that an unfinished sequence or a remembered character of one
    // run cannot change the next.
    VtermGuard guard;
    std::string out;
    for (const std::string& piece : pieces) {
        // The result can be a view into `piece`, so it is appended at once, while the piece still
        // exists.
        out += guard.filter(piece);
    }
    return out;
}

// Used for parameter lists, where the last parameter is written separately: fifteen times "1;" and
// then "1m" makes sixteen parameters.
std::string repeated(const std::string& text, int count) {
    std::string out;
    for (int index = 0; index < count; ++index) {
        out += text;
    }
    return out;
}

// `output` is what a program prints and `passed` what must reach libvterm. The two are equal where
// the guard has nothing to change.
struct GuardRow {
    const char* name;
    std::string output;
    std::string passed;
};

class VtermGuardTest : public ::testing::TestWithParam<GuardRow> {};

TEST_P(VtermGuardTest, PassesWhatLibvtermTakesWholeOrSplitAnywhere) {
    const GuardRow& row = GetParam();
    EXPECT_EQ(filtered({row.output}), row.passed);
    // Both ends are included, so the guard also gets an empty piece before and after the whole
    // output: n bytes give n + 1 splits.
    for (std::size_t at = 0; at <= row.output.size(); ++at) {
        EXPECT_EQ(filtered({row.output.substr(0, at), row.output.substr(at)}), row.passed) << "split at " << at;
    }
    std::vector<std::string> bytes;
    for (const char byte : row.output) {
        // Built from a count and a character, so a zero byte in the output is kept as a piece of
        // its own.
        bytes.emplace_back(1, byte);
    }
    EXPECT_EQ(filtered(bytes), row.passed) << "a byte at a time";
}

// Two status lines, each ended by a carriage return, without any escape sequence. The guard has
// nothing to replace in them, which the test for uncopied output relies on too.
const std::string status_lines =
    "Pos:  39.8s    999f (101%)  0.00fps Trem:   0min   0mb  A-V:-0.000 [2:117]\r"
    "Pos:1234.5s  30860f (15%) 112.35fps Trem:  13min 583mb  A-V:-0.010 [1794:128]\r";

// What programs print: every byte reaches libvterm as it is.
INSTANTIATE_TEST_SUITE_P(
    Ordinary, VtermGuardTest,
    ::testing::Values(
        GuardRow{"StatusLines", status_lines + "\nExiting... (End of file)\n",
                 status_lines + "\nExiting... (End of file)\n"},
        GuardRow{"Utf8",
                 "Gr\xc3\xbc\xc3\x9f"
                 "e \xe2\x86\x92 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80!\r\n",
                 "Gr\xc3\xbc\xc3\x9f"
                 "e \xe2\x86\x92 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80!\r\n"},
        GuardRow{"Colours", "\x1b[1;31mred\x1b[0m \x1b[38;2;10;20;30mrgb\x1b[48:5:200m\x1b[m",
                 "\x1b[1;31mred\x1b[0m \x1b[38;2;10;20;30mrgb\x1b[48:5:200m\x1b[m"},
        GuardRow{"SixteenParameters", "\x1b[" + repeated("1;", 15) + "1m", "\x1b[" + repeated("1;", 15) + "1m"},
        GuardRow{"CursorAndErase", "\x1b[2J\x1b[H\x1b[?25l\x1b[5;10Hx\x1b[K\x1b[?25h\b\t\x1b[3A",
                 "\x1b[2J\x1b[H\x1b[?25l\x1b[5;10Hx\x1b[K\x1b[?25h\b\t\x1b[3A"},
        GuardRow{"Titles", "\x1b]0;encoding\x07\x1b]2;pass 1\x1b\\", "\x1b]0;encoding\x07\x1b]2;pass 1\x1b\\"},
        GuardRow{"AnsweredStatusRequests", "\x1bP$qm\x1b\\\x1bP$q q\x07\x1bP$q\"q\x1b\\",
                 "\x1bP$qm\x1b\\\x1bP$q q\x07\x1bP$q\"q\x1b\\"},
        GuardRow{"RepeatAfterOneColumn", "ab\x1b[5b \xc3\xa9\x1b[b\xe2\x94\x80\x1b[40b",
                 "ab\x1b[5b \xc3\xa9\x1b[b\xe2\x94\x80\x1b[40b"},
        GuardRow{"RepeatWithALeaderIsNoRepeat", "\x1b[?5b\x1b[5 b", "\x1b[?5b\x1b[5 b"},
        GuardRow{"BrokenUtf8BeforeText", "caf\xe9.avi \xff", "caf\xe9.avi \xff"},
        GuardRow{"AlternateScreenAndCharset", "\x1b[?1049h\x1b(0qqq\x1b(B\x1b[?1049l",
                 "\x1b[?1049h\x1b(0qqq\x1b(B\x1b[?1049l"},
        GuardRow{"SaveCursor",
                 "\x1b"
                 "7abc",
                 "\x1b"
                 "7abc"}),
    [](const auto& row) { return std::string(row.param.name); });

// What libvterm 0.1.4 cannot take, and what the guard passes in its place.
INSTANTIATE_TEST_SUITE_P(Hostile, VtermGuardTest,
                         ::testing::Values(
                             // As mencoder prints a source path that holds the sequence.
                             GuardRow{"FortyParameters", "File not found: '\x1b[" + repeated("1;", 40) + "m'",
                                      "File not found: '\x1b[" + repeated("1;", 15) + "1m'"},
                             GuardRow{"SeventeenParametersWithSubparameters", "\x1b[" + repeated("1:", 16) + "2m",
                                      "\x1b[" + repeated("1:", 15) + "1m"},
                             GuardRow{"SeventeenParametersWithALeader", "\x1b[?" + repeated("1;", 16) + "1h",
                                      "\x1b[?" + repeated("1;", 15) + "1h"},
                             GuardRow{"RepeatFirst", "\x1b[b", "\x1b[\x18"},
                             GuardRow{"RepeatAfterWideGlyph", "xxxxx\xe4\xb8\xad\x1b[30b",
                                      "xxxxx\xe4\xb8\xad\x1b[30\x18"},
                             GuardRow{"RepeatAfterCombiningMark", "\xcc\x81\x1b[3b", "\xcc\x81\x1b[3\x18"},
                             GuardRow{"C1ControlInUtf8",
                                      "a\xc2\x85"
                                      "b\xc2\x9b"
                                      "1m",
                                      "ab1m"},
                             GuardRow{"RepeatAfterC1ControlOnly", "\xc2\x85\x1b[b", "\x1b[\x18"},
                             GuardRow{"StringEndBrokenByAControl", std::string("\x1b]0;t\x1b\n\\\x1bP\x1b\0\\", 13),
                                      std::string("\x1b]0;t\x18\n\\\x1bP\x18\0\\", 13)},
                             GuardRow{"SingleShift", "\x1bN\xc3\xa9\x1bOa",
                                      "\x1b\x18\xc3\xa9\x1b\x18"
                                      "a"},
                             GuardRow{"RestoredCursor",
                                      "\x1b"
                                      "8x",
                                      "\x1b"
                                      "8\x1b[0nx"},
                             GuardRow{"Utf8BrokenByALeadByte", "\xe4\xb8\xc3\xa9", "\xef\xbf\xbd\xc3\xa9"}),
                         [](const auto& row) { return std::string(row.param.name); });

// libvterm keeps of a string only the parts that a control ended in the same write, and the guard judges a request
// by what libvterm will get.
TEST(VtermGuardRequestTest, ARequestThatLibvtermDoesNotAnswerIsCancelled) {
    // The escape of the two-byte string end has already been passed on when the request is judged,
    // so only the backslash after it is replaced.
    EXPECT_EQ(filtered({"\x1bP$qQ\x1b\\"}), "\x1bP$qQ\x1b\x18");
    // A string ended by BEL has a single end byte, and that one is replaced. An empty request is
    // not answered either.
    EXPECT_EQ(filtered({"\x1bP$q\x07"}), "\x1bP$q\x18");
    // The request has to match as a whole: "m" is answered, "mm" is not.
    EXPECT_EQ(filtered({"\x1bP$qmm\x1b\\"}), "\x1bP$qmm\x1b\x18");
    // The newline ends "$q" within the first write and the escape ends "Q" within the second, so
    // both parts are kept.
    EXPECT_EQ(filtered({"\x1bP$q\n", "Q\x1b", "\\"}), "\x1bP$q\nQ\x1b\x18") << "libvterm gets \"$qQ\"";
}

TEST(VtermGuardRequestTest, ARequestIsJudgedByWhatLibvtermKeepsOfIt) {
    // In one write the newline ends "$q" and the escape ends " q", so libvterm keeps both and the
    // string passes unchanged.
    EXPECT_EQ(filtered({"\x1bP$q\n q\x1b\\"}), "\x1bP$q\n q\x1b\\") << "\"$q q\" is answered";
    // The same bytes, but the space is still waiting for a control when the first write ends, so
    // it is lost and the request no longer matches.
    EXPECT_EQ(filtered({"\x1bP$q\n ", "q\x1b\\"}), "\x1bP$q\n q\x1b\x18") << "libvterm gets \"$qq\"";
    // Here the "$" is lost in the same way. What remains does not start with "$q", so there is no
    // request to cancel and the string end passes.
    EXPECT_EQ(filtered({"\x1bP$", "qQ\x1b\\"}), "\x1bP$qQ\x1b\\") << "libvterm gets \"qQ\", no request";
}

// One guard serves all the steps, so each check depends on the sequences before it and their order
// matters.
TEST(VtermGuardRegionTest, KnowsWhetherAScrollRegionIsSet) {
    VtermGuard guard;
    EXPECT_FALSE(guard.scroll_region_set());
    guard.filter("\x1b[5;10r");
    EXPECT_TRUE(guard.scroll_region_set());
    // The region is already set here, so this shows that neither sequence clears it.
    guard.filter("\x1b[?5r\x1b[4 r");
    EXPECT_TRUE(guard.scroll_region_set()) << "with a leader or an intermediate byte it is something else";
    // Without parameters the sequence takes the region away again.
    guard.filter("\x1b[r");
    EXPECT_FALSE(guard.scroll_region_set());
    guard.filter("\x1b[");
    // The sequence is finished in a second call. Its lone semicolon counts as parameters, though
    // both are empty, so unlike the bare form it sets a region.
    guard.filter(";r");
    EXPECT_TRUE(guard.scroll_region_set());
}

TEST(VtermGuardViewTest, OutputThatPassesWholeIsNotCopied) {
    VtermGuard guard;
    const std::string output = status_lines;
    // Compares addresses, not text: the result must point into the caller's own buffer, which
    // therefore has to outlive it.
    EXPECT_EQ(guard.filter(output).data(), output.data());
}

}  // namespace
}  // namespace kovrel::ui
