// Runs the built kovrel-cli as a user would, with a home folder of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/field_access.h"
#include "core/field_table.h"
#include "tests/support/c_strings.h"
#include "tests/support/files.h"
#include "tests/support/hostile_values.h"
#include "tests/support/known_jobs.h"
#include "tests/support/rows.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

// POSIX leaves this declaration to the program that uses it. run() copies the list for its child,
// so a variable that a test sets in its own process reaches kovrel-cli too.
extern char** environ;

namespace kovrel::cli {
namespace {

using test_support::PrintTo;

namespace fs = std::filesystem;

using test_support::read_file;
using test_support::write_file;

// The separator closes a part rather than standing between two: "a\nb\n" gives "a" and "b", and an
// empty text gives no parts. Text after the last separator fails the test and is not returned, so
// a last line that lost its line feed does not pass unseen.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == separator) {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    EXPECT_EQ(part, "") << "text does not end with its separator";
    return parts;
}

struct RunResult {
    // Stays at -1 for a program that a signal ended, which no exit code of a program can equal:
    // those run from 0 to 255.
    int exit_code = -1;
    std::string out;
    std::string err;
};

// A home folder of its own (with no default settings file until a test writes one) and a way to run programs
// in it with standard output and error caught in files.
class CliTest : public ::testing::Test {
  protected:
    // Standard output goes to a file that the result then holds, or to `out_device` when one is named. Standard
    // input is the test's own, or `in_fd` when one is given; `while_running` runs once the program has started.
    RunResult run(const std::vector<std::string>& argv, const char* out_device = nullptr, int in_fd = -1,
                  const std::function<void()>& while_running = {}) const {
        // The tester's own home and XDG folders are taken out. Left in, an XDG variable could lead
        // the program past the new HOME to the tester's real settings, and the results would then
        // differ from one machine to the next.
        std::vector<std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view line(*entry);
            if (!line.starts_with("HOME=") && !line.starts_with("XDG_CONFIG_HOME=") &&
                !line.starts_with("XDG_CACHE_HOME=")) {
                env.emplace_back(line);
            }
        }
        env.push_back("HOME=" + home_.path().string());
        env.push_back("RECORD_FILE=" + (home_.path() / "record").string());
        // Both arrays are built before the fork, so that the child has nothing to allocate between
        // fork and execve. They must live until then, as the child uses them through its copy of
        // this memory.
        const test_support::CStrings c_argv(argv);
        const test_support::CStrings c_env(std::move(env));
        const std::string out_path = out_device != nullptr ? out_device : (home_.path() / "stdout").string();
        const std::string err_path = (home_.path() / "stderr").string();

        const pid_t child = ::fork();
        if (child == 0) {
            // Redirected in the child, so that the test's own descriptors and working folder stay
            // as they are. A step that fails ends the child with 127, which the test then sees as
            // the exit code. The change of folder makes relative names in the arguments fall in
            // the home folder.
            const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0 ||
                (in_fd >= 0 && ::dup2(in_fd, STDIN_FILENO) < 0) || ::chdir(home_.path().c_str()) != 0) {
                ::_exit(127);
            }
            ::execve(c_argv.data()[0], c_argv.data(), c_env.data());
            ::_exit(127);
        }
        // Called in the parent while the child may already be waiting for input, which is how a
        // test feeds a pipe. The hang guard below does not count yet, so the callback must put a
        // limit on its own waits.
        if (while_running) {
            while_running();
        }
        // A program that hangs is killed after a guard far longer than any run takes, and fails the test.
        constexpr int hang_guard_ms = 60000;
        // A pidfd becomes readable when its process ends, which gives poll a wait with a time
        // limit; waitpid has none. When the descriptor cannot be had it is -1, and waitpid below
        // waits without a guard.
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
        pollfd ended{pidfd, POLLIN, 0};
        // poll returns 0 for a timeout alone, so an error does not count as a hang. The kill has
        // to come before waitpid, which would otherwise wait for the hung program without end.
        const bool hung = pidfd >= 0 && ::poll(&ended, 1, hang_guard_ms) == 0;
        if (hung) {
            ::kill(child, SIGKILL);
        }
        if (pidfd >= 0) {
            ::close(pidfd);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        RunResult result;
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // A device is not read back: /dev/full, for one, would go on giving zero bytes without
        // end.
        result.out = out_device != nullptr ? "" : read_file(out_path);
        // The marker goes in front of what the program wrote, so that a test comparing standard
        // error with a fixed text fails with the cause in sight.
        result.err = (hung ? "(hung, killed)\n" : "") + read_file(err_path);
        return result;
    }

    RunResult cli(const std::vector<std::string>& args, const char* out_device = nullptr, int in_fd = -1,
                  const std::function<void()>& while_running = {}) const {
        // execve searches no PATH, so KOVREL_CLI has to be a path to the program and not a bare
        // name.
        std::vector<std::string> argv{KOVREL_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv, out_device, in_fd, while_running);
    }

    const fs::path& home() const { return home_.path(); }

  private:
    // gtest builds a new fixture object for each test and each row of a table, so files that one
    // of them leaves behind are not seen by the next.
    test_support::TempDir home_;
};

// --set arguments for a list of NAME=VALUE changes.
std::vector<std::string> with_sets(std::vector<std::string> args, const std::vector<std::string>& changes) {
    // A change travels as one argument whatever it holds, since no shell lies between the test and
    // the program: spaces and quotes in a value need no escaping.
    for (const std::string& change : changes) {
        args.push_back("--set");
        args.push_back(change);
    }
    return args;
}

// The added changes come last, so they win for a field that both lists set.
std::vector<std::string> plus(std::vector<std::string> changes, const std::vector<std::string>& more) {
    changes.insert(changes.end(), more.begin(), more.end());
    return changes;
}

// Every field of `settings` as a --set change, so a run holds exactly them whatever it starts from.
std::vector<std::string> every_field_of(core::EncodeSettings settings) {
    const core::SettingsAccess access(settings);
    std::vector<std::string> changes;
    for (const core::FieldInfo* f : core::fields_in_file_order()) {
        // A field that is empty gives "NAME=", a change that empties it. Leaving such fields out
        // would let the run keep the value it started with.
        changes.push_back(std::string(f->name) + "=" + core::value_text(access, *f));
    }
    return changes;
}

class KnownJobs : public CliTest, public ::testing::WithParamInterface<test_support::KnownJob> {};

// The output is compared as a whole, line feeds included, so a doubled space, a missing pass or an
// extra line fails as surely as a wrong option does. The jobs and their lines come as pairs from
// the test support's table.
TEST_P(KnownJobs, CommandsComeOutByteForByte) {
    const RunResult result = cli(with_sets({"commands", "--forms", "classic"}, every_field_of(GetParam().settings)));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    std::string expected;
    for (const std::string& line : GetParam().commands) {
        expected += line + "\n";
    }
    EXPECT_EQ(result.out, expected);
}

