// The simulated Mac on screen: boots the world from a scenario, launches Stashbay in it as a login
// would, and shows the desktop in a window, or follows a script headless on Qt's offscreen
// platform. This program stands in for the platform; the app itself has no options.
#include "DesktopView.hpp"
#include "HostPainting.hpp"
#include "ProcessFigures.hpp"
#include "Script.hpp"
#include "StashbayLaunch.hpp"
#include "TemporaryFolders.hpp"
#include "TerminationSignals.hpp"
#include "WindowFit.hpp"

#include "Updates/LocalServer/LoopbackHttpsServer.hpp"
#include "Updates/ManifestFetch.hpp"
#include "macos/AppKit/Application.hpp"
#include "macos/AppKit/HostRunLoop.hpp"
#include "macos/Foundation/UserDefaults.hpp"
#include "macos/SimulatedMac/SimulatedMac.hpp"
#include "macos/os/Logger.hpp"
#include "macos/os/TerminalText.hpp"
#include "macos/sim/InputFile.hpp"
#include "macos/sim/Scenario.hpp"
#include "macos/sim/World.hpp"

#include <QApplication>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* program = "stashbay-desktop";

struct Options {
    bool headless = false;
    bool measure = false;
    std::optional<std::string> script;
    std::optional<std::string> scenario;
    std::optional<std::string> manifest;
    // None: the app's log stays off the terminal.
    std::optional<std::string> logLevel;
};

void usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: %s [--scenario FILE] [[--headless] --script FILE] [--manifest FILE] "
                 "[--log-level error|info|debug] [--measure]\n",
                 program);
}

// Text from a file or the command line as the terminal is shown it: escaped (see
// os::terminalText), so that a stray escape sequence is never played nor a name hidden, and a
// message longer than a few lines is cut in its middle.
std::string printable(std::string_view text) {
    std::string out = os::terminalText(text);
    constexpr std::size_t longest = 400;
    if (out.size() > longest) {
        // Cut between characters, not inside one.
        const auto continues = [&](std::size_t at) { return (static_cast<unsigned char>(out[at]) & 0xC0) == 0x80; };
        std::size_t headEnd = longest / 2, tailStart = out.size() - longest / 2;
        while (continues(headEnd)) --headEnd;
        while (continues(tailStart)) ++tailStart;
        out = out.substr(0, headEnd) + " ... " + out.substr(tailStart);
    }
    return out;
}

// Qt's own lines, which may quote what it was given (a platform's name, a file's), escaped too.
void showQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const auto line = os::terminalText(qFormatLogMessage(type, context, message).toStdString()) + "\n";
    std::fputs(line.c_str(), stderr);
}

void say(std::FILE* out, const std::string& message) {
    std::fprintf(out, "%s: %s\n", program, printable(message).c_str());
    std::fflush(out);
}

[[noreturn]] void badInput(const std::string& message) {
    say(stderr, message);
    std::exit(2);
}

// A command line that is not one: what is wrong, then how it is written.
[[noreturn]] void badUsage(const std::string& message) {
    say(stderr, message);
    usage(stderr);
    std::exit(2);
}

Options parseOptions(int argc, char** argv) {
    Options o;
    std::vector<std::string> args(argv + 1, argv + argc);
    // An option with a value is given once: of two files, the first would never be read.
    std::set<std::string> given;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto& a = args[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) badUsage(a + ": expected a value");
            if (!given.insert(a).second) badUsage(a + ": given more than once");
            return args[++i];
        };
        auto file = [&]() -> std::string {
            auto path = value();
            if (path.empty()) badUsage(a + ": an empty path");
            return path;
        };
        if (a == "--headless") {
            o.headless = true;
        } else if (a == "--measure") {
            o.measure = true;
        } else if (a == "--script") {
            o.script = file();
        } else if (a == "--scenario") {
            o.scenario = file();
        } else if (a == "--manifest") {
            o.manifest = file();
        } else if (a == "--log-level") {
            o.logLevel = value();
            if (o.logLevel != "error" && o.logLevel != "info" && o.logLevel != "debug")
                badUsage("--log-level: expected error, info or debug, got '" + *o.logLevel + "'");
        } else if (a == "--help" || a == "-h") {
            usage(stdout);
            std::exit(0);
        } else {
            badUsage("unknown option '" + a + "'");
        }
    }
    // Headless, nothing would ever happen nor end.
    if (o.headless && !o.script) badUsage("--headless needs --script FILE");
    return o;
}

// The update manifest the person chose, served over HTTPS from 127.0.0.1 with a certificate made
// now, which the app's update checker is told to trust: every state of the settings page's
// Updates row can be seen without the internet.
struct ManifestServer {
    std::unique_ptr<testing_https::LoopbackHttpsServer> server;
    stashbay::UpdateCheckerConfiguration updates;
};

