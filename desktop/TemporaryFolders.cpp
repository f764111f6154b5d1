#include "TemporaryFolders.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace desktop {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view prefix = "stashbay-";
// mkdtemp's XXXXXX: letters and digits.
constexpr std::size_t randomLength = 6;

std::string_view nameOf(TemporaryFolders::Kind kind) {
    switch (kind) {
        case TemporaryFolders::Kind::headless: return "headless";
        case TemporaryFolders::Kind::runtime: return "runtime";
        case TemporaryFolders::Kind::manifest: return "manifest";
    }
    return "?";
}

bool isAsciiLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The process that made a folder of the name stashbay-KIND-PID-XXXXXX; none for any other name.
std::optional<pid_t> makerOf(std::string_view name) {
    if (!name.starts_with(prefix)) return std::nullopt;
    name.remove_prefix(prefix.size());
    bool known = false;
    for (const auto kind :
         {TemporaryFolders::Kind::headless, TemporaryFolders::Kind::runtime, TemporaryFolders::Kind::manifest}) {
        const auto kindName = nameOf(kind);
        if (name.size() > kindName.size() && name.starts_with(kindName) && name[kindName.size()] == '-') {
            name.remove_prefix(kindName.size() + 1);
            known = true;
            break;
        }
    }
    const auto dash = name.find('-');
    if (!known || dash == std::string_view::npos) return std::nullopt;
    const auto digits = name.substr(0, dash), random = name.substr(dash + 1);
    if (random.size() != randomLength || !std::all_of(random.begin(), random.end(), isAsciiLetterOrDigit))
        return std::nullopt;
    // Written as the program writes it: decimal, without a sign or a leading zero.
    if (digits.empty() || digits.front() < '1' || digits.front() > '9') return std::nullopt;
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (error != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
    return pid;
}

// The folder opened without following a link, and locked; negative when either fails.
int openLocked(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

void TemporaryFolders::removeThoseOfEndedRuns() {
    std::error_code error;
    const auto temporary = fs::temp_directory_path(error);
    if (error) return;
    for (fs::directory_iterator entry(temporary, error), end; !error && entry != end; entry.increment(error)) {
        const auto& path = entry->path();
        const auto maker = makerOf(path.filename().string());
        if (!maker || *maker == ::getpid()) continue;
        // A process of another user's answers EPERM: it lives.
        if (::kill(*maker, 0) == 0 || errno != ESRCH) continue;
        // A link, a file or a folder gone meanwhile is not opened; a folder a live run holds is
        // not locked.
        const int lock = openLocked(path);
        if (lock < 0) continue;
        struct stat opened {};
        struct stat named {};
        // What is removed is the folder looked at.
        if (::fstat(lock, &opened) == 0 && opened.st_uid == ::geteuid() && ::lstat(path.c_str(), &named) == 0 &&
            S_ISDIR(named.st_mode) && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
        ::close(lock);
    }
}

std::optional<fs::path> TemporaryFolders::make(Kind kind) {
    std::error_code error;
    const auto temporary = fs::temp_directory_path(error);
    if (error) return std::nullopt;
    std::string name =
        (temporary / (std::string(prefix) + std::string(nameOf(kind)) + "-" + std::to_string(::getpid()) + "-XXXXXX"))
            .string();
    if (!::mkdtemp(name.data())) return std::nullopt;
    made_.push_back({name, openLocked(name)});
    return fs::path(name);
}

void TemporaryFolders::remove(const fs::path& folder) {
    const auto found = std::find_if(made_.begin(), made_.end(), [&](const Made& m) { return m.path == folder; });
    if (found == made_.end()) return;
    removeMade(*found);
    made_.erase(found);
}

void TemporaryFolders::removeAll() {
    for (const auto& made : made_) removeMade(made);
    made_.clear();
}

void TemporaryFolders::removeMade(const Made& made) {
    std::error_code ignored;
    fs::remove_all(made.path, ignored);
    // Unlocked once gone, so no later run can take it for a killed run's.
    if (made.lock >= 0) ::close(made.lock);
}

}  // namespace desktop
