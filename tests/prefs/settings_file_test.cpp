/*
 * Saves and loads settings through files in temporary folders and compares whole files, whole
 * settings and exact messages. Many tests rest on two helpers: saved_text turns settings into file
 * text, and load_text turns text into settings, a success flag and messages, so a test can change
 * the lines in between. The file holds 80 values told apart by their line position alone, then an
 * optional [formats] section of name=value lines. The later tests make the file system refuse a
 * save or cut it short, and check that the old file is still whole and that no temporary is left
 * beside it.
 */
#include "prefs/settings_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/field_access.h"
#include "core/field_table.h"
#include "core/settings.h"
#include "tests/support/files.h"
#include "tests/support/first_start_file.h"
#include "tests/support/rows.h"
#include "tests/support/scoped_env.h"
#include "tests/support/settings_invariants.h"
#include "tests/support/temp_dir.h"

namespace kovrel::prefs {
namespace {

using test_support::PrintTo;

namespace fs = std::filesystem;
using core::EncodeSettings;
using core::FieldInfo;
using core::FieldKind;
using core::SettingsAccess;
using core::StringSink;

using test_support::first_start_file;

using test_support::ParamName;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A line feed at the end of the text adds no empty last line, so the size of the result is the
    // number of lines in the file.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        // The last line gets its line feed too, so joining the split lines of a saved file gives
        // the same bytes back.
        text += line + '\n';
    }
    return text;
}

// A value unlike the built-in one in every field, kept within the field's limits.
EncodeSettings unusual_settings() {
    EncodeSettings s;
    for (const FieldInfo& f : core::fields()) {
        switch (f.kind) {
            case FieldKind::text:
                // A text without an `accept` set gets blanks at both ends, both kinds of quote and
                // a carriage return, to show that none of them is trimmed or escaped. A line feed
                // is left out, as it would split the line.
                if (f.accept.empty()) {
                    core::set_text(s, f, " \t" + std::string(f.name) + " 'x' \"y\" \r");
                } else {
                    core::set_text(s, f, std::to_string(f.file_line) + ".5");
                }
                break;
            case FieldKind::flag:
                // This differs from the built-in value only while every flag is off by default;
                // the round trip test checks that for each field.
                core::set_number(s, f, 1);
                break;
            case FieldKind::choice:
            case FieldKind::integer:
                // The far end of the range: the maximum, or the minimum when the maximum is
                // already the built-in value.
                core::set_number(s, f, f.number_default == f.max ? f.min : f.max);
                break;
        }
    }
    return s;
}

std::string saved_text(const EncodeSettings& settings) {
    TempDir dir;
    // The save works on a copy, so the caller's const settings stay as they are.
    EncodeSettings copy = settings;
    StringSink messages;
    EXPECT_TRUE(save_settings_file(SettingsAccess(copy), dir.file("saved.prefs"), messages));
    return read_file(dir.file("saved.prefs"));
}

// `settings` is filled in when the load fails too, as a short file still applies the lines it has.
struct LoadResult {
    bool loaded = false;
    EncodeSettings settings;
    std::string messages;
};

// `start` is what the settings hold before the load. Starting from unusual values shows whether a
// field was set from the file or merely left alone.
LoadResult load_text(std::string_view text, const EncodeSettings& start = EncodeSettings()) {
    TempDir dir;
    write_file(dir.file("in.prefs"), text);
    LoadResult result;
    result.settings = start;
    SettingsAccess access(result.settings);
    StringSink messages;
    result.loaded = load_settings_file(access, dir.file("in.prefs"), messages);
    result.messages = messages.text();
    return result;
}

TEST(SettingsFileSave, FirstStartFileIsTheLineTableColumn) {
    EncodeSettings settings;
    // The fallback values are the ones that first_start_file lists, and they leave every formats
    // field at its built-in value, so no section follows the 80 lines.
    core::apply_fallback(settings);
    const std::string text = saved_text(settings);
    EXPECT_EQ(text, first_start_file);
}

