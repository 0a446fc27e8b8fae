/*
 * Carries process signals from the signal handler into the Qt event loop through a pipe.
 * onSignal() writes one code byte, the socket notifier wakes readPending(), and sendSignal() emits
 * the matching Qt signal: SIGTERM, for instance, travels as 6 and comes out as sigTerm(). The pipe
 * and the receiver pointer are process-wide, so one instance at a time owns them.
 */
#include "ConsoleSignalHandler.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Console event codes the signals stand for.
enum EventCode : unsigned char {
    CtrlC = 0,
    CtrlBreak = 1,
    Close = 2,
    Logoff = 5,
    Shutdown = 6,
};

struct Mapping
{
    int signal;
    unsigned char code;
};

constexpr Mapping kMappings[] = {
    { SIGINT, CtrlC },
    { SIGQUIT, CtrlBreak },
    { SIGHUP, Close },
    { SIGTERM, Shutdown },
};
constexpr int kMappingCount = int(sizeof(kMappings) / sizeof(kMappings[0]));

std::atomic<ConsoleSignalHandler *> g_receiver { nullptr };
std::atomic<int> g_writeFd { -1 };
// Needs no atomic, because onSignal() does not touch it.
int g_readFd = -1;
struct sigaction g_previous[kMappingCount];

// Async-signal-safe: one write() of the code byte, errno kept.
void onSignal(int signal)
{
    const int savedErrno = errno;
    const int fd = g_writeFd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        for (const Mapping &m : kMappings) {
            if (m.signal == signal) {
                const unsigned char code = m.code;
                [[maybe_unused]] const ssize_t written = ::write(fd, &code, 1);
                break;
            }
        }
    }
    errno = savedErrno;
}

} // namespace

ConsoleSignalHandler::ConsoleSignalHandler(QObject *parent)
    : QObject(parent)
{
    ConsoleSignalHandler *expected = nullptr;
    if (!g_receiver.compare_exchange_strong(expected, this))
        return;

    int fds[2];
    // Non-blocking at both ends: a full pipe drops the byte instead of hanging the interrupted
    // thread, and readPending() can read until the pipe is empty without getting stuck.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_receiver.store(nullptr);
        return;
    }
    m_isReceiver = true;
    g_readFd = fds[0];
    g_writeFd.store(fds[1]);

    m_notifier = new QSocketNotifier(g_readFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ConsoleSignalHandler::readPending);

    // The handlers are installed last, so a signal that arrives at once already finds the pipe and
    // the notifier.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kMappingCount; ++i)
        ::sigaction(kMappings[i].signal, &action, &g_previous[i]);
}

ConsoleSignalHandler::~ConsoleSignalHandler()
{
    if (!m_isReceiver)
        return;
    // The handlers go first, before the pipe they write to is closed. g_receiver is cleared last,
    // so another instance cannot claim the globals while they are being torn down.
    for (int i = 0; i < kMappingCount; ++i)
        ::sigaction(kMappings[i].signal, &g_previous[i], nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(g_writeFd.exchange(-1));
    ::close(g_readFd);
    g_readFd = -1;
    g_receiver.store(nullptr);
}

void ConsoleSignalHandler::readPending()
{
    unsigned char codes[64];
    for (;;) {
        const ssize_t n = ::read(g_readFd, codes, sizeof codes);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            sendSignal(codes[i]);
    }
}

bool ConsoleSignalHandler::sendSignal(quint32 code)
{
    switch (code) {
    case CtrlC:
    case CtrlBreak:
        emit sigInt();
        return true;
    case Close:
    // No entry of kMappings gives this code; it comes only from a direct call of sendSignal().
    case Logoff:
    case Shutdown:
        emit sigTerm();
        return true;
    default:
        return false;
    }
}
