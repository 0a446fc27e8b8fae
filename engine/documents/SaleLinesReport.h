#pragma once

#include "r7kengine_export.h"

#include <QString>
#include <QStringList>

#include <functional>

class R7KELReportParams;
class R7StringFormatter;

// The report of chosen sale lines: a block per line (document, cashier,
// payment forms, product, quantity, price, value) and per-unit summaries of
// four line groups, or the summaries alone; or one CSV row per line. It reads
// only the parameters' saleLines, a copy of the list taken in the GUI thread,
// and writes lines into the formatter; saving them is the report worker's.
//
// With a sink, the text and CSV forms hand their finished lines over every
// 1 000 rows instead of keeping them all (the last line stays: a separator
// looks back at it). The PDF form keeps every line for its page layout.
class R7KENGINE_EXPORT SaleLinesReport
{
public:
    SaleLinesReport();

    // Writes the report into the formatter; returns 0.
    int generate(R7KELReportParams *params, R7StringFormatter *formatter, bool summaryOnly);
    QString title() const;
    QString subtitle() const;
    QString errorText() const;

    // Takes finished lines; false when they could not be written (the report
    // then stops adding lines).
    void setSink(std::function<bool(const QStringList &)> sink);

    // The text with each double quote replaced by four.
    static QString formulaText(const QString &text);
    // ="text" as a quoted CSV cell.
    static QString formulaCell(const QString &text);

    static constexpr int kSinkRows = 1000;

private:
    void generateText();
    void generateCsv();
    void printGroupSummary(int group);
    bool handOver();

    struct Totals;
    R7KELReportParams *m_params = nullptr;
    R7StringFormatter *m_formatter = nullptr;
    QString m_errorText;
    bool m_summaryOnly = false;
    std::function<bool(const QStringList &)> m_sink;
    bool m_sinkFailed = false;
    struct Summaries;
    Summaries *m_summaries = nullptr;
};
