// kovrel-cli encode with stand-in encoders, for what the real one cannot show.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cli_process.h"
#include "tests/support/rows.h"
#include "tests/support/tiny_video.h"

namespace kovrel::runner::testing {
namespace {

using test_support::PrintTo;

std::vector<std::string> job_args(const std::string& encoder, int autopass) {
    return {"encode",
            "--set",
            "mencoder_exe=" + encoder,
            "--set",
            "srcfile=in.avi",
            "--set",
            "destfile=out.avi",
            "--set",
            "autopass=" + std::to_string(autopass)};
}

// -v: the encoder's output on the terminal, where these tests read what the stand-in says.
std::vector<std::string> verbose(std::vector<std::string> args) {
    args.push_back("-v");
    return args;
}

class EncodeWithStandIn : public ::testing::Test {
  protected:
    void SetUp() override { test_support::write_file(dir.file("in.avi"), test_support::tiny_video); }

    std::vector<std::string> runs() const { return terminal_lines(read_file(dir.file("runs"))); }

    TempDir dir;
};

struct ExitCase {
    const char* name;
    int autopass;
    const char* encoder_body;
    int exit_code;
    size_t runs;
};

class EncodeExitCode : public EncodeWithStandIn, public ::testing::WithParamInterface<ExitCase> {};

// The passes run until one fails; the exit code is 0 only when each pass exited 0 and wrote its file.
TEST_P(EncodeExitCode, FollowsTheFirstFailedPass) {
    const std::string encoder =
        write_stand_in(dir, "encoder", std::string("echo \"$*\" >> runs\n") + GetParam().encoder_body);
    const ProgramRun run = run_cli(job_args(encoder, GetParam().autopass), dir);
    EXPECT_EQ(run.exit_code, GetParam().exit_code) << run.err;
    EXPECT_EQ(runs().size(), GetParam().runs);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, EncodeExitCode,
    ::testing::Values(ExitCase{"SinglePassClean", 0, "", 0, 1}, ExitCase{"TwoPassesClean", 1, "", 0, 2},
                      ExitCase{"ThreePassesClean", 2, "", 0, 3}, ExitCase{"SinglePassFails", 0, "exit 5\n", 1, 1},
                      ExitCase{"FirstOfTwoFails", 1, "case \"$*\" in *vpass=1*) exit 1;; esac\n", 1, 1},
                      ExitCase{"LastOfThreeFails", 2, "case \"$*\" in *vpass=2*) exit 2;; esac\n", 1, 3},
                      ExitCase{"KilledBySignal", 1, "kill -TERM $$\n", 1, 1},
                      ExitCase{"FileLeftEmpty", 1, ": > out.avi\n", 1, 1}),
    ParamName{});

TEST_F(EncodeWithStandIn, StatusLinesGoToStandardErrorOnly) {
    const std::string encoder = write_stand_in(dir, "encoder", "exit 0\n");
    const ProgramRun run = run_cli(job_args(encoder, 1), dir);
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "");
    const std::string first_command = "\"" + encoder +
                                      "\" \"in.avi\" -o \"out.avi\"  -ovc lavc -lavcopts "
                                      "vcodec=mpeg4:vqscale=4:vpass=1   -oac copy  ";
    // The progress text, the command, "ok", then the command again on the debug log when the pass ends.
    EXPECT_EQ(run.err.rfind("encoding ... pass 1/2\n" + first_command + "\nok\n" + first_command + "\n", 0), 0u)
        << run.err;
    EXPECT_NE(run.err.find("going to do pass 2\nencoding ... pass 2/2\n"), std::string::npos) << run.err;
    EXPECT_TRUE(run.err.ends_with("\nkovrel-cli: done: out.avi (12 bytes)\n")) << run.err;
}

struct RefusalCase {
    const char* name;
    std::vector<std::string> settings;
    const char* refusal;
};

class EncodeRefusal : public EncodeWithStandIn, public ::testing::WithParamInterface<RefusalCase> {};

// Refused before anything runs, with one line that names the setting.
TEST_P(EncodeRefusal, RunsNothingAndSaysWhy) {
    const std::string encoder = write_stand_in(dir, "encoder", "echo \"$*\" >> runs\n", StandInForms::current);
    std::vector<std::string> args = job_args(encoder, 1);
    for (const std::string& setting : GetParam().settings) {
        args.insert(args.end(), {"--set", setting});
    }
    const ProgramRun run = run_cli(args, dir);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, std::string("kovrel-cli: ") + GetParam().refusal + "\n");
    EXPECT_TRUE(runs().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Settings, EncodeRefusal,
    ::testing::Values(
        RefusalCase{"MissingEncoder",
                    {"mencoder_exe=/nonexistent/kovrel-encoder"},
                    "the encoder program \"/nonexistent/kovrel-encoder\" cannot be found: install the mencoder "
                    "package, or set mencoder exe to the program"},
        RefusalCase{"EncoderNotExecutable",
                    {"mencoder_exe=./in.avi"},
                    "the encoder program \"./in.avi\" cannot be run: set mencoder exe to a program that runs"},
        RefusalCase{"MissingSource",
                    {"srcfile=absent.avi"},
                    "the source file \"absent.avi\" does not exist: give a file that exists"},
        RefusalCase{"MissingDestinationFolder",
                    {"destfile=no/such/out.avi"},
                    "the folder \"no/such\" of the destination does not exist: give a destination in a folder that "
                    "exists"},
        RefusalCase{"MissingDvdDevice",
                    {"source_type=1", "dvd_device=/nonexistent/dvd"},
                    "the dvd device \"/nonexistent/dvd\" does not exist: give the drive (such as /dev/dvd), a disc "
                    "image or a folder holding VIDEO_TS"},
        RefusalCase{"RemovedOption", {"mbqmin_enabled=1"}, "mbqmin is not taken by this mencoder: switch it off"},
        RefusalCase{"SplittingValue",
                    {"vrc_eq_enabled=1", "vrc_eq=x:vqscale=31"},
                    "vrc_eq holds \":\", which mencoder would take as the start of another option: remove it"}),
    ParamName{});

struct ClassicJob {
    const char* name;
    std::vector<std::string> settings;
};

class ClassicEncoder : public EncodeWithStandIn, public ::testing::WithParamInterface<ClassicJob> {};

// An encoder of the classic kind gets every command line byte for byte as the classic forms write them, both from
// `commands` and from `encode` (whose debug log is standard error).
TEST_P(ClassicEncoder, GetsTheClassicLinesByteForByte) {
    test_support::write_file(dir.file("Work:in.mpg"), test_support::tiny_video);
    const std::string encoder = write_stand_in(dir, "encoder", "", StandInForms::classic);
    std::vector<std::string> sets;
    for (const std::string& setting : GetParam().settings) {
        sets.insert(sets.end(), {"--set", setting});
    }
    const auto run_verb = [&](std::vector<std::string> args) {
        args.insert(args.end(), sets.begin(), sets.end());
        return run_cli(args, dir);
    };
    const ProgramRun classic = run_verb({"commands", "--forms", "classic"});
    ASSERT_EQ(classic.exit_code, 0) << classic.err;
    const ProgramRun learned = run_verb({"commands", "--set", "mencoder_exe=" + encoder});
    const std::string with_encoder = std::string("\"") + encoder + "\"";
    std::string expected;
    for (const std::string& line : terminal_lines(classic.out)) {
        expected += with_encoder + line.substr(std::string("\"mencoder\"").size()) + "\n";
    }
    EXPECT_EQ(learned.out, expected);
    const ProgramRun encoded = run_verb({"encode", "--set", "mencoder_exe=" + encoder});
    EXPECT_EQ(encoded.exit_code, 0) << encoded.err;
    for (const std::string& line : terminal_lines(expected)) {
        EXPECT_NE(encoded.err.find(line + "\nok\n"), std::string::npos) << line << "\n" << encoded.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, ClassicEncoder,
    ::testing::Values(ClassicJob{"SinglePassMp3",
                                 {"srcfile=Work:in.mpg", "destfile=Work:out.avi", "vqscale_enabled=0",
                                  "vbitrate_enabled=1", "vbitrate=800", "audio_codec=2", "mp3_type=0", "bitrate=128"}},
                      ClassicJob{"DvdWithEffects",
                                 {"source_type=1", "dvd_device=ide.device", "destfile=Work:out.avi", "video_codec=2",
                                  "vqscale_enabled=0", "vqmin_enabled=1", "vhq_enabled=1", "vhq=1", "effects_enabled=1",
                                  "crop_width=704", "crop_height=560", "crop_x=8", "crop_y=8", "scale_x=640",
                                  "scale_y=480", "sws=2", "rotate=1", "audio_codec=1"}},
                      ClassicJob{"ThreePassesMp3",
                                 {"srcfile=Work:in.mpg", "destfile=Work:out.avi", "autopass=2", "vqscale_enabled=0",
                                  "vbitrate_enabled=1", "vbitrate=1000", "audio_codec=2", "mp3_type=2", "vbr_method=2",
                                  "quality=4", "algo_quality=2"}}),
    ParamName{});

// What the encoder learned of its forms decides the lines it gets, and nothing else runs in between.
TEST_F(EncodeWithStandIn, EachKindOfEncoderGetsItsOwnForms) {
    for (const StandInForms forms : {StandInForms::classic, StandInForms::current}) {
        const std::string name = forms == StandInForms::current ? "current" : "classic";
        const std::string encoder = write_stand_in(dir, name, "echo \"$*\" >> runs\n", forms);
        std::vector<std::string> args = job_args(encoder, 0);
        args.insert(args.end(), {"--set", "effects_enabled=1", "--set", "mirror=1"});
        ASSERT_EQ(run_cli(args, dir).exit_code, 0);
    }
    const std::vector<std::string> lines = runs();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(" -vop mirror "), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(" -vf mirror "), std::string::npos) << lines[1];
}

TEST_F(EncodeWithStandIn, FirstPassThatCannotBeBuiltRefusesTheJobWithTheBuildersMessage) {
    const std::string encoder = write_stand_in(dir, "encoder", "echo \"$*\" >> runs\n");
    std::vector<std::string> args = job_args(encoder, 0);
    args.insert(args.end(), {"--set", "source_type=2"});
    const ProgramRun run = run_cli(args, dir);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err,
              "this input is not supported by the gui for now\npas ok\n"
              "kovrel-cli: this input is not supported by the gui for now\n");
    EXPECT_TRUE(runs().empty());
}

