/*
 * Sets the environment variables the path functions depend on, calls the functions and compares
 * the results with paths written out in full. The cases go from names with a volume prefix,
 * through creating the config folder, to the base folders on their own. The ScopedEnv objects have
 * to be in place before the call under test, since the result depends on HOME, the XDG variables
 * and TMPDIR at that moment. Where a test needs real folders, it makes them under a TempDir.
 */
#include "platform/paths.h"
#include "tests/support/rows.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace kovrel::platform {
namespace {

using test_support::PrintTo;

namespace fs = std::filesystem;

using test_support::ParamName;
using test_support::ScopedEnv;
using test_support::TempDir;

// With nullopt the variable is unset, which is a different case from the empty string, though both
// lead to the same path.
struct EnvarcCase {
    std::string name;
    std::optional<std::string> xdg_config_home;
    std::string expected;
};

class Envarc : public ::testing::TestWithParam<EnvarcCase> {};

TEST_P(Envarc, NamesTheConfigFolder) {
    // HOME is fixed even for the rows that set XDG_CONFIG_HOME, so the rows that fall back to it
    // have a known answer on any machine.
    const ScopedEnv home("HOME", "/home/someone");
    const ScopedEnv xdg("XDG_CONFIG_HOME", GetParam().xdg_config_home);
    EXPECT_EQ(resolve_path("ENVARC:Kovrel.prefs"), GetParam().expected);
}

// Trailing slashes are dropped before the name is joined on, so "/tmp/conf///" gives a single
// slash. An empty or relative value counts as unset: "conf" leads to /home/someone/.config and not
// to a folder under the current one.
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
    // The config folder, one slash and then the rest of the name: a rest of "/Kovrel.prefs"
    // therefore gives two slashes, and an empty rest leaves the folder with a slash at its end.
    EXPECT_EQ(resolve_path("ENVARC:/Kovrel.prefs"), "/tmp/conf//Kovrel.prefs");
    EXPECT_EQ(resolve_path("ENVARC:"), "/tmp/conf/");
}

TEST(Progdir, NamesTheRunningProgramsFolder) {
    // The folder is compared as a string, so links and dots in the configured path have to be
    // resolved first or the same folder could compare unequal.
    const std::string folder = fs::canonical(KOVREL_TEST_BINARY_FOLDER).string();
    EXPECT_EQ(program_folder(), folder);
    EXPECT_EQ(resolve_path("PROGDIR:frameno.avi"), folder + "/frameno.avi");
}

class PlainPath : public ::testing::TestWithParam<std::string> {};

TEST_P(PlainPath, IsUsedAsItStands) {
    EXPECT_EQ(resolve_path(GetParam()), GetParam());
}

// Near misses of a volume name: another volume, lower case, a blank in front, no colon. Each comes
// back unchanged, and so does the empty string.
INSTANTIATE_TEST_SUITE_P(NotVolumeNames, PlainPath,
                         ::testing::Values("Work:in.mpg", "/tmp/Kovrel.prefs", "relative/file", "envarc:lower",
                                           " ENVARC:leading-blank", "", "PROGDIR"));

// True does not mean that the folder exists. For root/elsewhere, which is not the config folder,
// the call succeeds and creates nothing. For root/a/b it makes both missing levels.
TEST(PrepareFolder, CreatesMissingConfigFoldersOnly) {
    const TempDir dir;
    const fs::path& root = dir.path();
    const ScopedEnv xdg("XDG_CONFIG_HOME", (root / "a/b").string());

    EXPECT_TRUE(prepare_folder_for((root / "a/b/Kovrel.prefs").string()));
    EXPECT_TRUE(fs::is_directory(root / "a/b"));
    EXPECT_TRUE(prepare_folder_for((root / "elsewhere/x.prefs").string()));
    EXPECT_FALSE(fs::exists(root / "elsewhere"));
}

