/*
 * Prints the events of a fiscal memory within a range of dates or daily report numbers, followed
 * by a count per kind. The selection is first resolved into start and end dates, daily numbers and
 * a start position, which header() prints and walk() begins from. walk() fills m_counts and passes
 * the entries to list to onRecord(), so summary() and the damage note must come after it. Printers
 * reach typed records through m_damaged, while m_currentDaily follows the walk and tells which
 * daily report an event belongs to.
 */
#include "R7OnlineEventReportFM.h"

#include "R7DamagedEntries.h"
#include "R7KELReportParams.h"
#include "R7Log.h"
#include "R7OnlinePeriodReportFM.h"
#include "R7ReportText.h"
#include "R7StringFormatter.h"
#include "R7VatTab.h"
#include "R7fmRecordAddress.h"
#include "R7fmRecordDateChange.h"
#include "R7fmRecordFirmwareUpdate.h"
#include "R7fmRecordFiscalize.h"
#include "R7fmRecordKeyReplace.h"
#include "R7fmRecordPTU.h"
#include "R7fmRecordService.h"
#include "R7fmRecordString.h"
#include "R7fmRecordUpdateFailed.h"

#include <QTextStream>

namespace {

QString localTime(const datePresented &utc)
{
    return utc.FormatISOLocalDateTimeNoSec();
}

// Takes plain ints because the event filter may hold a number that names no known kind.
QSet<R7fm::recTypes> typeSet(std::initializer_list<int> types)
{
    QSet<R7fm::recTypes> set;
    for (int type : types)
        set.insert(R7fm::recTypes(type));
    return set;
}

} // namespace

R7OnlineEventReportFM::R7OnlineEventReportFM() = default;
R7OnlineEventReportFM::~R7OnlineEventReportFM() = default;

// Returns 0 for a finished report, 1 when the start checks fail and 2 when the selection holds
// nothing to list.
int R7OnlineEventReportFM::generateEventReport(R7KELReportParams *params, R7fm *fm, R7StringFormatter *output)
{
    m_error = 0;
    // walk() adds to these counts, so without clearing them a second run would include the events
    // of the first.
    m_counts.clear();
    // The NIP line reads the fiscalisation record before anything is written.
    if (!m_state.start(params, fm, output, true))
        return 1;
    m_selection.emplace();
    // A new log per run, so the damage note counts what this walk met and nothing older.
    m_damaged = std::make_unique<R7DamagedEntries>();

    if (params->eventsByDate)
        initReportByDate();
    else
        initReportByNumber();
    // Formatting the whole model costs more than the report: only when level 10 is on.
    R7LOG(10) << debugText();

    R7StringFormatter &out = *output;
    out.AppFormatW(QStringLiteral("NIP %1").arg(fm->fiscalized()->nip()), QString());
    header();
    // The NIP line and the header are already in the output here, so a result of 2 does not mean
    // that nothing was written.
    if (walk() == 1)
        return 2;
    summary();
    r7reporttext::damageNote(out, *m_damaged);
    r7reporttext::currentTimeLine(out);
    if (params->eventsSummaryOnly) {
        out.AppFormatC(QStringLiteral("NIEFISKALNY"));
        out.AppFormatC(fm->getUniq());
    } else {
        out.AppFormatC(QStringLiteral("PLF %1").arg(fm->getUniq()));
    }
    return 0;
}

QString R7OnlineEventReportFM::title() const
{
    // Works before the first run as well: without parameters the filter counts as -1, which gives
    // the plain title, as does a filter without a name.
    const int filter = m_state.params ? m_state.params->eventFilter : -1;
    const QString name = filter >= 0 ? R7fm::getEventName(filter) : QString();
    return name.isEmpty() ? QStringLiteral("RAPORT ZDARZEŃ") : QStringLiteral("RAPORT ZDARZEŃ. Filtr: %1").arg(name);
}

QString R7OnlineEventReportFM::subtitle() const
{
    return m_state.subtitle();
}

QString R7OnlineEventReportFM::errorText() const
{
    return m_state.errorText;
}

