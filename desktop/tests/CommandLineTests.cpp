// The desktop program as a person runs it: bad input ends in one line naming the file and what is
// wrong, and a non-zero exit; a headless run keeps out of the person's own preferences and says
// which pictures it wrote.
#include "TemporaryFolder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::string_literals;

namespace {

struct Run {
    int exitCode = -1;
    // The signal that ended the program, or 0.
    int signal = 0;
    std::string out;
    std::string err;
};

// How a run is started and watched beyond its arguments and environment.
struct Launch {
    // The largest file the program may write, as on a full disk; a larger write fails.
    std::optional<rlim_t> fileSizeLimit;
    // Hears the program's output so far each time more came.
    std::function<void(pid_t, const Run&)> watch;
    // Signals the program starts with ignored, as a job started in the background does SIGINT.
    std::vector<int> ignoredSignals = {};
    // The program leads a process group of its own, as a shell's job does, which a terminal's
    // Ctrl+C reaches whole.
    bool ownProcessGroup = false;
    // Standard output is a pipe that is full from the start and that nobody reads: the program's
    // first line there blocks it for good.
    bool outputFull = false;
    // Runs once the program has started, before its output is read.
    std::function<void(pid_t)> started = {};
};

// A pipe whose write end can take no more: as one whose reader has stopped reading.
bool fillPipe(int writeEnd) {
    const int flags = ::fcntl(writeEnd, F_GETFL);
    if (flags < 0 || ::fcntl(writeEnd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
    const std::string block(4096, '#');
    while (::write(writeEnd, block.data(), block.size()) > 0) {
    }
    const bool full = errno == EAGAIN;
    // The program's writes wait, as on any pipe.
    return ::fcntl(writeEnd, F_SETFL, flags) == 0 && full;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Runs the program with the arguments, in a copy of this environment without the XDG folders and
// with `environment` added (an entry of an empty value removes one); fails the test if it has not
// ended within a minute.
Run runProgram(std::vector<std::string> argv, const std::map<std::string, std::string>& environment,
               const Launch& launch = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        const auto name = entry.substr(0, entry.find('='));
        if (name == "XDG_CONFIG_HOME" || name == "XDG_DATA_HOME" || name == "XDG_RUNTIME_DIR" || name == "HOME" ||
            environment.contains(name))
            continue;
        env.push_back(entry);
    }
    for (const auto& [name, value] : environment)
        if (!value.empty()) env.push_back(name + "=" + value);
    auto pointers = [](std::vector<std::string>& strings) {
        std::vector<char*> p;
        for (auto& s : strings) p.push_back(s.data());
        p.push_back(nullptr);
        return p;
    };
    auto argvPointers = pointers(argv), envPointers = pointers(env);

    int outPipe[2], errPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) return {};
    if (launch.outputFull && !fillPipe(outPipe[1])) {
        ADD_FAILURE() << "cannot fill the pipe of standard output";
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        if (launch.ownProcessGroup) ::setpgid(0, 0);
        // As a shell starts a job in the foreground, whatever this process was started with.
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        for (const int number : launch.ignoredSignals) ::signal(number, SIG_IGN);
        if (launch.fileSizeLimit) {
            // A write beyond the limit fails, as on a full disk, rather than ending the program.
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{*launch.fileSizeLimit, *launch.fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execve(argvPointers[0], argvPointers.data(), envPointers.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (launch.started) launch.started(pid);
    Run run;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    int open = 2;
    if (launch.outputFull) {
        // Never read, so kept full.
        fds[0].fd = -1;
        --open;
    }
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        if (::poll(fds, 2, 1000) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            const auto got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
                if (launch.watch) launch.watch(pid, run);
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    if (open > 0) {
        ::kill(pid, SIGKILL);
        ADD_FAILURE() << "the program did not end within a minute";
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    for (auto& fd : fds)
        if (fd.fd >= 0) ::close(fd.fd);
    if (launch.outputFull) ::close(outPipe[0]);
    return run;
}

Run runDesktop(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment = {},
               const Launch& launch = {}) {
    std::vector<std::string> argv{STASHBAY_DESKTOP_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProgram(std::move(argv), environment, launch);
}

using desktop::testing::contentsOf;
using desktop::testing::namesIn;
using desktop::testing::TemporaryFolder;

struct BadInput {
    const char* what;
    // Arguments; "@NAME" stands for the file NAME of the case's folder.
    std::vector<std::string> arguments;
    std::map<std::string, std::string> files;
    // The first line of the error output; "@" stands for the case's folder.
    std::string message;
    // The usage line follows the message on the command line's own mistakes.
    bool usage = false;
};

void PrintTo(const BadInput& c, std::ostream* os) { *os << c.what; }

const std::string scenarioStart = R"({"version": 1, "screens": [{"frame": {"x": 0, "y": 0, "width": )";
const std::string scenarioEnd =
    R"(, "height": 982}, "visibleFrame": {"x": 0, "y": 0, "width": 1512, "height": 945}, "displayNumber": 1}]})";

class BadInputs : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputs, EndInOneLineNamingTheFileAndANonZeroExit) {
    const auto& c = GetParam();
    TemporaryFolder folder;
    for (const auto& [name, text] : c.files) {
        if (name == "fifo") {
            ASSERT_EQ(::mkfifo((folder.path() / name).c_str(), 0600), 0);
        } else if (name.ends_with("/")) {
            fs::create_directory(folder.path() / name);
        } else {
            folder.write(name, text);
        }
    }
    auto substitute = [&](std::string text) {
        for (auto at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
            const auto replacement = (folder.path() / "").string();
            text.replace(at, 1, replacement);
            at += replacement.size() - 1;
        }
        return text;
    };
    std::vector<std::string> arguments;
    for (const auto& a : c.arguments) arguments.push_back(substitute(a));

    const auto run = runDesktop(arguments, {{"HOME", folder.path().string()}});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    const auto lines = linesOf(run.err);
    ASSERT_EQ(lines.size(), c.usage ? 2u : 1u) << run.err;
    EXPECT_EQ(lines[0], "stashbay-desktop: " + substitute(c.message));
    if (c.usage) {
        EXPECT_THAT(lines[1], StartsWith("usage: stashbay-desktop "));
    }
    for (char ch : run.err) {
        const auto byte = static_cast<unsigned char>(ch);
        EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7F)) << "a raw control byte " << int(byte);
    }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, BadInputs,
    ::testing::Values(
        BadInput{"headless without a script", {"--headless"}, {}, "--headless needs --script FILE", true},
        BadInput{"unknown option", {"--scenery", "x"}, {}, "unknown option '--scenery'", true},
        BadInput{"option without its value", {"--script"}, {}, "--script: expected a value", true},
        BadInput{
            "script that is a device", {"--headless", "--script", "/dev/zero"}, {}, "/dev/zero: is not a regular file"},
        BadInput{"script that is a fifo",
                 {"--headless", "--script", "@fifo"},
                 {{"fifo", ""}},
                 "@fifo: is not a regular file"},
        BadInput{"script that is a folder", {"--headless", "--script", "@d/"}, {{"d/", ""}}, "@d/: is a directory"},
        BadInput{"script that is not there",
                 {"--headless", "--script", "@none.txt"},
                 {},
                 "@none.txt: cannot be read: No such file or directory"},
        BadInput{"script too large",
                 {"--headless", "--script", "@big.txt"},
                 {{"big.txt", std::string(1024 * 1024 + 1, '#')}},
                 "@big.txt: is larger than 1 MiB"},
        BadInput{"script of random bytes",
                 {"--headless", "--script", "@noise.txt"},
                 {{"noise.txt", "\x1b]0;owned\x07\x1b[2J\x9b\xc2\x85zz\x01"}},
                 "noise.txt:1: step: unknown step '\\x1B]0;owned\\x07\\x1B[2J\\x9B\\xC2\\x85zz\\x01'"},
        BadInput{"script of one endless word",
                 {"--headless", "--script", "@long.txt"},
                 {{"long.txt", std::string(5000, 'w')}},
                 "long.txt:1: step: unknown step '" + std::string(40, 'w') + "...'"},
        BadInput{"misspelt defaults key",
                 {"--headless", "--script", "@typo.txt"},
                 {{"typo.txt", "defaults hasCompletedOnbording true\n"}},
                 "typo.txt:1: defaults: unknown key 'hasCompletedOnbording'; known keys: hasCompletedOnboarding, "
                 "globalHotkeyEnabled, launchAtLogin"},
        BadInput{"scenario that is a folder",
                 {"--headless", "--script", "@s.txt", "--scenario", "@d/"},
                 {{"d/", ""}, {"s.txt", "wait 0\n"}},
                 "@d/: is a directory"},
        BadInput{"scenario screen 1e8 points wide",
                 {"--headless", "--script", "@s.txt", "--scenario", "@wide.json"},
                 {{"s.txt", "wait 0\n"}, {"wide.json", scenarioStart + "1e8" + scenarioEnd}},
                 "@wide.json: screens[0].frame.width: must be at most 8192 points"},
        BadInput{"scenario screen 1e300 points wide",
                 {"--headless", "--script", "@s.txt", "--scenario", "@wide.json"},
                 {{"s.txt", "wait 0\n"}, {"wide.json", scenarioStart + "1e300" + scenarioEnd}},
                 "@wide.json: screens[0].frame.width: must be at most 8192 points"},
        BadInput{"manifest that is a folder",
                 {"--headless", "--script", "@s.txt", "--manifest", "@d/"},
                 {{"d/", ""}, {"s.txt", "wait 0\n"}},
                 "@d/: is a directory"},
        BadInput{"manifest above the update checker's limit",
                 {"--headless", "--script", "@s.txt", "--manifest", "@m.json"},
                 {{"s.txt", "wait 0\n"}, {"m.json", std::string(64 * 1024 + 1, ' ')}},
                 "@m.json: is larger than 64 KiB"},
        // The line's first word is the step, not the byte-order mark before it.
        BadInput{"script after a byte-order mark",
                 {"--headless", "--script", "@bom.txt"},
                 {{"bom.txt", "\xEF\xBB\xBFwait 0x2\n"}},
                 "bom.txt:1: wait: expected a decimal number, as 12, 0.5 or -40, got '0x2'"},
        BadInput{"script with a NUL byte",
                 {"--headless", "--script", "@nul.txt"},
                 {{"nul.txt", "wa\0it 1\n"s}},
                 "nul.txt:1: step: unknown step 'wa\\x00it'"},
        // Of two files for one option, the first would never be read.
        BadInput{"scenario given twice",
                 {"--headless", "--script", "@s.txt", "--scenario", "@empty.json", "--scenario", "@good.json"},
                 {{"s.txt", "wait 0\n"}, {"empty.json", ""}, {"good.json", "{}"}},
                 "--scenario: given more than once",
                 true},
        BadInput{"script given twice",
                 {"--headless", "--script", "@bad.txt", "--script", "@s.txt"},
                 {{"s.txt", "wait 0\n"}, {"bad.txt", "fly\n"}},
                 "--script: given more than once",
                 true},
        BadInput{"manifest given twice",
                 {"--headless", "--script", "@s.txt", "--manifest", "@m.json", "--manifest", "@m.json"},
                 {{"s.txt", "wait 0\n"}, {"m.json", "{}"}},
                 "--manifest: given more than once",
                 true},
        BadInput{"log level given twice",
                 {"--log-level", "info", "--headless", "--script", "@s.txt", "--log-level", "debug"},
                 {{"s.txt", "wait 0\n"}},
                 "--log-level: given more than once",
                 true},
        BadInput{"script of an empty path", {"--headless", "--script", ""}, {}, "--script: an empty path", true},
        BadInput{"scenario of an empty path",
                 {"--headless", "--script", "@s.txt", "--scenario", ""},
                 {{"s.txt", "wait 0\n"}},
                 "--scenario: an empty path",
                 true},
        // What the error line quotes is escaped, so that it neither plays on the terminal nor reads as
        // another word; letters are letters.
        BadInput{"script step with an escape sequence and a bell",
                 {"--headless", "--script", "@esc.txt"},
                 {{"esc.txt", "\x1B[31mwait\x07 1\n"}},
                 "esc.txt:1: step: unknown step '\\x1B[31mwait\\x07'"},
        BadInput{"script step after a second byte-order mark",
                 {"--headless", "--script", "@boms.txt"},
                 {{"boms.txt", "\xEF\xBB\xBF\xEF\xBB\xBFwait 1\n"}},
                 "boms.txt:1: step: unknown step '\\u{FEFF}wait'"},
        BadInput{"script step with a right-to-left override",
                 {"--headless", "--script", "@rlo.txt"},
                 {{"rlo.txt", "\xE2\x80\xAEtiaw 1\n"}},
                 "rlo.txt:1: step: unknown step '\\u{202E}tiaw'"},
        BadInput{"script step in letters of other scripts",
                 {"--headless", "--script", "@letters.txt"},
                 {{"letters.txt", "Caf\xC3\xA9\xE6\x97\xA5\xE6\x9C\xAC 1\n"}},
                 "letters.txt:1: step: unknown step 'Caf\xC3\xA9\xE6\x97\xA5\xE6\x9C\xAC'"},
        BadInput{"screenshot into a folder that is not there, before any step runs",
                 {"--headless", "--script", "@s.txt"},
                 {{"s.txt", "screenshot first.png\nwait 1\nscreenshot none/second.png\n"}},
                 "s.txt:3: screenshot: no such folder '@none'"}),
    [](const auto& info) {
        std::string name;
        for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// A script's numbers: one decimal form, and coordinates no farther out than any screen can be.
struct BadNumber {
    std::string line;
    // After "n.txt:1: ".
    std::string message;
};

void PrintTo(const BadNumber& c, std::ostream* os) { *os << c.line; }

class BadNumbers : public ::testing::TestWithParam<BadNumber> {};

TEST_P(BadNumbers, EndInOneLineNamingTheScriptAndTheWord) {
    TemporaryFolder folder;
    const auto script = folder.write("n.txt", GetParam().line + "\n");
    const auto run = runDesktop({"--headless", "--script", script.string()}, {{"HOME", folder.path().string()}});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "stashbay-desktop: n.txt:1: " + GetParam().message + "\n");
}

const std::string notDecimal = "expected a decimal number, as 12, 0.5 or -40, got ";
const std::string offScreens = "expected a coordinate from -108192 to 108192, got ";

INSTANTIATE_TEST_SUITE_P(Script, BadNumbers,
                         ::testing::Values(BadNumber{"click 1e300 1e300", "click: " + notDecimal + "'1e300'"},
                                           BadNumber{"drag 1e308 1 -1e308 1 cmd", "drag: " + notDecimal + "'1e308'"},
                                           BadNumber{"wait 0x2", "wait: " + notDecimal + "'0x2'"},
                                           BadNumber{"wait 1e-320", "wait: " + notDecimal + "'1e-320'"},
                                           BadNumber{"wait inf", "wait: " + notDecimal + "'inf'"},
                                           BadNumber{"click 5 nan", "click: " + notDecimal + "'nan'"},
                                           BadNumber{"rightclick +5 5", "rightclick: " + notDecimal + "'+5'"},
                                           BadNumber{"wait .5", "wait: " + notDecimal + "'.5'"},
                                           BadNumber{"wait 5.", "wait: " + notDecimal + "'5.'"},
                                           BadNumber{"wait -", "wait: " + notDecimal + "'-'"},
                                           BadNumber{"wait 3600.001", "wait: expected 0 to 3600 seconds"},
                                           BadNumber{"wait -0.5", "wait: expected 0 to 3600 seconds"},
                                           BadNumber{"click 108192.5 1", "click: " + offScreens + "'108192.5'"},
                                           BadNumber{"click 1 -108193", "click: " + offScreens + "'-108193'"},
                                           BadNumber{"drag 0 0 200000 0", "drag: " + offScreens + "'200000'"},
                                           BadNumber{"click 1" + std::string(400, '0') + " 1",
                                                     "click: " + offScreens + "'1" + std::string(39, '0') + "...'"}),
                         [](const auto& info) { return "line_" + std::to_string(info.index); });

const std::string shortScript = "defaults hasCompletedOnboarding true\nscreenshot first.png\nscreenshot second.png\n";

TEST(HeadlessRun, SaysWhichPicturesItWroteAndKeepsOutOfThePersonsPreferences) {
    TemporaryFolder home;
    const auto script = home.write("short.txt", shortScript);
    const auto run = runDesktop({"--headless", "--script", script.string()}, {{"HOME", home.path().string()}});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "stashbay-desktop: wrote " + (home.path() / "first.png").string() + "\n" +
                           "stashbay-desktop: wrote " + (home.path() / "second.png").string() + "\n");
    EXPECT_TRUE(fs::exists(home.path() / "first.png"));
    EXPECT_TRUE(fs::exists(home.path() / "second.png"));
    // Neither the defaults line nor anything the app saves lands in the person's folders.
    EXPECT_FALSE(fs::exists(home.path() / ".config"));
    EXPECT_FALSE(fs::exists(home.path() / ".local"));
}

// In the window too (here Qt's offscreen platform stands in for a display, without --headless),
// a script's defaults lines try things out and go to folders of the run's own.
TEST(ScriptInTheWindow, KeepsOutOfThePersonsPreferences) {
    TemporaryFolder home;
    const auto script = home.write("short.txt", shortScript);
    const auto run =
        runDesktop({"--script", script.string()}, {{"HOME", home.path().string()}, {"QT_QPA_PLATFORM", "offscreen"}});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::exists(home.path() / "second.png"));
    EXPECT_FALSE(fs::exists(home.path() / ".config"));
    EXPECT_FALSE(fs::exists(home.path() / ".local"));
}

TEST(HeadlessRun, WritesIntoTheFoldersThePersonChose) {
    TemporaryFolder home;
    const auto script = home.write("short.txt", shortScript);
    const auto config = home.path() / "chosen-config";
    const auto run = runDesktop({"--headless", "--script", script.string()},
                                {{"HOME", home.path().string()},
                                 {"XDG_CONFIG_HOME", config.string()},
                                 {"XDG_DATA_HOME", (home.path() / "chosen-data").string()}});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::ifstream defaults(config / "app.stashbay.Stashbay" / "defaults.json");
    std::string text((std::istreambuf_iterator<char>(defaults)), std::istreambuf_iterator<char>());
    EXPECT_THAT(text, HasSubstr("hasCompletedOnboarding"));
}

// What the script's form allows at its edges is followed: a byte-order mark, coordinates as far out
// as a screen can be, a wait too short to tell from none, written out in digits.
TEST(HeadlessRun, FollowsAScriptAtTheEdgesOfItsForm) {
    TemporaryFolder home;
    const auto script = home.write("edges.txt",
                                   "\xEF\xBB\xBF"
                                   "defaults hasCompletedOnboarding true\n"
                                   "click -108192 108192\ndrag 108192 -0.5 12.25 -108192 cmd\n"
                                   "wait 0." +
                                       std::string(400, '0') + "1\nwait 0\nscreenshot edge.png\n");
    const auto run = runDesktop({"--headless", "--script", script.string()}, {{"HOME", home.path().string()}});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "stashbay-desktop: wrote " + (home.path() / "edge.png").string() + "\n");
}

// A screenshot that cannot be written, as on a full disk, ends the run at its step with the
// script, the line and the system's reason; the picture that was there stays whole, and no part of
// the new one is left beside it.
TEST(HeadlessRun, AScreenshotThatCannotBeWrittenEndsTheRunSayingWhyAndKeepsTheOldPicture) {
    TemporaryFolder home;
    const std::string old = "an older picture, whole";
    const auto picture = home.write("shot.png", old);
    const auto script = home.write("shots.txt", "screenshot shot.png\nscreenshot never.png\n");
    // Far smaller than a picture of the desktop.
    const auto run = runDesktop({"--headless", "--script", script.string()}, {{"HOME", home.path().string()}},
                                {.fileSizeLimit = 16 * 1024, .watch = nullptr});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    // Qt may have its own say about the environment first.
    const auto lines = linesOf(run.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              "stashbay-desktop: shots.txt:1: screenshot: cannot write '" + picture.string() + "': File too large");
    EXPECT_EQ(contentsOf(picture), old);
    EXPECT_EQ(namesIn(home.path()), (std::vector<std::string>{"shot.png", "shots.txt"}));
}

// A picture replaces the one at its path only once whole, keeping its mode; through a link, the
// file the link points to is replaced and the link stays.
TEST(HeadlessRun, AScreenshotReplacesAPictureKeepingItsModeAndALinkToIt) {
    TemporaryFolder home;
    const auto picture = home.write("shot.png", "older");
    fs::permissions(picture, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directory(home.path() / "pictures");
    const auto linked = home.write("pictures/linked.png", "older");
    fs::create_symlink("pictures/linked.png", home.path() / "link.png");
    const auto script = home.write("shots.txt", "screenshot shot.png\nscreenshot link.png\n");
    const auto run = runDesktop({"--headless", "--script", script.string()}, {{"HOME", home.path().string()}});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contentsOf(picture).starts_with("\x89PNG"));
    EXPECT_EQ(fs::status(picture).permissions() & fs::perms::all, fs::perms(0600));
    ASSERT_TRUE(fs::is_symlink(home.path() / "link.png"));
    EXPECT_EQ(fs::read_symlink(home.path() / "link.png"), "pictures/linked.png");
    EXPECT_TRUE(contentsOf(linked).starts_with("\x89PNG"));
    EXPECT_EQ(namesIn(home.path()), (std::vector<std::string>{"link.png", "pictures", "shot.png", "shots.txt"}));
    EXPECT_EQ(namesIn(home.path() / "pictures"), std::vector<std::string>{"linked.png"});
}

// What is not a picture's file (a fifo, a device, a socket, a folder, or a link to one) is never
// written into, waited on or removed: the run ends before its first step in one line saying why.
struct NotAPicture {
    const char* what;
    // Makes it at the path; false when this user may not.
    std::function<bool(const fs::path&)> make;
    // After "cannot write 'PATH': ".
    std::string reason;
};

void PrintTo(const NotAPicture& c, std::ostream* os) { *os << c.what; }

class NotAPictures : public ::testing::TestWithParam<NotAPicture> {};

bool makeSocket(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.string().size() >= sizeof address.sun_path) return false;
    std::strcpy(address.sun_path, path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    return bound;
}

TEST_P(NotAPictures, AreRefusedBeforeTheFirstStep) {
    const auto& c = GetParam();
    TemporaryFolder home;
    const auto target = home.path() / "shot.png";
    if (!c.make(target)) GTEST_SKIP() << "this user may not make " << c.what;
    const auto before = fs::symlink_status(target).type();
    const auto script = home.write("shots.txt", "screenshot first.png\nwait 1\nscreenshot shot.png\n");
    const auto run = runDesktop({"--headless", "--script", script.string()}, {{"HOME", home.path().string()}});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    std::string reason = c.reason;
    if (const auto at = reason.find('@'); at != std::string::npos) reason.replace(at, 1, (home.path() / "").string());
    EXPECT_EQ(run.err,
              "stashbay-desktop: shots.txt:3: screenshot: cannot write '" + target.string() + "': " + reason + "\n");
    EXPECT_FALSE(fs::exists(home.path() / "first.png"));
    EXPECT_EQ(fs::symlink_status(target).type(), before);
}

// /dev/full's numbers: every write to it fails, as a full disk's.
const dev_t fullDevice = makedev(1, 7);

INSTANTIATE_TEST_SUITE_P(
    Screenshot, NotAPictures,
    ::testing::Values(NotAPicture{"a fifo", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; },
                                  "it is a fifo, not a regular file"},
                      NotAPicture{"a device",
                                  [](const fs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0600, fullDevice) == 0; },
                                  "it is a device, not a regular file"},
                      NotAPicture{"a socket", makeSocket, "it is a socket, not a regular file"},
                      NotAPicture{"a folder", [](const fs::path& p) { return fs::create_directory(p); },
                                  "it is a folder, not a regular file"},
                      NotAPicture{"a link to a device",
                                  [](const fs::path& p) {
                                      fs::create_symlink("/dev/full", p);
                                      return true;
                                  },
                                  "it is a link to '/dev/full', a device, not a regular file"},
                      NotAPicture{"a link to a link to a fifo",
                                  [](const fs::path& p) {
                                      fs::create_symlink("fifo", p.parent_path() / "link");
                                      fs::create_symlink("link", p);
                                      return ::mkfifo((p.parent_path() / "fifo").c_str(), 0600) == 0;
                                  },
                                  "it is a link to '@fifo', a fifo, not a regular file"}),
    [](const auto& info) {
        std::string name;
        for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// What comes to the path after the run began is refused at its step: the run does not wait on a
// fifo, and leaves it as it was.
TEST(HeadlessRun, AFifoMadeWhileTheRunGoesOnIsRefusedAtItsStep) {
    TemporaryFolder home;
    const auto target = home.path() / "late.png";
    const auto script =
        home.write("shots.txt", "screenshot first.png\nwait 2\nscreenshot late.png\nscreenshot never.png\n");
    bool made = false;
    const auto run = runDesktop({"--headless", "--script", script.string()}, {{"HOME", home.path().string()}},
                                {.fileSizeLimit = std::nullopt, .watch = [&](pid_t, const auto& sofar) {
                                     if (!made && sofar.out.find("wrote") != std::string::npos)
                                         made = ::mkfifo(target.c_str(), 0600) == 0;
                                 }});
    ASSERT_TRUE(made);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "stashbay-desktop: wrote " + (home.path() / "first.png").string() + "\n");
    const auto lines = linesOf(run.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "stashbay-desktop: shots.txt:3: screenshot: cannot write '" + target.string() +
                                "': it is a fifo, not a regular file");
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(target)));
    EXPECT_FALSE(fs::exists(home.path() / "never.png"));
}

// The panel's "Quit Stashbay" ends the program there and then, not when the script's steps run out.
// Points are on the default world: Stashbay's item, then the panel's last control.
// Without a display the window cannot open: the line says how to run it headless, naming the
// program as it was started.
TEST(Window, WithoutADisplaySaysHowToRunItHeadless) {
    const auto run = runDesktop({}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, std::string("stashbay-desktop: no display to open the desktop on; run it headless: ") +
                           STASHBAY_DESKTOP_PROGRAM + " --headless --script FILE\n");
}

TEST(HeadlessRun, QuitStashbayEndsTheProgramAtOnce) {
    TemporaryFolder home;
    const auto script = home.write("quit.txt",
                                   "defaults hasCompletedOnboarding true\nwait 1.5\nclick 1228 18\nwait 1\n"
                                   "screenshot panel.png\nclick 1220 58\nwait 600\nscreenshot never.png\n");
    const auto started = std::chrono::steady_clock::now();
    const auto run = runDesktop({"--headless", "--script", script.string()}, {{"HOME", home.path().string()}});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::exists(home.path() / "panel.png"));
    EXPECT_FALSE(fs::exists(home.path() / "never.png"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

// A click on a status item named by its application is found on the bar as the step runs. A step
// written wrongly ends the run before it starts (exit 2); an item that cannot be clicked ends it at
// its step (exit 1), and the steps after it do not run. Each in one line naming the script, the
// line and why.
struct BadItemStep {
    const char* what;
    std::string script;
    int exitCode;
    // After "stashbay-desktop: ".
    std::string message;
    // A scenario for the run, when the default world does not show the case.
    std::string scenario = "";
};

void PrintTo(const BadItemStep& c, std::ostream* os) { *os << c.what; }

class BadItemSteps : public ::testing::TestWithParam<BadItemStep> {};

TEST_P(BadItemSteps, EndTheRunInOneLineSayingWhy) {
    const auto& c = GetParam();
    TemporaryFolder folder;
    const auto script = folder.write("items.txt", c.script + "\nscreenshot never.png\n");
    std::vector<std::string> arguments{"--headless", "--script", script.string()};
    if (!c.scenario.empty()) {
        arguments.push_back("--scenario");
        arguments.push_back(folder.write("world.json", c.scenario).string());
    }
    const auto run = runDesktop(arguments, {{"HOME", folder.path().string()}});
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "stashbay-desktop: " + c.message + "\n");
    EXPECT_FALSE(fs::exists(folder.path() / "never.png"));
}

// Tally's item first, Stashbay's right of it at the bar's end; the bar ends at x 1440.
const std::string twoItemWorld =
    R"({"version": 1, "screens": [{"frame": {"x": 0, "y": 0, "width": 1512, "height": 982},
    "visibleFrame": {"x": 0, "y": 0, "width": 1512, "height": 945}, "displayNumber": 1}],
    "menuBar": {"leftLimit": 1440},
    "applications": [
      {"pid": 500, "bundleIdentifier": "app.stashbay.Stashbay", "agent": true, "name": "Stashbay",
       "statusItems": [{"title": "Stashbay", "width": 28}]},
      {"pid": 600, "bundleIdentifier": "org.threadbare.Tally", "agent": true, "name": "Tally",
       "statusItems": [{"title": "Tally", "width": 30}, {"title": "Tally Two", "width": 30}]}],
    "permissions": {"accessibility": true, "screenRecording": true}})";

