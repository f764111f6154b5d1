#include "macos/Foundation/FileManager.hpp"

#include "macos/FileWriting/AtomicWrite.hpp"
#include "macos/FileWriting/LinkEnd.hpp"
#include "macos/FileWriting/Renaming.hpp"
#include "macos/Foundation/Error.hpp"
#include "macos/sim/BootReset.hpp"
#include "macos/sim/InputFile.hpp"

#include "stashbay/runtime/Sleep.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace ns {

namespace fs = std::filesystem;

FileManager& FileManager::defaultManager() {
    static FileManager manager;
    static const sim::BootReset atBoot{sim::BootStage::state, sim::AtShutDown::reset, [] { manager.setFaults({}); }};
    return manager;
}

std::vector<fs::path> FileManager::urls(SearchPathDirectory, SearchPathDomainMask) const {
    if (noApplicationSupport_) return {};
    if (applicationSupportOverride_) return {*applicationSupportOverride_};
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return {fs::path(xdg)};
    if (const char* home = std::getenv("HOME"); home && *home) return {fs::path(home) / ".local" / "share"};
    return {};
}

namespace {

Error fileError(long code, const std::string& what, const fs::path& path) {
    return Error(cocoaErrorDomain, code, what + " \"" + path.string() + "\"");
}

// What went wrong and where, the link's target when a link led there, and why:
// `The file could not be saved "<path>" (a link to "<target>"): Permission denied`.
Error fileError(long code, const std::string& what, const fs::path& path, const fs::path& target,
                const std::string& reason, int systemError = 0) {
    std::string text = what + " \"" + path.string() + "\"";
    if (target != path) text += " (a link to \"" + target.string() + "\")";
    return Error(cocoaErrorDomain, code, text + ": " + reason, systemError);
}

long writeErrorCode(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT: return CocoaError::fileWriteOutOfSpace;
        case EACCES:
        case EPERM: return CocoaError::fileWriteNoPermission;
        case EROFS: return CocoaError::fileWriteVolumeReadOnly;
        case EEXIST: return CocoaError::fileWriteFileExists;
        case ENOENT:
        case ENOTDIR: return CocoaError::fileNoSuchFile;
        default: return CocoaError::fileWriteUnknown;
    }
}

long readErrorCode(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR: return CocoaError::fileNoSuchFile;
        case EACCES:
        case EPERM: return CocoaError::fileReadNoPermission;
        default: return CocoaError::fileReadUnknown;
    }
}

// A failure the system reported with `error`.
Error systemError(int error, const std::string& what, const fs::path& path, const fs::path& target) {
    return fileError(writeErrorCode(error), what, path, target, std::strerror(error), error);
}
Error systemError(int error, const std::string& what, const fs::path& path) {
    return systemError(error, what, path, path);
}
// A read the system refused with `error`.
Error readError(int error, const std::string& what, const fs::path& path) {
    return fileError(readErrorCode(error), what, path, path, std::strerror(error), error);
}

}  // namespace

int FileManager::unreachableError(const fs::path& path) const {
    if (faults_.unreachableFolders.empty()) return 0;
    const fs::path normal = path.lexically_normal();
    for (const auto& [folder, error] : faults_.unreachableFolders) {
        const fs::path inside = normal.lexically_relative(folder.lexically_normal());
        if (!inside.empty() && inside != "." && *inside.begin() != "..") return error;
    }
    return 0;
}

bool FileManager::isReadOnlyFolder(const fs::path& folder) const {
    if (faults_.readOnlyFolders.empty()) return false;
    const fs::path normal = folder.lexically_normal();
    return std::any_of(faults_.readOnlyFolders.begin(), faults_.readOnlyFolders.end(),
                       [&](const fs::path& readOnly) { return readOnly.lexically_normal() == normal; });
}

void FileManager::createDirectory(const fs::path& path, bool withIntermediateDirectories) const {
    const std::string what = "Could not create the folder";
    if (faults_.createDirectoryFails)
        throw fileError(CocoaError::fileWriteNoPermission, "You don't have permission to create", path);
    if (const int error = unreachableError(path)) throw systemError(error, what, path);
    std::error_code ec;
    if (fs::is_directory(path, ec)) return;
    // The first folder to be made goes into the nearest one that exists.
    fs::path existing = path.parent_path();
    while (!existing.empty() && existing != existing.root_path() && !fs::exists(existing, ec))
        existing = existing.parent_path();
    if (isReadOnlyFolder(existing)) throw systemError(EACCES, what, path);
    if (withIntermediateDirectories)
        fs::create_directories(path, ec);
    else
        fs::create_directory(path, ec);
    if (ec) throw systemError(ec.value(), what, path);
}