// Turns the date range into daily report numbers by counting the dailies from the start of the
// memory. With dailies on 1, 3 and 5 May and a range of 2 to 4 May, the daily of 3 May is the
// second, so both numbers become 2 and the walk starts at the daily of 1 May.
void R7OnlineEventReportFM::initReportByDate()
{
    const R7fm &fm = *m_state.fm;
    const R7KELReportParams &params = *m_state.params;
    m_start = ReportSelection::localStartOfDay(params.eventsDateFrom);
    m_end = ReportSelection::localEndOfDay(params.eventsDateTo);
    R7LOG(10) << "Start date UTC: " << m_start.FormatISODateTimeNoSec();
    R7LOG(10) << "Start date Local: " << localTime(m_start);
    R7LOG(10) << "End date UTC: " << m_end.FormatISODateTimeNoSec();
    R7LOG(10) << "End date Local: " << localTime(m_end);

    m_firstNumber = 1;
    m_lastNumber = 1;
    m_startPosition = 0;
    qint64 counter = 0;
    static const QSet<R7fm::recTypes> dailyOnly { R7fm::recDaily };
    // Days are compared in local time, since an event shortly after local midnight can still carry
    // the previous day's date in UTC.
    const datePresented startDay = ReportSelection::localDay(m_start);
    const datePresented endDay = ReportSelection::localDay(m_end);
    auto it = fm.cbegin();
    bool found = false;
    while (fm.searchNextOfType(it, dailyOnly)) {
        ++counter;
        if (datePresented::dayCompare(ReportSelection::localDay(it->date), startDay) >= 0) {
            found = true;
            break;
        }
        // Stays one daily behind the first match, so events recorded between the two are not
        // passed over; isStart() later drops those dated too early.
        m_startPosition = fm.pos(it);
    }
    if (!found) {
        // No daily lies on or after the start day, but events may follow the last one. They belong
        // to the next number: after three earlier dailies that is 4.
        m_firstNumber = counter + 1;
        return;
    }
    m_firstNumber = counter;
    // When the first match already lies past the end day, the last number equals the first. With
    // dailies on 1 and 9 May and a range of 3 to 5 May both are 2, the daily that closes those
    // days.
    if (datePresented::dayCompare(ReportSelection::localDay(it->date), endDay) <= 0) {
        while (fm.searchNextOfType(it, dailyOnly)) {
            if (datePresented::dayCompare(ReportSelection::localDay(it->date), endDay) > 0)
                break;
            ++counter;
        }
    }
    m_lastNumber = counter;
}

// Finds the dates that belong to the chosen numbers. For 3 to 5, daily 2 gives the start date and
// position, because the events of period 3 follow it, and the first daily numbered 5 or higher
// gives the end date.
void R7OnlineEventReportFM::initReportByNumber()
{
    const R7fm &fm = *m_state.fm;
    const R7KELReportParams &params = *m_state.params;
    m_firstNumber = params.eventsNumberFrom;
    m_lastNumber = params.eventsNumberTo;
    m_startPosition = 0;
    // No daily precedes the first period, so its start date comes from the fiscalisation entry, or
    // is the current time if there is none, and the walk begins at position 0.
    if (m_firstNumber < 2) {
        const int fiscal = fm.nextOfType(R7fm::recFiscalize, -1);
        m_start = fiscal >= 0 ? fm[quint64(fiscal)].date : datePresented::NowUTC();
    }
    static const QSet<R7fm::recTypes> dailyOnly { R7fm::recDaily };
    auto it = fm.cbegin();
    while (fm.searchNextOfType(it, dailyOnly)) {
        const qint64 number = it->number;
        if (number + 1 == m_firstNumber) {
            m_start = it->date;
            m_startPosition = fm.pos(it);
        }
        if (number >= m_lastNumber) {
            m_end = it->date;
            return;
        }
    }
    // The memory holds no daily with the last number yet, so the range runs into the period still
    // open and ends now.
    m_end = datePresented::NowUTC();
}

QString R7OnlineEventReportFM::debugText() const
{
    QString text;
    QTextStream stream(&text);
    stream << "****************************************\n" << *m_state.fm << "NumFrom : " << m_firstNumber << "\n"
           << "NumTo   : " << m_lastNumber << "\n"
           << "DateFrom: " << localTime(m_start) << "\n"
           << "DateTo  : " << localTime(m_end) << "\n"
           << "StartIdx: " << m_startPosition << "\n"
           << "RepNo   : " << m_currentDaily << "\n"
           << "****************************************";
    stream.flush();
    return text;
}

