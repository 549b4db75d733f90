/*
 * Checks the reading of mencoder's console status lines and the progress figures worked out from
 * them. Recorded output goes first through parse_status_line one line at a time, then as raw
 * chunks through EncoderStatusReader, which has to find the line ends, strip terminal sequences
 * and keep the last complete status. Later tests feed made-up percent samples to TimeLeft and
 * compare its estimate with hand-worked seconds, and the last two check the arithmetic of
 * job_fraction and batch_time_left. The recorded texts and the expected statuses built from them
 * are shared by the line, chunk and split tests, so a change to one of them shifts several
 * expectations at once.
 */
#include "core/encoder_status.h"
#include "tests/support/rows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kovrel::core {

// Lets a failing comparison show the fields.
void PrintTo(const EncoderStatus& s, std::ostream* out) {
    *out << "{pos " << s.position_s << " frames " << s.frames << " " << s.percent << "% fps " << s.fps << " trem "
         << s.remaining_min << " mb " << s.size_mb << " av " << s.av_delay_s << " [" << s.video_kbps << ":"
         << s.audio_kbps << "] apos " << (s.audio_position_s ? std::to_string(*s.audio_position_s) : "-") << "}";
}

namespace {

using test_support::PrintTo;

using namespace std::chrono_literals;

// Raw output of Debian 12's mencoder 1.5 (stdout and stderr together), cut from runs on a test clip.

// A single pass (-ovc lavc -oac mp3lame): the end of the header and the first status lines.
constexpr std::string_view single_pass_start =
    "Writing header...\n"
    "ODML: Aspect information not (yet?) available or unspecified, not writing vprp header.\n"
    "Pos:   0.0s      1f (11%)  0.00fps Trem:   0min   0mb  A-V:0.000 [0:0]\r"
    "Pos:   0.1s      2f (11%)  0.00fps Trem:   0min   0mb  A-V:0.004 [0:0]\r"
    "Pos:   0.1s      3f (12%)  0.00fps Trem:   0min   0mb  A-V:0.008 [0:0]\r";

// The same pass, where the encoder drops a frame between two status lines.
constexpr std::string_view single_pass_skipping =
    "Pos:   0.9s     22f (25%)  0.00fps Trem:   0min   0mb  A-V:0.084 [0:79]\r\n"
    "\n"
    "Skipping frame!\n"
    "Pos:   0.9s     23f (25%)  0.00fps Trem:   0min   0mb  A-V:0.048 [0:79]\r";

// Its end: 100% for the last frames, then the summary.
constexpr std::string_view single_pass_end =
    "Pos:   5.9s    150f (100%)  0.00fps Trem:   0min   0mb  A-V:0.026 [155:76]\r\n"
    "\n"
    "Skipping frame!\n"
    "Pos:   5.9s    151f (100%)  0.00fps Trem:   0min   0mb  A-V:0.022 [155:76]\r\n"
    "\n"
    "Flushing video frames.\n"
    "Writing index...\n"
    "Writing header...\n"
    "ODML: Aspect information not (yet?) available or unspecified, not writing vprp header.\n"
    "\n"
    "Video stream:  155.042 kbit/s  (19380 B/s)  size: 114731 bytes  5.920 secs  151 frames\n"
    "\n"
    "Audio stream:   76.756 kbit/s  (9594 B/s)  size: 57896 bytes  6.034 secs\n";

// A slow pass on a long source, once the encoder has timed itself.
constexpr std::string_view slow_pass_end =
    "Pos:  12.0s    302f ( 5%) 28.18fps Trem:   3min  40mb  A-V:0.056 [1342:76]\r"
    "Pos:  12.0s    303f ( 5%) 28.17fps Trem:   3min  40mb  A-V:0.055 [1341:76]\r\n"
    "\n"
    "Flushing video frames.\n"
    "Writing index...\n";

// The first of two passes (vpass=1:turbo, -nosound).
constexpr std::string_view first_of_two_end =
    "Pos:   6.0s    150f ( 2%) 88.60fps Trem:   1min  29mb  A-V:0.000 [996:0]\r"
    "Pos:   6.0s    151f ( 2%) 88.77fps Trem:   1min  29mb  A-V:0.000 [995:0]\r\n"
    "\n"
    "Flushing video frames.\n";

// The first of three passes (-ovc frameno): no video is encoded, so no rate and no estimate of its own.
constexpr std::string_view frameno_pass_end =
    "Pos:  30.0s    751f (12%)  0.00fps Trem:   0min   2mb  A-V:0.076 [0:76]\r"
    "Pos:  30.0s    752f (12%)  0.00fps Trem:   0min   2mb  A-V:0.076 [0:76]\r\n"
    "Writing index...\n"
    "Writing header...\n";

// -oac copy: the percent jumps at the start.
constexpr std::string_view audio_copy_start =
    "ODML: Aspect information not (yet?) available or unspecified, not writing vprp header.\n"
    "Pos:   0.0s      1f ( 9%)  0.00fps Trem:   0min   0mb  A-V:0.000 [0:0]\r"
    "Pos:   0.1s      2f (17%)  0.00fps Trem:   0min   0mb  A-V:0.004 [0:0]\r";

// The encoder run with -v: another form of the line, with a message between two of them.
constexpr std::string_view verbose_start =
    "VPos:   0.0s APos:   0.5s      1f ( 0%)   0fps Trem:   0min  38mb  A-V:0.000 [0:0] A/Vms 0/12 D/B/S 0/0/0 \r\n"
    "*** [scale] Allocating (slices) mp_image_t, 640x480x12bpp YUV planar, 460800 bytes\n"
    "VPos:   0.1s APos:   1.0s      2f ( 0%)   0fps Trem:   0min  32mb  A-V:0.004 [0:0] A/Vms 0/11 D/B/S 0/0/0 \r";

// Through a pty, where "\n" becomes "\r\n".
constexpr std::string_view pty_end =
    "Pos:   5.9s    150f (100%)  0.00fps Trem:   0min   0mb  A-V:0.026 [155:76]\r\r\n"
    "\r\n"
    "Skipping frame!\r\n"
    "Pos:   5.9s    151f (100%)  0.00fps Trem:   0min   0mb  A-V:0.022 [155:76]\r\r\n"
    "\r\n"
    "Flushing video frames.\r\n"
    "Writing index...\r\n";

// ffmpeg's progress, which also rewrites itself with "\r".
constexpr std::string_view ffmpeg_progress =
    "frame=    1 fps=0.0 q=-0.0 size=N/A time=00:00:00.60 bitrate=N/A speed=  50x    \r"
    "frame=  150 fps=0.0 q=-0.0 Lsize=N/A time=00:00:06.00 bitrate=N/A speed= 133x    \n"
    "video:69kB audio:517kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: unknown\n";

// The fields not named here must equal what the line gives as 0: fps, minutes, megabytes and both
// rates. The same value is expected from the plain line, from chunks with escape sequences or
// control bytes in them, and after an overlong line.
const EncoderStatus third_frame{.position_s = 0.1, .frames = 3, .percent = 12, .av_delay_s = 0.008};
// Frame 151 follows frame 150 in both single_pass_end and pty_end, and the two lines differ in A-V
// (0.026 against 0.022), so a reader that stopped one status early would fail the comparison.
const EncoderStatus last_frame{
    .position_s = 5.9, .frames = 151, .percent = 100, .av_delay_s = 0.022, .video_kbps = 155, .audio_kbps = 76};
// Taken from the last status of slow_pass_end. The line before it has 302 frames, 28.18 fps and
// 1342 kbit/s, so nearly equal numbers still tell the two apart.
const EncoderStatus slow_last{.position_s = 12.0,
                              .frames = 303,
                              .percent = 5,
                              .fps = 28.17,
                              .remaining_min = 3,
                              .size_mb = 40,
                              .av_delay_s = 0.055,
                              .video_kbps = 1341,
                              .audio_kbps = 76};
// The "VPos:" form carries an extra "APos:" field, and this is the one expected status that sets
// audio_position_s. In the "Pos:" form it has to stay empty, not become 0, because the two compare
// unequal. Percent and fps are left out as the line reports 0 for both.
const EncoderStatus verbose_second{
    .position_s = 0.1, .frames = 2, .size_mb = 32, .av_delay_s = 0.004, .audio_position_s = 1.0};

// One console line without its line end, and the result wanted from it. An empty status means the
// line must be refused as a whole, with no partly filled result.
struct LineCase {
    const char* name;
    std::string_view line;
    std::optional<EncoderStatus> status;
};

class StatusLine : public testing::TestWithParam<LineCase> {};

// The comparison covers the whole optional, so a refused line and a line of zeros are different
// results. The doubles are compared without a tolerance: the parser has to produce the very value
// the compiler gives the same decimal literal, which the long_decimal case tests hardest.
TEST_P(StatusLine, ReadsWhatTheLineHolds) {
    EXPECT_EQ(parse_status_line(GetParam().line), GetParam().status);
    // Every line read whole begins as a status line.
    if (GetParam().status) {
        // The implication runs one way. The cut_short case begins as a status line and still
        // parses to nothing, so the opposite must not be asserted for refused lines.
        EXPECT_TRUE(begins_status_line(GetParam().line));
    }
}

// The start of a status line counts wherever the rest went, as on a console row that cut or wrapped it; "Pos:"
// inside other text does not.
TEST(BeginsStatusLine, TakesTheStartOfEitherFormAlone) {
    // The rows cover both sides of the prefix rule: a bare "Pos:" is enough and leading spaces are
    // skipped, while "Po" is too short and "APos:" alone is no start, although it contains "Pos:".
    const struct {
        std::string_view line;
        bool status;
    } rows[] = {
        {"Pos:   0.9s     23f (25%)  0.00fps Trem:   0min", true},
        {"Pos:", true},
        {"  VPos:   0.1s APos:   1.0s      2f ( 0", true},
        {"File not found: 'Pos: 1.0s'", false},
        {"APos:   1.0s", false},
        {"Po", false},
        {"   ", false},
        {"", false},
    };
    // The text of the row is added to the message because all rows share one expectation and a
    // failure would not otherwise say which line it was.
    for (const auto& row : rows) {
        EXPECT_EQ(begins_status_line(row.line), row.status) << row.line;
    }
}

// The accepted lines vary in padding, number width and form; the refused ones are other programs'
// or the encoder's own messages, and status lines with a missing tail or a bad number. The lambda
// turns the name field into the test's name, so names have to be unique within the suite and use
// just letters, digits and underscores, or GoogleTest rejects them at start-up.
INSTANTIATE_TEST_SUITE_P(
    Lines, StatusLine,
    testing::Values(
        LineCase{"first_of_a_pass", "Pos:   0.0s      1f (11%)  0.00fps Trem:   0min   0mb  A-V:0.000 [0:0]",
                 EncoderStatus{.frames = 1, .percent = 11}},
        LineCase{"last_at_100_percent", "Pos:   5.9s    151f (100%)  0.00fps Trem:   0min   0mb  A-V:0.022 [155:76]",
                 last_frame},
        LineCase{"timed_pass", "Pos:  12.0s    303f ( 5%) 28.17fps Trem:   3min  40mb  A-V:0.055 [1341:76]", slow_last},
        LineCase{"first_of_two_without_sound",
                 "Pos:   6.0s    151f ( 2%) 88.77fps Trem:   1min  29mb  A-V:0.000 [995:0]",
                 EncoderStatus{.position_s = 6.0,
                               .frames = 151,
                               .percent = 2,
                               .fps = 88.77,
                               .remaining_min = 1,
                               .size_mb = 29,
                               .video_kbps = 995}},
        LineCase{
            "frameno_pass", "Pos:  30.0s    752f (12%)  0.00fps Trem:   0min   2mb  A-V:0.076 [0:76]",
            EncoderStatus{
                .position_s = 30.0, .frames = 752, .percent = 12, .size_mb = 2, .av_delay_s = 0.076, .audio_kbps = 76}},
        LineCase{"verbose_form",
                 "VPos:   0.1s APos:   1.0s      2f ( 0%)   0fps Trem:   0min  32mb  A-V:0.004 [0:0] A/Vms 0/11 "
                 "D/B/S 0/0/0 ",
                 verbose_second},
        // Wider than the encoder pads them, as in a long job; a negative A-V when audio lags.
        LineCase{"numbers_past_their_widths",
                 "Pos:12345.6s 308640f (99%) 1234.56fps Trem:1500min 4321mb  A-V:-0.040 [12000:320]",
                 EncoderStatus{.position_s = 12345.6,
                               .frames = 308640,
                               .percent = 99,
                               .fps = 1234.56,
                               .remaining_min = 1500,
                               .size_mb = 4321,
                               .av_delay_s = -0.040,
                               .video_kbps = 12000,
                               .audio_kbps = 320}},
        // More digits than a double holds exactly: rounded as the library rounds.
        LineCase{"long_decimal",
                 "Pos:1234567.8901234567s      1f (11%)  0.00fps Trem:   0min   0mb  A-V:0.0000000000000001 [0:0]",
                 EncoderStatus{.position_s = 1234567.8901234567, .frames = 1, .percent = 11, .av_delay_s = 1e-16}},
        LineCase{"leading_spaces", "   Pos:   0.1s      3f (12%)  0.00fps Trem:   0min   0mb  A-V:0.008 [0:0]",
                 third_frame},
        LineCase{"ffmpeg_progress", "frame=  100 fps=0.0 q=-0.0 size=N/A time=00:00:04.00 bitrate=N/A speed=  50x",
                 std::nullopt},
        LineCase{"skipping_frame", "Skipping frame!", std::nullopt},
        LineCase{"flushing", "Flushing video frames.", std::nullopt},
        LineCase{"pos_inside_a_file_name", "File not found: 'Pos: 1.0s'", std::nullopt},
        LineCase{"file_name_of_a_status_line",
                 "File not found: 'Pos:   0.1s      3f (12%)  0.00fps Trem:   0min   0mb  A-V:0.008 [0:0]'",
                 std::nullopt},
        LineCase{"cut_short", "Pos:   0.9s     23f (25%)  0.00fps Trem:   0min", std::nullopt},
        LineCase{"no_closing_bracket", "Pos:   0.9s     23f (25%)  0.00fps Trem:   0min   0mb  A-V:0.048 [0:79",
                 std::nullopt},
        LineCase{"not_a_number", "Pos:   nans     23f (25%)  0.00fps Trem:   0min   0mb  A-V:0.048 [0:79]",
                 std::nullopt},
        LineCase{"summary", "Video stream:  155.042 kbit/s  (19380 B/s)  size: 114731 bytes  5.920 secs  151 frames",
                 std::nullopt},
        LineCase{"empty", "", std::nullopt}),
    [](const testing::TestParamInfo<LineCase>& test) { return std::string(test.param.name); });

// The chunk is an owned std::string because some cases join several recorded texts. statuses is
// the number of complete status lines in the chunk, not of all its lines: single_pass_end has many
// lines but a count of 2.
struct ChunkCase {
    const char* name;
    std::string chunk;
    std::optional<EncoderStatus> latest;
    std::uint64_t statuses = 0;
};

class StatusReaderChunk : public testing::TestWithParam<ChunkCase> {};

// The reader is new for each case, so serial() can be compared directly with the number of
// statuses in the chunk. Checking it beside latest() catches a status that was skipped or counted
// twice while the last one still came out right, for instance where "\r\n" ends a line and a blank
// line follows.
TEST_P(StatusReaderChunk, KeepsTheLastWholeStatus) {
    EncoderStatusReader reader;
    reader.feed(GetParam().chunk);
    EXPECT_EQ(reader.latest(), GetParam().latest);
    EXPECT_EQ(reader.serial(), GetParam().statuses);
}

// Stops inside the bracketed rates and has no line end. Appended to single_pass_start it must
// leave frame 3 as the latest and the count at 3, although most of frame 4's line has already
// arrived.
const std::string partial_status = "Pos:   0.1s      4f (12%)  0.00fps Trem:   0min   0mb  A-V:0.012 [0";

// Two expectations are built with parse_status_line, so they check that reader and parser agree;
// the values themselves are pinned by the line cases above. Either "\r" or "\n" ends a line, and
// the empty lines made by "\r\r\n" in the pty text add nothing to the count. In escape_sequences
// the erase code sits between "12.0s" and "303f", so it has to be removed before the line is
// parsed, not just trimmed from the ends.
INSTANTIATE_TEST_SUITE_P(
    Chunks, StatusReaderChunk,
    testing::Values(
        ChunkCase{"single_pass_start", std::string(single_pass_start), third_frame, 3},
        ChunkCase{"skipping_frame", std::string(single_pass_skipping),
                  EncoderStatus{.position_s = 0.9, .frames = 23, .percent = 25, .av_delay_s = 0.048, .audio_kbps = 79},
                  2},
        ChunkCase{"single_pass_end", std::string(single_pass_end), last_frame, 2},
        ChunkCase{"slow_pass_end", std::string(slow_pass_end), slow_last, 2},
        ChunkCase{"first_of_two_end", std::string(first_of_two_end),
                  parse_status_line("Pos:   6.0s    151f ( 2%) 88.77fps Trem:   1min  29mb  A-V:0.000 [995:0]"), 2},
        ChunkCase{"frameno_pass_end", std::string(frameno_pass_end),
                  parse_status_line("Pos:  30.0s    752f (12%)  0.00fps Trem:   0min   2mb  A-V:0.076 [0:76]"), 2},
        ChunkCase{"audio_copy_start", std::string(audio_copy_start),
                  EncoderStatus{.position_s = 0.1, .frames = 2, .percent = 17, .av_delay_s = 0.004}, 2},
        ChunkCase{"verbose_start", std::string(verbose_start), verbose_second, 2},
        ChunkCase{"pty_end", std::string(pty_end), last_frame, 2},
        ChunkCase{"ffmpeg_only", std::string(ffmpeg_progress), std::nullopt, 0},
        // The line being written is not taken until it ends.
        ChunkCase{"status_not_yet_ended", std::string(single_pass_start) + partial_status, third_frame, 3},
        ChunkCase{"ffmpeg_after_status", std::string(single_pass_start) + std::string(ffmpeg_progress), third_frame, 3},
        // Colours, erasing the line and a window title around and inside the line, as other programs print them.
        ChunkCase{"escape_sequences",
                  "\x1b]0;kovrel: encoding\a\x1b[2K\x1b[1;32mPos:  12.0s\x1b[K    303f ( 5%) 28.17fps Trem:   3min  "
                  "40mb  A-V:0.055 [1341:76]\x1b[0m\x1b(B\r",
                  slow_last, 1},
        // A sequence cut off by the end of its line does not hide the next line.
        ChunkCase{"unfinished_escape",
                  "\x1b]0;title that never ends\n\x1b[12\rPos:   0.1s      3f (12%)  0.00fps Trem:   0min   0mb  "
                  "A-V:0.008 [0:0]\r",
                  third_frame, 1},
        ChunkCase{"control_bytes_dropped",
                  "\aPos:   0.1s      3f (12%)\b  0.00fps Trem:   0min   0mb  A-V:0.008 [0:0]\x7f\r", third_frame, 1}),
    [](const testing::TestParamInfo<ChunkCase>& test) { return std::string(test.param.name); });

// The chunks one after another, as the console could get them over a job, with noise between.
std::string whole_session() {
    // Every part ends in "\r" or "\n", so joining them never merges two lines. A part added
    // without a line end would run into the next one and change the count that the split test
    // expects.
    std::string s;
    for (std::string_view part :
         {single_pass_start, single_pass_skipping, ffmpeg_progress, single_pass_end, frameno_pass_end, verbose_start,
          std::string_view("\x1b[1;31mwarning\x1b[0m\n"), slow_pass_end, pty_end, audio_copy_start}) {
        s += part;
    }
    // The last part is audio_copy_start, which makes its 17% line the latest status of the
    // session. Reordering the parts means changing that expectation too.
    return s;
}

// Writes a status as text and parses it again, so the two functions have to agree on the layout.
// The all-zero status and the one with 1000 minutes and 2048 MB try the narrow and the wide end of
// the number fields.
TEST(StatusLineText, IsReadBackAsTheStatusItWasWrittenFrom) {
    // These lists are positional and rely on the member order position, frames, percent, fps,
    // minutes, megabytes, A-V delay, video rate, audio rate. A member inserted among them would
    // silently shift the numbers where the types allow it.
    const EncoderStatus statuses[] = {
        {12.0, 303, 5, 28.17, 3, 40, 0.055, 1341, 76},
        {0, 0, 0, 0, 0, 0, 0, 0, 0},
        {4800.5, 120012, 99, 412.5, 1000, 2048, 0, 8000, 0},
    };
    for (const EncoderStatus& status : statuses) {
        const std::optional<EncoderStatus> read = parse_status_line(status_line(status));
        // Stops here if nothing was read, since the lines below dereference the optional.
        ASSERT_TRUE(read) << status_line(status);
        EXPECT_EQ(read->frames, status.frames);
        EXPECT_EQ(read->percent, status.percent);
        // Half of the last printed digit is allowed: 0.05 for a position with one decimal and
        // 0.005 for a frame rate with two. The integers have to come back exactly.
        EXPECT_NEAR(read->position_s, status.position_s, 0.05);
        EXPECT_NEAR(read->fps, status.fps, 0.005);
        EXPECT_EQ(read->remaining_min, status.remaining_min);
        EXPECT_EQ(read->size_mb, status.size_mb);
        EXPECT_EQ(read->video_kbps, status.video_kbps);
    }
}

// A console delivers bytes in arbitrary pieces, so a number, a "\r\n" pair or an escape sequence
// can be cut anywhere. The session read in one piece is the reference, and the state kept between
// two feed() calls has to make up for any cut.
TEST(EncoderStatusReader, GivesTheSameWhereverTheBytesAreSplit) {
    const std::string session = whole_session();
    EncoderStatusReader whole;
    whole.feed(session);
    // The reference itself is checked against a known line first; otherwise all the readers could
    // agree on the same wrong answer.
    ASSERT_EQ(whole.latest(),
              parse_status_line("Pos:   0.1s      2f (17%)  0.00fps Trem:   0min   0mb  A-V:0.004 [0:0]"));
    const std::uint64_t statuses = whole.serial();
    // Counted by part, in the order of whole_session: 3 + 2 + 0 + 2 + 2 + 2 + 0 + 2 + 2 + 2 = 17.
    // The ffmpeg progress and the coloured warning are the two zeros.
    EXPECT_EQ(statuses, 17u);

    // Both ends are included, so at 0 the first piece is empty and at session.size() the second
    // one is; an empty feed must change nothing. The checks inside are ASSERTs to stop at the
    // first bad split instead of repeating the failure for thousands of positions.
    for (std::size_t at = 0; at <= session.size(); ++at) {
        EncoderStatusReader split;
        split.feed(std::string_view(session).substr(0, at));
        split.feed(std::string_view(session).substr(at));
        ASSERT_EQ(split.latest(), whole.latest()) << "split at byte " << at;
        ASSERT_EQ(split.serial(), statuses) << "split at byte " << at;
    }
    EncoderStatusReader bytewise;
    // The hardest split: no line, number or escape sequence longer than one byte ever arrives in
    // one call.
    for (char c : session) {
        bytewise.feed(std::string_view(&c, 1));
    }
    EXPECT_EQ(bytewise.latest(), whole.latest());
    EXPECT_EQ(bytewise.serial(), statuses);
}

TEST(EncoderStatusReader, DropsAnOverlongLineWholeAndReadsOnAfterIt) {
    const std::string status = "Pos:   0.1s      3f (12%)  0.00fps Trem:   0min   0mb  A-V:0.008 [0:0]";
    // A line that would end in a good status, if only its last bytes were kept.
    const std::string overlong = "P" + std::string(EncoderStatusReader::max_line_bytes, 'x') + " " + status + "\r";
    EncoderStatusReader reader;
    reader.feed(overlong);
    // The closing "\r" ended the overlong line, yet nothing may be taken from it, not even the
    // good status at its end.
    EXPECT_EQ(reader.latest(), std::nullopt);
    // A status line followed by more than the cap of trailing text is dropped too.
    reader.feed(status + std::string(EncoderStatusReader::max_line_bytes, ' ') + "x\n");
    // Here the status is at the front, so a reader that cut the line at the cap and parsed what it
    // had kept would be caught. Together the two lines rule out keeping either the head or the
    // tail.
    EXPECT_EQ(reader.latest(), std::nullopt);
    // The same reader goes on without a reset. Reading this line shows that the state of dropping
    // ended with the "\n" before it, and the count of 1 shows that neither dropped line was
    // counted.
    reader.feed(status + "\r");
    EXPECT_EQ(reader.latest(), third_frame);
    EXPECT_EQ(reader.serial(), 1u);
}

// A status every 100 ms; the percent goes from `from` at `start_ms` up one every `ms_per_percent`, ending at the
// moment it reaches `to`.
struct Sample {
    // One status as TimeLeft sees it: when it came, and the fields its estimate may use. The zero
    // defaults for fps and remaining_min describe an encoder that has not timed itself.
    long at_ms = 0;
    int percent = 0;
    double fps = 0;
    int remaining_min = 0;
};
// ramp(0, 1000, 10, 30) gives 201 samples, from 10% at 0 ms to 30% at 20000 ms, each percent
// repeated ten times. The division drops the remainder, so at 250 ms per percent the first step
// shows at 300 ms, the next at 500 ms. ms_per_percent must be above zero, or the loop divides by
// zero or never reaches its end. When from is already at or past to, one sample comes back.
std::vector<Sample> ramp(long start_ms, long ms_per_percent, int from, int to, double fps = 0, int remaining_min = 0) {
    std::vector<Sample> samples;
    for (long at = start_ms;; at += 100) {
        const int percent = from + static_cast<int>((at - start_ms) / ms_per_percent);
        samples.push_back({at, percent, fps, remaining_min});
        if (percent >= to) {
            return samples;
        }
    }
}
// Joins two stretches of a job without sorting them, so the second has to start no earlier than
// the first ends. Where both share the joint, as at 30000 ms and 30%, that sample occurs twice.
std::vector<Sample> operator+(std::vector<Sample> a, const std::vector<Sample>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Replays the samples in order into a new estimator and returns it, so that a test can ask for the
// time left at any moment it chooses, including one after the last sample.
TimeLeft time_left_after(const std::vector<Sample>& samples) {
    TimeLeft time_left;
    for (const Sample& s : samples) {
        time_left.add(std::chrono::milliseconds(s.at_ms),
                      EncoderStatus{.percent = s.percent, .fps = s.fps, .remaining_min = s.remaining_min});
    }
    return time_left;
}

// Turns the estimator's own duration into fractional seconds, so results such as 69.5 can be
// compared, and passes "no estimate" through as an empty optional.
std::optional<double> seconds(std::optional<TimeLeft::duration> d) {
    if (!d) {
        return std::nullopt;
    }
    return std::chrono::duration<double>(*d).count();
}

// now_ms is the moment of the question, separate from the time of the last sample; the difference
// is how the countdown between two steps is tested. An empty left_s means no estimate may be
// given.
struct TimeLeftCase {
    const char* name;
    std::vector<Sample> samples;
    long now_ms = 0;
    std::optional<double> left_s;
};

class TimeLeftEstimate : public testing::TestWithParam<TimeLeftCase> {};

TEST_P(TimeLeftEstimate, FollowsTheRecentRate) {
    const std::optional<double> left =
        seconds(time_left_after(GetParam().samples).remaining(std::chrono::milliseconds(GetParam().now_ms)));
    ASSERT_EQ(left.has_value(), GetParam().left_s.has_value()) << left.value_or(-1);
    if (left) {
        EXPECT_NEAR(*left, *GetParam().left_s, 1e-6);
    }
}

// With two different percents the measured rate counts: 11% to 12% in 2 s leaves 88 steps of 2 s,
// 176 s. With one, the encoder's minutes are used, 3 giving 180 s, unless it reports no fps. At a
// steady 1 s per percent the measured 70 s wins over the encoder's 1 minute. After the change of
// rate, 50 steps of 0.5 s give 25 s, where the average over the whole job would give 40 s. A
// falling percent discards the history, and 100% means 0 however late the question comes.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeLeftEstimate,
    testing::Values(
        TimeLeftCase{"nothing_read", {}, 0, std::nullopt},
        TimeLeftCase{"zero_percent", {{0, 0, 27.8, 3}, {5000, 0, 27.8, 3}}, 5000, std::nullopt},
        TimeLeftCase{"one_sample_takes_the_encoders_estimate", {{1000, 1, 27.8, 3}}, 1000, 180},
        TimeLeftCase{"same_percent_again_is_no_second_sample", {{0, 1, 27.8, 3}, {900, 1, 27.8, 3}}, 900, 180},
        // The encoder prints whatever its count holds; so large a one must not turn into a negative duration.
        TimeLeftCase{"wild_encoder_estimate_is_bounded",
                     {{1000, 1, 27.8, std::numeric_limits<int>::max()}},
                     1000,
                     60.0 * 1'000'000},
        TimeLeftCase{"untimed_encoder_has_no_estimate", {{1000, 12, 0, 0}}, 1000, std::nullopt},
        TimeLeftCase{"two_samples", {{0, 11, 0, 0}, {2000, 12, 0, 0}}, 2000, 88 * 2},
        TimeLeftCase{"steady_rate_at_a_step", ramp(0, 1000, 10, 30, 28.0, 1), 20000, 70},
        TimeLeftCase{"steady_rate_counts_down_between_steps", ramp(0, 1000, 10, 30), 20500, 69.5},
        TimeLeftCase{"frameno_pass_gets_an_estimate", ramp(0, 250, 12, 40), 7000, 60 * 0.25},
        TimeLeftCase{"follows_a_change_of_rate", ramp(0, 1000, 0, 30) + ramp(30000, 500, 30, 50), 40000, 50 * 0.5},
        TimeLeftCase{"backwards_percent_starts_over", ramp(0, 1000, 10, 50) + std::vector<Sample>{{41000, 5, 0, 0}},
                     41000, std::nullopt},
        TimeLeftCase{"after_starting_over_only_the_new_rate_counts", ramp(0, 1000, 10, 50) + ramp(41000, 500, 5, 15),
                     46000, 85 * 0.5},
        TimeLeftCase{"done", ramp(0, 1000, 95, 100), 5000, 0},
        TimeLeftCase{"done_while_flushing", ramp(0, 1000, 95, 100), 60000, 0}),
    [](const testing::TestParamInfo<TimeLeftCase>& test) { return std::string(test.param.name); });

TEST(TimeLeftStall, GrowsWhileTheEncoderStalls) {
    // 1% a second up to 40%, then the percent stands still while statuses keep coming.
    std::vector<Sample> samples = ramp(0, 1000, 20, 40);
    // Starts one interval after the ramp's last sample at 20000 ms and repeats 40% for 280 s.
    // These statuses still arrive on time, so the stall can be seen from the percent alone.
    for (long at = 20100; at <= 300000; at += 100) {
        samples.push_back({at, 40, 28.0, 0});
    }
    // All samples are added before the first question, even though the questions start back at
    // 20000 ms. That works because repeats of 40% must not count as new steps: the last step stays
    // at 20000 ms, where 60 steps of 1 s leave 60 s.
    const TimeLeft time_left = time_left_after(samples);
    const double steady = *seconds(time_left.remaining(20000ms));
    EXPECT_NEAR(steady, 60, 1e-6);
    double before = steady;
    for (long now_ms = 20100; now_ms <= 300000; now_ms += 100) {
        const double left = *seconds(time_left.remaining(std::chrono::milliseconds(now_ms)));
        // The next step is due a second after the last: a countdown until then, never below it after.
        EXPECT_GE(left, steady - 1.0) << now_ms;
        // Up to 21000 ms the estimate may still fall as a normal countdown does. After that the
        // next step is overdue, and each later question has to give a strictly larger answer.
        if (now_ms > 21000) {
            EXPECT_GT(left, before) << now_ms;
        }
        before = left;
    }
    // After the loop, before holds the answer at 300000 ms. With the step 279 s overdue it has to
    // exceed 600 s, so an estimate that crept up by tiny amounts would not pass.
    EXPECT_GT(before, 10 * steady);
}

// pass counts from 1, and pass_fraction is how much of that pass is done; job is the fraction of
// the whole job expected from them.
struct FractionCase {
    long pass;
    int32_t count;
    double pass_fraction;
    double job;
};

TEST(JobFraction, WeighsEachPassTheSame) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // In range the result is (pass - 1 + fraction) / count, so pass 2 of 3 at 0.5 gives 1.5 / 3 =
    // 0.5. The rest pin the limits: a fraction of 1.5 counts as 1, and -0.2 or NaN as 0; pass 4 of
    // 3 counts as the third, pass 0 as the first; a count of 0 counts as one pass.
    const FractionCase cases[] = {
        {1, 1, 0.25, 0.25},    {1, 2, 1.0, 0.5},     {2, 2, 0.5, 0.75},    {1, 3, 0.0, 0.0}, {1, 3, 0.5, 1.0 / 6},
        {2, 3, 0.0, 1.0 / 3},  {2, 3, 0.5, 0.5},     {3, 3, 0.5, 5.0 / 6}, {3, 3, 1.0, 1.0}, {3, 3, 1.5, 1.0},
        {2, 3, -0.2, 1.0 / 3}, {4, 3, 0.5, 5.0 / 6}, {0, 3, 0.5, 1.0 / 6}, {1, 0, 0.5, 0.5}, {2, 3, nan, 1.0 / 3},
    };
    for (const FractionCase& c : cases) {
        EXPECT_NEAR(job_fraction(c.pass, c.count, c.pass_fraction), c.job, 1e-12)
            << "pass " << c.pass << " of " << c.count << " at " << c.pass_fraction;
    }
}

