#include "macos/FileWriting/AtomicWrite.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class AtomicWriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("stashbay-writer-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    static void put(const fs::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }
    static std::string read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    std::vector<fs::path> entries() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(dir)) found.push_back(entry.path());
        return found;
    }
    // The one temporary file beside `file`, if there is one.
    std::optional<fs::path> temporaryBeside(const fs::path& file) const {
        for (const auto& entry : entries())
            if (entry.filename().string().starts_with("." + file.filename().string() + ".tmp")) return entry;
        return std::nullopt;
    }

    fs::path dir;
};

// The umask for one test, put back after it; the tests of this program run on one thread.
class Umask {
public:
    explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
    ~Umask() { ::umask(previous_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t previous_;
};

const char* nameOf(files::WriteStep step) {
    switch (step) {
        case files::WriteStep::readLink: return "readLink";
        case files::WriteStep::followLinks: return "followLinks";
        case files::WriteStep::lookAtTarget: return "lookAtTarget";
        case files::WriteStep::notRegular: return "notRegular";
        case files::WriteStep::makeTemporary: return "makeTemporary";
        case files::WriteStep::write: return "write";
        case files::WriteStep::keepMode: return "keepMode";
        case files::WriteStep::sync: return "sync";
        case files::WriteStep::close: return "close";
        case files::WriteStep::rename: return "rename";
    }
    return "?";
}

}  // namespace

// Another user who opens each new file in the folder at once must find nothing to read: until the
// data is whole the temporary file grants nothing to anyone but its owner, and the owner and mode
// the file ends with come after the data, before the rename.
TEST_F(AtomicWriteTest, TheTemporaryFileIsItsOwnersAloneUntilItIsWholeAndTakesItsModeLast) {
    const Umask usual(022);
    const bool mayGiveAway = ::geteuid() == 0;
    const std::string data = "the person's private contents";
    struct Case {
        const char* what;
        // The mode of the file replaced, or nothing for a new file.
        std::optional<mode_t> replaced;
        mode_t newFileMode;
        // Given to another owner (only where this process may give files away).
        bool otherOwner;
        mode_t expected;
    } cases[] = {
        {"a new file", std::nullopt, 0644, false, 0644},
        {"a new picture", std::nullopt, 0666, false, 0644},
        {"a file everyone may read", 0644, 0644, false, 0644},
        {"a private file", 0600, 0644, false, 0600},
        {"a person's file, written as root", 0640, 0644, true, 0640},
        {"a person's file its owner may not read", 0044, 0644, true, 0044},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherOwner && !mayGiveAway) continue;
        fs::remove_all(dir);
        fs::create_directories(dir);
        const auto file = dir / "defaults.json";
        constexpr uid_t person = 4321;
        constexpr gid_t group = 4322;
        if (c.replaced) {
            put(file, "old");
            ASSERT_EQ(::chmod(file.c_str(), *c.replaced), 0);
            if (c.otherOwner) {
                ASSERT_EQ(::chown(file.c_str(), person, group), 0);
            }
        }
        const uid_t finalOwner = c.otherOwner ? person : ::geteuid();

        struct Seen {
            files::WriteStep step;
            mode_t mode;
            uid_t owner;
            std::uintmax_t size;
        };
        std::vector<Seen> seen;
        files::AtomicWrite how;
        how.newFileMode = c.newFileMode;
        how.fault = [&](files::WriteStep step) {
            if (const auto temp = temporaryBeside(file)) {
                struct stat status {};
                EXPECT_EQ(::stat(temp->c_str(), &status), 0);
                seen.push_back(
                    {step, status.st_mode & 07777, status.st_uid, static_cast<std::uintmax_t>(status.st_size)});
            }
            return 0;
        };
        files::writeAtomically(files::followLinks(file), data, how);

        EXPECT_EQ(read(file), data);
        struct stat written {};
        ASSERT_EQ(::stat(file.c_str(), &written), 0);
        EXPECT_EQ(written.st_mode & 07777, c.expected);
        EXPECT_EQ(written.st_uid, finalOwner);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front().step, files::WriteStep::write) << "first seen as soon as it is made";
        for (const auto& s : seen) {
            SCOPED_TRACE(nameOf(s.step));
            const bool ownersAlone = (s.mode & 077) == 0 && s.owner == ::geteuid();
            if (s.size < data.size())
                EXPECT_TRUE(ownersAlone) << "mode " << std::oct << s.mode << ", owner " << std::dec << s.owner;
            else
                EXPECT_TRUE(ownersAlone || (s.mode == c.expected && s.owner == finalOwner))
                    << "mode " << std::oct << s.mode << ", owner " << std::dec << s.owner;
        }
        const auto& last = seen.back();
        EXPECT_EQ(last.step, files::WriteStep::rename);
        EXPECT_EQ(last.mode, c.expected) << "the final mode before the rename";
        EXPECT_EQ(last.owner, finalOwner) << "the final owner before the rename";
    }
}

