#pragma once

#include <QStringList>
#include <QTemporaryDir>

namespace testkit {

// Sends the process's log to a file of its own while it lives, at the given
// level, so a test can read the lines a statement wrote. Starts a fresh log
// sink; the old one stays reachable, as the sink's own rules require.
class LogCapture
{
public:
    explicit LogCapture(int level = 10);
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QString text() const;
    // The message part (after " :: ") of every line written so far.
    QStringList messages() const;

private:
    QTemporaryDir m_dir;
};

} // namespace testkit
