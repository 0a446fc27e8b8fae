/*
 * Writes the periodic report in one fixed sequence: heading, inspections, read-only notice, range,
 * daily reports, currency sections, recapitulation, closing. The sums start with a group for the
 * currency and rates in force at the beginning, and the walk over the entries adds each daily
 * report to the current group, opening a new one when the currency changes. Each currency section
 * then works out its totals and leaves formatted lines in its group. The recapitulation reuses
 * them, so it has to come after all the sections.
 */
#include "R7PeriodReportWriter.h"

#include "R7KELReportParams.h"
#include "R7OnlinePeriodReportFM.h"
#include "R7ReportText.h"
#include "R7StringFormatter.h"
#include "R7fm.h"
#include "R7fmRecordDaily.h"
#include "R7fmRecordFiscalize.h"
#include "R7fmRecordPTU.h"
#include "R7fmRecordReadOnly.h"
#include "R7fmRecordString.h"
#include "bcdCalculus.h"

namespace {

QString letter(int i)
{
    return QString(QChar('A' + i));
}

QString amount(const tBcdValEx &value)
{
    return bcdCalculus::Bcd2AscExStr(&value, 2);
}

} // namespace

R7PeriodReportWriter::R7PeriodReportWriter(const R7KELReportParams &params, const R7fm &fm, R7StringFormatter &output,
                                           const ReportSelection &selection, R7DamagedEntries &damaged)
    : m_params(params)
    , m_fm(fm)
    , m_out(output)
    , m_selection(selection)
    , m_damaged(damaged)
{
}

// The bit governs the FV sale lines, the invoice count and the invoice parts of the
// recapitulation.
bool R7PeriodReportWriter::invoices() const
{
    return (m_params.deviceDescription.flags() & 0x1000) != 0;
}

int R7PeriodReportWriter::execute()
{
    // The walk works on the current group from its first entry, so one must exist beforehand. It
    // also gives a period without daily reports one currency section.
    startFirstGroup();
    printHeader();
    servicesRepStage();
    BFPrnEndReason();
    m_out.AppendSeparator(false);
    prnParameters();
    m_out.AppendSeparator(false);
    dailyWalk();
    // In the summary form the main heading already says that this is the total report, and no
    // daily reports stand above that would need separating.
    if (!m_params.summaryOnly) {
        m_out.AppFormatC(QStringLiteral("ŁĄCZNY RAPORT OKRESOWY"));
        m_out.AppendSeparator(false);
    }
    // Not const: each section stores its totals and lines in the group for recaps().
    for (R7CurrencyGroup &group : m_sums.groups())
        currencySection(group);
    recaps();
    closing();
    return 0;
}

void R7PeriodReportWriter::startFirstGroup()
{
    // The selection only keeps a VAT-rate position whose record is usable.
    const auto ptu = m_selection.ptuPosition != 0
        ? recordAs<R7fmRecordPTU>(nullptr, m_fm, m_selection.ptuPosition)
        : nullptr;
    if (ptu) {
        m_sums.startGroup(m_selection.currency, toTab(*ptu));
        // The rates count as changed only if no daily report lies between the rate entry and the
        // first selected one. With rates at 7 and reports at 9 and 12, a period starting at 9
        // announces the change, one starting at 12 does not, since the report at 9 came first.
        m_ratesChanged = m_fm.nextOfType(R7fm::recDaily, m_selection.ptuPosition) == m_selection.firstDailyPosition;
    } else {
        // Without an earlier rate entry the rates of the fiscalisation apply, and these are no
        // change.
        m_sums.startGroup(m_selection.currency, toTab(m_fm.fiscalized()->vatTab()));
        m_ratesChanged = false;
    }
}

