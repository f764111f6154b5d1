#include "macos/FileWriting/TemporaryName.hpp"

#include <gtest/gtest.h>

#include <string>

// The stale leftovers a write removes are only its own file's temporary files, as the writer names
// them and as the screenshots' writer named them before.
TEST(TemporaryName, RecognisesItsOwnFilesTemporaryNamesAndTheNamesEarlierVersionsMade) {
    struct Case {
        std::string name;
        std::string target;
        bool ours;
    } cases[] = {
        {".a.json.tmp1", "a.json", true},
        {".a.json.tmp12345678901234567890", "a.json", true},
        {".a.json.tmp0042", "a.json", true},
        {".shot.png.0123abcd.tmp", "shot.png", true},
        {".a.json.tmp", "a.json", false},
        {".a.json.tmpx", "a.json", false},
        {".a.json.tmp1x", "a.json", false},
        {".b.json.tmp1", "a.json", false},
        {".a.json.tmp1", "b.json", false},
        {".a.json.tmp1", "a.jso", false},
        {"a.json.tmp1", "a.json", false},
        {".shot.png.0123abc.tmp", "shot.png", false},
        {".shot.png.0123abcg.tmp", "shot.png", false},
        {".other.png.0123abcd.tmp", "shot.png", false},
        {".a.jso.tmp1", "a.json", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 40) + " of " + c.target.substr(0, 20));
        EXPECT_EQ(files::isTemporaryNameOf(c.name, c.target), c.ours);
    }
}
