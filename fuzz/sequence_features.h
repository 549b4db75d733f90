// libvterm is not built with the fuzzer's coverage, so the fuzzer would not see which of libvterm's paths an input
// takes. The control sequences written to it stand in for them: each kind of sequence (its leader, intermediate and
// final bytes, how many parameters and roughly the first of them), each kind of string and where the cursor ends up
// count as features of their own, kept in libFuzzer's extra counters.
#pragma once

#include <cstdint>
#include <string_view>

namespace kovrel::fuzz {

class SequenceFeatures {
  public:
    // Follows the output across pieces as a terminal reads it, without the finer points.
    void see(std::string_view output);
    // Where the cursor is on a screen of `rows` by `cols`: at its edges, within, or past them.
    void seeCursor(int row, int col, int rows, int cols);

  private:
    enum class State : std::uint8_t { text, escape, csi, string, stringEscape };

    void count(std::uint32_t feature);

    State state_ = State::text;
    char leader_ = 0;
    char intermediate_ = 0;
    char string_kind_ = 0;
    int parameters_ = 0;
    std::uint32_t first_ = 0;
    bool in_first_ = true;
};

}  // namespace kovrel::fuzz
