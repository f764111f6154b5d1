#include "Models/DecodingError.hpp"
#include "Persistence/ArrangementDocument.hpp"
#include "Persistence/ArrangementStore.hpp"
#include "SpecialFiles.hpp"
#include "macos/Foundation/Error.hpp"
#include "macos/Foundation/FileManager.hpp"
#include "macos/os/LogCapture.hpp"
#include "stashbay/runtime/ManualLoop.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

using namespace stashbay;
using SectionType = MenuBarSection::SectionType;
namespace fs = std::filesystem;

namespace {

constexpr const char* noFile = "No arrangement file found; returning empty arrangement";
// Where a file that could not be read is kept, named by the loop's date (2026-12-10 00:00 UTC).
constexpr const char* keptName = "arrangement.json.unreadable-20261210T000000Z";

// Each test gets its own Application Support folder under the temporary directory.
class ArrangementStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        os::LogStore::shared().setEchoToStderr(false);
        // A case of a table of tests is named "Test/0": one folder all the same, removed whole.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        base = fs::temp_directory_path() / ("stashbay-store-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(base);
        fs::create_directories(base);
        fileManager.setApplicationSupportOverride(base);
    }
    void TearDown() override {
        fileManager.reset();
        fs::remove_all(base);
    }

    fs::path folder() const { return base / "app.stashbay.Stashbay"; }
    fs::path file() const { return folder() / "arrangement.json"; }

    static std::string readFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    std::string read() const { return readFile(file()); }
    void write(const std::string& text) const {
        fs::create_directories(folder());
        std::ofstream out(file(), std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::string readKept(const std::string& name = keptName) const { return readFile(folder() / name); }
    std::string keptMessage(const fs::path& kept) const {
        return "The arrangement file " + file().string() + " could not be read; kept it as " + kept.string();
    }
    std::size_t entriesInFolder() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder()), fs::directory_iterator{}));
    }

    IconArrangement load(ArrangementStore& store) { return loop.run(store.load()); }
    void save(ArrangementStore& store, const IconArrangement& arrangement) { loop.run(store.save(arrangement)); }

    static IconArrangement sample(std::size_t assignments, double date = 818553600.123456789) {
        IconArrangement::Assignments map;
        std::vector<MenuBarItemID> order;
        for (std::size_t i = 0; i < assignments; ++i) {
            MenuBarItemID id(i % 2 ? std::optional<std::string>("com.test.app") : std::nullopt,
                             static_cast<std::int64_t>(i));
            map.emplace(id, MenuBarItemVisibility::stashbay);
            order.push_back(id);
        }
        return IconArrangement(std::move(map), {{SectionType::stashbay, order}, {SectionType::visible, {}}},
                               runtime::Date{date});
    }

    ns::FileManager& fileManager = ns::FileManager::defaultManager();
    fs::path base;
    runtime::ManualLoop loop;
    os::LogCapture capture;
};

}  // namespace

TEST_F(ArrangementStoreTest, MakesItsFolderAndLogsTheFilePath) {
    ArrangementStore store;
    EXPECT_TRUE(fs::is_directory(folder()));
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(capture.texts("persistence", os::LogLevel::debug),
              std::vector<std::string>{"ArrangementStore path: " + file().string()});
}

TEST_F(ArrangementStoreTest, WithoutAFileEveryLoadGivesTheEmptyArrangementAndLooksAgain) {
    ArrangementStore store;
    EXPECT_EQ(load(store), IconArrangement::empty());
    EXPECT_EQ(load(store), IconArrangement::empty());
    EXPECT_EQ(capture.count("persistence", noFile), 2u);
    EXPECT_TRUE(capture.contains("persistence", os::LogLevel::info, noFile));

    write(ArrangementDocument::write(sample(3)));
    EXPECT_EQ(load(store), sample(3)) << "the empty arrangement was not cached";
    EXPECT_TRUE(capture.contains("persistence", os::LogLevel::info, "Loaded arrangement with 3 assignments"));
}

TEST_F(ArrangementStoreTest, SavedArrangementComesFromTheCacheAndFromTheFileForANewStore) {
    ArrangementStore store;
    save(store, sample(1));
    EXPECT_TRUE(capture.contains("persistence", os::LogLevel::info, "Saved arrangement with 1 assignments"));
    EXPECT_EQ(read(), ArrangementDocument::write(sample(1)));
    EXPECT_EQ(entriesInFolder(), 1u) << "no temporary file left behind";

    fs::remove(file());
    EXPECT_EQ(load(store), sample(1)) << "served from the cache";
    EXPECT_EQ(capture.count("persistence", noFile), 0u);

    save(store, sample(2));
    ArrangementStore other;
    EXPECT_EQ(load(other), sample(2)) << "lastModified included, to the last bit";
    EXPECT_TRUE(capture.contains("persistence", os::LogLevel::info, "Loaded arrangement with 2 assignments"));
}

