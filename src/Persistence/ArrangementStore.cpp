#include "Persistence/ArrangementStore.hpp"

#include "Models/DecodingError.hpp"
#include "Persistence/ArrangementDocument.hpp"
#include "Utilities/LoggerExtensions.hpp"
#include "macos/Foundation/Error.hpp"
#include "macos/Foundation/FileManager.hpp"
#include "stashbay/BuildInfo.hpp"

#include <exception>
#include <string>
#include <utility>

namespace stashbay {

namespace {

constexpr const char* fileName = "arrangement.json";

using Reading = ns::FileKeeper::Reading;

// What a read of the file found, and why it could not be loaded.
struct FileReading {
    ns::FileKeeper::Contents found;
    std::optional<ArrangementDocument> document;
    std::exception_ptr error;
};

FileReading readFile(const ns::FileKeeper& file) {
    FileReading reading{file.read(), std::nullopt, nullptr};
    auto& found = reading.found;
    // The bytes (up to the read limit) go with this scope rather than live on through a save's write.
    const std::string bytes = std::move(found.bytes);
    if (found.reading == Reading::taken) {
        try {
            reading.document = ArrangementDocument::read(bytes);
            if (reading.document->lossy()) found.reading = Reading::lossy;
        } catch (const DecodingError&) {
            found.reading = Reading::unreadable;
            reading.error = std::current_exception();
        }
    } else if (found.error) {
        reading.error = std::make_exception_ptr(*found.error);
    }
    return reading;
}

// Members of the file this version does not know, written back with the next save.
nlohmann::json unknownMembersOf(const FileReading& reading) {
    return reading.document ? reading.document->unknownMembers() : nlohmann::json::object();
}

ns::Error noApplicationSupport() {
    return ns::Error(ns::cocoaErrorDomain, ns::CocoaError::fileNoSuchFile,
                     "The arrangement could not be saved because there is no Application Support folder.");
}

}  // namespace

ArrangementStore::ArrangementStore() {
    auto& fileManager = ns::FileManager::defaultManager();
    auto bases = fileManager.urls(ns::SearchPathDirectory::applicationSupport, ns::SearchPathDomainMask::user);
    if (bases.empty()) {
        // The platform always has one; here a user without a data folder gets an empty
        // arrangement on every load and an error on every save.
        log::persistence().error("No Application Support folder; the arrangement will not be saved");
        return;
    }
    auto folder = bases.front() / build::bundleIdentifier;
    try {
        fileManager.createDirectory(folder, /*withIntermediateDirectories=*/true);
    } catch (const ns::Error&) {
        // Ignored on purpose: save() makes it again, or reports why it could not.
    }
    // A larger file is refused unread rather than held in memory, and nothing larger is written.
    file_.emplace(folder / fileName, ArrangementDocument::maxFileSize);
    std::string path = file_->file().string();
    log::persistence().debug("ArrangementStore path: %s", path);
}

std::optional<IconArrangement> ArrangementStore::loadFile() {
    auto reading = readFile(*file_);
    file_->loaded(reading.found.reading);
    if (reading.error) std::rethrow_exception(reading.error);
    if (!reading.document) return std::nullopt;
    cachedArrangement_ = reading.document->arrangement();
    long count = static_cast<long>(cachedArrangement_->assignments().size());
    log::persistence().info("Loaded arrangement with %ld assignments", count);
    return cachedArrangement_;
}

runtime::Task<IconArrangement> ArrangementStore::load() {
    co_await runtime::hopTo(executor_);
    runtime::assertIsolated(executor_, "ArrangementStore.load");
    if (cachedArrangement_) co_return *cachedArrangement_;
    std::optional<IconArrangement> loaded;
    if (file_) loaded = loadFile();
    if (!loaded) {
        log::persistence().info("No arrangement file found; returning empty arrangement");
        co_return IconArrangement::empty();
    }
    co_return std::move(*loaded);
}

runtime::Task<std::optional<IconArrangement>> ArrangementStore::reloadIfLoadFailed() {
    co_await runtime::hopTo(executor_);
    runtime::assertIsolated(executor_, "ArrangementStore.reloadIfLoadFailed");
    if (!file_ || !file_->loadFailed()) co_return std::nullopt;
    std::optional<IconArrangement> loaded;
    try {
        loaded = loadFile();
    } catch (const std::exception&) {
        // Still failing: the failed load reported it, and the save says why it does not write.
    }
    co_return loaded;
}

runtime::Task<void> ArrangementStore::save(IconArrangement arrangement) {
    co_await runtime::hopTo(executor_);
    runtime::assertIsolated(executor_, "ArrangementStore.save");
    if (!file_) throw noApplicationSupport();
    // The file as it is now: what it holds besides this version's form goes back into it, and
    // what cannot is kept.
    auto reading = readFile(*file_);
    if (reading.document && file_->loadFailed())
        // The arrangement was made without the file, which can be read now: the caller loads it.
        throw ns::Error(ns::cocoaErrorDomain, ns::CocoaError::fileWriteUnknown,
                        "The arrangement file \"" + file_->file().string() +
                            "\" could not be loaded before and can be now; not saving over it before it is loaded");
    write(arrangement, reading.found, unknownMembersOf(reading));
    unsavedMoves_.clear();
}

runtime::Task<IconArrangement> ArrangementStore::saveMove(IconArrangement::Move move) {
    co_await runtime::hopTo(executor_);
    runtime::assertIsolated(executor_, "ArrangementStore.saveMove");
    if (!file_) throw noApplicationSupport();
    unsavedMoves_.push_back(std::move(move));
    auto reading = readFile(*file_);
    // What the moves go onto: the file's arrangement, none when there is no file, and what was
    // last read or saved when the file cannot be taken (it is kept aside, or not written over).
    IconArrangement arrangement = reading.document ? reading.document->arrangement()
                                  : reading.found.reading == Reading::missing
                                      ? IconArrangement::empty()
                                      : cachedArrangement_.value_or(IconArrangement::empty());
    for (const auto& unsaved : unsavedMoves_) arrangement.apply(unsaved);
    write(arrangement, reading.found, unknownMembersOf(reading));
    const long earlier = static_cast<long>(unsavedMoves_.size()) - 1;
    unsavedMoves_.clear();
    if (earlier > 0) {
        std::string path = file_->file().string();
        log::persistence().info(
            "The arrangement file %s was saved again, with the %ld moves that could not be saved before", path,
            earlier);
    }
    co_return arrangement;
}

void ArrangementStore::write(const IconArrangement& arrangement, const ns::FileKeeper::Contents& found,
                             const nlohmann::json& unknownMembers) {
    const std::string path = file_->file().string();
    std::string data = ArrangementDocument::write(arrangement, unknownMembers, file_->readLimit());
    // Throws, moving nothing, for a file the system would not read or one that cannot be kept.
    std::optional<std::filesystem::path> kept = file_->keepBeforeWrite(found);
    // A failed save leaves things as they were: the kept file goes back, to be kept next time.
    file_->write(data, kept, [&kept](const ns::Error& error) {
        std::string keptPath = kept->string();
        log::persistence().error("The arrangement file that could not be read stays kept as %s (%@)", keptPath, error);
    });
    if (kept) {
        std::string keptPath = kept->string();
        if (found.reading == Reading::lossy)
            log::persistence().error("The arrangement file %s held what a rewrite would lose; kept it as %s", path,
                                     keptPath);
        else
            log::persistence().error("The arrangement file %s could not be read; kept it as %s", path, keptPath);
    }
    file_->replaced();
    cachedArrangement_ = arrangement;
    long count = static_cast<long>(arrangement.assignments().size());
    log::persistence().info("Saved arrangement with %ld assignments", count);
}

runtime::Task<void> ArrangementStore::clear() {
    co_await runtime::hopTo(executor_);
    runtime::assertIsolated(executor_, "ArrangementStore.clear");
    cachedArrangement_.reset();
    unsavedMoves_.clear();
    if (!file_) co_return;
    auto& fileManager = ns::FileManager::defaultManager();
    // A file the system will not say is there is not taken for none: that throws.
    if (fileManager.fileExistsChecked(file_->file())) {
        fileManager.removeItem(file_->file());
        log::persistence().info("Cleared arrangement file");
    }
    file_->replaced();
}

runtime::Task<void> ArrangementStore::invalidateCache() {
    co_await runtime::hopTo(executor_);
    runtime::assertIsolated(executor_, "ArrangementStore.invalidateCache");
    cachedArrangement_.reset();
}

std::optional<std::filesystem::path> ArrangementStore::file() const {
    if (!file_) return std::nullopt;
    return file_->file();
}

}  // namespace stashbay
