// kovrel-cli encode --chunks with the real mencoder and ffmpeg: how a split job fails, stops, or is not split.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/cli_process.h"
#include "tests/support/rows.h"

namespace kovrel::runner::testing {
namespace {

namespace fs = std::filesystem;

using test_support::PrintTo;

class Chunked : public RealEncoder {
  protected:
    void SetUp() override { fs::create_directories(dir.file("runtime")); }

    // The job's folder goes in the test's own runtime folder, so that what is left of it can be seen.
    std::vector<std::string> environment(std::vector<std::string> more = {}) const {
        more.push_back("XDG_RUNTIME_DIR=" + dir.file("runtime"));
        return more;
    }
    bool job_folders_gone() const { return fs::is_empty(dir.file("runtime")); }

    // The encoder as a script in front of mencoder, doing `first` before it.
    std::string wrapped_encoder(const std::string& first) const {
        return write_script(dir, "encoder", first + "exec mencoder \"$@\"\n");
    }

    static std::string outcome_of(const ProgramRun& run) {
        const std::string marker = "kovrel-cli: ";
        const size_t at = run.err.rfind("\n" + marker);
        return at == std::string::npos ? std::string() : run.err.substr(at + 1 + marker.size());
    }
};

struct FailureCase {
    const char* name;
    const char* encoder_first;  // what the encoder's script does before mencoder
    const char* ffmpeg_first;   // what ffmpeg's script does before ffmpeg; empty: the real one
    const char* part;
    const char* reason;  // among what the outcome says of the part
};

class ChunkFailure : public Chunked, public ::testing::WithParamInterface<FailureCase> {};

// A part that fails fails the job with its own reason; nothing of the job is left, and no destination.
TEST_P(ChunkFailure, FailsTheJobWithThePartsReason) {
    const FailureCase& row = GetParam();
    std::vector<std::string> extra;
    if (*row.ffmpeg_first != '\0') {
        fs::create_directories(dir.file("bin"));
        write_script(dir, "bin/ffmpeg", std::string(row.ffmpeg_first) + "exec /usr/bin/ffmpeg \"$@\"\n");
        extra.push_back("PATH=" + dir.file("bin") + ":/usr/bin:/bin");
    }
    std::vector<std::string> args =
        job_args(clip(12), {"mencoder_exe=" + wrapped_encoder(row.encoder_first), "audio_codec=2"});
    args.insert(args.end(), {"--chunks", "3"});
    const ProgramRun run = run_cli(args, dir, environment(extra));
    EXPECT_EQ(run.exit_code, 1) << run.err;
    const std::string outcome = outcome_of(run);
    EXPECT_TRUE(outcome.starts_with(std::string("pass 1 of 1 failed: ") + row.part + ": ")) << run.err;
    EXPECT_NE(outcome.find(row.reason), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir.file("out.avi")));
    EXPECT_TRUE(job_folders_gone());
}

INSTANTIATE_TEST_SUITE_P(
    Parts, ChunkFailure,
    ::testing::Values(FailureCase{"EncoderOfAChunk", "case \"$*\" in *chunk-02*) exit 3;; esac\n", "", "chunk 2 of 3",
                                  "the encoder ended with status 3"},
                      FailureCase{"DecoderOfAChunk", "", "case \"$*\" in *trim=start=*) exit 4;; esac\n",
                                  "chunk 2 of 3", "the decoder ended with status 4"},
                      FailureCase{"TheAudio", "case \"$*\" in *\"-ovc frameno\"*) exit 5;; esac\n", "", "the audio",
                                  "the encoder ended with status 5"},
                      FailureCase{"ChunkEndsWellWithoutItsFile", "case \"$*\" in *chunk-03*) exit 0;; esac\n", "",
                                  "chunk 3 of 3", "chunk-03/chunk.avi was not written"}),
    ParamName{});

}  // namespace
}  // namespace kovrel::runner::testing