TEST(SettingsFileSave, LoadGivesBackEveryField) {
    const EncodeSettings unusual = unusual_settings();
    for (const FieldInfo& f : core::fields()) {
        const bool differs = f.kind == FieldKind::text ? core::get_text(unusual, f) != f.text_default
                                                       : core::get_number(unusual, f) != f.number_default;
        EXPECT_TRUE(differs) << f.name << " keeps its built-in value, so the round trip would not show it";
    }
    const LoadResult result = load_text(saved_text(unusual));
    EXPECT_TRUE(result.loaded);
    EXPECT_EQ(result.messages, "");
    // Comparing the whole struct also covers the formats fields, which come back through the
    // section by name and not by position.
    EXPECT_TRUE(result.settings == unusual);
}

TEST(SettingsFileSave, LinesFollowTheFileOrderThenTheFormatsSection) {
    const std::vector<std::string> lines = split_lines(saved_text(unusual_settings()));
    // 80 positional lines, the header line, and one line for each formats field.
    ASSERT_EQ(lines.size(), 80u + 1u + core::formats_fields().size());
    EXPECT_EQ(lines[39], "40.5");  // vrc_minrate comes before vrc_maxrate
    EXPECT_EQ(lines[41], "42.5");
    EXPECT_EQ(lines[1], " \tsave_path 'x' \"y\" \r");
    EXPECT_EQ(lines[80], "[formats]");
    EXPECT_EQ(lines[81], "container=2");
    EXPECT_EQ(lines.back(), "subtitle_file= \tsubtitle_file 'x' \"y\" \r");
}

// A file saved with every formats field at its built-in value is the file Kovrel has always written; one with a
// section holds the same 80 lines first, which a reader of 80 lines takes as they are.
TEST(SettingsFileSave, TheSectionFollowsOnlyWhenAFormatsFieldIsSet) {
    EncodeSettings classic = unusual_settings();
    SettingsAccess access(classic);
    // Only the formats fields go back to their built-in values. The 80 others stay unusual, so the
    // shorter file is still a full test of them.
    for (const FieldInfo& f : core::formats_fields()) {
        core::set_default(access, f);
    }
    const std::string old_text = saved_text(classic);
    EXPECT_EQ(split_lines(old_text).size(), 80u);
    // Loading the text and saving the result must give the same bytes, so repeated saves do not
    // let a value drift.
    EXPECT_EQ(saved_text(load_text(old_text).settings), old_text);

    EncodeSettings modern = classic;
    modern.container = core::container::mp4;
    modern.range_start = "1:02.5";
    const std::string new_text = saved_text(modern);
    // The old text has to be an exact prefix, so setting a formats field changes none of the 80
    // lines before the header.
    EXPECT_TRUE(new_text.starts_with(old_text + "[formats]\n")) << new_text;
    EXPECT_NE(new_text.find("\ncontainer=1\n"), std::string::npos);
    EXPECT_NE(new_text.find("\nrange_start=1:02.5\n"), std::string::npos);
    EXPECT_TRUE(load_text(new_text).settings == modern);
}

TEST(SettingsFileLoad, AFileWithoutTheSectionGivesTheFormatsFieldsTheirBuiltInValues) {
    EncodeSettings before;
    // Values other than the built-in ones, so the test fails if the load merely leaves the formats
    // fields alone when the section is absent.
    before.container = core::container::mkv;
    before.subtitle_file = "film.srt";
    const LoadResult result = load_text(first_start_file, before);
    ASSERT_TRUE(result.loaded);
    EXPECT_EQ(result.settings.container, EncodeSettings().container);
    EXPECT_EQ(result.settings.subtitle_file, "");
}

