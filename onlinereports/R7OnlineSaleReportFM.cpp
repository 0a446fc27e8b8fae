/*
 * Lists the sale documents of the fiscal memory under the daily reports that closed them. The link
 * is an index list giving, for each daily record, the position of its last item, so the items of
 * one report are those after the previous end up to its own. The run prepares the state, then the
 * selection, then a short-lived writer, which picks one of three layouts: all items when there is
 * no daily report, groups for the selected reports, or only the items after the last report. Each
 * layout prints its items through the same routine, which also prints the totals.
 */
#include "R7OnlineSaleReportFM.h"

#include "R7DamagedEntries.h"
#include "R7KELReportParams.h"
#include "R7OnlinePeriodReportFM.h"
#include "R7ReportText.h"
#include "R7StringFormatter.h"
#include "R7fm.h"
#include "R7fmRecordDaily.h"
#include "bcdCalculus.h"

#include <algorithm>

namespace {

// The body of one run; the object lives as long as the call.
class SaleReportWriter
{
public:
    // Everything is bound by reference, including the two lists inside the model, so the model and
    // the selection must stay alive and unchanged until execute() returns.
    SaleReportWriter(const R7KELReportParams &params, const R7fm &fm, R7StringFormatter &out,
                     const ReportSelection &selection)
        : m_params(params)
        , m_fm(fm)
        , m_out(out)
        , m_selection(selection)
        , m_items(fm.getSaleItems())
        , m_toDaily(fm.getSaleToRD())
    {
    }

    int execute();

private:
    void groups();
    void trailing(bool noneInRange);
    // The items from `first` to `last` inclusive (none when first > last), then
    // the totals per kind.
    void printSaleWithTotal(qint64 first, qint64 last);
    // Decides only whether the two invoice total lines appear; invoice items are listed either
    // way.
    bool invoices() const { return (m_params.deviceDescription.flags() & 0x1000) != 0; }

