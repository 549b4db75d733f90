#include "core/file_names.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace kovrel::core
