/*
 * Turns terminal output into coverage marks for libFuzzer. The bytes go through a small state
 * machine whose state lives in the object, so a sequence cut between two calls to see is completed
 * by the later one. When a sequence ends, its parts are packed into one number, which count hashes
 * to a counter; cursor positions are marked the same way. The counters are shared by the whole
 * process.
 */
#include "fuzz/sequence_features.h"

#include <cstddef>

namespace kovrel::fuzz {

namespace {

// Tied to the shift in count: 32 - 18 leaves 14 bits, just enough to reach every counter.
constexpr std::size_t counter_count = 1 << 14;

// libFuzzer reads these after each input as coverage, as it reads its own counters.
__attribute__((used, section("__libfuzzer_extra_counters"))) std::uint8_t counters[counter_count];

// Parameters that libvterm reads alike count alike: the small ones each on their own, the rest by tens, and the
// private modes from 1000 on each on their own.
std::uint32_t parameterKind(std::uint32_t value) {
    // 38 gives 12 and 1049 gives 69. Results stay below 72, so they fit the seven bits that see
    // gives them from bit 16 up.
    if (value < 10) {
        return value;
    }
    if (value < 110) {
        return 10 + (value - 10) / 10;
    }
    if (value >= 1000 && value < 1050) {
        return 20 + (value - 1000);
    }
    return value == 2004 ? 70 : 71;
}

}  // namespace

void SequenceFeatures::count(std::uint32_t feature) {
    feature *= 0x9e3779b1u;                         // spreads related features over the counters
    counters[(feature >> 18) % counter_count] = 1;  // whether it happened, not how often
}

void SequenceFeatures::seeCursor(int row, int col, int rows, int cols) {
    const auto where = [](int at, int size) -> std::uint32_t {
        // On 24 rows, row 23 gives 3 and row 24 gives 4. On a single row, row 0 gives 1, since the
        // first edge is tested before the last.
        return at < 0 ? 0 : at == 0 ? 1 : at < size - 1 ? 2 : at == size - 1 ? 3 : 4;
    };
    count(0xc0000000u | (where(row, rows) << 4) | where(col, cols) | ((cols % 2 == 1 ? 1u : 0u) << 8));
}

void SequenceFeatures::see(std::string_view output) {
    for (const char ch : output) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte == 0x1b) {
            // An ESC inside a string may start its terminator; anywhere else it drops an
            // unfinished sequence uncounted and starts anew.
            state_ = state_ == State::string ? State::stringEscape : State::escape;
            intermediate_ = 0;
            continue;
        }
        switch (state_) {
            case State::text:
                if (byte < 0x20) {
                    count(0x10000000u | byte);
                }
                break;
            case State::escape:
                if (byte == '[') {
                    state_ = State::csi;
                    leader_ = 0;
                    intermediate_ = 0;
                    parameters_ = 0;
                    first_ = 0;
                    in_first_ = true;
                } else if (byte == 'P' || byte == ']') {
                    state_ = State::string;
                    string_kind_ = static_cast<char>(byte);
                } else if (byte >= 0x20 && byte <= 0x2f) {
                    intermediate_ = static_cast<char>(byte);
                } else if (byte >= 0x30) {
                    count(0x20000000u | (static_cast<std::uint32_t>(intermediate_) << 8) | byte);
                    state_ = State::text;
                }
                break;
            case State::csi:
                if (byte >= 0x3c && byte <= 0x3f && parameters_ == 0 && first_ == 0) {
                    leader_ = static_cast<char>(byte);
                } else if (byte >= '0' && byte <= '9') {
                    // The bound keeps first_ below a million, so a long run of digits cannot
                    // overflow it.
                    if (in_first_ && first_ < 100000) {
                        first_ = first_ * 10 + (byte - '0');
                    }
                    parameters_ = parameters_ == 0 ? 1 : parameters_;
                } else if (byte == ';' || byte == ':') {
                    in_first_ = false;
                    // A separator with nothing before it already means two parameters, the first
                    // one empty.
                    parameters_ = parameters_ == 0 ? 2 : parameters_ + 1;
                } else if (byte >= 0x20 && byte <= 0x2f) {
                    intermediate_ = static_cast<char>(byte);
                } else if (byte >= 0x40 && byte <= 0x7e) {
                    const std::uint32_t first = parameterKind(first_);
                    const std::uint32_t many = parameters_ < 3 ? static_cast<std::uint32_t>(parameters_) : 3;
                    // For ESC [ ? 25 h, first is 11, many is 1 and the leader is 0x3f, which makes
                    // 0x300b5fe8.
                    count(0x30000000u ^ (first << 16) ^ (many << 14) ^ (static_cast<std::uint32_t>(leader_) << 7) ^
                          (static_cast<std::uint32_t>(intermediate_) << 9) ^ byte);
                    state_ = State::text;
                } else if (byte >= 0x20) {
                    // DEL, a byte from 0x80 up or a leader after a parameter drops the sequence
                    // uncounted.
                    state_ = State::text;
                }
                break;
            case State::string:
                if (byte == 0x07) {
                    count(0x40000000u | static_cast<std::uint32_t>(string_kind_));
                    state_ = State::text;
                }
                break;
            case State::stringEscape:
                count(0x50000000u | (static_cast<std::uint32_t>(string_kind_) << 8) | byte);
                // Only a backslash completes the terminator; after another byte the string goes
                // on.
                state_ = byte == '\\' ? State::text : State::string;
                break;
        }
    }
}

}  // namespace kovrel::fuzz
