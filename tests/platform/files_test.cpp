#include "platform/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/rows.h"
#include "tests/support/temp_dir.h"

namespace kovrel::platform {
namespace {

namespace fs = std::filesystem;

using test_support::ParamName;
using test_support::PrintTo;
using test_support::TempDir;
using test_support::write_file;

// Far longer than any read that does not wait needs; only so that one that waits fails instead of hanging.
constexpr auto hang_guard = std::chrono::seconds(60);

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

struct ReadCase {
    std::string name;
    uint64_t from;
    size_t limit;
    size_t expected_size;  // of the text from `from` on
};

class BoundedRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(BoundedRead, GivesAtMostTheLimitFromTheOffset) {
    const TempDir dir;
    // 50000 bytes, more than one read's chunk, so that the limit and the offset hold across reads.
    std::string text;
    for (int i = 0; i < 5000; ++i) {
        text += std::to_string(i % 10) + "abcdefghi";
    }
    write_file(dir.file("log"), text);
    const ReadCase& row = GetParam();

    const std::optional<std::string> got = read_file(dir.file("log"), row.limit, row.from);

    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->size(), row.expected_size);
    EXPECT_TRUE(*got == text.substr(std::min<size_t>(row.from, text.size()), row.expected_size));
}

INSTANTIATE_TEST_SUITE_P(Cases, BoundedRead,
                         ::testing::Values(ReadCase{"Whole", 0, 1 << 20, 50000},
                                           ReadCase{"CutAtTheLimit", 0, 20001, 20001},
                                           ReadCase{"FromAnOffset", 16390, 1 << 20, 50000 - 16390},
                                           ReadCase{"FromAnOffsetToTheLimit", 7, 3, 3},
                                           ReadCase{"FromTheEnd", 50000, 100, 0}, ReadCase{"PastTheEnd", 60000, 100, 0},
                                           ReadCase{"NothingAsked", 0, 0, 0}),
                         ParamName());

TEST(BoundedRead, AMissingFileIsNoText) {
    const TempDir dir;
    EXPECT_EQ(read_file(dir.file("missing"), 100), std::nullopt);
}

// A FIFO with no writer, and one whose writer has written nothing: the read gives what is there now (nothing),
// and then what a writer has put in, without ever waiting for more.
TEST(BoundedRead, AFifoNeverHoldsTheReader) {
    const TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    std::future<std::optional<std::string>> alone =
        std::async(std::launch::async, [&] { return read_file(fifo, 100); });
    if (alone.wait_for(hang_guard) != std::future_status::ready) {
        ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // lets the read go, so the test can end
        FAIL() << "the read waited for a writer";
    }
    EXPECT_EQ(alone.get(), std::string());

    // A writer that keeps the FIFO open and has written a little.
    const int keep_open = ::open(fifo.c_str(), O_RDWR);
    ASSERT_GE(keep_open, 0);
    ASSERT_EQ(::write(keep_open, "abc", 3), 3);
    std::future<std::optional<std::string>> written =
        std::async(std::launch::async, [&] { return read_file(fifo, 100); });
    const bool ready = written.wait_for(hang_guard) == std::future_status::ready;
    if (!ready) {
        ASSERT_EQ(::write(keep_open, std::string(100, 'x').data(), 100), 100);  // lets the read go
    }
    ::close(keep_open);
    ASSERT_TRUE(ready) << "the read waited for more";
    EXPECT_EQ(written.get(), "abc");
}

// The atomic replacement, made to fail at the write: the file size limit cuts the new file short. In a child of
// its own, so that the limit and the ignored SIGXFSZ stay there.
TEST(ReplaceFile, AFailedWriteLeavesTheOldFileWholeAndNothingElse) {
    const TempDir dir;
    const std::string file = dir.file("settings");
    const std::string old_text = "the old file, whole\n";
    write_file(file, old_text);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{8, 8};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        _exit(static_cast<int>(replace_file(file, std::string(4096, 'n'), 0666)));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));

    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(Replaced::not_written));
    EXPECT_EQ(test_support::read_file(file), old_text);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings"});
}

TEST(ReplaceFile, TheNewFileTakesTheOldOnesMode) {
    const TempDir dir;
    const std::string file = dir.file("settings");
    write_file(file, "old\n");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);

    EXPECT_EQ(replace_file(file, "new\n", 0600), Replaced::done);

    EXPECT_EQ(test_support::read_file(file), "new\n");
    EXPECT_EQ(mode_of(file), 0640u);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings"});
}

TEST(ReplaceFile, AFileThatIsNotThereIsMadeWithTheModeGiven) {
    const TempDir dir;
    const std::string file = dir.file("encoders");

    EXPECT_EQ(replace_file(file, "line\n", 0600), Replaced::done);

    EXPECT_EQ(test_support::read_file(file), "line\n");
    EXPECT_EQ(mode_of(file), 0600u);
}

