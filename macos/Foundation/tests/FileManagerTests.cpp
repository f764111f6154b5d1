#include "SpecialFiles.hpp"
#include "macos/Foundation/Error.hpp"
#include "macos/Foundation/FileManager.hpp"
#include "macos/SimulatedMac/SimulatedMac.hpp"
#include "macos/sim/World.hpp"
#include "stashbay/runtime/ManualLoop.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {
class FileManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("stashbay-fm-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        ns::FileManager::defaultManager().reset();
        fs::remove_all(dir);
    }
    static void put(const fs::path& file, const std::string& text) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
    }
    static std::string read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    static fs::perms mode(const fs::path& file) { return fs::status(file).permissions(); }
    std::size_t entries(const fs::path& folder) const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}));
    }

    fs::path dir;
    ns::FileManager& fm = ns::FileManager::defaultManager();
};

// The file manager's temporary name for `file` from the n-th draw of a world seeded with `seed`.
std::vector<fs::path> temporaryNames(const fs::path& file, std::uint64_t seed, int count) {
    std::mt19937_64 random(seed);
    std::vector<fs::path> names;
    for (int i = 0; i < count; ++i)
        names.push_back(file.parent_path() / ("." + file.filename().string() + ".tmp" + std::to_string(random())));
    return names;
}
}  // namespace

TEST_F(FileManagerTest, AtomicWriteReplacesTheFileWhole) {
    auto file = dir / "a.json";
    fm.writeAtomically(file, "first");
    fm.writeAtomically(file, "second");
    EXPECT_EQ(fm.contents(file), "second");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1) << "no temporary file left";
}

TEST_F(FileManagerTest, AWriteThatFailsHalfwayLeavesThePreviousFileIntact) {
    auto file = dir / "a.json";
    fm.writeAtomically(file, "previous contents");
    ns::FileFaults faults;
    faults.writeFailsAfterBytes = 4;
    fm.setFaults(faults);
    EXPECT_THROW(fm.writeAtomically(file, "new contents that will not fit"), ns::Error);
    fm.setFaults({});
    EXPECT_EQ(fm.contents(file), "previous contents");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
}

TEST_F(FileManagerTest, ApplicationSupportFollowsXdgDataHome) {
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
    auto urls = fm.urls(ns::SearchPathDirectory::applicationSupport, ns::SearchPathDomainMask::user);
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0], dir);
    ::unsetenv("XDG_DATA_HOME");
    fm.setNoApplicationSupport(true);
    EXPECT_TRUE(fm.urls(ns::SearchPathDirectory::applicationSupport, ns::SearchPathDomainMask::user).empty());
}

TEST_F(FileManagerTest, ReadsAndRemovalsOfMissingOrUnreadableFilesThrow) {
    EXPECT_THROW(fm.contents(dir / "missing"), ns::Error);
    EXPECT_THROW(fm.removeItem(dir / "missing"), ns::Error);
    auto file = dir / "locked";
    fm.writeAtomically(file, "x");
    ns::FileFaults faults;
    faults.unreadable = {file};
    fm.setFaults(faults);
    EXPECT_THROW(fm.contents(file), ns::Error);
}

TEST_F(FileManagerTest, TemporaryNamesInUseAreDrawnAgainAndLeftoversOfEarlierProcessesRemoved) {
    sim::SimulatedMac mac;
    mac.seedRandom(7);
    auto file = dir / "a.json";
    // Eight crashes at the same save in earlier runs with the same seed, then a write in flight in
    // a process started after this one.
    auto names = temporaryNames(file, 7, 10);
    const auto anHourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (int i = 0; i < 8; ++i) {
        put(names[i], "left by a crash");
        fs::last_write_time(names[i], anHourAgo);
    }
    put(names[8], "in flight");
    // Not ours to remove: another file's leftover, and a name that only looks like one.
    put(dir / ".b.json.tmp1", "other");
    fs::last_write_time(dir / ".b.json.tmp1", anHourAgo);
    put(dir / ".a.json.tmpx", "not a temporary name");
    fs::last_write_time(dir / ".a.json.tmpx", anHourAgo);

    fm.writeAtomically(file, "saved");
    EXPECT_EQ(read(file), "saved");
    for (int i = 0; i < 8; ++i) EXPECT_FALSE(fs::exists(names[i])) << "stale leftover " << i;
    EXPECT_EQ(read(names[8]), "in flight") << "a fresh temporary file may be another process's write";
    EXPECT_TRUE(fs::exists(dir / ".b.json.tmp1"));
    EXPECT_TRUE(fs::exists(dir / ".a.json.tmpx"));

    // Every name the generator draws next is in use by writes in flight: still saved.
    mac.seedRandom(7);
    for (auto& name : temporaryNames(file, 7, 20)) put(name, "in flight");
    fm.writeAtomically(file, "saved again");
    EXPECT_EQ(read(file), "saved again");
}

