#include "platform/QuitSignals.h"

#include <QSocketNotifier>
#include <QString>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wavorly {

namespace {

constexpr std::array kQuitSignals{SIGTERM, SIGINT, SIGHUP};
// [0] is read by the event loop, [1] written by the handler; made once, kept for the process.
int pipeEnds[2] = {-1, -1};

void resetToDefault()
{
    for (const int signal : kQuitSignals)
        std::signal(signal, SIG_DFL);
}

extern "C" void onQuitSignal(int signal)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // Non-blocking: a flood of signals with nobody reading drops bytes, it never stalls the handler.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &number, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(QObject *parent) : QObject(parent)
{
    if (pipeEnds[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pipeEnds) != 0) {
        qWarning("[app] no pipe for quit signals: they end the app at once");
        pipeEnds[0] = pipeEnds[1] = -1;
        return;
    }
    notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::readPipe);
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kQuitSignals)
        ::sigaction(signal, &action, nullptr);
}

// The pipe stays open: a handler still running on another thread must not write into a reused descriptor.
QuitSignals::~QuitSignals()
{
    resetToDefault();
}

QString QuitSignals::signalName(int signal)
{
    switch (signal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    }
    return QStringLiteral("signal %1").arg(signal);
}

void QuitSignals::readPipe()
{
    unsigned char number = 0;
    bool got = false;
    while (::read(pipeEnds[0], &number, 1) == 1)
        got = true;
    if (!got) return;
    // The next one ends a quit that does not end by itself.
    resetToDefault();
    Q_EMIT quitRequested(number);
}

} // namespace wavorly
