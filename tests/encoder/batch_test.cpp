// kovrel-cli batch with the real mencoder, on clips made for the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "runner/output_verdict.h"
#include "tests/support/cli_process.h"
#include "tests/support/rows.h"
#include "tests/support/scoped_env.h"
#include "tests/support/stand_in.h"

namespace kovrel::runner::testing {
namespace {

namespace fs = std::filesystem;

using test_support::PrintTo;

// The encoder as a script that waits before it runs mencoder, so that a test can step in while every job of
// the batch runs, however quick mencoder is on a small clip.
constexpr const char* waits_then_encodes = "sleep 20\nmencoder \"$@\"\necho \"$?\" >> finished\n";

class Batch : public RealEncoder {
  protected:
    void SetUp() override {
        fs::create_directories(dir.file("runtime"));
        fs::create_directories(dir.file("out"));
    }

    // A copy of a clip of `seconds` seconds as `name` in the test's folder.
    std::string source(const std::string& name, int seconds = 2) const {
        fs::copy_file(clip(seconds), dir.file(name));
        return name;
    }

    static std::vector<std::string> batch_args(std::vector<std::string> options,
                                               const std::vector<std::string>& sources) {
        options.insert(options.begin(), "batch");
        options.insert(options.end(), sources.begin(), sources.end());
        return options;
    }

    std::vector<std::string> environment() const { return {"XDG_RUNTIME_DIR=" + dir.file("runtime")}; }

    // The job folders left behind (they are made in XDG_RUNTIME_DIR).
    std::vector<std::string> job_folders() const {
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir.file("runtime"))) {
            left.push_back(entry.path().string());
        }
        return left;
    }

    // The table row of `source` on standard output.
    static std::string table_row(const std::string& out, const std::string& source) {
        for (const std::string& line : terminal_lines(out)) {
            if (line.starts_with(source + " ")) {
                return line;
            }
        }
        return "";
    }
};

// Three-pass jobs at once: each must read its own first pass's frameno.avi, not another job's.
TEST_F(Batch, MakesEveryDestinationPlayableAndRemovesTheLogs) {
    const std::vector<std::string> sources = {source("a.avi"), source("b.avi", 3), source("c.avi", 4)};
    const ProgramRun run = run_cli(batch_args({"-j", "3", "--dest", "out/{stem}.avi", "--set", "video_codec=1", "--set",
                                               "autopass=2", "--set", "audio_codec=2"},
                                              sources),
                                   dir, environment());
    ASSERT_EQ(run.exit_code, 0) << run.err << run.out;
    for (const std::string name : {"a", "b", "c"}) {
        const std::string made = dir.file("out/" + std::string(name) + ".avi");
        const auto codecs = stream_codecs(made, dir);
        EXPECT_EQ(codecs.count("video") ? codecs.at("video") : "", "mpeg4") << made;
        EXPECT_EQ(codecs.count("audio") ? codecs.at("audio") : "", "mp3") << made;
        EXPECT_FALSE(fs::exists(made + ".log"));
        EXPECT_NE(table_row(run.out, std::string(name) + ".avi").find(" done"), std::string::npos) << run.out;
    }
    EXPECT_FALSE(fs::exists(dir.file("frameno.avi")));
    EXPECT_TRUE(job_folders().empty());
    // Standard error is not a terminal here: the progress comes as plain lines, the total after each job.
    const std::vector<std::string> err = terminal_lines(run.err);
    const auto shown = [&err](const std::string& start) {
        return std::any_of(err.begin(), err.end(), [&](const std::string& line) { return line.starts_with(start); });
    };
    for (const std::string pass : {"a.avi: pass 1 of 3", "b.avi: pass 2 of 3", "c.avi: pass 3 of 3"}) {
        EXPECT_NE(std::find(err.begin(), err.end(), pass), err.end()) << run.err;
    }
    EXPECT_TRUE(shown("b.avi: done: out/b.avi (")) << run.err;
    EXPECT_EQ(err.back(), "batch: 3 done, 0 failed, 0 left") << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
}

TEST_F(Batch, KeepsTheLogsWhenAsked) {
    const ProgramRun run =
        run_cli(batch_args({"--keep-logs", "--dest", "out/{stem}.avi"}, {source("a.avi")}), dir, environment());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The encoder's own output, from its banner to the end of the job.
    const std::string log = read_file(dir.file("out/a.avi.log"));
    EXPECT_NE(log.find("Video stream:"), std::string::npos) << log;
    EXPECT_NE(log.find("kovrel-cli: done: out/a.avi ("), std::string::npos) << log;
}

