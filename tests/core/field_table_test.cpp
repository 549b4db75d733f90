/*
 * Checks the table that describes the settings and the record it reads and writes. The first tests
 * walk the table itself: line numbers, the link from an option to its flag, file order, and which
 * lame values a mode uses. Later ones go through the table to a record: they look up a field by
 * name, hand it a number or text, and compare what the record kept. Values past a limit are
 * expected to be pulled back to it, not rejected.
 */
#include "core/field_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/field_access.h"
#include "tests/support/limit_cases.h"

namespace kovrel::core {
namespace {

TEST(FieldTable, DescribesEightyFieldsOnEightyDistinctFileLinesThenTheFormatsFields) {
    ASSERT_EQ(fields().size(), static_cast<size_t>(all_field_count));
    std::set<int> lines;
    std::set<std::string_view> names;
    for (const FieldInfo& f : fields()) {
        if (!is_formats_field(f)) {
            // The formats fields stay out of this set, so their line numbers are not checked;
            // their names still have to be unique along with the rest.
            lines.insert(f.file_line);
        }
        names.insert(f.name);
        // Each comparison adds 0 or 1, so a sum of 1 means the field points at exactly one member
        // of the record, be it text, number or flag.
        const int members = (f.text_member != nullptr) + (f.number_member != nullptr) + (f.flag_member != nullptr);
        EXPECT_EQ(members, 1) << f.name;
    }
    EXPECT_EQ(lines.size(), 80u);
    EXPECT_EQ(*lines.begin(), 1);
    EXPECT_EQ(*lines.rbegin(), 80);
    EXPECT_EQ(names.size(), fields().size());
    ASSERT_EQ(formats_fields().size(), static_cast<size_t>(formats_field_count));
    for (const FieldInfo& f : formats_fields()) {
        EXPECT_EQ(f.page, Page::formats) << f.name;
        EXPECT_EQ(f.lavc, LavcForm::none) << f.name;
    }
}

TEST(FieldTable, EveryLavcOptionIsFollowedInTheFileByItsOwnFlag) {
    int options = 0;
    for (const FieldInfo& f : fields()) {
        if (f.lavc == LavcForm::none) {
            continue;
        }
        ++options;
        // The option and its flag are tied three ways: by enabled_by, by the name with "_enabled"
        // added, and by the next line of the file. Moving one of the two in the table means moving
        // the other.
        const FieldInfo& flag = field(f.enabled_by);
        EXPECT_EQ(flag.kind, FieldKind::flag);
        EXPECT_EQ(flag.name, std::string(f.name) + "_enabled");
        EXPECT_EQ(flag.file_line, f.file_line + 1);
    }
    EXPECT_EQ(options, 25);
}

struct Mp3ModeCase {
    int32_t mp3_type;
    std::set<std::string_view> used;
};

class Mp3Mode : public testing::TestWithParam<Mp3ModeCase> {};

// The window enables and the builder writes exactly these lame values in each mode.
TEST_P(Mp3Mode, UsesItsOwnLameValues) {
    // Whole sets are compared, so a value used in the wrong mode fails the test just as a missing
    // one does.
    std::set<std::string_view> used;
    for (const FieldInfo& f : fields()) {
        if (used_by_mp3_mode(f, GetParam().mp3_type)) {
            used.insert(f.name);
        }
    }
    EXPECT_EQ(used, GetParam().used);
}

// The variable mode swaps bitrate for its own three values, while ratio and volume stay in all
// modes. Types 3 and -1 lie outside the three modes and must use nothing.
INSTANTIATE_TEST_SUITE_P(Modes, Mp3Mode,
                         testing::Values(Mp3ModeCase{mp3::cbr, {"bitrate", "ratio", "volume"}},
                                         Mp3ModeCase{mp3::abr, {"bitrate", "ratio", "volume"}},
                                         Mp3ModeCase{mp3::vbr,
                                                     {"vbr_method", "quality", "algo_quality", "ratio", "volume"}},
                                         Mp3ModeCase{3, {}}, Mp3ModeCase{-1, {}}));

TEST(FieldTable, FileOrderKeepsTheFormatsOwnPlacesForPathsAndRates) {
    const auto order = fields_in_file_order();
    EXPECT_EQ(order[0]->name, "mencoder_exe");
    EXPECT_EQ(order[1]->name, "save_path");
    EXPECT_EQ(order[2]->name, "load_path");
    EXPECT_EQ(order[39]->name, "vrc_minrate");
    EXPECT_EQ(order[41]->name, "vrc_maxrate");
    EXPECT_EQ(order[79]->name, "rotate");
}

// The words "srcfile" and "destfile" stand for no choice made: job_refusal answers them with a
// request to pick a file, so a change to them reaches further than this record.
TEST(EncodeSettings, NewRecordHoldsTheBuiltInValues) {
    const EncodeSettings s;
    EXPECT_EQ(s.mencoder_exe, "mencoder");
    EXPECT_EQ(s.srcfile, "srcfile");
    EXPECT_EQ(s.destfile, "destfile");
    EXPECT_EQ(s.vme, 4);
    EXPECT_EQ(s.keyint, 250);
    EXPECT_EQ(s.vbitrate, 800);
    EXPECT_EQ(s.vratetol, 8000);
    EXPECT_EQ(s.vqmax, 31);
    EXPECT_EQ(s.mbqmax, 31);
    EXPECT_EQ(s.vb_qoffset, "1.25");
    EXPECT_EQ(s.vi_qoffset, "0.0");
    EXPECT_EQ(s.dvd_unit, 3);
    EXPECT_EQ(s.dvd_device, "ide.device");
    EXPECT_EQ(s.bitrate, 160);
    EXPECT_EQ(s.ratio, 5);
    EXPECT_EQ(s.scale_x, "0");
    EXPECT_TRUE(s.save_path.empty());
    for (const FieldInfo& f : fields()) {
        if (f.kind == FieldKind::flag) {
            EXPECT_EQ(get_number(s, f), 0) << f.name;
        }
    }
}

TEST(EncodeSettings, FallbackChangesExactlyCodecVqscaleAndItsFlag) {
    EncodeSettings s;
    apply_fallback(s);
    // The expected record starts from the same built-in values, so comparing whole records also
    // catches a fallback that touches some other setting.
    EncodeSettings expected;
    expected.video_codec = codec::mpeg4;
    expected.vqscale = 4;
    expected.vqscale_enabled = true;
    EXPECT_EQ(s, expected);
}

// The record holds an index counted from 0, not the title number: 27 entries give indexes 0 to 26,
// and the limit has to be 26.
TEST(EncodeSettings, DvdTitleIndexTwentySixIsTitleTwentySeven) {
    const FieldInfo& f = field("dvd_title");
    ASSERT_EQ(f.entries.size(), 27u);
    EXPECT_EQ(f.entries[26], "27");
    EXPECT_EQ(f.max, 26);
}

// The value going in is wider than the one kept, so a case can offer a number that the record's 32
// bits could not hold.
struct NumberCase {
    std::string_view field;
    int64_t value;
    int32_t kept;
};

class LimitNumber : public testing::TestWithParam<NumberCase> {};

TEST_P(LimitNumber, KeepsTheValueAsTheGadgetWould) {
    const NumberCase& c = GetParam();
    EXPECT_EQ(limit_number(field(c.field), c.value), c.kept);
}

// vqmin runs from 1 to 31, so 0 becomes 1 and 32 becomes 31. A flag is not clamped like a number:
// whatever is not 0 becomes 1, so -1 switches it on.
INSTANTIATE_TEST_SUITE_P(Cases, LimitNumber,
                         testing::Values(NumberCase{"vqmin", 0, 1}, NumberCase{"vqmin", 32, 31},
                                         NumberCase{"vqmin", 17, 17}, NumberCase{"vratetol", -5, 0},
                                         NumberCase{"vratetol", 100001, 100000}, NumberCase{"dvd_title", 27, 26},
                                         NumberCase{"dvd_title", -1, 0}, NumberCase{"sws", 99, 8},
                                         NumberCase{"vqmin_enabled", 7, 1}, NumberCase{"vqmin_enabled", -1, 1},
                                         NumberCase{"effects_enabled", 0, 0}, NumberCase{"vbitrate", 3, 4}));

class LimitText : public testing::TestWithParam<test_support::LimitCase> {};

TEST_P(LimitText, ARecordKeepsWhatTheTableSays) {
    const test_support::LimitCase& c = GetParam();
    EncodeSettings s;
    SettingsAccess access(s);
    // Written and read back through the same access object, so the case covers the limit as a user
    // of the record meets it.
    access.set_text(field(c.field), c.text);
    EXPECT_EQ(access.text(field(c.field)), c.kept);
}

// Each case brings its own test name; GoogleTest needs these to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, LimitText, testing::ValuesIn(test_support::limit_cases()),
                         [](const testing::TestParamInfo<test_support::LimitCase>& p) { return p.param.name; });

struct ConversionCase {
    std::string_view text;
    int32_t number;
};

class TextToNumber : public testing::TestWithParam<ConversionCase> {};

TEST_P(TextToNumber, FollowsStrtolAndClampsTo32Bits) {
    EXPECT_EQ(text_to_number(GetParam().text), GetParam().number);
}

// White space and one sign may lead; reading stops at the first character that is no decimal
// digit, so "0x1A" gives 0 and "1e3" gives 1. The lowest value is written as -2147483647 - 1
// because 2147483648 does not fit an int. "\xa0" stands apart from "12", or the escape would
// swallow those digits. An explicit length keeps the zero byte inside the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextToNumber,
    testing::Values(ConversionCase{"12.5", 12}, ConversionCase{"", 0}, ConversionCase{"abc", 0},
                    ConversionCase{" 12x", 12}, ConversionCase{"\t-7", -7}, ConversionCase{"+3", 3},
                    ConversionCase{"- 3", 0}, ConversionCase{"99999999999999999999", 2147483647},
                    ConversionCase{"-99999999999", -2147483647 - 1}, ConversionCase{"12\r", 12},
                    ConversionCase{"2147483647", 2147483647}, ConversionCase{"2147483648", 2147483647},
                    ConversionCase{"-2147483648", -2147483647 - 1}, ConversionCase{"-2147483649", -2147483647 - 1},
                    ConversionCase{"\v\f\n +0012", 12}, ConversionCase{"0x1A", 0}, ConversionCase{"1e3", 1},
                    ConversionCase{"+-3", 0},
                    ConversionCase{"\xa0"
                                   "12",
                                   0},
                    ConversionCase{std::string_view("7\0"
                                                    "9",
                                                    3),
                                   7},
                    ConversionCase{std::string_view("\0"
                                                    "9",
                                                    2),
                                   0}));

TEST(FieldAccess, LinesAndValuesGoThroughTheTable) {
    EncodeSettings s;
    SettingsAccess access(s);
    // An empty text is a single space in the file: the space is read as empty and written back as
    // a space, while value_text gives the empty text itself.
    apply_line(access, field("srcfile"), " ");
    EXPECT_EQ(s.srcfile, "");
    EXPECT_EQ(file_line_text(access, field("srcfile")), " ");
    EXPECT_EQ(value_text(access, field("srcfile")), "");
    apply_line(access, field("vqmin"), "99");
    EXPECT_EQ(s.vqmin, 31);
    // A flag read from "5" is simply on, and is written back as "1", so the number from the file
    // is not preserved.
    apply_line(access, field("vhq_enabled"), "5");
    EXPECT_TRUE(s.vhq_enabled);
    EXPECT_EQ(file_line_text(access, field("vhq_enabled")), "1");
    // Only the lone space is special; leading spaces and a carriage return stay part of the text.
    apply_line(access, field("destfile"), "  out.avi\r");
    EXPECT_EQ(s.destfile, "  out.avi\r");
}

}  // namespace
}  // namespace kovrel::core
