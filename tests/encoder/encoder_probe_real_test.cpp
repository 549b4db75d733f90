// The encoder probe with Debian's own mencoder, found the way a job's shell finds it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "runner/encoder_probe.h"
#include "tests/support/processes.h"

namespace kovrel::runner::testing {
namespace {

// What /bin/sh itself finds for `name`.
std::string found_by_the_shell(const std::string& name) {
    std::string found;
    // popen hands the text to /bin/sh, so PATH is searched by the shell's own rules; a name it
    // cannot find prints nothing and gives an empty result.
    if (FILE* shell = ::popen(("command -v " + name).c_str(), "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, shell) != nullptr) {
            found += line;
        }
        ::pclose(shell);
    }
    // The newline that ends the shell's answer must go, or the path would never equal a resolved
    // one.
    while (!found.empty() && found.back() == '\n') {
        found.pop_back();
    }
    return found;
}

TEST(EncoderProbeReal, DebianMencoderIsLearnedAsCurrentAndLeavesNoFile) {
    const TempDir cache;
    const TempDir work;
    ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    const std::filesystem::path previous_folder = std::filesystem::current_path();
    std::filesystem::current_path(work.path());

    const std::string expected = found_by_the_shell("mencoder");
    // For a program found in PATH the shell prints a full path; an empty answer fails here too.
    ASSERT_TRUE(expected.starts_with('/')) << "no mencoder in PATH: " << expected;
    EXPECT_EQ(resolve_program("mencoder"), expected);
    // This must come before learn_encoder: with a fresh cache folder, nothing is known yet.
    EXPECT_EQ(known_encoder("mencoder"), std::nullopt);

    const EncoderInfo learned = learn_encoder("mencoder");
    EXPECT_EQ(learned.state, core::EncoderFound::runs);
    EXPECT_EQ(learned.forms, core::EncoderForms::current);
    EXPECT_EQ(learned.resolved_path, expected);
    // The probe ran with this folder as its working folder, so a stray relative output file would
    // show here.
    EXPECT_TRUE(std::filesystem::is_empty(work.path()));

    const std::optional<EncoderInfo> known = known_encoder("mencoder");
    ASSERT_TRUE(known.has_value());
    EXPECT_EQ(known->forms, core::EncoderForms::current);
    // Only the line's two ends are compared: the forms first, the resolved path last.
    const std::string cached = read_file(cache.path() / "Kovrel/encoders");
    EXPECT_TRUE(cached.starts_with("current ")) << cached;
    EXPECT_TRUE(cached.ends_with(" " + expected + "\n")) << cached;

    std::filesystem::current_path(previous_folder);
    ::unsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace kovrel::runner::testing