INSTANTIATE_TEST_SUITE_P(
    Script, BadItemSteps,
    ::testing::Values(
        BadItemStep{"no name", "click item", 2,
                    "items.txt:1: click: expected an application's name, then optionally an item's title and "
                    "modifiers, got 0 words after 'item'"},
        BadItemStep{"four words", "rightclick item Tally Tally cmd shift", 2,
                    "items.txt:1: rightclick: expected an application's name, then optionally an item's title and "
                    "modifiers, got 4 words after 'item'"},
        BadItemStep{"unknown modifier after a title", "click item Tally Tally hyper", 2,
                    "items.txt:1: click: unknown modifier 'hyper'"},
        BadItemStep{"unclosed quote", "click item \"Control Center", 2,
                    "items.txt:1: click: a name's closing '\"' is missing"},
        BadItemStep{"empty quotes", "click item \"\"", 2, "items.txt:1: click: an empty name"},
        BadItemStep{"quote inside a word", "click item Control\"Center\"", 2,
                    "items.txt:1: click: expected a name, or one in double quotes, got 'Control\"Center\"'"},
        BadItemStep{"word glued to a closing quote", "click item \"Control Center\"Clock", 2,
                    "items.txt:1: click: expected a space after the closing '\"'"},
        BadItemStep{"application that quit", "wait 0\nclick item Vanish", 1,
                    "items.txt:2: click: no running application is named 'Vanish'"},
        BadItemStep{"application without an item", "rightclick item Dawdle", 1,
                    "items.txt:1: rightclick: 'Dawdle' has no status item"},
        BadItemStep{"title that is not there", "click item \"Control Center\" Bluetooth", 1,
                    "items.txt:1: click: 'Control Center' has no status item titled 'Bluetooth'"},
        BadItemStep{"several items without a title", "click item \"Control Center\"", 1,
                    "items.txt:1: click: 'Control Center' has 4 status items; name one by its title: 'Clock', "
                    "'Control Center', 'Wi-Fi', 'Battery'"},
        BadItemStep{"item under the camera housing", "click item Stopwatch", 1,
                    "items.txt:1: click: the item of 'Stopwatch' is under the camera housing"},
        BadItemStep{"item off the bar", "click item Tally \"Tally Two\"", 1,
                    "items.txt:1: click: the item 'Tally Two' of 'Tally' is off the bar", twoItemWorld}),
    [](const auto& info) {
        std::string name;
        for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// On a Mac the app's log goes to the system log, not to the terminal: the terminal shows it only
// from the level asked for. The README's tour right-clicks Tally's tile, whose menu the
// accessibility action cannot show, which the app logs as an error.
TEST(HeadlessRun, TheAppsLogReachesTheTerminalOnlyFromTheLevelAskedFor) {
    TemporaryFolder home;
    const auto script = home.write("tally.txt",
                                   "defaults hasCompletedOnboarding true\nwait 1.5\nclick item Stashbay\nwait 3\n"
                                   "rightclick 1056 58\nwait 2\nscreenshot tally.png\n");
    const std::string record = " error app.stashbay.Stashbay:";
    const std::string showMenuFailed = "AXShowMenu failed with error: -25206";
    const struct {
        std::vector<std::string> level;
        bool errors, infos;
    } cases[] = {{{}, false, false}, {{"--log-level", "error"}, true, false}, {{"--log-level", "info"}, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level.empty() ? "by default" : c.level[1]);
        std::vector<std::string> arguments{"--headless", "--script", script.string()};
        arguments.insert(arguments.end(), c.level.begin(), c.level.end());
        const auto run = runDesktop(arguments, {{"HOME", home.path().string()}});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, "stashbay-desktop: wrote " + (home.path() / "tally.png").string() + "\n");
        if (!c.errors) {
            EXPECT_EQ(run.err, "");
            continue;
        }
        bool showMenuLogged = false, infoLogged = false;
        for (const auto& line : linesOf(run.err)) {
            showMenuLogged |= line.find(record) != std::string::npos && line.ends_with(showMenuFailed);
            infoLogged |= line.find(" info ") != std::string::npos;
        }
        EXPECT_TRUE(showMenuLogged) << run.err;
        EXPECT_EQ(infoLogged, c.infos) << run.err;
    }
}

// The app's log on the terminal quotes what other applications named themselves: escaped, so that
// a name neither plays on the terminal nor hides; letters are letters.
TEST(HeadlessRun, TheAppsLogShowsAnApplicationsNameEscaped) {
    TemporaryFolder home;
    const auto script =
        home.write("s.txt", "defaults hasCompletedOnboarding true\nwait 0.5\nclick item Stashbay\nwait 2\n");
    const struct {
        // As the scenario's JSON writes it.
        std::string name;
        std::string shown;
    } cases[] = {
        {R"(Bell\u0007\u001b[2J\u001b]0;owned\u0007)", R"(Bell\x07\x1B[2J\x1B]0;owned\x07)"},
        {R"(\u202egnp.exe\ufeff)", R"(\u{202E}gnp.exe\u{FEFF})"},
        {"Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const auto world =
            home.write("world.json",
                       R"({"version": 1, "screens": [{"frame": {"x": 0, "y": 0, "width": 1512, "height": 982},
            "visibleFrame": {"x": 0, "y": 0, "width": 1512, "height": 945}, "displayNumber": 1}],
            "applications": [
              {"pid": 500, "bundleIdentifier": "app.stashbay.Stashbay", "agent": true, "name": "Stashbay",
               "statusItems": [{"title": "Stashbay", "width": 28}]},
              {"pid": 600, "bundleIdentifier": "org.example.Named", "agent": true, "name": ")" +
                           c.name + R"(", "statusItems": [{"title": "Named", "width": 30}]}],
            "permissions": {"accessibility": true, "screenRecording": true}})");
        const auto run = runDesktop(
            {"--headless", "--script", script.string(), "--scenario", world.string(), "--log-level", "debug"},
            {{"HOME", home.path().string()}});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_THAT(run.err, HasSubstr("Found 1 menu bar items for PID 600 (" + c.shown + ")\n"));
        for (char ch : run.err) {
            const auto byte = static_cast<unsigned char>(ch);
            EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7F)) << "a raw control byte " << int(byte);
        }
        EXPECT_EQ(run.err.find("\xE2\x80\xAE"), std::string::npos) << "a raw right-to-left override";
        EXPECT_EQ(run.err.find("\xEF\xBB\xBF"), std::string::npos) << "a raw byte-order mark";
    }
}

