#pragma once

#include "r7onlinereports_export.h"

#include "R7ReportState.h"

#include <QString>

class R7KELReportParams;
class R7StringFormatter;
class R7fm;

// The reduced-fare tickets report: the ticket counters of the daily reports of
// a period (the period block of the parameters, selected as the periodic report
// selects) and their totals, laid out like the other fiscal-memory reports.
//
// One object per run, one thread at a time; copies copy the pointers and the
// error text.
class R7ONLINEREPORTS_EXPORT R7OnlineReducedTicketsReportFM
{
public:
    R7OnlineReducedTicketsReportFM();
    R7OnlineReducedTicketsReportFM(const R7OnlineReducedTicketsReportFM &other);
    R7OnlineReducedTicketsReportFM &operator=(const R7OnlineReducedTicketsReportFM &other);
    ~R7OnlineReducedTicketsReportFM();

    // Appends the report to the output: 0, or 1 with the error text (no usable
    // fiscalisation record) and nothing written.
    int generateReport(R7KELReportParams *params, R7fm *fm, R7StringFormatter *output);

    QString title() const;
    // "Numer unikatowy: ..." of the model; empty before the first run.
    QString subtitle() const;
    QString errorText() const;

private:
    R7ReportState m_state;
};