void R7PeriodReportWriter::printHeader()
{
    m_out.AppFormatW(QStringLiteral("NIP %1").arg(m_fm.fiscalized()->nip()), QString());
    const bool total = m_params.summaryOnly;
    m_out.AppFormatC(
        R7StringFormatter::MakeItTwice(total ? QStringLiteral("ŁĄCZNY RAPORT") : QStringLiteral("RAPORT FISKALNY"), 0));
    m_out.AppFormatC(
        R7StringFormatter::MakeItTwice(total ? QStringLiteral("FISKALNY OKRESOWY") : QStringLiteral("OKRESOWY"), 0));

    // Starting at -1 lets the search find an entry at position 0. The result is not tested because
    // a run is refused earlier when there is no usable fiscalisation record.
    const int fiscal = m_fm.nextOfType(R7fm::recFiscalize, -1);
    const datePresented &fiscalTime = m_fm[quint64(fiscal)].date;
    // One of three conditions is enough: the range starts with report 1 and was found, the model's
    // isEnd() holds, or the fiscalisation time lies within the range, both ends included.
    if ((m_selection.firstNumber == 1 && m_selection.found) || m_fm.isEnd()
        || (m_selection.start <= fiscalTime && fiscalTime <= m_selection.end))
        m_out.AppFormatW(QStringLiteral("FISKALIZACJA:"), fiscalTime.FormatISOLocalDateTimeNoSec());
}

void R7PeriodReportWriter::servicesRepStage()
{
    if (m_selection.firstDailyPosition == 0)
        return;
    static const QSet<R7fm::recTypes> dailyOnly { R7fm::recDaily };
    static const QSet<R7fm::recTypes> dailyOrInspection { R7fm::recDaily, R7fm::recTechInspection };
    // Goes back to the daily report before the first selected one, so that inspections made
    // between the two are listed as part of the period. If there is none, the search runs from the
    // beginning.
    auto it = m_fm.cbegin() + m_selection.firstDailyPosition;
    if (!m_fm.searchPrevOfType(it, dailyOnly))
        it = m_fm.cbegin();
    // Counted numbers, as the selection counts them: the first daily report met
    // is the first selected one.
    quint32 counted = m_selection.firstNumber - 1;
    bool listed = false;
    while (m_fm.searchNextOfType(it, dailyOrInspection)) {
        if (m_selection.isAfterEnd(it->date))
            break;
        if (it->type == R7fm::recDaily) {
            // The last selected report closes the period, so inspections after it are left out.
            // For reports 3 to 5 the count starts at 2 and the walk stops on reaching 5.
            if (++counted >= m_selection.lastNumber)
                break;
            continue;
        }
        const auto inspection = m_damaged.recordAs<R7fmRecordString>(m_fm, m_fm.pos(it));
        if (!inspection)
            continue;
        // The heading waits for the first usable inspection and is therefore absent when there is
        // none.
        if (!listed)
            m_out.Append(QStringLiteral("PRZEGLĄDY TECHNICZNE"), true);
        listed = true;
        const QString date = it->date.FormatISOLocalDate();
        const QString id = inspection->string();
        // An identifier of up to 13 characters shares the line with the date; from 14 on it moves
        // to a line of its own.
        if (id.size() < 14) {
            m_out.AppFormatW(QStringLiteral("  %1  NR ID:").arg(date), id);
        } else {
            m_out.AppFormatW(QStringLiteral("  %1").arg(date), QString());
            m_out.AppFormatW(QString(), QStringLiteral("NR ID:") + id);
        }
    }
}

void R7PeriodReportWriter::BFPrnEndReason()
{
    const int position = m_fm.nextOfType(R7fm::recReadOnly, 0);
    if (position < 0)
        return;
    m_out.AppFormatW(QStringLiteral("TRYB TYLKO DO ODCZYTU:"), m_fm[quint64(position)].date.FormatISOLocalDateTimeNoSec());
    // The date comes from the entry and the reason from its record, so an unusable record costs
    // only the reason line. A value outside 0 to 3 likewise leaves just the date.
    const auto readOnly = m_damaged.recordAs<R7fmRecordReadOnly>(m_fm, position);
    if (!readOnly)
        return;
    switch (readOnly->val()) {
    case 0: m_out.Append(QStringLiteral("  ZAPEŁNIENIE PAMIĘCI FISKALNEJ"), true); break;
    case 1: m_out.Append(QStringLiteral("  PRZEKROCZONA LICZBA ZEROWAŃ"), true); break;
    case 2: m_out.Append(QStringLiteral("  PRZEKROCZONA LICZBA ZAPISU ZDARZEŃ"), true); break;
    case 3: m_out.Append(QStringLiteral("  WYKONANY RAPORT ROZLICZENIOWY"), true); break;
    default: break;
    }
}

