/*
 * Describes each encoder setting as one row of a constant table and does the reading, writing and
 * limiting of settings from those rows. A row ties a name, a kind, limits and a default to a
 * member of EncodeSettings through a member pointer, so the generic getters and setters need no
 * code per field. Values written through set_text and set_number pass limit_text or limit_number
 * first, and the EncodeSettings constructor fills itself the same way. The table's order matters:
 * fields with a line in the settings file come first, and the formats fields, whose line is 0,
 * follow.
 */
#include "field_table.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <stdexcept>

namespace kovrel::core {
namespace {

using S = EncodeSettings;

// A choice is held as the index of its entry, so inserting or reordering entries in these lists
// changes the meaning of numbers already saved, of the defaults in the table and of constants such
// as codec::mpeg4. New entries belong at the end.
constexpr std::array<std::string_view, 4> source_entries{"video file", "dvd", "vcd", "sequence"};
// The number held is one less than the title shown: index 0 is title "1" and index 26 is title
// "27".
constexpr std::array<std::string_view, 27> dvd_title_entries{"1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",
                                                             "10", "11", "12", "13", "14", "15", "16", "17", "18",
                                                             "19", "20", "21", "22", "23", "24", "25", "26", "27"};
constexpr std::array<std::string_view, 3> video_codec_entries{"frameno", "mpeg4(lavc)", "msmpeg4(lavc)"};
constexpr std::array<std::string_view, 3> autopass_entries{"disabled", "2 passes", "3 passes"};
constexpr std::array<std::string_view, 6> vme_entries{"none", "ME_FULL", "ME_LOG", "ME_PHODS", "ME_EPZS", "ME_X1"};
constexpr std::array<std::string_view, 2> off_on_entries{"off", "on"};
constexpr std::array<std::string_view, 3> audio_codec_entries{"copy", "pcm", "mp3lame"};
constexpr std::array<std::string_view, 3> mp3_type_entries{"CBR", "ABR", "VBR"};
constexpr std::array<std::string_view, 5> vbr_method_entries{"cbr", "mt", "rh", "abr", "mtrh"};
constexpr std::array<std::string_view, 9> sws_entries{
    "fast bilinear", "bilinear", "bicubic", "nearest neighbour", "luma bicubic/chroma bilinear",
    "gauss",         "sincR",    "lanczos", "bicubic spline"};
constexpr std::array<std::string_view, 2> effect_switch_entries{"Off", "On"};
// The field holds the index, not the angle: 2 stands for "180".
constexpr std::array<std::string_view, 4> rotate_entries{"0", "90", "180", "270"};
constexpr std::array<std::string_view, 3> container_entries{"avi", "mp4", "mkv"};
constexpr std::array<std::string_view, 3> video_format_entries{"video page", "h264", "h265"};
constexpr std::array<std::string_view, 9> preset_entries{"ultrafast", "superfast", "veryfast", "faster",  "fast",
                                                         "medium",    "slow",      "slower",   "veryslow"};
constexpr std::array<std::string_view, 7> tune_entries{"none",       "film",       "animation",  "grain",
                                                       "stillimage", "fastdecode", "zerolatency"};
constexpr std::array<std::string_view, 4> profile_entries{"auto", "baseline", "main", "high"};
constexpr std::array<std::string_view, 2> rate_entries{"crf", "bitrate"};
constexpr std::array<std::string_view, 2> h26x_passes_entries{"1 pass", "2 passes"};
constexpr std::array<std::string_view, 3> audio_format_entries{"audio page", "aac", "opus"};
constexpr std::array<std::string_view, 3> deinterlace_entries{"off", "on", "when interlaced"};

// Most bytes of the path-like fields. save_path and load_path get the same limit so that a full settings file
// always fits in the reader's 5007 bytes.
constexpr int path_bytes = 501;
// Text over the limit is cut, not refused: "1234567890" is kept as "123456789".
constexpr int rate_bytes = 9;
constexpr int effect_bytes = 5;
// A time of the source: seconds ("90.5") or hours, minutes and seconds ("1:02:03.040"); the range's end may be a
// length after its start ("+30").
constexpr int time_bytes = 13;
// An accept set filters single characters and does not check their order, so "1::2" is kept as it
// stands.
constexpr std::string_view time_chars = "0123456789:.";
// The plus sign has to be in the set for a length to survive: under time_chars "+30" would be kept
// as "30", a moment instead of a length.
constexpr std::string_view end_chars = "0123456789:.+";

// An empty accept set does not mean that nothing is accepted: limit_text then keeps all but line
// feeds and NUL bytes. Both the default and the limit go through the setter, so max_bytes has to
// be large enough for the default to stay whole.
constexpr FieldInfo text(std::string_view name, Page page, int line, int max_bytes, std::string_view accept,
                         std::string_view def, std::string_view label, std::string S::*member) {
    FieldInfo f;
    f.name = name;
    f.kind = FieldKind::text;
    f.page = page;
    f.file_line = line;
    f.max_bytes = max_bytes;
    f.accept = accept;
    f.text_default = def;
    f.label = label;
    f.text_member = member;
    return f;
}

// The range follows from the list, so limit_number can only give an index that exists: the 4
// entries of source_entries give 0 to 3, and a 7 read from a file becomes 3. The row keeps a view
// of the entries, not a copy, so they must live as long as the table, as the arrays above do.
constexpr FieldInfo choice(std::string_view name, Page page, int line, std::span<const std::string_view> entries,
                           int32_t def, std::string_view label, int32_t S::*member) {
    FieldInfo f;
    f.name = name;
    f.kind = FieldKind::choice;
    f.page = page;
    f.file_line = line;
    f.min = 0;
    f.max = static_cast<int32_t>(entries.size()) - 1;
    f.entries = entries;
    f.number_default = def;
    f.label = label;
    f.number_member = member;
    return f;
}

// Both limits are inclusive. The default is not checked here; one outside the limits would be
// clamped when set.
constexpr FieldInfo integer(std::string_view name, Page page, int line, int32_t min, int32_t max, int32_t def,
                            std::string_view label, int32_t S::*member) {
    FieldInfo f;
    f.name = name;
    f.kind = FieldKind::integer;
    f.page = page;
    f.file_line = line;
    f.min = min;
    f.max = max;
    f.number_default = def;
    f.label = label;
    f.number_member = member;
    return f;
}

// Takes no default, so a flag starts from the value FieldInfo itself gives number_default. Only
// flag_member is set, which is how get_number and set_number tell a flag from the other numbers.
constexpr FieldInfo flag(std::string_view name, Page page, int line, std::string_view label, bool S::*member) {
    FieldInfo f;
    f.name = name;
    f.kind = FieldKind::flag;
    f.page = page;
    f.file_line = line;
    f.min = 0;
    f.max = 1;
    f.label = label;
    f.flag_member = member;
    return f;
}

// Takes the row by value and returns the changed copy, so it can wrap any of the builders above
// inside the table. enabled_by is the name of another row, here the flag that follows the value,
// and must be kept in step when that flag is renamed.
constexpr FieldInfo lavc(FieldInfo f, LavcForm form, std::string_view enabled_by) {
    f.lavc = form;
    f.enabled_by = enabled_by;
    return f;
}

// Marks the modes as bits, which used_by_mp3_mode tests: modes 0 and 2 give 1 | 4 = 5. The cast to
// 8 bits leaves room for modes 0 to 7 only.
constexpr FieldInfo lame(FieldInfo f, std::initializer_list<int32_t> modes) {
    for (const int32_t mode : modes) {
        f.mp3_modes |= static_cast<uint8_t>(1U << mode);
    }
    return f;
}

constexpr auto V = Page::video;
constexpr auto F = Page::formats;
// A named list at namespace scope keeps its backing array for the whole run, so passing it to lame
// is as sound as passing a braced list.
constexpr auto all_mp3_modes = {mp3::cbr, mp3::abr, mp3::vbr};

const std::array<FieldInfo, all_field_count> table{{
    text("mencoder_exe", Page::inout, 1, path_bytes, "", "mencoder", "mencoder exe :", &S::mencoder_exe),
    choice("source_type", Page::inout, 4, source_entries, 0, "", &S::source_type),
    text("srcfile", Page::inout, 5, path_bytes, "", "srcfile", "", &S::srcfile),
    choice("dvd_title", Page::inout, 6, dvd_title_entries, 0, "dvd title:", &S::dvd_title),
    text("dvd_device", Page::inout, 7, path_bytes, "", "ide.device", "device:", &S::dvd_device),
    integer("dvd_unit", Page::inout, 8, 0, 15, 3, "unit:", &S::dvd_unit),
    text("destfile", Page::inout, 9, path_bytes, "", "destfile", "", &S::destfile),
    text("save_path", Page::inout, 2, path_bytes, "", "", "", &S::save_path),
    text("load_path", Page::inout, 3, path_bytes, "", "", "", &S::load_path),

    choice("video_codec", V, 10, video_codec_entries, 0, "Codec", &S::video_codec),
    choice("autopass", V, 11, autopass_entries, 0, "autopass", &S::autopass),
    lavc(integer("vqmin", V, 12, 1, 31, 2, "vqmin", &S::vqmin), LavcForm::number, "vqmin_enabled"),
    flag("vqmin_enabled", V, 13, "", &S::vqmin_enabled),
    lavc(integer("vqscale", V, 14, 1, 31, 1, "vqscale", &S::vqscale), LavcForm::number, "vqscale_enabled"),
    flag("vqscale_enabled", V, 15, "", &S::vqscale_enabled),
    lavc(integer("vqmax", V, 16, 1, 31, 31, "vqmax", &S::vqmax), LavcForm::number, "vqmax_enabled"),
    flag("vqmax_enabled", V, 17, "", &S::vqmax_enabled),
    lavc(integer("mbqmin", V, 18, 1, 31, 2, "mbqmin", &S::mbqmin), LavcForm::number, "mbqmin_enabled"),
    flag("mbqmin_enabled", V, 19, "", &S::mbqmin_enabled),
    lavc(integer("mbqmax", V, 20, 1, 31, 31, "mbqmax", &S::mbqmax), LavcForm::number, "mbqmax_enabled"),
    flag("mbqmax_enabled", V, 21, "", &S::mbqmax_enabled),
    lavc(integer("vqdiff", V, 22, 1, 31, 3, "vqdiff", &S::vqdiff), LavcForm::number, "vqdiff_enabled"),
    flag("vqdiff_enabled", V, 23, "", &S::vqdiff_enabled),
    lavc(integer("vmax_b_frames", V, 24, 0, 4, 0, "max b frames", &S::vmax_b_frames), LavcForm::number,
         "vmax_b_frames_enabled"),
    flag("vmax_b_frames_enabled", V, 25, "", &S::vmax_b_frames_enabled),
    lavc(choice("vme", V, 26, vme_entries, 4, "vme", &S::vme), LavcForm::number, "vme_enabled"),
    flag("vme_enabled", V, 27, "", &S::vme_enabled),
    lavc(choice("vhq", V, 28, off_on_entries, 0, "vhq", &S::vhq), LavcForm::on_switch, "vhq_enabled"),
    flag("vhq_enabled", V, 29, "", &S::vhq_enabled),
    lavc(choice("v4mv", V, 30, off_on_entries, 0, "v4mv", &S::v4mv), LavcForm::on_switch, "v4mv_enabled"),
    flag("v4mv_enabled", V, 31, "", &S::v4mv_enabled),
    lavc(integer("keyint", V, 32, 0, 300, 250, "keyint", &S::keyint), LavcForm::number, "keyint_enabled"),
    flag("keyint_enabled", V, 33, "", &S::keyint_enabled),
    lavc(integer("vpass", V, 34, 1, 2, 1, "vpass", &S::vpass), LavcForm::pass, "vpass_enabled"),
    flag("vpass_enabled", V, 35, "", &S::vpass_enabled),
    lavc(integer("vbitrate", V, 36, 4, 16000, 800, "vbitrate", &S::vbitrate), LavcForm::number, "vbitrate_enabled"),
    flag("vbitrate_enabled", V, 37, "", &S::vbitrate_enabled),
    lavc(integer("vratetol", V, 38, 0, 100000, 8000, "vratetol", &S::vratetol), LavcForm::number, "vratetol_enabled"),
    flag("vratetol_enabled", V, 39, "", &S::vratetol_enabled),
    lavc(text("vrc_maxrate", V, 42, rate_bytes, digits_and_dot, "", "vrc_maxrate", &S::vrc_maxrate), LavcForm::text,
         "vrc_maxrate_enabled"),
    flag("vrc_maxrate_enabled", V, 43, "", &S::vrc_maxrate_enabled),
    lavc(text("vrc_minrate", V, 40, rate_bytes, digits_and_dot, "", "vrc_minrate", &S::vrc_minrate), LavcForm::text,
         "vrc_minrate_enabled"),
    flag("vrc_minrate_enabled", V, 41, "", &S::vrc_minrate_enabled),
    lavc(text("vrc_buf_size", V, 44, rate_bytes, digits_and_dot, "", "vrc_buf_size", &S::vrc_buf_size), LavcForm::text,
         "vrc_buf_size_enabled"),
    flag("vrc_buf_size_enabled", V, 45, "", &S::vrc_buf_size_enabled),
    lavc(text("vb_qfactor", V, 46, rate_bytes, digits_and_dot, "1.25", "vb_qfactor", &S::vb_qfactor), LavcForm::text,
         "vb_qfactor_enabled"),
    flag("vb_qfactor_enabled", V, 47, "", &S::vb_qfactor_enabled),
    lavc(text("vi_qfactor", V, 48, rate_bytes, digits_and_dot, "0.8", "vi_qfactor", &S::vi_qfactor), LavcForm::text,
         "vi_qfactor_enabled"),
    flag("vi_qfactor_enabled", V, 49, "", &S::vi_qfactor_enabled),
    lavc(text("vb_qoffset", V, 50, rate_bytes, digits_and_dot, "1.25", "vb_qoffset", &S::vb_qoffset), LavcForm::text,
         "vb_qoffset_enabled"),
    flag("vb_qoffset_enabled", V, 51, "", &S::vb_qoffset_enabled),
    lavc(text("vi_qoffset", V, 52, rate_bytes, digits_and_dot, "0.0", "vi_qoffset", &S::vi_qoffset), LavcForm::text,
         "vi_qoffset_enabled"),
    flag("vi_qoffset_enabled", V, 53, "", &S::vi_qoffset_enabled),
    lavc(text("vqblur", V, 54, rate_bytes, digits_and_dot, "0.5", "vqblur", &S::vqblur), LavcForm::text,
         "vqblur_enabled"),
    flag("vqblur_enabled", V, 55, "", &S::vqblur_enabled),
    lavc(text("vqcomp", V, 56, rate_bytes, digits_and_dot, "0.5", "vqcomp", &S::vqcomp), LavcForm::text,
         "vqcomp_enabled"),
    flag("vqcomp_enabled", V, 57, "", &S::vqcomp_enabled),
    lavc(text("vrc_eq", V, 58, path_bytes, "", "", "vrc_eq", &S::vrc_eq), LavcForm::text, "vrc_eq_enabled"),
    flag("vrc_eq_enabled", V, 59, "", &S::vrc_eq_enabled),
    lavc(text("vrc_init_cplx", V, 60, path_bytes, "", "", "vrc_init_cplx", &S::vrc_init_cplx), LavcForm::text,
         "vrc_init_cplx_enabled"),
    flag("vrc_init_cplx_enabled", V, 61, "", &S::vrc_init_cplx_enabled),

    choice("audio_codec", Page::audio, 62, audio_codec_entries, 0, "", &S::audio_codec),
    choice("mp3_type", Page::audio, 63, mp3_type_entries, 0, "type", &S::mp3_type),
    lame(choice("vbr_method", Page::audio, 64, vbr_method_entries, 0, "VBR method", &S::vbr_method), {mp3::vbr}),
    lame(integer("bitrate", Page::audio, 65, 0, 1024, 160, "BitRate", &S::bitrate), {mp3::cbr, mp3::abr}),
    lame(integer("quality", Page::audio, 66, 0, 9, 0, "Quality", &S::quality), {mp3::vbr}),
    lame(integer("algo_quality", Page::audio, 67, 0, 9, 0, "Algo Quality", &S::algo_quality), {mp3::vbr}),
    lame(integer("ratio", Page::audio, 68, 1, 100, 5, "ratio", &S::ratio), all_mp3_modes),
    lame(integer("volume", Page::audio, 69, 0, 10, 0, "volume", &S::volume), all_mp3_modes),

    flag("effects_enabled", Page::effects, 70, "Effects:", &S::effects_enabled),
    text("scale_x", Page::effects, 71, effect_bytes, digits_and_dot, "0", "x", &S::scale_x),
    text("scale_y", Page::effects, 72, effect_bytes, digits_and_dot, "0", "y", &S::scale_y),
    choice("sws", Page::effects, 73, sws_entries, 0, "", &S::sws),
    text("crop_width", Page::effects, 74, effect_bytes, digits_and_dot, "0", "width", &S::crop_width),
    text("crop_height", Page::effects, 75, effect_bytes, digits_and_dot, "0", "height", &S::crop_height),
    text("crop_x", Page::effects, 76, effect_bytes, digits_and_dot, "0", "x", &S::crop_x),
    text("crop_y", Page::effects, 77, effect_bytes, digits_and_dot, "0", "y", &S::crop_y),
    choice("mirror", Page::effects, 78, effect_switch_entries, 0, "mirror", &S::mirror),
    choice("flip", Page::effects, 79, effect_switch_entries, 0, "flip", &S::flip),
    choice("rotate", Page::effects, 80, rotate_entries, 0, "rotate", &S::rotate),

    choice("container", F, 0, container_entries, container::avi, "container", &S::container),
    choice("video_format", F, 0, video_format_entries, video_format::video_page, "video", &S::video_format),
    choice("h26x_preset", F, 0, preset_entries, 5, "preset", &S::h26x_preset),
    choice("h264_tune", F, 0, tune_entries, 0, "tune", &S::h264_tune),
    choice("h264_profile", F, 0, profile_entries, 0, "profile", &S::h264_profile),
    choice("h26x_rate", F, 0, rate_entries, h26x_rate::crf, "rate", &S::h26x_rate),
    integer("h26x_crf", F, 0, 0, 51, 20, "crf", &S::h26x_crf),
    integer("h26x_bitrate", F, 0, 16, 100000, 2000, "bitrate (kbit/s)", &S::h26x_bitrate),
    choice("h26x_passes", F, 0, h26x_passes_entries, 0, "passes", &S::h26x_passes),
    integer("h26x_keyint", F, 0, 1, 1000, 250, "keyframe interval", &S::h26x_keyint),
    choice("audio_format", F, 0, audio_format_entries, audio_format::audio_page, "sound", &S::audio_format),
    integer("audio_kbps", F, 0, 16, 512, 160, "sound bitrate (kbit/s)", &S::audio_kbps),
    integer("audio_track", F, 0, 1, 99, 1, "sound track", &S::audio_track),
    text("range_start", F, 0, time_bytes, time_chars, "", "from", &S::range_start),
    text("range_end", F, 0, time_bytes, end_chars, "", "to", &S::range_end),
    choice("deinterlace", F, 0, deinterlace_entries, deinterlace::off, "deinterlace", &S::deinterlace),
    integer("subtitle_track", F, 0, 0, 99, 0, "subtitle track", &S::subtitle_track),
    text("subtitle_file", F, 0, path_bytes, "", "", "subtitle file", &S::subtitle_file),
}};

// Compares as unsigned because char may be signed: 0xc3 would then be -61 and fall below every
// lead byte's range.
bool in_range(char c, unsigned char low, unsigned char high) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= low && byte <= high;
}

// The length of the well-formed UTF-8 sequence that starts at text[at] (the table of RFC 3629: no overlong forms,
// no surrogates, nothing beyond U+10FFFF), or 1 where none does: an ASCII byte, or a byte of some other encoding.
size_t unit_length(std::string_view text, size_t at) {
    // The size test comes first, so a sequence cut off by the end of the text counts as not well
    // formed instead of being read past its end.
    const auto continues = [&](size_t i, unsigned char low = 0x80, unsigned char high = 0xbf) {
        return at + i < text.size() && in_range(text[at + i], low, high);
    };
    const char lead = text[at];
    // Leads 0xc0 and 0xc1 are left out because they could only spell ASCII in two bytes. The bytes
    // c3 a9 give 2, while c3 followed by "A" gives 1 and leaves the "A" to be read by itself.
    if (in_range(lead, 0xc2, 0xdf)) {
        return continues(1) ? 2 : 1;
    }
    if (in_range(lead, 0xe0, 0xef)) {
        // After 0xe0 a second byte below 0xa0 would spell a character under U+0800, which fits in
        // two bytes; after 0xed one above 0x9f would spell a surrogate, U+D800 to U+DFFF.
        const unsigned char low = lead == '\xe0' ? 0xa0 : 0x80;
        const unsigned char high = lead == '\xed' ? 0x9f : 0xbf;
        return continues(1, low, high) && continues(2) ? 3 : 1;
    }
    if (in_range(lead, 0xf0, 0xf4)) {
        // After 0xf0 a second byte below 0x90 would spell a character under U+10000, which fits in
        // three bytes; after 0xf4 one above 0x8f would pass U+10FFFF.
        const unsigned char low = lead == '\xf0' ? 0x90 : 0x80;
        const unsigned char high = lead == '\xf4' ? 0x8f : 0xbf;
        return continues(1, low, high) && continues(2) && continues(3) ? 4 : 1;
    }
    // Never 0, so the loop in fitting_length moves on at every byte, and text in a single-byte
    // encoding is mostly measured byte by byte.
    return 1;
}

// How much of `text` fits in `max_bytes` without splitting a UTF-8 sequence.
size_t fitting_length(std::string_view text, size_t max_bytes) {
    size_t end = 0;
    while (end < text.size()) {
        const size_t next = end + unit_length(text, end);
        // With a limit of 5, "abcd" followed by a two-byte character stops at 4, since 4 + 2 is 6.
        // Nothing after that point is kept, even a shorter character that would still fit.
        if (next > max_bytes) {
            break;
        }
        end = next;
    }
    return end;
}

std::array<const FieldInfo*, field_count> make_file_order() {
    std::array<const FieldInfo*, field_count> order{};
    for (const FieldInfo& f : std::span(table).first(field_count)) {
        order.at(static_cast<size_t>(f.file_line - 1)) = &f;
    }
    return order;
}

}  // namespace

