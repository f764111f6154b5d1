#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace files {

// The name of a temporary file for the file named `targetName`: ".<name>.tmp<digits>".
std::string temporaryName(std::string_view targetName, std::string_view digits);

// Whether `name` is one a write of `targetName` makes (with any digits), or one that the
// screenshots' own writer made before there was one writer: ".<name>.<8 hex digits>.tmp".
bool isTemporaryNameOf(std::string_view name, std::string_view targetName);

// Removes the regular files beside `target` with its temporary names that were last written
// before this process started: an earlier process's leftovers (one that crashed mid-write). A
// newer one may be another process's write in flight, and stays.
void removeStaleTemporaryFiles(const std::filesystem::path& target);

}  // namespace files
