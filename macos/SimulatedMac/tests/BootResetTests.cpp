#include "macos/SimulatedMac/SimulatedMac.hpp"
#include "macos/sim/BootReset.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

// A boot puts the shared objects back stage by stage, whatever order they were made in; one made
// under a booted Mac is put back at once; a shut-down puts back only what goes with the world.
TEST(BootResets, RunStageByStageAtOnceForAnObjectMadeAfterABootAndOnlyWithTheWorldAtShutDown) {
    static std::vector<std::string> ran;
    sim::SimulatedMac mac;
    static const sim::BootReset application{sim::BootStage::application, sim::AtShutDown::reset,
                                            [] { ran.push_back("application"); }};
    static const sim::BootReset state{sim::BootStage::state, [] { ran.push_back("state"); }};
    static const sim::BootReset observers{sim::BootStage::observers, sim::AtShutDown::reset,
                                          [] { ran.push_back("observers"); }};
    static const sim::BootReset throughItsAccessor{sim::BootStage::state, [] { ran.push_back("accessor"); },
                                                   [] { ran.push_back("made after boot"); }};
    EXPECT_EQ(ran, (std::vector<std::string>{"application", "state", "observers", "made after boot"}))
        << "each made under a booted Mac, each put back as it is made";

    ran.clear();
    mac.restart();
    EXPECT_EQ(ran,
              (std::vector<std::string>{"observers", "application", "observers", "state", "accessor", "application"}))
        << "the shut-down, then the boot";
}

namespace {

// The stand-ins: every folder of macos/ but the values, the menus and key codes, the world, the
// window-image library and the simulated Mac itself.
std::vector<fs::path> standInSources() {
    const fs::path macos = STASHBAY_MACOS_DIR;
    const std::set<std::string> notStandIns{"values", "KeyCodes", "Menus", "sim", "WindowImage", "SimulatedMac"};
    std::vector<fs::path> files;
    for (const auto& folder : fs::directory_iterator(macos)) {
        if (!folder.is_directory() || notStandIns.count(folder.path().filename().string())) continue;
        for (const char* part : {"src", "include"}) {
            if (!fs::exists(folder.path() / part)) continue;
            for (const auto& file : fs::recursive_directory_iterator(folder.path() / part)) {
                const auto ext = file.path().extension();
                if (file.is_regular_file() && (ext == ".cpp" || ext == ".hpp")) files.push_back(file.path());
            }
        }
    }
    return files;
}

std::vector<std::string> linesWithoutComments(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.find("//")));
    return lines;
}

struct SharedObject {
    std::string file;  // relative to macos/
    std::string name;
    std::size_t line = 0;  // from 0
    bool local = false;
};

// An object that lives as long as the process, found by its declaration on one line (as the
// sources are formatted): a static, thread_local or inline object in a function or class (`local`),
// or one at namespace scope. Its name ends the line, after its type (template arguments and
// function types included) and before an extent or an initializer; a function's declaration ends
// in its parameters or a keyword after them instead. A constant (const or constexpr before its
// type) holds nothing; a const among its template arguments does not make one.
struct Declared {
    std::string name;
    bool local = false;
};
std::optional<Declared> sharedObjectDeclaredOn(const std::string& line) {
    static const std::string name =
        R"((?!(?:noexcept|override|final|const|volatile)\b)(\w+)\s*(?:\[[^\]]*\])?\s*(?:\{.*\}|=.*)?;\s*$)";
    static const std::regex local(R"(^\s+(?:(?:static|thread_local|inline)\s+)+[^;={}]+?\s+)" + name);
    // Not a statement, an alias or a declaration of a type, a template or what is defined elsewhere.
    static const std::regex atNamespace(
        R"(^(?:(?:static|thread_local|inline)\s+)*)"
        R"((?!(?:using|namespace|return|typedef|class|struct|union|enum|extern|template|friend|concept)\b))"
        R"(\w[^;={}]*?\s+)" +
        name);
    static const std::regex constant(R"(^\s*(?:(?:static|thread_local|inline)\s+)*(?:const|constexpr)\b)");
    std::smatch m;
    if (std::regex_search(line, constant)) return std::nullopt;
    if (std::regex_match(line, m, local)) return Declared{m[1], true};
    if (std::regex_match(line, m, atNamespace)) return Declared{m[1], false};
    return std::nullopt;
}