// Covers the formats fields too, in the table's order. The views returned here and below point
// into the table, so they stay valid for the whole run.
std::span<const FieldInfo> fields() {
    return table;
}

std::span<const FieldInfo* const> fields_in_file_order() {
    // Built on the first call and kept, with the initialization guarded by the language against
    // calls from several threads. A throw from make_file_order would therefore come out of this
    // call, not at program start.
    static const std::array<const FieldInfo*, field_count> order = make_file_order();
    return order;
}

std::span<const FieldInfo> formats_fields() {
    return std::span(table).subspan(field_count);
}

bool is_formats_field(const FieldInfo& f) {
    return f.file_line == 0;
}

// A linear search for the exact name, case included. If two rows shared a name, the first would be
// found and the second could not be reached by name.
const FieldInfo* find_field(std::string_view name) {
    const auto it = std::find_if(table.begin(), table.end(), [&](const FieldInfo& f) { return f.name == name; });
    return it == table.end() ? nullptr : &*it;
}

// For names written in the code, where a miss is a programming error; a name from outside belongs
// in find_field, which answers null instead of throwing.
const FieldInfo& field(std::string_view name) {
    const FieldInfo* f = find_field(name);
    if (f == nullptr) {
        throw std::logic_error("no settings field named " + std::string(name));
    }
    return *f;
}