TEST_F(ArrangementStoreTest, ASecondLoadDoesNotReadTheFileUntilTheCacheIsInvalidated) {
    ArrangementStore store;
    write(ArrangementDocument::write(sample(2)));
    EXPECT_EQ(load(store), sample(2));
    write(ArrangementDocument::write(sample(4)));
    EXPECT_EQ(load(store), sample(2));
    fs::remove(file());
    EXPECT_EQ(load(store), sample(2));
    EXPECT_EQ(capture.count("persistence", "Loaded arrangement with 2 assignments"), 1u);

    write(ArrangementDocument::write(sample(4)));
    loop.run(store.invalidateCache());
    EXPECT_EQ(load(store), sample(4));
}

TEST_F(ArrangementStoreTest, ClearRemovesTheFileAndTheCacheButNotTheFolder) {
    ArrangementStore store;
    save(store, sample(2));
    loop.run(store.clear());
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_TRUE(fs::is_directory(folder()));
    EXPECT_EQ(capture.count("persistence", "Cleared arrangement file"), 1u);
    EXPECT_EQ(load(store), IconArrangement::empty());

    capture.clear();
    loop.run(store.clear());
    EXPECT_TRUE(capture.texts("persistence").empty()) << "nothing to clear, nothing logged";
    EXPECT_TRUE(fs::is_directory(folder()));
}

TEST_F(ArrangementStoreTest, AWriteThatFailsHalfwayLeavesThePreviousFileAndCache) {
    ArrangementStore store;
    save(store, sample(1));
    auto previous = read();

    ns::FileFaults faults;
    faults.writeFailsAfterBytes = 20;
    fileManager.setFaults(faults);
    capture.clear();
    EXPECT_THROW(save(store, sample(5)), ns::Error);
    fileManager.setFaults({});

    EXPECT_EQ(read(), previous);
    EXPECT_EQ(entriesInFolder(), 1u) << "the partial temporary file is gone";
    EXPECT_TRUE(capture.texts("persistence").empty()) << "the store itself logs no failure";
    EXPECT_EQ(load(store), sample(1)) << "the cache keeps the last saved arrangement";
    ArrangementStore other;
    EXPECT_EQ(load(other), sample(1));
}

TEST_F(ArrangementStoreTest, ASaveMakesTheFolderAgainWhenItWentAwayAfterTheStoreWasMade) {
    ArrangementStore store;
    save(store, sample(2));
    fs::remove_all(base);
    save(store, sample(1));
    EXPECT_EQ(read(), ArrangementDocument::write(sample(1)));
    ArrangementStore other;
    EXPECT_EQ(load(other), sample(1));
}

TEST_F(ArrangementStoreTest, AFolderThatCannotBeMadeIsNoFailureUntilASave) {
    ns::FileFaults faults;
    faults.createDirectoryFails = true;
    fileManager.setFaults(faults);
    ArrangementStore store;
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_EQ(load(store), IconArrangement::empty());
    EXPECT_THROW(save(store, sample(1)), ns::Error);
    fileManager.setFaults({});
    save(store, sample(1));
    EXPECT_EQ(read(), ArrangementDocument::write(sample(1)));
}

TEST_F(ArrangementStoreTest, AnArrangementWithoutAJSONFormIsNotSaved) {
    ArrangementStore store;
    save(store, sample(1));
    auto previous = read();
    EXPECT_THROW(save(store, sample(1, std::numeric_limits<double>::quiet_NaN())), EncodingError);
    EXPECT_EQ(read(), previous);
    EXPECT_EQ(load(store), sample(1));
}

