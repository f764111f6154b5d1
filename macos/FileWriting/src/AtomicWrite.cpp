#include "macos/FileWriting/AtomicWrite.hpp"

#include "macos/FileWriting/Renaming.hpp"
#include "macos/FileWriting/TemporaryName.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

namespace files {

namespace fs = std::filesystem;

namespace {

constexpr int maxTemporaryNameAttempts = 32;
// Something may come to an empty place between the last look and the rename; it is looked at once
// more.
constexpr int maxPlacingAttempts = 2;
constexpr mode_t permissionBits = 0777;
constexpr mode_t ownerBits = 0700;
// Where the umask cannot be read, the narrowest: the new file is its owner's alone.
constexpr mode_t narrowestUmask = 077;

[[noreturn]] void fail(WriteStep step, int error, const fs::path& at) { throw WriteFailure{step, error, at}; }

// The process's umask, read without changing it: umask() would set it for every thread at once.
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("Umask:")) continue;
        char* end = nullptr;
        const unsigned long mask = std::strtoul(line.c_str() + 6, &end, 8);
        if (end != line.c_str() + 6) return static_cast<mode_t>(mask) & permissionBits;
    }
    return narrowestUmask;
}

// The temporary file beside the target, made for its owner alone; removed unless it took the
// target's place.
class TemporaryFile {
public:
    TemporaryFile(const fs::path& target, const std::function<std::uint64_t()>& draw) {
        const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
        const std::string targetName = target.filename().string();
        const std::size_t longest = longestNameIn(folder);
        // A name in use (another write in flight) is drawn again.
        for (int attempt = 0; attempt < maxTemporaryNameAttempts && fd_ < 0; ++attempt) {
            const std::uint64_t number = draw ? draw() : std::random_device()();
            path_ = folder / temporaryName(targetName, std::to_string(number), longest);
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, S_IRUSR | S_IWUSR);
            if (fd_ < 0 && errno != EEXIST) break;
        }
        if (fd_ < 0) fail(WriteStep::makeTemporary, errno, target);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!placed_) ::unlink(path_.c_str());
    }

    int fd() const { return fd_; }
    const fs::path& path() const { return path_; }
    // The close's own error.
    int close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }
    void placed() { placed_ = true; }

private:
    fs::path path_;
    int fd_ = -1;
    bool placed_ = false;
};

int writeAll(int fd, std::string_view data) {
    for (std::size_t written = 0; written < data.size();) {
        const auto wrote = ::write(fd, data.data() + written, data.size() - written);
        if (wrote > 0)
            written += static_cast<std::size_t>(wrote);
        else if (wrote == 0)
            return ENOSPC;
        else if (errno != EINTR)
            return errno;
    }
    return 0;
}

// Gives the written file the owner and mode of `model`: 0, or the error of the mode.
int keepOwnerAndMode(int fd, const struct stat& model) {
    const mode_t mode = model.st_mode & permissionBits;
    if (struct stat made{}; ::fstat(fd, &made) == 0 && (made.st_uid != model.st_uid || made.st_gid != model.st_gid)) {
        // The new owner holds its own permission alone until the file has its mode, so that a
        // mode that refuses the owner refuses it here too.
        if (::fchmod(fd, mode & ownerBits) != 0) return errno;
        // Only a process that may give a file away (root, over a person's file) changes its owner;
        // any other keeps it, and the file stays its own.
        [[maybe_unused]] const bool given = ::fchown(fd, model.st_uid, model.st_gid) == 0;
    }
    return ::fchmod(fd, mode) == 0 ? 0 : errno;
}

// Renames the written file over the target, unless something other than a regular file came to
// its place meanwhile.
void place(TemporaryFile& file, const fs::path& target) {
    for (int attempt = 0; attempt < maxPlacingAttempts; ++attempt) {
        struct stat status {};
        if (::lstat(target.c_str(), &status) != 0) {
            if (errno != ENOENT) fail(WriteStep::lookAtTarget, errno, target);
            const int error = renameWithoutReplacing(file.path(), target);
            if (error == EEXIST) continue;
            if (error != 0) fail(WriteStep::rename, error, target);
            file.placed();
            return;
        }
        if (!S_ISREG(status.st_mode)) throw WriteFailure{WriteStep::notRegular, 0, target, status.st_mode};
        if (::rename(file.path().c_str(), target.c_str()) != 0) fail(WriteStep::rename, errno, target);
        file.placed();
        return;
    }
    fail(WriteStep::rename, EEXIST, target);
}

}  // namespace

void writeAtomically(const LinkEnd& target, std::string_view data, const AtomicWrite& how) {
    const auto faultAt = [&](WriteStep step) {
        if (const int error = how.fault ? how.fault(step) : 0) fail(step, error, target.path);
    };
    const auto synced = [&](const fs::path& path) {
        if (how.synced) how.synced(path);
    };
    faultAt(WriteStep::lookAtTarget);
    requireRegularFileOrNothing(target);
    faultAt(WriteStep::makeTemporary);
    // Whose owner and mode the new file takes: the file kept aside for this write, else the one it
    // replaces.
    std::optional<struct stat> model = target.status;
    if (struct stat kept{}; how.attributesOf && ::stat(how.attributesOf->c_str(), &kept) == 0 && S_ISREG(kept.st_mode))
        model = kept;
    removeStaleTemporaryFiles(target.path);
    TemporaryFile file(target.path, how.draw);

    faultAt(WriteStep::write);
    if (const int error = writeAll(file.fd(), data)) fail(WriteStep::write, error, target.path);
    if (model) {
        int error = how.fault ? how.fault(WriteStep::keepMode) : 0;
        if (error == 0) error = keepOwnerAndMode(file.fd(), *model);
        if (error != 0 && how.keptModeRequired) fail(WriteStep::keepMode, error, target.path);
    } else {
        // A file system without modes leaves the file its owner's alone, which is no failure.
        [[maybe_unused]] const bool given =
            ::fchmod(file.fd(), how.newFileMode & permissionBits & ~currentUmask()) == 0;
    }
    faultAt(WriteStep::sync);
    if (::fsync(file.fd()) != 0) fail(WriteStep::sync, errno, target.path);
    synced(file.path());
    faultAt(WriteStep::close);
    if (const int error = file.close()) fail(WriteStep::close, error, target.path);

    faultAt(WriteStep::rename);
    place(file, target.path);
    if (syncFolder(target.path.parent_path())) synced(target.path.parent_path());
}

}  // namespace files
