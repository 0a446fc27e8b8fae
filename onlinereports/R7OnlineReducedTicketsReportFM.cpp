/*
 * Prints the ticket counters of each selected daily report and adds them up for the period. The
 * state and the selection must both succeed before the first line is written, which keeps the
 * output untouched on failure. One walk over the selected positions then reads each record, prints
 * its six counters unless only the summary is wanted, and adds them to the totals printed at the
 * end. Counters travel as an array whose order has to match the label table.
 */
#include "R7OnlineReducedTicketsReportFM.h"

#include "R7DamagedEntries.h"
#include "R7KELReportParams.h"
#include "R7ReportSelection.h"
#include "R7ReportText.h"
#include "R7StringFormatter.h"
#include "R7fm.h"
#include "R7fmRecordDaily.h"
#include "R7fmRecordFiscalize.h"

#include <array>

namespace {

// The six counters in the order they are printed; summed in 64 bits, since a
// period can hold thousands of daily reports.
using TicketCounts = std::array<qint64, 6>;

// The position in this list is the only link between a counter and its label in counterLines; a
// change to one order needs the same change in the other.
TicketCounts countsOf(const R7fmRecordDaily &daily)
{
    return { daily.tickets(), daily.ticketsNormal(), daily.ticketsInternational(), daily.ticketsNoPTU(),
             daily.ticketsReducedNoSurch(), daily.ticketsReducedWithSurch() };
}

void counterLines(R7StringFormatter &out, const TicketCounts &counts)
{
    // The labels hold Polish letters as UTF-8 bytes, hence fromUtf8 below rather than a Latin-1
    // conversion.
    static const char *const labels[6] = {
        "  BILETY",
        "  BILETY NORMALNE",
        "  BILETY MIĘDZYNARODOWE",
        "  BILETY BEZ PTU",
        "  BILETY ULGOWE BEZ DOPŁATY",
        "  BILETY ULGOWE Z DOPŁATĄ",
    };
    for (size_t i = 0; i < counts.size(); ++i)
        out.AppFormatW(QString::fromUtf8(labels[i]), QString::number(counts[i]));
}

} // namespace

R7OnlineReducedTicketsReportFM::R7OnlineReducedTicketsReportFM() = default;
R7OnlineReducedTicketsReportFM::R7OnlineReducedTicketsReportFM(const R7OnlineReducedTicketsReportFM &other) = default;
R7OnlineReducedTicketsReportFM &
R7OnlineReducedTicketsReportFM::operator=(const R7OnlineReducedTicketsReportFM &other) = default;
R7OnlineReducedTicketsReportFM::~R7OnlineReducedTicketsReportFM() = default;

int R7OnlineReducedTicketsReportFM::generateReport(R7KELReportParams *params, R7fm *fm, R7StringFormatter *output)
{
    // The record of the fiscalisation entry is required here, as the heading reads the NIP from it
    // without a test.
    if (!m_state.start(params, fm, output, true))
        return 1;
    ReportSelection selection;
    if (!selection.select(*params, *fm, &m_state.errorText))
        return 1;

    R7StringFormatter &out = *output;
    out.AppFormatW(QStringLiteral("NIP %1").arg(fm->fiscalized()->nip()), QString());
    out.AppFormatC(R7StringFormatter::MakeItTwice(QStringLiteral("RAPORT ULG"), 0));
    out.AppFormatC(R7StringFormatter::MakeItTwice(QStringLiteral("BILETOWYCH"), 0));
    out.AppendSeparator(false);
    r7reporttext::rangeLines(out, selection);
    out.AppendSeparator(false);

    // Collects only what this walk leaves out, since the selection above is given no collector.
    R7DamagedEntries damaged;
    // The empty braces zero the array; without them the sums would start from indeterminate
    // values.
    TicketCounts totals {};
    qint64 summed = 0;
    for (int position : selection.selectedDailies(*fm, params->byDate).positions) {
        const auto daily = damaged.recordAs<R7fmRecordDaily>(*fm, position);
        // An unusable record is left out of the sums and of the report count alike: five selected
        // reports with one unusable print a count of 4, and the damage note follows.
        if (!daily)
            continue;
        const TicketCounts counts = countsOf(*daily);
        for (size_t i = 0; i < counts.size(); ++i)
            totals[i] += counts[i];
        // Counted before the summary test, so the count is the same with and without the
        // individual reports.
        ++summed;
        if (params->summaryOnly)
            continue;
        out.AppFormatW(QStringLiteral("RAPORT DOBOWY"), QString::number((*fm)[quint64(position)].number));
        counterLines(out, counts);
        out.AppendSeparator(false);
    }

    // Printed even when no report was selected; the count and the six totals are then 0.
    out.AppFormatC(QStringLiteral("RAZEM W OKRESIE"));
    out.AppFormatW(QStringLiteral("RAPORTY DOBOWE"), QString::number(summed));
    counterLines(out, totals);
    out.AppendSeparator(false);
    r7reporttext::damageNote(out, damaged);
    r7reporttext::currentTimeLine(out);
    out.AppFormatC(QStringLiteral("NIEFISKALNY"));
    out.AppFormatC(fm->getUniq());
    return 0;
}

QString R7OnlineReducedTicketsReportFM::title() const
{
    return QStringLiteral("RAPORT ULG BILETOWYCH");
}

QString R7OnlineReducedTicketsReportFM::subtitle() const
{
    return m_state.subtitle();
}

QString R7OnlineReducedTicketsReportFM::errorText() const
{
    return m_state.errorText;
}
