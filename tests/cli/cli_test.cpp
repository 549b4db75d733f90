// Runs the built kovrel-cli as a user would, with a home folder of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/field_table.h"
#include "tests/support/files.h"

extern char** environ;

namespace kovrel::cli {
namespace {

namespace fs = std::filesystem;

using test_support::read_file;
using test_support::write_file;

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
    int exit_code = -1;
    std::string out;
    std::string err;
};

// A home folder of its own (with no default settings file until a test writes one) and a way to run programs
// in it with standard output and error caught in files.
class CliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kovrel-cli-XXXXXX").string();
        home_ = ::mkdtemp(pattern.data());
    }
    void TearDown() override { fs::remove_all(home_); }

    // Standard output goes to a file that the result then holds, or to `out_device` when one is named.
    RunResult run(const std::vector<std::string>& argv, const char* out_device = nullptr) const {
        std::vector<std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view line(*entry);
            if (!line.starts_with("HOME=") && !line.starts_with("XDG_CONFIG_HOME=") &&
                !line.starts_with("XDG_CACHE_HOME=")) {
                env.emplace_back(line);
            }
        }
        env.push_back("HOME=" + home_.string());
        env.push_back("RECORD_FILE=" + (home_ / "record").string());
        std::vector<char*> c_argv;
        for (const std::string& arg : argv) {
            c_argv.push_back(const_cast<char*>(arg.c_str()));
        }
        c_argv.push_back(nullptr);
        std::vector<char*> c_env;
        for (std::string& line : env) {
            c_env.push_back(line.data());
        }
        c_env.push_back(nullptr);
        const std::string out_path = out_device != nullptr ? out_device : (home_ / "stdout").string();
        const std::string err_path = (home_ / "stderr").string();

        const pid_t child = ::fork();
        if (child == 0) {
            const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0 ||
                ::chdir(home_.c_str()) != 0) {
                ::_exit(127);
            }
            ::execve(c_argv[0], c_argv.data(), c_env.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        RunResult result;
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = out_device != nullptr ? "" : read_file(out_path);
        result.err = read_file(err_path);
        return result;
    }

    RunResult cli(const std::vector<std::string>& args, const char* out_device = nullptr) const {
        std::vector<std::string> argv{KOVREL_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv, out_device);
    }

    const fs::path& home() const { return home_; }

  private:
    fs::path home_;
};

// --set arguments for a list of NAME=VALUE changes.
std::vector<std::string> with_sets(std::vector<std::string> args, const std::vector<std::string>& changes) {
    for (const std::string& change : changes) {
        args.push_back("--set");
        args.push_back(change);
    }
    return args;
}

struct WorkedExample {
    std::string name;
    std::vector<std::string> changes;  // on top of the first-start settings
    std::string commands;
};

void PrintTo(const WorkedExample& example, std::ostream* out) {
    *out << example.name;
}

class WorkedExamples : public CliTest, public ::testing::WithParamInterface<WorkedExample> {};

TEST_P(WorkedExamples, CommandsComeOutByteForByte) {
    const RunResult result = cli(with_sets({"commands", "--forms", "classic"}, GetParam().changes));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, GetParam().commands);
}

// The first start holds mpeg4(lavc) with vqscale enabled; each example clears that flag as its own settings say.
const std::vector<std::string> single_pass_video_file{"srcfile=Work:in.mpg",
                                                      "destfile=Work:out.avi",
                                                      "video_codec=1",
                                                      "vqscale_enabled=0",
                                                      "vbitrate_enabled=1",
                                                      "vbitrate=800",
                                                      "audio_codec=2",
                                                      "mp3_type=0",
                                                      "bitrate=128",
                                                      "ratio=5",
                                                      "volume=0"};

std::vector<std::string> plus(std::vector<std::string> changes, const std::vector<std::string>& more) {
    changes.insert(changes.end(), more.begin(), more.end());
    return changes;
}

const std::vector<std::string> multi_pass{"srcfile=Work:in.mpg",
                                          "destfile=Work:out.avi",
                                          "video_codec=1",
                                          "vqscale_enabled=0",
                                          "vbitrate_enabled=1",
                                          "vbitrate=1000",
                                          "audio_codec=2",
                                          "mp3_type=2",
                                          "vbr_method=2",
                                          "quality=4",
                                          "algo_quality=2",
                                          "ratio=5",
                                          "volume=0"};