// Times are whole seconds. An empty entry in running_s is a running job with no estimate yet,
// which is different from having no entry, and an empty typical_s means the usual length of a job
// is unknown.
struct BatchLeftCase {
    const char* name;
    std::vector<std::optional<long>> running_s;  // each running job's time left
    std::size_t waiting;
    std::optional<long> typical_s;
    long at_once;
    std::optional<long> left_s;
};

TEST(BatchTimeLeft, SharesTheWorkLeftAmongTheLanes) {
    // Two lanes busy for 10 s and then four jobs of 20 s take 10 + 2 * 20 = 50 s; one lane with
    // two waiting needs 10 + 40 = 50 s. With eight lanes the waiting job can start at once, so its
    // 20 s outlast the running 10 s. An unknown length makes the whole answer unknown when it is
    // needed: typical_s may be empty while nothing waits, and an empty batch has 0 left.
    const BatchLeftCase cases[] = {
        {"one job", {30}, 0, std::nullopt, 4, 30},
        {"the longest running job bounds it", {10, 50}, 0, std::nullopt, 4, 50},
        {"waiting jobs share the lanes", {10, 10}, 4, 20, 2, 50},
        {"more lanes than jobs", {10}, 1, 20, 8, 20},
        {"one lane runs them in turn", {10}, 2, 20, 1, 50},
        {"a running job not yet known", {10, std::nullopt}, 0, 20, 2, std::nullopt},
        {"waiting without a job's length", {10}, 1, std::nullopt, 2, std::nullopt},
        {"nothing left", {}, 0, std::nullopt, 2, 0},
    };
    using std::chrono::seconds;
    // Within this test the name seconds means the chrono type, which hides the helper function of
    // the same name defined above.
    for (const BatchLeftCase& c : cases) {
        std::vector<std::optional<TimeLeft::duration>> running;
        for (const std::optional<long>& left : c.running_s) {
            // The optional is spelled out because a duration and nullopt have no common type for
            // the two branches of the conditional.
            running.push_back(left ? std::optional<TimeLeft::duration>(seconds(*left)) : std::nullopt);
        }
        const std::optional<TimeLeft::duration> typical =
            c.typical_s ? std::optional<TimeLeft::duration>(seconds(*c.typical_s)) : std::nullopt;
        const std::optional<TimeLeft::duration> left = batch_time_left(running, c.waiting, typical, c.at_once);
        ASSERT_EQ(left.has_value(), c.left_s.has_value()) << c.name;
        if (left) {
            // The cast cuts off any fraction of a second, so the comparison is in whole seconds.
            EXPECT_EQ(std::chrono::duration_cast<seconds>(*left).count(), *c.left_s) << c.name;
        }
    }
}

}  // namespace
}  // namespace kovrel::core