TEST(ReplaceFile, AMissingFolderIsNotOpened) {
    const TempDir dir;
    EXPECT_EQ(replace_file(dir.file("missing/settings"), "new\n", 0666), Replaced::not_opened);
    EXPECT_FALSE(fs::exists(dir.file("missing")));
}

TEST(ReplaceFile, AFileTheUserMayNotWriteStaysAsItIs) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may write any file";
    }
    const TempDir dir;
    const std::string file = dir.file("settings");
    write_file(file, "old\n");
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);

    EXPECT_EQ(replace_file(file, "new\n", 0666), Replaced::not_opened);

    EXPECT_EQ(test_support::read_file(file), "old\n");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings"});
}

struct FoldersCase {
    std::string name;
    std::vector<std::string> there;  // folders made before, under the test's folder
    std::string wanted;
    bool made;
    std::vector<std::string> private_folders;  // made by the call: mode 0700
};

class PrivateFolders : public ::testing::TestWithParam<FoldersCase> {};

TEST_P(PrivateFolders, MakesWhatIsMissingPrivate) {
    const TempDir dir;
    write_file(dir.file("a-file"), "");
    for (const std::string& folder : GetParam().there) {
        fs::create_directories(dir.path() / folder);
        fs::permissions(dir.path() / folder, fs::perms(0755));
    }

    EXPECT_EQ(make_private_folders(dir.path() / GetParam().wanted), GetParam().made);

    for (const std::string& folder : GetParam().private_folders) {
        ASSERT_TRUE(fs::is_directory(dir.path() / folder)) << folder;
        EXPECT_EQ(mode_of(dir.path() / folder), 0700u) << folder;
    }
    for (const std::string& folder : GetParam().there) {
        EXPECT_EQ(mode_of(dir.path() / folder), 0755u) << folder << " was there: its mode is the user's";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PrivateFolders,
                         ::testing::Values(FoldersCase{"AllMissing", {}, "a/b/c", true, {"a", "a/b", "a/b/c"}},
                                           FoldersCase{"SomeThere", {"a/b"}, "a/b/c/d", true, {"a/b/c", "a/b/c/d"}},
                                           FoldersCase{"AllThere", {"a/b"}, "a/b", true, {}},
                                           FoldersCase{"TrailingSlash", {}, "a/b/", true, {"a", "a/b"}},
                                           FoldersCase{"UnderAFile", {}, "a-file/b", false, {}}),
                         ParamName());

void on_alarm(int) {}

// Writes into a pipe that a slow reader drains, with a signal arriving every millisecond that restarts nothing:
// each interrupted write has written only part of the bytes.
TEST(WriteAll, WritesEverythingThroughShortWritesAndInterruptions) {
    int fds[2] = {-1, -1};
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    std::string text;
    for (int i = 0; i < 400000; ++i) {
        text += static_cast<char>('a' + i % 26);
    }
    // The signals come to this thread only: the reader blocks them.
    sigset_t alarm_only;
    sigemptyset(&alarm_only);
    sigaddset(&alarm_only, SIGALRM);
    ::pthread_sigmask(SIG_BLOCK, &alarm_only, nullptr);
    std::string got;
    std::thread reader([&] {
        char chunk[4096];
        for (ssize_t n = 0; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;) {
            got.append(chunk, static_cast<size_t>(n));
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    ::pthread_sigmask(SIG_UNBLOCK, &alarm_only, nullptr);
    struct sigaction action {};
    action.sa_handler = on_alarm;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ::sigaction(SIGALRM, &action, &previous);
    const itimerval every_ms{{0, 1000}, {0, 1000}};
    ::setitimer(ITIMER_REAL, &every_ms, nullptr);

    const bool written = write_all(fds[1], text);

    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &previous, nullptr);
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    EXPECT_TRUE(written);
    EXPECT_EQ(got.size(), text.size());
    EXPECT_TRUE(got == text);
}

TEST(WriteAll, SaysSoWhenTheWriteFails) {
    int fds[2] = {-1, -1};
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ::close(fds[0]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ::sigaction(SIGPIPE, &ignore, &previous);

    EXPECT_FALSE(write_all(fds[1], "nobody reads this"));

    ::sigaction(SIGPIPE, &previous, nullptr);
    ::close(fds[1]);
}

TEST(WriteNewFile, WritesAFileThatWasNotThereAndNoOther) {
    const TempDir dir;
    const std::string file = dir.file("pass1.sh");
    EXPECT_TRUE(write_new_file(file, "echo one\n"));
    EXPECT_EQ(test_support::read_file(file), "echo one\n");
    EXPECT_EQ(mode_of(file), 0600u);

    EXPECT_FALSE(write_new_file(file, "echo two\n"));
    EXPECT_EQ(test_support::read_file(file), "echo one\n");
    // Nor through a link that points where nothing is yet.
    fs::create_symlink(dir.file("elsewhere"), dir.file("link"));
    EXPECT_FALSE(write_new_file(dir.file("link"), "echo three\n"));
    EXPECT_FALSE(fs::exists(dir.file("elsewhere")));
}

}  // namespace
}  // namespace kovrel::platform