// The temporary folder (TMPDIR) of the test's runs: one of its own, in the test's folder.
fs::path temporaryFolderIn(const TemporaryFolder& home) {
    const auto temporary = home.path() / "tmp";
    fs::create_directory(temporary);
    return temporary;
}

// A run ended by SIGINT (a person's Ctrl+C) or SIGTERM removes what it made in the temporary
// folder, as at its own end, and ends as killed by that signal; the folders a person chose keep
// what the run wrote there.
struct EndingSignal {
    int signal;
    bool foldersChosen;
};

void PrintTo(const EndingSignal& c, std::ostream* os) {
    *os << ::strsignal(c.signal) << (c.foldersChosen ? ", XDG folders chosen" : ", no XDG folders");
}

class EndingSignals : public ::testing::TestWithParam<EndingSignal> {};

TEST_P(EndingSignals, EndTheRunRemovingWhatItMade) {
    const auto& c = GetParam();
    TemporaryFolder home;
    const auto temporary = temporaryFolderIn(home);
    const auto script = home.write("s.txt", "defaults hasCompletedOnboarding true\nscreenshot first.png\nwait 600\n");
    std::map<std::string, std::string> environment{{"HOME", home.path().string()}, {"TMPDIR", temporary.string()}};
    const auto config = home.path() / "config";
    if (c.foldersChosen) {
        environment["XDG_CONFIG_HOME"] = config.string();
        environment["XDG_DATA_HOME"] = (home.path() / "data").string();
    }
    bool sent = false;
    const auto started = std::chrono::steady_clock::now();
    const auto run = runDesktop({"--headless", "--script", script.string()}, environment,
                                {.fileSizeLimit = std::nullopt, .watch = [&](pid_t pid, const auto& sofar) {
                                     // Once the run is under way, with its folders made.
                                     if (!sent && sofar.out.find("wrote") != std::string::npos)
                                         sent = ::kill(pid, c.signal) == 0;
                                 }});
    ASSERT_TRUE(sent) << run.err;
    EXPECT_EQ(run.signal, c.signal) << "exit status " << run.exitCode;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_EQ(run.out, "stashbay-desktop: wrote " + (home.path() / "first.png").string() + "\n");
    EXPECT_EQ(namesIn(temporary), std::vector<std::string>{});
    EXPECT_EQ(fs::exists(config / "app.stashbay.Stashbay" / "defaults.json"), c.foldersChosen);
}

