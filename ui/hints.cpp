/*
 * Pairs field names with one-sentence English explanations and looks one up by name. The pairs sit
 * in a constexpr array of string views over literals, so nothing is built at start-up, nothing is
 * allocated, and a lookup works even while other files' static objects are still being
 * constructed. The single function with external linkage scans that array from the front and hands
 * back a view of the sentence, or an empty view when the name is not there. No state changes
 * between calls, so they may come in any order and from several threads. The limits in the
 * sentences are plain text, not computed from the field table: a changed limit must be changed
 * here too.
 */
#include "ui/hints.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kovrel::ui {
namespace {

// One sentence each. A range written as "from MIN to MAX" is the field's own limits (the tests hold it to them).
constexpr std::array<std::pair<std::string_view, std::string_view>, 61> hints{{
    // lavc options
    {"vqmin",
     "The finest quantizer a frame may use, from 1 to 31: lower lets frames keep more detail and grow "
     "bigger."},
    {"vqscale",
     "Encodes at one fixed quantizer, from 1 to 31, instead of aiming at a bitrate: 1 is the best "
     "picture and the biggest file, 31 the worst and the smallest."},
    {"vqmax",
     "The coarsest quantizer a frame may use, from 1 to 31: lower keeps busy scenes from turning "
     "blocky, at the cost of the bitrate."},
    {"mbqmin", "The finest quantizer a single macroblock may use, from 1 to 31."},
    {"mbqmax", "The coarsest quantizer a single macroblock may use, from 1 to 31."},
    {"vqdiff", "How far the quantizer may change from one frame to the next, in quantizer steps from 1 to 31."},
    {"vmax_b_frames",
     "How many B-frames (predicted from the frames on both sides) may stand between two other "
     "frames, from 0 to 4: more saves bitrate, 0 makes none."},
    {"vme",
     "How the encoder searches for motion between frames: none is fastest and worst, ME_EPZS a good "
     "balance, ME_FULL the slowest search."},
    {"vhq",
     "When on, each macroblock is coded in whichever way comes out smallest, which is slower and looks "
     "better."},
    {"v4mv",
     "When on, a macroblock may move in four parts, each with its own motion vector, which helps "
     "detailed motion."},
    {"keyint",
     "The most frames between two keyframes, from 0 to 300: fewer makes seeking quicker and the file "
     "bigger."},
    {"vpass",
     "Which pass of a two-pass encode this run is, from 1 to 2: the first studies the video, the second "
     "spends the bitrate where the first found it needed."},
    {"vbitrate", "The average video bitrate to aim at, in kbit/s from 4 to 16000."},
    {"vratetol",
     "How far the video may stray from its bitrate, in kbit from 0 to 100000: more lets the quality "
     "stay even, less keeps the file size close to the target."},
    {"vrc_maxrate",
     "The highest bitrate the video may reach at any moment, in kbit/s (a number, at most 9 "
     "characters)."},
    {"vrc_minrate",
     "The lowest bitrate the video may fall to at any moment, in kbit/s (a number, at most 9 "
     "characters)."},
    {"vrc_buf_size",
     "The size of the buffer over which the lowest and highest bitrate are held, in kbit (a "
     "number, at most 9 characters)."},
    {"vb_qfactor",
     "How much coarser a B-frame's quantizer is than that of the frames around it, as a factor "
     "(1.25: a quarter coarser; at most 9 characters)."},
    {"vi_qfactor",
     "How a keyframe's quantizer compares with that of the frames around it, as a factor (below 1: "
     "keyframes finer; at most 9 characters)."},
    {"vb_qoffset",
     "A constant added to a B-frame's quantizer after its factor, in quantizer steps (at most 9 characters)."},
    {"vi_qoffset",
     "A constant added to a keyframe's quantizer after its factor, in quantizer steps (at most 9 characters)."},
    {"vqblur",
     "How much each frame's quantizer is smoothed towards that of the frames before it, from 0.0 (not "
     "at all) to 1.0 (fully), at most 9 characters."},
    {"vqcomp",
     "How much the quantizer follows a scene's complexity, from 0.0 (steady bitrate) to 1.0 (steady "
     "quality), at most 9 characters."},
    {"vrc_eq",
     "The formula by which the rate control weighs each frame, as the encoder's own expression (at "
     "most 501 bytes)."},
    {"vrc_init_cplx",
     "The complexity the rate control assumes before it has seen any frame, as a number (at "
     "most 501 bytes)."},

    // lame values
    {"mp3_type",
     "How the MP3 encoder spends its bits: CBR the same bitrate throughout, ABR an average bitrate, "
     "VBR a quality."},
    {"vbr_method",
     "The way the variable bitrate is chosen: cbr fixed, abr an average, and mt, rh or mtrh "
     "a quality by one of three searches (mtrh the usual one)."},
    {"bitrate",
     "The MP3 bitrate, in kbit/s from 0 to 1024: the one kept throughout with CBR, the average with "
     "ABR."},
    {"quality", "The quality aimed at with VBR, from 0 to 9: 0 is the best sound and the biggest file."},
    {"algo_quality",
     "How hard the MP3 encoder works at each frame, from 0 to 9: 0 is the slowest and best, 9 "
     "the fastest."},
    {"ratio",
     "The compression ratio, from 1 to 100: how many times smaller than the raw sound the MP3 is to "
     "be."},
    {"volume",
     "The factor by which the sound is amplified before it is encoded, from 0 to 10: 0 leaves it as it "
     "is, 2 makes it twice as loud."},

    // effects
    {"effects_enabled",
     "When on, the scaling, crop, mirror, flip and rotation set here are applied to the "
     "picture."},
    {"scale_x",
     "The width the picture is scaled to, in pixels (at most 5 characters); it is scaled only when width "
     "and height are both above 0."},
    {"scale_y",
     "The height the picture is scaled to, in pixels (at most 5 characters); it is scaled only when width "
     "and height are both above 0."},
    {"sws",
     "How a scaled picture is resampled: fast bilinear is quickest, lanczos and bicubic spline the "
     "sharpest."},
    {"crop_width",
     "The width of the part of the picture that is kept, in pixels (at most 5 characters); it is cropped "
     "only when width and height are both above 0."},
    {"crop_height",
     "The height of the part of the picture that is kept, in pixels (at most 5 characters); it is "
     "cropped only when width and height are both above 0."},
    {"crop_x", "How far the kept part starts from the picture's left edge, in pixels (at most 5 characters)."},
    {"crop_y", "How far the kept part starts from the picture's top edge, in pixels (at most 5 characters)."},
    {"mirror", "When On, the picture is swapped left for right."},
    {"flip", "When On, the picture is turned upside down."},
    {"rotate", "Turns the picture clockwise by 0, 90, 180 or 270 degrees."},

    // today's files
    {"container",
     "The kind of file the job writes: avi as the video and audio pages make it, mp4 for phones and the web, mkv "
     "for keeping; a destination Kovrel suggested takes its extension."},
    {"video_format",
     "How the picture is encoded: as the video page says, or as H.264 (plays everywhere) or H.265 (smaller at "
     "the same quality, for newer players) with the settings under it."},
    {"h26x_preset",
     "How hard the H.264 or H.265 encoder works: ultrafast is the quickest and makes the biggest file, veryslow "
     "the slowest and the smallest at the same quality."},
    {"h264_tune",
     "What the H.264 encoder tunes itself for: film, animation, grain, still pictures, fast decoding or no "
     "delay; none suits most videos."},
    {"h264_profile",
     "The H.264 profile a player must support: baseline for the oldest phones, main, high for every player of "
     "today, auto for the encoder's choice."},
    {"h26x_rate",
     "How the picture's bits are spent: crf keeps one quality throughout, bitrate aims at an average, and so at "
     "a size."},
    {"h26x_crf",
     "The quality kept throughout, from 0 to 51: lower is better and bigger; about 20 looks good with H.264, a "
     "few more with H.265."},
    {"h26x_bitrate", "The average video bitrate to aim at, in kbit/s from 16 to 100000."},
    {"h26x_passes",
     "With a bitrate: 2 passes look through the video first and then spend the bits where they are needed, "
     "coming closer to the size aimed at."},
    {"h26x_keyint",
     "The most frames between two keyframes, from 1 to 1000: fewer makes seeking quicker and the file bigger."},
    {"audio_format",
     "How the sound is encoded: as the audio page says, or as AAC (plays everywhere) or Opus (smaller at the "
     "same quality, in MKV files)."},
    {"audio_kbps", "The AAC or Opus bitrate, in kbit/s from 16 to 512."},
    {"audio_track", "Which of the source's sound tracks the job takes, from 1 to 99: 1 is the first."},
    {"range_start",
     "Where in the source the job starts, in seconds (90.5) or as h:mm:ss (1:02:03.5), at most 13 characters; "
     "empty: at the start."},
    {"range_end",
     "Where in the source the job ends, in seconds (90.5) or as h:mm:ss (1:02:03.5), or as a length after the "
     "start (+30), at most 13 characters; empty: at the end."},
    {"deinterlace",
     "Whether the interlaced lines of the picture are merged into whole frames: on always, when interlaced when "
     "the source says its picture is."},
    {"subtitle_track",
     "Which of the source's subtitle tracks is burned into the picture, from 0 to 99: 0 none, 1 the first."},
    {"subtitle_file",
     "A subtitle file (.srt or .ass) whose text is burned into the picture, at most 501 bytes; empty: none."},
}};

}  // namespace