// The row's name becomes part of the test's name, for which gtest takes letters, digits and
// underscores, and no name twice. A name with a space or a dash would stop the suite from being
// set up.
INSTANTIATE_TEST_SUITE_P(Classic, KnownJobs, ::testing::ValuesIn(test_support::known_jobs()),
                         [](const auto& row) { return row.param.name; });

// Today's encoder keeps a three-pass job's temporary files in the job's own folder, named by its pattern.
TEST_F(CliTest, CommandsForTodaysEncoderShowTheJobsFolder) {
    const RunResult result =
        cli(with_sets({"commands", "--forms", "current"}, every_field_of(test_support::three_pass_mp3_job())));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::vector<std::string> lines = split(result.out, '\n');
    // An ASSERT, since the lines are indexed below: with fewer than three, the test has to end
    // here.
    ASSERT_EQ(lines.size(), 3u);
    // The folder that holds the job's folder depends on the machine, so the search begins at the
    // slash after it. The six X are what mkdtemp replaces: the pattern is printed, not the name of
    // a folder that was made.
    EXPECT_NE(
        lines[0].find("/kovrel-job-XXXXXX/frameno.avi\"  -ovc frameno  -oac mp3lame -lameopts vbr=2:q=4:aq=2:vol=0 "),
        std::string::npos)
        << lines[0];
    // The sound is encoded once, in the first pass, into frameno.avi. The last pass takes it from
    // there with -audiofile and copies it, so both halves of that arrangement are looked for.
    EXPECT_NE(lines[2].find("vcodec=mpeg4:vpass=2:vbitrate=1000   -audiofile \""), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find("/kovrel-job-XXXXXX/frameno.avi\" -oac copy  "), std::string::npos) << lines[2];
}

