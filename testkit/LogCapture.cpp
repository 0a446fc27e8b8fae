/*
 * Points the global log sink at a temporary directory for the lifetime of the object, then reads
 * the log file back on request. The sink is process-wide, so captures must not overlap: the
 * destructor finalizes whichever sink is current.
 */
#include "LogCapture.h"

#include "CGlobalDebugFileHandler.h"

#include <QFile>

namespace testkit {

LogCapture::LogCapture(int level)
{
    CGlobalDebugFileHandler::GlobalInitialize();
    CGlobalDebugFileHandler *sink = CGlobalDebugFileHandler::instance();
    QMap<QString, QString> noSubsystems;
    sink->InitializeHashes(noSubsystems);
    sink->setLogfileMode(1);
    sink->setConsoleOutStatus(0);
    sink->SetLogLevel(level);
    sink->Initialize(m_dir.path());
}

LogCapture::~LogCapture()
{
    CGlobalDebugFileHandler::GlobalFinalize();
}

QString LogCapture::text() const
{
    CGlobalDebugFileHandler *sink = CGlobalDebugFileHandler::instance();
    // A missing sink and an unreadable file both give an empty string, just like an empty log.
    if (!sink)
        return QString();
    sink->flushLogs();
    QFile file(sink->logFileName());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QStringList LogCapture::messages() const
{
    static const QString separator = QStringLiteral(" :: ");
    QStringList found;
    for (const QString &line : text().split(QLatin1Char('\n'))) {
        // Only the first separator splits the line, so later ones stay in the message. Lines
        // without one are dropped.
        const int at = line.indexOf(separator);
        if (at >= 0)
            found << line.mid(at + separator.size());
    }
    return found;
}

} // namespace testkit
