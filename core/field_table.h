// The one description of the settings fields: the 80 of the settings file's lines, then the group of today's files
// (container, H.264 and H.265, AAC and Opus, a range, deinterlacing, the sound track and subtitles), which the file
// keeps in a section of its own after line 80. The settings file, the window, kovrel-cli and the tests walk this
// table; nothing else lists the fields again.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "settings.h"

namespace kovrel::core {

enum class FieldKind { text, choice, integer, flag };
enum class Page { inout, video, audio, effects, formats };

// How a lavc option reaches the command line (empty for every other field).
enum class LavcForm { none, number, on_switch, pass, text };

inline constexpr std::string_view digits_and_dot = "0123456789.";

struct FieldInfo {
    std::string_view name;
    FieldKind kind = FieldKind::text;
    Page page = Page::inout;
    int file_line = 0;  // 1 to 80; 0 for a field of the section after line 80

    // text: the most bytes it holds; empty accept = any character but a line feed or NUL
    int max_bytes = 0;
    std::string_view accept;
    // integer: minimum and maximum, both inclusive; choice: 0 and the last index
    int32_t min = 0;
    int32_t max = 0;
    std::span<const std::string_view> entries;  // choice only

    std::string_view text_default;
    int32_t number_default = 0;  // choice index, integer, or 0/1 for a flag
    std::string_view label;      // empty: no label of its own

    LavcForm lavc = LavcForm::none;
    std::string_view enabled_by;  // a lavc option: the name of its _enabled flag

    // A lame value: the mp3 modes (mp3_type) that write it, bit 1 << mode for each; 0 for every other field.
    uint8_t mp3_modes = 0;

    // where the value lives in an EncodeSettings (exactly one is set, by kind)
    std::string EncodeSettings::*text_member = nullptr;
    int32_t EncodeSettings::*number_member = nullptr;
    bool EncodeSettings::*flag_member = nullptr;
};

inline constexpr int field_count = 80;          // the settings file's lines
inline constexpr int formats_field_count = 18;  // the fields of today's files, after line 80
inline constexpr int all_field_count = field_count + formats_field_count;

// All fields, in the order the window shows them: the 80, then the formats fields.
std::span<const FieldInfo> fields();
// The 80 fields of the settings file's lines, in file order (line 1 first).
std::span<const FieldInfo* const> fields_in_file_order();
// The formats fields, in table order: the settings file's section after line 80.
std::span<const FieldInfo> formats_fields();
bool is_formats_field(const FieldInfo& f);
const FieldInfo* find_field(std::string_view name);
const FieldInfo& field(std::string_view name);  // for names known to exist

// Whether the lame mode `mp3_type` writes this lame value, and so whether the window lets the user set it.
bool used_by_mp3_mode(const FieldInfo& f, int32_t mp3_type);

// The rule by which any value that reaches a field is kept within the field's limits, wherever it comes from (a
// settings file, kovrel-cli, the window's gadgets): numbers clamped to minimum and maximum, a choice index clamped
// to its list, any flag other than 0 made on, a text stripped of the bytes outside its accept set (and of line feeds
// and NUL bytes) and cut to max_bytes. The cut never splits a UTF-8 sequence, which goes whole or not at all; a
// byte that belongs to none (a text in Latin-1) is cut as the single byte it is.
int32_t limit_number(const FieldInfo& f, int64_t value);
std::string limit_text(const FieldInfo& f, std::string_view text);

// Base-10 text-to-number conversion with strtol's rules: leading white space, an optional sign, digits up to the
// first other character; no digits gives 0; a value beyond 32 bits is clamped to the nearest 32-bit limit.
int32_t text_to_number(std::string_view text);

// Reading and writing one field of a record through the table. The setters apply the limit rule.
std::string get_text(const EncodeSettings& s, const FieldInfo& f);
int32_t get_number(const EncodeSettings& s, const FieldInfo& f);  // choice, integer, or flag as 0/1
void set_text(EncodeSettings& s, const FieldInfo& f, std::string_view text);
void set_number(EncodeSettings& s, const FieldInfo& f, int64_t value);

}  // namespace kovrel::core
