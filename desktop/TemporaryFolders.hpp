#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace desktop {

// The folders a run makes for itself in the system's temporary folder: each this user's alone
// (0700), named stashbay-KIND-PID-XXXXXX after the process that made it, and locked (flock) while
// that process holds it. They go at the run's end; a run killed before its end (SIGKILL, a second
// Ctrl+C) leaves its own, and a later run removes them.
class TemporaryFolders {
public:
    enum class Kind { headless, runtime, manifest };

    TemporaryFolders() = default;
    ~TemporaryFolders() { removeAll(); }
    TemporaryFolders(const TemporaryFolders&) = delete;
    TemporaryFolders& operator=(const TemporaryFolders&) = delete;

    // Removes the folders that this user's runs left when they were killed: a folder, never a link
    // nor what one points to, named as this program names them, this user's, whose process id
    // names no process and whose lock nobody holds (a run alive in another process-id namespace
    // that shares the folder holds it). A process id taken by another process since keeps the
    // folder until that one ends too. Another user's folder is never touched.
    static void removeThoseOfEndedRuns();

    // A new folder of the kind; none when it cannot be made.
    std::optional<std::filesystem::path> make(Kind kind);
    // Removes one that was made, before the others.
    void remove(const std::filesystem::path& folder);
    // Removes every one that was made.
    void removeAll();

private:
    struct Made {
        std::filesystem::path path;
        // Open, and so locked, while the folder is there; negative when it could not be.
        int lock = -1;
    };
    static void removeMade(const Made& made);

    std::vector<Made> made_;
};

}  // namespace desktop