bool used_by_mp3_mode(const FieldInfo& f, int32_t mp3_type) {
    // The range is tested before the shift, because shifting by a negative or too large count is
    // undefined; a type out of range is used by no field.
    return mp3_type >= mp3::cbr && mp3_type <= mp3::vbr && (f.mp3_modes & (1U << mp3_type)) != 0;
}

// A flag is not clamped, so that any value but 0 turns it on: -1 gives 1, where a clamp to 0 and 1
// would give 0. The 64-bit parameter lets a large value be clamped before it is narrowed:
// 5000000000 for h26x_crf gives 51.
int32_t limit_number(const FieldInfo& f, int64_t value) {
    if (f.kind == FieldKind::flag) {
        return value != 0 ? 1 : 0;
    }
    return static_cast<int32_t>(std::clamp<int64_t>(value, f.min, f.max));
}

// Filters first and cuts afterwards, so dropped characters do not use up the limit: "12 345 678"
// in a field of 9 bytes that takes digits and dots becomes "12345678", whole. Limiting a text
// already limited changes nothing, which lets holds_default compare against the limited default.
std::string limit_text(const FieldInfo& f, std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    // Whole UTF-8 sequences stay whole: an accept set holds ASCII only, and no byte of a longer sequence is ASCII.
    for (char c : text) {
        // A line feed inside a text would split it over two lines of the settings file and shift
        // every field after it, so it is dropped even where all else is accepted.
        const bool allowed = f.accept.empty() ? c != '\n' && c != '\0' : f.accept.find(c) != std::string_view::npos;
        if (allowed) {
            kept.push_back(c);
        }
    }
    kept.resize(fitting_length(kept, static_cast<size_t>(f.max_bytes)));
    return kept;
}

