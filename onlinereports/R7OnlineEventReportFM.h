#pragma once

#include "r7onlinereports_export.h"

#include "R7ReportSelection.h"
#include "R7ReportState.h"

#include "R7fm.h"
#include "datePresented.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>

class R7DamagedEntries;
class R7KELReportParams;
class R7StringFormatter;

// The fiscal event report: every event of a range of local days or of daily
// reports (the event block of the parameters), each with its time and the
// number of the daily report that closes its day, then the count of each kind.
//
// One object per run, one thread at a time; a second run starts afresh.
// Copying is not offered.
class R7ONLINEREPORTS_EXPORT R7OnlineEventReportFM
{
public:
    R7OnlineEventReportFM();
    R7OnlineEventReportFM(const R7OnlineEventReportFM &) = delete;
    R7OnlineEventReportFM &operator=(const R7OnlineEventReportFM &) = delete;
    ~R7OnlineEventReportFM();

    // Appends the report to the output: 0; 2 when no event of the selected
    // kinds lies in the range (the heading is written, nothing after it); 1
    // with the error text, nothing written, when the model has no usable
    // fiscalisation record.
    int generateEventReport(R7KELReportParams *params, R7fm *fm, R7StringFormatter *output);

    // "RAPORT ZDARZEŃ", naming the event kind of a filter.
    QString title() const;
    // "Numer unikatowy: ..." of the model; empty before the first run.
    QString subtitle() const;
    QString errorText() const;

private:
    using Entry = R7fm::R7fmIdx;

    void initReportByDate();
    void initReportByNumber();
    QString debugText() const;
    void header();
    // 1 when nothing was found, else 0.
    int walk();
    bool isStart(const Entry &entry) const;
    bool isEnd(const Entry &entry) const;
    void onRecord(R7fm::const_iterator it);
    void summary();

    void printSimpleEvent(const Entry &entry);
    void printEventTime(const Entry &entry);
    void printFiscalization(const Entry &entry, int position);
    void printReadOnly(const Entry &entry);
    void printServiceMode(const Entry &entry, int position);
    void detail(const QString &label, const QString &value);

    R7ReportState m_state;
    qint32 m_error = 0;
    datePresented m_start = datePresented(quint64(0));
    datePresented m_end = datePresented(quint64(0));
    // Numbers are 64-bit: a stored 65535 labels the next events 65536, and
    // parameters up to 2^32 - 1 stay positive.
    qint64 m_firstNumber = 0;
    qint64 m_lastNumber = 0;
    int m_startPosition = 0;
    qint64 m_currentDaily = 0;
    // Nothing is read from it; kept for the run's shape, replaced by each run.
    std::optional<ReportSelection> m_selection;
    std::map<int, qint64> m_counts;
    std::unique_ptr<R7DamagedEntries> m_damaged; // entries of the last run left out
};