INSTANTIATE_TEST_SUITE_P(Program, EndingSignals,
                         ::testing::Values(EndingSignal{SIGINT, false}, EndingSignal{SIGINT, true},
                                           EndingSignal{SIGTERM, false}, EndingSignal{SIGTERM, true}),
                         [](const auto& info) {
                             return std::string(info.param.signal == SIGINT ? "SIGINT" : "SIGTERM") +
                                    (info.param.foldersChosen ? "_FoldersChosen" : "_NoFoldersChosen");
                         });

// Waits, at most a minute, until a file named `name` is put in `folder`: written there, or renamed
// into it whole.
bool awaitFile(const fs::path& folder, const std::string& name) {
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        ADD_FAILURE() << "cannot watch " << folder;
        if (watch >= 0) ::close(watch);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    bool there = fs::exists(folder / name);
    while (!there && std::chrono::steady_clock::now() < deadline) {
        pollfd waiting{watch, POLLIN, 0};
        if (::poll(&waiting, 1, 1000) <= 0) continue;
        alignas(inotify_event) char events[4096];
        const auto got = ::read(watch, events, sizeof events);
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            there |= event->len > 0 && name == event->name;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    if (!there) ADD_FAILURE() << name << " did not come within a minute";
    return there;
}

// Waits, at most a minute, until the process no longer catches the signal, as the kernel tells.
// Nothing gives notice of that, so it is looked at every few milliseconds.
bool awaitNotCaught(pid_t pid, int number) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line) && !line.starts_with("SigCgt:")) {
        }
        if (!line.starts_with("SigCgt:")) break;
        const auto caught = std::stoull(line.substr(7), nullptr, 16);
        if (!(caught & (1ULL << (number - 1)))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the program still catches " << ::strsignal(number);
    return false;
}

