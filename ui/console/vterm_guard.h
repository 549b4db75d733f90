// Stands in front of libvterm 0.1.4 and keeps out the few things in a program's output that crash it or make it
// loop for good. It follows libvterm's own parser byte by byte, so everything else passes unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kovrel::ui {

class VtermGuard {
  public:
    // libvterm keeps this many parameters of a control sequence (CSI), and writes past its table on one more.
    static constexpr int max_csi_parameters = 16;
    // Ends a sequence or string already partly passed on: libvterm drops it, and the CAN with it.
    static constexpr char cancel = '\x18';

    // The part of `output` that may go on to libvterm, with what it cannot take kept out:
    // - a control sequence with more than max_csi_parameters parameters is cut to that many;
    // - the sequence that repeats the last character (CSI Ps b) is cancelled unless that character is one known to
    //   take one column (takes_one_column): libvterm loops for good on nothing or on a character of no width, and
    //   writes past the line on a wide one that reaches the last column;
    // - a C1 control written in UTF-8 (U+0080 to U+009F) is dropped: libvterm gives it a width of -1, which moves
    //   the cursor off the line's start, and erasing from there crashes it;
    // - a request for the state of a setting (DCS $ q) is cancelled unless it asks for one that libvterm answers
    //   (m, r, s, " q", "\"q"): for any other its reply reads the request's length as a pointer;
    // - a string (OSC, DCS) is cancelled when a control comes between the ESC and the \ that end it: libvterm then
    //   copies the string with a length of -1;
    // - a cursor restored (ESC 8) past the edge of a screen that got smaller since it was saved is put back on the
    //   screen, as libvterm does after every control sequence (CSI): libvterm writes wherever the cursor is;
    // - a single shift (ESC N, ESC O) is cancelled: libvterm would read the next byte through another character
    //   set, and the guard could no longer tell which characters it shows. UTF-8 output has no use for one.
    // Output arrives in pieces split anywhere, and the guard goes on from one to the next. A UTF-8 character that a
    // piece ends in waits here until the next piece finishes it, and so does the ESC of a string's end.
    // Each result must go to libvterm in one vterm_input_write: libvterm drops the part of a string that ends a
    // write, and the guard follows what it keeps.
    // The view is of `output` itself when it all passes as it is, else of the guard's own buffer; it holds until the
    // next call.
    std::string_view filter(std::string_view output);

    // A scroll region has been set (DECSTBM with parameters) since the last one that spanned the whole screen. On a
    // shorter screen it may start below its end, where libvterm moves lines by a negative count.
    bool scroll_region_set() const { return scroll_region_set_; }

  private:
    // Where libvterm's parser is. In string_escape the ESC that came in a string is held back.
    enum class State : std::uint8_t {
        text,
        escape,
        csi_leader,
        csi_parameters,
        csi_intermediates,
        string,
        string_escape
    };
    enum class StringKind : std::uint8_t { command, control };  // OSC, DCS

    // The first bytes of a string, and how long it is.
    struct StringHead {
        char bytes[4] = {};
        int length = 0;

        void add(char byte);
        void add(const StringHead& more);
    };

    // A byte of text: follows libvterm's UTF-8 decoder, holding back an unfinished character.
    void take_text(unsigned char byte);
    // Whether a control sequence may end with this final byte.
    bool may_finish(unsigned char final) const;
    // Whether the string may end here and reach libvterm.
    bool may_end_string() const;

    // The output is the input until the first change; from there it is built in the buffer.
    void divert(std::size_t to);
    // The current byte does not pass as it is; replace() puts `byte` in its place, add() the given bytes.
    void skip();
    void replace(char byte);
    void add(std::string_view bytes);
    // Puts bytes before the current one, which still passes.
    void insert(std::string_view bytes);

    State state_ = State::text;
    int escape_intermediates_ = 0;
    bool csi_leader_ = false;
    int csi_separators_ = 0;
    bool csi_cut_ = false;
    bool csi_parameters_ = false;
    int csi_intermediates_ = 0;
    StringKind string_kind_ = StringKind::command;
    // The string as libvterm keeps it: the parts that a control ended (the control acts and is not kept), and the
    // part since the last control, which libvterm drops if the write ends first.
    StringHead string_kept_;
    StringHead string_part_;
    // libvterm's last glyph, the one a repeat would copy, takes one column.
    bool repeatable_ = false;
    bool scroll_region_set_ = false;

    // The bytes of an unfinished UTF-8 character, held back; `sequence_length_` is how many it needs.
    char sequence_[6] = {};
    int sequence_held_ = 0;
    int sequence_length_ = 0;

    // The current call's input, the byte at hand, and how far the bytes that pass unchanged have been copied.
    std::string_view input_;
    std::size_t at_ = 0;
    std::size_t copied_to_ = 0;
    bool changed_ = false;
    std::string buffer_;
};

// Whether libvterm 0.1.4 gives `code_point` exactly one column: a short set it is sure of (every broken UTF-8
// sequence shows as U+FFFD, which is in it).
bool takes_one_column(char32_t code_point);

}  // namespace kovrel::ui
