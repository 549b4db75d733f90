// kovrel-cli encode --chunks on a two-pass job at a bitrate, with the real mencoder and ffmpeg: the job comes out
// at its bitrate as the same job run whole does, the busy part of the source gets the bits, and a chunk that can
// hardly be squeezed does not fail the job.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "tests/support/cli_process.h"
#include "tests/support/rows.h"

namespace kovrel::runner::testing {
namespace {

namespace fs = std::filesystem;

using test_support::PrintTo;

struct BitrateCase {
    const char* name;
    const char* first;  // ffmpeg's source of the first part, 320x240 at 25 fps
    int first_frames;   // how long it is
    const char* rest;   // the noise of the busy rest of the 20 s
    int kbits;          // the job's vbitrate
};

class SplitBitrate : public RealEncoder, public ::testing::WithParamInterface<BitrateCase> {
  protected:
    void SetUp() override { fs::create_directories(dir.file("runtime")); }

    std::string made_source(const BitrateCase& row) const {
        const std::string path = dir.file("source.avi");
        const std::string busy = "testsrc2=size=320x240:rate=25:d=" + std::to_string(20 - row.first_frames / 25) +
                                 ",noise=alls=" + row.rest + ":allf=t";
        const ProgramRun made = run_program({"/usr/bin/ffmpeg",
                                             "-nostdin",
                                             "-v",
                                             "error",
                                             "-f",
                                             "lavfi",
                                             "-i",
                                             row.first,
                                             "-f",
                                             "lavfi",
                                             "-i",
                                             busy,
                                             "-filter_complex",
                                             "[0:v][1:v]concat=n=2:v=1[v]",
                                             "-map",
                                             "[v]",
                                             "-c:v",
                                             "mpeg4",
                                             "-q:v",
                                             "2",
                                             path},
                                            dir);
        EXPECT_EQ(made.exit_code, 0) << made.err;
        return path;
    }

    // The job, run whole or in 4 chunks; its outcome.
    ProgramRun job(const std::string& source, int kbits, const std::string& destination, bool split) const {
        std::vector<std::string> args =
            job_args(source, {"destfile=" + destination, "audio_codec=0", "autopass=1", "vqscale_enabled=0",
                              "vbitrate_enabled=1", "vbitrate=" + std::to_string(kbits)});
        if (split) {
            args.insert(args.end(), {"--chunks", "4"});
        }
        return run_cli(args, dir, {"XDG_RUNTIME_DIR=" + dir.file("runtime")});
    }

    // The size of each video packet of a file, one a frame.
    std::vector<double> packet_sizes(const std::string& path) const {
        const ProgramRun probe = run_program({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0",
                                              "-show_entries", "packet=size", "-of", "csv=p=0", path},
                                             dir);
        std::vector<double> sizes;
        for (const std::string& line : terminal_lines(probe.out)) {
            sizes.push_back(std::strtod(line.c_str(), nullptr));
        }
        return sizes;
    }

    // How far the video of a file of 500 frames at 25 fps is off `kbits`, in percent.
    double percent_off(const std::vector<double>& sizes, int kbits) const {
        const double bits = 8 * std::accumulate(sizes.begin(), sizes.end(), 0.0);
        return (bits / 20 / 1000 / kbits - 1) * 100;
    }
};

// Within 1 % of the job's bitrate where the job run whole is too, else no further off than it plus 1 %: each chunk
// at its share of the job's bits, steered by its share of the tolerance.
TEST_P(SplitBitrate, ComesOutAtTheJobsBitrateAsTheJobRunWholeDoes) {
    const BitrateCase& row = GetParam();
    const std::string source = made_source(row);
    const ProgramRun whole = job(source, row.kbits, "whole.avi", false);
    ASSERT_EQ(whole.exit_code, 0) << whole.err;
    const double whole_off = percent_off(packet_sizes(dir.file("whole.avi")), row.kbits);

    const ProgramRun split = job(source, row.kbits, "split.avi", true);
    ASSERT_EQ(split.exit_code, 0) << split.err;
    EXPECT_NE(split.err.find("; in 4 chunks side by side: "), std::string::npos) << split.err;
    const std::vector<double> sizes = packet_sizes(dir.file("split.avi"));
    ASSERT_EQ(sizes.size(), 500u);
    const double allowed = std::abs(whole_off) <= 1 ? 1 : std::abs(whole_off) + 1;
    EXPECT_LE(std::abs(percent_off(sizes, row.kbits)), allowed) << "run whole: " << whole_off << " %";
    // The busy part's frames get the bits.
    const auto first_end = sizes.begin() + row.first_frames;
    const double first = std::accumulate(sizes.begin(), first_end, 0.0) / row.first_frames;
    const double rest = std::accumulate(first_end, sizes.end(), 0.0) / static_cast<double>(500 - row.first_frames);
    EXPECT_GT(rest, 10 * first);
}

INSTANTIATE_TEST_SUITE_P(Sources, SplitBitrate,
                         ::testing::Values(
                             // One detailed picture for 10 s, then a moving one.
                             BitrateCase{
                                 "StillThenBusy",
                                 "testsrc2=size=320x240:rate=25,trim=end_frame=1,loop=loop=249:size=1,setpts=N/25/TB",
                                 250, "6", 600},
                             // A black first chunk can be squeezed to hardly any bits, and not to none: the encoder
                             // refuses a second pass below them.
                             BitrateCase{"BlackFirstChunk", "color=c=black:size=320x240:rate=25:d=5", 125, "12", 1000}),
                         ParamName{});

}  // namespace
}  // namespace kovrel::runner::testing
