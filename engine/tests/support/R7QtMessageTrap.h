#pragma once

#include <QRegularExpression>
#include <QStringList>

#include <memory>

// Records every Qt warning, critical and fatal message of the process, from
// any thread, so a widget test fails on one it did not expect (a misspelt
// on_<object>_<signal> slot, a broken connection, a bad property). It sits in
// front of QtTest's own handler and forwards everything it does not swallow,
// so the test log still shows each message where it happened.
//
// One trap per process. Tests state what they expect with expect(); QtTest's
// ignoreMessage cannot work here because QtTest's handler never sees the
// messages the trap swallows.
class R7QtMessageTrap
{
public:
    R7QtMessageTrap();
    ~R7QtMessageTrap(); // puts back the handler it forwarded to
    R7QtMessageTrap(const R7QtMessageTrap &) = delete;
    R7QtMessageTrap &operator=(const R7QtMessageTrap &) = delete;

    // Becomes the Qt message handler, forwarding to the one it replaces.
    void install();
    // Puts the forwarded-to handler back, when the trap is still in place;
    // messages that still reach the trap afterwards are printed by it.
    void uninstall();
    // False when something installed another handler over the trap (the log
    // sink's installAsGlobalHandler does, without chaining).
    bool isInstalled() const;

    // The next `times` messages matching the pattern are expected: they are
    // swallowed and not reported. Expectations left unmet are reported.
    void expect(const QRegularExpression &pattern, int times = 1);

    // The warnings, criticals and fatals nothing expected, and the unmet
    // expectations, since the last call; clears both.
    QStringList takeUnexpected();

private:
    static void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message);

    struct Private;
    std::unique_ptr<Private> d;
};