TEST_F(FileManagerTest, AWriteKeepsTheFilesModeAndANewFileGetsTheUsualOne) {
    auto file = dir / "a.json";
    fm.writeAtomically(file, "new");
    const mode_t umask = ::umask(0);
    ::umask(umask);
    EXPECT_EQ(mode(file) & fs::perms::all, fs::perms(0644) & ~fs::perms(umask));
    for (auto kept : {fs::perms(0600), fs::perms(0444), fs::perms(0660)}) {
        fs::permissions(file, kept);
        fm.writeAtomically(file, "rewritten");
        EXPECT_EQ(mode(file) & fs::perms::all, kept);
        EXPECT_EQ(read(file), "rewritten");
    }
}

TEST_F(FileManagerTest, AWriteThroughASymbolicLinkReplacesItsTargetAndKeepsTheLink) {
    fs::create_directories(dir / "elsewhere");
    auto target = dir / "elsewhere" / "real.json";
    put(target, "old");
    fs::permissions(target, fs::perms(0600));
    // A relative link to a link to the file.
    fs::create_symlink(target, dir / "middle.json");
    fs::create_symlink("middle.json", dir / "a.json");

    fm.writeAtomically(dir / "a.json", "new");
    EXPECT_TRUE(fs::is_symlink(dir / "a.json"));
    EXPECT_TRUE(fs::is_symlink(dir / "middle.json"));
    EXPECT_EQ(read(target), "new");
    EXPECT_EQ(mode(target) & fs::perms::all, fs::perms(0600));
    EXPECT_EQ(entries(dir / "elsewhere"), 1u) << "the temporary file stood beside the target";
    EXPECT_EQ(entries(dir), 3u);

    // A link to nothing yet makes its target.
    fs::create_symlink("elsewhere/later.json", dir / "b.json");
    fm.writeAtomically(dir / "b.json", "made");
    EXPECT_TRUE(fs::is_symlink(dir / "b.json"));
    EXPECT_EQ(read(dir / "elsewhere" / "later.json"), "made");

    // Links in a circle lead nowhere: the write says so and leaves them.
    fs::create_symlink("loop2", dir / "loop1");
    fs::create_symlink("loop1", dir / "loop2");
    EXPECT_THROW(fm.writeAtomically(dir / "loop1", "x"), ns::Error);
    EXPECT_TRUE(fs::is_symlink(dir / "loop1"));
}

TEST_F(FileManagerTest, MovingAsideNeverReplacesAnEarlierKeptFile) {
    runtime::ManualLoop loop;  // 2026-12-10 00:00:00 UTC
    auto file = dir / "a.json";
    put(file, "first");
    auto kept = fm.moveAside(file, "unreadable");
    EXPECT_EQ(kept, dir / "a.json.unreadable-20261210T000000Z");
    EXPECT_FALSE(fs::exists(file));
    put(file, "second");
    EXPECT_EQ(fm.moveAside(file, "unreadable"), dir / "a.json.unreadable-20261210T000000Z-2");
    EXPECT_EQ(read(kept), "first");
    EXPECT_EQ(read(dir / "a.json.unreadable-20261210T000000Z-2"), "second");

    // A link's target is moved beside itself; the link stays.
    fs::create_directories(dir / "elsewhere");
    put(dir / "elsewhere" / "real.json", "third");
    fs::create_symlink("elsewhere/real.json", dir / "b.json");
    EXPECT_EQ(fm.moveAside(dir / "b.json", "unreadable"), dir / "elsewhere" / "real.json.unreadable-20261210T000000Z");
    EXPECT_TRUE(fs::is_symlink(dir / "b.json"));

    EXPECT_THROW(fm.moveAside(dir / "missing", "unreadable"), ns::Error);
}

