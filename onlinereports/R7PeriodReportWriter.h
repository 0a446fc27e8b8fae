#pragma once

#include "R7DamagedEntries.h"
#include "R7PeriodSums.h"
#include "R7ReportSelection.h"

class R7KELReportParams;
class R7StringFormatter;
class R7fm;

// Writes the text of one periodic report after a successful selection: one
// forward pass over the index from the first selected daily report, then the
// sums per currency and their recaps. Internal to the library; one object per
// run, one thread.
class R7PeriodReportWriter
{
public:
    R7PeriodReportWriter(const R7KELReportParams &params, const R7fm &fm, R7StringFormatter &output,
                         const ReportSelection &selection, R7DamagedEntries &damaged);

    // Always 0: once the selection succeeded nothing can fail.
    int execute();

private:
    void startFirstGroup();
    void printHeader();
    void servicesRepStage();
    void BFPrnEndReason();
    void prnParameters();
    void dailyWalk();
    void currencySection(R7CurrencyGroup &group);
    void addSaleLines(R7CurrencyGroup &group, const R7SumsBlock &block, const QString &suffix,
                      R7StringFormatter &taxed, R7StringFormatter &exempt, R7StringFormatter &vat);
    void recaps();
    void eventsBlock(const R7PeriodCounters &counters);
    void documentLine(const R7PeriodCounters &counters);
    void voidedLine(const QString &label, const R7SumsBlock &block);
    void closing();

    bool invoices() const;

    const R7KELReportParams &m_params;
    const R7fm &m_fm;
    R7StringFormatter &m_out;
    const ReportSelection &m_selection;
    R7DamagedEntries &m_damaged;
    R7PeriodSums m_sums;
    bool m_ratesChanged = false;
};
