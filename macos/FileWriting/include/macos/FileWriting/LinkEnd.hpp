#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

namespace files {

// The file a path names once the symbolic links of its last component are followed (the folders'
// links are the system's to follow), and what stands there, not followed.
struct LinkEnd {
    std::filesystem::path path;
    // Nothing when nothing stands there, or when it could not be looked at.
    std::optional<struct stat> status;
    // The system's error when what stands there could not be looked at (a folder on the way that
    // may not be searched, a failing disk); 0 otherwise.
    int lookError = 0;
};

// Follows at most 40 links, as the system does; a relative link is taken from its own folder. A
// link another user put in a folder everyone may write and only owners remove from (sticky, as
// /tmp) is not followed unless that user owns the folder, as the system guards such folders.
// Throws WriteFailure: readLink naming the link that could not be read, followLinks with ELOOP
// naming `path`, or followLinks with EACCES naming the link not followed.
LinkEnd followLinks(const std::filesystem::path& path);

// Throws WriteFailure unless nothing or a regular file stands at the end: lookAtTarget with the
// system's error, or notRegular with the mode of what stands there. Nothing of the system's (a
// device, a fifo, a folder, a socket) is ever replaced, moved or written into.
void requireRegularFileOrNothing(const LinkEnd& end);

// What a file of this mode is when it is not a regular file: "a folder", "a device", "a fifo",
// "a socket", "a symbolic link" or "something else".
std::string kindOfNonRegularFile(mode_t mode);

}  // namespace files
