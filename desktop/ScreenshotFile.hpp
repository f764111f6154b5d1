#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace desktop {

// Why a screenshot's file could not be written: the reason alone, as "it is a fifo, not a regular
// file" or "No space left on device"; the caller names the file.
class ScreenshotFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A screenshot's file is made anew and replaces only a regular file. Nothing else at its path (a
// folder, a device, a fifo, a socket, or a link to one) is ever written into, waited on or
// removed. The file manager's stores are written the same way (files::writeAtomically).
struct ScreenshotFile {
    // Why nothing may be written at `path` as it is now, or nothing when it may: nothing is there,
    // or a regular file, or a link to one or to nothing (not another user's link in a shared
    // folder, which is not followed).
    static std::optional<std::string> problemAt(const std::filesystem::path& path);

    // Writes `bytes` into a new file beside the one at `path` (beside the file a link there points
    // to, and the link stays), then renames it over that one and syncs the folder: until then, and
    // on any failure, what was there stays whole. Until it is whole the new file is readable by
    // this user alone; then it takes the mode of the one it replaces (never its setuid, setgid or
    // sticky bit), and its owner where this process may give it; a new picture's mode is 0666
    // less the umask. `synced` hears the new file once synced, then its folder (a test's seam).
    // Throws ScreenshotFileError.
    static void write(const std::filesystem::path& path, std::string_view bytes,
                      const std::function<void(const std::filesystem::path&)>& synced = {});
};

}  // namespace desktop
