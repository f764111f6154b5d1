#include "macos/FileWriting/TemporaryName.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// "é" is two bytes in UTF-8, "€" three and "😀" four.
const std::string e2 = "\xC3\xA9", euro3 = "\xE2\x82\xAC", smile4 = "\xF0\x9F\x98\x80";

}  // namespace

// A temporary name fits where its target's name fits: the part taken from the target's name is cut
// short as needed, never inside a character.
TEST(TemporaryName, FitsTheLongestNameAndCutsTheTargetsNameOnlyAtACharactersStart) {
    const std::string digits = "12345678901234567890";
    struct Case {
        const char* what;
        std::string target;
        std::string expectedPart;
    } cases[] = {
        {"a short name, whole", "defaults.json", "defaults.json"},
        {"the longest name that fits whole", std::string(230, 'a'), std::string(230, 'a')},
        {"one byte over", std::string(231, 'a'), std::string(230, 'a')},
        {"the longest name the system takes", std::string(255, 'a'), std::string(230, 'a')},
        {"a two-byte character across the cut", std::string(229, 'a') + e2 + "b.png", std::string(229, 'a')},
        {"a two-byte character ending at the cut", std::string(228, 'a') + e2 + "b.png", std::string(228, 'a') + e2},
        {"a three-byte character across the cut", std::string(228, 'a') + euro3 + ".png", std::string(228, 'a')},
        {"a four-byte character across the cut", std::string(227, 'a') + smile4 + ".png", std::string(227, 'a')},
        {"characters of two bytes to the end",
         [] {
             std::string name;
             for (int i = 0; i < 127; ++i) name += e2;
             return name;
         }(),
         [] {
             std::string name;
             for (int i = 0; i < 115; ++i) name += e2;
             return name;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = files::temporaryName(c.target, digits, 255);
        EXPECT_EQ(name, "." + c.expectedPart + ".tmp" + digits);
        EXPECT_LE(name.size(), 255u);
        EXPECT_TRUE(files::isTemporaryNameOf(name, c.target, 255));
    }
    // Fewer digits leave more of the name.
    EXPECT_EQ(files::temporaryName(std::string(255, 'a'), "7", 255), "." + std::string(249, 'a') + ".tmp7");
    // A smaller file system's limit is kept too.
    EXPECT_EQ(files::temporaryName(std::string(143, 'a'), "7", 143), "." + std::string(137, 'a') + ".tmp7");
}

// The stale leftovers a write removes are only its own file's temporary files, as this version and
// earlier ones named them.
TEST(TemporaryName, RecognisesItsOwnFilesTemporaryNamesAndTheNamesEarlierVersionsMade) {
    const std::string longName = std::string(250, 'a') + ".png";
    struct Case {
        std::string name;
        std::string target;
        bool ours;
    } cases[] = {
        {".a.json.tmp1", "a.json", true},
        {".a.json.tmp12345678901234567890", "a.json", true},
        {".a.json.tmp0042", "a.json", true},
        {".shot.png.0123abcd.tmp", "shot.png", true},
        {"." + std::string(230, 'a') + ".tmp12345678901234567890", longName, true},
        {"." + std::string(249, 'a') + ".tmp7", longName, true},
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
        // Cut where it had no need to be, or by a name of another length.
        {".a.jso.tmp1", "a.json", false},
        {"." + std::string(229, 'a') + ".tmp12345678901234567890", longName, false},
        {"." + std::string(230, 'a') + ".tmp7", longName, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 40) + " of " + c.target.substr(0, 20));
        EXPECT_EQ(files::isTemporaryNameOf(c.name, c.target, 255), c.ours);
    }
}