void R7OnlineEventReportFM::header()
{
    const R7KELReportParams &params = *m_state.params;
    R7StringFormatter &out = *m_state.output;
    const int filter = params.eventFilter;
    out.AppFormatC((params.eventsSummaryOnly ? QStringLiteral("PODSUMOWANIE ILOŚCI ZDARZEŃ")
                                             : QStringLiteral("FISKALNY RAPORT ZDARZEŃ"))
                   + (params.eventsByDate ? QStringLiteral(" wg dat") : QStringLiteral(" wg RFD")));
    // A summary prints counts alone, so it leaves out the line naming the listed kind.
    if (!params.eventsSummaryOnly)
        out.AppFormatC(filter < 1 ? QStringLiteral("ŁĄCZNY") : m_state.fm->eventToText(filter, false));
    out.AppFormatW(QStringLiteral("OD %1").arg(localTime(m_start)), QStringLiteral("DO %1").arg(localTime(m_end)));
    out.AppFormatW(QStringLiteral("OD RFD %1").arg(m_firstNumber), QStringLiteral("DO RFD %1").arg(m_lastNumber));
    out.AppendSeparator(false);
}

// By number the start position already marks the beginning. By date it may lie on an earlier
// daily, so each entry's day has to be checked.
bool R7OnlineEventReportFM::isStart(const Entry &entry) const
{
    if (!m_state.params->eventsByDate)
        return true;
    return datePresented::dayCompare(ReportSelection::localDay(entry.date), ReportSelection::localDay(m_start)) >= 0;
}

// By date the first entry after the end day stops the walk, so the end day is included. By number
// the closing daily itself stops it: for 3 to 5, the last events listed are those recorded before
// daily 5.
bool R7OnlineEventReportFM::isEnd(const Entry &entry) const
{
    if (m_state.params->eventsByDate)
        return datePresented::dayCompare(ReportSelection::localDay(entry.date), ReportSelection::localDay(m_end)) > 0;
    return entry.type == R7fm::recDaily && qint64(entry.number) >= m_lastNumber;
}

// Returns 1 when there is nothing to list and 0 once the range has been walked. It looks ahead for
// a selected event before it counts or prints one, so a result of 1 leaves counts and event lines
// untouched.
int R7OnlineEventReportFM::walk()
{
    const R7fm &fm = *m_state.fm;
    const R7KELReportParams &params = *m_state.params;
    // Also catches an empty model, where position 0 is not below a count of 0; the iterator is
    // dereferenced below without a further check.
    if (m_startPosition < 0 || m_startPosition >= fm.fmRecordsCount())
        return 1;
    auto it = fm.cbegin() + m_startPosition;
    // Holds until the walk passes a daily, which then sets the number from its own entry.
    m_currentDaily = m_firstNumber;

    // Types 26 and 27 are not listed with the others; a filter may name any
    // number, kinds that never occur included.
    QSet<R7fm::recTypes> selected;
    if (params.eventFilter < 1) {
        for (int type = R7fm::recFiscalize; type <= R7fm::recNoPublicKey; ++type)
            selected.insert(R7fm::recTypes(type));
    } else {
        selected = typeSet({ params.eventFilter });
    }
    QSet<R7fm::recTypes> withDaily = selected;
    // Dailies are visited even when a filter names another kind: they advance m_currentDaily, and
    // by number they are what ends the range.
    withDaily.insert(R7fm::recDaily);

    // Is there anything to list at all?
    for (auto probe = it;;) {
        if (isEnd(*probe))
            return 1;
        if (isStart(*probe) && selected.contains(probe->type))
            break;
        if (!fm.searchNextOfType(probe, withDaily))
            return 1;
    }

    // Cannot run past the entry the probe found, but may stop earlier at a daily, which the loop
    // below needs for its number.
    while (!(isStart(*it) && withDaily.contains(it->type))) {
        if (!fm.searchNextOfType(it, withDaily))
            return 1;
    }
    if (isEnd(*it))
        return 0;
    for (;;) {
        ++m_counts[int(it->type)];
        if (it->type == R7fm::recDaily)
            m_currentDaily = qint64(it->number) + 1;
        else if (!params.eventsSummaryOnly)
            onRecord(it);
        // The search comes first, so at the end of the model the iterator is not dereferenced by
        // isEnd().
        if (!fm.searchNextOfType(it, withDaily) || isEnd(*it))
            return 0;
    }
}

void R7OnlineEventReportFM::detail(const QString &label, const QString &value)
{
    m_state.output->AppFormatWIndent(label, value, 2);
}

void R7OnlineEventReportFM::printEventTime(const Entry &entry)
{
    m_state.output->AppFormatW(QStringLiteral("  %1").arg(localTime(entry.date)),
                               QStringLiteral("do RFD nr") + R7StringFormatter::FormatR(QString::number(m_currentDaily), 5));
}