// Without --dest a source gets the destination the window suggests: beside it, and for an .avi source another name.
TEST_F(Batch, WithoutDestAnAviSourceIsEncodedBesideItUnderANameOfItsOwn) {
    const std::string before = read_file(dir.file(source("a.avi")));
    const ProgramRun run = run_cli(batch_args({}, {"a.avi"}), dir, environment());
    ASSERT_EQ(run.exit_code, 0) << run.err << run.out;
    EXPECT_EQ(stream_codecs(dir.file("a-encoded.avi"), dir).count("video"), 1u) << run.err;
    EXPECT_EQ(read_file(dir.file("a.avi")), before);
    EXPECT_NE(table_row(run.out, "a.avi").find(" done"), std::string::npos) << run.out;
}

TEST_F(Batch, AFailingJobFailsAloneAndKeepsItsLog) {
    // A picture that ffprobe reads as video, so the job passes its checks, and that mencoder cannot open.
    const ProgramRun picture = run_program({"/usr/bin/ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
                                            "testsrc=size=32x32", "-frames:v", "1", "-y", dir.file("broken.tga")},
                                           dir);
    ASSERT_EQ(picture.exit_code, 0) << picture.err;
    const ProgramRun run =
        run_cli(batch_args({"-j", "2", "--dest", "out/{stem}.avi"}, {source("a.avi"), "broken.tga", source("c.avi")}),
                dir, environment());
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_EQ(stream_codecs(dir.file("out/a.avi"), dir).count("video"), 1u);
    EXPECT_EQ(stream_codecs(dir.file("out/c.avi"), dir).count("video"), 1u);
    EXPECT_FALSE(fs::exists(dir.file("out/broken.avi")));
    EXPECT_NE(read_file(dir.file("out/broken.avi.log")).find("Cannot open demuxer"), std::string::npos);
    EXPECT_NE(table_row(run.out, "broken.tga").find(" failed: pass 1 of 1 failed: the encoder exited with status 1"),
              std::string::npos)
        << run.out;
    EXPECT_NE(table_row(run.out, "c.avi").find(" done"), std::string::npos) << run.out;
    EXPECT_TRUE(job_folders().empty());
}

// Each job's outcome is its own run's judgement of what its pass wrote, whatever the encoder's exit code: a pass
// that exits 0 without writing its destination, or writing only its start, fails that job alone, while the real
// encoder's job of the same batch is done.
TEST_F(Batch, EachJobIsJudgedByWhatItsPassWrote) {
    const std::string encoder =
        write_stand_in(dir, "encoder",
                       "out=; prev=; for a in \"$@\"; do [ \"$prev\" = -o ] && out=$a; prev=$a; done\n"
                       "case \"$out\" in\n"
                       "    */unwritten.avi | */unwritten.avi.*.part) exit 0 ;;\n"
                       "    */cut.avi | */cut.avi.*.part) printf 'RIFF\\100\\000\\000\\000AVI ' > \"$out\"; exit 0 ;;\n"
                       "esac\n"
                       "exec mencoder \"$@\"\n",
                       StandInForms::current, StandInOutput::none);
    const ProgramRun run =
        run_cli(batch_args({"-j", "3", "--dest", "out/{stem}.avi", "--set", "mencoder_exe=" + encoder},
                           {source("a.avi"), source("unwritten.avi"), source("cut.avi")}),
                dir, environment());
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_EQ(stream_codecs(dir.file("out/a.avi"), dir).count("video"), 1u);
    const std::optional<double> plays_s = avi_duration_s(dir.file("out/a.avi"));
    ASSERT_TRUE(plays_s.has_value());
    EXPECT_NEAR(*plays_s, 2.0, 0.2);
    EXPECT_FALSE(fs::exists(dir.file("out/a.avi.log")));
    const std::vector<std::string> err = terminal_lines(run.err);
    for (const auto& [name, outcome] :
         {std::pair<std::string, std::string>{"unwritten", "pass 1 of 1 failed: out/unwritten.avi was not written"},
          {"cut", "pass 1 of 1 failed: out/cut.avi is cut short (12 bytes)"}}) {
        EXPECT_TRUE(table_row(run.out, name + ".avi").ends_with(" failed: " + outcome)) << run.out;
        EXPECT_NE(std::find(err.begin(), err.end(), name + ".avi: " + outcome), err.end()) << run.err;
        EXPECT_NE(read_file(dir.file("out/" + name + ".avi.log")).find("kovrel-cli: " + outcome + "\n"),
                  std::string::npos)
            << name;
    }
    EXPECT_TRUE(table_row(run.out, "a.avi").ends_with(" done")) << run.out;
    EXPECT_TRUE(job_folders().empty());
}

// A log that was there before is Kovrel's to add to, not to remove.
TEST_F(Batch, LeavesALogThatWasThereBefore) {
    test_support::write_file(dir.file("out/a.avi.log"), "the user's notes\n");
    const ProgramRun run = run_cli(batch_args({"--dest", "out/{stem}.avi"}, {source("a.avi")}), dir, environment());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(read_file(dir.file("out/a.avi.log")).starts_with("the user's notes\n"));
}