TEST_F(FileManagerTest, ReadsRefuseFilesOverTheLimitAndFilesThatAreNotRegular) {
    auto file = dir / "a.json";
    put(file, "0123456789");
    EXPECT_EQ(fm.contents(file, 10), "0123456789");
    try {
        fm.contents(file, 9);
        FAIL() << "read";
    } catch (const ns::Error& error) {
        EXPECT_EQ(error.code(), ns::CocoaError::fileReadTooLarge);
    }
    // A sparse file far over the limit is refused without being read.
    fs::resize_file(file, std::uintmax_t{1} << 30);
    EXPECT_THROW(fm.contents(file, 4096), ns::Error);

    // A pipe in the file's place would block a plain open until a writer came.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    EXPECT_THROW(fm.contents(dir / "pipe"), ns::Error);
    EXPECT_THROW(fm.contents(dir), ns::Error);
}

namespace {

using ns::testing::Special;

std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ns::Error& error) {
        return error.localizedDescription();
    }
    return "no error";
}

}  // namespace

TEST_F(FileManagerTest, NothingButARegularFileIsReadReplacedOrMovedAsideThroughALinkOrInItsPlace) {
    runtime::ManualLoop loop;
    struct Case {
        Special kind;
        bool linked;
    } cases[] = {
        {Special::device, true}, {Special::fifo, true},    {Special::folder, true},  {Special::socket, true},
        {Special::fifo, false},  {Special::folder, false}, {Special::socket, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(ns::testing::kindName(c.kind)) + (c.linked ? ", linked" : ", in the file's place"));
        fs::remove_all(dir);
        fs::create_directories(dir / "elsewhere");
        const auto file = dir / "a.json";
        const auto target = ns::testing::makeSpecial(c.kind, c.linked ? dir / "elsewhere" / "thing" : file);
        if (c.linked) fs::create_symlink(target, file);
        const std::string where = ns::testing::notRegularAt(file, target, c.kind);

        EXPECT_EQ(messageOf([&] { (void)fm.contents(file); }), "The file could not be read " + where);
        EXPECT_EQ(messageOf([&] { fm.writeAtomically(file, "{}"); }), "The file could not be saved " + where);
        EXPECT_EQ(messageOf([&] { fm.moveAside(file, "unreadable"); }), "The file could not be moved aside " + where);
        EXPECT_TRUE(ns::testing::isStill(c.kind, target));
        EXPECT_EQ(fs::is_symlink(fs::symlink_status(file)), c.linked);
        EXPECT_EQ(entries(dir), 2u) << "no temporary or kept file";
        EXPECT_EQ(entries(dir / "elsewhere"), target.parent_path() == dir / "elsewhere" ? 1u : 0u);
    }
}

