#pragma once

#include <filesystem>

namespace files {

// Renames `from` to `to` unless something stands at `to`: 0, or the system's error (EEXIST when
// something does). On a file system without the exclusive rename a new link is made exclusively
// instead; should the old name then not go, the new one is taken back and the error answered.
int renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Syncs a folder, so that a rename in it is on disk: without this a power cut can bring back the
// file a rename replaced. False when the system could not (a file system that cannot sync a folder
// still holds the renamed file, so that is no failure of the rename).
bool syncFolder(const std::filesystem::path& folder);

}  // namespace files