// The section is read by name: a line it does not know, a field of the 80, a line without "=" are passed over, and
// every value is kept within its field's limits.
TEST(SettingsFileLoad, TheSectionTakesOnlyFormatsFieldsByNameWithinTheirLimits) {
    // first_start_file already ends with a line feed, so the one before the header makes an empty
    // line, which the load passes over.
    const std::string text = std::string(first_start_file) +
                             "\n[formats]\nnot_a_field=3\nrotate=2\nh26x_crf=90\naudio_kbps\n"
                             "subtitle_file=a=b.srt\nrange_end=+30s\ncontainer=2\n";
    const LoadResult result = load_text(text);
    ASSERT_TRUE(result.loaded);
    EXPECT_EQ(result.messages, "");
    EXPECT_EQ(result.settings.rotate, 0);
    // The 90 is brought down to the field's maximum of 51; the line is not refused.
    EXPECT_EQ(result.settings.h26x_crf, 51);
    EXPECT_EQ(result.settings.audio_kbps, EncodeSettings().audio_kbps);
    // Only the first "=" separates name from value, so a value may hold more of them.
    EXPECT_EQ(result.settings.subtitle_file, "a=b.srt");
    // The "s" is not a character this field takes. It is dropped and the rest kept.
    EXPECT_EQ(result.settings.range_end, "+30");
    EXPECT_EQ(result.settings.container, core::container::mkv);
}

class EmptyTexts : public ::testing::TestWithParam<std::string> {};