std::vector<SharedObject> sharedObjectsIn(const fs::path& file, const std::vector<std::string>& lines) {
    std::vector<SharedObject> found;
    const auto relative = fs::relative(file, STASHBAY_MACOS_DIR).generic_string();
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (const auto declared = sharedObjectDeclaredOn(lines[i]))
            found.push_back({relative, declared->name, i, declared->local});
    return found;
}

// Whether a registration puts the object back: one that names it, or, for an object in a function,
// the one made right after it there (a reset that goes through the object's accessor).
bool registers(const SharedObject& object, const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    const std::regex named("\\b" + object.name + "\\b");
    for (auto at = text.find("sim::BootReset "); at != std::string::npos; at = text.find("sim::BootReset ", at + 1)) {
        auto end = text.find('{', at);
        for (int depth = 0; end < text.size(); ++end) {
            if (text[end] == '{') ++depth;
            if (text[end] == '}' && --depth == 0) break;
        }
        if (std::regex_search(text.substr(at, end - at), named)) return true;
    }
    if (!object.local) return false;
    int depth = 0;
    for (auto i = object.line + 1; i < lines.size(); ++i) {
        if (lines[i].find("sim::BootReset ") != std::string::npos) return true;
        // The reset goes with an object made in between.
        if (sharedObjectDeclaredOn(lines[i])) return false;
        for (char c : lines[i]) depth += c == '{' ? 1 : c == '}' ? -1 : 0;
        if (depth < 0) return false;
    }
    return false;
}

// Kept for the whole process on purpose, and why: none holds anything of one Mac.
struct Kept {
    const char* file;
    const char* name;
    const char* why;
};
const Kept keptForTheProcess[] = {
    {"AppKit/src/Image.cpp", "c", "the app's named images, registered once like a bundle's resources"},
    {"AppKit/src/Workspace.cpp", "workspace", "holds nothing: it answers from the world"},
    {"Foundation/src/NotificationCenter.cpp", "queue", "the main operation queue holds nothing"},
    {"Dispatch/src/Queue.cpp", "queue", "holds nothing: its blocks are the loop's jobs"},
    {"os/src/Logger.cpp", "store", "the process's log, which a capture reads across boots"},
    {"os/src/Logger.cpp", "lowestReadLevel", "follows the log store's captures"},
    {"Observation/src/Observation.cpp", "stack", "holds a tracking's reads only while it runs"},
    {"CoreGraphics/src/WindowImage.cpp", "libraryAllowed", "the window-image library is loaded once, for good"},
    {"CoreGraphics/src/WindowImage.cpp", "libraryMutex", "the window-image library is loaded once, for good"},
    {"CoreGraphics/src/WindowImage.cpp", "libraryLoaded", "the window-image library is loaded once, for good"},
};

}  // namespace

