/*
 * Drives SplitPasses through a pass of a three-chunk job with no encoder at work. The fixture lays
 * the job out in a temporary folder and begins the pass; the tests then write the logs, AVI files
 * and failure notes themselves and check what progress and finish_pass make of them. Parts 0 to 2
 * are the video chunks, part 3 is the audio.
 */
#include "runner/split_passes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/files.h"
#include "tests/support/stand_in.h"
#include "tests/support/temp_dir.h"

namespace kovrel::runner {
namespace {

namespace fs = std::filesystem;

class SplitJobFiles : public ::testing::Test {
  protected:
    SplitJobFiles() : passes_(job()) {
        // An ofstream creates no folders: a log written into a missing one would be lost without
        // an error.
        for (size_t part = 0; part < core::part_count(passes_.job()); ++part) {
            fs::create_directories(core::part_folder(passes_.job(), part));
        }
        core::PassRecord pass = core::pass_plan(passes_.job().settings.autopass).front();
        pass.files = {{core::pass_script_path(passes_.job(), 1), "exit 0\n"},
                      {core::chunk_list_path(passes_.job()), core::chunk_list(passes_.job())}};
        core::StringSink out;
        EXPECT_TRUE(passes_.begin_pass(pass, out)) << out.text();
        EXPECT_EQ(test_support::read_file(dir_.file("pass-1.sh")), "exit 0\n");
    }

    core::ChunkJob job() const {
        core::ChunkJob job;
        job.settings.srcfile = "in.mpg";
        job.settings.destfile = dir_.file("out.avi");
        job.settings.video_codec = core::codec::mpeg4;
        job.source = {300, 25, 1, 0, 0.6, true};
        job.spans = core::chunk_spans(job.source, 3);
        job.context = {core::EncoderForms::current, dir_.path().string(), false};
        return job;
    }

    void append(size_t part, const std::string& text) const {
        std::ofstream(core::part_log(passes_.job(), part), std::ios::app) << text;
    }
    void write_whole_avi(size_t part) const {
        // The length is given because the literal holds NULs, at which the string would otherwise
        // end after 5 bytes. The size field, 4, covers just "AVI ", so 8 + 4 = 12 bytes agree with
        // the header.
        test_support::write_file(core::part_file(passes_.job(), part), std::string("RIFF\4\0\0\0AVI ", 12));
    }

    // Must stay above passes_, whose initialiser calls job(), which reads dir_.
    test_support::TempDir dir_;
    SplitPasses passes_;
};

TEST_F(SplitJobFiles, ProgressAddsUpTheChunksAsTheirLogsGrow) {
    EXPECT_EQ(passes_.progress(), std::nullopt);  // nothing said yet: no false 0%
    append(0, "Pos:   4.0s    100f (33%) 25.00fps Trem:   0min   1mb  A-V:0.000 [800:0]\r");
    append(1, "Pos:   2.0s     50f (16%) 20.00fps Trem:   0min   1mb  A-V:0.000 [700:0]\rPos:   2.0s ");
    append(3, "Pos:  12.0s    300f (99%)  0.00fps Trem:   0min   1mb  A-V:0.000 [0:160]\r");  // the audio
    // 100 + 50 frames of the source's 300 give 50%; the speeds, 25 + 20, and the positions, 4.0 +
    // 2.0, add up likewise. The audio's 300 frames stay out of the sum.
    std::optional<core::EncoderStatus> status = passes_.progress();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->frames, 150);
    EXPECT_EQ(status->percent, 50);
    EXPECT_DOUBLE_EQ(status->fps, 45.0);
    EXPECT_DOUBLE_EQ(status->position_s, 6.0);
    // Only what was written since is read: the rest of chunk 2's line, and a new line of chunk 3.
    append(1, "    100f (33%) 20.00fps Trem:   0min   1mb  A-V:0.000 [700:0]\r");
    append(2, "Pos:   4.0s    100f (33%) 25.00fps Trem:   0min   1mb  A-V:0.000 [800:0]\r");
    status = passes_.progress();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->frames, 300);
    EXPECT_EQ(status->percent, 99);  // 100% only once the job is joined
}

TEST_F(SplitJobFiles, AFinishedPassNamesTheFirstChunkThatFailedWithAllItLeft) {
    for (size_t part = 0; part < core::part_count(passes_.job()); ++part) {
        write_whole_avi(part);
    }
    test_support::write_file(core::part_failure(passes_.job(), 1),
                             "the decoder ended with status 1\nthe encoder ended with status 3\n");
    fs::remove(core::part_file(passes_.job(), 1));
    fs::remove(core::part_file(passes_.job(), 2));
    // Chunk 3 lacks its file too, but only the first failed chunk is named. Part index 1 reads as
    // chunk 2, and the lines of its failure note are joined with semicolons ahead of the missing
    // file.
    EXPECT_EQ(passes_.finish_pass(),
              "chunk 2 of 3: the decoder ended with status 1; the encoder ended with status 3; " +
                  core::part_file(passes_.job(), 1) + " was not written");
}

TEST_F(SplitJobFiles, AFinishedPassWithEveryFileWholeHasNoFailure) {
    for (size_t part = 0; part < core::part_count(passes_.job()); ++part) {
        write_whole_avi(part);
    }
    EXPECT_EQ(passes_.finish_pass(), std::nullopt);
    EXPECT_TRUE(passes_.in_last_pass());
    // The last pass's script is there, and the list the join reads.
    EXPECT_TRUE(fs::exists(core::pass_script_path(passes_.job(), 1)));
    EXPECT_EQ(test_support::read_file(core::chunk_list_path(passes_.job())), core::chunk_list(passes_.job()));
    EXPECT_EQ(passes_.summary(), "in 3 chunks side by side: 0:00");
}

}  // namespace
}  // namespace kovrel::runner