INSTANTIATE_TEST_SUITE_P(
    BuilderAndPassPlan, WorkedExamples,
    ::testing::Values(WorkedExample{"SinglePassMp3", single_pass_video_file,
                                    "\"mencoder\" \"Work:in.mpg\" -o \"Work:out.avi\"  -ovc lavc -lavcopts "
                                    "vcodec=mpeg4:vbitrate=800   -oac mp3lame -lameopts cbr:br=128:ratio=5:vol=0 \n"},
                      WorkedExample{
                          "DvdWithEffects",
                          {"source_type=1",
                           "dvd_title=0",
                           "dvd_device=ide.device",
                           "dvd_unit=3",
                           "destfile=Work:out.avi",
                           "video_codec=2",
                           "vqscale_enabled=0",
                           "vqmin_enabled=1",
                           "vqmin=2",
                           "vhq_enabled=1",
                           "vhq=1",
                           "effects_enabled=1",
                           "crop_width=704",
                           "crop_height=560",
                           "crop_x=8",
                           "crop_y=8",
                           "scale_x=640",
                           "scale_y=480",
                           "sws=2",
                           "rotate=1",
                           "mirror=0",
                           "flip=0",
                           "audio_codec=1"},
                          "\"mencoder\" -dvd 1 -dvd-device ide.device:3 -o \"Work:out.avi\"  -ovc lavc -lavcopts "
                          "vcodec=msmpeg4:vqmin=2:vhq=1  -sws 2 -vop crop=704:560:8:8,scale=640:480,rotate=1  "
                          "-oac pcm  \n"},
                      WorkedExample{"FramenoCopy", plus(single_pass_video_file, {"video_codec=0", "audio_codec=0"}),
                                    "\"mencoder\" \"Work:in.mpg\" -o \"Work:out.avi\"  -ovc frameno  -oac copy  \n"},
                      WorkedExample{"ThreePasses", plus(multi_pass, {"autopass=2"}),
                                    "\"mencoder\" \"Work:in.mpg\" -o frameno.avi  -ovc frameno  -oac mp3lame -lameopts "
                                    "vbr=2:q=4:aq=2:ratio=5:vol=0 \n"
                                    "\"mencoder\" \"Work:in.mpg\" -o \"Work:out.avi\"  -ovc lavc -lavcopts "
                                    "vcodec=mpeg4:vpass=1:vbitrate=1000   -oac copy  \n"
                                    "\"mencoder\" \"Work:in.mpg\" -o \"Work:out.avi\"  -ovc lavc -lavcopts "
                                    "vcodec=mpeg4:vpass=2:vbitrate=1000   -oac copy  \n"},
                      WorkedExample{"TwoPassesPcm", plus(multi_pass, {"autopass=1", "audio_codec=1"}),
                                    "\"mencoder\" \"Work:in.mpg\" -o \"Work:out.avi\"  -ovc lavc -lavcopts "
                                    "vcodec=mpeg4:vpass=1:vbitrate=1000   -oac pcm  \n"
                                    "\"mencoder\" \"Work:in.mpg\" -o \"Work:out.avi\"  -ovc lavc -lavcopts "
                                    "vcodec=mpeg4:vpass=2:vbitrate=1000   -oac pcm  \n"}),
    [](const auto& row) { return row.param.name; });

// Today's encoder keeps a three-pass job's temporary files in the job's own folder, named by its pattern.
TEST_F(CliTest, CommandsForTodaysEncoderShowTheJobsFolder) {
    const RunResult result = cli(with_sets({"commands", "--forms", "current"}, plus(multi_pass, {"autopass=2"})));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::vector<std::string> lines = split(result.out, '\n');
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(
        lines[0].find("/kovrel-job-XXXXXX/frameno.avi\"  -ovc frameno  -oac mp3lame -lameopts vbr=2:q=4:aq=2:vol=0 "),
        std::string::npos)
        << lines[0];
    EXPECT_NE(lines[2].find("vcodec=mpeg4:vpass=2:vbitrate=1000   -audiofile \""), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find("/kovrel-job-XXXXXX/frameno.avi\" -oac copy  "), std::string::npos) << lines[2];
}