// Every pass's command line is built before the first runs: a three-pass job whose second pass cannot be built
// does not run its first, which would only leave frameno.avi behind.
TEST_F(EncodeWithStandIn, LaterPassThatCannotBeBuiltRefusesTheJobBeforeAnyPass) {
    const std::string encoder = write_stand_in(dir, "encoder", "echo \"$*\" >> runs\n");
    std::vector<std::string> args = job_args(encoder, 2);
    args.insert(args.end(), {"--set", "destfile= "});  // the settings-file line of an empty text
    const ProgramRun run = run_cli(args, dir);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err,
              "you forget to fill the output string\npas ok\nkovrel-cli: you forget to fill the output string\n");
    EXPECT_TRUE(runs().empty());
    EXPECT_FALSE(std::filesystem::exists(dir.file("frameno.avi")));
}

enum class StopBy { ctrl_c, terminal_hang_up, kill };

struct StopCase {
    const char* name;
    StopBy how;
    int signal;
};

class EncodeStopSignal : public EncodeWithStandIn, public ::testing::WithParamInterface<StopCase> {};

// Ctrl-C typed in the terminal, closing the terminal, or a plain kill of kovrel-cli, while the first pass of a
// three-pass job runs. None of these signals reaches the encoder's own process group, so kovrel-cli must stop the
// group itself.
TEST_P(EncodeStopSignal, StopsTheEncodersGroupRemovesFramenoAndExitsWithTheSignal) {
    const std::string encoder = write_stand_in(dir, "encoder",
                                               "echo \"$*\" >> runs\n"
                                               "echo \"standin=$(cut -d' ' -f5,6 /proc/$$/stat | tr ' ' ,).\"\n"
                                               "sleep 100 & sleep 100\n");
    pid_t encoder_group = 0;
    const TerminalRun run =
        run_cli_on_terminal(verbose(job_args(encoder, 2)), dir, [&](const std::string& output, TestPty& terminal) {
            const size_t at = output.find("standin=");
            const size_t comma = output.find(',', at);
            const size_t end = output.find('.', comma);
            if (encoder_group != 0 || at == std::string::npos || comma == std::string::npos ||
                end == std::string::npos) {
                return;
            }
            encoder_group = static_cast<pid_t>(std::stol(output.substr(at + 8, comma - at - 8)));
            const auto cli = static_cast<pid_t>(std::stol(output.substr(comma + 1, end - comma - 1)));
            if (GetParam().how == StopBy::ctrl_c) {
                ASSERT_EQ(::write(terminal.master_fd(), "\x03", 1), 1);
            } else if (GetParam().how == StopBy::terminal_hang_up) {
                terminal.hang_up();
            } else {
                ASSERT_EQ(::kill(cli, GetParam().signal), 0);
            }
        });
    EXPECT_EQ(run.exit_code, 128 + GetParam().signal) << run.output;
    ASSERT_GT(encoder_group, 0) << run.output;
    EXPECT_TRUE(running_group_members(encoder_group).empty());
    EXPECT_FALSE(std::filesystem::exists(dir.file("frameno.avi")));
    EXPECT_EQ(runs().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Signals, EncodeStopSignal,
                         ::testing::Values(StopCase{"CtrlC", StopBy::ctrl_c, SIGINT},
                                           StopCase{"TerminalHangUp", StopBy::terminal_hang_up, SIGHUP},
                                           StopCase{"Terminate", StopBy::kill, SIGTERM}),
                         ParamName{});

// Under nohup, or in the background of a script, kovrel-cli starts with the signal ignored; it must stay ignored
// rather than stop the job.
TEST_F(EncodeWithStandIn, SignalIgnoredAtStartDoesNotStopTheJob) {
    const std::string release = dir.file("release");
    ASSERT_EQ(::mkfifo(release.c_str(), 0600), 0);
    const std::string encoder = write_stand_in(dir, "encoder",
                                               "echo \"$*\" >> runs\n"
                                               "echo \"standin=$(cut -d' ' -f6 /proc/$$/stat).\"\n"
                                               "read line < release\n");
    const auto previous = std::signal(SIGTERM, SIG_IGN);
    bool released = false;
    const TerminalRun run =
        run_cli_on_terminal(verbose(job_args(encoder, 0)), dir, [&](const std::string& output, TestPty&) {
            const size_t at = output.find("standin=");
            const size_t end = output.find('.', at);
            if (released || at == std::string::npos || end == std::string::npos) {
                return;
            }
            released = true;
            const auto cli = static_cast<pid_t>(std::stol(output.substr(at + 8, end - at - 8)));
            ASSERT_EQ(::kill(cli, SIGTERM), 0);
            std::ofstream(release) << "go\n";
        });
    std::signal(SIGTERM, previous);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(runs().size(), 1u);
}

struct KillCase {
    const char* name;
    StandInForms forms;
    int autopass;
    size_t killed_pass;  // the pass that runs when kovrel-cli is killed
};

class EncodeKilled : public EncodeWithStandIn, public ::testing::WithParamInterface<KillCase> {};

// Nothing is left to stop the encoder when kovrel-cli is killed with SIGKILL: its whole group must end all the
// same, and neither the job's folder, nor a frameno.avi of the job's, nor the file today's forms write the
// destination under may stay behind.
TEST_P(EncodeKilled, LeavesNoEncoderAndNoTemporaryFile) {
    std::filesystem::create_directory(dir.file("runtime"));
    const std::string encoder = write_stand_in(dir, "encoder", sleep_in_pass(GetParam().killed_pass), GetParam().forms);
    const KilledRun run =
        kill_cli_when_ready(job_args(encoder, GetParam().autopass), dir, {"XDG_RUNTIME_DIR=" + dir.file("runtime")});
    EXPECT_EQ(run.exit_code, 128 + SIGKILL);
    ASSERT_GT(run.encoder_group, 0);
    EXPECT_TRUE(run.all_ended);
    EXPECT_TRUE(running_group_members(run.encoder_group).empty());
    EXPECT_EQ(runs().size(), GetParam().killed_pass);
    // The pass that ran was cut short, not left to finish on its own.
    EXPECT_EQ(terminal_lines(read_file(dir.file("finished"))).size(), GetParam().killed_pass - 1);
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("runtime")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("frameno.avi")));
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_FALSE(entry.path().string().ends_with(".part")) << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, EncodeKilled,
                         ::testing::Values(KillCase{"FirstOfTwo", StandInForms::classic, 1, 1},
                                           KillCase{"SecondOfTwoOfToday", StandInForms::current, 1, 2},
                                           KillCase{"FirstOfThree", StandInForms::classic, 2, 1},
                                           KillCase{"SecondOfThree", StandInForms::classic, 2, 2},
                                           KillCase{"ThirdOfThreeOfToday", StandInForms::current, 2, 3}),
                         ParamName{});

