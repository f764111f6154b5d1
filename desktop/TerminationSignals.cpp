#include "TerminationSignals.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

namespace desktop {

namespace {

constexpr int endingSignals[] = {SIGINT, SIGTERM};

volatile std::sig_atomic_t receivedSignal = 0;
// Which of endingSignals the handler caught: a signal left ignored is never given its usual end.
volatile std::sig_atomic_t caught[std::size(endingSignals)] = {};
// Written by the handler, read by Qt's loop; both ends never block.
int signalPipe[2] = {-1, -1};

extern "C" void noteTerminationSignal(int number) {
    const int savedErrno = errno;
    if (receivedSignal == 0) receivedSignal = number;
    // The first signal's way out may hang (a write to a full pipe, say): the next one, of either
    // kind, has its usual end at once. The handler blocks both, so that next one waits for this.
    for (std::size_t i = 0; i < std::size(endingSignals); ++i) {
        if (!caught[i]) continue;
        struct sigaction usual {};
        usual.sa_handler = SIG_DFL;
        ::sigaction(endingSignals[i], &usual, nullptr);
    }
    const char byte = 1;
    // A full pipe holds a byte already, which is all the loop needs.
    [[maybe_unused]] const auto wrote = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals() {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Without a pipe the signals keep their usual end.
        std::perror("stashbay-desktop: cannot catch SIGINT and SIGTERM");
        return;
    }
    struct sigaction action {};
    action.sa_handler = noteTerminationSignal;
    sigemptyset(&action.sa_mask);
    for (const int number : endingSignals) sigaddset(&action.sa_mask, number);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(endingSignals); ++i) {
        struct sigaction current {};
        if (::sigaction(endingSignals[i], nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        // Noted before the handler can run.
        caught[i] = 1;
        ::sigaction(endingSignals[i], &action, nullptr);
    }
}

bool TerminationSignals::received() const { return receivedSignal != 0; }

int TerminationSignals::receivedDescriptor() const { return signalPipe[0]; }

void TerminationSignals::whenReceived(std::function<void()> terminate) {
    if (signalPipe[0] < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [terminate = std::move(terminate)] {
        char bytes[16];
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        terminate();
    });
}

void TerminationSignals::endProcess(int status) const {
    std::fflush(nullptr);
    if (const int number = receivedSignal) {
        std::signal(number, SIG_DFL);
        std::raise(number);
    }
    std::_Exit(status);
}

}  // namespace desktop