    const R7KELReportParams &m_params;
    const R7fm &m_fm;
    R7StringFormatter &m_out;
    const ReportSelection &m_selection;
    const std::vector<R7fm::R7FMSaleItem> &m_items;
    const std::vector<int> &m_toDaily;
    R7DamagedEntries m_damaged;
};

int SaleReportWriter::execute()
{
    for (const QString &title : { QStringLiteral("RAPORT"), QStringLiteral("DOKUMENTÓW SPRZEDAŻY"),
                                  QStringLiteral("Z PAMIĘCI FISKALNEJ") })
        m_out.AppFormatC(R7StringFormatter::MakeItTwice(title, 0));
    m_out.AppendSeparator(false);
    r7reporttext::rangeLines(m_out, m_selection);

    // Without a daily report there is nothing to select by, so the requested range is printed but
    // does not limit the items.
    if (!m_fm.hasRd()) {
        m_out.AppendSeparator(false);
        if (m_items.empty()) {
            m_out.AppFormatC(QStringLiteral("BRAK DANYCH SPRZEDAŻOWYCH"));
            m_out.AppFormatC(QStringLiteral("W PAMIĘCI FISKALNEJ"));
        } else {
            m_out.AppFormatC(QStringLiteral("DANE SPRZEDAŻOWE PRZED"));
            m_out.AppFormatC(QStringLiteral("PIERWSZYM RAPORTEM DOBOWYM"));
            m_out.AppendSeparator(false);
            printSaleWithTotal(0, qint64(m_items.size()) - 1);
        }
    } else if (m_selection.firstDailyPosition == 0) {
        // Position 0 means that no daily report was selected. A range of dates may still cover
        // items not yet closed by a report; a range of numbers cannot, so it prints nothing here.
        if (m_params.byDate)
            trailing(true);
    } else {
        groups();
    }

    m_out.AppendSeparator(false);
    r7reporttext::damageNote(m_out, m_damaged);
    r7reporttext::currentTimeLine(m_out);
    return 0;
}

void SaleReportWriter::groups()
{
    const ReportSelection::Dailies dailies = m_selection.selectedDailies(m_fm, m_params.byDate);
    // A daily report's items are found by its place among the daily entries
    // that have a record (the sale list has one element for each of those),
    // never by its stored number, which is device data.
    qint64 listPosition = 0;
    // This cursor and listPosition carry on from one selected report to the next, so the entries
    // are passed once in total. That relies on the positions being in ascending order.
    int counted = 0;
    for (int position : dailies.positions) {
        // Counts the usable daily records before this position, not the one at it. With daily
        // entries at 2, 5 and 9, where 5 has no record, position 9 gets place 1.
        for (; counted < position; ++counted) {
            const R7fm::R7fmIdx &entry = m_fm[quint64(counted)];
            if (entry.type == R7fm::recDaily && std::dynamic_pointer_cast<R7fmRecordDaily>(entry.record))
                ++listPosition;
        }
        const auto daily = m_damaged.recordAs<R7fmRecordDaily>(m_fm, position);
        if (!daily)
            continue;
        const R7fm::R7fmIdx &entry = m_fm[quint64(position)];
        m_out.Append(R7StringFormatter::GetSeparator(m_out.width(), QStringLiteral("*")), true);
        m_out.AppFormatW(QStringLiteral("RAPORT DOBOWY: %1").arg(entry.number),
                         entry.date.FormatISOLocalDateTimeNoSec());
        R7OnlinePeriodReportFM::printSaleDate(&m_out, daily->startSale(), daily->endSale());
        m_out.AppendSeparator(false);
        // The list holds the last item of each report. With ends 4, 4 and 9, place 0 covers items
        // 0 to 4, place 1 covers 5 to 4 and is therefore empty, and place 2 covers 5 to 9.
        const qint64 k = listPosition;
        const qint64 size = qint64(m_toDaily.size());
        // A list shorter than the daily records gives the report an empty range: its heading stays
        // and its totals are zero.
        if (k < size)
            printSaleWithTotal(k == 0 ? 0 : qint64(m_toDaily[size_t(k - 1)]) + 1, m_toDaily[size_t(k)]);
        else
            printSaleWithTotal(0, -1);
    }
    // Items after the last report belong to no number, so only a range of dates can take them in.
    if (m_params.byDate && dailies.indexEnd)
        trailing(false);
}

void SaleReportWriter::trailing(bool noneInRange)
{
    // Without a daily entry there is no number to name in the headings below.
    const int last = m_fm.lastOfType(R7fm::recDaily);
    if (last < 0)
        return;
    const quint16 number = m_fm[quint64(last)].number;
    // The first item not closed by a report follows the last recorded end: ends 4 and 9 give 10.
    // An empty list leaves all items open.
    const qint64 first = m_toDaily.empty() ? 0 : qint64(m_toDaily.back()) + 1;
    const qint64 lastItem = qint64(m_items.size()) - 1;
    if (first <= lastItem) {
        m_out.AppendSeparator(false);
        m_out.AppFormatC(QStringLiteral("DANE SPRZEDAŻOWE PO"));
        m_out.AppFormatC(QStringLiteral("RAPORCIE DOBOWYM NR %1").arg(number));
        m_out.AppendSeparator(false);
        // Reached with or without groups above. The message that there is no data, in the other
        // branch, is kept for the case where nothing else would be printed; after groups an empty
        // rest stays silent.
        printSaleWithTotal(first, lastItem);
    } else if (noneInRange) {
        m_out.AppendSeparator(false);
        m_out.AppFormatC(QStringLiteral("BRAK DANYCH SPRZEDAŻOWYCH"));
        m_out.AppFormatC(QStringLiteral("PO RAPORCIE DOBOWYM %1").arg(number));
    }
}

// An empty range skips the loop and still prints the total lines with zeros, so each group has the
// same closing block.
void SaleReportWriter::printSaleWithTotal(qint64 first, qint64 last)
{
    static const char *const names[4] = { "Paragon", "Paragon anulowany", "Faktura", "Faktura anulowana" };
    tBcdValEx totals[4];
    qint64 counts[4] = {};
    // Both ends within the items, whatever the list says.
    first = std::max<qint64>(first, 0);
    last = std::min<qint64>(last, qint64(m_items.size()) - 1);
    for (qint64 i = first; i <= last; ++i) {
        const R7fm::R7FMSaleItem &item = m_items[size_t(i)];
        // A kind this program does not know is listed and counted nowhere.
        const bool known = item.type < 4;
        // A kind of 4 or more would index past the four-element arrays, so its line has an empty
        // name but still shows the value and the signature text.
        m_out.AppFormatW(QStringLiteral("Typ: %1").arg(known ? QString::fromUtf8(names[item.type]) : QString()),
                         bcdCalculus::Bcd2AscStr(&item.value, 2));
        m_out.Append(item.sign, true);
        if (known) {
            ++counts[item.type];
            bcdCalculus::AmtExAddAmt(&totals[item.type], &item.value);
        }
    }
    m_out.AppendSeparator(false);
    // Prints count and value of one kind as "count/value". The calls follow the wanted order of
    // the lines, valid documents before voided ones, and not the order of the kind numbers.
    const auto totalLine = [&](const QString &label, int kind) {
        m_out.AppFormatW(label, QStringLiteral("%1/%2").arg(counts[kind]).arg(bcdCalculus::Bcd2AscExStr(&totals[kind], 2)));
    };
    totalLine(QStringLiteral("PARAGONY"), 0);
    if (invoices())
        totalLine(QStringLiteral("FAKTURY"), 2);
    totalLine(QStringLiteral("PARAGONY ANULOWANE "), 1);
    if (invoices())
        totalLine(QStringLiteral("FAKTURY ANULOWANE "), 3);
}

} // namespace

R7OnlineSaleReportFM::R7OnlineSaleReportFM() = default;
R7OnlineSaleReportFM::R7OnlineSaleReportFM(const R7OnlineSaleReportFM &other) = default;
R7OnlineSaleReportFM &R7OnlineSaleReportFM::operator=(const R7OnlineSaleReportFM &other) = default;
R7OnlineSaleReportFM::~R7OnlineSaleReportFM() = default;

int R7OnlineSaleReportFM::generateSaleReport(R7KELReportParams *params, R7fm *fm, R7StringFormatter *output)
{
    m_error = 0;
    // Drops what a failed run may have left behind, so a copy taken after an early return does not
    // carry an old selection.
    m_selection.reset();
    // Only the fiscalisation entry is needed, not its record: the selection
    // reports its absence.
    if (!m_state.start(params, fm, output, false)) {
        m_error = 1;
        return 1;
    }
    m_selection.emplace();
    // Damaged VAT-rate or currency entries before the period are not this
    // report's business: it reads neither.
    if (!m_selection->select(*params, *fm, &m_state.errorText)) {
        m_error = 1;
        return 1;
    }
    // The writer refers to the selection held in the member, so the member is cleared only after
    // the writer is gone.
    const int result = SaleReportWriter(*params, *fm, *output, *m_selection).execute();
    m_selection.reset();
    return result;
}

QString R7OnlineSaleReportFM::title() const
{
    return QStringLiteral("RAPORT DOKUMENTÓW SPRZEDAŻY Z PAMIĘCI FISKALNEJ");
}

QString R7OnlineSaleReportFM::subtitle() const
{
    return m_state.subtitle();
}

QString R7OnlineSaleReportFM::errorText() const
{
    return m_state.errorText;
}
