#pragma once

#include "r7utils_export.h"

#include <QObject>

class QSocketNotifier;

// Turns the console's interrupt and termination signals into Qt signals,
// emitted in the thread of the receiving instance.
//
// The first instance becomes the process's receiver: SIGINT and SIGQUIT give
// sigInt(), SIGHUP and SIGTERM give sigTerm(). Later instances, while it
// lives, receive nothing and change nothing. Its destructor puts the previous
// signal actions back.
class R7UTILS_EXPORT ConsoleSignalHandler : public QObject
{
    Q_OBJECT
public:
    explicit ConsoleSignalHandler(QObject *parent = nullptr);
    ~ConsoleSignalHandler() override;

    // Emits the signal of a console event code (0 and 1: sigInt; 2, 5 and
    // 6: sigTerm) and returns true; false for any other code.
    bool sendSignal(quint32 code);

signals:
    void sigInt();
    void sigTerm();

private:
    void readPending();

    QSocketNotifier *m_notifier = nullptr;
    bool m_isReceiver = false;
};
