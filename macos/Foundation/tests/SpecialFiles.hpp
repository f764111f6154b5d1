#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace ns::testing {

namespace fs = std::filesystem;

// What the system keeps in the file system besides regular files.
enum class Special { device, fifo, folder, socket };

inline const char* kindName(Special kind) {
    switch (kind) {
        case Special::device: return "a device";
        case Special::fifo: return "a fifo";
        case Special::folder: return "a folder";
        case Special::socket: return "a socket";
    }
    return "";
}

// Makes one at `at` and answers where it is: a null device of its own where the process may make
// one (as root), else the system's, which an unprivileged process cannot rename anyway.
inline fs::path makeSpecial(Special kind, const fs::path& at) {
    switch (kind) {
        case Special::device:
            if (::mknod(at.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) return at;
            return "/dev/null";
        case Special::fifo: EXPECT_EQ(::mkfifo(at.c_str(), 0644), 0); return at;
        case Special::folder: fs::create_directory(at); return at;
        case Special::socket: {
            // A socket's address holds at most 107 bytes; the folder is named through its
            // descriptor, so that a long temporary folder does not cut the path short.
            const int folder = ::open(at.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/%s", folder,
                          at.filename().c_str());
            EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << at;
            ::close(fd);
            ::close(folder);
            return at;
        }
    }
    return at;
}

inline bool isStill(Special kind, const fs::path& path) {
    auto status = fs::symlink_status(path);
    switch (kind) {
        case Special::device: return fs::is_character_file(status);
        case Special::fifo: return fs::is_fifo(status);
        case Special::folder: return fs::is_directory(status);
        case Special::socket: return fs::is_socket(status);
    }
    return false;
}

// What a refusal of `file` says after its opening words: where a link there leads (`target`, when
// that is elsewhere) and what stands there.
inline std::string notRegularAt(const fs::path& file, const fs::path& target, Special kind) {
    return "\"" + file.string() + "\"" + (target != file ? " (a link to \"" + target.string() + "\")" : "") +
           ": that is " + kindName(kind) + ", not a regular file";
}

}  // namespace ns::testing