TEST_F(CliTest, SaveWithoutDefaultFileWritesTheFirstStartFile) {
    const RunResult result = cli({"save", "first.prefs"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    const std::string saved = read_file(home() / "first.prefs");
    // Checked apart from the comparison below, which two empty texts would pass as well.
    EXPECT_EQ(saved.size(), 214u);
    EXPECT_EQ(saved, read_file(KOVREL_FIRST_START_FILE));
}

TEST_F(CliTest, ShowPrintsEveryFieldInFileOrderThenTheFormatsFields) {
    // Each change has its own point: only the first "=" parts the name from the value, so vrc_eq
    // gets "a b=c"; 99 is beyond what dvd_unit takes; and container belongs to the formats'
    // fields, which are listed after the others.
    const RunResult result = cli({"show", "--set", "vrc_eq=a b=c", "--set", "dvd_unit=99", "--set", "container=mkv"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "kovrel-cli: --set dvd_unit=99: kept within 0..15: 15\n");
    const std::vector<std::string> lines = split(result.out, '\n');
    ASSERT_EQ(lines.size(), static_cast<size_t>(core::all_field_count));
    for (size_t i = 0; i < lines.size(); ++i) {
        // Indexes 0 to 79 are the fields of the settings file, and index 80 is the first of the
        // formats' fields. That one is container, which was given as mkv and is printed as its
        // number, 2.
        const std::string name(i < 80 ? core::fields_in_file_order()[i]->name : core::formats_fields()[i - 80].name);
        EXPECT_TRUE(lines[i].starts_with(name + "=")) << lines[i];
    }
    EXPECT_EQ(lines[80], "container=2");
    EXPECT_EQ(lines[0], "mencoder_exe=mencoder");
    EXPECT_EQ(lines[1], "save_path=");
    EXPECT_EQ(lines[7], "dvd_unit=15");  // the field's limit, as a loaded line
    EXPECT_EQ(lines[9], "video_codec=1");
    EXPECT_EQ(lines[14], "vqscale_enabled=1");
    EXPECT_EQ(lines[57], "vrc_eq=a b=c");
}

TEST_F(CliTest, DefaultSettingsFileIsWhatARunStartsFrom) {
    // save makes no folder that is missing, as the SaveIntoMissingFolder row shows, so the default
    // file's folder has to be there first.
    fs::create_directories(home() / ".config");
    // ENVARC:Kovrel.prefs is the default settings file's name for kovrel-cli, and stands for
    // .config/Kovrel.prefs in the home folder. The show below names no file and must find these
    // values all the same.
    ASSERT_EQ(cli({"save", "ENVARC:Kovrel.prefs", "--set", "srcfile=from default", "--set", "video_codec=2"}).exit_code,
              0);
    const std::string shown = cli({"show"}).out;
    // The line feed in front ties the match to the start of a line, so that a field whose name
    // merely ends in srcfile could not satisfy it.
    EXPECT_NE(shown.find("\nsrcfile=from default\n"), std::string::npos);
    EXPECT_NE(shown.find("\nvideo_codec=2\n"), std::string::npos);
}

TEST_F(CliTest, FileGivenWithDashFIsLoadedAndSetsComeAfterIt) {
    write_file(home() / "job.prefs", read_file(KOVREL_FIRST_START_FILE));
    // srcfile is set twice to fix the order: changes apply from left to right after the file is
    // loaded, and the last one stays.
    const RunResult result = cli({"show", "-f", "job.prefs", "--set", "srcfile=a", "--set", "srcfile=b"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("\nsrcfile=b\n"), std::string::npos);
}

struct ExitCase {
    std::string name;
    std::vector<std::string> args;
    // As the rows have it, 2 is for arguments that cannot be taken, a settings file that does not
    // load among them; 1 is for a job or an output that fails; 0 is for success.
    int exit_code = 0;
    std::string err_start;  // what standard error begins with
    // Compared as a whole, unlike standard error: an empty text also checks that a refused call
    // prints nothing that could be taken for its result.
    std::string out;
};

class ExitCodes : public CliTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitCodes, MatchTheOutcome) {
    const RunResult result = cli(GetParam().args);
    EXPECT_EQ(result.exit_code, GetParam().exit_code);
    // The start is enough for messages that end in a list or a pointer to the help. An empty start
    // matches any text, so a row with one says nothing about standard error.
    EXPECT_TRUE(result.err.starts_with(GetParam().err_start)) << result.err;
    EXPECT_EQ(result.out, GetParam().out);
}

// When two arguments are wrong, a row fixes which one is told: for "list -x" the verb, for "show
// -xf a" the -x. LaterPassFails has both an error and an output, as the first pass's line is
// already printed when the empty destination stops the rest. Messages cut after an opening
// parenthesis leave the help text that follows out of the comparison.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ExitCodes,
    ::testing::Values(
        ExitCase{"NoVerb", {}, 2, "kovrel-cli: no verb", ""},
        ExitCase{"UnknownVerb", {"list"}, 2, "kovrel-cli: unknown verb list", ""},
        ExitCase{"UnknownField", {"show", "--set", "nosuch=1"}, 2, "kovrel-cli: unknown field nosuch\n", ""},
        ExitCase{"SetWithoutValue", {"show", "--set", "srcfile"}, 2, "kovrel-cli: --set needs", ""},
        ExitCase{"FileMissingItsName", {"commands", "-f"}, 2, "kovrel-cli: -f needs", ""},
        ExitCase{"UnknownOption", {"show", "-x"}, 2, "kovrel-cli: unknown option -x", ""},
        ExitCase{"SaveWithoutOut", {"save"}, 2, "kovrel-cli: save needs", ""},
        ExitCase{"ShowWithExtraArgument", {"show", "extra"}, 2, "kovrel-cli: unexpected argument extra", ""},
        ExitCase{"UnopenableFile", {"show", "-f", "absent.prefs"}, 2, "kovrel-cli: cannot load", ""},
        ExitCase{"ShortFile", {"show", "-f", KOVREL_SEVENTY_NINE_LINES_FILE}, 2, "bad file\nkovrel-cli: cannot", ""},
        ExitCase{"EmptyEncoder",
                 {"commands", "--set", "mencoder_exe=", "--set", "srcfile=in.avi", "--set", "destfile=out.avi"},
                 1,
                 "you forget to fill mencoder exe string\n",
                 ""},
        ExitCase{
            "LaterPassFails",
            {"commands", "--forms", "classic", "--set", "autopass=2", "--set", "srcfile=in.avi", "--set", "destfile="},
            1,
            "you forget to fill the output string\n",
            "\"mencoder\" \"in.avi\" -o frameno.avi  -ovc frameno  -oac copy  \n"},
        // The built-in source and destination are no files to encode, but the commands show them as they stand.
        ExitCase{
            "BuiltInSourceInCommands",
            {"commands", "--forms", "classic"},
            0,
            "",
            "\"mencoder\" \"srcfile\" -o \"destfile\"  -ovc lavc -lavcopts vcodec=mpeg4:vqscale=4   -oac copy  \n"},
        ExitCase{"BuiltInSourceInEncode",
                 {"encode", "--forms", "classic"},
                 1,
                 "kovrel-cli: no source file is chosen: give it with --set srcfile=FILE\n",
                 ""},
        ExitCase{"SetLongerThanItsField",
                 {"show", "--set", "vrc_maxrate=1234567890"},
                 2,
                 "kovrel-cli: --set vrc_maxrate: the value is 10 bytes, longer than the 9 bytes vrc_maxrate holds: "
                 "use a shorter value (",
                 ""},
        ExitCase{"SaveIntoMissingFolder", {"save", "no/such/folder.prefs"}, 1, "failed to open save file\n", ""},
        ExitCase{"UnknownForms", {"commands", "--forms", "old"}, 2, "kovrel-cli: --forms needs classic or current", ""},
        ExitCase{"MissingEncoder",
                 {"commands", "--set", "mencoder_exe=/nonexistent/mencoder"},
                 1,
                 "kovrel-cli: the encoder program \"/nonexistent/mencoder\" cannot be found: install the mencoder "
                 "package, or set mencoder exe to the program\n",
                 ""},
        // getopt_long's ways: a value after "=", options anywhere, "--" before operands only.
        ExitCase{"SetAtTheEnd", {"show", "--set"}, 2, "kovrel-cli: --set needs NAME=VALUE", ""},
        ExitCase{"SetJoinedWithoutEquals", {"show", "--set=srcfile"}, 2, "kovrel-cli: --set needs NAME=VALUE", ""},
        ExitCase{"FormsAtTheEnd", {"commands", "--forms"}, 2, "kovrel-cli: --forms needs classic or current", ""},
        ExitCase{"FileGivenTwice", {"show", "-f", "a", "-fb"}, 2, "kovrel-cli: -f given twice", ""},
        ExitCase{"UnknownLongOption", {"show", "--bogus=1"}, 2, "kovrel-cli: unknown option --bogus=1 (", ""},
        ExitCase{"HelpWithAValue", {"--help=x"}, 2, "kovrel-cli: unknown option --help=x (", ""},
        ExitCase{"UnknownLetterInAGroup", {"show", "-xf", "a"}, 2, "kovrel-cli: unknown option -x (", ""},
        ExitCase{"UnknownVerbBeforeABadOption", {"list", "-x"}, 2, "kovrel-cli: unknown verb list (", ""},
        ExitCase{"OptionAfterDoubleDash", {"show", "--", "-f", "a"}, 2, "kovrel-cli: unexpected argument -f (", ""},
        ExitCase{"SecondOutAfterDoubleDash", {"save", "a", "--", "-b"}, 2, "kovrel-cli: save needs", ""},
        ExitCase{"BatchWithoutSources", {"batch", "-j", "2"}, 2, "kovrel-cli: batch needs at least one SOURCE", ""},
        ExitCase{
            "JobsNotANumber", {"batch", "-j", "two", "a.mpg"}, 2, "kovrel-cli: -j needs a number of jobs of 1", ""},
        ExitCase{"JobsZero", {"batch", "-j0", "a.mpg"}, 2, "kovrel-cli: -j needs a number of jobs of 1", ""},
        ExitCase{
            "JobsPartlyANumber", {"batch", "-j", "2x", "a.mpg"}, 2, "kovrel-cli: -j needs a number of jobs of 1", ""},
        ExitCase{"JobsAtTheEnd", {"batch", "a.mpg", "-j"}, 2, "kovrel-cli: -j needs a number of jobs (", ""},
        ExitCase{"DestAtTheEnd", {"batch", "a.mpg", "--dest"}, 2, "kovrel-cli: --dest needs a PATTERN", ""},
        ExitCase{"EmptyDest", {"batch", "--dest=", "a.mpg"}, 2, "kovrel-cli: --dest needs a PATTERN", ""},
        ExitCase{"UnknownPlaceholder",
                 {"batch", "--dest", "{base}.avi", "a.mpg"},
                 2,
                 "kovrel-cli: --dest knows only {dir}, {stem} and {name}",
                 ""},
        ExitCase{"UnclosedPlaceholder",
                 {"batch", "--dest", "out/{stem", "a.mpg"},
                 2,
                 "kovrel-cli: --dest knows only {dir}, {stem} and {name}",
                 ""},
        ExitCase{"PrintForAnotherVerb", {"commands", "--print"}, 2, "kovrel-cli: --print is for batch only", ""},
        ExitCase{"JobsForAnotherVerb", {"encode", "-j", "2"}, 2, "kovrel-cli: -j is for batch only", ""},
        ExitCase{"ChunksForAnotherVerb",
                 {"show", "--chunks", "4"},
                 2,
                 "kovrel-cli: --chunks is for commands, encode and",
                 ""},
        ExitCase{"ChunksZero", {"encode", "--chunks=0"}, 2, "kovrel-cli: --chunks needs a number of chunks of 1", ""},
        ExitCase{"ChunksNotANumber", {"encode", "--chunks", "all"}, 2, "kovrel-cli: --chunks needs a number of", ""},
        ExitCase{"ChunksAtTheEnd", {"encode", "--chunks"}, 2, "kovrel-cli: --chunks needs a number of chunks", ""},
        ExitCase{"BatchWithAnUnknownField",
                 {"batch", "--set", "nosuch=1", "a.mpg"},
                 2,
                 "kovrel-cli: unknown field nosuch\n",
                 ""},
        ExitCase{
            "BatchWithAnUnloadableFile", {"batch", "-f", "absent.prefs", "a.mpg"}, 2, "kovrel-cli: cannot load", ""},
        // A choice's value that is neither its entry's text nor a number is not read as 0.
        ExitCase{"ChoiceByAWordItDoesNotHave",
                 {"show", "--set", "video_codec=mpeg4"},
                 2,
                 "kovrel-cli: --set video_codec=mpeg4: video_codec is one of frameno, mpeg4(lavc) or msmpeg4(lavc), "
                 "or its number 0..2 as show prints it (kovrel-cli --help explains the usage)\n",
                 ""},
        ExitCase{"ChoiceByANumberWithMore",
                 {"commands", "--set", "audio_codec=2x"},
                 2,
                 "kovrel-cli: --set audio_codec=2x: audio_codec is one of copy, pcm or mp3lame, or its number",
                 ""},
        ExitCase{"BatchChoiceByAWordItDoesNotHave",
                 {"batch", "--print", "--set", "audio_codec=mp3", "a.mpg"},
                 2,
                 "kovrel-cli: --set audio_codec=mp3: audio_codec is one of copy",
                 ""},
        // With the forms given, the lines are those the encoder would get: it need not be there.
        ExitCase{"FormsGivenWithoutTheEncoder",
                 {"commands", "--forms", "classic", "--set", "mencoder_exe=/nonexistent/mencoder", "--set",
                  "srcfile=in.avi", "--set", "destfile=out.avi"},
                 0,
                 "",
                 "\"/nonexistent/mencoder\" \"in.avi\" -o \"out.avi\"  -ovc lavc -lavcopts vcodec=mpeg4:vqscale=4   "
                 "-oac copy  \n"},
        ExitCase{"VerboseForAnotherVerb", {"batch", "-v", "a.mpg"}, 2, "kovrel-cli: -v is for encode only", ""},
        ExitCase{"UnknownPreset",
                 {"show", "--preset", "nosuch"},
                 2,
                 "kovrel-cli: --preset nosuch: there is no preset of that name: give one of \"Audio only, copied\", ",
                 ""},
        ExitCase{"PresetWithoutItsName", {"show", "--preset"}, 2, "kovrel-cli: --preset needs a NAME", ""},
        ExitCase{"RefusedForToday",
                 {"commands", "--forms", "current", "--set", "mbqmax_enabled=1"},
                 1,
                 "kovrel-cli: mbqmax is not taken by this mencoder: switch it off\n",
                 ""}),
    [](const auto& row) { return row.param.name; });

struct PrintCase {
    std::string name;
    std::vector<std::string> args;  // after "batch --print"
    std::string out;
};

class BatchPrint : public CliTest, public ::testing::WithParamInterface<PrintCase> {};

// What a runner such as GNU parallel gets: a kovrel-cli encode line per job, each word as the shell must see it.
TEST_P(BatchPrint, GivesOneEncodeLinePerJob) {
    // Made for each row, though only the one that gives -f reads it. The space in its name makes
    // the printed line need quotes.
    fs::copy_file(KOVREL_FIRST_START_FILE, home() / "my settings.prefs");
    std::vector<std::string> args = {"batch", "--print"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const RunResult result = cli(args);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, GetParam().out);
}

// A source's last extension gives way to the container's, so videos/a.b.mpg becomes
// videos/a.b.avi; where that would be the source itself, as for films/d.avi, the name gets
// -encoded. What concerns the batch as a whole (-j, --keep-logs) is not in the lines, and the last
// --chunks holds for both sources, wherever it stands. The shell expands nothing within single
// quotes, so a word with metacharacters is put in them, and a quote of its own becomes '\'':
// closed, escaped and opened again.
INSTANTIATE_TEST_SUITE_P(
    Jobs, BatchPrint,
    ::testing::Values(
        // The destination the window suggests for the same source.
        PrintCase{"DefaultDestination",
                  {"videos/a.b.mpg", "c.mkv", "films/d.avi"},
                  "kovrel-cli encode --set srcfile=videos/a.b.mpg --set destfile=videos/a.b.avi\n"
                  "kovrel-cli encode --set srcfile=c.mkv --set destfile=c.avi\n"
                  "kovrel-cli encode --set srcfile=films/d.avi --set destfile=films/d-encoded.avi\n"},
        // The container asked for names the destinations, from a --set or from the settings file.
        PrintCase{
            "DefaultDestinationOfTheContainer",
            {"--set", "container=mkv", "videos/a.b.mpg", "films/d.mkv"},
            "kovrel-cli encode --set container=mkv --set srcfile=videos/a.b.mpg --set destfile=videos/a.b.mkv\n"
            "kovrel-cli encode --set container=mkv --set srcfile=films/d.mkv --set destfile=films/d-encoded.mkv\n"},
        PrintCase{"EveryPlaceholder",
                  {"--dest", "{dir}/{stem}/{name}.avi", "/media/clip.mpg"},
                  "kovrel-cli encode --set srcfile=/media/clip.mpg --set destfile=/media/clip/clip.mpg.avi\n"},
        PrintCase{"TheBatchsSettingsInOrder",
                  {"-f", "my settings.prefs", "--set", "autopass=2", "--forms", "classic", "--set", "vqscale=3", "-j",
                   "4", "--keep-logs", "a.mpg"},
                  "kovrel-cli encode -f 'my settings.prefs' --set autopass=2 --set vqscale=3 --forms classic --set "
                  "srcfile=a.mpg --set destfile=a.avi\n"},
        PrintCase{"SplitJobs",
                  {"--chunks", "auto", "a.mpg", "--chunks=6", "b.mpg"},
                  "kovrel-cli encode --chunks 6 --set srcfile=a.mpg --set destfile=a.avi\n"
                  "kovrel-cli encode --chunks 6 --set srcfile=b.mpg --set destfile=b.avi\n"},
        PrintCase{"ShellMetacharacters",
                  {"--dest", "out/{stem}.avi", "--set", "dvd_device=", "it's $HOME; `x`.mpg"},
                  "kovrel-cli encode --set dvd_device= --set 'srcfile=it'\\''s $HOME; `x`.mpg' --set "
                  "'destfile=out/it'\\''s $HOME; `x`.avi'\n"}),
    [](const auto& row) { return row.param.name; });

class Help : public CliTest, public ::testing::WithParamInterface<std::vector<std::string>> {};

// --help wins over whatever else the arguments hold.
TEST_P(Help, GoesToStandardOutput) {
    const RunResult result = cli(GetParam());
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    // A sample of verbs and options, not the whole text, so the help can be reworded without
    // touching this test. A missing one is named in the failure.
    for (const char* verb : {"show", "commands", "save OUT", "encode", "batch", "-f FILE", "--set NAME=VALUE",
                             "--dest PATTERN", "--print", "--print0", "--chunks N|auto"}) {
        EXPECT_NE(result.out.find(verb), std::string::npos) << verb;
    }
}

// In the third row an unknown verb and an unknown option come first; without --help, either would
// end the run with code 2. The last row shortens the option to --he, which still fits no other.
INSTANTIATE_TEST_SUITE_P(Asked, Help,
                         ::testing::Values(std::vector<std::string>{"--help"}, std::vector<std::string>{"-h"},
                                           std::vector<std::string>{"list", "-x", "--help"},
                                           std::vector<std::string>{"show", "--he"}));

struct SpellingCase {
    std::string name;
    std::vector<std::string> args;
};

// gtest finds this function through the type's namespace, so it has to stay beside the struct.
// Without it, a failing row would be shown as the bytes of its struct.
void PrintTo(const SpellingCase& c, std::ostream* out) {
    *out << c.name;
}

class OptionSpellings : public CliTest, public ::testing::WithParamInterface<SpellingCase> {};

// Each spelling sets srcfile to "-in=x" and destfile to "b".
TEST_P(OptionSpellings, SetTheSameFields) {
    const RunResult result = cli(GetParam().args);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // The value begins with a dash and holds a "=" of its own: it would come out cut, or be taken
    // for an option, if a spelling were parsed in the wrong place.
    EXPECT_NE(result.out.find("\nsrcfile=-in=x\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\ndestfile=b\n"), std::string::npos) << result.out;
}

// getopt_long accepts a shortened long option as long as it can mean one option only, so --se and
// even --s stand for --set. Another long option beginning with "s" would make --s ambiguous and
// fail the last row.
INSTANTIATE_TEST_SUITE_P(
    Accepted, OptionSpellings,
    ::testing::Values(SpellingCase{"ValueAfterASpace", {"show", "--set", "srcfile=-in=x", "--set", "destfile=b"}},
                      SpellingCase{"ValueAfterEquals", {"show", "--set=srcfile=-in=x", "--set=destfile=b"}},
                      SpellingCase{"OptionsBeforeTheVerb", {"--set", "srcfile=-in=x", "show", "--set=destfile=b"}},
                      SpellingCase{"UniqueAbbreviation", {"show", "--se", "srcfile=-in=x", "--s=destfile=b"}}),
    [](const auto& row) { return row.param.name; });

// A path is never cut: one that fills its field is kept whole, and one byte more is refused, naming both sizes.
TEST_F(CliTest, SetKeepsAPathThatFitsAndRefusesALongerOne) {
    // 501 bytes is what a path field holds, as the message below says; the "b" added later is the
    // one byte too many.
    const std::string fits(501, 'a');
    const RunResult kept = cli({"show", "--set", "srcfile=" + fits});
    EXPECT_EQ(kept.exit_code, 0) << kept.err;
    EXPECT_NE(kept.out.find("\nsrcfile=" + fits + "\n"), std::string::npos);
    // Asked of save rather than show, so that the refusal can also be seen to come before a file
    // is written, which the last line checks.
    const RunResult refused = cli({"save", "out.prefs", "--set", "destfile=" + fits + "b"});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.err,
              "kovrel-cli: --set destfile: the value is 502 bytes, longer than the 501 bytes destfile holds: use a "
              "shorter path (kovrel-cli --help explains the usage)\n");
    EXPECT_FALSE(fs::exists(home() / "out.prefs"));
}

// A script may run kovrel-cli with POSIXLY_CORRECT set: the options after OUT still count.
TEST_F(CliTest, OptionsAfterTheOperandsCountWhateverTheEnvironment) {
    // Set in the test's own process, from where run() copies it to the child. With this variable
    // getopt_long by itself stops at the first operand, and --set would then be left over as an
    // argument.
    const test_support::ScopedEnv posix("POSIXLY_CORRECT", "1");
    ASSERT_EQ(cli({"save", "out.prefs", "--set", "srcfile=after"}).exit_code, 0);
    // A settings file holds the values alone, one to a line, so the value is looked for between
    // two line feeds and without its name.
    EXPECT_NE(read_file(home() / "out.prefs").find("\nafter\n"), std::string::npos);
}

TEST_F(CliTest, DoubleDashLetsOutBeginWithADash) {
    const RunResult result = cli({"save", "--", "-first.prefs"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // A relative OUT falls in the home folder, where run() starts the program. Without the "--",
    // the name would be read as a group of options beginning with -f.
    EXPECT_EQ(read_file(home() / "-first.prefs"), read_file(KOVREL_FIRST_START_FILE));
}

class LostOutput : public CliTest, public ::testing::WithParamInterface<std::vector<std::string>> {};

// A full disk under `kovrel-cli show > file` must not pass for a complete listing.
TEST_P(LostOutput, FailsWhenStandardOutputCannotBeWritten) {
    // /dev/full opens like a file, but a write to it fails with ENOSPC, just as on a full disk.
    // Standard error still goes to its own file, so the message can be checked.
    const RunResult result = cli(GetParam(), "/dev/full");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "kovrel-cli: cannot write to standard output\n");
}

INSTANTIATE_TEST_SUITE_P(Verbs, LostOutput,
                         ::testing::Values(std::vector<std::string>{"show"},
                                           std::vector<std::string>{"commands", "--set", "srcfile=in.avi", "--set",
                                                                    "destfile=out.avi"},
                                           std::vector<std::string>{"--help"}));

class HostileValues : public CliTest, public ::testing::WithParamInterface<std::string> {
  protected:
    // A stand-in encoder in a folder with the hostile value in its name; it records its arguments,
    // each ended by a NUL byte.
    std::string make_recorder() const {
        // The encoder's own path is tested along with the fields: the value stands in the folder's
        // name, so the first word of the command line needs the same quoting as the rest.
        const fs::path folder = home() / ("bin " + GetParam());
        fs::create_directories(folder);
        const fs::path script = folder / "encoder";
        // NUL is the one byte an argument cannot hold, so an argument with a line feed in it is
        // still read back whole. The quoted "$@" keeps the arguments apart as they came, and \\000
        // reaches the script as \000, for its printf to turn into the byte.
        write_file(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\000' \"$a\"; done > \"$RECORD_FILE\"\n");
        fs::permissions(script, fs::perms::owner_all);
        return script.string();
    }

    // The one command line of a single-pass job with every reachable text field holding the value.
    std::vector<std::string> recorded_arguments(const std::vector<std::string>& changes) const {
        const std::string value = GetParam();
        const RunResult commands = cli(with_sets(
            {"commands"}, plus(changes, {"mencoder_exe=" + make_recorder(), "destfile=" + destination(),
                                         "vrc_eq_enabled=1", "vrc_eq=" + value, "vrc_init_cplx_enabled=1",
                                         "vrc_init_cplx=" + value, "save_path=" + value, "load_path=" + value})));
        EXPECT_EQ(commands.exit_code, 0) << commands.err;
        const std::vector<std::string> lines = split(commands.out, '\n');
        EXPECT_EQ(lines.size(), 1u);
        // Tested by hand because gtest's ASSERT macros can only be used in a function that returns
        // nothing. Without this, lines[0] would be read from an empty list when commands failed.
        if (lines.size() != 1) {
            return {};
        }
        const RunResult shell = run({"/bin/sh", "-c", lines[0]});
        EXPECT_EQ(shell.exit_code, 0) << shell.err;
        // A file of this name would be the trace of a value that the shell ran as a command
        // instead of passing it on.
        EXPECT_FALSE(fs::exists(home() / "canary")) << lines[0];
        return split(read_file(home() / "record"), '\0');
    }

    // Kovrel writes AVI files only: the destination is the value with the extension that says so.
    static std::string destination() { return GetParam() + ".avi"; }

    std::string lavc_options() const {
        // Both values are joined into the one argument that follows -lavcopts, and stand there as
        // they were given, without any quotes.
        return "vcodec=mpeg4:vqscale=4:vrc_eq=" + GetParam() + ":vrc_init_cplx=" + GetParam();
    }
};

// A path that begins with "-" reaches the encoder as a file name, not as an option.
std::string as_file(const std::string& path) {
    // "-x.avi" becomes "./-x.avi", which names the same file but can no longer be read as an
    // option. Other paths are passed on unchanged.
    return path.starts_with('-') ? "./" + path : path;
}

TEST_P(HostileValues, ReachTheEncoderUnchangedFromAVideoFile) {
    // The whole list is compared, so a value that the shell split in two fails by its count alone.
    // save_path and load_path hold the value as well and must leave no argument.
    const std::vector<std::string> expected{
        as_file(GetParam()), "-o", as_file(destination()), "-ovc", "lavc", "-lavcopts", lavc_options(), "-oac", "copy"};
    EXPECT_EQ(recorded_arguments({"source_type=0", "srcfile=" + GetParam()}), expected);
}

TEST_P(HostileValues, ReachTheEncoderUnchangedFromADvd) {
    // The device gets no "./" even when it begins with a dash: it stands right after -dvd-device,
    // as that option's own argument. The destination is a bare file name and still needs it.
    const std::vector<std::string> expected{
        "-dvd", "1",    "-dvd-device", GetParam() + ":3", "-o",   as_file(destination()),
        "-ovc", "lavc", "-lavcopts",   lavc_options(),    "-oac", "copy"};
    EXPECT_EQ(recorded_arguments({"source_type=1", "dvd_device=" + GetParam()}), expected);
}

INSTANTIATE_TEST_SUITE_P(ShellMetacharacters, HostileValues, ::testing::ValuesIn(test_support::hostile_values));

// What stands at a settings file's path instead of a file.
enum class Special { fifo, socket, terminal };

struct SpecialFileCase {
    std::string name;
    Special kind;
    std::string location;  // in the home folder
    std::vector<std::string> args;
    int exit_code = 0;
    std::string err;
};

class SpecialSettingsFile : public CliTest, public ::testing::WithParamInterface<SpecialFileCase> {
  protected:
    // Held until kovrel-cli has ended: closing a terminal's master side earlier would hang the
    // terminal up, and the program would meet an end instead of silence.
    void TearDown() override {
        for (const int fd : held_) {
            ::close(fd);
        }
        CliTest::TearDown();
    }

    // Makes `kind` at `path`; what it needs open stays open until the test ends.
    void make(Special kind, const fs::path& path) {
        // A location may lie in folders that do not exist yet, as .config/Kovrel.prefs does.
        fs::create_directories(path.parent_path());
        switch (kind) {
            case Special::fifo:
                // Neither end is opened. A plain open for reading waits for a writer, and one for
                // writing waits for a reader, so a program that opens the path carelessly hangs in
                // open itself. An ASSERT in this function leaves only the function; the test goes
                // on after it.
                ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
                break;
            case Special::socket: {
                const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                // sun_path is an array of fixed size, so a temporary folder with a very long path
                // must fail here and not overflow it in strcpy. The comparison is strict to leave
                // a byte for the closing NUL.
                ASSERT_LT(path.string().size(), sizeof address.sun_path);
                std::strcpy(address.sun_path, path.c_str());
                // bind is what makes the socket's file at the path. An open of such a file fails,
                // whether or not someone listens on it.
                ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
                ASSERT_EQ(::listen(listening, 1), 0);
                held_.push_back(listening);
                break;
            }
            case Special::terminal: {
                // A terminal no one types on: the test holds its other side and writes nothing.
                const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
                ASSERT_GE(master, 0);
                // Kept before the checks that follow, so that TearDown closes it even when one of
                // them fails.
                held_.push_back(master);
                ASSERT_EQ(::grantpt(master), 0);
                // The other side cannot be opened before it is unlocked. Its name is given by the
                // system, so a symbolic link puts it at the path the row asks for.
                ASSERT_EQ(::unlockpt(master), 0);
                fs::create_symlink(::ptsname(master), path);
                break;
            }
        }
    }

  private:
    std::vector<int> held_;
};

// Nothing at the path will ever give the whole file, so kovrel-cli must not wait for it: a load says "bad file",
// a save cannot open its file, at once.
TEST_P(SpecialSettingsFile, IsRefusedAtOnce) {
    make(GetParam().kind, home() / GetParam().location);
    // "At once" is not measured: a program that waits is killed by run()'s guard after a minute,
    // and then fails by its exit code of -1 and the marker in its standard error.
    const RunResult result = cli(GetParam().args);
    EXPECT_EQ(result.exit_code, GetParam().exit_code) << result.err;
    EXPECT_EQ(result.err, GetParam().err);
}

// The same bad file counts differently by how it was chosen: named with -f it ends the run with
// code 2, while as the default file it is reported and show goes on, with code 0.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SpecialSettingsFile,
    ::testing::Values(
        SpecialFileCase{"FifoWithoutWriter",
                        Special::fifo,
                        "special",
                        {"show", "-f", "special"},
                        2,
                        "bad file\nkovrel-cli: cannot load the settings file special\n"},
        SpecialFileCase{"Socket",
                        Special::socket,
                        "special",
                        {"show", "-f", "special"},
                        2,
                        "bad file\nkovrel-cli: cannot load the settings file special\n"},
        SpecialFileCase{"TerminalWithNothingTyped",
                        Special::terminal,
                        "special",
                        {"show", "-f", "special"},
                        2,
                        "bad file\nkovrel-cli: cannot load the settings file special\n"},
        // The window starts from the same default file.
        SpecialFileCase{
            "DefaultFileIsAFifoWithoutWriter", Special::fifo, ".config/Kovrel.prefs", {"show"}, 0, "bad file\n"},
        SpecialFileCase{"SaveIntoFifoWithoutReader",
                        Special::fifo,
                        "special",
                        {"save", "special"},
                        1,
                        "failed to open save file\n"}),
    [](const auto& row) { return row.param.name; });

// A settings text whose 80 lines end at byte `size` (line 1 padded with "m"), the last line "3", then `trailing`.
std::string settings_text_of_size(size_t size, const std::string& trailing) {
    std::vector<std::string> lines = split(read_file(KOVREL_FIRST_START_FILE), '\n');
    lines[79] = "3";
    std::string text;
    for (const std::string& line : lines) {
        text += line + '\n';
    }
    // The padding goes right before the first line's line feed, which keeps the number of lines at
    // 80. With a text of 214 bytes and a size of 4600, that is 4386 times "m". The size must not
    // be below the text's own: the subtraction is unsigned and would wrap around.
    return text.insert(lines[0].size(), size - text.size(), 'm') + trailing;
}

enum class Delivery { stdin_pipe, fifo };

struct PipedCase {
    std::string name;
    Delivery delivery;
    size_t size;           // where the 80 lines end
    std::string trailing;  // what follows them
    bool writer_stays;     // the writer keeps its end open until kovrel-cli has ended
};

class PipedSettings : public CliTest, public ::testing::WithParamInterface<PipedCase> {};

// A pipe given on purpose brings the file in as many writes as its writer makes. The pipe here holds one page,
// which the first write fills; the second can only go in once kovrel-cli has read the first, so kovrel-cli
// must have waited for it. Read to the pipe's end, or to the 5007 bytes a settings file may have.
TEST_P(PipedSettings, AreReadAcrossWrites) {
    int ends[2] = {-1, -1};  // what kovrel-cli reads from, what the test writes to
    std::string path = "/dev/stdin";
    if (GetParam().delivery == Delivery::stdin_pipe) {
        // O_CLOEXEC keeps the child from inheriting the writing end. With a copy of it open in the
        // reader itself, the pipe would never come to its end. The reading end still arrives,
        // because the copy that dup2 makes as standard input does not carry the flag.
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    } else {
        path = (home() / "piped.prefs").string();
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        // O_RDWR opens a FIFO on Linux without waiting for the other side, so the test does not
        // block before kovrel-cli is started. ends[0] stays -1, which makes run() leave standard
        // input as it is.
        ends[1] = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);  // a writer already there
        ASSERT_GE(ends[1], 0);
    }
    // The kernel may round the size up, to a whole page at least, and returns what it set. The
    // test goes on with that number, as a first write of 4096 bytes would not fill a bigger pipe.
    const int page = ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
    ASSERT_GT(page, 0);
    const std::string text = settings_text_of_size(GetParam().size, GetParam().trailing);
    // Without bytes beyond the first page there would be no second write, and the test would show
    // nothing.
    ASSERT_GT(text.size(), static_cast<size_t>(page));
    ASSERT_EQ(::write(ends[1], text.data(), static_cast<size_t>(page)), page);
    bool second_written = false;
    const RunResult result = cli({"show", "-f", path}, nullptr, ends[0], [&] {
        // The wait has a limit of its own, because run()'s guard starts only after this callback.
        // With a page of 4096 bytes, 504 are left of the 4600, or 922 of the 5007 and the 11 that
        // follow them; so few go into a pipe in one piece.
        pollfd room{ends[1], POLLOUT, 0};
        const size_t rest = text.size() - static_cast<size_t>(page);
        second_written =
            ::poll(&room, 1, 60000) == 1 && ::write(ends[1], text.data() + page, rest) == static_cast<ssize_t>(rest);
        // Closing the last writing end is what gives the reader its end of file. The exchange
        // leaves -1 behind, so that the loop after the run does not close the same number twice.
        if (!GetParam().writer_stays) {
            ::close(std::exchange(ends[1], -1));
        }
    });
    for (const int end : ends) {
        if (end >= 0) {
            ::close(end);
        }
    }
    EXPECT_TRUE(second_written);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("\nrotate=3\n"), std::string::npos) << result.out;
}