// The first SIGINT or SIGTERM ends the run the normal way, which may hang: here the run's `wrote`
// line cannot be written, standard output being a full pipe that nobody reads. A second signal, of
// either kind, ends the run at once.
TEST(Signals, ASecondOfEitherKindEndsARunWhoseWayOutHangs) {
    const struct {
        int first, second;
    } cases[] = {{SIGINT, SIGTERM}, {SIGTERM, SIGINT}, {SIGINT, SIGINT}, {SIGTERM, SIGTERM}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(::strsignal(c.first)) + ", then " + ::strsignal(c.second));
        TemporaryFolder home;
        const auto temporary = temporaryFolderIn(home);
        const auto script = home.write("s.txt", "screenshot first.png\nwait 600\n");
        bool sent = false;
        const auto run =
            runDesktop({"--headless", "--script", script.string()},
                       {{"HOME", home.path().string()}, {"TMPDIR", temporary.string()}},
                       {.fileSizeLimit = std::nullopt, .watch = nullptr, .outputFull = true, .started = [&](pid_t pid) {
                            // Once the picture is there its line is written, or about to be. The
                            // second signal waits for the first to be taken: two of a kind at once
                            // would be one.
                            sent = awaitFile(home.path(), "first.png") && ::kill(pid, c.first) == 0 &&
                                   awaitNotCaught(pid, c.second) && ::kill(pid, c.second) == 0;
                        }});
        ASSERT_TRUE(sent);
        EXPECT_EQ(run.signal, c.second) << "exit status " << run.exitCode;
    }
}

