/*
 * Runs small shell scripts in the place of an encoder and checks what Kovrel learns from them.
 * learn_encoder runs the program and records an answer from one that runs; known_encoder answers
 * from what was recorded, or at once for a program that cannot be run, without starting it;
 * resolve_program gives the file that would be executed. The tests count runs of the script and
 * compare the cache file byte for byte. Environment, current folder and signal settings belong to
 * the whole process, so each change to them is undone before the next test.
 */
#include "runner/encoder_probe.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "runner/process_group.h"
#include "tests/support/processes.h"
#include "tests/support/rows.h"
#include "tests/support/scoped_env.h"

namespace kovrel::runner {
namespace {

using test_support::PrintTo;

using namespace testing;
using core::EncoderForms;
using test_support::write_file;
using namespace std::string_literals;

// Shell code, not the answer itself. A program that prints this sentence has the current forms; in
// the rows below one that runs without printing it is classic.
constexpr const char* removed_answer = "echo \"-vop has been removed, use -vf instead.\"\n";

using test_support::ScopedEnv;

// Moves the whole process to another folder for the life of the object, so relative paths anywhere
// in the process change their meaning meanwhile.
class ScopedCurrentFolder {
  public:
    // The old folder is read in the initializer list, before the body leaves it.
    explicit ScopedCurrentFolder(const std::filesystem::path& folder) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~ScopedCurrentFolder() {
        // The overload with an error code does not throw; an exception leaving a destructor would
        // end the whole test program.
        std::error_code ignored;
        std::filesystem::current_path(old_, ignored);
    }
    // A copy would go back to the old folder a second time, at the end of its own life.
    ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
    ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

