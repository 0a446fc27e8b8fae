#include "R7ReportSelection.h"

#include "R7DamagedEntries.h"
#include "R7KELReportParams.h"
#include "R7ReportErrors.h"
#include "R7fm.h"
#include "R7fmRecordFiscalize.h"
#include "R7fmRecordPTU.h"
#include "R7fmRecordString.h"

namespace {

// Position of the first fiscalisation entry, or -1 with the error text set.
int fiscalisationPosition(const R7fm &fm, QString *error)
{
    const int position = fm.nextOfType(R7fm::recFiscalize, -1);
    if (position < 0 && error)
        *error = r7reporttext::noFiscalisation();
    return position;
}

} // namespace

datePresented ReportSelection::localDay(const datePresented &utc)
{
    return utc.UTCtoLocal();
}

datePresented ReportSelection::localStartOfDay(const QDateTime &day)
{
    // Only the date is used; datePresented turns a null date into the zero time.
    const datePresented local(day.date());
    return local.IsValid() ? local.LocalToUTC() : local;
}

datePresented ReportSelection::localEndOfDay(const QDateTime &day)
{
    // On the local clock: adding 86 399 s to local midnight would be an hour
    // off on the days the clock changes.
    datePresented local(day.date());
    if (!local.IsValid())
        return local;
    local.SetToEndDay();
    return local.LocalToUTC();
}

bool ReportSelection::isAfterEnd(const datePresented &utc) const
{
    return datePresented::dayCompare(localDay(utc), localDay(end)) > 0;
}

ReportSelection::Dailies ReportSelection::selectedDailies(const R7fm &fm, bool byDate) const
{
    Dailies dailies;
    if (firstDailyPosition == 0)
        return dailies;
    quint32 counted = firstNumber - 1;
    for (int pos = firstDailyPosition;; pos = fm.nextOfType(R7fm::recDaily, pos)) {
        if (pos < 0) {
            dailies.indexEnd = true;
            break;
        }
        if (isAfterEnd(fm[quint64(pos)].date) || ++counted > lastNumber)
            break;
        dailies.positions.push_back(pos);
        if (!byDate && counted >= lastNumber)
            break;
    }
    return dailies;
}

bool ReportSelection::hasNumbers() const
{
    return firstNumber <= lastNumber && !(firstNumber == 0 && lastNumber == 0);
}

bool ReportSelection::select(const R7KELReportParams &params, const R7fm &fm, QString *error,
                             R7DamagedEntries *damaged)
{
    return params.byDate ? initByDate(params, fm, error, damaged) : initByNum(params, fm, error, damaged);
}

bool ReportSelection::initByDate(const R7KELReportParams &params, const R7fm &fm, QString *error,
                                 R7DamagedEntries *damaged)
{
    *this = ReportSelection();
    const auto fiscal = fm.fiscalized();
    currency = fiscal ? fiscal->currency() : QString();
    start = localStartOfDay(params.dateFrom);
    end = localEndOfDay(params.dateTo);
    const int fiscalPosition = fiscalisationPosition(fm, error);
    if (fiscalPosition < 0)
        return false;

    const datePresented firstDay = localDay(start);
    const int count = fm.fmRecordsCount();
    for (int pos = fiscalPosition + 1; pos < count; ++pos) {
        const R7fm::R7fmIdx &entry = fm[quint64(pos)];
        if (entry.type == R7fm::recDaily) {
            ++firstNumber;
            if (datePresented::dayCompare(localDay(entry.date), firstDay) < 0)
                continue;
            lastNumber = firstNumber - 1;
            firstDailyPosition = pos;
            break;
        }
        if (entry.type == R7fm::recPTU) {
            if (recordAs<R7fmRecordPTU>(damaged, fm, pos))
                ptuPosition = pos;
        } else if (entry.type == R7fm::recCurrency && entry.date < end) {
            if (const auto text = recordAs<R7fmRecordString>(damaged, fm, pos))
                currency = text->string();
        }
    }
    if (firstDailyPosition == 0)
        return true;

    // The run of entries from the first daily report on the first day up to
    // the first entry after the last day, so dates going backwards never
    // stretch it.
    for (int pos = firstDailyPosition; pos < count; ++pos) {
        const R7fm::R7fmIdx &entry = fm[quint64(pos)];
        if (isAfterEnd(entry.date))
            break;
        if (entry.type == R7fm::recDaily) {
            ++lastNumber;
            found = true;
        }
    }
    return true;
}

bool ReportSelection::initByNum(const R7KELReportParams &params, const R7fm &fm, QString *error,
                                R7DamagedEntries *damaged)
{
    *this = ReportSelection();
    const auto fiscal = fm.fiscalized();
    currency = fiscal ? fiscal->currency() : QString();
    const int fiscalPosition = fiscalisationPosition(fm, error);
    if (fiscalPosition < 0)
        return false;
    // A reversed range selects nothing at all.
    if (params.numberTo < params.numberFrom)
        return true;

    enum { Before, Inside, Done } state = Before;
    const int count = fm.fmRecordsCount();
    for (int pos = fiscalPosition + 1; pos < count && state != Done; ++pos) {
        const R7fm::R7fmIdx &entry = fm[quint64(pos)];
        if (state == Inside) {
            if (entry.type != R7fm::recDaily)
                continue;
            ++lastNumber;
            end = entry.date;
            if (lastNumber == params.numberTo)
                state = Done;
            continue;
        }
        if (entry.type == R7fm::recDaily) {
            ++firstNumber;
            if (firstNumber != params.numberFrom)
                continue;
            firstDailyPosition = pos;
            start = entry.date;
            end = entry.date;
            lastNumber = firstNumber;
            found = true;
            state = lastNumber == params.numberTo ? Done : Inside;
        } else if (entry.type == R7fm::recPTU) {
            if (recordAs<R7fmRecordPTU>(damaged, fm, pos))
                ptuPosition = pos;
        } else if (entry.type == R7fm::recCurrency) {
            if (const auto text = recordAs<R7fmRecordString>(damaged, fm, pos))
                currency = text->string();
        }
    }
    // A range past the last daily report is cut to it: end is the time of the
    // last one counted, kept up to date on the way.
    return true;
}
