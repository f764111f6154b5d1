#include "macos/FileWriting/TemporaryName.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace files {

namespace fs = std::filesystem;

namespace {

// Taken when the program's statics are made, before this process writes anything. A temporary
// file written before it (less a margin for coarse file times) was left by an earlier process.
const fs::file_time_type processStart = fs::file_time_type::clock::now() - std::chrono::seconds(2);

constexpr std::string_view marker = ".tmp";

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Not empty, and every character passes.
bool allOf(std::string_view text, bool (*test)(char)) {
    return !text.empty() && std::all_of(text.begin(), text.end(), test);
}

}  // namespace

std::string temporaryName(std::string_view targetName, std::string_view digits) {
    std::string name = ".";
    name.append(targetName).append(marker).append(digits);
    return name;
}

bool isTemporaryNameOf(std::string_view name, std::string_view targetName) {
    const std::size_t at = name.rfind(marker);
    if (at != std::string_view::npos) {
        const std::string_view digits = name.substr(at + marker.size());
        if (allOf(digits, isDigit) && name == temporaryName(targetName, digits)) return true;
    }
    // A picture's temporary file before the writers were one: ".<name>.<8 hex digits>.tmp".
    constexpr std::size_t hexDigits = 8;
    const std::size_t pictureLength = 1 + targetName.size() + 1 + hexDigits + marker.size();
    return name.size() == pictureLength && name.starts_with(".") && name.substr(1).starts_with(targetName) &&
           name[1 + targetName.size()] == '.' && allOf(name.substr(2 + targetName.size(), hexDigits), isHexDigit) &&
           name.ends_with(marker);
}

void removeStaleTemporaryFiles(const fs::path& target) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string targetName = target.filename().string();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!isTemporaryNameOf(it->path().filename().string(), targetName)) continue;
        std::error_code entryError;
        if (!it->is_regular_file(entryError) || entryError) continue;
        const auto written = it->last_write_time(entryError);
        if (entryError || written >= processStart) continue;
        fs::remove(it->path(), entryError);
    }
}

}  // namespace files