// A new file is given the mode a plain open would give it under the umask the process has at the
// time of the write; the umask is read, never assumed.
TEST_F(AtomicWriteTest, ANewFileTakesTheModeLessTheUmaskOfTheMoment) {
    struct Case {
        mode_t umask;
        mode_t newFileMode;
        mode_t expected;
    } cases[] = {{022, 0644, 0644}, {027, 0644, 0640}, {077, 0666, 0600}, {0, 0666, 0666}, {002, 0666, 0664}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.umask) + " " + std::to_string(c.newFileMode));
        const Umask mask(c.umask);
        const auto file = dir / "new.png";
        fs::remove(file);
        files::AtomicWrite how;
        how.newFileMode = c.newFileMode;
        files::writeAtomically(files::followLinks(file), "picture", how);
        struct stat status {};
        ASSERT_EQ(::stat(file.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.expected);
    }
}

// Whatever step fails, the old file stays whole, no temporary file is left, and the failure says
// which step it was and the system's error.
TEST_F(AtomicWriteTest, AFailureAtAnyStepLeavesTheOldFileWholeAndNothingBesideIt) {
    using files::WriteStep;
    for (const auto step : {WriteStep::lookAtTarget, WriteStep::makeTemporary, WriteStep::write, WriteStep::keepMode,
                            WriteStep::sync, WriteStep::close, WriteStep::rename}) {
        SCOPED_TRACE(nameOf(step));
        const auto file = dir / "a.json";
        put(file, "old");
        std::vector<fs::path> synced;
        files::AtomicWrite how;
        how.synced = [&](const fs::path& path) { synced.push_back(path); };
        how.fault = [step](WriteStep at) { return at == step ? EIO : 0; };
        try {
            files::writeAtomically(files::followLinks(file), "new", how);
            ADD_FAILURE() << "written";
        } catch (const files::WriteFailure& failure) {
            EXPECT_EQ(failure.step, step);
            EXPECT_EQ(failure.error, EIO);
            EXPECT_EQ(failure.at, file);
        }
        EXPECT_EQ(read(file), "old");
        EXPECT_EQ(entries(), std::vector<fs::path>{file});
        for (const auto& path : synced) EXPECT_NE(path, dir) << "the folder is synced only after a rename";
    }
}

// A link another user put in a folder everyone may write and only owners remove from (as /tmp)
// is not followed unless that user owns the folder: else a run as root would replace, or make,
// whatever file the link's owner named. Links of this process's own, or in other folders, are.
TEST_F(AtomicWriteTest, ALinkAnotherUserPutInASharedFolderIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root gives a link to another user";
    constexpr uid_t other = 4321;
    constexpr gid_t group = 4322;
    struct Case {
        const char* what;
        mode_t folderMode;
        bool othersFolder;
        bool othersLink;
        // Something stands where the link points.
        bool pointsAtAFile;
        bool followed;
    } cases[] = {
        {"another user's link in a shared folder", 01777, false, true, true, false},
        {"another user's link to nothing in a shared folder", 01777, false, true, false, false},
        {"this process's own link in a shared folder", 01777, false, false, true, true},
        {"the link of the shared folder's owner", 01777, true, true, true, true},
        {"another user's link in a folder without the sticky bit", 0777, false, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir / "shared");
        fs::create_directories(dir / "private");
        const auto shared = dir / "shared";
        ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
        if (c.othersFolder) {
            ASSERT_EQ(::chown(shared.c_str(), other, group), 0);
        }
        const auto victim = dir / "private" / "config";
        if (c.pointsAtAFile) put(victim, "root's own");
        const auto picture = shared / "shot.png";
        fs::create_symlink(victim, picture);
        if (c.othersLink) {
            ASSERT_EQ(::lchown(picture.c_str(), other, group), 0);
        }

        try {
            files::writeAtomically(files::followLinks(picture), "picture", files::AtomicWrite{});
            EXPECT_TRUE(c.followed) << "written through the link";
            EXPECT_EQ(read(victim), "picture");
        } catch (const files::WriteFailure& failure) {
            EXPECT_FALSE(c.followed) << "failed at step " << nameOf(failure.step) << ": " << failure.error;
            EXPECT_EQ(failure.step, files::WriteStep::followLinks);
            EXPECT_EQ(failure.error, EACCES);
            EXPECT_EQ(failure.at, picture);
            EXPECT_EQ(fs::exists(victim), c.pointsAtAFile);
            if (c.pointsAtAFile) {
                EXPECT_EQ(read(victim), "root's own");
            }
            EXPECT_EQ(std::distance(fs::directory_iterator(dir / "private"), fs::directory_iterator{}),
                      c.pointsAtAFile ? 1 : 0)
                << "nothing made beside where the link points";
        }
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(picture)));
    }
}
