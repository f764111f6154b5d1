#pragma once

#include "Models/IconArrangement.hpp"
#include "macos/Foundation/FileKeeper.hpp"
#include "stashbay/runtime/Executor.hpp"
#include "stashbay/runtime/Task.hpp"

#include <filesystem>
#include <optional>
#include <vector>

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
    // cache and file. The arrangement written is the whole of it: moves not yet saved are dropped.
    runtime::Task<void> save(IconArrangement arrangement);
    // Saves a person's move onto the file as it is now: reads it again, applies every move not yet
    // saved, this one last, onto the arrangement it holds (the empty one when there is no file; the
    // one cached when the file cannot be taken and is kept aside), and writes that as save() does,
    // answering it. When that throws, the moves stay to be applied by the next one; once they are
    // written they are forgotten, never applied twice. So a person's edit of the file and another
    // instance's moves stay, and a move made while the file could not be read or written is not
    // lost. Throws as save() does.
    runtime::Task<IconArrangement> saveMove(IconArrangement::Move move);
    // Forgets the cache and the moves not yet saved, and deletes the file, if any. Throws the
    // deletion error.
    runtime::Task<void> clear();
    // Forgets the cache only; the next load reads the file.
    runtime::Task<void> invalidateCache();

    // Where the arrangement is kept; none without an Application Support folder. Set when the
    // store is made and never changed, so any executor may ask.
    std::optional<std::filesystem::path> file() const;

private:
    // The file's arrangement, cached and logged; nothing when there is no file. Throws as load.
    std::optional<IconArrangement> loadFile();
    // A save after its read: writes `arrangement`, with the file's `unknownMembers`, over what the
    // read found, and caches it.
    void write(const IconArrangement& arrangement, const ns::FileKeeper::Contents& found,
               const nlohmann::json& unknownMembers);

    runtime::SerialExecutor executor_{"ArrangementStore"};
    // Absent when the user has no Application Support folder: nothing is read or written then.
    std::optional<ns::FileKeeper> file_;
    std::optional<IconArrangement> cachedArrangement_;
    // The moves saveMove has not written yet, in the order they were made.
    std::vector<IconArrangement::Move> unsavedMoves_;
};

}  // namespace stashbay
