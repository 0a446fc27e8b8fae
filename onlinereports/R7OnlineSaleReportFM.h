#pragma once

#include "r7onlinereports_export.h"

#include "R7ReportSelection.h"
#include "R7ReportState.h"

#include <QString>

#include <optional>

class R7KELReportParams;
class R7StringFormatter;
class R7fm;

// The report of the sale documents kept in the fiscal memory (SALE.DAT): each
// item under the daily report that closed it, with totals per group, and the
// items after the last daily report (or, without any, before the first).
//
// One object per run, one thread at a time. The selection of the last run is
// held by value, so copies never share it.
class R7ONLINEREPORTS_EXPORT R7OnlineSaleReportFM
{
public:
    R7OnlineSaleReportFM();
    R7OnlineSaleReportFM(const R7OnlineSaleReportFM &other);
    R7OnlineSaleReportFM &operator=(const R7OnlineSaleReportFM &other);
    ~R7OnlineSaleReportFM();

    // Appends the report to the output: 0, or 1 with the error text (no
    // fiscalisation entry) and nothing written.
    int generateSaleReport(R7KELReportParams *params, R7fm *fm, R7StringFormatter *output);

    QString title() const;
    // "Numer unikatowy: ..." of the model; empty before the first run.
    QString subtitle() const;
    QString errorText() const;

private:
    R7ReportState m_state;
    std::optional<ReportSelection> m_selection;
    qint32 m_error = 0;
};