// What the scan of the stand-ins' sources takes for a shared object: every form of one, whatever
// its type says, and no constant, function, alias or member.
TEST(SharedObjectsAtBootRegistration, TheScanTakesEveryDeclarationOfAnObjectAndNoConstantOrFunction) {
    struct Row {
        const char* line;
        // The object's name, none when the line declares none.
        const char* object;
        bool local;
    };
    const Row rows[] = {
        {"    static Bundle bundle;", "bundle", true},
        {"    thread_local std::vector<std::vector<Access>> stack;", "stack", true},
        {"    static std::atomic<int> level{static_cast<int>(LogLevel::error)};", "level", true},
        {"    static std::vector<std::shared_ptr<const Image>> images;", "images", true},
        {"    static std::function<void(const Event&)> hook;", "hook", true},
        {"    static Rect recent[4];", "recent", true},
        {"std::once_flag chosen;", "chosen", false},
        {"static Cache cache = Cache(4);", "cache", false},
        {"inline std::vector<int> registry;", "registry", false},
        {"    static const os::Logger logger{bundleIdentifier, \"persistence\"};", nullptr, false},
        {"    static constexpr int limit = 3;", nullptr, false},
        {"inline constexpr const char* title = \"AXTitle\";", nullptr, false},
        {"const std::string name = \"x\";", nullptr, false},
        {"    static std::optional<Image> named(const std::string& name);", nullptr, false},
        {"    static void reset();", nullptr, false},
        {"    static Foo make(Bar bar) noexcept;", nullptr, false},
        {"Rect flipped(const Rect& rect, Float primaryHeight);", nullptr, false},
        {"Foo::Foo() = default;", nullptr, false},
        {"    Foo& operator=(const Foo&) = delete;", nullptr, false},
        {"    int member = 0;", nullptr, false},
        {"    return value;", nullptr, false},
        {"using Ref = std::shared_ptr<const Foo>;", nullptr, false},
        {"namespace fs = std::filesystem;", nullptr, false},
        {"extern int count;", nullptr, false},
        {"enum class Kind : int;", nullptr, false},
        {"struct Foo;", nullptr, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        const auto declared = sharedObjectDeclaredOn(row.line);
        EXPECT_EQ(declared ? declared->name : "", row.object ? row.object : "");
        if (declared && row.object) {
            EXPECT_EQ(declared->local, row.local);
        }
    }
}

// Which objects a reset registers: the one it names, or in a function the one made right before it.
TEST(SharedObjectsAtBootRegistration, AResetRegistersTheObjectItNamesOrInAFunctionTheOneMadeRightBeforeIt) {
    const std::vector<std::string> lines = {
        "Foo& foo() {",
        "    static Foo foo;",
        "    static const sim::BootReset atBoot{sim::BootStage::state, [] { foo.reset(); }};",
        "    return foo;",
        "}",
        "Bar& bar() {",
        "    static Bar bar;",
        "    static const sim::BootReset atBoot{sim::BootStage::state, [] { Bar::resetShared(); }};",
        "    return bar;",
        "}",
        "Pair& pair() {",
        "    static Left left;",
        "    static Right right;",
        "    static const sim::BootReset atBoot{sim::BootStage::state, [] { right.reset(); }};",
        "    return {left, right};",
        "}",
        "Alone& alone() {",
        "    static Alone alone;",
        "    return alone;",
        "}",
        "Next& next() {",
        "    static const sim::BootReset atBoot{sim::BootStage::state, [] { Next::resetShared(); }};",
        "    static Next next;",
        "    return next;",
        "}",
    };
    std::vector<std::pair<std::string, bool>> found;
    for (const auto& object : sharedObjectsIn(fs::path(STASHBAY_MACOS_DIR) / "Probe.cpp", lines))
        found.emplace_back(object.name, registers(object, lines));
    EXPECT_EQ(found,
              (std::vector<std::pair<std::string, bool>>{
                  {"foo", true}, {"bar", true}, {"left", false}, {"right", true}, {"alone", false}, {"next", false}}));
}

// A shared object added to a stand-in carries over from one Mac to the next unless it registers
// how a boot puts it back, beside itself; the few that hold nothing of a Mac are named here with
// the reason. A new one that does neither fails here, named by its file and line.
TEST(SharedObjectsAtBootRegistration, EveryStandInsSharedObjectRegistersItsBootResetOrIsKeptForAReason) {
    std::set<std::pair<std::string, std::string>> kept;
    for (const auto& k : keptForTheProcess) kept.insert({k.file, k.name});
    std::set<std::pair<std::string, std::string>> seen;
    std::size_t registered = 0;
    for (const auto& file : standInSources()) {
        const auto lines = linesWithoutComments(file);
        for (const auto& object : sharedObjectsIn(file, lines)) {
            seen.insert({object.file, object.name});
            const bool resets = registers(object, lines);
            registered += resets;
            EXPECT_TRUE(resets || kept.count({object.file, object.name}))
                << object.file << ":" << object.line + 1 << ": '" << object.name
                << "' lives as long as the process, yet no sim::BootReset beside it puts it back at boot";
        }
    }
    for (const auto& k : keptForTheProcess)
        EXPECT_TRUE(seen.count({k.file, k.name}))
            << k.file << ": '" << k.name << "' (" << k.why << ") is gone; take it off the list";
    EXPECT_GE(registered, 8u) << "the defaults, the login item, the bundle, the file manager, both centres, the "
                                 "window descriptions and the application object";
}