namespace {
struct BadFile {
    const char* why;
    std::string contents;
};
std::ostream& operator<<(std::ostream& os, const BadFile& f) { return os << f.why; }

const BadFile badFiles[] = {
    {"not JSON", "this is not an arrangement"},
    {"empty", ""},
    {"truncated", R"({"assignments":{"com.a#0":"stashbay"},"lastModified":1.5,"sectionOrd)"},
    {"sectionOrders keyed by title", R"({"assignments":{},"lastModified":0,"sectionOrders":{"Visible":[]}})"},
    {"unknown visibility", R"({"assignments":{"com.a#0":"hidden"},"lastModified":0,"sectionOrders":[]})"},
    {"member missing", R"({"assignments":{},"sectionOrders":[]})"},
};

class ArrangementStoreBadFile : public ArrangementStoreTest, public ::testing::WithParamInterface<BadFile> {};
}  // namespace

TEST_P(ArrangementStoreBadFile, LoadThrowsCachesNothingAndLeavesTheFile) {
    ArrangementStore store;
    write(GetParam().contents);
    capture.clear();
    EXPECT_THROW(load(store), DecodingError);
    EXPECT_THROW(load(store), DecodingError) << "the next load tries the file again";
    EXPECT_EQ(read(), GetParam().contents);
    EXPECT_TRUE(capture.texts("persistence").empty());

    write(ArrangementDocument::write(sample(2)));
    EXPECT_EQ(load(store), sample(2));
}
TEST_P(ArrangementStoreBadFile, TheFirstSaveAfterTheFailedLoadKeepsTheFileAside) {
    write(GetParam().contents);
    ArrangementStore store;
    EXPECT_THROW(load(store), DecodingError);
    save(store, sample(1));
    EXPECT_EQ(read(), ArrangementDocument::write(sample(1)));
    EXPECT_EQ(readKept(), GetParam().contents);
    EXPECT_EQ(capture.texts("persistence", os::LogLevel::error),
              std::vector<std::string>{keptMessage(folder() / keptName)});

    save(store, sample(2));
    EXPECT_EQ(entriesInFolder(), 2u) << "only the first save moves a file aside";
    EXPECT_EQ(readKept(), GetParam().contents);
}
INSTANTIATE_TEST_SUITE_P(Cases, ArrangementStoreBadFile, ::testing::ValuesIn(badFiles));

TEST_F(ArrangementStoreTest, AnUndecodableOrOversizedFileIsKeptAsideAndAnEarlierKeptFileStays) {
    ArrangementStore store;
    // One that could not be decoded.
    const std::string damaged = ArrangementDocument::write(sample(3)).substr(0, 40);
    write(damaged);
    EXPECT_THROW(load(store), DecodingError);
    save(store, sample(1));
    EXPECT_EQ(readKept(), damaged);

    // One far over any real arrangement is refused unread, and kept beside the first.
    fs::resize_file(file(), 300u * 1024 * 1024);
    loop.run(store.invalidateCache());
    try {
        load(store);
        FAIL() << "loaded";
    } catch (const ns::Error& error) {
        EXPECT_EQ(error.code(), ns::CocoaError::fileReadTooLarge);
    }
    save(store, sample(2));
    EXPECT_EQ(fs::file_size(folder() / (std::string(keptName) + "-2")), 300u * 1024 * 1024);
    EXPECT_EQ(readKept(), damaged) << "the earlier kept file is not replaced";
    EXPECT_TRUE(
        capture.contains("persistence", os::LogLevel::error, keptMessage(folder() / (std::string(keptName) + "-2"))));
    EXPECT_EQ(load(store), sample(2));
}

TEST_F(ArrangementStoreTest, AFileUpToTheSizeLimitIsRead) {
    auto document = ArrangementDocument::write(sample(2));
    write(document + std::string(4 * 1024 * 1024 - document.size(), ' '));
    ArrangementStore store;
    EXPECT_EQ(load(store), sample(2));
    write(document + std::string(4 * 1024 * 1024 - document.size() + 1, ' '));
    loop.run(store.invalidateCache());
    EXPECT_THROW(load(store), ns::Error);
}

TEST_F(ArrangementStoreTest, AFileThatCannotBeKeptAsideIsNotSavedOver) {
    write("not an arrangement");
    ArrangementStore store;
    EXPECT_THROW(load(store), DecodingError);
    ns::FileFaults faults;
    faults.moveAsideFails = true;
    fileManager.setFaults(faults);
    EXPECT_THROW(save(store, sample(1)), ns::Error);
    fileManager.setFaults({});
    EXPECT_EQ(read(), "not an arrangement");
    ArrangementStore other;
    EXPECT_THROW(load(other), DecodingError);
    EXPECT_THROW(load(store), DecodingError) << "nothing was cached";
    save(store, sample(1));
    EXPECT_EQ(readKept(), "not an arrangement") << "the next save keeps it aside";
}

TEST_F(ArrangementStoreTest, NothingIsKeptAsideWhenTheFileWasMendedOrRemovedBeforeTheSave) {
    ArrangementStore store;
    write("not an arrangement");
    EXPECT_THROW(load(store), DecodingError);
    write(ArrangementDocument::write(sample(2)));
    EXPECT_EQ(load(store), sample(2));
    save(store, sample(1));
    EXPECT_EQ(entriesInFolder(), 1u);

    loop.run(store.invalidateCache());
    write("not an arrangement");
    EXPECT_THROW(load(store), DecodingError);
    fs::remove(file());
    save(store, sample(1));
    EXPECT_EQ(entriesInFolder(), 1u);
    EXPECT_TRUE(capture.texts("persistence", os::LogLevel::error).empty());
}

TEST_F(ArrangementStoreTest, ASaveGoesThroughALinkedFileAndKeepsItsMode) {
    fs::create_directories(base / "synced");
    auto target = base / "synced" / "arrangement.json";
    {
        std::ofstream out(target);
        out << ArrangementDocument::write(sample(1));
    }
    fs::permissions(target, fs::perms(0600));
    fs::create_directories(folder());
    fs::create_symlink(target, file());

    ArrangementStore store;
    EXPECT_EQ(load(store), sample(1));
    save(store, sample(2));
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(readFile(target), ArrangementDocument::write(sample(2)));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0600));