// The first row ends by closing the pipe. The other two keep it open, so the reader has to stop by
// itself at 5007 bytes; the text after them is there to show that it does no harm.
INSTANTIATE_TEST_SUITE_P(
    Writers, PipedSettings,
    ::testing::Values(PipedCase{"StandardInputToItsEnd", Delivery::stdin_pipe, 4600, "", false},
                      PipedCase{"StandardInputToTheLimit", Delivery::stdin_pipe, 5007, "never read\n", true},
                      PipedCase{"FifoWithAWriterToTheLimit", Delivery::fifo, 5007, "never read\n", true}),
    [](const auto& row) { return row.param.name; });

struct SetCase {
    std::string name;
    std::string change;  // the --set NAME=VALUE
    std::string shown;   // the line show prints for the field
    std::string err;
};

class SetValues : public CliTest, public ::testing::WithParamInterface<SetCase> {};

// A choice takes its entry's text as well as its number; a number outside the field's limits is kept within them,
// and says so.
TEST_P(SetValues, AreReadAsTheUserMeantThem) {
    const RunResult result = cli({"show", "--set", GetParam().change});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, GetParam().err);
    const std::vector<std::string> lines = split(result.out, '\n');
    // Whole lines are compared: a search in the text would find "vqscale=3" in "vqscale=31" as
    // well.
    EXPECT_NE(std::find(lines.begin(), lines.end(), GetParam().shown), lines.end()) << result.out;
}

