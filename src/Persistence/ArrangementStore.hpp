#pragma once

#include "Models/IconArrangement.hpp"
#include "macos/Foundation/FileKeeper.hpp"
#include "stashbay/runtime/Executor.hpp"
#include "stashbay/runtime/Task.hpp"

#include <filesystem>
#include <optional>

namespace stashbay {

// Keeps the user's arrangement in "<Application Support>/app.stashbay.Stashbay/arrangement.json"
// and the last arrangement read or written in memory. An actor: every operation runs on the
// store's own serial executor, so calls never interleave inside an operation.
//
// The store must outlive the tasks it hands out; its owner awaits them.
class ArrangementStore {
public:
    // Creates the folder (failures are ignored: a later save reports its own error).
    ArrangementStore();
    ArrangementStore(const ArrangementStore&) = delete;
    ArrangementStore& operator=(const ArrangementStore&) = delete;

    // The cached arrangement, else the decoded file, else (no file) the empty arrangement,
    // which is not cached. A file that is there but cannot be read is not "no file": throws the
    // read error with the system's reason (ns::Error; also for a file over 4 MiB, refused unread,
    // and when the system cannot say whether there is one) or a DecodingError; caches nothing
    // then and leaves the file alone.
    runtime::Task<IconArrangement> load();
    // After a load that failed, while nothing has been saved over the file since: the file again,
    // answered (and cached, as a load does) when it loads now; nothing when there was no failed
    // load, when there is no file now, or when it still fails.
    runtime::Task<std::optional<IconArrangement>> reloadIfLoadFailed();
    // Reads the file again, then writes the arrangement atomically (through a symbolic link to a
    // regular file, keeping the file's mode and owner, making the folder again when it went away)
    // and caches it. Members of the file that this version does not know are written back beside
    // it; a file holding what the rewrite would lose anyway is first moved aside to
    // "arrangement.json.original-<date>", and one that cannot be decoded (or is over 4 MiB) to
    // "arrangement.json.unreadable-<date>", the move logged once the new file is written; a failed
    // move throws and nothing is written, and a failed write puts the kept file back. Nothing is
    // written over a file the system would not read, nor, after a failed load, over one that loads
    // now (the caller loads it first). Writes indented, or compact when that would be over the
    // 4 MiB the reader takes. Throws EncodingError or ns::Error (saying why), keeping the previous
    // cache and file.
    runtime::Task<void> save(IconArrangement arrangement);
    // Forgets the cache and deletes the file, if any. Throws the deletion error.
    runtime::Task<void> clear();
    // Forgets the cache only; the next load reads the file.
    runtime::Task<void> invalidateCache();

    // Where the arrangement is kept; none without an Application Support folder. Set when the
    // store is made and never changed, so any executor may ask.
    std::optional<std::filesystem::path> file() const;

private:
    // The file's arrangement, cached and logged; nothing when there is no file. Throws as load.
    std::optional<IconArrangement> loadFile();

    runtime::SerialExecutor executor_{"ArrangementStore"};
    // Absent when the user has no Application Support folder: nothing is read or written then.
    std::optional<ns::FileKeeper> file_;
    std::optional<IconArrangement> cachedArrangement_;
};

}  // namespace stashbay
