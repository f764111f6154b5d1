#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ns {

enum class SearchPathDirectory { applicationSupport };
enum class SearchPathDomainMask { user };

// Faults a test can inject into file access.
struct FileFaults {
    // Writes stop after this many bytes and fail, as a full disk does.
    std::optional<std::size_t> writeFailsAfterBytes;
    // Paths whose reads fail with a permission error.
    std::set<std::filesystem::path> unreadable;
    // Directory creation fails.
    bool createDirectoryFails = false;
    // Moving a file aside fails, as on a folder the user may not write.
    bool moveAsideFails = false;
    // Folders the user may not write: making, renaming or removing a file in one fails with the
    // system's permission error. Permission bits do not hold back a process run as root.
    std::set<std::filesystem::path> readOnlyFolders;
    // Giving a new file the mode of the one it replaces fails, as on a file system without modes.
    bool keepingModeFails = false;
    // Folders whose contents the system will not reach, with the error it gives: EACCES for a
    // folder of mode 000 (which does not hold back root), EIO for a failing disk. Looking for,
    // reading, writing, moving, removing or making anything inside one fails with it.
    std::map<std::filesystem::path, int> unreachableFolders;
    // Files another process removes just before a read opens them, as between a look that found
    // them and the read.
    std::set<std::filesystem::path> removedBeforeRead;
};

// The file manager. Application Support is $XDG_DATA_HOME, else ~/.local/share; tests point it
// at a temporary folder, or at nothing.
class FileManager {
public:
    static FileManager& defaultManager();

    // The locations of a standard folder; empty when the user has none.
    std::vector<std::filesystem::path> urls(SearchPathDirectory directory, SearchPathDomainMask domain) const;

    // Throws ns::Error. A folder that exists already is no failure.
    void createDirectory(const std::filesystem::path& path, bool withIntermediateDirectories) const;
    // False also when the system cannot tell (a folder on the way that may not be searched, an
    // I/O error): a store that must not mistake an unreadable file for none asks fileExistsChecked.
    bool fileExists(const std::filesystem::path& path) const;
    // Whether something stands at `path` (links followed); false only when the system says there is
    // nothing: no such file, or a path through something that is not a folder. Any other failure
    // throws ns::Error, naming the path and the system's reason, with its error number.
    bool fileExistsChecked(const std::filesystem::path& path) const;
    // Throws ns::Error when the file cannot be read, is not a regular file (a pipe would block the
    // reader), or holds more than `limit` bytes; an oversized file is refused before it is read.
    std::string contents(const std::filesystem::path& path, std::optional<std::size_t> limit = std::nullopt) const;
    // Writes to a temporary file in the same folder, flushes it and renames it over `path`, so a
    // reader never sees a partial file and a failed write leaves the old one. A symbolic link is
    // followed (not one another user put in a shared folder, as files::followLinks says): the file
    // it points to is replaced, beside itself, and the link stays. Only a regular file is
    // replaced: a folder, device, fifo or socket at `path` or at the end of its links, or put
    // there while the file is written, is left alone and the write fails. The
    // temporary file is readable by its owner alone until the data is whole; then it takes the
    // mode (never a setuid, setgid or sticky bit) and, where the process may, the owner of the one
    // it replaces, or of `attributesOf` when given (the file moveAside took from that place for
    // this write); a new file's mode is 0644 less the umask. After the rename the folder is synced
    // too, so that a power cut cannot bring the old file back. The temporary file is made
    // exclusively, under a name cut short where the file's own is near the longest the system
    // takes; leftovers of a write to the same file by an earlier process (one that crashed) are
    // removed first. The steps are files::writeAtomically's. Throws ns::Error, whose text names the
    // path, the link's target when there is one, and the reason the system gave.
    void writeAtomically(const std::filesystem::path& path, const std::string& data,
                         const std::optional<std::filesystem::path>& attributesOf = std::nullopt) const;
    // Moves the regular file at `path` (the file a symbolic link points to, beside itself) to
    // "<name>.<reason>-<UTC date and time>", adding "-2", "-3", ... when that is taken: an earlier
    // kept file is never replaced, and anything but a regular file is never moved. The folder is
    // synced after the move, as after a write. Answers the new path. Throws ns::Error.
    std::filesystem::path moveAside(const std::filesystem::path& path, std::string_view reason) const;
    // Moves a file that moveAside kept back to `path` (to where a link there points), unless
    // something took that place meanwhile. Throws ns::Error.
    void putBack(const std::filesystem::path& kept, const std::filesystem::path& path) const;
    // Throws ns::Error.
    void removeItem(const std::filesystem::path& path) const;

    // Test seams.
    void setApplicationSupportOverride(std::optional<std::filesystem::path> base);
    void setNoApplicationSupport(bool none);
    void setFaults(FileFaults faults);
    // Where the names of temporary files are drawn from: the simulated Mac's one source of chance,
    // so that a seeded run replays; the system's random device when empty. reset() keeps it.
    void setRandomSource(std::function<std::uint64_t()> draw);
    // Called with every file and folder synced, in order; nothing when empty.
    void setSyncRecorder(std::function<void(const std::filesystem::path&)> recorder);
    void reset();

private:
    std::optional<std::filesystem::path> applicationSupportOverride_;
    bool noApplicationSupport_ = false;
    bool isReadOnlyFolder(const std::filesystem::path& folder) const;
    // The error of an unreachable folder that holds `path`; 0 when none does.
    int unreachableError(const std::filesystem::path& path) const;
    void synced(const std::filesystem::path& path) const;
    void syncFolder(const std::filesystem::path& folder) const;

    FileFaults faults_;
    std::function<void(const std::filesystem::path&)> syncRecorder_;
    std::function<std::uint64_t()> randomSource_;
};

}  // namespace ns
