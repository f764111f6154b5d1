#pragma once

#include "macos/Foundation/Error.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ns {

// A store's own file, and the keeping of what the store could not take from it. The store reads
// the file again before each write and hands the keeper what it found: nothing is written over a
// file the system would not read; one that was read but could not be taken, or that holds what a
// rewrite would lose, is moved aside (FileManager::moveAside) before the write replaces it, and put
// back when that write fails. It also holds the one fact a store's callers ask about: whether the
// store's values came from no successful read of the file.
//
// Not thread-safe: a store calls it on its own executor or under its own lock.
class FileKeeper {
public:
    // What a read of the file found.
    enum class Reading {
        // No file: a write makes it.
        missing,
        // Read and taken whole: a write may replace it.
        taken,
        // Taken, but it holds what a rewrite would lose: kept as "<name>.original-<date>".
        lossy,
        // Read, but not the store's to take (not its form, too large, not a regular file): kept as
        // "<name>.unreadable-<date>".
        unreadable,
        // The system would not read it (or say whether it is there): nothing is written over it
        // until a read succeeds.
        failed,
    };

    struct Contents {
        // missing, taken (the bytes were read), unreadable or failed; the store makes taken bytes
        // lossy or unreadable when it decodes them.
        Reading reading = Reading::missing;
        std::string bytes;
        // Why it is unreadable or failed, with the system's reason when it gave one.
        std::optional<Error> error;
    };

    // `readLimit`: the most the store reads of its file; a larger one is refused unread.
    FileKeeper(std::filesystem::path file, std::size_t readLimit) : file_(std::move(file)), readLimit_(readLimit) {}

    const std::filesystem::path& file() const { return file_; }
    std::size_t readLimit() const { return readLimit_; }

    // Reads the file (at most the read limit); never throws.
    Contents read() const;

    // What a store writes for its document, given its text at an indent (-1 for compact): indented
    // by 2, or compact when that would be over `limit` (the store's read limit), so that nothing is
    // written that the reader refuses. Throws ns::Error, saying "The <what> is too large to be
    // saved", when even the compact text is over it; lets what `text` throws through.
    static std::string textWithin(std::size_t limit, const std::function<std::string(int indent)>& text,
                                  std::string_view what);

    // The store took its values from a read of the file (or from none: the file was missing, or
    // could not be taken): what that read found.
    void loaded(Reading reading) { loadFailed_ = reading == Reading::unreadable || reading == Reading::failed; }
    // The store's last load could not take the file, and no write has replaced it since: what the
    // store holds was not read from it.
    bool loadFailed() const { return loadFailed_; }

    // Before a write, with what the store's read just before it found: throws ns::Error, moving
    // nothing, when the system would not read the file or when it must be kept and cannot be;
    // otherwise moves aside the file that must be kept and answers where it went.
    std::optional<std::filesystem::path> keepBeforeWrite(const Contents& found) const;
    // Writes the file atomically, making its folder first when there is none (it may have been
    // removed while the store ran). The new file takes the mode and owner of `kept`, the file it
    // replaces. When the write fails, puts `kept` back in its place, to be kept again by the next
    // write; when that cannot be done it stays kept, and `putBackFailed` is told why. Throws the
    // write's ns::Error, or the folder's when it could not be made.
    void write(const std::string& data, const std::optional<std::filesystem::path>& kept,
               const std::function<void(const Error&)>& putBackFailed) const;
    // A write replaced the file, or it was removed: what the store holds is what the file holds.
    void replaced() { loadFailed_ = false; }

private:
    std::filesystem::path file_;
    std::size_t readLimit_;
    bool loadFailed_ = false;
};

}  // namespace ns
