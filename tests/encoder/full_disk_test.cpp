// The real mencoder's output judged by Kovrel: complete on a folder with room, and cut short on a disk that fills
// while it writes (a small tmpfs in a user and mount namespace, where mencoder still exits 0).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runner/output_verdict.h"
#include "tests/support/c_strings.h"
#include "tests/support/processes.h"

extern char** environ;

namespace kovrel::runner {
namespace {

using namespace testing;

constexpr uint64_t disk_bytes = 300 * 1024;  // the tmpfs's size, "size=300k"

struct ShellRun {
    int exit_code = -1;  // the exit code, or -1 when the shell did not end normally
    std::string out;
    std::string err;
};

// Runs `/bin/sh -c script sh args...` with no input; its output and error go to files in `logs`.
ShellRun run_shell(const std::string& script, const std::vector<std::string>& args, const TempDir& logs) {
    const std::string out_path = logs.file("out.log");
    const std::string err_path = logs.file("err.log");
    std::vector<std::string> strings = {"sh", "-c", script, "sh"};
    strings.insert(strings.end(), args.begin(), args.end());
    const test_support::CStrings argv(std::move(strings));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ShellRun run;
    pid_t pid = 0;
    if (::posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = read_file(out_path);
        run.err = read_file(err_path);
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

// The shell command that encodes the clip `clip` (a shell word) into out.avi in the current folder; mencoder's
// own output goes to the standard error.
std::string encode(const std::string& clip) {
    return "mencoder " + clip + " -o out.avi -ovc lavc -lavcopts vcodec=mpeg4 -oac pcm >&2";
}

class FullDisk : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        media = std::make_unique<TempDir>();
        // Four seconds make about 400 KB of output, more than the small disk holds.
        const ShellRun made = run_shell("exec \"$1\" \"$2\" 4", {KOVREL_MAKE_CLIP, media->file("clip.avi")}, *media);
        ASSERT_EQ(made.exit_code, 0) << made.err;
    }
    static void TearDownTestSuite() { media.reset(); }
    static std::string clip() { return media->file("clip.avi"); }

    // Why no small disk can be mounted on `folder` in a user and mount namespace here; empty when one can.
    std::string why_no_small_disk(const std::string& folder) const {
        const ShellRun can = run_shell("unshare -r -m mount -t tmpfs -o size=300k none \"$1\"", {folder}, logs);
        return can.exit_code == 0 ? std::string() : "no tmpfs in a user and mount namespace here: " + can.err;
    }

    static inline std::unique_ptr<TempDir> media;
    TempDir logs;
};

// The tests that fill a 300 KB disk of their own, mounted on `disk` inside the test's own namespaces.
class SmallDisk : public FullDisk {
  protected:
    void SetUp() override {
        std::filesystem::create_directory(disk);
        if (const std::string why = why_no_small_disk(disk); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }

    TempDir dir;
    const std::string disk = dir.file("disk");
};

TEST_F(FullDisk, CompleteOutputOnAFolderWithRoomIsWritten) {
    TempDir dir;
    const std::string path = dir.file("out.avi");
    const FileSnapshot before = snapshot_file(path);
    const ShellRun run = run_shell("cd \"$2\" && " + encode("\"$1\""), {clip(), dir.path().string()}, logs);
    ASSERT_EQ(run.exit_code, 0) << run.err;

    const OutputVerdict verdict = judge_output(path, before);
    EXPECT_TRUE(verdict.written) << verdict.problem;
    EXPECT_EQ(verdict.problem, "");
    EXPECT_EQ(verdict.size, std::filesystem::file_size(path));
    EXPECT_GT(verdict.size, disk_bytes);  // so that the same encode fills the small disk
    const std::optional<double> duration = avi_duration_s(path);
    ASSERT_TRUE(duration.has_value());
    EXPECT_NEAR(*duration, 4.0, 0.1);  // the clip's four seconds
}

TEST_F(SmallDisk, OutputOnAFullDiskIsCutShort) {
    // The verdict is taken inside the namespace, on the file system that filled.
    const std::string in_namespace =
        "mount -t tmpfs -o size=300k none \"$1\" && cd \"$1\" && " + encode("\"$2\"") + "; exec \"$3\" \"$1/out.avi\"";
    const ShellRun run = run_shell("exec unshare -r -m sh -c \"$1\" sh \"$2\" \"$3\" \"$4\"",
                                   {in_namespace, disk, clip(), KOVREL_JUDGE_OUTPUT_PROBE}, logs);
    const std::vector<std::string> lines = terminal_lines(run.out);
    ASSERT_EQ(lines.size(), 1u) << run.out << run.err;
    const std::string& problem = lines[0];
    const std::string start = disk + "/out.avi is cut short (";
    const std::string end = " bytes; the disk is full)";
    ASSERT_TRUE(problem.starts_with(start) && problem.ends_with(end)) << problem;
    const std::string size = problem.substr(start.size(), problem.size() - start.size() - end.size());
    ASSERT_EQ(size.find_first_not_of("0123456789"), std::string::npos) << problem;
    EXPECT_GT(std::stoull(size), 0u);
    EXPECT_LE(std::stoull(size), disk_bytes);
    EXPECT_EQ(run.exit_code, 1);
}

// The same disk through kovrel-cli: mencoder exits 0, and the job still fails, saying why.
TEST_F(SmallDisk, JobOnAFullDiskFailsWithItsReason) {
    // Its exit code, then the last line of its standard error.
    const std::string in_namespace =
        "mount -t tmpfs -o size=300k none \"$1\" && mkdir -p \"$4\" && XDG_CONFIG_HOME=\"$4\" XDG_CACHE_HOME=\"$4\" "
        "\"$3\" encode --set srcfile=\"$2\" --set destfile=\"$1/out.avi\" --set audio_codec=1 </dev/null >/dev/null "
        "2>\"$4/err\"; echo $?; tail -n 1 \"$4/err\"";
    const ShellRun run = run_shell("exec unshare -r -m sh -c \"$1\" sh \"$2\" \"$3\" \"$4\" \"$5\"",
                                   {in_namespace, disk, clip(), KOVREL_CLI_PATH, dir.file("config")}, logs);
    const std::vector<std::string> lines = terminal_lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out << run.err;
    EXPECT_EQ(lines[0], "1");
    const std::string start = "kovrel-cli: pass 1 of 1 failed: " + disk + "/out.avi is cut short (";
    EXPECT_TRUE(lines[1].starts_with(start) && lines[1].ends_with(" bytes; the disk is full)")) << lines[1];
}

}  // namespace
}  // namespace kovrel::runner
