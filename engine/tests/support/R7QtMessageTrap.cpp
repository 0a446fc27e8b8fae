#include "R7QtMessageTrap.h"

#include <QVector>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

// Notices of the offscreen platform that say only that a window-system
// feature is missing there. Any other warning fails the test.
const char *const kOffscreenNotices[] = {
    // Dialogs and tool windows ask the window system for their size hints.
    "This plugin does not support propagateSizeHints()",
    // QWidget::raise() and activateWindow() on a top-level window.
    "This plugin does not support raise()",
    // Popups and menus grab the keyboard.
    "This plugin does not support grabbing the keyboard",
};

bool isOffscreenNotice(const QString &message)
{
    for (const char *notice : kOffscreenNotices) {
        if (message == QLatin1String(notice))
            return true;
    }
    return false;
}

bool isFailure(QtMsgType type)
{
    return type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg;
}

const char *typeName(QtMsgType type)
{
    switch (type) {
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    default:
        return "message";
    }
}

struct Expectation
{
    QRegularExpression pattern;
    int remaining;
};

std::atomic<R7QtMessageTrap *> g_trap{nullptr};

} // namespace

struct R7QtMessageTrap::Private
{
    std::mutex lock; // guards everything below: messages arrive from any thread
    QtMessageHandler forward = nullptr;
    bool installed = false;
    QVector<Expectation> expectations;
    QStringList unexpected;

    // True when the message is swallowed (expected or a known notice).
    bool record(QtMsgType type, const QString &message)
    {
        std::lock_guard<std::mutex> guard(lock);
        for (Expectation &e : expectations) {
            if (e.remaining > 0 && e.pattern.match(message).hasMatch()) {
                --e.remaining;
                return true;
            }
        }
        if (!isFailure(type))
            return false;
        if (isOffscreenNotice(message))
            return true;
        unexpected << QStringLiteral("unexpected Qt %1: %2").arg(QLatin1String(typeName(type)), message);
        return false;
    }

    QtMessageHandler forwardTarget()
    {
        std::lock_guard<std::mutex> guard(lock);
        return forward;
    }
};

void R7QtMessageTrap::handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    R7QtMessageTrap *trap = g_trap.load();
    QtMessageHandler forward = nullptr;
    if (trap) {
        if (trap->d->record(type, message))
            return;
        forward = trap->d->forwardTarget();
    }
    if (forward) {
        forward(type, context, message);
        return;
    }
    // Before QtTest has a handler (while the QApplication is built) nothing
    // else would print it.
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    if (type == QtFatalMsg)
        std::abort();
}

R7QtMessageTrap::R7QtMessageTrap()
    : d(std::make_unique<Private>())
{
}

R7QtMessageTrap::~R7QtMessageTrap()
{
    R7QtMessageTrap *self = this;
    g_trap.compare_exchange_strong(self, nullptr);
    // The handler forwarded to may be gone by now (QtTest's, after qExec).
    if (isInstalled())
        qInstallMessageHandler(nullptr);
}

void R7QtMessageTrap::install()
{
    g_trap.store(this);
    QtMessageHandler previous = qInstallMessageHandler(handleMessage);
    std::lock_guard<std::mutex> guard(d->lock);
    if (previous != handleMessage)
        d->forward = previous;
    d->installed = true;
}

void R7QtMessageTrap::uninstall()
{
    QtMessageHandler forward;
    {
        std::lock_guard<std::mutex> guard(d->lock);
        if (!d->installed)
            return;
        d->installed = false;
        forward = d->forward;
    }
    if (isInstalled())
        qInstallMessageHandler(forward);
    std::lock_guard<std::mutex> guard(d->lock);
    d->forward = nullptr;
}

bool R7QtMessageTrap::isInstalled() const
{
    // Qt has no getter: swap and swap back. A message of another thread in
    // between goes to Qt's default output instead of the trap; the check runs
    // between test functions, when the engine's threads are quiet.
    QtMessageHandler current = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(current);
    return current == handleMessage;
}

void R7QtMessageTrap::expect(const QRegularExpression &pattern, int times)
{
    std::lock_guard<std::mutex> guard(d->lock);
    d->expectations.append({pattern, times});
}

QStringList R7QtMessageTrap::takeUnexpected()
{
    std::lock_guard<std::mutex> guard(d->lock);
    QStringList found = d->unexpected;
    for (const Expectation &e : qAsConst(d->expectations)) {
        if (e.remaining > 0)
            found << QStringLiteral("expected Qt message not seen %1 more time(s): %2")
                         .arg(e.remaining)
                         .arg(e.pattern.pattern());
    }
    d->unexpected.clear();
    d->expectations.clear();
    return found;
}