// An empty line would be no line at all, so the 80 lines write the empty text as " ", and read " " as empty. The
// section names each value, so its texts come back as they were, a single space too.
TEST_P(EmptyTexts, ComeBackEmpty) {
    EncodeSettings settings;
    for (const FieldInfo& f : core::fields()) {
        if (f.kind == FieldKind::text) {
            core::set_text(settings, f, GetParam());
        }
    }
    const std::string text = saved_text(settings);
    // Two line feeds in a row would read as one separator, and each later value would land one
    // line too early.
    EXPECT_EQ(text.find("\n\n"), std::string::npos);
    // The load starts from unusual texts, so an empty result can only have come from the file.
    const LoadResult result = load_text(text, unusual_settings());
    ASSERT_TRUE(result.loaded);
    for (const FieldInfo& f : core::fields()) {
        if (f.kind == FieldKind::text) {
            // A formats field is compared with what it held after set_text and not with the
            // parameter, so characters that a field does not take make no difference here.
            EXPECT_EQ(core::get_text(result.settings, f), core::is_formats_field(f) ? get_text(settings, f) : "")
                << f.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EmptyAndOneSpace, EmptyTexts, ::testing::Values(std::string(), std::string(" ")));

TEST(SettingsFileLoad, SeventyNineLinesApplyAndReportBadFile) {
    const EncodeSettings unusual = unusual_settings();
    std::vector<std::string> lines = split_lines(saved_text(unusual));
    lines.resize(79);
    const LoadResult result = load_text(join_lines(lines));
    // A failed load is not undone: the 79 values that were there are applied, and false only says
    // that the file was short.
    EXPECT_FALSE(result.loaded);
    EXPECT_EQ(result.messages, "bad file\n");
    EncodeSettings expected = unusual;
    expected.rotate = EncodeSettings().rotate;  // line 80 never came, nor did the formats section
    SettingsAccess access(expected);
    for (const FieldInfo& f : core::formats_fields()) {
        core::set_default(access, f);
    }
    EXPECT_TRUE(result.settings == expected);
}

TEST(SettingsFileLoad, EmptyLineShiftsLaterValuesUp) {
    std::vector<std::string> lines = split_lines(std::string(first_start_file));
    lines[4] = "";  // srcfile written as an empty line instead of " "
    // The load starts from unusual settings so that rotate, which no line reaches, can be seen to
    // keep its earlier value.
    const LoadResult result = load_text(join_lines(lines), unusual_settings());
    EXPECT_FALSE(result.loaded);
    EXPECT_EQ(result.messages, "bad file\n");
    EXPECT_EQ(result.settings.srcfile, "0");                       // line 6
    EXPECT_EQ(result.settings.dvd_title, 0);                       // "ide.device" read as a number
    EXPECT_EQ(result.settings.dvd_device, "3");                    // line 8
    EXPECT_EQ(result.settings.flip, 0);                            // line 80 landed on line 79
    EXPECT_EQ(result.settings.rotate, core::field("rotate").max);  // still the value it had
}

TEST(SettingsFileLoad, LeadingAndRepeatedLineFeedsAreOneSeparator) {
    const std::string unusual = saved_text(unusual_settings());
    std::string spread = "\n\n";
    for (char c : unusual) {
        // Each line feed becomes three. The text contains the section as well, so the header and
        // the named lines must also put up with empty lines around them.
        spread += c == '\n' ? std::string("\n\n\n") : std::string(1, c);
    }
    const LoadResult result = load_text(spread);
    EXPECT_TRUE(result.loaded);
    EXPECT_TRUE(result.settings == unusual_settings());
}

TEST(SettingsFileLoad, LinesAfterTheEightiethAreIgnored) {
    // None of the added lines is the section header, so they neither change a field nor make the
    // load fail.
    const LoadResult result = load_text(std::string(first_start_file) + "9\nnot a value\n\n77\n");
    EXPECT_TRUE(result.loaded);
    EXPECT_EQ(result.messages, "");
    EncodeSettings expected;
    core::apply_fallback(expected);
    EXPECT_TRUE(result.settings == expected);
}

TEST(SettingsFileLoad, CarriageReturnsStayInTextsAndNumbersStillRead) {
    const EncodeSettings unusual = unusual_settings();
    std::string crlf;
    for (char c : saved_text(unusual)) {
        // Only the line feed ends a line, so the carriage return counts as the last character of
        // the value before it. A number stops reading there and is unharmed; a free text keeps it.
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    const LoadResult result = load_text(crlf);
    ASSERT_TRUE(result.loaded);
    // The formats fields are in this loop too. Their numbers come back only if the header is
    // recognised with a carriage return at its end.
    for (const FieldInfo& f : core::fields()) {
        if (f.kind != FieldKind::text) {
            EXPECT_EQ(core::get_number(result.settings, f), core::get_number(unusual, f)) << f.name;
        }
    }
    EXPECT_EQ(result.settings.mencoder_exe, unusual.mencoder_exe + "\r");
    EXPECT_EQ(result.settings.vrc_eq, unusual.vrc_eq + "\r");
    EXPECT_EQ(result.settings.vb_qfactor, unusual.vb_qfactor);  // a digit field takes no carriage return
}

TEST(SettingsFileLoad, NumberLinesReadLikeStrtol) {
    std::vector<std::string> lines = split_lines(std::string(first_start_file));
    // Blanks in front are skipped and reading stops at the first character that is not a digit, so
    // " 12x" gives 12 and "abc" gives 0. "+0900" is read as decimal, so the leading zero does not
    // make it octal.
    lines[7] = " 12x";    // dvd_unit
    lines[31] = "abc";    // keyint
    lines[35] = "+0900";  // vbitrate
    const LoadResult result = load_text(join_lines(lines));
    ASSERT_TRUE(result.loaded);
    EXPECT_EQ(result.settings.dvd_unit, 12);
    EXPECT_EQ(result.settings.keyint, 0);
    EXPECT_EQ(result.settings.vbitrate, 900);
}

// The reader takes 5007 bytes at most. Line 1 is padded so that the 80 lines end at the given size; the last
// line, rotate, holds "3".
struct TruncationCase {
    size_t file_size = 0;
    bool loads = false;
};

// Google Test finds this by argument type and uses it to describe a failing row.
void PrintTo(const TruncationCase& c, std::ostream* out) {
    *out << c.file_size << " bytes";
}

class ReadLimit : public ::testing::TestWithParam<TruncationCase> {};

TEST_P(ReadLimit, OnlyTheFirst5007BytesCount) {
    std::vector<std::string> lines = split_lines(std::string(first_start_file));
    lines[79] = "3";
    const size_t unpadded = join_lines(lines).size();
    // The padding makes up the difference to the wanted size. It is an unsigned subtraction, so
    // each row's size must be at least that of the unpadded lines, or it would wrap to a huge
    // count.
    lines[0] += std::string(GetParam().file_size - unpadded, 'm');
    // The extra bytes make the file longer than the limit in every row, so the load always has to
    // stop before the end of the file.
    const std::string text = join_lines(lines) + "trailing bytes that are never read\n";
    const LoadResult result = load_text(text);
    EXPECT_EQ(result.loaded, GetParam().loads);
    EXPECT_EQ(result.messages, GetParam().loads ? "" : "bad file\n");
    EXPECT_EQ(result.settings.rotate, GetParam().loads ? 3 : 0);
    EXPECT_EQ(result.settings.mencoder_exe.size(), 501u);  // the long line is cut to the field's limit
}

INSTANTIATE_TEST_SUITE_P(AroundTheLimit, ReadLimit,
                         ::testing::Values(TruncationCase{5007, true},    // last line feed is byte 5007
                                           TruncationCase{5008, true},    // only the last line feed is cut
                                           TruncationCase{5009, false}),  // the "3" is byte 5008
                         [](const auto& row) { return std::to_string(row.param.file_size); });

// Every line of a hand-edited file holds the same hostile value.
struct HostileCase {
    std::string name;
    std::string line;
};

class HostileFile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileFile, LoadsIntoSettingsThatKeepEveryInvariant) {
    std::string text;
    // The same line goes to every position, so numbers, flags, choices and texts each meet a value
    // that was not meant for them.
    for (int i = 0; i < core::field_count; ++i) {
        text += GetParam().line + '\n';
    }
    const LoadResult result = load_text(text);
    // Bad values do not make a file bad. Only the number of lines decides that, so the limits have
    // to be applied to each value as it is stored.
    EXPECT_TRUE(result.loaded);
    // An empty string means that no invariant is broken; otherwise the failure prints the one that
    // is.
    EXPECT_EQ(test_support::invariant_violation(result.settings), "");
}

// "Huge" does not fit in 64 bits and "Negative" is one below the smallest 32-bit integer, so both
// go past the conversion's range and not just past the field's. "ControlBytes" has neither a line
// feed nor a NUL, since these would change how many lines there are.
INSTANTIATE_TEST_SUITE_P(OutsideEveryLimit, HostileFile,
                         ::testing::Values(HostileCase{"Huge", "99999999999999999999"},
                                           HostileCase{"Negative", "-2147483649"}, HostileCase{"FlagSeven", "7"},
                                           HostileCase{"Letters", "12ab.3-4,5"},
                                           HostileCase{"TooLong", std::string(30, '9') + std::string(30, 'z')},
                                           HostileCase{"ControlBytes", "\t\r\x01\x7f\xff 5"}),
                         ParamName());

TEST(SettingsFileLoad, OutOfRangeValuesAreClampedAsTheGadgetsWould) {
    std::vector<std::string> lines = split_lines(std::string(first_start_file));
    lines[3] = "9";                     // source_type: 4 entries
    lines[7] = "-1";                    // dvd_unit 0..15
    lines[12] = "7";                    // vqmin_enabled
    lines[37] = "999999";               // vratetol 0..100000
    lines[45] = "1,25abc";              // vb_qfactor
    lines[57] = std::string(600, 'q');  // vrc_eq: 501 characters
    lines[70] = "1234567";              // scale_x: 5 characters
    const LoadResult result = load_text(join_lines(lines));
    ASSERT_TRUE(result.loaded);
    // Four entries are numbered 0 to 3, so 9 becomes the last one.
    EXPECT_EQ(result.settings.source_type, 3);
    EXPECT_EQ(result.settings.dvd_unit, 0);
    // For a flag, a number other than 0 such as 7 counts as on.
    EXPECT_TRUE(result.settings.vqmin_enabled);
    EXPECT_EQ(result.settings.vratetol, 100000);
    // Characters that the field does not take are dropped wherever they stand: "1,25abc" loses the
    // comma and the letters, and the digits close up to "125".
    EXPECT_EQ(result.settings.vb_qfactor, "125");
    EXPECT_EQ(result.settings.vrc_eq, std::string(501, 'q'));
    // A text that is too long keeps its beginning: "1234567" is cut after five characters.
    EXPECT_EQ(result.settings.scale_x, "12345");
}

TEST(SettingsFileLoad, NulByteEndsTheText) {
    std::string text(first_start_file);
    // The byte is overwritten, not inserted, so the file keeps its length. The half before the NUL
    // has fewer than 80 lines, which makes it a bad file.
    text[text.size() / 2] = '\0';
    const LoadResult result = load_text(text);
    EXPECT_FALSE(result.loaded);
    EXPECT_EQ(result.messages, "bad file\n");
}

TEST(SettingsFileLoad, MissingFileFailsSilentlyAndChangesNothing) {
    TempDir dir;
    EncodeSettings settings = unusual_settings();
    SettingsAccess access(settings);
    StringSink messages;
    EXPECT_FALSE(load_settings_file(access, dir.file("absent.prefs"), messages));
    // The silence sets a missing file apart from a short one: both return false, but only the
    // short one says "bad file".
    EXPECT_EQ(messages.text(), "");
    EXPECT_TRUE(settings == unusual_settings());
}

// Runs `body` in a child process without root's right to write anywhere; returns the child's exit status.
template <typename Body>
int run_unprivileged(Body body) {
    const pid_t child = ::fork();
    if (child == 0) {
        // The group has to go first, because after setuid the process no longer has the right to
        // change it. Status 99 keeps a failed change apart from the 0 and 1 that the body returns.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(99);
        }
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal has no exit status and gives -1, which no caller can take for
    // success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A save the file system refuses: the folder cannot take a new file, or the old file is protected.
struct RefusedSave {
    std::string name;
    fs::perms folder_mode;
    fs::perms file_mode;
};

class SaveRefused : public ::testing::TestWithParam<RefusedSave> {};

TEST_P(SaveRefused, KeepsTheOldFileAndReportsOpenFailure) {
    TempDir dir;
    const std::string target = dir.file("Kovrel.prefs");
    write_file(target, "old contents\n");
    fs::permissions(target, GetParam().file_mode);
    // The folder's mode is set last, since a folder without write permission might not take the
    // file made above.
    fs::permissions(dir.path(), GetParam().folder_mode);
    // The child has its own copy of memory, so its messages and failed expectations would not
    // reach this process. The body therefore compares the message itself and passes the result
    // back as its exit status.
    const int status = run_unprivileged([&] {
        EncodeSettings settings;
        StringSink messages;
        const bool saved = save_settings_file(SettingsAccess(settings), target, messages);
        return !saved && messages.text() == "failed to open save file\n" ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(target), "old contents\n");
    // The old file is the only entry, so the refused save left no temporary behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

constexpr fs::perms read_write_all = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                     fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;

// Each row leaves the other way in open. In "UnwritableFolder" anyone may write the file, so a
// save that fell back to writing in place would succeed and be caught. In "ProtectedFile" anyone
// may write the folder, which is all that a rename needs, so the save has to respect the file's
// own mode.
INSTANTIATE_TEST_SUITE_P(Refusals, SaveRefused,
                         ::testing::Values(RefusedSave{"UnwritableFolder",
                                                       fs::perms::all & ~fs::perms::owner_write &
                                                           ~fs::perms::group_write & ~fs::perms::others_write,
                                                       read_write_all},
                                           RefusedSave{
                                               "ProtectedFile", fs::perms::all,
                                               fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read}),
                         ParamName());

TEST(SettingsFileSaveFailure, ShortWriteKeepsTheOldFileAndLeavesNoTemporary) {
    TempDir dir;
    const std::string target = dir.file("Kovrel.prefs");
    write_file(target, "old contents\n");
    EncodeSettings settings;
    StringSink messages;
    // A file size limit below the text makes the write come up short.
    rlimit old_limit{};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    // By default this signal ends the process when a write goes past the limit. Ignored, it lets
    // the write return an error that the save can report.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_limit;
    // The 80 lines take at least two bytes each, a character and a line feed, so the text has 160
    // bytes or more and cannot fit. Only the soft limit is lowered, because an ordinary user could
    // not raise the hard one again.
    small.rlim_cur = 100;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The limit and the handler are put back before any expectation runs, so that a test report
    // written to a file is not cut at the same size.
    const bool saved = save_settings_file(SettingsAccess(settings), target, messages);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(saved);
    // A different message from the one for a file that could not be opened, so the user can tell
    // the two failures apart.
    EXPECT_EQ(messages.text(), "file not fully saved ?\n");
    EXPECT_EQ(read_file(target), "old contents\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// The temporary file of a save must not need a longer name than the file it replaces.
TEST(SettingsFileSave, FileWithTheLongestNameIsSavedAndReplaced) {
    TempDir dir;
    // The name is already as long as a name may be, so adding even one character to it for a
    // temporary would be refused.
    const std::string target = dir.file(std::string(NAME_MAX, 'n'));
    EncodeSettings settings;
    StringSink messages;
    ASSERT_TRUE(save_settings_file(SettingsAccess(settings), target, messages)) << messages.text();
    settings.srcfile = "again";
    // The first save creates the file and this one replaces it. Both ways must work, and the
    // changed srcfile shows that the second text really arrived.
    ASSERT_TRUE(save_settings_file(SettingsAccess(settings), target, messages)) << messages.text();
    EXPECT_EQ(read_file(target), saved_text(settings));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// The deepest folder a file of `name_size` bytes can be in when its whole path takes `path_size` bytes, made
// below `root` one level at a time.
std::string deep_folder(const fs::path& root, size_t path_size, size_t name_size) {
    std::string folder = root.string();
    // Ends when the folder, a slash and the name together take exactly path_size bytes. A root
    // that is already too long is returned as it is, so the caller checks the final size.
    while (folder.size() + 1 + name_size < path_size) {
        const size_t left = path_size - name_size - 1 - folder.size();  // for "/level" pieces
        // `left` counts the slash, so a level of left - 1 characters uses it up exactly. While
        // more than 250 bytes are left, a level takes 101, which leaves at least 150 and so never
        // an empty last name. With 300 left, for example, a level of 100 leaves 199, and the last
        // level has 198 characters, well within the limit for one name.
        folder += '/' + std::string(left > 250 ? 100 : left - 1, 'd');
        if (::mkdir(folder.c_str(), 0700) != 0) {
            // The empty string reports the failure, and the caller asserts on it.
            return {};
        }
    }
    return folder;
}

// A valid path a few bytes short of PATH_MAX: a temporary named in full beside it would not fit.
TEST(SettingsFileSave, FileAtTheDeepestPathIsSavedAndReplaced) {
    TempDir dir;
    const std::string name = "a.prefs";
    // Linux allows 4096 bytes for a path including the ending NUL, so 4087 leaves room for only 8
    // more characters.
    const std::string folder = deep_folder(dir.path(), 4087, name.size());
    ASSERT_FALSE(folder.empty());
    const std::string target = folder + '/' + name;
    ASSERT_EQ(target.size(), 4087u);
    EncodeSettings settings = unusual_settings();
    StringSink messages;
    ASSERT_TRUE(save_settings_file(SettingsAccess(settings), target, messages)) << messages.text();
    settings.srcfile = "again";
    ASSERT_TRUE(save_settings_file(SettingsAccess(settings), target, messages)) << messages.text();
    // Both saves add to the same sink, so this covers the first as well as the second.
    EXPECT_EQ(messages.text(), "");
    EXPECT_EQ(read_file(target), saved_text(settings));
    // The count is taken in the deepest folder, where the target lies, and not in the test's root.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// Root saving a user's settings file: the user must still own it, and so read it, afterwards.
TEST(SettingsFileSave, ReplacedFileKeepsItsOwnerGroupAndMode) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root may give a file to another user";
    }
    TempDir dir;
    const std::string target = dir.file("Kovrel.prefs");
    write_file(target, "old\n");
    // Neither id is root's, so a replacement that simply kept its creator's owner and group would
    // show.
    constexpr uid_t user = 12345;
    constexpr gid_t group = 23456;
    ASSERT_EQ(::chown(target.c_str(), user, group), 0);
    // Others may read but the group may not, a mode that the usual umasks do not give a new file,
    // so it can only have been carried over from the old one.
    ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
    EncodeSettings settings;
    StringSink messages;
    ASSERT_TRUE(save_settings_file(SettingsAccess(settings), target, messages)) << messages.text();
    EXPECT_EQ(read_file(target), saved_text(settings));
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, user);
    EXPECT_EQ(info.st_gid, group);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
}

TEST(SettingsFileSaveFailure, MissingFolderReportsOpenFailure) {
    TempDir dir;
    EncodeSettings settings;
    StringSink messages;
    // A save makes missing folders only for the config folder. This one lies elsewhere, so it is
    // not created and the file cannot be opened.
    EXPECT_FALSE(save_settings_file(SettingsAccess(settings), dir.file("no/such/folder.prefs"), messages));
    EXPECT_EQ(messages.text(), "failed to open save file\n");
}

TEST(SettingsFileSaveInPlace, ReplacingKeepsModeAndLinks) {
    TempDir dir;
    const std::string real = dir.file("real.prefs");
    write_file(real, "old\n");
    ::chmod(real.c_str(), 0640);
    // Renaming a new file over the link would turn the link into a plain file and leave real.prefs
    // with its old text. The save has to follow the link and replace what it points to.
    fs::create_symlink(real, dir.file("link.prefs"));
    EncodeSettings settings;
    StringSink messages;
    ASSERT_TRUE(save_settings_file(SettingsAccess(settings), dir.file("link.prefs"), messages));
    EXPECT_TRUE(fs::is_symlink(dir.file("link.prefs")));
    EXPECT_EQ(read_file(real), saved_text(settings));
    struct stat info {};
    ::stat(real.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(SettingsFileSaveInPlace, DeviceIsWrittenNotReplaced) {
    EncodeSettings settings;
    StringSink messages;
    // When the tests run as root, a rename onto this path could succeed and put a plain file in
    // the device's place for the whole system, so the save has to write to the device itself.
    EXPECT_TRUE(save_settings_file(SettingsAccess(settings), "/dev/null", messages));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(EnvarcSave, CreatesTheMissingConfigFolder) {
    TempDir dir;
    // Three levels are missing, so creating only the last one would not be enough.
    const std::string config = dir.file("not/yet/there");
    const ScopedEnv xdg("XDG_CONFIG_HOME", config);
    EncodeSettings settings = unusual_settings();
    StringSink messages;
    ASSERT_TRUE(save_settings_file(SettingsAccess(settings), default_settings_path, messages));
    EXPECT_EQ(read_file(config + "/Kovrel.prefs"), saved_text(settings));
    EncodeSettings loaded;
    SettingsAccess access(loaded);
    // Loading through the same default path shows that save and load resolve it to the same file.
    EXPECT_TRUE(load_settings_file(access, default_settings_path, messages));
    EXPECT_TRUE(loaded == settings);
}

}  // namespace
}  // namespace kovrel::prefs
