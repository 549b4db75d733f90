/*
 * Points standard error at a pipe while debug_log runs, then reads the pipe to its end and
 * compares the bytes with the text given.
 */
#include "platform/debug_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <string>

namespace kovrel::platform {
namespace {

// Captures what the debug log writes to standard error.
std::string logged(std::string_view text) {
    std::array<int, 2> pipe_fds{};
    EXPECT_EQ(::pipe(pipe_fds.data()), 0);
    const int saved_stderr = ::dup(STDERR_FILENO);
    ::dup2(pipe_fds[1], STDERR_FILENO);
    // Nothing reads the pipe until this returns, so the text must fit in the pipe's buffer or the
    // write would block.
    debug_log(text);
    ::dup2(saved_stderr, STDERR_FILENO);
    ::close(saved_stderr);
    ::close(pipe_fds[1]);
    std::string got;
    std::array<char, 256> chunk{};
    for (ssize_t n = 0; (n = ::read(pipe_fds[0], chunk.data(), chunk.size())) > 0;) {
        got.append(chunk.data(), static_cast<size_t>(n));
    }
    ::close(pipe_fds[0]);
    return got;
}

TEST(DebugLog, WritesTheTextAsItStandsNeverAsAFormat) {
    // The text goes on after a NUL, so a writer that stops at the first NUL loses "after nul".
    const std::string text = std::string("pass %s %n %ld 100%\n") + '\0' + "after nul\n";
    EXPECT_EQ(logged(text), text);
}

}  // namespace
}  // namespace kovrel::platform
