#pragma once

#include "R7Log.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

// Sends the process's log to a file of its own while it lives, at the given
// level, so a test can look at the lines a statement wrote.
class LogCapture
{
public:
    explicit LogCapture(int level = 0)
    {
        CGlobalDebugFileHandler::GlobalInitialize();
        CGlobalDebugFileHandler *sink = CGlobalDebugFileHandler::instance();
        sink->setLogfileMode(1);
        sink->setConsoleOutStatus(0);
        sink->SetLogLevel(level);
        sink->Initialize(m_dir.path());
    }

    ~LogCapture() { CGlobalDebugFileHandler::instance()->SetLogLevel(0); }

    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QString text() const
    {
        CGlobalDebugFileHandler *sink = CGlobalDebugFileHandler::instance();
        sink->flushLogs();
        QFile file(sink->logFileName());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll());
    }

    // For each line holding the text, the line from that text on.
    QStringList linesContaining(const QString &needle) const
    {
        QStringList found;
        for (const QString &line : text().split(QLatin1Char('\n'))) {
            const int at = line.indexOf(needle);
            if (at >= 0)
                found << line.mid(at);
        }
        return found;
    }

private:
    QTemporaryDir m_dir;
};