TEST_F(CliTest, SaveWithoutDefaultFileWritesTheFirstStartFile) {
    const RunResult result = cli({"save", "first.prefs"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    const std::string saved = read_file(home() / "first.prefs");
    EXPECT_EQ(saved.size(), 214u);
    EXPECT_EQ(saved, read_file(KOVREL_FIRST_START_FILE));
}

TEST_F(CliTest, ShowPrintsEveryFieldInFileOrder) {
    const RunResult result = cli({"show", "--set", "vrc_eq=a b=c", "--set", "dvd_unit=99"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> lines = split(result.out, '\n');
    ASSERT_EQ(lines.size(), 80u);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string name(core::fields_in_file_order()[i]->name);
        EXPECT_TRUE(lines[i].starts_with(name + "=")) << lines[i];
    }
    EXPECT_EQ(lines[0], "mencoder_exe=mencoder");
    EXPECT_EQ(lines[1], "save_path=");
    EXPECT_EQ(lines[7], "dvd_unit=15");  // the field's limit, as a loaded line
    EXPECT_EQ(lines[9], "video_codec=1");
    EXPECT_EQ(lines[14], "vqscale_enabled=1");
    EXPECT_EQ(lines[57], "vrc_eq=a b=c");
}

TEST_F(CliTest, DefaultSettingsFileIsWhatARunStartsFrom) {
    fs::create_directories(home() / ".config");
    ASSERT_EQ(cli({"save", "ENVARC:Kovrel.prefs", "--set", "srcfile=from default", "--set", "video_codec=2"}).exit_code,
              0);
    const std::string shown = cli({"show"}).out;
    EXPECT_NE(shown.find("\nsrcfile=from default\n"), std::string::npos);
    EXPECT_NE(shown.find("\nvideo_codec=2\n"), std::string::npos);
}

TEST_F(CliTest, FileGivenWithDashFIsLoadedAndSetsComeAfterIt) {
    write_file(home() / "job.prefs", read_file(KOVREL_FIRST_START_FILE));
    const RunResult result = cli({"show", "-f", "job.prefs", "--set", "srcfile=a", "--set", "srcfile=b"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("\nsrcfile=b\n"), std::string::npos);
}

struct ExitCase {
    std::string name;
    std::vector<std::string> args;
    int exit_code = 0;
    std::string err_start;  // what standard error begins with
    std::string out;
};

void PrintTo(const ExitCase& c, std::ostream* out) {
    *out << c.name;
}

class ExitCodes : public CliTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitCodes, MatchTheOutcome) {
    const RunResult result = cli(GetParam().args);
    EXPECT_EQ(result.exit_code, GetParam().exit_code);
    EXPECT_TRUE(result.err.starts_with(GetParam().err_start)) << result.err;
    EXPECT_EQ(result.out, GetParam().out);
}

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
        ExitCase{
            "EmptyEncoder", {"commands", "--set", "mencoder_exe="}, 1, "you forget to fill mencoder exe string\n", ""},
        ExitCase{"LaterPassFails",
                 {"commands", "--forms", "classic", "--set", "autopass=2", "--set", "destfile="},
                 1,
                 "you forget to fill the output string\n",
                 "\"mencoder\" \"srcfile\" -o frameno.avi  -ovc frameno  -oac copy  \n"},
        ExitCase{"SaveIntoMissingFolder", {"save", "no/such/folder.prefs"}, 1, "failed to open save file\n", ""},
        ExitCase{"UnknownForms", {"commands", "--forms", "old"}, 2, "kovrel-cli: --forms needs classic or current", ""},
        ExitCase{"MissingEncoder",
                 {"commands", "--set", "mencoder_exe=/nonexistent/mencoder"},
                 1,
                 "kovrel-cli: the encoder program \"/nonexistent/mencoder\" cannot be found: install the mencoder "
                 "package, or set mencoder exe to the program\n",
                 ""},
        ExitCase{"RefusedForToday",
                 {"commands", "--forms", "current", "--set", "mbqmax_enabled=1"},
                 1,
                 "kovrel-cli: mbqmax is not taken by this mencoder: switch it off\n",
                 ""}),
    [](const auto& row) { return row.param.name; });

TEST_F(CliTest, HelpGoesToStandardOutput) {
    const RunResult result = cli({"--help"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    for (const char* verb : {"show", "commands", "save OUT", "encode", "-f FILE", "--set NAME=VALUE"}) {
        EXPECT_NE(result.out.find(verb), std::string::npos) << verb;
    }
}

class LostOutput : public CliTest, public ::testing::WithParamInterface<std::vector<std::string>> {};

// A full disk under `kovrel-cli show > file` must not pass for a complete listing.
TEST_P(LostOutput, FailsWhenStandardOutputCannotBeWritten) {
    const RunResult result = cli(GetParam(), "/dev/full");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "kovrel-cli: cannot write to standard output\n");
}

INSTANTIATE_TEST_SUITE_P(Verbs, LostOutput,
                         ::testing::Values(std::vector<std::string>{"show"}, std::vector<std::string>{"commands"},
                                           std::vector<std::string>{"--help"}));

// Values the shell would interpret if they reached it bare. Each names the file "canary" in what it would run.
const std::vector<std::string> hostile_values{"a\"b",
                                              "$(touch canary)",
                                              "`touch canary`",
                                              "; touch canary",
                                              "| touch canary",
                                              "& touch canary",
                                              "'it''s'",
                                              "back\\slash\\",
                                              "x > canary",
                                              "*",
                                              "~",
                                              "#comment",
                                              "$HOME ${IFS}x",
                                              "!1",
                                              "(touch canary)",
                                              "a  b\tc",
                                              "cr\rhere",
                                              "caf\xc3\xa9 \xff\xfe",
                                              "-o canary",
                                              "'; touch canary; '",
                                              "\"; touch canary; \"",
                                              "x\\",
                                              "$"};

class HostileValues : public CliTest, public ::testing::WithParamInterface<std::string> {
  protected:
    // A stand-in encoder in a folder with the hostile value in its name; it records its arguments,
    // each ended by a NUL byte.
    std::string make_recorder() const {
        const fs::path folder = home() / ("bin " + GetParam());
        fs::create_directories(folder);
        const fs::path script = folder / "encoder";
        write_file(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\000' \"$a\"; done > \"$RECORD_FILE\"\n");
        fs::permissions(script, fs::perms::owner_all);
        return script.string();
    }

    // The one command line of a single-pass job with every reachable text field holding the value.
    std::vector<std::string> recorded_arguments(const std::vector<std::string>& changes) const {
        const std::string value = GetParam();
        const RunResult commands = cli(with_sets(
            {"commands"}, plus(changes, {"mencoder_exe=" + make_recorder(), "destfile=" + value, "vrc_eq_enabled=1",
                                         "vrc_eq=" + value, "vrc_init_cplx_enabled=1", "vrc_init_cplx=" + value,
                                         "save_path=" + value, "load_path=" + value})));
        EXPECT_EQ(commands.exit_code, 0) << commands.err;
        const std::vector<std::string> lines = split(commands.out, '\n');
        EXPECT_EQ(lines.size(), 1u);
        if (lines.size() != 1) {
            return {};
        }
        const RunResult shell = run({"/bin/sh", "-c", lines[0]});
        EXPECT_EQ(shell.exit_code, 0) << shell.err;
        EXPECT_FALSE(fs::exists(home() / "canary")) << lines[0];
        return split(read_file(home() / "record"), '\0');
    }

    std::string lavc_options() const {
        return "vcodec=mpeg4:vqscale=4:vrc_eq=" + GetParam() + ":vrc_init_cplx=" + GetParam();
    }
};

// A path that begins with "-" reaches the encoder as a file name, not as an option.
std::string as_file(const std::string& path) {
    return path.starts_with('-') ? "./" + path : path;
}

TEST_P(HostileValues, ReachTheEncoderUnchangedFromAVideoFile) {
    const std::vector<std::string> expected{
        as_file(GetParam()), "-o", as_file(GetParam()), "-ovc", "lavc", "-lavcopts", lavc_options(), "-oac", "copy"};
    EXPECT_EQ(recorded_arguments({"source_type=0", "srcfile=" + GetParam()}), expected);
}

TEST_P(HostileValues, ReachTheEncoderUnchangedFromADvd) {
    const std::vector<std::string> expected{
        "-dvd", "1",    "-dvd-device", GetParam() + ":3", "-o",   as_file(GetParam()),
        "-ovc", "lavc", "-lavcopts",   lavc_options(),    "-oac", "copy"};
    EXPECT_EQ(recorded_arguments({"source_type=1", "dvd_device=" + GetParam()}), expected);
}

INSTANTIATE_TEST_SUITE_P(ShellMetacharacters, HostileValues, ::testing::ValuesIn(hostile_values));

}  // namespace
}  // namespace kovrel::cli
