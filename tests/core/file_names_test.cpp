/*
 * Checks how a path's text yields its folder, a default destination and its container. The rows
 * create no files, so the answers come from the text alone. The default destination must differ
 * from its source, or a job would overwrite what it reads.
 */
#include "core/file_names.h"

#include <gtest/gtest.h>

#include <string>

#include "core/settings.h"

namespace kovrel::core {
namespace {

TEST(FolderOf, IsTheFolderThePathNamesItsFileIn) {
    const struct {
        std::string path;
        std::string folder;
    } rows[] = {
        {"out.avi", "."},
        {"/out.avi", "/"},
        {"a/b/out.avi", "a/b"},
        {"./out.avi", "."},
        {"../out.avi", ".."},
        // Doubled slashes name the same folder as one.
        {"a//out.avi", "a"},
        {"//out.avi", "/"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(folder_of(row.path), row.folder) << row.path;
    }
}

// Only the last extension is replaced, so "a.b.mkv" gives "a.b.avi". "-encoded" is added when the
// new name would equal the source.
TEST(DefaultDestination, IsTheSourcesNameWithAviBesideItAndNeverTheSourceItself) {
    const struct {
        std::string source;
        std::string destination;
    } rows[] = {
        {"/videos/holiday.mpg", "/videos/holiday.avi"}, {"holiday.mpg", "holiday.avi"},
        {"videos/a.b.mkv", "videos/a.b.avi"},           {"/videos/holiday.avi", "/videos/holiday-encoded.avi"},
        {"holiday.avi", "holiday-encoded.avi"},         {"/videos/noextension", "/videos/noextension.avi"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(default_destination(row.source), row.destination) << row.source;
    }
}

TEST(DefaultDestination, TakesTheContainersExtension) {
    EXPECT_EQ(default_destination("/videos/holiday.avi", container::mp4), "/videos/holiday.mp4");
    // "holiday.MKV" and "holiday.mkv" count as different names, so no "-encoded" is needed.
    EXPECT_EQ(default_destination("/videos/holiday.MKV", container::mkv), "/videos/holiday.mkv");
    EXPECT_EQ(default_destination("/videos/holiday.mkv", container::mkv), "/videos/holiday-encoded.mkv");
}

TEST(NamesContainer, IsTheExtensionInAnyCase) {
    EXPECT_TRUE(names_container("a/OUT.Mp4", container::mp4));
    EXPECT_FALSE(names_container("a/out.mp4", container::avi));
    // Without a dot, "mp4" is a file's name and not an extension.
    EXPECT_FALSE(names_container("mp4", container::mp4));
    EXPECT_TRUE(names_container("x.avi", container::avi));
}

}  // namespace
}  // namespace kovrel::core