TEST_F(FileManagerTest, AFailedSaveSaysTheReasonTheSystemGave) {
    struct Case {
        const char* what;
        // Makes the trouble; answers the file to save and the file a link there leads to.
        std::function<std::pair<fs::path, fs::path>(const fs::path&, ns::FileFaults&)> setUp;
        const char* reason;
        long code;
    } cases[] = {
        {"a folder the user may not write",
         [](const fs::path& d, ns::FileFaults& faults) {
             fs::create_directory(d / "config");
             faults.readOnlyFolders = {d / "config"};
             return std::pair(d / "config" / "a.json", d / "config" / "a.json");
         },
         "Permission denied", ns::CocoaError::fileWriteNoPermission},
        {"a missing folder",
         [](const fs::path& d, ns::FileFaults&) { return std::pair(d / "gone" / "a.json", d / "gone" / "a.json"); },
         "No such file or directory", ns::CocoaError::fileNoSuchFile},
        {"a file in place of the folder",
         [](const fs::path& d, ns::FileFaults&) {
             put(d / "config", "a file");
             return std::pair(d / "config" / "a.json", d / "config" / "a.json");
         },
         "Not a directory", ns::CocoaError::fileNoSuchFile},
        {"a link into a missing folder",
         [](const fs::path& d, ns::FileFaults&) {
             fs::create_symlink("gone/real.json", d / "a.json");
             return std::pair(d / "a.json", d / "gone" / "real.json");
         },
         "No such file or directory", ns::CocoaError::fileNoSuchFile},
        {"a full disk",
         [](const fs::path& d, ns::FileFaults& faults) {
             put(d / "a.json", "old");
             faults.writeFailsAfterBytes = 3;
             return std::pair(d / "a.json", d / "a.json");
         },
         "No space left on device", ns::CocoaError::fileWriteOutOfSpace},
        {"a folder that may not be searched",
         [](const fs::path& d, ns::FileFaults& faults) {
             fs::create_directory(d / "config");
             faults.unreachableFolders = {{d / "config", EACCES}};
             return std::pair(d / "config" / "a.json", d / "config" / "a.json");
         },
         "Permission denied", ns::CocoaError::fileWriteNoPermission},
        {"a mode that cannot be kept",
         [](const fs::path& d, ns::FileFaults& faults) {
             put(d / "a.json", "old");
             faults.keepingModeFails = true;
             return std::pair(d / "a.json", d / "a.json");
         },
         "Operation not permitted", ns::CocoaError::fileWriteNoPermission},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        ns::FileFaults faults;
        const auto [file, target] = c.setUp(dir, faults);
        fm.setFaults(faults);
        const auto before = entries(dir);
        try {
            fm.writeAtomically(file, "new contents");
            ADD_FAILURE() << "saved";
        } catch (const ns::Error& error) {
            const std::string link = file == target ? "" : " (a link to \"" + target.string() + "\")";
            EXPECT_EQ(error.localizedDescription(),
                      "The file could not be saved \"" + file.string() + "\"" + link + ": " + c.reason);
            EXPECT_EQ(error.code(), c.code);
        }
        fm.setFaults({});
        EXPECT_EQ(entries(dir), before) << "no temporary file left";
    }

    // Making the folder says why too.
    put(dir / "config", "a file");
    EXPECT_EQ(messageOf([&] { fm.createDirectory(dir / "config", true); }),
              "Could not create the folder \"" + (dir / "config").string() + "\": Not a directory");
    ns::FileFaults faults;
    faults.readOnlyFolders = {dir};
    fm.setFaults(faults);
    EXPECT_EQ(messageOf([&] { fm.createDirectory(dir / "new" / "deeper", true); }),
              "Could not create the folder \"" + (dir / "new" / "deeper").string() + "\": Permission denied");
    EXPECT_FALSE(fs::exists(dir / "new"));
}

TEST_F(FileManagerTest, AKeptFileIsPutBackUnlessAnotherTookItsPlace) {
    runtime::ManualLoop loop;
    auto file = dir / "a.json";
    put(file, "kept");
    auto kept = fm.moveAside(file, "unreadable");
    fm.putBack(kept, file);
    EXPECT_EQ(read(file), "kept");
    EXPECT_EQ(entries(dir), 1u);

    // Through a link, to where the link points.
    fs::create_directories(dir / "elsewhere");
    put(dir / "elsewhere" / "real.json", "linked");
    fs::create_symlink("elsewhere/real.json", dir / "b.json");
    kept = fm.moveAside(dir / "b.json", "unreadable");
    fm.putBack(kept, dir / "b.json");
    EXPECT_EQ(read(dir / "elsewhere" / "real.json"), "linked");
    EXPECT_TRUE(fs::is_symlink(dir / "b.json"));

    kept = fm.moveAside(file, "unreadable");
    put(file, "newer");
    EXPECT_THROW(fm.putBack(kept, file), ns::Error);
    EXPECT_EQ(read(file), "newer");
    EXPECT_EQ(read(kept), "kept");
}