    // A linked file that could not be read is kept beside itself; the link stays.
    {
        std::ofstream out(target);
        out << "damaged";
    }
    loop.run(store.invalidateCache());
    EXPECT_THROW(load(store), DecodingError);
    save(store, sample(3));
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(readFile(base / "synced" / keptName), "damaged");
    EXPECT_EQ(readFile(target), ArrangementDocument::write(sample(3)));
}

TEST_F(ArrangementStoreTest, AnUnreadableFileThrowsTheReadErrorAndStaysUntouched) {
    ArrangementStore store;
    save(store, sample(2));
    auto previous = read();
    loop.run(store.invalidateCache());
    ns::FileFaults faults;
    faults.unreadable = {file()};
    fileManager.setFaults(faults);
    try {
        load(store);
        FAIL() << "loaded";
    } catch (const ns::Error& error) {
        EXPECT_EQ(error.code(), ns::CocoaError::fileReadNoPermission);
    }
    fileManager.setFaults({});
    EXPECT_EQ(read(), previous);
    EXPECT_EQ(load(store), sample(2)) << "nothing was cached by the failed load";
}

TEST_F(ArrangementStoreTest, WithoutApplicationSupportLoadsAreEmptyAndSavesThrow) {
    fileManager.setNoApplicationSupport(true);
    ArrangementStore store;
    EXPECT_TRUE(capture.contains("persistence", os::LogLevel::error,
                                 "No Application Support folder; the arrangement will not be saved"));
    EXPECT_EQ(load(store), IconArrangement::empty());
    EXPECT_THROW(save(store, sample(1)), ns::Error);
    EXPECT_EQ(load(store), IconArrangement::empty()) << "a failed save caches nothing";
    loop.run(store.clear());
    loop.run(store.invalidateCache());
    EXPECT_TRUE(fs::is_empty(base)) << "nothing was written anywhere";
}

namespace {
runtime::Task<bool> loadThenCheckExecutor(ArrangementStore* store) {
    auto loading = store->load();
    IconArrangement arrangement = co_await loading;
    co_return runtime::isOnMainExecutor() && arrangement == IconArrangement::empty();
}
}  // namespace

TEST_F(ArrangementStoreTest, CallersContinueOnTheirOwnExecutor) {
    ArrangementStore store;
    EXPECT_TRUE(loop.run(loadThenCheckExecutor(&store)));
}

namespace {
std::string errorText(const std::function<void()>& action) {
    try {
        action();
    } catch (const ns::Error& error) {
        return error.localizedDescription();
    }
    return "no ns::Error";
}
}  // namespace

TEST_F(ArrangementStoreTest, WhatIsNotARegularFileIsLeftAloneAndTheLoadAndEverySaveSayWhatItIs) {
    using ns::testing::Special;
    struct Case {
        Special kind;
        bool linked;
    } cases[] = {
        {Special::device, true}, {Special::fifo, true},    {Special::folder, true},
        {Special::socket, true}, {Special::socket, false}, {Special::fifo, false},
    };
    const auto elsewhere = base / "elsewhere";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(ns::testing::kindName(c.kind)) + (c.linked ? ", linked" : ", in the file's place"));
        fs::remove_all(base);
        fs::create_directories(folder());
        fs::create_directories(elsewhere);
        const auto target = ns::testing::makeSpecial(c.kind, c.linked ? elsewhere / "thing" : file());
        if (c.linked) fs::create_symlink(target, file());
        const std::string where = ns::testing::notRegularAt(file(), target, c.kind);
        ArrangementStore store;
        EXPECT_EQ(errorText([&] { load(store); }), "The file could not be read " + where);
        for (int attempt = 0; attempt < 2; ++attempt)
            EXPECT_EQ(errorText([&] { save(store, sample(1)); }), "The file could not be moved aside " + where);
        EXPECT_TRUE(ns::testing::isStill(c.kind, target));
        EXPECT_EQ(fs::is_symlink(fs::symlink_status(file())), c.linked);
        EXPECT_EQ(entriesInFolder(), 1u);
        EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator{}),
                  target.parent_path() == elsewhere ? 1 : 0)
            << "nothing kept or written beside it";
    }
}

