#pragma once

#include <QApplication>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace stashbay::testing {

// Qt keeps files in XDG_RUNTIME_DIR and, without a usable one (a folder of this user's, 0700),
// makes one in the temporary folder that outlives the tests: they give it a folder of their own
// instead, removed when the process ends.
inline void useRuntimeFolderOfTheirOwn() {
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (value && std::filesystem::path(value).is_absolute() && ::stat(value, &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid == ::geteuid() && (info.st_mode & 0777) == 0700)
        return;
    static std::string folder = (std::filesystem::temp_directory_path() / "stashbay-tests-runtime-XXXXXX").string();
    if (!::mkdtemp(folder.data())) return;
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
}

// The views need a Qt application; the offscreen platform draws without a display.
inline void ensureQtApplication() {
    if (QApplication::instance()) return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Update requests come at Qt's next turn, not a few milliseconds of real time later.
    ::setenv("QT_QPA_UPDATE_IDLE_TIME", "0", 1);
    useRuntimeFolderOfTheirOwn();
    static int argc = 1;
    static char name[] = "stashbay_tests";
    static char* argv[] = {name, nullptr};
    // Kept for the life of the process: destroying it among the static destructors crashes Qt.
    static QApplication* application = new QApplication(argc, argv);
    (void)application;
}

}  // namespace stashbay::testing
