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

    fs::path dir;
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

// Whatever step fails, the old file stays whole, no temporary file is left, and the failure says
// which step it was and the system's error.
TEST_F(AtomicWriteTest, AFailureAtAnyStepLeavesTheOldFileWholeAndNothingBesideIt) {
    using files::WriteStep;
    for (const auto step : {WriteStep::lookAtTarget, WriteStep::makeTemporary, WriteStep::keepMode, WriteStep::write,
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
