// What a text field keeps of the bytes that reach it. Every holder of the fields (a settings record, the window's
// gadgets) is run through this one table, so that they cannot come to disagree.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kovrel::test_support {

struct LimitCase {
    std::string name;
    std::string field;
    std::string text;  // the bytes set
    std::string kept;  // the bytes the field holds afterwards
};

// A failing row names itself rather than printing its bytes.
inline void PrintTo(const LimitCase& c, std::ostream* out) {
    *out << c.name;
}

inline std::string repeated(std::string_view piece, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

inline const std::vector<LimitCase>& limit_cases() {
    const std::string a = "a";
    const std::string e_acute = "\xc3\xa9";       // é in UTF-8
    const std::string euro = "\xe2\x82\xac";      // € in UTF-8
    const std::string grin = "\xf0\x9f\x98\x80";  // a four-byte character
    const std::string latin1_a_umlaut = "\xe4";   // ä in Latin-1, no UTF-8
    static const std::vector<LimitCase> cases = {
        {"ascii_path_cut_to_501_bytes", "srcfile", repeated(a, 600), repeated(a, 501)},
        {"ascii_equation_cut_to_501_bytes", "vrc_eq", repeated(a, 600), repeated(a, 501)},
        {"ascii_save_path_cut_to_501_bytes", "save_path", repeated(a, 600), repeated(a, 501)},
        {"rate_cut_to_9_bytes", "vrc_maxrate", "1234567890123", "123456789"},
        {"effect_cut_to_5_bytes", "scale_x", "1234567", "12345"},
        {"two_byte_characters_never_cut_in_half", "srcfile", repeated(e_acute, 251), repeated(e_acute, 250)},
        {"three_byte_character_across_the_limit", "srcfile", repeated(a, 499) + euro, repeated(a, 499)},
        {"three_byte_character_ending_at_the_limit", "srcfile", repeated(a, 498) + euro, repeated(a, 498) + euro},
        {"four_byte_character_across_the_limit", "destfile", repeated(a, 498) + grin, repeated(a, 498)},
        {"latin1_path_of_501_bytes_kept_whole", "mencoder_exe", repeated(latin1_a_umlaut, 501),
         repeated(latin1_a_umlaut, 501)},
        {"latin1_path_cut_as_bytes", "srcfile", repeated(latin1_a_umlaut, 502), repeated(latin1_a_umlaut, 501)},
        // Sequences that look like UTF-8 but are not well-formed are bytes of some other encoding too.
        {"overlong_form_cut_as_bytes", "srcfile", repeated(a, 500) + "\xc0\x80", repeated(a, 500) + "\xc0"},
        {"encoded_surrogate_cut_as_bytes", "srcfile", repeated(a, 499) + "\xed\xa0\x80", repeated(a, 499) + "\xed\xa0"},
        {"beyond_the_last_code_point_cut_as_bytes", "srcfile", repeated(a, 498) + "\xf4\x90\x80\x80",
         repeated(a, 498) + "\xf4\x90\x80"},
        {"broken_sequence_cut_as_bytes", "srcfile", repeated(a, 500) + "\xe2\x82", repeated(a, 500) + "\xe2"},
        {"utf8_character_after_latin1_bytes_not_cut", "destfile", repeated(latin1_a_umlaut, 500) + e_acute,
         repeated(latin1_a_umlaut, 500)},
        {"byte_order_mark_kept", "srcfile",
         "\xef\xbb\xbf"
         "clip.avi",
         "\xef\xbb\xbf"
         "clip.avi"},
        {"line_feeds_and_nuls_dropped", "vrc_eq", std::string("tex\n^q\0Comp\n", 12), "tex^qComp"},
        {"nul_dropped_from_a_path", "srcfile", std::string("x\0y", 3), "xy"},
        {"characters_outside_the_accept_set_dropped", "vrc_maxrate", "12.5 kbit", "12.5"},
        {"signs_and_commas_outside_the_accept_set", "scale_x", "-12,5a", "125"},
        {"wide_characters_outside_the_accept_set", "scale_x", "1" + e_acute + "2" + euro + "3", "123"},
        {"tabs_and_returns_kept", "dvd_device", "a b\tc\r", "a b\tc\r"},
        {"empty_text", "destfile", "", ""},
    };
    return cases;
}

}  // namespace kovrel::test_support