struct ForeignCacheCase {
    const char* name;
    bool fifo;  // else a symbolic link to a file of the user's
};

class EncodeForeignCache : public EncodeWithStandIn, public ::testing::WithParamInterface<ForeignCacheCase> {};

// Something other than a regular file by the cache's name is not Kovrel's: neither read nor replaced, and the
// encoder is asked anew. A FIFO there must not stall `commands` or `encode`.
TEST_P(EncodeForeignCache, IsLeftAloneAndTheEncoderIsAskedAnew) {
    const std::string encoder = write_stand_in(dir, "encoder", "echo \"$*\" >> runs\n");
    const std::filesystem::path folder = dir.path() / "config" / "cache" / "Kovrel";
    std::filesystem::create_directories(folder);
    const std::string cache = (folder / "encoders").string();
    const std::string notes = dir.file("notes.txt");
    const std::string notes_text = "current 0.000000000 0 " + encoder + "\n";
    test_support::write_file(notes, notes_text);
    if (GetParam().fifo) {
        ASSERT_EQ(::mkfifo(cache.c_str(), 0600), 0);
    } else {
        std::filesystem::create_symlink(notes, cache);
    }
    const ProgramRun commands = run_cli({"commands", "--set", "mencoder_exe=" + encoder}, dir);
    EXPECT_EQ(commands.exit_code, 0) << commands.err;
    EXPECT_NE(commands.out.find("-lavcopts"), std::string::npos) << commands.out;
    const ProgramRun run = run_cli(job_args(encoder, 0), dir);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(read_file(dir.file("out.avi")).substr(0, 4), "RIFF");
    EXPECT_EQ(runs().size(), 1u);
    struct stat info {};
    ASSERT_EQ(::lstat(cache.c_str(), &info), 0);
    EXPECT_TRUE(GetParam().fifo ? S_ISFIFO(info.st_mode) : S_ISLNK(info.st_mode));
    EXPECT_EQ(read_file(notes), notes_text);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".err", ".out", "config", "encoder", "in.avi", "notes.txt", "out.avi",
                                               "runs"}));
}

