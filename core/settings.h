// EncodeSettings: every user setting of one encoding job, by field name.
// Its built-in values and limits live in the field table (field_table.h); a new record holds the built-in values.
#pragma once

#include <cstdint>
#include <string>

namespace kovrel::core {

// A plain value of integers, switches and strings, so a copy is independent: a JobPlan keeps its
// own. Choices are stored as bare indices, to be compared with the constants further down.
struct EncodeSettings {
    // A declared constructor makes this a non-aggregate: create a record, then assign its fields.
    // The zeros beside them are not to be read as the built-in values.
    EncodeSettings();  // the built-in values of the field table

    // page "inout"
    std::string mencoder_exe;
    int32_t source_type = 0;
    std::string srcfile;
    int32_t dvd_title = 0;
    std::string dvd_device;
    int32_t dvd_unit = 0;
    std::string destfile;
    std::string save_path;
    std::string load_path;

    // page "video"
    int32_t video_codec = 0;
    int32_t autopass = 0;
    int32_t vqmin = 0;
    // The switch is apart from its value and equality compares both, so records that differ only
    // in a switched-off value are still unequal.
    bool vqmin_enabled = false;
    int32_t vqscale = 0;
    bool vqscale_enabled = false;
    int32_t vqmax = 0;
    bool vqmax_enabled = false;
    int32_t mbqmin = 0;
    bool mbqmin_enabled = false;
    int32_t mbqmax = 0;
    bool mbqmax_enabled = false;
    int32_t vqdiff = 0;
    bool vqdiff_enabled = false;
    int32_t vmax_b_frames = 0;
    bool vmax_b_frames_enabled = false;
    int32_t vme = 0;
    bool vme_enabled = false;
    int32_t vhq = 0;
    bool vhq_enabled = false;
    int32_t v4mv = 0;
    bool v4mv_enabled = false;
    int32_t keyint = 0;
    bool keyint_enabled = false;
    int32_t vpass = 0;
    bool vpass_enabled = false;
    int32_t vbitrate = 0;
    bool vbitrate_enabled = false;
    int32_t vratetol = 0;
    bool vratetol_enabled = false;
    std::string vrc_maxrate;
    bool vrc_maxrate_enabled = false;
    std::string vrc_minrate;
    bool vrc_minrate_enabled = false;
    std::string vrc_buf_size;
    bool vrc_buf_size_enabled = false;
    std::string vb_qfactor;
    bool vb_qfactor_enabled = false;
    std::string vi_qfactor;
    bool vi_qfactor_enabled = false;
    std::string vb_qoffset;
    bool vb_qoffset_enabled = false;
    std::string vi_qoffset;
    bool vi_qoffset_enabled = false;
    std::string vqblur;
    bool vqblur_enabled = false;
    std::string vqcomp;
    bool vqcomp_enabled = false;
    std::string vrc_eq;
    bool vrc_eq_enabled = false;
    std::string vrc_init_cplx;
    bool vrc_init_cplx_enabled = false;

    // page "audio"
    int32_t audio_codec = 0;
    int32_t mp3_type = 0;
    int32_t vbr_method = 0;
    int32_t bitrate = 0;
    int32_t quality = 0;
    int32_t algo_quality = 0;
    int32_t ratio = 0;
    int32_t volume = 0;

    // page "effects"
    bool effects_enabled = false;
    std::string scale_x;
    std::string scale_y;
    int32_t sws = 0;
    std::string crop_width;
    std::string crop_height;
    std::string crop_x;
    std::string crop_y;
    int32_t mirror = 0;
    int32_t flip = 0;
    int32_t rotate = 0;

    // page "formats": today's files, written with today's encoder only
    int32_t container = 0;
    int32_t video_format = 0;
    int32_t h26x_preset = 0;
    int32_t h264_tune = 0;
    int32_t h264_profile = 0;
    int32_t h26x_rate = 0;
    int32_t h26x_crf = 0;
    int32_t h26x_bitrate = 0;
    int32_t h26x_passes = 0;
    int32_t h26x_keyint = 0;
    int32_t audio_format = 0;
    int32_t audio_kbps = 0;
    int32_t audio_track = 0;
    // Text for parse_time, such as 90.5 or 1:02:03.5; empty means the source's first frame. Either
    // end set is enough for has_range.
    std::string range_start;
    // A leading + makes it a length: a start of 60 with +30 ends at 90 seconds. Empty runs to the
    // source's end.
    std::string range_end;
    int32_t deinterlace = 0;
    // Counted from 1, with 0 for none, while ffmpeg counts from 0: track 2 is written as si=1. A
    // number above the source's tracks is refused.
    int32_t subtitle_track = 0;
    // Refused together with a subtitle_track above 0, and unless it ends in .srt, .ass or .ssa, in
    // either letter case.
    std::string subtitle_file;

    bool operator==(const EncodeSettings&) const = default;
};

// Choice indices the rest of Kovrel tests against.
namespace source {
inline constexpr int32_t video_file = 0, dvd = 1, vcd = 2, sequence = 3;
}
namespace codec {
inline constexpr int32_t frameno = 0, mpeg4 = 1, msmpeg4 = 2;
}
// The codecs lavc encodes, which take the lavc options; frameno takes none.
inline constexpr bool uses_lavc(int32_t video_codec) {
    return video_codec == codec::mpeg4 || video_codec == codec::msmpeg4;
}
namespace passes {
// Indices, not counts: two is 1 and three is 2.
inline constexpr int32_t disabled = 0, two = 1, three = 2;
}
namespace audio {
inline constexpr int32_t copy = 0, pcm = 1, mp3lame = 2;
}
namespace mp3 {
inline constexpr int32_t cbr = 0, abr = 1, vbr = 2;
}
namespace container {
inline constexpr int32_t avi = 0, mp4 = 1, mkv = 2;
}
namespace video_format {
inline constexpr int32_t video_page = 0, h264 = 1, h265 = 2;
}
namespace h26x_rate {
inline constexpr int32_t crf = 0, bitrate = 1;
}
namespace audio_format {
inline constexpr int32_t audio_page = 0, aac = 1, opus = 2;
}
namespace deinterlace {
// when_interlaced leaves the decision to the source: deinterlaces then says yes for the field
// orders tt, bb, tb and bt, and no for an empty one.
inline constexpr int32_t off = 0, on = 1, when_interlaced = 2;
}

}  // namespace kovrel::core