TEST_F(ArrangementStoreTest, AWriteThatFailsAfterTheUnreadableFileWasMovedAsidePutsItBack) {
    write("not an arrangement");
    ArrangementStore store;
    EXPECT_THROW(load(store), DecodingError);
    ns::FileFaults full;
    full.writeFailsAfterBytes = 0;
    fileManager.setFaults(full);
    EXPECT_EQ(errorText([&] { save(store, sample(1)); }),
              "The file could not be saved \"" + file().string() + "\": No space left on device");
    fileManager.setFaults({});
    EXPECT_EQ(read(), "not an arrangement");
    EXPECT_EQ(entriesInFolder(), 1u);
    EXPECT_TRUE(capture.texts("persistence", os::LogLevel::error).empty()) << "nothing was kept";

    save(store, sample(1));
    EXPECT_EQ(readKept(), "not an arrangement");
    EXPECT_EQ(read(), ArrangementDocument::write(sample(1)));
}

TEST_F(ArrangementStoreTest, AKeptFileThatCannotBePutBackAfterAFailedWriteStaysKeptAndTheLogSaysWhere) {
    write("not an arrangement");
    ArrangementStore store;
    EXPECT_THROW(load(store), DecodingError);
    ns::FileFaults full;
    full.writeFailsAfterBytes = 0;
    fileManager.setFaults(full);
    // Another process writes the file while the save is under way, so that the kept one has no
    // place to go back to.
    fileManager.setRandomSource([this] {
        std::ofstream(file(), std::ios::binary) << "written meanwhile";
        return std::uint64_t{7};
    });
    EXPECT_EQ(errorText([&] { save(store, sample(1)); }),
              "The file could not be saved \"" + file().string() + "\": No space left on device");
    fileManager.setRandomSource({});
    fileManager.setFaults({});
    const fs::path kept = folder() / keptName;
    EXPECT_EQ(readKept(), "not an arrangement");
    EXPECT_EQ(read(), "written meanwhile");
    EXPECT_EQ(capture.texts("persistence", os::LogLevel::error),
              std::vector<std::string>{"The arrangement file that could not be read stays kept as " + kept.string() +
                                       " (The kept file \"" + kept.string() + "\" could not be put back as \"" +
                                       file().string() + "\": File exists)"});
}

TEST_F(ArrangementStoreTest, AFailedSaveSaysWhy) {
    ArrangementStore store;
    ns::FileFaults readOnly;
    readOnly.readOnlyFolders = {folder()};
    fileManager.setFaults(readOnly);
    EXPECT_EQ(errorText([&] { save(store, sample(1)); }),
              "The file could not be saved \"" + file().string() + "\": Permission denied");
    // A folder that went away is made again, unless its own folder may not be written.
    fs::remove_all(folder());
    readOnly.readOnlyFolders = {base};
    fileManager.setFaults(readOnly);
    EXPECT_EQ(errorText([&] { save(store, sample(1)); }),
              "Could not create the folder \"" + folder().string() + "\": Permission denied");
    fileManager.setFaults({});
    {
        std::ofstream out(folder());
        out << "a file where the folder was";
    }
    EXPECT_EQ(errorText([&] { save(store, sample(1)); }),
              "The file could not be saved \"" + file().string() + "\": Not a directory");
}