INSTANTIATE_TEST_SUITE_P(Files, EncodeForeignCache,
                         ::testing::Values(ForeignCacheCase{"Fifo", true}, ForeignCacheCase{"SymbolicLink", false}),
                         ParamName{});

struct WatcherSignalCase {
    const char* name;
    int signal;           // sent to the job watcher while the pass runs
    int exit_code;        // kovrel-cli's
    const char* outcome;  // its last line
    bool pass_cut_short;  // the encoder was stopped rather than let finish
};

class EncodeWatcherSignalled : public EncodeWithStandIn, public ::testing::WithParamInterface<WatcherSignalCase> {};

// The job watcher of a kovrel-cli, by the name it gives itself: a child of kovrel-cli's in a session of its own.
pid_t job_watcher_of(pid_t cli) {
    for (const auto& [pid, process] : all_processes()) {
        if (process.ppid == cli && ::getsid(pid) == pid &&
            terminal_lines(read_file("/proc/" + std::to_string(pid) + "/comm")) ==
                std::vector<std::string>{"kovrel-watch"}) {
            return pid;
        }
    }
    return 0;
}

// A watcher killed in the middle of a pass would leave the job unwatched: the job is stopped as on a stop signal,
// its group ended and its folder removed. A watcher that is stopped must not keep kovrel-cli from ending.
TEST_P(EncodeWatcherSignalled, NeitherLeavesTheJobUnwatchedNorKeepsKovrelFromEnding) {
    std::filesystem::create_directory(dir.file("runtime"));
    const std::string encoder =
        write_stand_in(dir, "encoder",
                       std::string("echo \"$*\" >> runs\nsleep 20 &\n") + report_group_when_ready +
                           "n=0; while [ ! -e go ] && [ $n -lt 400 ]; do sleep 0.05; "
                           "n=$((n+1)); done\nkill $!\necho \"$*\" >> finished\n",
                       StandInForms::current);
    const int ready_fd = open_ready_fifo(dir);
    ASSERT_GE(ready_fd, 0);
    std::vector<std::string> args = job_args(encoder, 0);
    args.insert(args.begin(), KOVREL_CLI_PATH);
    const pid_t cli = spawn_program(args, dir, {"XDG_RUNTIME_DIR=" + dir.file("runtime")});
    ASSERT_GT(cli, 0);
    const pid_t group = read_reported_group(ready_fd);
    const pid_t watcher = job_watcher_of(cli);
    EXPECT_GT(group, 0);
    ASSERT_GT(watcher, 0);
    ASSERT_EQ(::kill(watcher, GetParam().signal), 0);
    if (GetParam().pass_cut_short) {
        // The pass would end by itself once told to go: it is told only after kovrel-cli has seen the watcher end,
        // however slowly it runs (under the sanitizers, on a loaded machine).
        for (int waited_ms = 0;
             waited_ms < 15000 && read_file(dir.file(".err")).find("the job watcher has ended") == std::string::npos;
             waited_ms += 20) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    test_support::write_file(dir.file("go"), "");
    // Far longer than the watcher's time limit at the end; a kovrel-cli still there after it waits for ever.
    const int cli_pidfd = ::pidfd_open(cli, 0);
    pollfd watch{cli_pidfd, POLLIN, 0};
    const bool ended = ::poll(&watch, 1, 20000) == 1;
    if (!ended) {
        ::kill(cli, SIGKILL);
    }
    ::close(cli_pidfd);
    const int exit_code = wait_exit_code(cli);
    const bool watcher_left = ::kill(watcher, 0) == 0;
    if (watcher_left) {
        ::kill(watcher, SIGKILL);
    }
    const std::string err = read_file(dir.file(".err"));
    EXPECT_TRUE(ended);
    EXPECT_FALSE(watcher_left);
    EXPECT_EQ(exit_code, GetParam().exit_code) << err;
    EXPECT_NE(err.find(GetParam().outcome), std::string::npos) << err;
    EXPECT_EQ(err.find("kovrel-cli: the job watcher has ended: stopping the job\n") != std::string::npos,
              GetParam().pass_cut_short)
        << err;
    EXPECT_TRUE(running_group_members(group).empty());
    EXPECT_EQ(std::filesystem::exists(dir.file("finished")), !GetParam().pass_cut_short);
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("runtime")));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {".err",   ".out",  "config", "encoder", "go",
                                         "in.avi", "ready", "runs",   "runtime"};
    if (!GetParam().pass_cut_short) {
        expected.insert(expected.end(), {"finished", "out.avi"});
    } else {
        std::erase(names, "out.avi");  // the job's own, whatever a stopped job leaves of it
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    if (!GetParam().pass_cut_short) {
        EXPECT_EQ(read_file(dir.file("out.avi")).substr(0, 4), "RIFF");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EncodeWatcherSignalled,
    ::testing::Values(WatcherSignalCase{"Killed", SIGKILL, 1,
                                        "kovrel-cli: stopped at pass 1 of 1: the job watcher has ended\n", true},
                      WatcherSignalCase{"Stopped", SIGSTOP, 0, "kovrel-cli: done: out.avi", false}),
    ParamName{});

}  // namespace
}  // namespace kovrel::runner::testing
