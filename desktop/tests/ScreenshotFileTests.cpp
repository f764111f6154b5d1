// A screenshot's file, written as the script's screenshot step writes it.
#include "ScreenshotFile.hpp"
#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using desktop::ScreenshotFile;
using desktop::testing::contentsOf;
using desktop::testing::namesIn;
using desktop::testing::TemporaryFolder;

namespace {

const std::string png = "\x89PNG the picture";

// The reason the write gave, or "written".
std::string reasonOf(const fs::path& path, const std::function<void(const fs::path&)>& synced = {}) {
    try {
        ScreenshotFile::write(path, png, synced);
    } catch (const desktop::ScreenshotFileError& e) {
        return e.what();
    }
    return "written";
}

}  // namespace

// Once renamed into place the picture's folder is synced, so that a power cut cannot bring back
// the older picture.
TEST(ScreenshotFile, APictureIsSyncedAndThenItsFolderOnceItStandsThere) {
    TemporaryFolder home;
    fs::create_directory(home.path() / "pictures");
    fs::create_symlink("pictures/linked.png", home.path() / "shot.png");
    const auto target = home.path() / "pictures" / "linked.png";
    home.write("pictures/linked.png", "older");
    struct Sync {
        fs::path path;
        std::string pictureThen;
    };
    std::vector<Sync> syncs;
    EXPECT_EQ(reasonOf(home.path() / "shot.png",
                       [&](const fs::path& p) {
                           syncs.push_back({p, contentsOf(target)});
                       }),
              "written");
    ASSERT_EQ(syncs.size(), 2u);
    EXPECT_EQ(syncs[0].path.parent_path(), target.parent_path()) << "the new file, beside the one it replaces";
    EXPECT_EQ(syncs[0].pictureThen, "older");
    EXPECT_EQ(syncs[1].path, target.parent_path());
    EXPECT_EQ(syncs[1].pictureThen, png);
}
