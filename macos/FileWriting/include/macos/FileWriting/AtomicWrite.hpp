#pragma once

#include "macos/FileWriting/LinkEnd.hpp"
#include "macos/FileWriting/WriteFailure.hpp"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace files {

// How one file is written: what its callers choose, and the seams their tests hold.
struct AtomicWrite {
    // The mode a file that replaces none is given, less the umask, as a plain open would give it.
    mode_t newFileMode = 0644;
    // The file whose mode and owner the new file takes, when it is a regular file, instead of the
    // one it replaces (a file moved aside for this write).
    std::optional<std::filesystem::path> attributesOf;
    // Whether a mode that cannot be kept (a file system without modes) fails the write; when it
    // does not, the new file stays readable by its owner alone.
    bool keptModeRequired = true;
    // Draws the temporary file's number, so that a seeded run replays; the system's random device
    // when empty.
    std::function<std::uint64_t()> draw;
    // Hears each file and folder synced, in order: the temporary file, then the folder once the
    // rename stands. A test may change the target from here, as another process could.
    std::function<void(const std::filesystem::path&)> synced;
    // A test's fault: asked before each step with a system call that can fail (lookAtTarget,
    // makeTemporary, write, keepMode, sync, close, rename), it answers the error that step fails
    // with instead of running, or 0. Before rename it is asked ahead of the last look at the
    // target, so a test may put something there as another process could.
    std::function<int(WriteStep)> fault;
};

// Writes `data` to a new file beside `target` and renames it over the regular file there (or to
// the name, where nothing stands), so that a reader never sees a partial file and a failed write
// leaves the old one; a failure removes the temporary file. Throws WriteFailure.
//
// The steps, in order:
// - Nothing but nothing or a regular file at the target is ever replaced (requireRegularFileOrNothing).
// - Leftovers of an earlier process's write to the same file are removed (removeStaleTemporaryFiles).
// - The temporary file is made exclusively, under temporaryName(), never through a link, with no
//   permission for anyone but its owner: nothing written is ever readable by a user the final file
//   would refuse, however long the write takes.
// - The data is written whole.
// - Only then the file takes its owner and mode: those of `attributesOf` or of the file it
//   replaces, where this process may give its owner (a run as root over a person's file; the new
//   owner holds only its own permission until the mode is given); or, for a new file,
//   newFileMode less the umask. Setuid, setgid and sticky bits are never carried over.
// - The file is synced and closed; each may report a failed write.
// - Just before the rename the target is looked at again: anything but a regular file put in its
//   place meanwhile is not replaced. Where nothing stood at that look, the rename does not
//   replace what came since.
// - The folder is synced once the rename stands.
//
// Known limit: another process that puts something else (a fifo, say) in place of the regular
// file between that last look and the rename has it replaced. No call of this system looks at the
// target and renames over it in one step, so the window can be made short but not closed.
void writeAtomically(const LinkEnd& target, std::string_view data, const AtomicWrite& how);

}  // namespace files