// The common head of most kinds. Without a filter each event needs its kind as a heading; with one
// the header has already named it, so the time line is enough, set apart by a separator for memory
// layout 1.
void R7OnlineEventReportFM::printSimpleEvent(const Entry &entry)
{
    R7StringFormatter &out = *m_state.output;
    if (m_state.params->eventFilter < 0) {
        out.AppendSeparator(false);
        out.Append(m_state.fm->eventToLongText(int(entry.type)), true);
    } else if (m_state.params->deviceDescription.fmlayout() == 1) {
        out.AppendSeparator(false);
    }
    printEventTime(entry);
}

void R7OnlineEventReportFM::printFiscalization(const Entry &entry, int position)
{
    const R7fm &fm = *m_state.fm;
    const auto record = m_damaged->recordAs<R7fmRecordFiscalize>(fm, position);
    // Checked before anything is written, so a damaged entry still appears with the common head
    // instead of half a block. recordAs() has already noted it for the damage count.
    if (!record) {
        printSimpleEvent(entry);
        return;
    }
    R7StringFormatter &out = *m_state.output;
    out.AppendSeparator(false);
    out.Append(QStringLiteral("FISKALIZACJA"), true);
    printEventTime(entry);
    // The category comes from the model's work mode, not from the fiscalisation record like the
    // two details after it.
    detail(QStringLiteral("KATEGORIA"), R7fm::getCategoryName(fm.getWorkmode()));
    detail(QStringLiteral("FISKALNY LICZNIK PARAGONÓW"),
           record->counterMode() != 0 ? QStringLiteral("DOBOWY") : QStringLiteral("CIĄGŁY"));
    detail(QStringLiteral("NR EWIDENCYJNY"), record->inventoryNo());
}

// Needs no record and, unlike the common head, prints no daily report number beside the time.
void R7OnlineEventReportFM::printReadOnly(const Entry &entry)
{
    R7StringFormatter &out = *m_state.output;
    if (m_state.params->eventFilter >= 0) {
        out.AppFormatW(QString(), localTime(entry.date));
    } else {
        out.AppendSeparator(false);
        out.AppFormatWIndent(m_state.fm->eventToLongText(int(entry.type)), localTime(entry.date), 0);
    }
}

void R7OnlineEventReportFM::printServiceMode(const Entry &entry, int position)
{
    const auto record = m_damaged->recordAs<R7fmRecordService>(*m_state.fm, position);
    if (!record) {
        printSimpleEvent(entry);
        return;
    }
    R7StringFormatter &out = *m_state.output;
    out.AppendSeparator(false);
    out.Append(QStringLiteral("TRYB SERWISOWY %1")
                   .arg(record->val() != 0 ? QStringLiteral("WŁĄCZENIE") : QStringLiteral("WYŁĄCZENIE")),
               true);
    printEventTime(entry);
}

