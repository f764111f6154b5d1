#include "macos/Foundation/FileKeeper.hpp"

#include "macos/Foundation/FileManager.hpp"

#include <cassert>
#include <cerrno>

namespace ns {

namespace fs = std::filesystem;

FileKeeper::Contents FileKeeper::read() const {
    auto& files = FileManager::defaultManager();
    try {
        if (!files.fileExistsChecked(file_)) return {};
        return {Reading::taken, files.contents(file_, readLimit_), std::nullopt};
    } catch (const Error& error) {
        const int reason = error.underlyingPOSIXError();
        // Gone between the look and the read.
        if (reason == ENOENT || reason == ENOTDIR) return {};
        // The system's refusal may pass (a folder made readable, a disk back); a file refused for
        // what it is will not.
        return {reason != 0 ? Reading::failed : Reading::unreadable, {}, error};
    }
}

std::string FileKeeper::textWithin(std::size_t limit, const std::function<std::string(int indent)>& text,
                                   std::string_view what) {
    std::string written = text(2);
    if (written.size() <= limit) return written;
    // A large document goes without the indentation rather than over what the reader takes.
    written = text(-1);
    if (written.size() <= limit) return written;
    throw Error(cocoaErrorDomain, CocoaError::fileWriteUnknown,
                "The " + std::string(what) + " is too large to be saved: its file would take " +
                    std::to_string(written.size()) + " bytes, and the reader takes at most " + std::to_string(limit));
}

std::optional<fs::path> FileKeeper::keepBeforeWrite(const Contents& found) const {
    switch (found.reading) {
        case Reading::missing:
        case Reading::taken: return std::nullopt;
        case Reading::failed: {
            // read() gives the system's error with every failed reading.
            assert(found.error);
            const Error& cause = *found.error;
            throw Error(cause.domain(), cause.code(), cause.localizedDescription() + "; not saving over it",
                        cause.underlyingPOSIXError());
        }
        case Reading::unreadable: return FileManager::defaultManager().moveAside(file_, "unreadable");
        case Reading::lossy: return FileManager::defaultManager().moveAside(file_, "original");
    }
    return std::nullopt;
}

void FileKeeper::write(const std::string& data, const std::optional<fs::path>& kept,
                       const std::function<void(const Error&)>& putBackFailed) const {
    auto& files = FileManager::defaultManager();
    try {
        // Only when nothing stands there: over a file in the folder's place the write says why.
        if (const fs::path folder = file_.parent_path(); !folder.empty() && !files.fileExists(folder))
            files.createDirectory(folder, /*withIntermediateDirectories=*/true);
        files.writeAtomically(file_, data, kept);
    } catch (const Error&) {
        // A failed write leaves things as they were.
        if (kept) {
            try {
                files.putBack(*kept, file_);
            } catch (const Error& error) {
                putBackFailed(error);
            }
        }
        throw;
    }
}

}  // namespace ns