// The rows fix an order of reading: a number within the limits is taken as it is, so dvd_title=3
// stays 3; then an entry's text counts, so rotate=270 becomes entry 3 and "2 passes" becomes 1; a
// number that is neither is moved to the nearest limit, as 7 is to 2 for video_codec, and is
// reported.
INSTANTIATE_TEST_SUITE_P(
    Changes, SetValues,
    ::testing::Values(
        SetCase{"ChoiceByItsText", "video_codec=msmpeg4(lavc)", "video_codec=2", ""},
        SetCase{"ChoiceByItsTextInCapitals", "audio_codec=MP3LAME", "audio_codec=2", ""},
        SetCase{"ChoiceByItsTextWithASpace", "autopass=2 passes", "autopass=1", ""},
        SetCase{"ChoiceByItsNumber", "video_codec=0", "video_codec=0", ""},
        // A number within the choice's limits is the number show prints, even where an entry reads the same.
        SetCase{"ChoiceByANumberThatIsAlsoAnEntry", "dvd_title=3", "dvd_title=3", ""},
        SetCase{"ChoiceByAnEntryThatIsNoNumberOfIt", "rotate=270", "rotate=3", ""},
        SetCase{"ChoiceNumberAboveItsLimit", "video_codec=7", "video_codec=2",
                "kovrel-cli: --set video_codec=7: kept within 0..2: 2\n"},
        SetCase{"NumberAboveItsLimit", "vqscale=99", "vqscale=31",
                "kovrel-cli: --set vqscale=99: kept within 1..31: 31\n"},
        SetCase{"NumberBelowItsLimit", "vqscale=-4", "vqscale=1",
                "kovrel-cli: --set vqscale=-4: kept within 1..31: 1\n"},
        SetCase{"NumberBeyondThirtyTwoBits", "vqscale=99999999999", "vqscale=31",
                "kovrel-cli: --set vqscale=99999999999: kept within 1..31: 31\n"},
        SetCase{"NumberWithinItsLimit", "vqscale=31", "vqscale=31", ""}),
    [](const auto& row) { return row.param.name; });

