#pragma once

#include <sys/types.h>

#include <filesystem>

namespace files {

// The steps of a write, in order, so that each caller words a failure as it always has.
enum class WriteStep {
    // A symbolic link on the way could not be read.
    readLink,
    // Links lead on further than the system follows them (ELOOP), or through a link another user
    // put in a shared folder (EACCES).
    followLinks,
    // What stands at the target could not be looked at (before the temporary file is made, or
    // again just before the rename).
    lookAtTarget,
    // Something other than a regular file stands at the target.
    notRegular,
    // The temporary file could not be made beside the target.
    makeTemporary,
    write,
    // The new file could not be given the mode of the one it replaces.
    keepMode,
    sync,
    // A file system may report a failed write only when the file is closed.
    close,
    rename,
};

// Why a write failed: the step, the system's error number (errno; 0 for notRegular) and where. The
// caller words it.
struct WriteFailure {
    WriteStep step;
    int error = 0;
    // The link that could not be read or was not followed, the path whose links lead too far, else
    // the target.
    std::filesystem::path at;
    // For notRegular: the mode of what stands there.
    mode_t mode = 0;
};

}  // namespace files