// The home folder the user database gives for the user running the tests.
std::string listed_home() {
    // A user without an entry gives the empty string, which the caller's check for a leading slash
    // turns into a failure with a clear message.
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

// With HOME unset or empty, each folder is still an absolute path: the home folder the user database gives.
class WithoutHome : public ::testing::TestWithParam<const char*> {};

TEST_P(WithoutHome, EveryFolderIsInTheUsersListedHome) {
    const std::string listed = listed_home();
    ASSERT_TRUE(listed.starts_with('/')) << "the user running the tests has no home folder listed";
    const fs::path home_folder_listed = fs::path(listed);
    // A null parameter means HOME is unset. It is tested first because a std::string must not be
    // built from a null pointer.
    const ScopedEnv home("HOME", GetParam() == nullptr ? std::nullopt : std::optional<std::string>(GetParam()));
    // The three XDG variables are unset because an absolute value in the tester's own environment
    // would win over the home folder.
    const ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    const ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    const ScopedEnv cache("XDG_CACHE_HOME", std::nullopt);

    EXPECT_EQ(home_folder(), home_folder_listed);
    for (const auto& [folder, in_home] :
         {std::pair{config_folder(), ".config"}, std::pair{data_folder(), ".local/share"},
          std::pair{cache_folder(), ".cache"}}) {
        EXPECT_TRUE(folder.is_absolute()) << folder;
        EXPECT_EQ(folder, home_folder_listed / in_home);
    }
}

INSTANTIATE_TEST_SUITE_P(HomeUnsetOrEmpty, WithoutHome, ::testing::Values(nullptr, ""));

struct BaseCase {
    std::string name;
    std::optional<std::string> value;  // of the XDG variable
    std::string expected;              // for HOME=/home/someone
};

class BaseFolders : public ::testing::TestWithParam<BaseCase> {};

// The same rule for each of the folders: the variable when it is absolute, else the default in the home folder.
TEST_P(BaseFolders, FollowTheBaseDirectoryRules) {
    const ScopedEnv home("HOME", "/home/someone");
    // Ties each variable to the function that reads it and to that function's default, so one row
    // of values can be tried on all three.
    struct Folder {
        const char* variable;
        fs::path (*folder)();
        std::string in_home;
    };
    for (const Folder& f : {Folder{"XDG_CONFIG_HOME", config_folder, "/home/someone/.config"},
                            Folder{"XDG_DATA_HOME", data_folder, "/home/someone/.local/share"},
                            Folder{"XDG_CACHE_HOME", cache_folder, "/home/someone/.cache"}}) {
        const ScopedEnv xdg(f.variable, GetParam().value);
        // An empty `expected` stands for the default of the folder at hand. The row "Unset" thus
        // expects .config, .local/share and .cache in turn.
        EXPECT_EQ(f.folder().string(), GetParam().expected.empty() ? f.in_home : GetParam().expected) << f.variable;
    }
}

// The root row guards the removal of trailing slashes: "/" has to stay "/" and not shrink to an
// empty path.
INSTANTIATE_TEST_SUITE_P(Values, BaseFolders,
                         ::testing::Values(BaseCase{"Unset", std::nullopt, ""}, BaseCase{"Empty", "", ""},
                                           BaseCase{"RelativeIsIgnored", "xdg", ""},
                                           BaseCase{"Absolute", "/srv/xdg", "/srv/xdg"},
                                           BaseCase{"TrailingSlashes", "/srv/xdg//", "/srv/xdg"},
                                           BaseCase{"Root", "/", "/"}),
                         ParamName());

struct RuntimeCase {
    std::string name;
    std::optional<std::string> value;  // "{dir}" stands for the test's folder
    bool in_dir;                       // the runtime folder is the test's folder, else the temporary folder
};

class Runtime : public ::testing::TestWithParam<RuntimeCase> {};

TEST_P(Runtime, IsTheUsersFolderWhenThereElseTheTemporaryOne) {
    const TempDir dir;
    // A second folder, so that the two possible answers differ and falling back to TMPDIR can be
    // told from using the variable.
    const TempDir temporary;
    const ScopedEnv tmpdir("TMPDIR", temporary.path().string());
    std::optional<std::string> value = GetParam().value;
    if (value && value->starts_with("{dir}")) {
        // "{dir}" is five characters long, so substr(5) keeps what follows it: "{dir}/missing"
        // becomes the test's folder plus "/missing".
        value = dir.path().string() + value->substr(5);
    }
    const ScopedEnv runtime("XDG_RUNTIME_DIR", value);

    // As paths, "x/" and "x" are not equal, so the row with the trailing slash passes only if the
    // slash has been removed.
    EXPECT_EQ(runtime_folder(), GetParam().in_dir ? dir.path() : temporary.path());
}

// An absolute path is not enough: the row "Missing" names a folder that does not exist and gets
// the temporary folder, as do the unset, empty and relative values.
INSTANTIATE_TEST_SUITE_P(Values, Runtime,
                         ::testing::Values(RuntimeCase{"Set", "{dir}", true},
                                           RuntimeCase{"TrailingSlash", "{dir}/", true},
                                           RuntimeCase{"Unset", std::nullopt, false}, RuntimeCase{"Empty", "", false},
                                           RuntimeCase{"Missing", "{dir}/missing", false},
                                           RuntimeCase{"Relative", "relative", false}),
                         ParamName());

}  // namespace
}  // namespace kovrel::platform
