// The user defaults' store: the standard defaults, the file they are read from and written through
// to, and the writes.

#include "macos/Foundation/UserDefaults.hpp"

#include "DefaultsObservers.hpp"
#include "macos/Foundation/Error.hpp"
#include "macos/Foundation/FileManager.hpp"
#include "macos/os/Logger.hpp"
#include "macos/sim/BootReset.hpp"
#include "stashbay/BuildInfo.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

namespace ns {

namespace fs = std::filesystem;

namespace {

bool holdsObject(const cf::Value& value) {
    switch (value.kind()) {
        case cf::Value::Kind::object: return true;
        case cf::Value::Kind::array: return std::any_of(value.asArray()->begin(), value.asArray()->end(), holdsObject);
        case cf::Value::Kind::dictionary:
            return std::any_of(value.asDictionary()->begin(), value.asDictionary()->end(),
                               [](const auto& member) { return holdsObject(member.second); });
        default: return false;
    }
}

std::optional<fs::path> configHome() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && fs::path(xdg).is_absolute())
        return fs::path(xdg);
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".config";
    return std::nullopt;
}

}  // namespace

UserDefaults::UserDefaults(std::optional<fs::path> persistFile) { reset(std::move(persistFile)); }

namespace {
// The standard defaults take the user's file on first use, unless a reset has chosen first: a
// test that resets before anything else never reads the real one.
std::once_flag standardLocationChosen;
UserDefaults& standardStorage() {
    static UserDefaults defaults;
    // Put back through the accessor; one made after a boot has only its place left to choose.
    static const sim::BootReset atBoot{sim::BootStage::state, [] { UserDefaults::resetStandard(std::nullopt); },
                                       [] { std::call_once(standardLocationChosen, [] {}); }};
    return defaults;
}
}  // namespace

UserDefaults& UserDefaults::standard() {
    auto& defaults = standardStorage();
    std::call_once(standardLocationChosen, [&defaults] { defaults.reset(defaultPersistFile()); });
    return defaults;
}

void UserDefaults::resetStandard(std::optional<fs::path> persistFile) {
    auto& defaults = standardStorage();
    std::call_once(standardLocationChosen, [] {});
    defaults.reset(std::move(persistFile));
}

std::optional<fs::path> UserDefaults::defaultPersistFile() {
    auto home = configHome();
    if (!home) return std::nullopt;
    return *home / stashbay::build::bundleIdentifier / "defaults.json";
}

namespace {

// Far beyond any real preferences; a larger file is refused unread rather than held in memory.
constexpr std::size_t maxFileSize = 4 * 1024 * 1024;

// The defaults' file is the app's own, so its troubles go to the app's persistence records.
const os::Logger& persistenceLog() {
    static const os::Logger logger{stashbay::build::bundleIdentifier, "persistence"};
    return logger;
}

}  // namespace

struct UserDefaults::FileReading {
    FileKeeper::Contents found;
    DecodedFile file;
};

UserDefaults::FileReading UserDefaults::readFile(const FileKeeper& keeper) {
    using Reading = FileKeeper::Reading;
    FileReading reading{keeper.read(), {}};
    auto& found = reading.found;
    // The bytes (up to maxFileSize) go with this scope rather than live on through a write.
    const std::string bytes = std::move(found.bytes);
    if (found.reading != Reading::taken) return reading;
    if (auto decoded = decodeFile(bytes)) {
        reading.file = std::move(*decoded);
        if (reading.file.lossy) found.reading = Reading::lossy;
    } else {
        found.reading = Reading::unreadable;
        found.error = Error(cocoaErrorDomain, CocoaError::coderReadCorrupt, "not a JSON object");
    }
    return reading;
}

namespace {

std::string problemOf(const FileKeeper::Contents& found) {
    return found.error ? found.error->localizedDescription() : std::string("unknown");
}

}  // namespace

void UserDefaults::reset(std::optional<fs::path> persistFile) {
    using Reading = FileKeeper::Reading;
    std::lock_guard lock(mutex_);
    values_.clear();
    observers_ = std::make_shared<detail::DefaultsObservers>();
    file_.reset();
    ownWrites_.clear();
    failingWrite_.reset();
    if (!persistFile) return;
    file_.emplace(std::move(*persistFile), maxFileSize);
    auto reading = readFile(*file_);
    file_->loaded(reading.found.reading);
    switch (reading.found.reading) {
        case Reading::missing: return;
        case Reading::taken:
        case Reading::lossy: values_ = std::move(reading.file.values); return;
        case Reading::unreadable:
        case Reading::failed: break;
    }
    // Not missing: the writes read it again, and none replaces it unread.
    std::string path = file_->file().string();
    persistenceLog().error("The user defaults file %s could not be read (%s); starting with empty defaults", path,
                           problemOf(reading.found));
}

