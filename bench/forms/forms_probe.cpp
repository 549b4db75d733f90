// forms_probe: one lookup of the encoder's forms as Kovrel makes it before a job, timed inside the process.
//   forms_probe learn PROGRAM    the first use: the lookup misses, so the encoder is asked and the answer kept
//   forms_probe lookup PROGRAM   a later job: the lookup must be answered without running the encoder
// Prints the nanoseconds taken; exits 1 when the lookup did not go the way the mode expects. Used by
// bench/forms/run.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "runner/encoder_probe.h"

int main(int argc, char** argv) {
    using kovrel::core::EncoderFound;
    using kovrel::runner::EncoderInfo;
    if (argc != 3 || (std::string_view(argv[1]) != "learn" && std::string_view(argv[1]) != "lookup")) {
        std::fprintf(stderr, "usage: forms_probe learn|lookup PROGRAM\n");
        return 2;
    }
    const bool learn = std::string_view(argv[1]) == "learn";
    const std::string program = argv[2];

    const auto start = std::chrono::steady_clock::now();
    std::optional<EncoderInfo> info = kovrel::runner::known_encoder(program);
    const bool known = info.has_value();
    if (!known && learn) {
        info = kovrel::runner::learn_encoder(program);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;

    if (known == learn || info->state != EncoderFound::runs) {
        std::fprintf(stderr, "forms_probe %s %s: the lookup %s\n", argv[1], argv[2],
                     known ? "was answered from a cache that should be empty"
                           : (learn ? "learned no answer" : "was not answered"));
        return 1;
    }
    std::printf("%lld\n", static_cast<long long>(std::chrono::nanoseconds(elapsed).count()));
    return 0;
}
