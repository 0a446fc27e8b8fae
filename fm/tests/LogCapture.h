#pragma once

#include "R7Log.h"
#include "StderrCapture.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

// A process-wide log sink writing into a private folder for the lifetime of the
// object, so a test can assert the lines the library logged.
class LogCapture
{
public:
    explicit LogCapture(int level = 10)
    {
        CGlobalDebugFileHandler::GlobalInitialize();
        CGlobalDebugFileHandler *sink = CGlobalDebugFileHandler::instance();
        sink->setLogfileMode(1);
        sink->setConsoleOutStatus(0);
        sink->SetLogLevel(level);
        testkit::StderrCapture quiet;
        m_ready = m_dir.isValid() && sink->Initialize(m_dir.path());
    }
    ~LogCapture() { CGlobalDebugFileHandler::GlobalFinalize(); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    bool isReady() const { return m_ready; }

    // Every line written so far.
    QStringList lines() const
    {
        QFile file(m_dir.filePath(QStringLiteral("logfile.log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The lines that contain the text.
    QStringList matching(const QString &text) const { return lines().filter(text); }

private:
    QTemporaryDir m_dir;
    bool m_ready = false;
};
