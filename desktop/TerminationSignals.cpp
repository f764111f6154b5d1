#include "TerminationSignals.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace desktop {

namespace {

volatile std::sig_atomic_t receivedSignal = 0;
// Written by the handler, read by Qt's loop; both ends never block.
int signalPipe[2] = {-1, -1};

extern "C" void noteTerminationSignal(int number) {
    const int savedErrno = errno;
    if (receivedSignal == 0) receivedSignal = number;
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
    for (const int number : {SIGINT, SIGTERM}) {
        struct sigaction current {};
        if (::sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = noteTerminationSignal;
        sigemptyset(&action.sa_mask);
        // The first only: the same signal again ends the process at once.
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        ::sigaction(number, &action, nullptr);
    }
}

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
