#include "platform/paths.h"
#include "tests/support/rows.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace kovrel::platform {
namespace {

using test_support::PrintTo;

namespace fs = std::filesystem;

using test_support::ParamName;
using test_support::ScopedEnv;
using test_support::TempDir;

struct EnvarcCase {
    std::string name;
    std::optional<std::string> xdg_config_home;
    std::string expected;
};

class Envarc : public ::testing::TestWithParam<EnvarcCase> {};

TEST_P(Envarc, NamesTheConfigFolder) {
    const ScopedEnv home("HOME", "/home/someone");
    const ScopedEnv xdg("XDG_CONFIG_HOME", GetParam().xdg_config_home);
    EXPECT_EQ(resolve_path("ENVARC:Kovrel.prefs"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(XdgSetAndUnset, Envarc,
                         ::testing::Values(EnvarcCase{"Unset", std::nullopt, "/home/someone/.config/Kovrel.prefs"},
                                           EnvarcCase{"Set", "/tmp/conf", "/tmp/conf/Kovrel.prefs"},
                                           EnvarcCase{"TrailingSlash", "/tmp/conf/", "/tmp/conf/Kovrel.prefs"},
                                           EnvarcCase{"TrailingSlashes", "/tmp/conf///", "/tmp/conf/Kovrel.prefs"},
                                           EnvarcCase{"Empty", "", "/home/someone/.config/Kovrel.prefs"},
                                           EnvarcCase{"Relative", "conf", "/home/someone/.config/Kovrel.prefs"}),
                         ParamName());

// What follows the volume name stays inside the volume's folder, even when it begins with a slash.
TEST(EnvarcName, IsAppendedAsItStands) {
    const ScopedEnv xdg("XDG_CONFIG_HOME", "/tmp/conf");
    EXPECT_EQ(resolve_path("ENVARC:/Kovrel.prefs"), "/tmp/conf//Kovrel.prefs");
    EXPECT_EQ(resolve_path("ENVARC:"), "/tmp/conf/");
}

TEST(Progdir, NamesTheRunningProgramsFolder) {
    const std::string folder = fs::canonical(KOVREL_TEST_BINARY_FOLDER).string();
    EXPECT_EQ(program_folder(), folder);
    EXPECT_EQ(resolve_path("PROGDIR:frameno.avi"), folder + "/frameno.avi");
}

class PlainPath : public ::testing::TestWithParam<std::string> {};

TEST_P(PlainPath, IsUsedAsItStands) {
    EXPECT_EQ(resolve_path(GetParam()), GetParam());
}

INSTANTIATE_TEST_SUITE_P(NotVolumeNames, PlainPath,
                         ::testing::Values("Work:in.mpg", "/tmp/Kovrel.prefs", "relative/file", "envarc:lower",
                                           " ENVARC:leading-blank", "", "PROGDIR"));

TEST(PrepareFolder, CreatesMissingConfigFoldersOnly) {
    const TempDir dir;
    const fs::path& root = dir.path();
    const ScopedEnv xdg("XDG_CONFIG_HOME", (root / "a/b").string());

    EXPECT_TRUE(prepare_folder_for((root / "a/b/Kovrel.prefs").string()));
    EXPECT_TRUE(fs::is_directory(root / "a/b"));
    EXPECT_TRUE(prepare_folder_for((root / "elsewhere/x.prefs").string()));
    EXPECT_FALSE(fs::exists(root / "elsewhere"));
}

}  // namespace
}  // namespace kovrel::platform
