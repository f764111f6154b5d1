#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace files {

// The name of a temporary file for the file named `targetName`: ".<name>.tmp<digits>". Where that
// would be longer than `longestName` bytes, the part taken from the target's name is cut short at
// the start of a UTF-8 character, so that any name the system takes for the file can be written.
// (Two long names that differ only past the cut then share their temporary files' names; each
// temporary file is made exclusively, so this costs at most a fresh draw.)
std::string temporaryName(std::string_view targetName, std::string_view digits, std::size_t longestName);

// Whether `name` is one a write of `targetName` makes (with any digits), or one that an earlier
// version made: ".<name>.tmp<digits>" in full, or a picture's ".<name>.<8 hex digits>.tmp".
bool isTemporaryNameOf(std::string_view name, std::string_view targetName, std::size_t longestName);

// The longest name a file in `folder` may have: the system's answer, else NAME_MAX.
std::size_t longestNameIn(const std::filesystem::path& folder);

// Removes the regular files beside `target` with its temporary names that were last written
// before this process started: an earlier process's leftovers (one that crashed mid-write). A
// newer one may be another process's write in flight, and stays.
void removeStaleTemporaryFiles(const std::filesystem::path& target);

}  // namespace files
