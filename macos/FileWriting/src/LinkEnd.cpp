#include "macos/FileWriting/LinkEnd.hpp"

#include "macos/FileWriting/WriteFailure.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace files {

namespace fs = std::filesystem;

namespace {

// The system's own limit on the links one lookup follows.
constexpr int maxSymbolicLinks = 40;

// 0 when this process may follow the link at `link`, else why not. A link that another user put
// in a folder everyone may write and only owners remove from (as /tmp) is not followed, unless
// that user owns the folder, as the system does not follow it where it guards such folders: else
// a run as root would replace whatever file the link's owner chose.
int refusalToFollow(const fs::path& link, const struct stat& linkStatus) {
    if (linkStatus.st_uid == ::geteuid()) return 0;
    struct stat folder {};
    if (::stat(link.has_parent_path() ? link.parent_path().c_str() : ".", &folder) != 0) return errno;
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return shared && folder.st_uid != linkStatus.st_uid ? EACCES : 0;
}

}  // namespace

LinkEnd followLinks(const fs::path& path) {
    fs::path current = path;
    for (int followed = 0; followed <= maxSymbolicLinks; ++followed) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0) {
            if (errno == ENOENT) return {current, std::nullopt, 0};
            return {current, std::nullopt, errno};
        }
        if (!S_ISLNK(status.st_mode)) return {current, status, 0};
        if (const int refused = refusalToFollow(current, status))
            throw WriteFailure{WriteStep::followLinks, refused, current};
        std::error_code error;
        const fs::path next = fs::read_symlink(current, error);
        if (error) throw WriteFailure{WriteStep::readLink, error.value(), current};
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    throw WriteFailure{WriteStep::followLinks, ELOOP, path};
}

void requireRegularFileOrNothing(const LinkEnd& end) {
    if (end.lookError != 0) throw WriteFailure{WriteStep::lookAtTarget, end.lookError, end.path};
    if (end.status && !S_ISREG(end.status->st_mode))
        throw WriteFailure{WriteStep::notRegular, 0, end.path, end.status->st_mode};
}

std::string kindOfNonRegularFile(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISFIFO(mode)) return "a fifo";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "something else";
}

}  // namespace files