// A signal that was ignored when the program started (SIGINT, in a job a shell started in the
// background) stays ignored: the run goes on to its end.
TEST(Signals, OneIgnoredWhenTheProgramStartedStaysIgnored) {
    for (const int number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(::strsignal(number));
        TemporaryFolder home;
        const auto temporary = temporaryFolderIn(home);
        const auto script = home.write("s.txt", "screenshot first.png\nwait 1\nscreenshot second.png\n");
        bool sent = false;
        const auto run = runDesktop({"--headless", "--script", script.string()},
                                    {{"HOME", home.path().string()}, {"TMPDIR", temporary.string()}},
                                    {.fileSizeLimit = std::nullopt,
                                     .watch =
                                         [&](pid_t pid, const auto& sofar) {
                                             if (!sent && sofar.out.find("wrote") != std::string::npos)
                                                 sent = ::kill(pid, number) == 0;
                                         },
                                     .ignoredSignals = {number}});
        ASSERT_TRUE(sent);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(fs::exists(home.path() / "second.png"));
        EXPECT_TRUE(fs::is_empty(temporary));
    }
}

// An openssl command of the test's own, first on the PATH the run is given, which the case's
// program text is.
std::string pathWithOpenssl(const TemporaryFolder& folder, const std::string& program) {
    fs::create_directory(folder.path() / "bin");
    const auto openssl = folder.write("bin/openssl", "#!/bin/sh\n" + program);
    fs::permissions(openssl, fs::perms::owner_all);
    return (folder.path() / "bin").string() + ":/usr/bin:/bin";
}