// Matches the whole name, byte for byte and with case: "bitrate" passes over the "vbitrate" pair,
// the 13th, and stops at its own, the 28th, while "Bitrate" finds nothing. The result views a
// string literal, not the argument, so it stays valid for the rest of the program, and the caller
// may drop the storage behind `field_name` as soon as the call returns. A misspelled or renamed
// field gives the same empty result as a field without a hint, so renaming a field means renaming
// its key in the array as well, or its hint vanishes without an error. The text comes back as
// written in the array, with no translation applied here.
std::string_view hint_for(std::string_view field_name) {
    // A linear search, so the pairs need no sorted order and can stay grouped by subject; a binary
    // search would first need them sorted by name. "vqscale" is found at the second comparison,
    // "mirror" at the 41st, and an unknown name costs all 61. Should a name be listed twice, the
    // earlier pair wins and the later one is never reached. An empty name matches no pair, since
    // each of the 61 slots is filled with a named one; the array's size has to grow with each pair
    // added, or the initializer no longer compiles. The lambda may hold `field_name` by reference
    // because find_if is done with it before the function returns. `const auto*` relies on the
    // array's iterator being a plain pointer, as it is in libstdc++.
    const auto* it =
        std::find_if(hints.begin(), hints.end(), [&](const auto& hint) { return hint.first == field_name; });
    // The end test has to come before `it->second`, because the end iterator points past the last
    // pair and must not be dereferenced. Both arms are string views, so the found sentence is
    // returned as a pointer and a length, without copying its characters. The view for a missing
    // name has length 0 and a null data pointer: callers should test empty() or pass the length
    // along, as to_qstring in ui/gadgets.h does, and not hand data() to something that expects a C
    // string.
    return it == hints.end() ? std::string_view() : it->second;
}

}  // namespace kovrel::ui