void R7PeriodReportWriter::prnParameters()
{
    r7reporttext::rangeLines(m_out, m_selection);
}

void R7PeriodReportWriter::dailyWalk()
{
    if (m_selection.firstDailyPosition == 0)
        return;
    static const QSet<R7fm::recTypes> walked { R7fm::recDaily, R7fm::recPTU, R7fm::recClearRam, R7fm::recCurrency };
    const bool fees = m_fm.getWorkmode() == 1;
    // The search looks only past the iterator, so it starts one entry early to meet the first
    // selected report. The test for 0 above keeps this from pointing before the beginning.
    auto it = m_fm.cbegin() + (m_selection.firstDailyPosition - 1);
    QString pendingCurrency;
    bool printedBefore = false;
    quint32 counted = m_selection.firstNumber - 1;
    while (m_fm.searchNextOfType(it, walked)) {
        if (m_selection.isAfterEnd(it->date))
            break;
        const int position = m_fm.pos(it);
        if (it->type == R7fm::recDaily) {
            // Counted numbers bound the walk as they bound the selection, so a
            // gap in the stored numbers or a date going backwards never puts a
            // report in or out against the range line.
            if (++counted > m_selection.lastNumber)
                break;
            // A currency change takes effect at the next daily report. One with no report after it
            // in the period opens no empty group, and of several between two reports only the last
            // counts.
            if (!pendingCurrency.isEmpty()) {
                // Copied before startGroup, which may enlarge the vector that holds the current
                // group and so invalidate a reference into it.
                const tVatTab rates = m_sums.current().rates.current;
                m_sums.startGroup(pendingCurrency, rates);
                pendingCurrency.clear();
            }
            if (const auto daily = m_damaged.recordAs<R7fmRecordDaily>(m_fm, position)) {
                R7CurrencyGroup &group = m_sums.current();
                if (!m_params.summaryOnly) {
                    // The first printed report shows the rates in any case, later ones only after
                    // a change. With a change between the second and third report, the first and
                    // third have the rate section.
                    R7OnlinePeriodReportFM::printDaily(&m_out, printedBefore ? m_ratesChanged : true, *daily,
                                                       it->number, group.currency, group.rates.current, m_ratesChanged,
                                                       true, invoices(), fees, false, false);
                    printedBefore = true;
                }
                // Summing happens in the summary form too. The change mark is cleared only here,
                // so an unusable report passes it on to the next usable one.
                m_sums.addDaily(*daily, it->number);
                m_ratesChanged = false;
            }
            // A range of numbers ends with its last report. A range of dates goes on to the end
            // date, so a later rate entry inside it still updates the group's rates.
            if (!m_params.byDate && counted >= m_selection.lastNumber)
                break;
        } else if (it->type == R7fm::recPTU) {
            if (const auto ptu = m_damaged.recordAs<R7fmRecordPTU>(m_fm, position)) {
                m_sums.current().rates.update(toTab(*ptu));
                m_ratesChanged = true;
            }
        } else if (it->type == R7fm::recCurrency) {
            if (const auto currency = m_damaged.recordAs<R7fmRecordString>(m_fm, position))
                pendingCurrency = currency->string();
        }
    }
}