TEST_F(ArrangementStoreTest, AFileTheSystemWouldNotReadIsNeverSavedOverAndIsLoadedOnceAReadSucceeds) {
    const auto persons = sample(3);
    const std::string lookedFor = "The file could not be looked for \"" + file().string() + "\": ";
    struct Case {
        const char* what;
        // Makes the trouble over the person's file, and mends it.
        std::function<void(ns::FileFaults&)> setUp;
        std::function<void()> mend;
        // What the system said: a folder on the way is found out by the look before the open.
        std::string error;
    } cases[] = {
        {"a data folder that may not be searched",
         [this](ns::FileFaults& faults) {
             faults.unreachableFolders = {{folder(), EACCES}};
         },
         [] {}, lookedFor + "Permission denied"},
        {"a disk that fails",
         [this](ns::FileFaults& faults) {
             faults.unreachableFolders = {{base, EIO}};
         },
         [] {}, lookedFor + "Input/output error"},
        {"a file that may not be opened", [this](ns::FileFaults& faults) { faults.unreadable = {file()}; }, [] {},
         "The file could not be opened \"" + file().string() + "\": Permission denied"},
        {"a link that leads in a circle",
         [this](ns::FileFaults&) {
             fs::rename(file(), folder() / "elsewhere.json");
             fs::create_symlink("loop.json", file());
             fs::create_symlink("arrangement.json", folder() / "loop.json");
         },
         [this] {
             fs::remove(folder() / "loop.json");
             fs::remove(file());
             fs::create_symlink("elsewhere.json", file());
         },
         lookedFor + "Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(base);
        write(ArrangementDocument::write(persons));
        ns::FileFaults faults;
        c.setUp(faults);
        fileManager.setFaults(faults);
        capture.clear();
        ArrangementStore store;

        // Not "no file": the load says why.
        EXPECT_EQ(errorText([&] { load(store); }), c.error);
        EXPECT_EQ(capture.count("persistence", noFile), 0u);
        EXPECT_EQ(loop.run(store.reloadIfLoadFailed()), std::nullopt) << "still failing";
        // Every save says why it does not write, and writes nothing anywhere.
        for (int attempt = 0; attempt < 2; ++attempt)
            EXPECT_EQ(errorText([&] { save(store, sample(1)); }), c.error + "; not saving over it");
        fileManager.setFaults({});
        const auto stored = fs::exists(folder() / "elsewhere.json") ? folder() / "elsewhere.json" : file();
        EXPECT_EQ(readFile(stored), ArrangementDocument::write(persons));
        const bool circle = fs::is_symlink(fs::symlink_status(folder() / "loop.json"));
        EXPECT_EQ(entriesInFolder(), circle ? 3u : 1u) << "nothing kept or left";

        // Readable again between two saves: a save of what was made without it is refused until
        // it is loaded, and then the person's arrangement is what is saved on.
        c.mend();
        EXPECT_EQ(errorText([&] { save(store, sample(1)); }),
                  "The arrangement file \"" + file().string() +
                      "\" could not be loaded before and can be now; not saving over it before it is loaded");
        EXPECT_EQ(loop.run(store.reloadIfLoadFailed()), persons);
        EXPECT_EQ(loop.run(store.reloadIfLoadFailed()), std::nullopt) << "loaded now";
        auto moved = persons;
        moved.assign(MenuBarItemID(std::string("com.example.Moved"), 0), MenuBarItemVisibility::visible);
        save(store, moved);
        EXPECT_EQ(readFile(stored), ArrangementDocument::write(moved));
        EXPECT_TRUE(capture.texts("persistence", os::LogLevel::error).empty()) << "nothing kept aside";
    }
}

TEST_F(ArrangementStoreTest, MembersThisVersionDoesNotKnowAreSavedAgainAndAFileARewriteWouldLoseIsKeptFirst) {
    constexpr const char* originalName = "arrangement.json.original-20261210T000000Z";
    const std::string own =
        R"("assignments":{"com.a#0":"stashbay"},"lastModified":1.5,"sectionOrders":["Stashbay",[{"bundleID":"com.a","index":0}]])";
    struct Case {
        const char* what;
        std::string text;
        bool lossy;
        // Members besides the arrangement's own that the saved file holds.
        nlohmann::json kept;
    } cases[] = {
        {"a newer version's members",
         "{" + own + R"(,"groups":[{"name":"Work"}],"version":2})",
         false,
         {{"groups", {{{"name", "Work"}}}}, {"version", 2}}},
        {"sections in another order and a whole-number date",
         R"({"assignments":{},"lastModified":2,"sectionOrders":["Visible",[],"Hidden by Notch",[]]})", false,
         nlohmann::json::object()},
        {"sections in the reverse of the order this version writes them",
         R"({"assignments":{},"lastModified":1,"sectionOrders":["Stashbay",[],"Hidden by Notch",[],"Visible",[]]})",
         false, nlohmann::json::object()},
        {"a member inside an identity this version does not know",
         R"({"assignments":{},"lastModified":1,"sectionOrders":["Visible",[{"bundleID":"com.a","index":0,"pinnedAt":3}]]})",
         true, nlohmann::json::object()},
        {"an item named twice",
         R"({"assignments":{"com.a#0":"stashbay","com.a#0":"visible"},"lastModified":1,"sectionOrders":[]})", true,
         nlohmann::json::object()},
        {"a top-level member named twice", "{" + own + R"(,"version":1,"version":2})", true, {{"version", 2}}},
        {"a section named twice", R"({"assignments":{},"lastModified":1,"sectionOrders":["Visible",[],"Visible",[]]})",
         true, nlohmann::json::object()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(base);
        write(c.text);
        capture.clear();
        ArrangementStore store;
        (void)load(store);
        save(store, sample(1));
        auto saved = nlohmann::json::parse(read());
        EXPECT_EQ(IconArrangement::decode(saved), sample(1));
        for (const auto& name : {"assignments", "lastModified", "sectionOrders"}) saved.erase(name);
        EXPECT_EQ(saved, c.kept);
        EXPECT_EQ(fs::exists(folder() / originalName), c.lossy);
        if (c.lossy) {
            EXPECT_EQ(readKept(originalName), c.text);
            EXPECT_EQ(capture.texts("persistence", os::LogLevel::error),
                      std::vector<std::string>{"The arrangement file " + file().string() +
                                               " held what a rewrite would lose; kept it as " +
                                               (folder() / originalName).string()});
        }
        save(store, sample(2));
        EXPECT_EQ(entriesInFolder(), c.lossy ? 2u : 1u) << "kept once";
    }

    // Members a newer version wrote after this one loaded are saved again too.
    fs::remove_all(base);
    ArrangementStore store;
    save(store, sample(1));
    write("{" + own + R"(,"version":3})");
    save(store, sample(2));
    EXPECT_EQ(nlohmann::json::parse(read()).value("version", 0), 3);
}

TEST_F(ArrangementStoreTest, AFileKeptAsideIsReplacedByOneWithItsModeAndOwner) {
    // Only a process that may give files away (root, over a person's files) keeps an owner.
    const bool mayGiveAway = ::geteuid() == 0;
    constexpr uid_t person = 4321;
    constexpr gid_t group = 4322;
    struct Case {
        const char* what;
        std::string text;
        const char* keptName;
    } cases[] = {
        {"a file that could not be decoded", "{ damaged", keptName},
        {"a file a rewrite would lose some of",
         R"({"assignments":{"a#0":"visible","a#0":"stashbay"},"lastModified":1,"sectionOrders":[]})",
         "arrangement.json.original-20261210T000000Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(base);
        write(c.text);
        fs::permissions(file(), fs::perms(0640));
        if (mayGiveAway) {
            ASSERT_EQ(::chown(file().c_str(), person, group), 0);
        }
        ArrangementStore store;
        try {
            load(store);
        } catch (const DecodingError&) {
        }
        save(store, sample(1));
        for (const auto& path : {folder() / c.keptName, file()}) {
            SCOPED_TRACE(path.filename().string());
            struct stat status {};
            ASSERT_EQ(::stat(path.c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 0777, 0640u);
            EXPECT_EQ(status.st_uid, mayGiveAway ? person : ::geteuid());
            EXPECT_EQ(status.st_gid, mayGiveAway ? group : ::getegid());
        }
    }
}

namespace {

// An arrangement of `count` items, each assigned and in the stashbay order.
IconArrangement manyItems(std::size_t count) {
    IconArrangement::Assignments assignments;
    std::vector<MenuBarItemID> order;
    order.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        MenuBarItemID id(std::string("com.example.item") + std::to_string(i), 0);
        assignments.emplace(id, MenuBarItemVisibility::stashbay);
        order.push_back(std::move(id));
    }
    return IconArrangement(std::move(assignments), {{SectionType::stashbay, std::move(order)}}, runtime::Date{1.5});
}

}  // namespace

TEST_F(ArrangementStoreTest, NothingIsSavedThatTheReaderWouldRefuse) {
    constexpr std::size_t limit = 4 * 1024 * 1024;
    // 36,000 items: about 3.4 MiB compact, and over the limit indented.
    const auto large = manyItems(36000);
    const std::string compact = large.encode().dump();
    ASSERT_LE(compact.size(), limit);
    ASSERT_GT(ArrangementDocument::write(large, nlohmann::json::object(), SIZE_MAX).size(), limit);
    write(compact);
    ArrangementStore store;
    ASSERT_EQ(load(store), large);
    auto moved = large;
    moved.assign(MenuBarItemID(std::string("com.example.Moved"), 0), MenuBarItemVisibility::visible);
    save(store, moved);
    EXPECT_LE(fs::file_size(file()), limit);
    ArrangementStore relaunched;
    EXPECT_EQ(load(relaunched), moved);
    EXPECT_EQ(entriesInFolder(), 1u);

    // Too large even compact (beside a newer version's large member): refused, and the file stays.

    write(R"({"assignments":{},"lastModified":1,"sectionOrders":[],"notes":")" + std::string(limit - 200, 'n') + "\"}");
    const std::string before = read();
    loop.run(store.invalidateCache());
    (void)load(store);
    const std::string error = errorText([&] { save(store, sample(40)); });
    EXPECT_EQ(error.rfind("The arrangement is too large to be saved: its file would take ", 0), 0u) << error;
    EXPECT_NE(error.find(" bytes, and the reader takes at most 4194304"), std::string::npos) << error;
    EXPECT_EQ(read(), before);
    EXPECT_EQ(load(store), IconArrangement(IconArrangement::Assignments{}, {}, runtime::Date{1}))
        << "the cache keeps what was loaded";
}

namespace {

IconArrangement::Move toVisible(const MenuBarItemID& id, std::int64_t index) {
    return {id, MenuBarItemVisibility::visible, SectionType::visible, index};
}

}  // namespace

TEST_F(ArrangementStoreTest, EachMoveGoesOntoTheFileAsItIsThenAndAMoveWrittenIsNeverAppliedAgain) {
    const MenuBarItemID x(std::string("com.example.X"), 0);
    const MenuBarItemID y(std::string("com.example.Y"), 0);
    const MenuBarItemID z(std::string("com.example.Z"), 0);
    const MenuBarItemID persons(std::string("com.example.Persons"), 0);
    ArrangementStore app;
    // A second instance sharing the folder.
    ArrangementStore second;
    EXPECT_EQ(loop.run(app.saveMove(toVisible(x, 0))).order(SectionType::visible), std::vector<MenuBarItemID>{x});
    loop.run(second.saveMove(toVisible(y, 1)));
    // The person edits the file while both run: X to the end, and an item of their own.
    auto edited = ArrangementDocument::read(read()).arrangement();
    edited.reorder(x, SectionType::visible, 9);
    edited.assign(persons, MenuBarItemVisibility::stashbay);
    write(ArrangementDocument::write(edited));

    const auto saved = loop.run(app.saveMove(toVisible(z, 0)));
    EXPECT_EQ(saved.order(SectionType::visible), (std::vector<MenuBarItemID>{z, y, x}));
    EXPECT_EQ(saved.assignments().at(persons), MenuBarItemVisibility::stashbay);
    EXPECT_EQ(ArrangementDocument::read(read()).arrangement(), saved);
    EXPECT_EQ(load(app), saved);
    EXPECT_EQ(capture.count("persistence", "Saved arrangement with 1 assignments"), 1u);
    EXPECT_TRUE(capture.texts("persistence", os::LogLevel::error).empty());
}

TEST_F(ArrangementStoreTest, MovesThatCouldNotBeSavedGoOntoTheFileInTheirOrderWithTheNextThatCan) {
    const MenuBarItemID first(std::string("com.example.First"), 0);
    const MenuBarItemID second(std::string("com.example.Second"), 0);
    const MenuBarItemID third(std::string("com.example.Third"), 0);
    struct Case {
        const char* what;
        std::function<void(ns::FileFaults&)> setUp;
        const char* error;
    } cases[] = {
        {"a data folder that may not be searched",
         [this](ns::FileFaults& faults) {
             faults.unreachableFolders = {{folder(), EACCES}};
         },
         "Permission denied; not saving over it"},
        {"a full disk", [](ns::FileFaults& faults) { faults.writeFailsAfterBytes = 0; }, "No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(base);
        write(ArrangementDocument::write(sample(3)));
        ArrangementStore store;
        ns::FileFaults faults;
        c.setUp(faults);
        fileManager.setFaults(faults);
        capture.clear();
        for (const auto& id : {first, second}) {
            const std::string error = errorText([&] { loop.run(store.saveMove(toVisible(id, 0))); });
            EXPECT_EQ(error.rfind(c.error), error.size() - std::string(c.error).size()) << error;
        }
        fileManager.setFaults({});
        EXPECT_EQ(read(), ArrangementDocument::write(sample(3)));

        const auto saved = loop.run(store.saveMove(toVisible(third, 1)));
        auto expected = sample(3);
        for (const auto& [id, index] : {std::pair{first, 0}, std::pair{second, 0}, std::pair{third, 1}})
            expected.apply(toVisible(id, index));
        EXPECT_EQ(saved.assignments(), expected.assignments());
        EXPECT_EQ(saved.order(SectionType::visible), (std::vector<MenuBarItemID>{second, third, first}));
        EXPECT_EQ(ArrangementDocument::read(read()).arrangement(), saved);
        EXPECT_TRUE(capture.contains("persistence", os::LogLevel::info,
                                     "The arrangement file " + file().string() +
                                         " was saved again, with the 2 moves that could not be saved before"));
        EXPECT_EQ(entriesInFolder(), 1u);
    }
}
