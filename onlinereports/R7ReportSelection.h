#pragma once

#include "r7onlinereports_export.h"

#include "datePresented.h"

#include <QString>

#include <vector>

class R7DamagedEntries;
class R7KELReportParams;
class R7fm;

// The daily reports of one period of the parameters' period block, as the
// periodic, sale and reduced-tickets reports select them.
//
// Daily reports are chosen by the local (Polish) calendar day they were made
// on, so consecutive periods never share one; start and end are the UTC
// instants of local 00:00:00 on the first day and local 23:59:59 on the last.
// Numbers are counted from the fiscalisation entry on (the first daily report
// after it is 1), whatever the entries store. Positions are index positions;
// 0 means none, because the fiscalisation entry precedes every daily report.
struct R7ONLINEREPORTS_EXPORT ReportSelection
{
    datePresented start;
    datePresented end;
    int ptuPosition = 0;        // last VAT-rate entry before the first selected daily report
    int firstDailyPosition = 0; // first selected daily report
    quint32 firstNumber = 0;
    quint32 lastNumber = 0;
    bool found = false; // at least one daily report lies in the period
    QString currency;   // accounting currency in force at the start of the period

    // Selects by date or by number as the parameters' byDate says. False, with
    // the error text, when the model has no fiscalisation entry; an empty or
    // unreachable range is no error. Entries whose record is unusable are
    // noted in `damaged` (may be null).
    bool select(const R7KELReportParams &params, const R7fm &fm, QString *error,
                R7DamagedEntries *damaged = nullptr);
    bool initByDate(const R7KELReportParams &params, const R7fm &fm, QString *error,
                    R7DamagedEntries *damaged = nullptr);
    bool initByNum(const R7KELReportParams &params, const R7fm &fm, QString *error,
                   R7DamagedEntries *damaged = nullptr);

    // True when an entry made at this UTC time lies on a local day after the
    // last day of the period.
    bool isAfterEnd(const datePresented &utc) const;
    // The selected daily entries in index order, walked as every report walks
    // them: counted numbers bound the walk as they bound the selection, so a gap
    // in the stored numbers or a date going backwards never puts a report in or
    // out against the range lines. `indexEnd` is true when the walk ran out of
    // daily entries rather than meeting one past the period.
    struct Dailies
    {
        std::vector<int> positions;
        bool indexEnd = false;
    };
    Dailies selectedDailies(const R7fm &fm, bool byDate) const;

    // True when the numbers name a range ("OD RAPORTU" / "DO RAPORTU" print them).
    bool hasNumbers() const;

    // The local calendar day of a UTC time, and the local midnight and local
    // 23:59:59 of a date as UTC instants (the zero time for a null date).
    static datePresented localDay(const datePresented &utc);
    static datePresented localStartOfDay(const QDateTime &day);
    static datePresented localEndOfDay(const QDateTime &day);
};