ManifestServer serveManifest(const std::string& file, desktop::TemporaryFolders& folders,
                             const desktop::TerminationSignals& terminationSignals) {
    std::string body;
    try {
        // The update checker refuses a larger one anyway.
        body = sim::readInputFile(file, stashbay::maximumManifestSize);
    } catch (const sim::InputFileError& e) {
        badInput(file + ": " + e.what());
    }
    // A Ctrl+C reaches the openssl command too, which then fails: the run ends as killed, without a
    // word about openssl. A signal to this process alone ends the command.
    const auto fail = [&](const std::string& message) {
        folders.removeAll();
        if (terminationSignals.received()) terminationSignals.endProcess(2);
        badInput(message);
    };
    const int stop = terminationSignals.receivedDescriptor();
    if (!testing_https::opensslCommandAvailable(stop)) fail("--manifest: the openssl command is needed");
    const auto folder = folders.make(desktop::TemporaryFolders::Kind::manifest);
    if (!folder) fail("--manifest: cannot make a temporary folder");
    auto certificate = testing_https::makeTestCertificate(*folder, "manifest-server", stop);
    if (!certificate) fail("--manifest: openssl could not make a certificate");
    ManifestServer served;
    try {
        served.server = std::make_unique<testing_https::LoopbackHttpsServer>(*certificate);
    } catch (const std::runtime_error& e) {
        // A certificate the server cannot load, or no loopback address to listen on.
        fail(std::string("--manifest: cannot serve it: ") + e.what());
    }
    // The server holds its certificate and key now.
    folders.remove(*folder);
    const std::string path = "/stashbay/version.json";
    served.server->route(path, {200, std::move(body), {{"Content-Type", "application/json"}}});
    served.updates.manifestURL = ns::URL::fromString(served.server->url(path));
    served.updates.trustAnchorPEM = certificate->certificatePEM;
    return served;
}

// A scripted run, headless or in the window, tries things out: its script's defaults lines, and
// whatever the app saves, go to folders of its own, removed at the end, unless the person chose
// them (XDG_CONFIG_HOME and XDG_DATA_HOME).
void useFoldersOfItsOwn(desktop::TemporaryFolders& folders) {
    const auto chosen = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value && std::filesystem::path(value).is_absolute();
    };
    const bool config = chosen("XDG_CONFIG_HOME"), data = chosen("XDG_DATA_HOME");
    if (config && data) return;
    const auto made = folders.make(desktop::TemporaryFolders::Kind::headless);
    if (!made) {
        folders.removeAll();
        badInput("--script: cannot make a temporary folder");
    }
    const std::filesystem::path& folder = *made;
    if (!config) ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    if (!data) ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
}

// Qt keeps its runtime files in XDG_RUNTIME_DIR; without one it warns on every start and falls
// back to a folder in /tmp that others may share. So without a usable one (a folder of this user's,
// 0700, as Qt asks) the program makes one of its own, removed at the end.
void useRuntimeFolderOfItsOwn(desktop::TemporaryFolders& folders) {
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (value && std::filesystem::path(value).is_absolute() && ::stat(value, &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid == ::geteuid() && (info.st_mode & 0777) == 0700)
        return;
    // Should none be made, Qt says so itself and goes on.
    if (const auto folder = folders.make(desktop::TemporaryFolders::Kind::runtime))
        ::setenv("XDG_RUNTIME_DIR", folder->c_str(), 1);
}

bool hasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        if (v && *v) return true;
    }
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return platform && *platform;
}

// Follows the script's steps one after the other, then ends the program. `stepBegins` hears each
// step's line as it begins.
class ScriptRunner {
public:
    ScriptRunner(desktop::Script script, sim::World& world, desktop::DesktopView& view, ns::HostRunLoop& host,
                 std::function<void(int line)> stepBegins)
        : script_(std::move(script)), world_(world), view_(view), host_(host), stepBegins_(std::move(stepBegins)) {}

    void start() {
        QTimer::singleShot(0, [this] { next(); });
    }

private:
    void next() {
        // Whatever the last step set going has run before the next one looks.
        host_.drain();
        if (index_ >= script_.steps.size()) {
            ns::Application::shared().terminate();
            return;
        }
        const auto& step = script_.steps[index_++];
        if (stepBegins_) stepBegins_(step.line);
        using K = desktop::Step::Kind;
        int pause = 0;
        try {
            switch (step.kind) {
                case K::wait: pause = static_cast<int>(step.seconds * 1000); break;
                case K::click:
                case K::rightClick: view_.click(pointOf(step), step.flags, step.kind == K::rightClick); break;
                case K::drag: view_.drag(step.at, step.to, step.flags); break;
                case K::key: view_.key(step.keyCode, step.flags); break;
                case K::settings: view_.showSystemSettings(step.pane); break;
                case K::defaults: break;  // written before the launch
                case K::screenshot:
                    desktop::saveScreenshot(view_.grab().toImage(), step, script_.name);
                    say(stdout, "wrote " + step.file);
                    break;
            }
        } catch (const desktop::ScriptError& e) {
            // The steps after it would act on a world that is not the one the script expects.
            say(stderr, e.message());
            failed_ = true;
            ns::Application::shared().terminate();
            return;
        }
        QTimer::singleShot(pause, [this] { next(); });
    }