TEST_F(CliTest, HelpNamesTheDefaultSettingsFileWhereItIs) {
    const RunResult result = cli({"--help"});
    EXPECT_EQ(result.exit_code, 0);
    // The space before the path and the comma after it pin both of its ends, so a longer path that
    // merely contains this one does not pass.
    EXPECT_NE(result.out.find(" " + (home() / ".config/Kovrel.prefs").string() + ","), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(" " + (home() / ".config/Kovrel/presets").string() + "\n"), std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("ENVARC:"), std::string::npos) << result.out;
}

TEST_F(CliTest, VersionIsTheProjectsVersion) {
    const RunResult result = cli({"--version"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "kovrel-cli (Kovrel) " KOVREL_VERSION "\n");
}

struct PresetCase {
    std::string name;
    std::vector<std::string> args;
    // Looked for one by one and in no order; what show prints besides them is not checked.
    std::vector<std::string> shown;  // lines show prints
};

// The user's own presets: "Mine" and one that has a shipped preset's name. Each leaves the job's files and the
// encoder program as they were, and the --set changes come after it.
class OwnPresets : public CliTest {
  protected:
    void SetUp() override {
        const fs::path own = home() / ".config/Kovrel/presets";
        fs::create_directories(own);
        // Mine is saved with a source and an encoder of its own, neither of which may come along
        // when it is loaded as a preset; its vqscale of 7 must. A failed ASSERT in SetUp keeps the
        // test's body from running.
        ASSERT_EQ(cli({"save", (own / "Mine.prefs").string(), "--set", "vqscale=7", "--set", "srcfile=mine.avi",
                       "--set", "mencoder_exe=my-encoder"})
                      .exit_code,
                  0);
        // Has the name of a shipped preset but the first start's video codec, so video_codec=1 in
        // the output tells that this file was loaded and not the shipped one.
        ASSERT_EQ(cli({"save", (own / "MS-MPEG-4 for old players.prefs").string(), "--set", "vqscale=9"}).exit_code, 0);
        ASSERT_EQ(cli({"save", "job.prefs", "--set", "srcfile=job.avi", "--set", "vqscale=3"}).exit_code, 0);
    }
};

class Presets : public OwnPresets, public ::testing::WithParamInterface<PresetCase> {};

TEST_P(Presets, LoadByNameAfterTheFile) {
    const RunResult result = cli(GetParam().args);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> lines = split(result.out, '\n');
    for (const std::string& line : GetParam().shown) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << result.out;
    }
}

