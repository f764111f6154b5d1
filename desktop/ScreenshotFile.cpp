#include "ScreenshotFile.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace desktop {

namespace fs = std::filesystem;

namespace {

constexpr int maxSymbolicLinks = 40;
constexpr int maxTemporaryNameAttempts = 32;

[[noreturn]] void failWith(int error) { throw ScreenshotFileError(std::strerror(error)); }

// The file at the end of the path's links, and what it is; no status when nothing is there.
struct Target {
    fs::path path;
    std::optional<struct stat> status;
};

Target resolve(const fs::path& path) {
    fs::path current = path;
    for (int depth = 0; depth <= maxSymbolicLinks; ++depth) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0) {
            if (errno == ENOENT) return {current, std::nullopt};
            failWith(errno);
        }
        if (!S_ISLNK(status.st_mode)) return {current, status};
        std::error_code error;
        const fs::path next = fs::read_symlink(current, error);
        if (error) failWith(error.value());
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    failWith(ELOOP);
}

std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISFIFO(mode)) return "a fifo";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "something else";
}

std::optional<std::string> problemOf(const fs::path& path, const Target& target) {
    if (!target.status || S_ISREG(target.status->st_mode)) return std::nullopt;
    const std::string kind = kindOf(target.status->st_mode);
    if (target.path != path) return "it is a link to '" + target.path.string() + "', " + kind + ", not a regular file";
    return "it is " + kind + ", not a regular file";
}

// The new file, removed unless it has taken the old one's place.
class NewFile {
public:
    explicit NewFile(const fs::path& beside) {
        const fs::path folder = beside.has_parent_path() ? beside.parent_path() : fs::path(".");
        std::random_device random;
        for (int attempt = 0; attempt < maxTemporaryNameAttempts && fd_ < 0; ++attempt) {
            path_ = folder / fmt::format(".{}.{:08x}.tmp", beside.filename().string(), random());
            // Made exclusively: never a file that is there already, nor through a link.
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
            if (fd_ < 0 && errno != EEXIST) break;
        }
        if (fd_ < 0) failWith(errno);
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!placed_) ::unlink(path_.c_str());
    }

    int fd() const { return fd_; }
    const fs::path& path() const { return path_; }
    // The close's own error is where a full disk may first show.
    void close() {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) failWith(errno);
    }
    void placed() { placed_ = true; }

private:
    fs::path path_;
    int fd_ = -1;
    bool placed_ = false;
};

void writeAll(int fd, std::string_view bytes) {
    for (std::size_t written = 0; written < bytes.size();) {
        const auto wrote = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (wrote > 0)
            written += static_cast<std::size_t>(wrote);
        else if (wrote == 0)
            failWith(ENOSPC);
        else if (errno != EINTR)
            failWith(errno);
    }
}

// Moves `from` to `to` only when nothing is at `to`: 0, or the system's error (EEXIST when
// something is).
int renameWithoutReplacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the exclusive rename: a new link is made exclusively too.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

}  // namespace

std::optional<std::string> ScreenshotFile::problemAt(const fs::path& path) {
    try {
        return problemOf(path, resolve(path));
    } catch (const ScreenshotFileError& e) {
        return e.what();
    }
}

void ScreenshotFile::write(const fs::path& path, std::string_view bytes) {
    const Target target = resolve(path);
    if (auto problem = problemOf(path, target)) throw ScreenshotFileError(*problem);
    NewFile file(target.path);
    if (target.status) {
        // The picture keeps the mode and, where this process may give it (a run as root over a
        // person's picture), the owner of the one it replaces. A file system without them makes
        // no failure of the picture.
        [[maybe_unused]] const bool modeKept = ::fchmod(file.fd(), target.status->st_mode & 0777) == 0;
        [[maybe_unused]] const bool ownerKept =
            (target.status->st_uid == ::geteuid() && target.status->st_gid == ::getegid()) ||
            ::fchown(file.fd(), target.status->st_uid, target.status->st_gid) == 0;
    }
    writeAll(file.fd(), bytes);
    if (::fsync(file.fd()) != 0) failWith(errno);
    file.close();
    // Again just before the rename: what was put in the file's place meanwhile is not replaced.
    for (int attempt = 0; attempt < 2; ++attempt) {
        struct stat status {};
        if (::lstat(target.path.c_str(), &status) != 0) {
            if (errno != ENOENT) failWith(errno);
            const int error = renameWithoutReplacing(file.path(), target.path);
            if (error == EEXIST) continue;
            if (error != 0) failWith(error);
            file.placed();
            return;
        }
        if (!S_ISREG(status.st_mode)) throw ScreenshotFileError(*problemOf(path, {target.path, status}));
        if (::rename(file.path().c_str(), target.path.c_str()) != 0) failWith(errno);
        file.placed();
        return;
    }
    failWith(EEXIST);
}

}  // namespace desktop
