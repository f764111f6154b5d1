#pragma once

#include <QSocketNotifier>

#include <functional>
#include <memory>

namespace desktop {

// SIGINT (a person's Ctrl+C) and SIGTERM end a run as its own end does, so that the program
// removes what it made: the handler only notes the signal, gives both signals back their usual end
// and writes a byte into a pipe of its own (all it may safely do there), and Qt's loop reads the pipe and runs the
// normal way out. The process then ends as killed by that signal, as the shell that started it expects. A second
// signal, of either kind, has its usual end at once, so a second Ctrl+C stops a run that hangs. A
// signal that was ignored when the program started (a job started in the background) stays
// ignored. One lives at a time.
class TerminationSignals {
public:
    TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Whether a signal has come.
    bool received() const;
    // Readable once a signal has come, until the loop of whenReceived reads it: for a wait that
    // should end then. Negative when signals keep their usual end.
    int receivedDescriptor() const;
    // Calls `terminate` on Qt's loop once a signal has come, at once if one came before. Needs
    // the Qt application.
    void whenReceived(std::function<void()> terminate);
    // Ends the process: as killed by the signal that came, or else with `status`.
    [[noreturn]] void endProcess(int status) const;

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace desktop
