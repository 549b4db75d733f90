// status_bench: EncoderStatusReader over 50 MB of the encoder's console output (status lines rewritten with
// "\r", a message now and then, as captured from mencoder 1.5), fed in pieces of several sizes as the console's
// reader gets them. Prints the median throughput of each size in MB/s.
//
//   status_bench [MEGABYTES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/encoder_status.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int runs = 7;

// Captured from a slow pass, where the encoder has timed itself, with the messages it prints between.
constexpr std::string_view captured =
    "Pos:   3.8s     96f ( 1%) 27.81fps Trem:   3min  37mb  A-V:0.075 [1408:77]\r"
    "Pos:   3.8s     97f ( 1%) 27.80fps Trem:   3min  37mb  A-V:0.075 [1414:77]\r"
    "Pos:   3.8s     98f ( 1%) 27.79fps Trem:   3min  37mb  A-V:0.075 [1411:76]\r"
    "Pos:   3.9s     99f ( 1%) 27.80fps Trem:   3min  37mb  A-V:0.076 [1407:77]\r"
    "Pos:  11.9s    300f ( 5%) 28.17fps Trem:   3min  40mb  A-V:0.057 [1339:76]\r"
    "Pos:  12.0s    301f ( 5%) 28.17fps Trem:   3min  40mb  A-V:0.057 [1343:76]\r"
    "Pos:  12.0s    302f ( 5%) 28.18fps Trem:   3min  40mb  A-V:0.056 [1342:76]\r"
    "Pos:  12.0s    303f ( 5%) 28.17fps Trem:   3min  40mb  A-V:0.055 [1341:76]\r\n"
    "\n"
    "Skipping frame!\n"
    "Pos:   0.9s     23f (25%)  0.00fps Trem:   0min   0mb  A-V:0.048 [0:79]\r"
    "Pos:   0.9s     24f (25%)  0.00fps Trem:   0min   0mb  A-V:0.052 [0:79]\r"
    "Pos:   1.0s     25f (26%)  0.00fps Trem:   0min   0mb  A-V:0.056 [0:79]\r"
    "Pos:   1.0s     26f (26%)  0.00fps Trem:   0min   0mb  A-V:0.060 [0:79]\r\n"
    "\n"
    "1 duplicate frame(s)!\n";

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const long long megabytes = argc > 1 ? std::atoll(argv[1]) : 50;
    if (megabytes <= 0) {
        std::fprintf(stderr, "usage: status_bench [MEGABYTES]\n");
        return 2;
    }
    std::string flood;
    flood.reserve(static_cast<std::size_t>(megabytes) * 1000000 + captured.size());
    while (flood.size() < static_cast<std::size_t>(megabytes) * 1000000) {
        flood += captured;
    }

    std::printf("%lld MB of status lines\n", megabytes);
    for (const std::size_t piece : {std::size_t{64}, std::size_t{4096}, std::size_t{65536}}) {
        std::vector<double> rates;
        std::uint64_t statuses = 0;
        for (int run = 0; run < runs; ++run) {
            kovrel::core::EncoderStatusReader reader;
            const auto start = Clock::now();
            for (std::size_t at = 0; at < flood.size(); at += piece) {
                reader.feed(std::string_view(flood).substr(at, piece));
            }
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            // Every status line must have been read, or the figure would flatter a reader that skips them.
            if (!reader.latest()) {
                std::fprintf(stderr, "status_bench: no status read\n");
                return 1;
            }
            statuses = reader.serial();
            rates.push_back(static_cast<double>(flood.size()) / 1e6 / seconds);
        }
        std::printf("pieces of %6zu bytes: %8.1f MB/s  (%llu statuses)\n", piece, median(rates),
                    static_cast<unsigned long long>(statuses));
    }
    return 0;
}