// In UsersOwn the preset's 7 replaces the file's 3 for vqscale, while the source stays job.avi. In
// the last row --set stands before --preset on the line and wins nevertheless: the changes are
// applied after the preset, not in the order of the arguments.
INSTANTIATE_TEST_SUITE_P(
    Named, Presets,
    ::testing::Values(PresetCase{"Shipped",
                                 {"show", "-f", "job.prefs", "--preset", "MPEG-4 two passes at 1000 kbps"},
                                 {"srcfile=job.avi", "autopass=1", "vbitrate=1000", "mencoder_exe=mencoder"}},
                      PresetCase{"UsersOwn",
                                 {"show", "-f", "job.prefs", "--preset=Mine"},
                                 {"srcfile=job.avi", "vqscale=7", "mencoder_exe=mencoder"}},
                      PresetCase{"UsersOwnOverAShippedOneOfItsName",
                                 {"show", "--preset", "MS-MPEG-4 for old players"},
                                 {"vqscale=9", "video_codec=1"}},
                      PresetCase{
                          "ChangesComeAfterIt", {"show", "--set", "vqscale=5", "--preset", "Mine"}, {"vqscale=5"}}),
    [](const auto& row) { return row.param.name; });

TEST_F(OwnPresets, AreListedByNameEachOnce) {
    const RunResult result = cli({"presets"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // MS-MPEG-4 for old players exists twice, shipped and as the user's file, and has one line, in
    // its place among the shipped ones. Mine comes after them.
    EXPECT_EQ(result.out,
              "Audio only, copied\nH.264 MP4 for phones and the web\nH.265 MKV to keep\nMPEG-4 AVI for old players\n"
              "MPEG-4 quality 4, MP3 160 kbps\nMPEG-4 two passes at 1000 kbps\nMS-MPEG-4 for old players\nMine\n");
}

// Each job of a batch run elsewhere loads the same preset.
TEST_F(OwnPresets, GoWithEachPrintedJob) {
    const RunResult result = cli({"batch", "--print", "--preset", "MPEG-4 quality 4, MP3 160 kbps", "a.mpg"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // The line carries the preset's name and not its fields, so the preset has to exist where the
    // line is run.
    EXPECT_EQ(result.out,
              "kovrel-cli encode --preset 'MPEG-4 quality 4, MP3 160 kbps' --set srcfile=a.mpg --set destfile=a.avi\n");
}

struct CompletionCase {
    std::string name;
    std::vector<std::string> words;  // after the program's name, the last one being completed
    std::string replies;             // each reply followed by "|"
};

class PresetCompletion : public OwnPresets, public ::testing::WithParamInterface<CompletionCase> {};

// bash completes a preset's name as one word, quoted for the line, from the program being completed.
TEST_P(PresetCompletion, GivesWholeNames) {
    std::string words = "'" KOVREL_CLI "'";
    for (const std::string& word : GetParam().words) {
        words += " '" + word + "'";
    }
    // Stands in for what bash does at a Tab: it fills COMP_WORDS and the index of the last word,
    // calls the function and prints COMPREPLY. For "show --preset Mi" there are four words with
    // the program's, so the index is 3. The completion file is the argument after the -c text and
    // thus $0, which spares quoting its path. printf repeats its format for each reply, and gives
    // a lone "|" when there is none.
    const RunResult result = run({"/bin/bash", "--norc", "--noprofile", "-c",
                                  "source \"$0\"; COMP_WORDS=(" + words +
                                      "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _kovrel_cli; "
                                      "printf '%s|' \"${COMPREPLY[@]}\"",
                                  KOVREL_COMPLETION});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, GetParam().replies);
}

// bash splits a word at "=", so "--preset=MS" arrives as three words, as in AfterEquals, and the
// reply is the name alone. Spaces and the comma come back with a backslash, which lets the name
// stay one word on the line.
INSTANTIATE_TEST_SUITE_P(
    Lines, PresetCompletion,
    ::testing::Values(
        CompletionCase{"Beginning", {"show", "--preset", "MPEG-4\\ q"}, "MPEG-4\\ quality\\ 4\\,\\ MP3\\ 160\\ kbps|"},
        CompletionCase{"UsersOwn", {"encode", "--preset", "Mi"}, "Mine|"},
        CompletionCase{"AfterEquals", {"show", "--preset", "=", "MS"}, "MS-MPEG-4\\ for\\ old\\ players|"},
        CompletionCase{"TheVerb", {"pres"}, "presets|"}),
    [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace kovrel::cli