  private:
    std::filesystem::path old_;
};

// The mode is set by chmod after writing, so the umask has no say in it and 0755 or 0644 is
// exactly what the file gets.
std::string write_file_with_mode(const std::string& path, const std::string& text, mode_t mode) {
    write_file(path, text);
    ::chmod(path.c_str(), mode);
    return path;
}

// A fatal failure in here leaves only this helper; the calling test goes on.
void set_mtime(const std::string& path, time_t seconds, long nanoseconds) {
    // The first entry is the access time, the second the modification time; both get the same
    // value.
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// "struct" is needed because the function stat hides the type of the same name. The result starts
// zeroed, so a path that cannot be read gives size 0 and time 0.
struct stat stat_of(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info;
}

// The cache line Kovrel writes for `path` as it is now.
std::string cache_line(const char* forms, const std::string& path) {
    const struct stat info = stat_of(path);
    char stamp[64] = {};
    // The nanoseconds are padded to nine digits: 5000 of them after second 1700000000 give
    // "1700000000.000005000". The longest possible stamp, two 20-character numbers with nine
    // digits and two separators between them, fits into the 64 bytes.
    std::snprintf(stamp, sizeof stamp, "%lld.%09ld %lld", static_cast<long long>(info.st_mtim.tv_sec),
                  info.st_mtim.tv_nsec, static_cast<long long>(info.st_size));
    return std::string(forms) + " " + stamp + " " + path + "\n";
}

size_t line_count(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Every test has a cache of its own, so the user's is never touched, and programs no other test has learned.
class EncoderProbe : public ::testing::Test {
  protected:
    // Nothing creates this folder beforehand; tests that put a cache there themselves have to make
    // it first.
    std::string cache_file() const { return dir.file("cache") + "/Kovrel/encoders"; }
    // A stand-in that notes each run in "runs" and answers as today's encoder.
    std::string counting_encoder(const std::string& name = "encoder") const {
        // The run is noted before the answer is printed, so a run counts even if its answer is not
        // read.
        return write_script(dir, name, "echo run >> " + dir.file("runs") + "\n" + removed_answer);
    }
    // Before the first run there is no "runs" file, which reads as empty and counts as 0.
    size_t runs() const { return line_count(read_file(dir.file("runs"))); }

    // Must stay above cache_home: members are initialized in the order they are declared, and
    // cache_home takes its value from this folder.
    TempDir dir;
    ScopedEnv cache_home{"XDG_CACHE_HOME", dir.file("cache")};
};

struct Answer {
    std::string name;
    // Kept apart from the body so that a row can leave out the "#!" line or name another
    // interpreter.
    std::string first_line;
    std::string body;
    core::EncoderFound state;
    EncoderForms forms;
};

class ProbeAnswers : public EncoderProbe, public ::testing::WithParamInterface<Answer> {};

TEST_P(ProbeAnswers, AreLearnedAndThenKnown) {
    const std::string program =
        write_file_with_mode(dir.file("encoder"), GetParam().first_line + GetParam().body, 0755);
    // No value means "can be run but has not been asked yet". A program that cannot be run would
    // get a value here already.
    ASSERT_EQ(known_encoder(program), std::nullopt);

    const EncoderInfo learned = learn_encoder(program);
    EXPECT_EQ(learned.state, GetParam().state);
    EXPECT_EQ(learned.forms, GetParam().forms);
    EXPECT_EQ(learned.resolved_path, program);

    const std::optional<EncoderInfo> known = known_encoder(program);
    // Only an answer from a program that ran is kept. After cannot_run the same file is unknown
    // again, so a later repair of the program is noticed.
    if (GetParam().state == core::EncoderFound::runs) {
        ASSERT_TRUE(known.has_value());
        EXPECT_EQ(known->state, core::EncoderFound::runs);
        EXPECT_EQ(known->forms, GetParam().forms);
        EXPECT_EQ(known->resolved_path, program);
    } else {
        EXPECT_EQ(known, std::nullopt);  // not recorded: asked again next time
        EXPECT_FALSE(std::filesystem::exists(cache_file()));
    }
}

// Whether the program runs and which forms it takes are judged apart. Silence or a filter list
// still counts as running, with classic forms. The sentence is found on standard error too, and an
// exit status of 1 does not spoil it. Only the script whose interpreter does not exist counts as
// cannot_run.
INSTANTIATE_TEST_SUITE_P(
    StandIns, ProbeAnswers,
    ::testing::Values(
        Answer{"OptionRemoved", "#!/bin/sh\n", removed_answer, core::EncoderFound::runs, EncoderForms::current},
        Answer{"FilterList", "#!/bin/sh\n", "echo 'Available video filters:'\necho '   crop  cropping'\n",
               core::EncoderFound::runs, EncoderForms::classic},
        Answer{"Silent", "#!/bin/sh\n", "exit 0\n", core::EncoderFound::runs, EncoderForms::classic},
        Answer{"AnswerOnStandardError", "#!/bin/sh\n", "echo '-vop has been removed, use -vf instead.' >&2\nexit 1\n",
               core::EncoderFound::runs, EncoderForms::current},
        // The shell runs a file without "#!" itself, as it does in a job.
        Answer{"NoHashBangLine", "", removed_answer, core::EncoderFound::runs, EncoderForms::current},
        // Read to the end although only the start is kept: a program that fills the pipe still ends.
        Answer{"FloodOfOutput", "#!/bin/sh\n", "head -c 2000000 /dev/zero | tr '\\0' x\n", core::EncoderFound::runs,
               EncoderForms::classic},
        Answer{"MissingInterpreter", "#!/nonexistent/kovrel-interpreter\n", removed_answer,
               core::EncoderFound::cannot_run, EncoderForms::classic}),
    ParamName{});

TEST_F(EncoderProbe, RunsTheProgramAsAJobWould) {
    const int unmarked_fd = ::open("/dev/zero", O_RDONLY);  // no close-on-exec
    ASSERT_GE(unmarked_fd, 0);
    const std::string report = dir.file("report");
    const std::string program = write_script(dir, "encoder",
                                             "{ readlink /proc/$$/fd/0\n"
                                             "  [ -e /proc/$$/fd/" +
                                                 std::to_string(unmarked_fd) +
                                                 " ] && echo leaked || echo closed\n"
                                                 "  cut -d' ' -f5 /proc/$$/stat; echo $$\n"
                                                 "  echo \"$@\"\n"
                                                 // the shell reads its own masks: a command it started
                                                 // could catch it mid-spawn, with every signal blocked
                                                 "  while read -r line; do case $line in Sig*) echo \"$line\";; "
                                                 "esac; done < /proc/$$/status\n"
                                                 "} > " +
                                                 report + "\n");
    // Ignored signals and the blocked mask both pass through exec to the new program. SIGUSR1 is
    // ignored and SIGUSR2 blocked here, so the report shows whether they were reset for the child.
    // Both are put back before the first check that could leave the test early.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ::sigaction(SIGUSR1, &ignore, &previous);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    sigset_t previous_mask;
    ::pthread_sigmask(SIG_BLOCK, &blocked, &previous_mask);

    const EncoderInfo learned = learn_encoder(program);

    ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    ::sigaction(SIGUSR1, &previous, nullptr);
    ::close(unmarked_fd);
    // The script sends everything to the report and prints nothing, which still counts as running.
    EXPECT_EQ(learned.state, core::EncoderFound::runs);
    const std::string text = read_file(report);
    const std::vector<std::string> lines = terminal_lines(text);
    // The lines are read by index up to 4, so a shorter report must stop the test here.
    ASSERT_GE(lines.size(), 5u) << text;
    EXPECT_EQ(lines[0], "/dev/null");
    EXPECT_EQ(lines[1], "closed");
    EXPECT_EQ(lines[2], lines[3]);  // it leads a group of its own
    EXPECT_NE(lines[2], std::to_string(::getpgrp()));
    EXPECT_EQ(lines[4], "-vop help");
    EXPECT_FALSE(in_signal_mask(text, "SigIgn:", SIGUSR1)) << text;
    EXPECT_FALSE(in_signal_mask(text, "SigBlk:", SIGUSR2)) << text;
}

TEST_F(EncoderProbe, ProgramThatHangsIsStoppedWithAllItStarted) {
    const std::string pid_file = dir.file("pid");
    // The pid is written only after the sleep has started, so a pid in the file means there is a
    // second process to be stopped. The shell then waits for it and would last 100 seconds by
    // itself.
    const std::string program = write_script(dir, "encoder", "sleep 100 &\necho $$ > " + pid_file + "\nwait\n");

    // The limit of 200 milliseconds is far below those 100 seconds, so only the timeout can end
    // this call early.
    const EncoderInfo learned = learn_encoder(program, 200);

    EXPECT_EQ(learned.state, core::EncoderFound::cannot_run);
    EXPECT_EQ(learned.resolved_path, program);
    // The script leads a group of its own, so its pid is also the group's id. An empty file turns
    // into 0, which the next check refuses.
    const pid_t pgid = static_cast<pid_t>(std::atol(read_file(pid_file).c_str()));
    ASSERT_GT(pgid, 0);
    EXPECT_TRUE(wait_for_group_end(pgid, hang_guard_ms));
    // A timeout leaves no trace, neither in memory nor on disk, so a slow moment does not condemn
    // the program for good.
    EXPECT_EQ(known_encoder(program), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(cache_file()));
}

// What it leaves running holds the output open; the answer counts from the program's own end.
TEST_F(EncoderProbe, AnswerCountsWhenTheProgramEndsThoughItsChildHoldsTheOutput) {
    const std::string pid_file = dir.file("pid");
    // The sleep inherits the script's output and would hold it open for 100 seconds, so waiting
    // for the end of the output would run into the time limit.
    const std::string program =
        write_script(dir, "encoder", "sleep 100 &\necho $$ > " + pid_file + "\n" + removed_answer);

    const EncoderInfo learned = learn_encoder(program);

    EXPECT_EQ(learned.state, core::EncoderFound::runs);
    EXPECT_EQ(learned.forms, EncoderForms::current);
    const pid_t pgid = static_cast<pid_t>(std::atol(read_file(pid_file).c_str()));
    ASSERT_GT(pgid, 0);
    // The shell itself is gone by now, but a group lasts as long as any member, so this waits for
    // the end of the sleep it left behind.
    EXPECT_TRUE(wait_for_group_end(pgid, hang_guard_ms));
}

struct Unrunnable {
    std::string name;
    std::string program;  // "{dir}" stands for the test's folder
    core::EncoderFound state;
    std::string resolved_path;
};

// Replaces every mark, starting from the front each time: with the folder /tmp/t,
// "{dir}/a::{dir}/b" becomes "/tmp/t/a::/tmp/t/b". The loop ends because the folder's own path
// does not contain the mark.
std::string in_dir(std::string text, const TempDir& dir) {
    const std::string mark = "{dir}";
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
        text.replace(at, mark.size(), dir.path().string());
    }
    return text;
}

// PATH holds a single folder with a single file that is readable but not executable, so no row can
// reach a real program by name.
class ProbeUnrunnable : public EncoderProbe, public ::testing::WithParamInterface<Unrunnable> {
  protected:
    void SetUp() override {
        std::filesystem::create_directory(dir.file("bin"));
        write_file_with_mode(dir.file("bin/plain"), std::string("#!/bin/sh\n") + removed_answer, 0644);
    }
    // Set before SetUp creates the folder, which does no harm since the variable is only text
    // until a lookup.
    ScopedEnv path{"PATH", dir.file("bin")};
};

// Answered at once without running anything, and never recorded.
TEST_P(ProbeUnrunnable, IsAnsweredAtOnce) {
    const std::string program = in_dir(GetParam().program, dir);
    const std::optional<EncoderInfo> known = known_encoder(program);
    // Unlike an executable that was never asked, these have an answer before learn_encoder is
    // called.
    ASSERT_TRUE(known.has_value());
    EXPECT_EQ(known->state, GetParam().state);
    EXPECT_EQ(known->resolved_path, in_dir(GetParam().resolved_path, dir));

    const EncoderInfo learned = learn_encoder(program);
    EXPECT_EQ(learned.state, GetParam().state);
    EXPECT_EQ(learned.resolved_path, known->resolved_path);
    // Empty even where resolved_path names a file: this function gives only what can be executed,
    // while resolved_path also tells which file was found and refused.
    EXPECT_EQ(resolve_program(program), "");
    EXPECT_FALSE(std::filesystem::exists(cache_file()));
}

// Nothing at the path, or a plain file used as a folder on the way, is not_found with no path. A
// file without execute permission or a folder does exist, so it is cannot_run and its path is kept
// for the message or setting that needs it.
INSTANTIATE_TEST_SUITE_P(
    Programs, ProbeUnrunnable,
    ::testing::Values(Unrunnable{"NameNotInPath", "kovrel-no-such-encoder", core::EncoderFound::not_found, ""},
                      Unrunnable{"PathToNothing", "{dir}/bin/missing", core::EncoderFound::not_found, ""},
                      Unrunnable{"PathThroughAFile", "{dir}/bin/plain/encoder", core::EncoderFound::not_found, ""},
                      Unrunnable{"EmptySetting", "", core::EncoderFound::not_found, ""},
                      Unrunnable{"NotExecutableByPath", "{dir}/bin/plain", core::EncoderFound::cannot_run,
                                 "{dir}/bin/plain"},
                      Unrunnable{"NotExecutableByName", "plain", core::EncoderFound::cannot_run, "{dir}/bin/plain"},
                      Unrunnable{"Folder", "{dir}/bin", core::EncoderFound::cannot_run, "{dir}/bin"}),
    ParamName{});

struct Resolution {
    std::string name;
    std::string path_variable;  // "{dir}" (here and below) stands for the test's folder, the current folder
    std::string program;
    std::string resolved;  // "" when nothing executable is found
};

// Three folders hold a file of the same name, but the one in "a" is not executable, so a search
// has to pass over it. "here" lies only in the current folder and shows when that one is searched.
class ProbeResolve : public ::testing::TestWithParam<Resolution> {
  protected:
    void SetUp() override {
        for (const char* folder : {"a", "b", "c"}) {
            std::filesystem::create_directory(dir.file(folder));
        }
        write_file_with_mode(dir.file("a/enc"), "#!/bin/sh\n", 0644);
        write_file_with_mode(dir.file("b/enc"), "#!/bin/sh\n", 0755);
        write_file_with_mode(dir.file("c/enc"), "#!/bin/sh\n", 0755);
        write_file_with_mode(dir.file("here"), "#!/bin/sh\n", 0755);
    }
    TempDir dir;
    // Stands between dir and path on purpose: it needs the folder to exist, and being destroyed
    // before dir it leaves the folder before that goes away.
    ScopedCurrentFolder current{dir.path()};
    ScopedEnv path{"PATH", in_dir(GetParam().path_variable, dir)};
};

TEST_P(ProbeResolve, FindsWhatTheShellWouldRun) {
    EXPECT_EQ(resolve_program(in_dir(GetParam().program, dir)), in_dir(GetParam().resolved, dir));
}

// An empty entry in PATH, be it first, last or between two colons, means the current folder, which
// is not searched otherwise. A name with a slash is not looked up in PATH at all. Results are
// absolute and tidied: b//./enc comes back as {dir}/b/enc.
INSTANTIATE_TEST_SUITE_P(
    Programs, ProbeResolve,
    ::testing::Values(Resolution{"FirstExecutableInPath", "{dir}/a:{dir}/b:{dir}/c", "enc", "{dir}/b/enc"},
                      Resolution{"EmptyEntryIsTheCurrentFolder", "{dir}/a::{dir}/b", "here", "{dir}/here"},
                      Resolution{"LeadingEmptyEntry", ":{dir}/a", "here", "{dir}/here"},
                      Resolution{"TrailingEmptyEntry", "{dir}/a:", "here", "{dir}/here"},
                      Resolution{"RelativeEntry", "b", "enc", "{dir}/b/enc"},
                      Resolution{"CurrentFolderNotSearchedOtherwise", "{dir}/a:{dir}/b", "here", ""},
                      Resolution{"RelativePath", "", "./here", "{dir}/here"},
                      Resolution{"RelativePathNotSearched", "{dir}/c", "a/enc", ""},
                      Resolution{"RelativePathInAFolder", "", "b//./enc", "{dir}/b/enc"},
                      Resolution{"AbsolutePath", "", "{dir}/c/enc", "{dir}/c/enc"}),
    ParamName{});

TEST_F(EncoderProbe, LearnedAnswerIsKnownWithoutRunningAgainAndWrittenDown) {
    const std::string program = counting_encoder();

    ASSERT_EQ(learn_encoder(program).forms, EncoderForms::current);
    for (int lookup = 0; lookup < 3; ++lookup) {
        const std::optional<EncoderInfo> known = known_encoder(program);
        ASSERT_TRUE(known.has_value());
        EXPECT_EQ(known->forms, EncoderForms::current);
    }
    // One call to learn_encoder and three lookups, but a single run: the lookups do not start the
    // program.
    EXPECT_EQ(runs(), 1u);
    EXPECT_EQ(read_file(cache_file()), cache_line("current", program));
}

struct Change {
    std::string name;
    // A plain function pointer, so the lambdas in the rows must not capture anything.
    void (*apply)(const std::string& program);
};

class ProbeChanges : public EncoderProbe, public ::testing::WithParamInterface<Change> {};

// A new build of the program is asked again, and its line replaces the old one.
TEST_P(ProbeChanges, MakeTheProgramUnknownAgain) {
    const std::string program = counting_encoder();
    // A fixed time is set before learning, so that each row can differ from it in exactly one
    // respect.
    set_mtime(program, 1700000000, 500);
    ASSERT_TRUE(learn_encoder(program).state == core::EncoderFound::runs);

    GetParam().apply(program);

    EXPECT_EQ(known_encoder(program), std::nullopt);
    EXPECT_EQ(learn_encoder(program).forms, EncoderForms::current);
    // One run from before the change and one from after; the lookup between them adds none.
    EXPECT_EQ(runs(), 2u);
    EXPECT_EQ(read_file(cache_file()), cache_line("current", program));
}

// The smallest differences count: one second, one nanosecond, or the size alone with the time
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Programs, ProbeChanges,
    ::testing::Values(Change{"NewerSeconds", [](const std::string& p) { set_mtime(p, 1700000001, 500); }},
                      Change{"OtherNanoseconds", [](const std::string& p) { set_mtime(p, 1700000000, 501); }},
                      Change{"OtherSizeSameTime",
                             [](const std::string& p) {
                                 // The added line is a shell comment, so the script answers as
                                 // before. The stream is a temporary and is closed at the end of
                                 // this statement, so the write is finished before the time is
                                 // set.
                                 std::ofstream(p, std::ios::app) << "# rebuilt\n";
                                 // Appending moved the modification time; setting it back leaves
                                 // the ten added bytes as the only difference.
                                 set_mtime(p, 1700000000, 500);
                             }}),
    ParamName{});

struct CacheText {
    std::string name;
    // The cache file's text, for a program of that path, modification time 1700000000.000005000 and that size.
    std::string (*text)(const std::string& path, long long size);
    // Whether the text must be taken as an answer for the program as it stands.
    bool known;
};

class ProbeCacheLines : public EncoderProbe, public ::testing::WithParamInterface<CacheText> {};

// Written by another run of Kovrel: the program (which would answer classic) is never asked.
TEST_P(ProbeCacheLines, AnswerForTheProgramAsItIsNow) {
    const std::string program = write_script(dir, "encoder", "echo run >> " + dir.file("runs") + "\n");
    set_mtime(program, 1700000000, 5000);
    std::filesystem::create_directories(dir.file("cache/Kovrel"));
    // The script contains the path of the temporary folder, so its size is known only now and is
    // handed to the row.
    write_file(cache_file(), GetParam().text(program, static_cast<long long>(stat_of(program).st_size)));

    const std::optional<EncoderInfo> known = known_encoder(program);

    if (GetParam().known) {
        ASSERT_TRUE(known.has_value());
        EXPECT_EQ(known->state, core::EncoderFound::runs);
        EXPECT_EQ(known->forms, EncoderForms::current);
        EXPECT_EQ(known->resolved_path, program);
    } else {
        EXPECT_EQ(known, std::nullopt);
    }
    // Holds for both outcomes: a line that does not match makes the program unknown but does not
    // start it.
    EXPECT_EQ(runs(), 0u);
}

// Puts the size between the two halves of a line: 52 between "current 1700000000.000005000 " and "
// /tmp/t/encoder\n" completes an entry.
std::string with_size(const char* before_size, long long size, const std::string& after_size) {
    return before_size + std::to_string(size) + after_size;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ProbeCacheLines,
    ::testing::Values(CacheText{"Matching",
                                [](const std::string& p, long long s) {
                                    return with_size("current 1700000000.000005000 ", s, " " + p + "\n");
                                },
                                true},
                      CacheText{"AmongLinesThatDoNotParse",
                                [](const std::string& p, long long s) {
                                    // Each bad line fails in its own way: empty, stray bytes, no
                                    // time, no size, seconds that are no number, 5000 characters
                                    // without a field, a relative path. None of them may keep the
                                    // good line at the end from being found.
                                    return std::string("\n\x01\xff garbage\ncurrent\ncurrent 1700000000.000005000\n") +
                                           std::string("current x.000005000 1 /bin/sh\n") + std::string(5000, 'x') +
                                           "\n" + "current 1700000000.000005000 12 relative/path\n" +
                                           with_size("current 1700000000.000005000 ", s, " " + p + "\n");
                                },
                                true},
                      CacheText{"OtherSeconds",
                                [](const std::string& p, long long s) {
                                    return with_size("current 1700000001.000005000 ", s, " " + p + "\n");
                                },
                                false},
                      CacheText{"OtherNanoseconds",
                                [](const std::string& p, long long s) {
                                    return with_size("current 1700000000.000005001 ", s, " " + p + "\n");
                                },
                                false},
                      CacheText{"NanosecondsNotInNineDigits",
                                [](const std::string& p, long long s) {
                                    // Read as a plain number 5000 would be the right count of
                                    // nanoseconds, but as a fraction it is half a second, so only
                                    // the nine-digit form is accepted.
                                    return with_size("current 1700000000.5000 ", s, " " + p + "\n");
                                },
                                false},
                      CacheText{"OtherSize",
                                [](const std::string& p, long long s) {
                                    return with_size("current 1700000000.000005000 ", s + 1, " " + p + "\n");
                                },
                                false},
                      CacheText{"OtherPath",
                                [](const std::string& p, long long s) {
                                    // The program's path is only the beginning of this one, so the
                                    // comparison has to cover the whole rest of the line.
                                    return with_size("current 1700000000.000005000 ", s, " " + p + "2\n");
                                },
                                false},
                      CacheText{"UnknownFormsName",
                                [](const std::string& p, long long s) {
                                    return with_size("newest 1700000000.000005000 ", s, " " + p + "\n");
                                },
                                false},
                      CacheText{"LineCutShort",
                                [](const std::string& p, long long s) {
                                    // All fields match, but without its newline the line may have
                                    // been cut off in the middle of a longer path, so it is not
                                    // believed.
                                    return with_size("current 1700000000.000005000 ", s, " " + p);
                                },
                                false}),
    ParamName{});

TEST_F(EncoderProbe, UnreadableCacheIsReplacedByOneThatReads) {
    const std::string program = counting_encoder();
    std::filesystem::create_directories(dir.file("cache/Kovrel"));
    // The s suffix makes a std::string of the full length; as a plain literal the text would end
    // at its first zero byte and the file would start out empty of them.
    write_file(cache_file(), "\0\0\0current 1 2 /x\r\n\xfe\xff"s + std::string(100000, '\n'));

    EXPECT_EQ(known_encoder(program), std::nullopt);
    EXPECT_EQ(learn_encoder(program).forms, EncoderForms::current);
    // The whole file is compared, so nothing of the old content may survive next to the new line.
    EXPECT_EQ(read_file(cache_file()), cache_line("current", program));
}

TEST_F(EncoderProbe, CacheKeepsTheNewestEntries) {
    std::filesystem::create_directories(dir.file("cache/Kovrel"));
    std::string old_lines;
    // 64 entries fill the cache to its limit. Their programs do not exist, yet the entries are
    // kept, so it is only their number that pushes one out.
    for (int entry = 0; entry < 64; ++entry) {
        old_lines += "classic 1.000000000 1 /nonexistent/encoder-" + std::to_string(entry) + "\n";
    }
    write_file(cache_file(), old_lines);
    const std::string program = counting_encoder();

    ASSERT_EQ(learn_encoder(program).state, core::EncoderFound::runs);

    // The first line, encoder-0, is the oldest and drops out; encoder-1 to encoder-63 keep their
    // order and the new line goes last, which makes 64 again.
    const std::string expected = old_lines.substr(old_lines.find('\n') + 1) + cache_line("current", program);
    EXPECT_EQ(read_file(cache_file()), expected);
}

TEST_F(EncoderProbe, CacheThatCannotBeWrittenIsNoError) {
    // A plain file where the cache folder should be: no folder can be created below it, whatever
    // rights the user running the test has.
    write_file(dir.file("not-a-folder"), "");
    const ScopedEnv cache_in_a_file("XDG_CACHE_HOME", dir.file("not-a-folder"));
    const std::string program = counting_encoder();

    const EncoderInfo learned = learn_encoder(program);

    EXPECT_EQ(learned.state, core::EncoderFound::runs);
    EXPECT_EQ(learned.forms, EncoderForms::current);
    EXPECT_EQ(read_file(dir.file("not-a-folder")), "");
    // With no cache file to read, this answer can only come from the memory of the running
    // process.
    const std::optional<EncoderInfo> known = known_encoder(program);
    ASSERT_TRUE(known.has_value());
    EXPECT_EQ(known->forms, EncoderForms::current);
}

struct CacheHome {
    std::string name;
    // No value removes the variable, which is a different case from setting it to an empty text.
    std::optional<std::string> xdg_cache_home;  // "{dir}" stands for the test's folder
    std::string file;                           // where the cache ends up, under the test's folder
};

class ProbeCacheHome : public EncoderProbe, public ::testing::WithParamInterface<CacheHome> {
  protected:
    // Set for every row, so that a wrong fallback also ends up in the test's folder and not in the
    // user's home.
    ScopedEnv home{"HOME", dir.file("home")};
};

TEST_P(ProbeCacheHome, FollowsTheBaseDirectoryRules) {
    std::optional<std::string> xdg = GetParam().xdg_cache_home;
    if (xdg) {
        xdg = in_dir(*xdg, dir);
    }
    // Lies over the value set by the fixture and is undone first, at the end of the test body.
    const ScopedEnv cache_folder("XDG_CACHE_HOME", xdg);
    const std::string program = counting_encoder();

    ASSERT_EQ(learn_encoder(program).state, core::EncoderFound::runs);

    EXPECT_EQ(read_file(dir.file(GetParam().file)), cache_line("current", program));
}

// An unset, empty or relative setting falls back to .cache in HOME. A slash at the end of an
// absolute one makes no difference to the file that is used.
INSTANTIATE_TEST_SUITE_P(Settings, ProbeCacheHome,
                         ::testing::Values(CacheHome{"Unset", std::nullopt, "home/.cache/Kovrel/encoders"},
                                           CacheHome{"Empty", "", "home/.cache/Kovrel/encoders"},
                                           CacheHome{"RelativeIsIgnored", "xdg", "home/.cache/Kovrel/encoders"},
                                           CacheHome{"Absolute", "{dir}/xdg", "xdg/Kovrel/encoders"},
                                           CacheHome{"TrailingSlash", "{dir}/xdg/", "xdg/Kovrel/encoders"}),
                         ParamName{});

}  // namespace
}  // namespace kovrel::runner