bool FileManager::fileExists(const fs::path& path) const {
    if (unreachableError(path)) return false;
    std::error_code ec;
    return fs::exists(path, ec);
}

bool FileManager::fileExistsChecked(const fs::path& path) const {
    const std::string what = "The file could not be looked for";
    if (const int error = unreachableError(path)) throw readError(error, what, path);
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) return true;
    // Nothing can stand where a folder on the way is not one.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    throw readError(errno, what, path);
}

namespace {

// A write's failure in the file manager's words: what went wrong, where (and the link's target)
// and why.
Error errorOf(const files::WriteFailure& failure, const std::string& what, const fs::path& path,
              const fs::path& target) {
    if (failure.step == files::WriteStep::notRegular)
        return fileError(CocoaError::fileWriteUnknown, what, path, target,
                         "that is " + files::kindOfNonRegularFile(failure.mode) + ", not a regular file");
    return systemError(failure.error, what, path, target);
}

// The file a write of `path` replaces or a move takes: the last component's symbolic links
// followed to their end (the folders' links are the system's to follow), and what stands there.
files::LinkEnd resolvedTarget(const fs::path& path) {
    try {
        return files::followLinks(path);
    } catch (const files::WriteFailure& failure) {
        if (failure.step == files::WriteStep::readLink)
            throw systemError(failure.error, "The symbolic link could not be read", failure.at);
        throw systemError(failure.error, "The file could not be reached", path);
    }
}

// Whether a regular file stands at the end of the links; false when nothing does. Anything else is
// refused, so that nothing of the system's (a device, a fifo, a folder) is ever replaced or moved.
bool regularFileAt(const std::string& what, const fs::path& path, const files::LinkEnd& end) {
    try {
        files::requireRegularFileOrNothing(end);
    } catch (const files::WriteFailure& failure) {
        throw errorOf(failure, what, path, end.path);
    }
    return end.status.has_value();
}

// "20261210T000000Z" for the date, in UTC.
std::string timestamp(runtime::Date date) {
    double sinceEpoch = std::clamp(date.timeIntervalSince1970(), 0.0, 253402300799.0);
    std::time_t seconds = static_cast<std::time_t>(sinceEpoch);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

// A read of what is not a regular file, saying what it is and where a link there leads.
Error notRegularFile(const fs::path& path, unsigned type) {
    fs::path target = path;
    try {
        target = resolvedTarget(path).path;
    } catch (const Error&) {
        // Changed since it was opened: the path alone says where.
    }
    return fileError(CocoaError::fileReadUnknown, "The file could not be read", path, target,
                     "that is " + files::kindOfNonRegularFile(static_cast<mode_t>(type)) + ", not a regular file");
}

}  // namespace

std::string FileManager::contents(const fs::path& path, std::optional<std::size_t> limit) const {
    if (faults_.unreadable.count(path))
        throw fileError(CocoaError::fileReadNoPermission, "The file could not be opened", path, path,
                        std::strerror(EACCES), EACCES);
    if (const int error = unreachableError(path)) throw readError(error, "The file could not be opened", path);
    if (faults_.removedBeforeRead.count(path)) {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
    using Kind = sim::RegularFileFailure::Kind;
    try {
        return sim::readRegularFile(path, limit);
    } catch (const sim::RegularFileFailure& failure) {
        switch (failure.kind) {
            case Kind::openFailed: throw readError(failure.error, "The file could not be opened", path);
            case Kind::directory:
            case Kind::notRegular: throw notRegularFile(path, failure.type);
            case Kind::tooLarge:
                throw fileError(CocoaError::fileReadTooLarge, "The file is too large to be read", path);
            case Kind::readFailed: break;
        }
        throw readError(failure.error, "The file could not be read", path);
    }
}

void FileManager::writeAtomically(const fs::path& path, const std::string& data,
                                  const std::optional<fs::path>& attributesOf) const {
    const std::string what = "The file could not be saved";
    if (const int error = unreachableError(path)) throw systemError(error, what, path);
    const files::LinkEnd target = resolvedTarget(path);
    files::AtomicWrite how;
    how.newFileMode = 0644;
    how.attributesOf = attributesOf;
    how.keptModeRequired = true;
    how.draw = randomSource_;
    how.synced = [this](const fs::path& file) { synced(file); };
    // The faults a test gave, each where the system would report it.
    how.fault = [&](files::WriteStep step) {
        switch (step) {
            case files::WriteStep::lookAtTarget: return unreachableError(target.path);
            case files::WriteStep::makeTemporary: return isReadOnlyFolder(target.path.parent_path()) ? EACCES : 0;
            case files::WriteStep::write:
                return faults_.writeFailsAfterBytes && data.size() > *faults_.writeFailsAfterBytes ? ENOSPC : 0;
            case files::WriteStep::keepMode: return faults_.keepingModeFails ? EPERM : 0;
            default: return 0;
        }
    };
    try {
        files::writeAtomically(target, data, how);
    } catch (const files::WriteFailure& failure) {
        throw errorOf(failure, what, path, target.path);
    }
}

void FileManager::synced(const fs::path& path) const {
    if (syncRecorder_) syncRecorder_(path);
}

void FileManager::syncFolder(const fs::path& folder) const {
    if (files::syncFolder(folder)) synced(folder);
}

fs::path FileManager::moveAside(const fs::path& path, std::string_view reason) const {
    const std::string what = "The file could not be moved aside";
    if (faults_.moveAsideFails)
        throw fileError(CocoaError::fileWriteNoPermission, "You don't have permission to move", path);
    if (const int error = unreachableError(path)) throw systemError(error, what, path);
    const files::LinkEnd end = resolvedTarget(path);
    const fs::path& source = end.path;
    if (const int error = unreachableError(source)) throw systemError(error, what, path, source);
    if (!regularFileAt(what, path, end)) throw systemError(ENOENT, what, path, source);
    if (isReadOnlyFolder(source.parent_path())) throw systemError(EACCES, what, path, source);
    const std::string name =
        source.filename().string() + "." + std::string(reason) + "-" + timestamp(runtime::currentDate());
    for (int n = 1; n <= 1000; ++n) {
        fs::path kept = source.parent_path() / (n == 1 ? name : name + "-" + std::to_string(n));
        const int error = files::renameWithoutReplacing(source, kept);
        if (error == 0) {
            syncFolder(source.parent_path());
            return kept;
        }
        if (error != EEXIST) throw systemError(error, what, path, source);
    }
    throw fileError(CocoaError::fileWriteUnknown, "No free name to move aside", path);
}

void FileManager::putBack(const fs::path& kept, const fs::path& path) const {
    const fs::path target = resolvedTarget(path).path;
    int error = unreachableError(target);
    if (error == 0)
        error = isReadOnlyFolder(target.parent_path()) ? EACCES : files::renameWithoutReplacing(kept, target);
    if (error != 0)
        throw Error(cocoaErrorDomain, writeErrorCode(error),
                    "The kept file \"" + kept.string() + "\" could not be put back as \"" + target.string() +
                        "\": " + std::strerror(error),
                    error);
    syncFolder(target.parent_path());
}

void FileManager::removeItem(const fs::path& path) const {
    const std::string what = "The file could not be removed";
    if (const int error = unreachableError(path)) throw systemError(error, what, path);
    if (isReadOnlyFolder(path.parent_path())) throw systemError(EACCES, what, path);
    std::error_code ec;
    if (fs::remove(path, ec)) return;
    throw systemError(ec ? ec.value() : ENOENT, what, path);
}

void FileManager::setApplicationSupportOverride(std::optional<fs::path> base) {
    applicationSupportOverride_ = std::move(base);
}
void FileManager::setNoApplicationSupport(bool none) { noApplicationSupport_ = none; }
void FileManager::setFaults(FileFaults faults) { faults_ = std::move(faults); }
void FileManager::setRandomSource(std::function<std::uint64_t()> draw) { randomSource_ = std::move(draw); }
void FileManager::setSyncRecorder(std::function<void(const fs::path&)> recorder) {
    syncRecorder_ = std::move(recorder);
}
void FileManager::reset() {
    applicationSupportOverride_.reset();
    noApplicationSupport_ = false;
    faults_ = {};
    syncRecorder_ = nullptr;
}

}  // namespace ns
