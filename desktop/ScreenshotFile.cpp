#include "ScreenshotFile.hpp"

#include "macos/FileWriting/AtomicWrite.hpp"
#include "macos/FileWriting/LinkEnd.hpp"

#include <cstring>

namespace desktop {

namespace fs = std::filesystem;

namespace {

// The reason alone: what stands there, or the system's words.
std::string reasonOf(const fs::path& path, const files::WriteFailure& failure) {
    if (failure.step != files::WriteStep::notRegular) return std::strerror(failure.error);
    const std::string kind = files::kindOfNonRegularFile(failure.mode);
    if (failure.at != path) return "it is a link to '" + failure.at.string() + "', " + kind + ", not a regular file";
    return "it is " + kind + ", not a regular file";
}

}  // namespace

std::optional<std::string> ScreenshotFile::problemAt(const fs::path& path) {
    try {
        files::requireRegularFileOrNothing(files::followLinks(path));
        return std::nullopt;
    } catch (const files::WriteFailure& failure) {
        return reasonOf(path, failure);
    }
}

void ScreenshotFile::write(const fs::path& path, std::string_view bytes,
                           const std::function<void(const fs::path&)>& synced) {
    files::AtomicWrite how;
    how.newFileMode = 0666;
    // A file system without modes makes no failure of the picture.
    how.keptModeRequired = false;
    how.synced = synced;
    try {
        files::writeAtomically(files::followLinks(path), bytes, how);
    } catch (const files::WriteFailure& failure) {
        throw ScreenshotFileError(reasonOf(path, failure));
    }
}

}  // namespace desktop
