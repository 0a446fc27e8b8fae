/*
 * Turns UTC times into seconds counted from the start of 2000, and runs a Python script whose
 * printed integers give tests a second calendar to compare with.
 */
#include "FiscalTime.h"

#include "Files.h"

#include <QProcess>

namespace testkit {

qint64 secondsSince2000(const QDateTime &utc)
{
    static const qint64 epoch2000 = QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    return utc.toSecsSinceEpoch() - epoch2000;
}

QVector<QVector<qint64>> gregorianOracle(const QStringList &args)
{
    QProcess python;
    python.start(QStringLiteral("python3"),
        QStringList { sourceDir() + QStringLiteral("/testkit/gregorian_oracle.py") } + args);
    // A process that never started, ran past 60 seconds, crashed or returned a nonzero code gives
    // the same empty result.
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        return {};
    QVector<QVector<qint64>> rows;
    for (const QByteArray &line : python.readAllStandardOutput().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        QVector<qint64> row;
        // One space separates fields; two in a row would add an empty field, read as 0.
        for (const QByteArray &field : line.split(' '))
            row.append(field.toLongLong());
        rows.append(row);
    }
    return rows;
}

} // namespace testkit
