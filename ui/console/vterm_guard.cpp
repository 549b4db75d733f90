#include "ui/console/vterm_guard.h"

#include <algorithm>

namespace kovrel::ui {

namespace {

constexpr char32_t invalid_code_point = 0xFFFD;
// What libvterm shows for a broken UTF-8 sequence.
constexpr std::string_view invalid_utf8 = "\xef\xbf\xbd";
// The end of ESC 8, and then a status request libvterm ignores (CSI 0 n): like every control sequence it acts on,
// it puts the cursor back within the screen.
constexpr std::string_view restore_cursor =
    "8"
    "\x1b[0n";

constexpr bool is_intermediate(unsigned char byte) {
    return byte >= 0x20 && byte <= 0x2f;
}

// libvterm's own reading of a finished UTF-8 sequence: overlong forms and what is not a character become U+FFFD;
// code points past U+10FFFF are taken as they are.
char32_t decoded_code_point(const char* bytes, int length) {
    static constexpr char32_t lead_mask[] = {0, 0, 0x1f, 0x0f, 0x07, 0x03, 0x01};
    static constexpr char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
    char32_t code_point = static_cast<unsigned char>(bytes[0]) & lead_mask[length];
    for (int index = 1; index < length; ++index) {
        code_point = (code_point << 6) | (static_cast<unsigned char>(bytes[index]) & 0x3f);
    }
    if (code_point < shortest[length] || (code_point >= 0xD800 && code_point <= 0xDFFF) || code_point == 0xFFFE ||
        code_point == 0xFFFF) {
        return invalid_code_point;
    }
    return code_point;
}

// How many bytes a UTF-8 sequence with this lead byte has, as libvterm counts them; 0: not a lead byte.
int sequence_length(unsigned char lead) {
    if (lead < 0xc0) {
        return 0;
    }
    if (lead < 0xe0) {
        return 2;
    }
    if (lead < 0xf0) {
        return 3;
    }
    if (lead < 0xf8) {
        return 4;
    }
    if (lead < 0xfc) {
        return 5;
    }
    if (lead < 0xfe) {
        return 6;
    }
    return 0;
}

}  // namespace

bool takes_one_column(char32_t code_point) {
    // Printable ASCII; Latin; Greek and Cyrillic up to their combining marks; dashes, quotes and the ellipsis; box
    // drawing, blocks and the plain geometric shapes; U+FFFD.
    struct Range {
        char32_t first;
        char32_t last;
    };
    static constexpr Range ranges[] = {{0x20, 0x7e},     {0xa0, 0x2ff},    {0x370, 0x482},
                                       {0x2010, 0x2027}, {0x2500, 0x25fc}, {0xfffd, 0xfffd}};
    for (const Range& range : ranges) {
        if (code_point >= range.first && code_point <= range.last) {
            return true;
        }
    }
    return false;
}

void VtermGuard::StringHead::add(char byte) {
    if (length < static_cast<int>(sizeof bytes)) {
        bytes[length] = byte;
    }
    ++length;
}

void VtermGuard::StringHead::add(const StringHead& more) {
    for (int index = 0; index < more.length && index < static_cast<int>(sizeof bytes); ++index) {
        add(more.bytes[index]);
    }
    length += more.length - std::min(more.length, static_cast<int>(sizeof bytes));
}

std::string_view VtermGuard::filter(std::string_view output) {
    input_ = output;
    copied_to_ = 0;
    changed_ = false;
    buffer_.clear();
    for (std::size_t at = 0; at < output.size(); ++at) {
        if (state_ == State::text && sequence_held_ == 0) {
            // Plain text, most of what programs print, passes as it is.
            const std::size_t start = at;
            while (at < output.size() && output[at] >= 0x20 && output[at] <= 0x7e) {
                ++at;
            }
            if (at > start) {
                repeatable_ = true;
                if (at == output.size()) {
                    break;
                }
            }
        }
        const auto byte = static_cast<unsigned char>(output[at]);
        at_ = at;
        if (state_ == State::string_escape) {
            // The ESC held back in a string goes on with the byte after it, unless that is a control: libvterm
            // would then take the string's length as -1.
            if ((byte < 0x20 && byte != 0x1b && byte != 0x18 && byte != 0x1a) || byte == 0x7f) {
                insert(std::string_view(&cancel, 1));
                state_ = State::text;
            } else {
                insert("\x1b");
            }
        }
        // The bytes that libvterm's parser takes the same way in every state.
        const bool in_string = state_ == State::string;
        if (byte == 0x00 || byte == 0x7f) {
            if (in_string) {
                string_kept_.add(string_part_);
                string_part_ = {};
            }
            continue;  // ignored
        }
        if (byte == 0x18 || byte == 0x1a) {
            state_ = State::text;  // CAN, SUB: end any sequence or string
            continue;
        }
        if (byte == 0x1b) {
            if (in_string) {
                skip();
                state_ = State::string_escape;
            } else {
                state_ = State::escape;
            }
            escape_intermediates_ = 0;
            continue;
        }
        if (byte == 0x07 && in_string) {
            if (!may_end_string()) {
                replace(cancel);
            }
            state_ = State::text;  // BEL ends a string
            continue;
        }
        if (byte < 0x20) {
            // A control acts where it is, even inside a sequence or string, which go on after it.
            if (in_string) {
                string_kept_.add(string_part_);
                string_part_ = {};
            }
            continue;
        }
        switch (state_) {
            case State::text:
                take_text(byte);
                break;
            case State::string_escape:
                if (byte == '\\') {
                    if (!may_end_string()) {
                        replace(cancel);
                    }
                    state_ = State::text;
                    break;
                }
                state_ = State::escape;  // the string is abandoned and this byte read as after an ESC
                [[fallthrough]];
            case State::escape:
                if (byte == 'P' || byte == ']') {
                    state_ = State::string;
                    string_kind_ = byte == 'P' ? StringKind::control : StringKind::command;
                    string_kept_ = {};
                    string_part_ = {};
                } else if (byte == '[') {
                    state_ = State::csi_leader;
                    csi_leader_ = false;
                    csi_separators_ = 0;
                    csi_cut_ = false;
                    csi_parameters_ = false;
                    csi_intermediates_ = 0;
                } else if (is_intermediate(byte)) {
                    ++escape_intermediates_;
                } else if (escape_intermediates_ == 0 && (byte == 'N' || byte == 'O')) {
                    replace(cancel);  // a single shift
                    state_ = State::text;
                } else if (escape_intermediates_ == 0 && byte == '8') {
                    // The cursor saved (ESC 7) before the screen got smaller comes back past its edge.
                    skip();
                    add(restore_cursor);
                    state_ = State::text;
                } else if (byte >= 0x30 && byte < 0x7f) {
                    state_ = State::text;  // the end of an escape sequence, or a C1 control written as one
                }
                // else libvterm ignores the byte and stays after the ESC
                break;
            case State::csi_leader:
                if (byte >= 0x3c && byte <= 0x3f) {
                    csi_leader_ = true;
                    break;
                }
                state_ = State::csi_parameters;
                [[fallthrough]];
            case State::csi_parameters:
                if (byte >= '0' && byte <= '9') {
                    csi_parameters_ = true;
                    if (csi_cut_) {
                        skip();
                    }
                    break;
                }
                if (byte == ';' || byte == ':') {
                    csi_parameters_ = true;
                    if (csi_cut_ || csi_separators_ == max_csi_parameters - 1) {
                        csi_cut_ = true;
                        skip();
                    } else {
                        ++csi_separators_;
                    }
                    break;
                }
                state_ = State::csi_intermediates;
                [[fallthrough]];
            case State::csi_intermediates:
                if (is_intermediate(byte)) {
                    ++csi_intermediates_;
                    break;
                }
                if (byte >= 0x40 && byte <= 0x7e && !may_finish(byte)) {
                    replace(cancel);
                }
                if (byte == 'r' && !csi_leader_ && csi_intermediates_ == 0) {
                    scroll_region_set_ = csi_parameters_;
                }
                state_ = State::text;  // a final byte, or one that makes the sequence void
                break;
            case State::string:
                string_part_.add(static_cast<char>(byte));
                break;
        }
    }
    if (state_ == State::string || state_ == State::string_escape) {
        string_part_ = {};  // libvterm drops the part of a string that ends a write
    }
    if (!changed_) {
        return output;
    }
    divert(output.size());
    return buffer_;
}

bool VtermGuard::may_finish(unsigned char final) const {
    // Only the plain form repeats: with a leader or an intermediate byte the sequence means nothing to libvterm.
    const bool repeat = final == 'b' && !csi_leader_ && csi_intermediates_ == 0;
    return !repeat || repeatable_;
}

bool VtermGuard::may_end_string() const {
    StringHead string = string_kept_;
    string.add(string_part_);
    if (string_kind_ != StringKind::control || string.length < 2 || string.bytes[0] != '$' || string.bytes[1] != 'q') {
        return true;
    }
    if (string.length > static_cast<int>(sizeof string.bytes)) {
        return false;  // longer than any request libvterm answers
    }
    static constexpr std::string_view answered[] = {"m", "r", "s", " q", "\"q"};
    const std::string_view request(string.bytes + 2, static_cast<std::size_t>(string.length - 2));
    for (const std::string_view known : answered) {
        if (request == known) {
            return true;
        }
    }
    return false;
}

void VtermGuard::take_text(unsigned char byte) {
    if (byte < 0x80) {
        if (sequence_held_ > 0) {
            // libvterm reads the unfinished sequence and this byte after it as U+FFFD and the byte.
            insert(std::string_view(sequence_, static_cast<std::size_t>(sequence_held_)));
            sequence_held_ = 0;
        }
        repeatable_ = true;
        return;
    }
    if (byte < 0xc0) {
        if (sequence_held_ == 0) {
            repeatable_ = true;  // a stray continuation byte: U+FFFD
            return;
        }
        skip();
        sequence_[sequence_held_++] = static_cast<char>(byte);
        if (sequence_held_ < sequence_length_) {
            return;
        }
        const char32_t code_point = decoded_code_point(sequence_, sequence_length_);
        sequence_held_ = 0;
        if (code_point >= 0x80 && code_point <= 0x9f) {
            return;  // a C1 control: kept out
        }
        add(std::string_view(sequence_, static_cast<std::size_t>(sequence_length_)));
        repeatable_ = takes_one_column(code_point);
        return;
    }
    if (sequence_held_ > 0) {
        // Broken by a new lead byte (or 0xfe, 0xff): U+FFFD in its place, as libvterm would show it, but whole, so
        // that libvterm never holds part of a sequence.
        insert(invalid_utf8);
        sequence_held_ = 0;
        repeatable_ = true;
    }
    const int length = sequence_length(byte);
    if (length == 0) {
        repeatable_ = true;  // 0xfe, 0xff: U+FFFD
        return;
    }
    skip();
    sequence_[0] = static_cast<char>(byte);
    sequence_held_ = 1;
    sequence_length_ = length;
}

void VtermGuard::divert(std::size_t to) {
    if (!changed_) {
        buffer_.assign(input_.data(), to);
        changed_ = true;
    } else {
        buffer_.append(input_.data() + copied_to_, to - copied_to_);
    }
    copied_to_ = to;
}

void VtermGuard::skip() {
    divert(at_);
    copied_to_ = at_ + 1;
}

void VtermGuard::replace(char byte) {
    skip();
    buffer_.push_back(byte);
}

void VtermGuard::add(std::string_view bytes) {
    buffer_.append(bytes);
}

void VtermGuard::insert(std::string_view bytes) {
    divert(at_);
    buffer_.append(bytes);
}

}  // namespace kovrel::ui