void R7OnlineEventReportFM::onRecord(R7fm::const_iterator it)
{
    const R7fm &fm = *m_state.fm;
    R7StringFormatter &out = *m_state.output;
    const Entry &entry = *it;
    const int position = fm.pos(it);
    // These three kinds print a head of their own and must return here, or the common head below
    // would follow as a second one.
    switch (entry.type) {
    case R7fm::recFiscalize:
        printFiscalization(entry, position);
        return;
    case R7fm::recReadOnly:
        printReadOnly(entry);
        return;
    case R7fm::recService:
        printServiceMode(entry, position);
        return;
    default:
        break;
    }

    // Every other printer starts with the common head; a record that is
    // missing or of another class leaves the head alone.
    printSimpleEvent(entry);
    // Adds the details below the common head. Kinds without a case here consist of the head alone.
    switch (entry.type) {
    case R7fm::recPTU:
        // Uses the periodic report's VAT section, so a change to that printer changes this report
        // too.
        if (const auto ptu = m_damaged->recordAs<R7fmRecordPTU>(fm, position))
            R7OnlinePeriodReportFM::BFPrnVatSection(&out, toTab(*ptu));
        break;
    case R7fm::recCurrency:
        if (const auto text = m_damaged->recordAs<R7fmRecordString>(fm, position))
            detail(QStringLiteral("Waluta ewidencyjna"), text->string());
        break;
    case R7fm::recDataTransferConfig:
    case R7fm::recUpdateSource:
        if (const auto text = m_damaged->recordAs<R7fmRecordString>(fm, position))
            out.AppendWrapped(text->string(), out.width(), 0, false);
        break;
    case R7fm::recAddress:
        if (const auto address = m_damaged->recordAs<R7fmRecordAddress>(fm, position)) {
            out.AppFormatWIndentMultiline(QStringLiteral("Kod pocztowy"), address->postalCode(), 2);
            out.AppFormatWIndentMultiline(QStringLiteral("Miejscowość"), address->city(), 2);
            out.AppFormatWIndentMultiline(QStringLiteral("Poczta"), address->post(), 2);
            out.AppFormatWIndentMultiline(QStringLiteral("Ulica"), address->street(), 2);
            detail(QStringLiteral("Numer domu"), address->number());
            detail(QStringLiteral("Numer lokalu"), address->room());
        }
        break;
    case R7fm::recFirmwareUpdate:
        if (const auto update = m_damaged->recordAs<R7fmRecordFirmwareUpdate>(fm, position)) {
            detail(QStringLiteral("WERSJA"), update->version());
            out.AppendWrapped(update->sha256().toUpper(), out.width(), 0, false);
        }
        break;
    case R7fm::recUpdateFailed:
        if (const auto failure = m_damaged->recordAs<R7fmRecordUpdateFailed>(fm, position))
            detail(QStringLiteral("KOD BŁĘDU"), QString::number(failure->cause()));
        break;
    case R7fm::recProtMemChange:
        // Taken from the index entry itself, so no record is needed. The stored number counts from
        // 0 and is shown from 1.
        detail(QStringLiteral("NR PAMIĘCI CHRONIONEJ"), QString::number(qint64(entry.number) + 1));
        break;
    case R7fm::recDateChange:
        if (const auto change = m_damaged->recordAs<R7fmRecordDateChange>(fm, position))
            detail(QStringLiteral("z %1 na %2").arg(localTime(change->before()), localTime(change->after())), QString());
        break;
    case R7fm::recKeyReplace:
        if (const auto key = m_damaged->recordAs<R7fmRecordKeyReplace>(fm, position)) {
            // An offset naming no certificate prints nothing; the store logs it.
            const QByteArray der = fm.getCertificates().getCertAtOffset(key->offset());
            // Wraps at a fixed 40 digits, 20 bytes a line, whatever the width of the output.
            out.AppendWrapped(QString::fromLatin1(der.toHex().toUpper()), 40, 0, false);
        }
        break;
    case R7fm::recTechInspection:
        if (const auto text = m_damaged->recordAs<R7fmRecordString>(fm, position))
            detail(QStringLiteral("NR ID SERWISANTA"), text->string());
        break;
    default:
        break;
    }
}

void R7OnlineEventReportFM::summary()
{
    const R7KELReportParams &params = *m_state.params;
    const R7fm &fm = *m_state.fm;
    R7StringFormatter &out = *m_state.output;
    // Looks a kind up without inserting it; one the walk never met prints as 0.
    const auto count = [this](int id) {
        const auto found = m_counts.find(id);
        return QString::number(found == m_counts.end() ? 0 : found->second);
    };
    out.AppendSeparator(false);
    // With a filter one number is the whole summary. Dailies were counted during the walk as well,
    // but are not shown here unless the filter names them.
    if (params.eventFilter > 0) {
        out.AppFormatW(QStringLiteral("LICZBA ZDARZEŃ"), count(params.eventFilter));
        out.AppendSeparator(false);
        return;
    }
    if (!params.eventsSummaryOnly)
        out.AppFormatC(QStringLiteral("PODSUMOWANIE ILOŚCI ZDARZEŃ"));
    // The order of printing, not of value. It holds the ids 1 to 19 once each; 20 to 25 form the
    // indented group further down.
    static const int order[] = { 1, 4, 10, 16, 12, 14, 3, 5, 11, 17, 2, 13, 8, 9, 15, 6, 18, 19, 7 };
    const int kind = params.deviceDescription.trivialType();
    for (int id : order) {
        // Both values are bit masks, and one shared bit is enough: validity 6 prints for device
        // kind 2 (6 & 2 = 2) but not for kind 1 (6 & 1 = 0). A kind that fails the test is left
        // out even if it was counted.
        if ((R7fm::getEventValidity(id) & kind) != 0)
            out.AppFormatW(fm.eventToText(id, false), count(id));
    }
    out.Append(QStringLiteral("BLOKADY SPRZEDAŻY"), true);
    // The sales blocks are printed without the device test, zero counts included.
    for (int id = 20; id <= 25; ++id)
        out.AppFormatWIndent(fm.eventToText(id, false), count(id), 2);
    out.AppendSeparator(false);
}
