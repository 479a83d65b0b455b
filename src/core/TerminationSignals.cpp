/*
 * Routes the signals through a socket pair. The handler writes one byte into one end, and a
 * notifier on the other end wakes the event loop, which reads the byte and emits
 * terminationRequested. When the pair cannot be made, no handler is installed.
 */
#include "TerminationSignals.h"

#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int s_pipe[2] = { -1, -1 };

// Runs in signal context: only write(), which is async-signal-safe.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(s_pipe[0], &byte, 1);
}
} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, s_pipe) != 0)
        return;
    m_notifier = new QSocketNotifier(s_pipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        // Reading the byte empties the socket, so the notifier does not fire again for the same
        // signal.
        [[maybe_unused]] const auto n = ::read(s_pipe[1], &byte, 1);
        emit terminationRequested();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : { SIGTERM, SIGINT, SIGHUP })
        sigaction(sig, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    for (int sig : { SIGTERM, SIGINT, SIGHUP })
        std::signal(sig, SIG_DFL);
}