TEST_F(FileManagerTest, LookingForAFileTellsNothingThereFromCannotTell) {
    struct Case {
        const char* what;
        // Makes the case; answers the path to look for.
        std::function<fs::path(const fs::path&, ns::FileFaults&)> setUp;
        // Whether it is there, or nothing when the system cannot say.
        std::optional<bool> exists;
        const char* reason = "";
        int error = 0;
    } cases[] = {
        {"a file",
         [](const fs::path& d, ns::FileFaults&) {
             put(d / "a.json", "{}");
             return d / "a.json";
         },
         true},
        {"nothing", [](const fs::path& d, ns::FileFaults&) { return d / "a.json"; }, false},
        {"a link to nothing",
         [](const fs::path& d, ns::FileFaults&) {
             fs::create_symlink("gone.json", d / "a.json");
             return d / "a.json";
         },
         false},
        {"a file in place of the folder",
         [](const fs::path& d, ns::FileFaults&) {
             put(d / "config", "a file");
             return d / "config" / "a.json";
         },
         false},
        {"a folder that may not be searched",
         [](const fs::path& d, ns::FileFaults& faults) {
             fs::create_directories(d / "config");
             put(d / "config" / "a.json", "{}");
             faults.unreachableFolders = {{d / "config", EACCES}};
             return d / "config" / "a.json";
         },
         std::nullopt, "Permission denied", EACCES},
        {"a disk that fails",
         [](const fs::path& d, ns::FileFaults& faults) {
             fs::create_directories(d / "config" / "deeper");
             faults.unreachableFolders = {{d / "config", EIO}};
             return d / "config" / "deeper" / "a.json";
         },
         std::nullopt, "Input/output error", EIO},
        {"a name too long", [](const fs::path& d, ns::FileFaults&) { return d / std::string(300, 'n'); }, std::nullopt,
         "File name too long", ENAMETOOLONG},
        {"links in a circle",
         [](const fs::path& d, ns::FileFaults&) {
             fs::create_symlink("b.json", d / "a.json");
             fs::create_symlink("a.json", d / "b.json");
             return d / "a.json";
         },
         std::nullopt, "Too many levels of symbolic links", ELOOP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        ns::FileFaults faults;
        const auto path = c.setUp(dir, faults);
        fm.setFaults(faults);
        EXPECT_EQ(fm.fileExists(path), c.exists.value_or(false));
        if (c.exists) {
            EXPECT_EQ(fm.fileExistsChecked(path), *c.exists);
            fm.setFaults({});
            continue;
        }
        try {
            (void)fm.fileExistsChecked(path);
            ADD_FAILURE() << "answered";
        } catch (const ns::Error& error) {
            EXPECT_EQ(error.localizedDescription(),
                      "The file could not be looked for \"" + path.string() + "\": " + c.reason);
            EXPECT_EQ(error.underlyingPOSIXError(), c.error);
        }
        // A read says the same reason, and carries the system's error.
        try {
            (void)fm.contents(path);
            ADD_FAILURE() << "read";
        } catch (const ns::Error& error) {
            EXPECT_NE(error.localizedDescription().find(c.reason), std::string::npos) << error.localizedDescription();
            EXPECT_EQ(error.underlyingPOSIXError(), c.error);
        }
        fm.setFaults({});
    }
}

TEST_F(FileManagerTest, AFolderThatMayNotBeSearchedHoldsBackEveryChangeInsideItAsItWouldHoldBackAUser) {
    runtime::ManualLoop loop;
    const auto folder = dir / "config";
    fs::create_directories(folder);
    put(folder / "a.json", "old");
    ns::FileFaults faults;
    faults.unreachableFolders = {{folder, EACCES}};
    fm.setFaults(faults);
    const std::string where = "\"" + (folder / "a.json").string() + "\": Permission denied";
    EXPECT_EQ(messageOf([&] { fm.writeAtomically(folder / "a.json", "new"); }), "The file could not be saved " + where);
    EXPECT_EQ(messageOf([&] { fm.moveAside(folder / "a.json", "unreadable"); }),
              "The file could not be moved aside " + where);
    EXPECT_EQ(messageOf([&] { fm.removeItem(folder / "a.json"); }), "The file could not be removed " + where);
    EXPECT_EQ(messageOf([&] { fm.createDirectory(folder / "deeper", true); }),
              "Could not create the folder \"" + (folder / "deeper").string() + "\": Permission denied");
    fm.setFaults({});
    EXPECT_EQ(read(folder / "a.json"), "old");
    EXPECT_EQ(entries(folder), 1u);
}

TEST_F(FileManagerTest, AWriteSyncsTheNewFileAndThenItsFolderOnceItStandsThere) {
    fs::create_directories(dir / "elsewhere");
    fs::create_symlink("elsewhere/real.json", dir / "a.json");
    struct Sync {
        fs::path path;
        std::string fileThen;
    };
    std::vector<Sync> syncs;
    fm.setSyncRecorder([&](const fs::path& synced) {
        syncs.push_back({synced, read(dir / "elsewhere" / "real.json")});
    });
    for (const char* text : {"first", "second"}) {
        SCOPED_TRACE(text);
        syncs.clear();
        fm.writeAtomically(dir / "a.json", text);
        ASSERT_EQ(syncs.size(), 2u);
        EXPECT_EQ(syncs[0].path.parent_path(), dir / "elsewhere") << "the temporary file beside the target";
        EXPECT_NE(syncs[0].fileThen, text) << "synced before the rename";
        EXPECT_EQ(syncs[1].path, dir / "elsewhere") << "the folder that holds the target";
        EXPECT_EQ(syncs[1].fileThen, text) << "synced after the rename";
    }
    // A move aside, and a kept file put back, are renames too.
    runtime::ManualLoop loop;
    syncs.clear();
    auto kept = fm.moveAside(dir / "a.json", "unreadable");
    fm.putBack(kept, dir / "a.json");
    ASSERT_EQ(syncs.size(), 2u);
    EXPECT_EQ(syncs[0].path, dir / "elsewhere");
    EXPECT_EQ(syncs[1].path, dir / "elsewhere");
}

TEST_F(FileManagerTest, ANewFileTakesTheModeAndOwnerOfTheFileItReplacesOrOfTheOneKeptAsideForIt) {
    runtime::ManualLoop loop;
    // Only a process that may give files away changes an owner; any other keeps the mode alone.
    const bool mayGiveAway = ::geteuid() == 0;
    constexpr uid_t person = 4321;
    constexpr gid_t group = 4322;
    struct Case {
        const char* what;
        bool keptAside;
    } cases[] = {{"replaced in place", false}, {"kept aside first", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        const auto file = dir / "a.json";
        put(file, "the person's");
        fs::permissions(file, fs::perms(0600));
        if (mayGiveAway) {
            ASSERT_EQ(::chown(file.c_str(), person, group), 0);
        }
        std::optional<fs::path> kept;
        if (c.keptAside) kept = fm.moveAside(file, "original");
        fm.writeAtomically(file, "rewritten", kept);
        EXPECT_EQ(read(file), "rewritten");
        EXPECT_EQ(mode(file) & fs::perms::all, fs::perms(0600));
        struct stat status {};
        ASSERT_EQ(::stat(file.c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, mayGiveAway ? person : ::geteuid());
        EXPECT_EQ(status.st_gid, mayGiveAway ? group : ::getegid());
    }
}

// What another process puts in the file's place while the new one is written is not replaced: the
// last look before the rename finds it, the write fails saying what it is, the temporary file goes
// and the folder is not synced. (Here it comes when the temporary file has been synced.)
TEST_F(FileManagerTest, WhatComesToTheFilesPlaceWhileItIsWrittenIsNotReplaced) {
    struct Case {
        const char* what;
        Special kind;
        // A file stood there when the write began.
        bool replacing;
        bool linked;
    } cases[] = {
        {"a fifo in place of the file", Special::fifo, true, false},
        {"a fifo where none was", Special::fifo, false, false},
        {"a folder in place of the file", Special::folder, true, false},
        {"a folder where none was", Special::folder, false, false},
        {"a fifo in place of a link's file", Special::fifo, true, true},
        {"a socket at a link's end where none was", Special::socket, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir / "elsewhere");
        const auto file = dir / "a.json";
        const auto target = c.linked ? dir / "elsewhere" / "real.json" : file;
        if (c.linked) fs::create_symlink(target, file);
        if (c.replacing) put(target, "old");
        std::vector<fs::path> syncs;
        fm.setSyncRecorder([&](const fs::path& synced) {
            if (syncs.empty()) {
                fs::remove(target);
                ns::testing::makeSpecial(c.kind, target);
            }
            syncs.push_back(synced);
        });

        EXPECT_EQ(messageOf([&] { fm.writeAtomically(file, "new"); }),
                  "The file could not be saved \"" + file.string() + "\"" +
                      (c.linked ? " (a link to \"" + target.string() + "\")" : std::string()) + ": that is " +
                      ns::testing::kindName(c.kind) + ", not a regular file");
        EXPECT_TRUE(ns::testing::isStill(c.kind, target));
        EXPECT_EQ(entries(target.parent_path()), c.linked ? 1u : 2u) << "no temporary file left";
        EXPECT_EQ(syncs.size(), 1u) << "the temporary file alone";
        fm.setSyncRecorder(nullptr);
    }
}

// A rewritten file keeps its permissions, but a setuid, setgid or sticky bit is never carried to
// it, whether it replaces the file in place or one kept aside for it.
TEST_F(FileManagerTest, ARewrittenFileKeepsItsPermissionsButNeverASetuidSetgidOrStickyBit) {
    runtime::ManualLoop loop;
    struct Case {
        mode_t was;
        mode_t expected;
    } cases[] = {{04755, 0755}, {02755, 0755}, {01644, 0644}, {06700, 0700}, {07640, 0640}};
    for (const bool keptAside : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.was) + (keptAside ? ", kept aside" : ", in place"));
            fs::remove_all(dir);
            fs::create_directories(dir);
            const auto file = dir / "a.json";
            put(file, "old");
            ASSERT_EQ(::chmod(file.c_str(), c.was), 0);
            std::optional<fs::path> kept;
            if (keptAside) kept = fm.moveAside(file, "original");
            fm.writeAtomically(file, "new", kept);
            struct stat status {};
            ASSERT_EQ(::stat(file.c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, c.expected);
            EXPECT_EQ(read(file), "new");
        }
    }
}

// Any name the system takes for the file can be saved: the temporary file's name is cut short to
// fit, at a character's start, and the leftovers of an earlier process under such a name are
// still found and removed.
TEST_F(FileManagerTest, AFileOfAnyNameTheSystemTakesIsSavedAndLeftoversUnderItsNameRemoved) {
    const std::string e2 = "\xC3\xA9";  // two bytes
    std::string accented = std::string(200, 'a');
    for (int i = 0; i < 20; ++i) accented += e2;
    accented += ".json";
    struct Case {
        const char* what;
        std::string name;
        // The temporary name's part taken from the file's name, for twenty digits.
        std::string part;
    } cases[] = {
        {"242 bytes", std::string(237, 'n') + ".json", std::string(230, 'n')},
        {"255 bytes", std::string(250, 'n') + ".json", std::string(230, 'n')},
        {"255 bytes, a character across the cut", std::string(229, 'n') + e2 + std::string(19, 'n') + ".json",
         std::string(229, 'n')},
        {"two-byte characters", accented, accented.substr(0, 230)},
    };
    const auto anHourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        const auto file = dir / c.name;
        const auto stale = dir / ("." + c.part + ".tmp12345678901234567890");
        const auto inFlight = dir / ("." + c.part + ".tmp12345678901234567891");
        put(stale, "left by a crash");
        fs::last_write_time(stale, anHourAgo);
        put(inFlight, "in flight");
        std::vector<std::string> temporaryNames;
        fm.setSyncRecorder([&](const fs::path& synced) {
            if (synced != dir) temporaryNames.push_back(synced.filename().string());
        });

        fm.writeAtomically(file, "saved");
        EXPECT_EQ(read(file), "saved");
        EXPECT_FALSE(fs::exists(stale));
        EXPECT_EQ(read(inFlight), "in flight");
        EXPECT_EQ(entries(dir), 2u);
        ASSERT_EQ(temporaryNames.size(), 1u);
        EXPECT_LE(temporaryNames[0].size(), 255u);
        EXPECT_TRUE(temporaryNames[0].starts_with("." + c.part.substr(0, 200))) << temporaryNames[0];
        fm.setSyncRecorder(nullptr);
    }
}