// What a fifo is given, waited for at most a minute.
std::string readFifo(const fs::path& fifo) {
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return "";
    std::string text;
    pollfd waiting{fd, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        if (::poll(&waiting, 1, 1000) <= 0) continue;
        char buffer[64];
        const auto got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

// A Ctrl+C while --manifest's certificate is made, the openssl command running, ends the run as
// killed by it, as at any other step: whether it reached the whole process group, as a terminal
// sends it, or the program alone. No line blames openssl, the command ends with the run, and the
// temporary folder keeps nothing.
struct SignalWhileOpensslRuns {
    const char* what;
    // The openssl command's first argument when the signal comes: "version" while the program
    // looks for the command, "req" while it makes the certificate.
    std::string step;
    int signal;
    bool toTheGroup;
};

void PrintTo(const SignalWhileOpensslRuns& c, std::ostream* os) { *os << c.what; }

class SignalsWhileOpensslRuns : public ::testing::TestWithParam<SignalWhileOpensslRuns> {};

TEST_P(SignalsWhileOpensslRuns, EndTheRunAsKilledLeavingNothing) {
    const auto& c = GetParam();
    TemporaryFolder home;
    const auto temporary = temporaryFolderIn(home);
    const auto script = home.write("s.txt", "screenshot never.png\n");
    const auto manifest = home.write("m.json", R"({"version": "1.2.0"})");
    const auto running = home.path() / "openssl-running";
    ASSERT_EQ(::mkfifo(running.c_str(), 0600), 0);
    // At the case's step it says its process id, then waits as long as the run may last.
    const auto path = pathWithOpenssl(
        home, "if [ \"$1\" = " + c.step + " ]; then echo $$ >'" + running.string() + "'; exec sleep 600; fi\nexit 0\n");
    pid_t openssl = 0;
    const auto run = runDesktop(
        {"--headless", "--script", script.string(), "--manifest", manifest.string()},
        {{"HOME", home.path().string()}, {"TMPDIR", temporary.string()}, {"PATH", path}},
        {.fileSizeLimit = std::nullopt, .watch = nullptr, .ownProcessGroup = true, .started = [&](pid_t pid) {
             openssl = std::atoi(readFifo(running).c_str());
             if (openssl > 0) ::kill(c.toTheGroup ? -pid : pid, c.signal);
         }});
    ASSERT_GT(openssl, 0) << "the openssl command did not run; " << run.err;
    EXPECT_EQ(run.signal, c.signal) << "exit status " << run.exitCode;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(namesIn(temporary), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(home.path() / "never.png"));
    // Ended and waited for by the program.
    EXPECT_TRUE(::kill(openssl, 0) != 0 && errno == ESRCH) << "the openssl command outlived the run";
}

INSTANTIATE_TEST_SUITE_P(
    Manifest, SignalsWhileOpensslRuns,
    ::testing::Values(SignalWhileOpensslRuns{"Ctrl+C while the certificate is made", "req", SIGINT, true},
                      SignalWhileOpensslRuns{"SIGINT to the program alone while the certificate is made", "req", SIGINT,
                                             false},
                      SignalWhileOpensslRuns{"Ctrl+C while the command is looked for", "version", SIGINT, true},
                      SignalWhileOpensslRuns{"SIGTERM to the program alone while the command is looked for", "version",
                                             SIGTERM, false}),
    [](const auto& info) {
        std::string name;
        for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// The certificate's folder lasts no longer than the server needs it: gone once the server holds
// the certificate, and gone when openssl fails or makes one the server cannot use, whose line says
// which step did; the program ends with that line, not aborting.
TEST(ManifestRun, LeavesNothingInTheTemporaryFolderWhetherOpensslWorksOrNot) {
    const struct {
        const char* what;
        // The openssl command's program; empty for the system's own.
        std::string openssl;
        int exitCode;
        std::string err;
    } cases[] = {
        {"the system's openssl", "", 0, ""},
        {"an openssl that fails", "exit 1\n", 2, "stashbay-desktop: --manifest: the openssl command is needed\n"},
        {"an openssl that makes no certificate", "[ \"$1\" = version ]\n", 2,
         "stashbay-desktop: --manifest: openssl could not make a certificate\n"},
        {"an openssl that makes a certificate the server cannot use",
         "[ \"$1\" = version ] && exit 0\n"
         "while [ $# -gt 0 ]; do case $1 in -out|-keyout) echo nonsense >\"$2\"; shift;; esac; shift; done\n",
         2, "stashbay-desktop: --manifest: cannot serve it: server certificate not usable\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder home;
        const auto temporary = temporaryFolderIn(home);
        const auto script = home.write("s.txt", "wait 0\n");
        const auto manifest = home.write("m.json", R"({"version": "1.2.0"})");
        std::map<std::string, std::string> environment{{"HOME", home.path().string()}, {"TMPDIR", temporary.string()}};
        if (!c.openssl.empty()) environment["PATH"] = pathWithOpenssl(home, c.openssl);
        const auto run =
            runDesktop({"--headless", "--script", script.string(), "--manifest", manifest.string()}, environment);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(namesIn(temporary), std::vector<std::string>{});
    }
}

// Qt keeps files in XDG_RUNTIME_DIR, and warns without a usable one: the program gives it one of
// its own then, made in the temporary folder and gone at the end; a usable one is left to Qt.
TEST(HeadlessRun, GivesQtARuntimeFolderOfItsOwnWhenThereIsNoUsableOne) {
    TemporaryFolder home;
    const auto script = home.write("s.txt", "wait 0\n");
    const auto temporary = home.path() / "tmp";
    const auto open = home.path() / "open", usable = home.path() / "usable";
    fs::create_directories(temporary);
    fs::create_directory(open);
    fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::create_directory(usable);
    fs::permissions(usable, fs::perms::owner_all);
    const auto file = home.write("file", "");
    for (const auto& runtime : {std::string(), open.string(), file.string(), usable.string()}) {
        SCOPED_TRACE(runtime.empty() ? "unset" : runtime);
        const auto run =
            runDesktop({"--headless", "--script", script.string()},
                       {{"HOME", home.path().string()}, {"TMPDIR", temporary.string()}, {"XDG_RUNTIME_DIR", runtime}});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(fs::is_empty(temporary));
    }
    // The person's folder keeps its permissions.
    EXPECT_EQ(fs::status(open).permissions() & fs::perms::all, fs::perms(0755));
}

// A run killed before its end (SIGKILL) leaves its folders in the temporary folder; a later run
// removes them, and nothing else: not a live run's, another user's, one a live process holds
// locked, a link named as a run's folder or what it points to, a file, nor names the program does
// not give.
TEST(HeadlessRun, RemovesTheFoldersOfKilledRunsAndNothingElse) {
    TemporaryFolder home;
    const auto temporary = temporaryFolderIn(home);
    const std::map<std::string, std::string> environment{{"HOME", home.path().string()},
                                                         {"TMPDIR", temporary.string()}};
    const auto lasting = home.write("lasting.txt", "screenshot first.png\nwait 600\n");
    const auto quick = home.write("quick.txt", "wait 0\n");
    // Ends a run once it is under way, with its folders made.
    const auto once = [](std::function<void(pid_t)> act) {
        return [act = std::move(act), done = false](pid_t pid, const auto& sofar) mutable {
            if (!done && sofar.out.find("wrote") != std::string::npos) {
                done = true;
                act(pid);
            }
        };
    };

    pid_t killed = 0;
    const auto killedRun = runDesktop({"--headless", "--script", lasting.string()}, environment,
                                      {.fileSizeLimit = std::nullopt, .watch = once([&](pid_t pid) {
                                                                          killed = pid;
                                                                          ::kill(pid, SIGKILL);
                                                                      })});
    ASSERT_EQ(killedRun.signal, SIGKILL);
    const auto leftByTheKilledRun = namesIn(temporary);
    ASSERT_EQ(leftByTheKilledRun.size(), 2u);

    // Named as the killed run would name them.
    const auto named = [&](const std::string& kind, const std::string& random) {
        return temporary / ("stashbay-" + kind + "-" + std::to_string(killed) + "-" + random);
    };
    fs::create_directory(named("manifest", "a1B2c3"));
    home.write("tmp/" + named("manifest", "a1B2c3").filename().string() + "/manifest-server.key", "");
    fs::create_directory(home.path() / "pointed");
    home.write("pointed/kept", "");
    fs::create_directory_symlink(home.path() / "pointed", named("headless", "linked"));
    home.write("tmp/" + named("headless", "afile0").filename().string(), "");
    fs::create_directory(named("runtime", "locked"));
    const int lock = ::open(named("runtime", "locked").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    const auto others = named("runtime", "others");
    fs::create_directory(others);
    // Only root may give a folder to another user.
    const bool othersMade = ::chown(others.c_str(), 65534, 65534) == 0;
    if (!othersMade) fs::remove(others);
    // A live process's: this test's.
    fs::create_directory(temporary / ("stashbay-headless-" + std::to_string(::getpid()) + "-living"));
    for (const auto& name : {"stashbay-headless-" + std::to_string(killed), "stashbay-headless-a1B2c3"s,
                             "stashbay-desktop-" + std::to_string(killed) + "-a1B2c3",
                             "stashbay-runtime-0" + std::to_string(killed) + "-a1B2c3",
                             "stashbay-runtime-" + std::to_string(killed) + "-a1B2c"})
        fs::create_directory(temporary / name);
    auto kept = namesIn(temporary);
    for (const auto& name : leftByTheKilledRun) std::erase(kept, name);
    std::erase(kept, named("manifest", "a1B2c3").filename().string());

    // A run while another lives: each keeps its own.
    std::vector<std::string> livesFolders, livesFoldersAfter;
    const auto liveRun =
        runDesktop({"--headless", "--script", lasting.string()}, environment,
                   {.fileSizeLimit = std::nullopt,
                    .watch = once([&](pid_t pid) {
                        const auto mine = "-" + std::to_string(pid) + "-";
                        const auto itsOwn = [&] {
                            auto names = namesIn(temporary);
                            std::erase_if(names, [&](const auto& n) { return n.find(mine) == std::string::npos; });
                            return names;
                        };
                        livesFolders = itsOwn();
                        const auto run = runDesktop({"--headless", "--script", quick.string()}, environment);
                        EXPECT_EQ(run.exitCode, 0) << run.err;
                        livesFoldersAfter = itsOwn();
                        ::kill(pid, SIGTERM);
                    })});
    EXPECT_EQ(liveRun.signal, SIGTERM);
    EXPECT_EQ(livesFolders.size(), 2u);
    EXPECT_EQ(livesFoldersAfter, livesFolders);

    EXPECT_EQ(namesIn(temporary), kept);
    EXPECT_TRUE(fs::exists(home.path() / "pointed" / "kept"));
    ::close(lock);
    if (othersMade) fs::remove(others);
}

// run.sh starts quicker for bootstrap.sh remembering a check that found every package: it asks
// dpkg again only once the package list or dpkg's database changed since.
TEST(Bootstrap, AsksDpkgAgainOnlyWhenThePackageListOrItsDatabaseChanged) {
    const fs::path database = "/var/lib/dpkg/status";
    if (!fs::exists(database)) GTEST_SKIP() << "no dpkg database here";
    TemporaryFolder folder;
    const auto asked = folder.path() / "asked";
    fs::create_directory(folder.path() / "bin");
    // Says every package is installed, so that nothing is ever installed.
    const auto query = folder.write(
        "bin/dpkg-query", "#!/bin/sh\necho \"$@\" >>'" + asked.string() + "'\nprintf 'install ok installed'\n");
    fs::permissions(query, fs::perms::owner_all);
    const auto stamp = folder.path() / "build" / "bootstrap-check";
    const auto bootstrap = [&] {
        const auto run = runProgram({"/bin/bash", STASHBAY_BOOTSTRAP_SCRIPT, "--quiet", "--stamp", stamp.string()},
                                    {{"PATH", (folder.path() / "bin").string() + ":/usr/bin:/bin"}});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out + run.err, "");
        std::ifstream in(asked);
        std::size_t lines = 0;
        for (std::string line; std::getline(in, line);) ++lines;
        fs::remove(asked);
        return lines;
    };
    const auto everyPackage = bootstrap();
    EXPECT_GT(everyPackage, 10u);
    EXPECT_EQ(bootstrap(), 0u);
    // Another list.
    const std::string remembered = [&] {
        std::ifstream in(stamp);
        std::string line;
        std::getline(in, line);
        return line;
    }();
    std::ofstream(stamp) << remembered << " libnew-dev\n";
    EXPECT_EQ(bootstrap(), everyPackage);
    EXPECT_EQ(bootstrap(), 0u);
    // A database changed after the check: as if the stamp was written before it.
    fs::last_write_time(stamp, fs::last_write_time(database) - std::chrono::seconds(1));
    EXPECT_EQ(bootstrap(), everyPackage);
    EXPECT_EQ(bootstrap(), 0u);
}

}  // namespace
