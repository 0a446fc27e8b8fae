#pragma once

// Helpers shared by the document index tests: the log capture, and the sqlite3
// command-line tool as an independent reader and writer of "documents.db".

#include "LogCapture.h"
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