struct RefusedCase {
    std::string name;
    std::vector<std::string> args;  // after "batch"; the sources a.avi, b.avi and sub/a.avi are there
    std::string err;                // the first line of standard error
};

class RefusedBatch : public Batch, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedBatch, StartsNoJob) {
    source("a.avi");
    source("b.avi");
    fs::create_directories(dir.file("sub"));
    source("sub/a.avi");
    std::vector<std::string> args = GetParam().args;
    args.insert(args.begin(), "batch");
    const ProgramRun run = run_cli(args, dir, environment());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(terminal_lines(run.err).front(), GetParam().err) << run.err;
    EXPECT_EQ(terminal_lines(run.err).back(), "kovrel-cli: the batch was refused: no job was started");
    EXPECT_EQ(run.out, "");
    std::vector<std::string> made;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        if (entry.is_regular_file() && !entry.path().filename().string().starts_with(".")) {
            made.push_back(fs::relative(entry.path(), dir.path()).string());
        }
    }
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"a.avi", "b.avi", "sub/a.avi"}));
}

INSTANTIATE_TEST_SUITE_P(
    Destinations, RefusedBatch,
    ::testing::Values(RefusedCase{"SameStemInTwoFolders",
                                  {"--dest", "out/{stem}.avi", "a.avi", "sub/a.avi"},
                                  "kovrel-cli: a.avi and sub/a.avi would both write out/a.avi"},
                      RefusedCase{"OneSourceTwice",
                                  {"--dest", "out/{name}", "a.avi", "./a.avi"},
                                  "kovrel-cli: a.avi and ./a.avi would both write out/a.avi"},
                      RefusedCase{"ThePatternHasNoName",
                                  {"--dest", "out/all.avi", "a.avi", "b.avi"},
                                  "kovrel-cli: a.avi and b.avi would both write out/all.avi"},
                      RefusedCase{"APatternThatNamesTheSource",
                                  {"--dest", "{dir}/{name}", "b.avi"},
                                  "kovrel-cli: b.avi would be written over: it is its own destination"},
                      RefusedCase{"AnotherJobsSource",
                                  {"--dest", "{dir}/b.avi", "a.avi", "b.avi"},
                                  "kovrel-cli: ./b.avi, the destination of a.avi, is the source b.avi"}),
    ParamName{});

TEST_F(Batch, CtrlCStopsEveryJobAndLeavesNoEncoderAndNoJobFolder) {
    const std::string encoder = write_script(dir, "encoder", std::string(print_encoder_group) + waits_then_encodes);
    const test_support::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.file("runtime"));
    const std::vector<std::string> sources = {source("a.avi"), source("b.avi"), source("c.avi")};
    // With the forms given, the script is not asked which forms it takes: it runs only for the jobs.
    const std::vector<std::string> options = {
        "-j", "2", "--forms", "current", "--dest", "out/{stem}.avi", "--set", "mencoder_exe=" + encoder};
    bool typed = false;
    // On a terminal the lines of the running jobs and the total are drawn again in place: up, and erased below.
    const std::string both_drawn_again =
        "\x1b[3A\x1b[Ja.avi: pass 1 of 1\r\nb.avi: pass 1 of 1\r\nbatch: 0 done, 0 failed, 3 left";
    // The batch redraws its lines on the terminal while the jobs run: each redraw is a moment to look at the logs.
    // The jobs start one after the other, so the lines of both are drawn again only at a later redraw.
    const TerminalRun run =
        run_cli_on_terminal(batch_args(options, sources), dir, [&](auto& output, TestPty& terminal) {
            const bool both_encoding =
                read_file(dir.file("out/a.avi.log")).find("encoder-group=") != std::string::npos &&
                read_file(dir.file("out/b.avi.log")).find("encoder-group=") != std::string::npos;
            if (both_encoding && output.find(both_drawn_again) != std::string::npos && !typed) {
                typed = true;
                ASSERT_EQ(::write(terminal.master_fd(), "\x03", 1), 1);
            }
        });
    EXPECT_EQ(run.exit_code, 130) << run.output;
    ASSERT_TRUE(typed) << run.output;
    for (const std::string name : {"a", "b"}) {
        const std::string log = read_file(dir.file("out/" + name + ".avi.log"));
        const size_t at = log.find("encoder-group=") + std::string_view("encoder-group=").size();
        const pid_t group = static_cast<pid_t>(std::stol(log.substr(at)));
        EXPECT_TRUE(running_group_members(group).empty()) << name;
    }
    EXPECT_FALSE(fs::exists(dir.file("finished"))) << read_file(dir.file("finished"));
    const std::vector<std::string> lines = terminal_lines(run.output);
    EXPECT_NE(std::find_if(
                  lines.begin(), lines.end(),
                  [](const std::string& line) { return line.starts_with("c.avi ") && line.ends_with("not started"); }),
              lines.end())
        << run.output;
    EXPECT_FALSE(fs::exists(dir.file("out/c.avi.log")));
    EXPECT_TRUE(job_folders().empty());
}

