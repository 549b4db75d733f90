/*
 * Turns a job's outcome, sizes and times into the short texts a user reads. outcome_line picks the
 * wording by kind and puts the note behind it, with size_text supplying a done job's size;
 * status_failure and clock_text stand on their own. Nothing here keeps state, and no line feed is
 * added.
 */
#include "job_outcome.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace kovrel::core {

std::string size_text(uint64_t bytes) {
    if (bytes < 1000) {
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    }
    constexpr std::array<const char*, 4> units{"kB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1000.0;
    size_t unit = 0;
    // 999.95 would print as "1000.0": move up a unit before rounding does it.
    while (value >= 999.95 && unit + 1 < units.size()) {
        // 999950 bytes are 999.95 kB here, become 0.99995 MB and print as "1.0 MB". TB has no unit
        // above it, so there the number just grows.
        value /= 1000.0;
        ++unit;
    }
    char text[32] = {};
    std::snprintf(text, sizeof text, "%.1f %s", value, units.at(unit));
    return text;
}

namespace {

std::string line_without_note(const JobOutcome& outcome) {
    const std::string position = "pass " + std::to_string(outcome.pass) + " of " + std::to_string(outcome.count);
    switch (outcome.kind) {
        case JobOutcome::Kind::done:
            return "done: " + outcome.file + " (" + size_text(outcome.size) + ")";
        case JobOutcome::Kind::failed:
            return position + " failed: " + outcome.reason;
        case JobOutcome::Kind::refused:
            return outcome.reason;
        case JobOutcome::Kind::stopped:
            return "stopped at " + position + (outcome.file.empty() ? "" : ", " + outcome.file + " is incomplete") +
                   (outcome.reason.empty() ? "" : ": " + outcome.reason);
    }
    return {};
}

}  // namespace

std::string outcome_line(const JobOutcome& outcome) {
    return line_without_note(outcome) + (outcome.note.empty() ? "" : "; " + outcome.note);
}

std::string status_failure(std::string_view program, StatusSeen seen, std::string_view status) {
    return std::string(program) + (seen == StatusSeen::exited ? " exited" : " ended") + " with status " +
           std::string(status);
}

std::string clock_text(std::chrono::seconds time) {
    // A negative time counts as 0, which keeps minus signs out of the remainders below.
    const long long total = std::max<long long>(time.count(), 0);
    char text[48] = {};
    if (total >= 3600) {
        // 3723 seconds give 1, 62 % 60 = 2 and 3: "1:02:03".
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    }
    return text;
}

}  // namespace kovrel::core
