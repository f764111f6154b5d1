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

mode_t modeOf(const fs::path& file) {
    struct stat status {};
    EXPECT_EQ(::stat(file.c_str(), &status), 0);
    return status.st_mode & 07777;
}

}  // namespace

// What comes to the picture's path while it is written (here once the new file is synced) is not
// replaced: the last look before the rename finds it, and the step fails saying what it is.
TEST(ScreenshotFile, WhatComesToThePicturesPlaceWhileItIsWrittenIsNotReplaced) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* kind;
        bool replacing;
        bool linked;
    } cases[] = {
        {"a fifo in place of the picture", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }, "a fifo", true, false},
        {"a fifo where none was", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }, "a fifo", false, false},
        {"a folder in place of the picture", [](const fs::path& p) { fs::create_directory(p); }, "a folder", true,
         false},
        {"a fifo at a link's end", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }, "a fifo", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder home;
        const auto picture = home.path() / "shot.png";
        const auto target = c.linked ? home.path() / "pictures" / "linked.png" : picture;
        if (c.linked) {
            fs::create_directory(home.path() / "pictures");
            fs::create_symlink("pictures/linked.png", picture);
        }
        if (c.replacing) home.write(fs::relative(target, home.path()).string(), "older");
        int synced = 0;
        const auto reason = reasonOf(picture, [&](const fs::path&) {
            if (synced++ > 0) return;
            fs::remove(target);
            c.make(target);
        });
        EXPECT_EQ(reason, c.linked ? "it is a link to '" + target.string() + "', " + c.kind + ", not a regular file"
                                   : std::string("it is ") + c.kind + ", not a regular file");
        EXPECT_EQ(synced, 1) << "the folder is not synced";
        EXPECT_EQ(fs::is_fifo(fs::symlink_status(target)), std::string(c.kind) == "a fifo");
        EXPECT_EQ(fs::is_directory(fs::symlink_status(target)), std::string(c.kind) == "a folder");
        EXPECT_EQ(namesIn(target.parent_path()), std::vector<std::string>{target.filename().string()})
            << "no temporary file left";
    }
}

// A picture replaced keeps its permissions, but never a setuid, setgid or sticky bit; a new one
// has 0666 less the umask.
TEST(ScreenshotFile, APictureKeepsItsPermissionsButNeverASetuidSetgidOrStickyBit) {
    struct Case {
        mode_t was;
        mode_t expected;
    } cases[] = {{04755, 0755}, {02755, 0755}, {01644, 0644}, {0600, 0600}, {06711, 0711}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.was));
        TemporaryFolder home;
        const auto picture = home.write("shot.png", "older");
        ASSERT_EQ(::chmod(picture.c_str(), c.was), 0);
        EXPECT_EQ(reasonOf(picture), "written");
        EXPECT_EQ(modeOf(picture), c.expected);
        EXPECT_EQ(contentsOf(picture), png);
    }
    TemporaryFolder home;
    const mode_t umask = ::umask(0);
    ::umask(umask);
    EXPECT_EQ(reasonOf(home.path() / "new.png"), "written");
    EXPECT_EQ(modeOf(home.path() / "new.png"), 0666 & ~umask);
}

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
