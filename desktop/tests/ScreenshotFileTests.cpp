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

// Any name the system takes for a picture can be written, however close to the longest: the
// temporary file's name is cut short to fit.
TEST(ScreenshotFile, APictureOfAnyNameTheSystemTakesIsWritten) {
    const std::string e2 = "\xC3\xA9";
    for (const std::string& name : {std::string(238, 'p') + ".png", std::string(251, 'p') + ".png",
                                    std::string(240, 'p') + e2 + std::string(9, 'p') + ".png"}) {
        SCOPED_TRACE(name.size());
        TemporaryFolder home;
        std::vector<fs::path> synced;
        EXPECT_EQ(reasonOf(home.path() / name, [&](const fs::path& p) { synced.push_back(p); }), "written");
        EXPECT_EQ(contentsOf(home.path() / name), png);
        EXPECT_EQ(namesIn(home.path()), std::vector<std::string>{name});
        ASSERT_EQ(synced.size(), 2u);
        EXPECT_LE(synced[0].filename().string().size(), 255u);
    }
}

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
