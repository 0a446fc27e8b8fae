#pragma once

// Runs one report of this library the way the report worker does: a fresh
// formatter of width 40 (or the given width), the generation operation, then
// the lines with the current-time line checked and masked.

#include "GoldenText.h"

#include "R7KELReportParams.h"
#include "R7StringFormatter.h"
#include "R7fm.h"

namespace reportrig {

struct Outcome
{
    int result = -1;
    QStringList lines;
    QString error;
    QString title;
    QString subtitle;
    bool clockOk = false;
};

template <typename Report>
Outcome runOn(Report &report, int (Report::*generate)(R7KELReportParams *, R7fm *, R7StringFormatter *),
              R7KELReportParams params, R7fm &fm, int width = 40)
{
    R7StringFormatter out;
    out.setWidth(width);
    golden::Clock clock;
    Outcome o;
    o.result = (report.*generate)(&params, &fm, &out);
    clock.stop();
    o.lines = out.lines();
    o.error = report.errorText();
    o.title = report.title();
    o.subtitle = report.subtitle();
    o.clockOk = golden::maskNow(o.lines, clock);
    return o;
}

template <typename Report>
Outcome run(int (Report::*generate)(R7KELReportParams *, R7fm *, R7StringFormatter *), R7KELReportParams params,
            R7fm &fm, int width = 40)
{
    Report report;
    return runOn(report, generate, std::move(params), fm, width);
}

// A label and a value flush right in 40 columns.
inline QString w(const QString &left, const QString &right)
{
    return left + right.rightJustified(40 - left.size());
}

inline QString lineStarting(const QStringList &lines, const QString &prefix)
{
    for (const QString &line : lines) {
        if (line.startsWith(prefix))
            return line;
    }
    return QString();
}

// The rows of a test run on a memory without a usable fiscalisation.
inline void fiscalisationRows()
{
    QTest::addColumn<bool>("keepEntry");
    QTest::newRow("no fiscalisation entry") << false;
    QTest::newRow("fiscalisation entry without details") << true;
}

// A failed run: the error text, and nothing written.
inline bool failedWithoutFiscalisation(const Outcome &o)
{
    return o.result == 1 && o.error == QStringLiteral("Rekord fiskalizacji nie odnaleziony") && o.lines.isEmpty();
}

// The note of entries left out stands right before the current-time line.
inline bool damageNoted(const Outcome &o, int count)
{
    const int note = o.lines.indexOf(w(QStringLiteral("POMINIĘTE USZKODZONE ZAPISY"), QString::number(count)));
    return note > 0 && o.lines.value(note + 1) == golden::nowToken();
}

} // namespace reportrig