// Does not report failure: "12abc" gives 12, and "abc" or an empty text gives 0. The limits of a
// field are left to its setter, so an empty line for vqscale is read as 0 and then stored as 1.
int32_t text_to_number(std::string_view text) {
    const std::string terminated(text);  // strtol needs a NUL at the end; a NUL inside ends the number anyway
    // Beyond long's range strtol gives LONG_MIN or LONG_MAX, which the clamp takes on to the 32-bit limits.
    const long value = std::strtol(terminated.c_str(), nullptr, 10);
    return static_cast<int32_t>(
        std::clamp<long>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A field without a text member reads as the empty text rather than failing, so the caller has to
// look at the kind to tell it from a text that is empty.
std::string get_text(const EncodeSettings& s, const FieldInfo& f) {
    return f.text_member != nullptr ? s.*f.text_member : std::string();
}

// The flag pointer is tried first and its bool turned into 0 or 1; a field with neither kind of
// number member reads as 0.
int32_t get_number(const EncodeSettings& s, const FieldInfo& f) {
    if (f.flag_member != nullptr) {
        return s.*f.flag_member ? 1 : 0;
    }
    return f.number_member != nullptr ? s.*f.number_member : 0;
}

// On a field without a text member this does nothing, and the caller is not told.
void set_text(EncodeSettings& s, const FieldInfo& f, std::string_view text) {
    if (f.text_member != nullptr) {
        s.*f.text_member = limit_text(f, text);
    }
}

// The flag is limited to 0 or 1 before it becomes a bool, so any value but 0 turns it on. A field
// with no number or flag member is left alone without notice.
void set_number(EncodeSettings& s, const FieldInfo& f, int64_t value) {
    if (f.flag_member != nullptr) {
        s.*f.flag_member = limit_number(f, value) != 0;
    } else if (f.number_member != nullptr) {
        s.*f.number_member = limit_number(f, value);
    }
}

// Sets each member that has a row through the same setters as later changes, so a new object is
// within the limits from the start. A member added to EncodeSettings gets its default here only
// once it has a row in the table.
EncodeSettings::EncodeSettings() {
    for (const FieldInfo& f : table) {
        if (f.kind == FieldKind::text) {
            set_text(*this, f, f.text_default);
        } else {
            set_number(*this, f, f.number_default);
        }
    }
}

}  // namespace kovrel::core