// However the batch ends, even by SIGKILL, its jobs stop their encoders and remove their folders.
TEST_F(Batch, KilledBatchLeavesNoEncoderAndNoJobFolder) {
    const std::string encoder = write_script(dir, "encoder", std::string(report_group_when_ready) + waits_then_encodes);
    // With the forms given, the script is not asked which forms it takes: it runs only for the jobs.
    const std::vector<std::string> options = {
        "-j", "2", "--forms", "current", "--dest", "out/{stem}.avi", "--set", "mencoder_exe=" + encoder};
    const KilledRun run =
        kill_cli_when_ready(batch_args(options, {source("a.avi"), source("b.avi")}), dir, environment());
    EXPECT_EQ(run.exit_code, 128 + SIGKILL);
    ASSERT_GT(run.encoder_group, 0);
    EXPECT_TRUE(run.all_ended);
    EXPECT_TRUE(running_group_members(run.encoder_group).empty());
    // The encoder was stopped, not left to finish its job.
    EXPECT_FALSE(fs::exists(dir.file("finished"))) << read_file(dir.file("finished"));
    EXPECT_TRUE(job_folders().empty());
}

// SIGTERM sent to the batch alone, as a service manager sends it: the batch stops the encoders of both running
// jobs, which are its own children (no other kovrel-cli stands between), and they leave nothing behind.
TEST_F(Batch, SigtermStopsEveryRunningEncoderAndLeavesNoJobFolder) {
    const std::string encoder = write_script(dir, "encoder", std::string(print_encoder_group) + waits_then_encodes);
    const std::vector<std::string> options = {
        "-j", "2", "--forms", "current", "--dest", "out/{stem}.avi", "--set", "mencoder_exe=" + encoder};
    std::vector<std::string> args = batch_args(options, {source("a.avi"), source("b.avi")});
    args.insert(args.begin(), KOVREL_CLI_PATH);
    const pid_t batch = spawn_program(args, dir, environment());
    ASSERT_NE(batch, 0);
    // Each job's encoder names its process group in the job's log.
    std::map<std::string, pid_t> groups;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(hang_guard_ms);
    while (groups.size() < 2 && std::chrono::steady_clock::now() < give_up) {
        for (const std::string name : {"a", "b"}) {
            const std::string log = read_file(dir.file("out/" + name + ".avi.log"));
            const size_t at = log.find("encoder-group=");
            if (at != std::string::npos && log.find('.', at) != std::string::npos) {
                groups[name] =
                    static_cast<pid_t>(std::stol(log.substr(at + std::string_view("encoder-group=").size())));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::map<pid_t, ProcessStat> processes = all_processes();
    ::kill(batch, groups.size() < 2 ? SIGKILL : SIGTERM);
    const int exit_code = wait_exit_code(batch);
    ASSERT_EQ(groups.size(), 2u) << read_file(dir.file(".err"));
    EXPECT_EQ(exit_code, 128 + SIGTERM);
    for (const auto& [name, group] : groups) {
        // The group's leader is the shell the batch started.
        EXPECT_EQ(processes.count(group) ? processes.at(group).ppid : 0, batch) << name;
        EXPECT_TRUE(running_group_members(group).empty()) << name;
    }
    EXPECT_FALSE(fs::exists(dir.file("finished"))) << read_file(dir.file("finished"));
    const std::string out = read_file(dir.file(".out"));
    const std::vector<std::string> err = terminal_lines(read_file(dir.file(".err")));
    for (const std::string name : {"a.avi", "b.avi"}) {
        EXPECT_TRUE(table_row(out, name).ends_with(" stopped")) << out;
        EXPECT_NE(std::find(err.begin(), err.end(), name + ": stopped at pass 1 of 1"), err.end())
            << read_file(dir.file(".err"));
    }
    EXPECT_TRUE(job_folders().empty());
}

// When `pid` started, in clock ticks since the machine's start (field 22 of /proc/PID/stat); 0 when unknown.
unsigned long long start_ticks(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) {
        return 0;
    }
    std::istringstream fields(stat.substr(name_end + 1));
    std::string field;
    for (int number = 3; number < 22 && fields >> field; ++number) {
    }
    unsigned long long ticks = 0;
    fields >> ticks;
    return ticks;
}

// The job watchers of a kovrel-cli, by the name they give themselves (its children, each in a session of its own),
// the first started first (in one clock tick, the lower pid). A batch starts a job's watcher as it starts the job,
// and the next job only once the one before has been learned and begun: the first job's watcher is the older.
std::vector<pid_t> job_watchers_of(pid_t cli) {
    std::vector<std::pair<unsigned long long, pid_t>> found;
    for (const auto& [pid, process] : all_processes()) {
        if (process.ppid == cli && ::getsid(pid) == pid &&
            terminal_lines(read_file("/proc/" + std::to_string(pid) + "/comm")) ==
                std::vector<std::string>{"kovrel-watch"}) {
            found.emplace_back(start_ticks(pid), pid);
        }
    }
    std::sort(found.begin(), found.end());
    std::vector<pid_t> watchers;
    for (const auto& [ticks, pid] : found) {
        watchers.push_back(pid);
    }
    return watchers;
}

struct WatcherSignalCase {
    const char* name;
    int signal;  // sent to one job's watcher while both jobs' passes run
    size_t job;  // whose: 0 for a.avi's, 1 for b.avi's
    bool stops;  // the job is stopped for it (its watcher ended), rather than let finish
};

class BatchWatcherSignalled : public Batch, public ::testing::WithParamInterface<WatcherSignalCase> {};

// A job whose watcher is killed would run on unwatched: that job alone is stopped as a stop signal stops it, its
// group ended and its folder removed at once, while the other job runs on to its end. A watcher that is stopped
// keeps neither its job nor the batch from ending.
TEST_P(BatchWatcherSignalled, StopsThatJobAloneAndNeverKeepsTheBatch) {
    // Each pass writes a file that looks finished, then waits for "go" before the real encoder writes the job's.
    const std::string encoder =
        write_stand_in(dir, "encoder",
                       std::string(print_encoder_group) +
                           "sleep 20 &\nn=0; while [ ! -e go ] && [ $n -lt 400 ]; do sleep 0.05; n=$((n+1)); done\n"
                           "kill $!\nmencoder \"$@\" || exit $?\necho \"$out\" >> finished\n",
                       StandInForms::current);
    const std::vector<std::string> names = {source("a.avi"), source("b.avi")};
    std::vector<std::string> args = batch_args(
        {"-j", "2", "--forms", "current", "--dest", "out/{stem}.avi", "--set", "mencoder_exe=" + encoder}, names);
    args.insert(args.begin(), KOVREL_CLI_PATH);
    const pid_t batch = spawn_program(args, dir, environment());
    ASSERT_NE(batch, 0);
    // Each job's encoder names its process group in the job's log.
    std::vector<pid_t> groups(names.size(), 0);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(hang_guard_ms);
    while (std::count(groups.begin(), groups.end(), 0) > 0 && std::chrono::steady_clock::now() < give_up) {
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string log = read_file(dir.file("out/" + names[i] + ".log"));
            const size_t at = log.find("encoder-group=");
            if (at != std::string::npos && log.find('.', at) != std::string::npos) {
                groups[i] = static_cast<pid_t>(std::stol(log.substr(at + std::string_view("encoder-group=").size())));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::vector<pid_t> watchers = job_watchers_of(batch);
    const size_t folders_before = job_folders().size();
    const std::string& signalled_job = names[GetParam().job];
    const bool signalled = std::count(groups.begin(), groups.end(), 0) == 0 && watchers.size() == names.size() &&
                           ::kill(watchers[GetParam().job], GetParam().signal) == 0;
    const std::string stopped_line = "stopped at pass 1 of 1: the job watcher has ended";
    std::optional<size_t> folders_at_stop;
    if (signalled && GetParam().stops) {
        // The pass would end by itself once told to go: it is told only once the batch has stopped its job, or
        // the pass has ended by itself without (as the stand-in does after a while).
        for (int waited_ms = 0; waited_ms < hang_guard_ms; waited_ms += 20) {
            const std::string err = read_file(dir.file(".err"));
            if (err.find(signalled_job + ": " + stopped_line + "\n") != std::string::npos) {
                folders_at_stop = job_folders().size();
                break;
            }
            if (err.find(signalled_job + ": done") != std::string::npos) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    test_support::write_file(dir.file("go"), "");
    // Far longer than the watcher's time limit at the end; a batch still there after it waits for ever.
    const int batch_pidfd = ::pidfd_open(batch, 0);
    pollfd watch{batch_pidfd, POLLIN, 0};
    const bool ended = ::poll(&watch, 1, hang_guard_ms) == 1;
    if (!ended) {
        ::kill(batch, SIGKILL);
    }
    ::close(batch_pidfd);
    const int exit_code = wait_exit_code(batch);
    bool watcher_left = false;
    for (const pid_t watcher : watchers) {
        if (::kill(watcher, 0) == 0) {
            watcher_left = true;
            ::kill(watcher, SIGKILL);
        }
    }
    const std::string out = read_file(dir.file(".out"));
    const std::string err = read_file(dir.file(".err"));
    EXPECT_TRUE(ended);
    ASSERT_TRUE(signalled) << err;
    EXPECT_FALSE(watcher_left);
    EXPECT_EQ(exit_code, GetParam().stops ? 1 : 0) << err;
    EXPECT_EQ(folders_before, names.size());
    const std::vector<std::string> err_lines = terminal_lines(err);
    EXPECT_EQ(err.find("the job watcher has ended") != std::string::npos, GetParam().stops) << err;
    std::vector<std::string> left_in_out;
    std::vector<std::string> finished;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        const std::string destination = "out/" + name;
        EXPECT_TRUE(running_group_members(groups[i]).empty()) << name;
        if (GetParam().stops && i == GetParam().job) {
            EXPECT_NE(std::find(err_lines.begin(), err_lines.end(), name + ": " + stopped_line), err_lines.end())
                << err;
            EXPECT_TRUE(table_row(out, name).ends_with(" stopped: the job watcher has ended")) << out;
            EXPECT_NE(read_file(dir.file(destination + ".log")).find("kovrel-cli: " + stopped_line + "\n"),
                      std::string::npos);
            left_in_out.push_back(destination + ".log");
        } else {
            EXPECT_TRUE(std::any_of(err_lines.begin(), err_lines.end(), [&](const std::string& line) {
                return line.starts_with(name + ": done: " + destination + " (");
            })) << err;
            EXPECT_TRUE(table_row(out, name).ends_with(" done")) << out;
            EXPECT_EQ(stream_codecs(dir.file(destination), dir).count("video"), 1u) << name;
            left_in_out.push_back(destination);
            finished.push_back(destination);
        }
    }
    // Of the stopped job, only its log: not its destination, finished-looking as its pass wrote it, under any name.
    std::vector<std::string> in_out;
    for (const auto& entry : fs::directory_iterator(dir.file("out"))) {
        in_out.push_back("out/" + entry.path().filename().string());
    }
    std::sort(in_out.begin(), in_out.end());
    EXPECT_EQ(in_out, left_in_out);
    // The stopped job's pass was cut short, not let finish: only the other job's encoder ran to its end.
    std::vector<std::string> ran_to_end;
    for (const std::string& line : terminal_lines(read_file(dir.file("finished")))) {
        for (const std::string destination : {"out/a.avi", "out/b.avi"}) {
            if (line.starts_with(destination)) {
                ran_to_end.push_back(destination);
            }
        }
    }
    std::sort(ran_to_end.begin(), ran_to_end.end());
    EXPECT_EQ(ran_to_end, finished);
    if (GetParam().stops) {
        // The stopped job's folder went as it stopped, while the other job's was still in use.
        EXPECT_EQ(folders_at_stop, std::optional<size_t>(1)) << err;
        EXPECT_EQ(err_lines.back(), "batch: 1 done, 0 failed, 1 stopped, 0 left") << err;
    } else {
        EXPECT_EQ(err_lines.back(), "batch: 2 done, 0 failed, 0 left") << err;
    }
    EXPECT_TRUE(job_folders().empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, BatchWatcherSignalled,
                         ::testing::Values(WatcherSignalCase{"FirstJobsKilled", SIGKILL, 0, true},
                                           WatcherSignalCase{"SecondJobsKilled", SIGKILL, 1, true},
                                           WatcherSignalCase{"FirstJobsStopped", SIGSTOP, 0, false}),
                         ParamName{});

// An encoder of the classic forms writes a three-pass job's frameno.avi where it runs, the same folder for every
// job: such jobs must not run at once. (The stand-in waits a little in each pass, so that a second job that
// started meanwhile finds it busy.)
TEST_F(Batch, ClassicThreePassJobsRunOneAtATime) {
    const std::string encoder =
        write_stand_in(dir, "encoder",
                       "if ! mkdir busy 2>/dev/null; then echo \"$*\" >> overlaps; exit 0; fi\n"
                       "i=0; while [ $i -lt 5 ] && [ ! -e overlaps ]; do sleep 0.1; i=$((i+1)); done\n"
                       "rmdir busy\n",
                       test_support::StandInForms::classic);
    const ProgramRun run = run_cli(
        batch_args({"-j", "3", "--dest", "out/{stem}.avi", "--set", "mencoder_exe=" + encoder, "--set", "autopass=2"},
                   {source("a.avi"), source("b.avi"), source("c.avi")}),
        dir, environment());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_FALSE(fs::exists(dir.file("overlaps"))) << read_file(dir.file("overlaps"));
    EXPECT_NE(run.err.find("kovrel-cli: three-pass jobs for this encoder share frameno.avi"), std::string::npos)
        << run.err;
}

// The lines --print gives, run by GNU parallel, make the files a batch makes, byte for byte.
TEST_F(Batch, PrintedLinesRunByParallelMakeTheSameFiles) {
    const std::vector<std::string> sources = {source("a b.avi"), source("it's.avi", 3)};
    fs::create_directories(dir.file("by parallel"));
    const std::vector<std::string> settings = {"--set",      "video_codec=2", "--set",
                                               "autopass=1", "--set",         "audio_codec=2"};
    std::vector<std::string> batch_options = {"--dest", "out/{stem}.avi"};
    batch_options.insert(batch_options.end(), settings.begin(), settings.end());
    ASSERT_EQ(run_cli(batch_args(batch_options, sources), dir, environment()).exit_code, 0);

    std::vector<std::string> print_options = {"--print", "--dest", "by parallel/{stem}.avi"};
    print_options.insert(print_options.end(), settings.begin(), settings.end());
    const ProgramRun printed = run_cli(batch_args(print_options, sources), dir, environment());
    ASSERT_EQ(printed.exit_code, 0) << printed.err;
    ASSERT_EQ(terminal_lines(printed.out).size(), sources.size()) << printed.out;
    test_support::write_file(dir.file("jobs"), printed.out);
    const std::string path = fs::path(KOVREL_CLI_PATH).parent_path().string() + ":" + std::getenv("PATH");
    const ProgramRun parallel =
        run_program({"/bin/sh", "-c", "parallel --will-cite -j 2 < jobs"}, dir,
                    {"PATH=" + path, "HOME=" + dir.file("config"), "XDG_RUNTIME_DIR=" + dir.file("runtime")});
    ASSERT_EQ(parallel.exit_code, 0) << parallel.err << parallel.out;
    for (const std::string stem : {"a b", "it's"}) {
        const std::string by_batch = read_file(dir.file("out/" + stem + ".avi"));
        EXPECT_FALSE(by_batch.empty()) << stem;
        EXPECT_TRUE(by_batch == read_file(dir.file("by parallel/" + stem + ".avi"))) << stem;
    }
    EXPECT_TRUE(job_folders().empty());
}

// Every file under the test's folder, by its path from the folder, but the job folders' place, the home folder
// and the program's own output (.out, .err).
std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).string();
        if (!name.starts_with("runtime") && !name.starts_with("config") && !name.starts_with(".")) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct PrintedLinesCase {
    std::string name;
    std::string pipeline;  // what reads the lines of "kovrel-cli batch" on its standard input
    std::string print_option;
    bool encoded;  // the plain source's job ran
};

class PrintedLinesRun : public Batch, public ::testing::WithParamInterface<PrintedLinesCase> {};

// A source named to end its line early, with a command after: run as the lines are meant to be run, the name's
// command never runs. --print refuses the name and prints nothing; --print0 gives each line whole.
TEST_P(PrintedLinesRun, NeverRunWhatANameHolds) {
    const std::string evil = "evil\ntouch INJECTED; echo RAN #.mov";
    const std::vector<std::string> sources = {source(evil), source("a.avi")};
    const std::string path = fs::path(KOVREL_CLI_PATH).parent_path().string() + ":" + std::getenv("PATH");
    const std::vector<std::string> env = {"PATH=" + path, "HOME=" + dir.file("config"),
                                          "XDG_RUNTIME_DIR=" + dir.file("runtime")};
    const ProgramRun run = run_program(
        {"/bin/sh", "-c",
         "kovrel-cli batch " + GetParam().print_option + " --dest 'out/{stem}.avi' \"$@\" | " + GetParam().pipeline,
         "sh", evil, "a.avi"},
        dir, env);
    EXPECT_FALSE(fs::exists(dir.file("INJECTED")));
    EXPECT_EQ(run.out.find("RAN"), std::string::npos) << run.out;
    if (GetParam().encoded) {
        EXPECT_EQ(stream_codecs(dir.file("out/a.avi"), dir).count("video"), 1u) << run.err;
        EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"a.avi", evil, "out", "out/a.avi"}));
    } else {
        EXPECT_NE(run.err.find("kovrel-cli: the source evil\\ntouch INJECTED; echo RAN #.mov holds a line feed, "
                               "which would break its --print line: use --print0\n"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("kovrel-cli: the batch was refused: no line was printed\n"), std::string::npos);
        EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"a.avi", evil, "out"}));
    }
    EXPECT_TRUE(job_folders().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Readers, PrintedLinesRun,
    ::testing::Values(PrintedLinesCase{"LinesToXargs", "xargs -d '\\n' -n 1 sh -c", "--print", false},
                      PrintedLinesCase{"LinesToParallel", "parallel --will-cite", "--print", false},
                      PrintedLinesCase{"NulEndedToXargs", "xargs -0 -n 1 sh -c", "--print0", true},
                      PrintedLinesCase{"NulEndedToParallel", "parallel -0 --will-cite", "--print0", true}),
    [](const auto& row) { return row.param.name; });

enum class LogTrap { symbolic_link, fifo, fifo_being_read };

struct LogTrapCase {
    std::string name;
    LogTrap trap;
};

class LogTrapped : public Batch, public ::testing::WithParamInterface<LogTrapCase> {};

// A DEST.log that someone else put there beside the destination, in a shared folder: a symbolic link would have
// the job's log appended to the file it names, a FIFO would hold the batch in open() for ever. The job is refused
// at once, naming its log; the batch's other job runs; no file but that job's own changes.
TEST_P(LogTrapped, RefusesTheJobNamingItsLog) {
    const std::vector<std::string> sources = {source("a.avi"), source("b.avi")};
    const std::string notes = "my notes\n";
    test_support::write_file(dir.file("notes.txt"), notes);
    const std::string log = dir.file("out/a.avi.log");
    int reader = -1;
    if (GetParam().trap == LogTrap::symbolic_link) {
        fs::create_symlink("../notes.txt", log);
    } else {
        ASSERT_EQ(::mkfifo(log.c_str(), 0644), 0);
        if (GetParam().trap == LogTrap::fifo_being_read) {
            reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(reader, 0);
        }
    }
    // A batch held in open() would be killed, and the test fail.
    std::vector<std::string> args = batch_args({"-j", "2", "--dest", "out/{stem}.avi"}, sources);
    args.insert(args.begin(), {"/usr/bin/timeout", "-s", "KILL", "120", KOVREL_CLI_PATH});
    const ProgramRun run = run_program(args, dir, environment());
    if (reader >= 0) {
        ::close(reader);
    }
    EXPECT_EQ(run.exit_code, 1) << run.err;
    const std::string refusal = "the log out/a.avi.log is not a regular file: move it away or choose another --dest";
    EXPECT_NE(run.err.find("a.avi: " + refusal + "\n"), std::string::npos) << run.err;
    EXPECT_NE(table_row(run.out, "a.avi").find(" failed: " + refusal), std::string::npos) << run.out;
    EXPECT_NE(table_row(run.out, "b.avi").find(" done"), std::string::npos) << run.out;
    EXPECT_EQ(stream_codecs(dir.file("out/b.avi"), dir).count("video"), 1u) << run.err;
    EXPECT_EQ(read_file(dir.file("notes.txt")), notes);
    EXPECT_EQ(GetParam().trap == LogTrap::symbolic_link, fs::is_symlink(log));
    EXPECT_EQ(GetParam().trap != LogTrap::symbolic_link, fs::is_fifo(log));
    EXPECT_EQ(files_in(dir.path()),
              (std::vector<std::string>{"a.avi", "b.avi", "notes.txt", "out", "out/a.avi.log", "out/b.avi"}));
    EXPECT_TRUE(job_folders().empty());
}

INSTANTIATE_TEST_SUITE_P(Traps, LogTrapped,
                         ::testing::Values(LogTrapCase{"SymbolicLink", LogTrap::symbolic_link},
                                           LogTrapCase{"Fifo", LogTrap::fifo},
                                           LogTrapCase{"FifoBeingRead", LogTrap::fifo_being_read}),
                         [](const auto& row) { return row.param.name; });

class ShortOfDescriptors : public Batch, public ::testing::WithParamInterface<int> {};

// Under a low limit on open files, thirty jobs at once cannot all have their consoles and logs: those that cannot
// wait for a running job to end and start then, and the batch says so once. Every job is done, none is lost.
TEST_P(ShortOfDescriptors, JobsWaitForDescriptorsAndAllAreDone) {
    // A second's wait before the real encoder, so that the jobs overlap however quick mencoder is.
    const std::string encoder =
        write_stand_in(dir, "encoder", "sleep 1\nexec mencoder \"$@\"\n", StandInForms::current, StandInOutput::none);
    std::vector<std::string> sources;
    std::vector<std::string> expected = {"encoder", "out"};
    for (int i = 0; i < 36; ++i) {
        sources.push_back(source("s" + std::to_string(i) + ".avi", 1));
        expected.insert(expected.end(), {sources.back(), "out/s" + std::to_string(i) + ".avi"});
    }
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> args = {"/bin/sh", "-c", "ulimit -n " + std::to_string(GetParam()) + " && exec \"$@\"",
                                     "sh", KOVREL_CLI_PATH};
    const std::vector<std::string> batch =
        batch_args({"-j", "30", "--dest", "out/{stem}.avi", "--set", "mencoder_exe=" + encoder}, sources);
    args.insert(args.end(), batch.begin(), batch.end());
    const ProgramRun run = run_program(args, dir, environment());
    EXPECT_EQ(run.exit_code, 0) << run.err << run.out;
    for (size_t i = 0; i < sources.size(); ++i) {
        EXPECT_EQ(stream_codecs(dir.file("out/s" + std::to_string(i) + ".avi"), dir).count("video"), 1u) << i;
    }
    const std::vector<std::string> err = terminal_lines(run.err);
    EXPECT_EQ(std::count(err.begin(), err.end(), "kovrel-cli: short of file descriptors: fewer jobs at once"), 1)
        << run.err;
    EXPECT_EQ(files_in(dir.path()), expected);
    EXPECT_TRUE(job_folders().empty());
}

INSTANTIATE_TEST_SUITE_P(Limits, ShortOfDescriptors, ::testing::Values(24, 64),
                         [](const auto& row) { return "OpenFiles" + std::to_string(row.param); });

}  // namespace
}  // namespace kovrel::runner::testing