    QPointF pointOf(const desktop::Step& step) const {
        return step.item ? desktop::itemCentre(world_, step, script_.name) : step.at;
    }

public:
    bool failed() const { return failed_; }

private:
    desktop::Script script_;
    sim::World& world_;
    desktop::DesktopView& view_;
    ns::HostRunLoop& host_;
    std::function<void(int)> stepBegins_;
    std::size_t index_ = 0;
    bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    // From the start: whatever the program makes from here on is removed on a Ctrl+C too.
    desktop::TerminationSignals terminationSignals;
    const Options options = parseOptions(argc, argv);

    // Bad input is found before anything starts.
    sim::Scenario scenario;
    try {
        scenario = options.scenario ? sim::loadScenarioFile(*options.scenario) : sim::defaultScenario();
    } catch (const sim::ScenarioError& e) {
        badInput(e.what());
    }
    std::optional<desktop::Script> script;
    if (options.script) {
        try {
            script = desktop::loadScript(*options.script);
        } catch (const desktop::ScriptError& e) {
            badInput(e.message());
        }
        // A screenshot would not be written, so the run would not do what it is for: it ends
        // before its first step rather than at that step, and before the manifest is served.
        try {
            desktop::checkScreenshotTargets(*script);
        } catch (const desktop::ScriptError& e) {
            say(stderr, e.message());
            return 1;
        }
    }

    // Folders the program makes for itself, removed at the end; those of killed runs go now.
    desktop::TemporaryFolders::removeThoseOfEndedRuns();
    desktop::TemporaryFolders ownFolders;
    ManifestServer manifest;
    if (options.manifest) manifest = serveManifest(*options.manifest, ownFolders, terminationSignals);

    if (options.headless) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else if (!hasDisplay()) {
        // Named as it was started, so that the line can be run as it stands.
        say(stderr, std::string("no display to open the desktop on; run it headless: ") + argv[0] +
                        " --headless --script FILE");
        return 1;
    }
    if (options.script) useFoldersOfItsOwn(ownFolders);

    desktop::configureLog(options.logLevel);
    useRuntimeFolderOfItsOwn(ownFolders);
    qInstallMessageHandler(showQtMessage);
    QApplication qtApp(argc, argv);
    // Qt's painter spreads large fills over its global pool, whose threads end after 30 s idle and
    // are made again at the next fill; they stay, asleep, for the process's life instead.
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
    {
        int status = 0;
        sim::SimulatedMac mac(scenario, sim::SimulatedMac::Clock::system);
        sim::World& world = mac.world();
        mac.seedRandom(static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
        // As after a login: the app's preferences live in their file, and Finder is frontmost.
        ns::UserDefaults::resetStandard(ns::UserDefaults::defaultPersistFile());
        desktop::bringFinderToFront(world);

        // The system alert sound is heard.
        world.alertSounds().setListener([] { QApplication::beep(); });
        ns::HostRunLoop host(mac.eventLoop());
        desktop::DesktopView view(world);
        desktop::paintOnDemand(view, host);
        ns::Application::shared().setStopHandler([] { QCoreApplication::quit(); });
        terminationSignals.whenReceived([] { ns::Application::shared().terminate(); });

        if (script)
            for (const auto& step : script->steps)
                if (step.kind == desktop::Step::Kind::defaults) ns::UserDefaults::standard().set(step.value, step.file);
        auto stashbay = desktop::launchStashbay(manifest.updates);

        const auto started = std::chrono::steady_clock::now();
        if (options.measure) {
            view.setPanelShown([](std::chrono::nanoseconds sinceKey) {
                std::fprintf(stderr, "measure: panel first painted %.2f ms after the key-down\n",
                             std::chrono::duration<double, std::milli>(sinceKey).count());
            });
        }
        // On a display, within its available area; headless, where the platform's screen is no
        // display, at the simulated screen's size, one point a pixel, as the screenshots show it.
        std::optional<desktop::WindowFit> fit;
        if (options.headless) {
            view.resize(view.sizeHint());
            view.show();
        } else {
            fit.emplace(view);
        }

        std::unique_ptr<ScriptRunner> runner;
        if (script) {
            // Where the run is, with the whole process's figures, for measure.sh to follow.
            std::function<void(int)> stepBegins;
            if (options.measure)
                stepBegins = [&host, started](int line) {
                    const auto text = desktop::stepBeginsLine(line, std::chrono::steady_clock::now() - started,
                                                              desktop::ProcessFigures::now(), host.wakeCount());
                    std::fputs(text.c_str(), stderr);
                    std::fflush(stderr);
                };
            runner = std::make_unique<ScriptRunner>(std::move(*script), world, view, host, std::move(stepBegins));
            runner->start();
        }
        status = qtApp.exec();
        ns::Application::shared().terminate();
        if (runner && runner->failed()) status = 1;
        if (options.measure) {
            std::fprintf(stderr, "measure: ran %.1f s, loop woke %llu times\n",
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                         static_cast<unsigned long long>(host.wakeCount()));
        }
        ownFolders.removeAll();
        // As a process ends after termination: the app's tasks and objects are not torn down one by
        // one, the process just goes.
        terminationSignals.endProcess(status);
    }
}