void R7PeriodReportWriter::addSaleLines(R7CurrencyGroup &group, const R7SumsBlock &block, const QString &suffix,
                                        R7StringFormatter &taxed, R7StringFormatter &exempt, R7StringFormatter &vat)
{
    const R7RateUse &use = group.rates;
    for (int i = 0; i < 7; ++i) {
        // Bit i of the mask stands for letter i: a mask of 5 prints A and C.
        if (!(use.taxed & (1u << i)))
            continue;
        BcdAdd(&group.grossTotal, &block.gross[i]);
        // Net is the summed gross less the summed VAT, not a new calculation from the rate, so the
        // two printed amounts add up exactly to the gross. The rate may also have changed within
        // the period, which leaves no single rate to calculate with.
        tBcdValEx net = block.gross[i];
        BcdSub(&net, &block.vat[i]);
        taxed.AppFormatWRightWrap(QStringLiteral("SPRZEDAŻ OPODATKOWANA PTU %1%2").arg(letter(i), suffix), amount(net));
        // A plus sign marks a letter whose bit is set in the changed mask.
        const QString mark = (use.changed & (1u << i)) ? QStringLiteral("+") : QString();
        vat.AppFormatW(QStringLiteral("KWOTA PTU %1%2%3").arg(letter(i), suffix, mark), amount(block.vat[i]));
        BcdAdd(&group.vatTotal, &block.vat[i]);
        // Receipts and invoices both add to the same letter here; recaps() prints this as their
        // joint VAT.
        BcdAdd(&group.vatPerLetter[i], &block.vat[i]);
    }
    // Taxed and exempt have separate masks, so a letter that was both during the period gets a
    // line of each kind.
    for (int i = 0; i < 7; ++i) {
        // The bit decides only about the line; the exempt amount joins the gross total either way.
        if (use.exempt & (1u << i))
            exempt.AppFormatW(QStringLiteral("SPRZEDAŻ ZWOLNIONA %1%2").arg(letter(i), suffix), amount(block.exempt[i]));
        BcdAdd(&group.grossTotal, &block.exempt[i]);
    }
}

void R7PeriodReportWriter::currencySection(R7CurrencyGroup &group)
{
    // addSaleLines only adds, once for receipts and perhaps again for invoices, so both totals are
    // cleared before the first call.
    BcdClear(&group.vatTotal);
    BcdClear(&group.grossTotal);
    m_out.AppendSeparator(false);
    m_out.AppFormatC(group.currency);

    R7StringFormatter taxed = r7reporttext::localFormatter(m_out);
    R7StringFormatter exempt = r7reporttext::localFormatter(m_out);
    R7StringFormatter vat = r7reporttext::localFormatter(m_out);
    addSaleLines(group, group.receipts, QString(), taxed, exempt, vat);
    if (invoices())
        addSaleLines(group, group.invoices, QStringLiteral("FV"), taxed, exempt, vat);
    m_out.Append(taxed, true);
    m_out.Append(exempt, true);
    // Joined only after both parts were written out, as the exempt lines would otherwise appear
    // twice. The group keeps the joined text for the recapitulation.
    taxed.Append(exempt, true);
    m_out.Append(vat, true);
    group.taxedAndExemptLines = taxed;
    group.vatLines = vat;

    // Kept as a finished line, laid out for the width of the output, because recaps() prints it
    // again.
    group.totalVatLine = R7StringFormatter::FormatW(QStringLiteral("ŁĄCZNA KWOTA PTU"), amount(group.vatTotal),
                                                    m_out.width());
    m_out.AppFormatW(QStringLiteral("ŁĄCZNA KWOTA PTU"), amount(group.vatTotal));
    m_out.AppFormatW(QStringLiteral("ŁĄCZNA SPRZEDAŻ BRUTTO"), amount(group.grossTotal));
    eventsBlock(group.counters);
    documentLine(group.counters);
    voidedLine(QStringLiteral("PARAGONY ANULOWANE"), group.receipts);
    voidedLine(QStringLiteral("FAKTURY ANULOWANE"), group.invoices);
    m_out.AppFormatW(QStringLiteral("DOKUMENTY NIEFISKALNE"), QString::number(group.counters.nonFiscal));
}

