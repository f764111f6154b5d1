#include "macos/AppKit/Application.hpp"
#include "macos/AppKit/Workspace.hpp"
#include "macos/Foundation/Bundle.hpp"
#include "macos/Foundation/FileManager.hpp"
#include "macos/Foundation/NotificationCenter.hpp"
#include "macos/Foundation/UserDefaults.hpp"
#include "macos/ServiceManagement/AppService.hpp"
#include "macos/SimulatedMac/SimulatedMac.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

fs::path freshFolder(const std::string& name) {
    // One folder per process: ctest runs the cases of one suite side by side.
    auto folder = fs::temp_directory_path() / ("stashbay-simulated-mac-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

struct NextBoot {
    const char* how;
    std::function<void(std::optional<sim::SimulatedMac>&)> boot;
};

void PrintTo(const NextBoot& b, std::ostream* os) { *os << b.how; }

class SharedObjectsAtBoot : public ::testing::TestWithParam<NextBoot> {};

struct NoDelegate final : ns::ApplicationDelegate {};

}  // namespace

// Whatever one Mac left in the process's shared objects, the next boots without it: after a
// restart as after a Mac made once the first has ended.
TEST_P(SharedObjectsAtBoot, HoldNothingTheMacBeforeLeft) {
    const auto folder = freshFolder("boot");
    std::optional<sim::SimulatedMac> mac;
    mac.emplace();
    ns::UserDefaults::resetStandard(folder / "defaults.json");
    ns::UserDefaults::standard().set(cf::Value(true), "hasCompletedOnboarding");
    sm::AppService::mainApp().registerService();
    ns::Bundle::main().setInfoDictionaryValue("CFBundleShortVersionString", cf::Value("0.1"));
    auto onDefault = ns::NotificationCenter::defaultCenter().addObserver("", nullptr, [](const ns::Notification&) {});
    auto onWorkspace =
        ns::Workspace::shared().notificationCenter().addObserver("", nullptr, [](const ns::Notification&) {});
    auto delegate = std::make_shared<NoDelegate>();
    ns::Application::shared().setDelegate(delegate);
    fs::remove(folder / "defaults.json");
    ns::FileFaults fullDisk;
    fullDisk.writeFailsAfterBytes = 0;
    ns::FileManager::defaultManager().setFaults(fullDisk);

    GetParam().boot(mac);

    EXPECT_TRUE(ns::UserDefaults::standard().dictionaryRepresentation().empty());
    ns::UserDefaults::standard().set(cf::Value(true), "hasCompletedOnboarding");
    EXPECT_FALSE(fs::exists(folder / "defaults.json")) << "the defaults live in memory";
    EXPECT_EQ(sm::AppService::mainApp().status(), sm::AppService::Status::notRegistered);
    EXPECT_EQ(ns::Bundle::main().infoDictionary(), ns::Bundle::builtInInfoDictionary());
    EXPECT_EQ(ns::NotificationCenter::defaultCenter().observerCount(), 0u);
    EXPECT_EQ(ns::Workspace::shared().notificationCenter().observerCount(), 0u);
    EXPECT_EQ(ns::Application::shared().delegate(), nullptr) << "a new application object";
    EXPECT_NO_THROW(ns::FileManager::defaultManager().writeAtomically(folder / "a.json", "{}")) << "a whole disk";
    fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(SimulatedMac, SharedObjectsAtBoot,
                         ::testing::Values(NextBoot{"restart", [](auto& mac) { mac->restart(); }},
                                           NextBoot{"anotherMac",
                                                    [](auto& mac) {
                                                        mac.reset();
                                                        mac.emplace();
                                                    }}),
                         [](const auto& info) { return std::string(info.param.how); });

// The file manager names its temporary files from the Mac's source of chance, so that a seed
// replays them; a restart starts the source again, and once the Mac has ended the system's own
// randomness names them.
TEST(SimulatedMacChance, NamesTheFileManagersTemporaryFilesWhileTheMacLives) {
    const auto folder = freshFolder("chance");
    auto& files = ns::FileManager::defaultManager();
    std::vector<std::string> named;
    files.setSyncRecorder([&](const fs::path& path) {
        if (path.filename().string().starts_with(".a.json.tmp")) named.push_back(path.filename().string());
    });
    auto twoWrites = [&] {
        named.clear();
        files.writeAtomically(folder / "a.json", "one");
        files.writeAtomically(folder / "a.json", "two");
        return named;
    };
    auto drawnFrom = [](std::uint64_t seed) {
        std::mt19937_64 random(seed);
        const auto first = random();
        const auto second = random();
        return std::vector<std::string>{".a.json.tmp" + std::to_string(first), ".a.json.tmp" + std::to_string(second)};
    };
    {
        sim::SimulatedMac mac;
        mac.seedRandom(7);
        EXPECT_EQ(twoWrites(), drawnFrom(7));
        mac.restart();
        EXPECT_EQ(twoWrites(), drawnFrom(0));
    }
    EXPECT_EQ(twoWrites().size(), 2u);
    EXPECT_EQ(ns::FileManager::defaultManager().contents(folder / "a.json"), "two");
    files.reset();
    fs::remove_all(folder);
}

// A restart replaces the world, not the loop: what runs on the loop runs on, while the actions the
// old world scheduled go with it.
TEST(SimulatedMacRestart, KeepsTheLoopAndWhatRunsOnIt) {
    sim::SimulatedMac mac;
    runtime::ManualLoop& loop = mac.loop();
    bool timerFired = false;
    bool oldWorldActed = false;
    loop.loop().scheduleTimer(loop.now() + 1s, [&] { timerFired = true; });
    mac.world().schedule(1s, [&] { oldWorldActed = true; });

    mac.restart();
    loop.advance(1s);

    EXPECT_EQ(&mac.loop(), &loop);
    EXPECT_TRUE(timerFired);
    EXPECT_FALSE(oldWorldActed);
}
