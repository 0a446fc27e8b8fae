#pragma once

// Golden report texts: UTF-8 files under tests/data with "|" after every line,
// so trailing blanks survive editors. The current-time line is checked to lie
// between two readings of the clock taken around the report and then replaced
// by "@@NOW@@".

#include "datePresented.h"

#include "Files.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTest>

namespace golden {

inline const QString nowToken()
{
    return QStringLiteral("@@NOW@@");
}

inline QStringList read(const QString &name)
{
    const QString path = testkit::sourceDir() + QStringLiteral("/onlinereports/tests/data/") + name;
    const QString text = QString::fromUtf8(testkit::readWholeFile(path));
    QStringList lines;
    for (QString line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.endsWith(QLatin1Char('|')))
            line.chop(1);
        lines << line;
    }
    return lines;
}

// Readings of the clock around a report run.
struct Clock
{
    QString before = datePresented::NowUTC().FormatISOLocalDateTimeNoSec();
    QString after;
    void stop() { after = datePresented::NowUTC().FormatISOLocalDateTimeNoSec(); }
};

// The lines with each current-time line replaced by the token; false when a
// line looks like one but lies outside the clock readings.
inline bool maskNow(QStringList &lines, const Clock &clock)
{
    static const QRegularExpression timeLine(QStringLiteral("^ {24}(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d)$"));
    for (QString &line : lines) {
        const QRegularExpressionMatch m = timeLine.match(line);
        if (!m.hasMatch())
            continue;
        const QString time = m.captured(1);
        if (time < clock.before || time > clock.after)
            return false;
        line = nowToken();
    }
    return true;
}

// Compares line by line and names the first difference.
inline bool same(const QStringList &actual, const QStringList &expected, QString *why)
{
    for (int i = 0; i < qMax(actual.size(), expected.size()); ++i) {
        const QString a = actual.value(i, QStringLiteral("<no line>"));
        const QString e = expected.value(i, QStringLiteral("<no line>"));
        if (a != e) {
            *why = QStringLiteral("line %1:\n  actual   |%2|\n  expected |%3|").arg(i + 1).arg(a, e);
            return false;
        }
    }
    return true;
}

} // namespace golden

#define R7_COMPARE_GOLDEN(actual, expected)                                                                            \
    do {                                                                                                               \
        QString why_;                                                                                                  \
        if (!golden::same((actual), (expected), &why_))                                                                \
            QFAIL(qPrintable(why_));                                                                                   \
    } while (false)