void R7PeriodReportWriter::recaps()
{
    std::vector<R7CurrencyGroup> &groups = m_sums.groups();
    m_out.AppendSeparator(false);
    for (const R7CurrencyGroup &group : groups) {
        m_out.AppendSeparator(false);
        m_out.AppFormatC(group.currency);
        m_out.Append(group.taxedAndExemptLines, true);
        m_out.Append(group.vatLines, true);
    }
    // With a single currency this part would only repeat the VAT shown just above.
    if (groups.size() > 1) {
        for (const R7CurrencyGroup &group : groups) {
            m_out.AppendSeparator(false);
            m_out.AppFormatC(group.currency);
            m_out.Append(group.totalVatLine, true);
            // Without invoices the VAT lines kept from the section already hold the full amount of
            // each letter.
            if (!invoices()) {
                m_out.Append(group.vatLines, true);
                continue;
            }
            for (int i = 0; i < 7; ++i) {
                // Both places marked %1 take the same letter, so A reads "KWOTA PTU A + AFV" and
                // shows the VAT of receipts and invoices together.
                if (group.rates.taxed & (1u << i))
                    m_out.AppFormatW(QStringLiteral("KWOTA PTU %1 + %1FV").arg(letter(i)), amount(group.vatPerLetter[i]));
            }
        }
    }
    m_out.AppendSeparator(false);
    // Amounts stay one line per currency, since adding different currencies would mean nothing.
    // The counters below have no currency and are summed over all groups.
    for (const R7CurrencyGroup &group : groups)
        m_out.AppFormatW(QStringLiteral("ŁĄCZNA SP. BRUTTO %1").arg(group.currency), amount(group.grossTotal));

    R7PeriodCounters total;
    for (const R7CurrencyGroup &group : groups)
        total.add(group.counters);
    m_out.AppendSeparator(false);
    eventsBlock(total);
    m_out.AppendSeparator(false);
    documentLine(total);
    for (const R7CurrencyGroup &group : groups) {
        if (group.receipts.voidedCount != 0)
            voidedLine(QStringLiteral("PARAGONY ANULOWANE %1").arg(group.currency), group.receipts);
    }
    if (invoices()) {
        for (const R7CurrencyGroup &group : groups) {
            if (group.invoices.voidedCount != 0)
                voidedLine(QStringLiteral("FAKTURY ANULOWANE %1").arg(group.currency), group.invoices);
        }
    }
    m_out.AppFormatW(QStringLiteral("DOKUMENTY NIEFISKALNE"), QString::number(total.nonFiscal));
}

void R7PeriodReportWriter::eventsBlock(const R7PeriodCounters &counters)
{
    m_out.Append(QStringLiteral("ZDARZENIA"), true);
    m_out.AppFormatW(QStringLiteral("  SYTUACJE AWARYJNE"), QString::number(counters.emergencies));
    m_out.AppFormatW(QStringLiteral("  PROGRAMOWANIE"),
                     QStringLiteral("L-%1 / O-%2").arg(counters.userEvents).arg(counters.onlineEvents));
    m_out.AppFormatW(QStringLiteral("  ZMIANY W BAZIE"), QString::number(counters.changes));
}

void R7PeriodReportWriter::documentLine(const R7PeriodCounters &counters)
{
    if (invoices())
        m_out.AppFormatW(QStringLiteral("PARAGONY %1").arg(counters.receipts),
                         QStringLiteral("FAKTURY %1").arg(counters.invoices));
    else
        m_out.AppFormatW(QStringLiteral("PARAGONY"), QString::number(counters.receipts));
}

void R7PeriodReportWriter::voidedLine(const QString &label, const R7SumsBlock &block)
{
    if (block.voidedCount == 0)
        return;
    // "PARAGONY ANULOWANE PLN" has 22 characters, so with the separating space a value of 17 fills
    // the line to exactly 40, and one of 18 moves to the next line.
    const QString value = QStringLiteral("%1 / %2").arg(block.voidedCount).arg(amount(block.voidedValue));
    // The limit is the receipt line's 40 characters whatever the width.
    if (label.size() + 1 + value.size() > 40) {
        m_out.Append(label, true);
        m_out.AppFormatW(QString(), value);
    } else {
        m_out.AppFormatW(label, value);
    }
}

void R7PeriodReportWriter::closing()
{
    // Comes after the steps that read records, so that the note covers all the entries they left
    // out.
    r7reporttext::damageNote(m_out, m_damaged);
    m_out.AppendSeparator(false);
    r7reporttext::currentTimeLine(m_out);
    m_out.AppFormatC(QStringLiteral("PLF %1").arg(m_fm.getUniq()));
}
