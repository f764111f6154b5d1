#include "macos/FileWriting/TemporaryName.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <system_error>

namespace files {

namespace fs = std::filesystem;

namespace {

// Taken when the program's statics are made, before this process writes anything. A temporary
// file written before it (less a margin for coarse file times) was left by an earlier process.
const fs::file_time_type processStart = fs::file_time_type::clock::now() - std::chrono::seconds(2);

constexpr std::string_view marker = ".tmp";
// A UTF-8 character is at most four bytes: one that starts it and three that continue it.
constexpr int maxContinuationBytes = 3;

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Not empty, and every character passes.
bool allOf(std::string_view text, bool (*test)(char)) {
    return !text.empty() && std::all_of(text.begin(), text.end(), test);
}

}  // namespace

std::string temporaryName(std::string_view targetName, std::string_view digits, std::size_t longestName) {
    const std::size_t around = 1 + marker.size() + digits.size();
    std::size_t kept = targetName.size();
    if (around + kept > longestName) {
        kept = longestName > around ? longestName - around : 0;
        // Never half a character: the cut moves back to the start of the one it would split.
        for (int back = 0; back < maxContinuationBytes && kept > 0 && isContinuationByte(targetName[kept]); ++back)
            --kept;
    }
    std::string name = ".";
    name.append(targetName.substr(0, kept)).append(marker).append(digits);
    return name;
}

bool isTemporaryNameOf(std::string_view name, std::string_view targetName, std::size_t longestName) {
    const std::size_t at = name.rfind(marker);
    if (at != std::string_view::npos) {
        const std::string_view digits = name.substr(at + marker.size());
        if (allOf(digits, isDigit) && name == temporaryName(targetName, digits, longestName)) return true;
    }
    // A picture's temporary file before the writers were one: ".<name>.<8 hex digits>.tmp".
    constexpr std::size_t hexDigits = 8;
    const std::size_t pictureLength = 1 + targetName.size() + 1 + hexDigits + marker.size();
    return name.size() == pictureLength && name.starts_with(".") && name.substr(1).starts_with(targetName) &&
           name[1 + targetName.size()] == '.' && allOf(name.substr(2 + targetName.size(), hexDigits), isHexDigit) &&
           name.ends_with(marker);
}

std::size_t longestNameIn(const fs::path& folder) {
    const long longest = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return longest > 0 ? static_cast<std::size_t>(longest) : std::size_t{NAME_MAX};
}

void removeStaleTemporaryFiles(const fs::path& target) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string targetName = target.filename().string();
    const std::size_t longest = longestNameIn(folder);
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!isTemporaryNameOf(it->path().filename().string(), targetName, longest)) continue;
        std::error_code entryError;
        if (!it->is_regular_file(entryError) || entryError) continue;
        const auto written = it->last_write_time(entryError);
        if (entryError || written >= processStart) continue;
        fs::remove(it->path(), entryError);
    }
}

}  // namespace files