void UserDefaults::takeFileLocked(FileReading& reading) {
    using Reading = FileKeeper::Reading;
    const bool failedBefore = file_->loadFailed();
    file_->loaded(reading.found.reading);
    switch (reading.found.reading) {
        case Reading::taken:
        case Reading::lossy:
            values_ = std::move(reading.file.values);
            if (failedBefore) {
                std::string path = file_->file().string();
                persistenceLog().info("The user defaults file %s can be read now; taking its values", path);
            }
            break;
        // Removed meanwhile: only what this process set is left.
        case Reading::missing: values_.clear(); break;
        // What was known last stays.
        case Reading::unreadable:
        case Reading::failed: return;
    }
    for (const auto& [key, value] : ownWrites_) {
        values_.erase(key);
        if (value) values_.emplace(key, *value);
    }
}

cf::Value::Dictionary UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    return values_;
}

void UserDefaults::set(const cf::Value& value, const std::string& key) {
    if (holdsObject(value))
        throw std::invalid_argument("Attempt to insert a value that is not a property list for key " + key);
    write(key, value);
}

void UserDefaults::removeObject(const std::string& key) { write(key, std::nullopt); }

void UserDefaults::write(const std::string& key, std::optional<cf::Value> value) {
    std::optional<cf::Value> oldValue;
    std::shared_ptr<detail::DefaultsObservers> observers;
    {
        std::lock_guard lock(mutex_);
        // The file as it is now, so that the write changes only this process's keys and the
        // observers see the value it replaces.
        std::optional<FileReading> reading;
        if (file_) {
            reading = readFile(*file_);
            takeFileLocked(*reading);
        }
        if (auto it = values_.find(key); it != values_.end()) {
            oldValue = std::move(it->second);
            values_.erase(it);
        }
        if (value) values_.emplace(key, *value);
        ownWrites_[key] = value;
        if (reading) persistLocked(*reading);
        observers = observers_;
    }
    observers->notify(key, oldValue, value);
}

void UserDefaults::persistLocked(const FileReading& reading) {
    using Reading = FileKeeper::Reading;
    std::string path = file_->file().string();
    // Nothing is written that the reader would refuse, and nothing is kept aside for it.
    std::string data;
    try {
        data = encodeFile(values_, file_->readLimit());
    } catch (const Error& error) {
        recordFailedWriteLocked(WriteFailure::notSaved, error.localizedDescription());
        return;
    }
    // A file the system would not read is not written over; one that could not be taken, or
    // that holds values this write would lose, is kept first.
    std::optional<fs::path> kept;
    try {
        kept = file_->keepBeforeWrite(reading.found);
    } catch (const Error& error) {
        // The values stay in memory and the next write tries again.
        switch (reading.found.reading) {
            case Reading::failed: recordFailedWriteLocked(WriteFailure::notRead, problemOf(reading.found)); return;
            case Reading::lossy:
                recordFailedWriteLocked(WriteFailure::originalNotKept, error.localizedDescription());
                return;
            default: recordFailedWriteLocked(WriteFailure::unreadableNotKept, error.localizedDescription()); return;
        }
    }
    try {
        file_->write(data, kept, [&path](const Error& putBackError) {
            persistenceLog().error("The user defaults file %s stays kept (%@)", path, putBackError);
        });
    } catch (const Error& error) {
        // The values stay in memory and the next write tries again; the kept file is back in its
        // place, to be kept again then.
        recordFailedWriteLocked(WriteFailure::notSaved, error.localizedDescription());
        return;
    }
    if (kept) {
        std::string keptPath = kept->string();
        if (reading.found.reading == Reading::lossy)
            persistenceLog().error("The user defaults file %s held values a rewrite would lose; kept it as %s", path,
                                   keptPath);
        else
            persistenceLog().error("The user defaults file %s could not be read; kept it as %s", path, keptPath);
    }
    file_->replaced();
    if (failingWrite_) {
        persistenceLog().info("The user defaults file %s was saved again", path);
        failingWrite_.reset();
    }
}

// The first failure, and one for another reason, is an error record; the same failure again is a
// debug record, so that a folder that stays read-only does not fill the log with one per change.
void UserDefaults::recordFailedWriteLocked(WriteFailure failure, const std::string& reason) {
    std::string path = file_->file().string();
    const bool repeated = failingWrite_ && failingWrite_->first == failure && failingWrite_->second == reason;
    failingWrite_ = std::pair(failure, reason);
    if (repeated) {
        persistenceLog().debug("The user defaults file %s still could not be saved (%s)", path, reason);
        return;
    }
    switch (failure) {
        case WriteFailure::notRead:
            persistenceLog().error("The user defaults file %s could not be read (%s); not saving over it", path,
                                   reason);
            return;
        case WriteFailure::unreadableNotKept:
            persistenceLog().error("The unreadable user defaults file %s could not be kept (%s); not saving over it",
                                   path, reason);
            return;
        case WriteFailure::originalNotKept:
            persistenceLog().error(
                "The user defaults file %s holds values a rewrite would lose and could not be kept (%s); not saving "
                "over it",
                path, reason);
            return;
        case WriteFailure::notSaved:
            persistenceLog().error(
                "The user defaults file %s could not be saved (%s); the values stay in memory and are written at "
                "the next change",
                path, reason);
            return;
    }
}

}  // namespace ns
