#pragma once

// Helpers shared by the document index tests: a log capture, and the sqlite3
// command-line tool as an independent reader and writer of "documents.db".

#include "R7Log.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

namespace indextest {

// Sends the process's log to a file of its own while it lives.
class LogCapture
{
public:
    explicit LogCapture(int level = 16)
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

    // The lines holding the text, each from that text on.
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

inline QString dbPath(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("documents.db"));
}

struct CliResult
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs one SQL text through the sqlite3 tool on the file.
inline CliResult sqlite3(const QString &file, const QString &sql, const QStringList &options = {})
{
    QProcess process;
    QStringList arguments = options;
    arguments << QStringLiteral("-batch") << file;
    process.start(QStringLiteral("sqlite3"), arguments);
    process.write(sql.toUtf8());
    process.closeWriteChannel();
    CliResult result;
    if (!process.waitForFinished(60000))
        return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    result.err = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return result;
}

// The output of SQL that should succeed; a failure comes back as a text that
// no expected value equals, naming the error.
inline QString cli(const QString &file, const QString &sql)
{
    const CliResult result = sqlite3(file, sql);
    if (result.exitCode != 0)
        return QStringLiteral("<sqlite3 failed: %1>").arg(result.err);
    return result.out;
}

// The rows of a query in JSON mode, one object per row.
inline QJsonArray sqlite3Rows(const QString &file, const QString &sql)
{
    const CliResult result = sqlite3(file, sql, {QStringLiteral("-json")});
    if (result.exitCode != 0)
        return {};
    return QJsonDocument::fromJson(result.out.toUtf8()).array();
}

inline QString normalisedSpace(QString text)
{
    return text.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" ")).trimmed();
}

} // namespace indextest
