#include "runner/pty/output_backlog.h"
#include "tests/support/rows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>

namespace kovrel::runner {
namespace {

using test_support::PrintTo;

std::string take_all(OutputBacklog& backlog) {
    std::string out;
    for (std::string piece = backlog.take(1024); !piece.empty(); piece = backlog.take(1024)) {
        out += piece;
    }
    return out;
}

// With a limit of 16 bytes an overflow keeps at most the newest 12 bytes from a line end on, plus at most 4 bytes
// that finish the line the consumer is in. With a limit of 2 lines more than 2 line feeds leave the newest 2, and
// the end of the line the consumer is in.
constexpr std::size_t few_bytes = 16;
constexpr std::size_t many_bytes = 1000;
constexpr std::size_t few_lines = 2;
constexpr std::size_t many_lines = 1000;

struct DropRow {
    const char* name;
    std::size_t limit_bytes;
    std::size_t limit_lines;
    std::string before;  // appended and partly taken before the flood
    std::size_t taken_bytes;
    std::string flood;
    std::string left;  // what the consumer gets after the flood
};

class OutputBacklogDropTest : public ::testing::TestWithParam<DropRow> {};

TEST_P(OutputBacklogDropTest, DropsTheOldestOutputAtALineEnd) {
    const DropRow& row = GetParam();
    OutputBacklog backlog(row.limit_bytes, row.limit_lines);
    backlog.append(row.before);
    ASSERT_EQ(backlog.take(row.taken_bytes).size(), row.taken_bytes);
    backlog.append(row.flood);
    EXPECT_LE(backlog.peak_bytes(), row.limit_bytes);
    EXPECT_LE(backlog.pending_lines(), row.limit_lines + row.limit_lines / 4 + 1);
    const std::string left = take_all(backlog);
    EXPECT_EQ(left, row.left);
    EXPECT_EQ(backlog.dropped_bytes(), row.before.size() + row.flood.size() - row.taken_bytes - left.size());
}

INSTANTIATE_TEST_SUITE_P(
    Floods, OutputBacklogDropTest,
    ::testing::Values(DropRow{"LineFeeds", few_bytes, many_lines, "", 0, "aaaa\nbbbb\ncccc\ndddd\n", "cccc\ndddd\n"},
                      // Cutting between '\r' and '\n' would leave a line feed that moves the next line down.
                      DropRow{"CarriageReturnLineFeedIsOneLineEnd", few_bytes, many_lines, "", 0,
                              "aaa\r\nbbb\r\nccc\r\nddd\r\n", "ccc\r\nddd\r\n"},
                      DropRow{"ProgressLines", few_bytes, many_lines, "", 0, "P:1\rP:2\rP:3\rP:4\rP:5\r", "P:4\rP:5\r"},
                      DropRow{"EscapeSequencesStayWhole", few_bytes, many_lines, "", 0,
                              "\x1b[1mA\x1b[0m\n\x1b[1mB\x1b[0m\n", "\x1b[1mB\x1b[0m\n"},
                      // A line longer than the limit is cut only where a UTF-8 character starts.
                      DropRow{"LongLineIsCutBetweenCharacters", few_bytes, many_lines, "", 0,
                              "\xe2\x86\x92\xe2\x86\x92\xe2\x86\x92\xe2\x86\x92\xe2\x86\x92\xe2\x86\x92"
                              "ab",
                              "\xe2\x86\x92\xe2\x86\x92\xe2\x86\x92"
                              "ab"},
                      // The terminal got "xx" of "xxaa\n": it gets the rest of that line, then newer lines.
                      DropRow{"TheLineTheTerminalIsInIsFinished", few_bytes, many_lines, "xxaa\n", 2,
                              "bbbb\ncccc\ndddd\neeee\n", "aa\ndddd\neeee\n"},
                      // ... unless that rest is longer than a quarter of the limit.
                      DropRow{"ALongRestOfLineIsDropped", few_bytes, many_lines, "xxaaaaaaa\n", 2,
                              "bbbb\ncccc\ndddd\neeee\n", "dddd\neeee\n"},
                      DropRow{"TooManyLines", many_bytes, few_lines, "", 0, "a\r\nb\r\nc\r\nd\r\n", "c\r\nd\r\n"},
                      DropRow{"TooManyLinesBeforeAPartOne", many_bytes, few_lines, "", 0, "a\nb\nc\nd", "b\nc\nd"},
                      DropRow{"TooManyLinesWhileTheTerminalIsInOne", many_bytes, few_lines, "xxa\n", 2, "b\nc\nd\n",
                              "a\nc\nd\n"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(OutputBacklogTest, TheConsumerIsWokenOnlyAfterItSawTheBacklogEmpty) {
    OutputBacklog backlog(1024, 1024);
    EXPECT_TRUE(backlog.append("one\n"));
    EXPECT_FALSE(backlog.append("two\n")) << "a wake-up is already due";
    EXPECT_EQ(backlog.take(4), "one\n");
    EXPECT_FALSE(backlog.append("three\n")) << "the consumer has not seen the backlog empty yet";
    EXPECT_EQ(take_all(backlog), "two\nthree\n");
    EXPECT_TRUE(backlog.append("four\n"));
    EXPECT_FALSE(backlog.append(""));
}

// A writer far faster than its consumer, on two threads, in odd-sized pieces: what the consumer gets is whole
// lines in their order, the newest last, and the bound holds throughout.
TEST(OutputBacklogTest, AFloodFromAnotherThreadArrivesAsWholeLinesEndingWithTheNewest) {
    constexpr int line_count = 200000;
    OutputBacklog backlog(4096, 100);
    std::atomic<bool> written = false;
    std::thread writer([&] {
        std::string text;
        for (int number = 0; number < line_count; ++number) {
            char line[16] = {};
            std::snprintf(line, sizeof line, "%07d\n", number);
            text += line;
        }
        for (std::size_t at = 0, size = 1; at < text.size(); at += size, size = size % 97 + 1) {
            backlog.append(std::string_view(text).substr(at, size));
        }
        written.store(true);
    });
    std::string got;
    for (std::size_t size = 1;; size = size % 61 + 1) {
        const bool done = written.load();
        const std::string piece = backlog.take(size);
        if (piece.empty() && done) {
            break;
        }
        got += piece;
    }
    writer.join();

    EXPECT_LE(backlog.peak_bytes(), 4096u);
    EXPECT_GT(backlog.dropped_bytes(), 0u);
    ASSERT_FALSE(got.empty());
    ASSERT_EQ(got.back(), '\n');
    int previous = -1;
    for (std::size_t at = 0; at < got.size(); at += 8) {
        const std::string line = got.substr(at, 8);
        ASSERT_EQ(line.size(), 8u) << at;
        ASSERT_EQ(line.find_first_not_of("0123456789"), 7u) << "a line was cut: " << line;
        const int number = std::stoi(line);
        ASSERT_GT(number, previous) << at;
        previous = number;
    }
    EXPECT_EQ(previous, line_count - 1);
}

}  // namespace
}  // namespace kovrel::runner
