/*
 * Runs the periodic report and prints single daily reports. A run has a fixed order: the state
 * takes the arguments, the selection works out the range, then a writer produces the text; a
 * failure in either of the first two steps returns 1 before the writer exists. The daily printing
 * is separate: printDaily gathers the totals of the seven letters and hands them to printSale or
 * printSale2, which share one walk over the rates. Gross and VAT pass through these calls by
 * reference and are only added to, so the caller has to supply fresh accumulators.
 */
#include "R7OnlinePeriodReportFM.h"

#include "R7DamagedEntries.h"
#include "R7KELReportParams.h"
#include "R7PeriodReportWriter.h"
#include "R7ReportSelection.h"
#include "R7ReportText.h"
#include "R7StringFormatter.h"
#include "R7fm.h"
#include "R7fmRecordDaily.h"
#include "VatRate.h"
#include "bcdCalculus.h"

namespace {

// Overloaded so that callers can pass either BCD type; each type has its own conversion function.
QString amount(const tBcdVal &value)
{
    return bcdCalculus::Bcd2AscStr(&value, 2);
}

QString amount(const tBcdValEx &value)
{
    return bcdCalculus::Bcd2AscExStr(&value, 2);
}

// One walk over the letters in use: taxed lines into the output, exempt and
// VAT lines into their own formatters, totals added to.
void saleWalk(R7StringFormatter &out, R7StringFormatter &exemptLines, R7StringFormatter &vatLines,
              const tVatTab &rates, const tBcdVal *totals, tBcdValEx &gross, tBcdValEx &vat, const QString &label,
              const QString &suffix)
{
    // Index i stands for one letter in the rates and in the totals alike, so 0 is A and 6 is G. A
    // letter not in use gets no line and adds nothing to gross. An exempt letter adds to gross but
    // not to VAT.
    for (int i = 0; i < 7; ++i) {
        const quint16 code = rates[i];
        if (code == VatRate::notInUse)
            continue;
        const QChar letter('A' + i);
        if (code == VatRate::exempt) {
            exemptLines.AppFormatW(QStringLiteral("SPRZEDAŻ ZWOLNIONA %1%2").arg(letter).arg(suffix),
                                   amount(totals[i]));
        } else {
            tBcdVal vatPart;
            tBcdVal net;
            // The stored total includes VAT. The taxed line shows the net part, the VAT line the
            // rest, and gross takes the undivided total: at a 23% rate, 123.00 gives 100.00 net,
            // 23.00 VAT and 123.00 gross.
            bcdCalculus::BFCalcVat2(&vatPart, &net, totals[i], code);
            out.AppFormatWRightWrap(QStringLiteral("%1 OPODATKOWANA PTU %2%3").arg(label).arg(letter).arg(suffix),
                                    amount(net));
            vatLines.AppFormatW(QStringLiteral("KWOTA PTU %1%2").arg(letter).arg(suffix), amount(vatPart));
            bcdCalculus::AmtExAddAmt(&vat, &vatPart);
        }
        bcdCalculus::AmtExAddAmt(&gross, &totals[i]);
    }
}

} // namespace

R7OnlinePeriodReportFM::R7OnlinePeriodReportFM() = default;
R7OnlinePeriodReportFM::R7OnlinePeriodReportFM(const R7OnlinePeriodReportFM &other) = default;
R7OnlinePeriodReportFM &R7OnlinePeriodReportFM::operator=(const R7OnlinePeriodReportFM &other) = default;
R7OnlinePeriodReportFM::~R7OnlinePeriodReportFM() = default;

int R7OnlinePeriodReportFM::generatePeriodReport(R7KELReportParams *params, R7fm *fm, R7StringFormatter *output)
{
    m_error = 0;
    // A fiscalisation entry without its record is as good as none: the header
    // and the first rate table come from that record.
    if (!m_state.start(params, fm, output, true)) {
        m_error = 1;
        return 1;
    }
    // One collector serves both the selection and the writer, so that entries left out in either
    // step reach the damage note at the end of the report.
    R7DamagedEntries damaged;
    ReportSelection selection;
    if (!selection.select(*params, *fm, &m_state.errorText, &damaged)) {
        m_error = 1;
        return 1;
    }
    // The writer keeps references to the selection and the collector, so both must be locals that
    // outlive execute().
    return R7PeriodReportWriter(*params, *fm, *output, selection, damaged).execute();
}

QString R7OnlinePeriodReportFM::title() const
{
    return QStringLiteral("RAPORT OKRESOWY");
}

QString R7OnlinePeriodReportFM::subtitle() const
{
    return m_state.subtitle();
}

QString R7OnlinePeriodReportFM::errorText() const
{
    return m_state.errorText;
}

void R7OnlinePeriodReportFM::printDaily(R7StringFormatter *output, bool printVatSection, const R7fmRecordDaily &daily,
                                        int number, const QString &currency, const tVatTab &rates, bool ratesChanged,
                                        bool compact, bool invoices, bool fees, bool omitCurrency, bool noHeader,
                                        bool mediumWorkMode3)
{
    Q_UNUSED(mediumWorkMode3)
    if (!output)
        return;
    R7StringFormatter &out = *output;
    // Compact wins over noHeader: a compact report has its one-line heading even when noHeader is
    // set.
    if (compact) {
        out.AppFormatW(QStringLiteral("RAPORT FISKALNY DOBOWY"), QString::number(number));
    } else if (!noHeader) {
        out.AppFormatC(QStringLiteral("RAPORT FISKALNY"));
        out.AppFormatC(QStringLiteral("DOBOWY NR %1").arg(number));
    }
    printSaleDate(output, daily.startSale(), daily.endSale());
    out.AppendSeparator(false);
    if (printVatSection) {
        if (ratesChanged)
            out.Append(QStringLiteral("ZMIANA STAWEK PTU"), true);
        BFPrnVatSection(output, rates);
        out.AppendSeparator(false);
    }

    // The print functions take a pointer to seven consecutive totals, while the record gives them
    // one letter at a time.
    tBcdVal receipts[7];
    tBcdVal invoiceTotals[7];
    tBcdVal feeTotals[7];
    for (int i = 0; i < 7; ++i) {
        receipts[i] = daily.totalizers(i);
        invoiceTotals[i] = daily.totalizersFV(i);
        feeTotals[i] = daily.totalizersPh(i);
    }
    tBcdValEx gross;
    tBcdValEx vat;
    // Without the invoices flag the invoice totals are neither printed nor added, so the gross
    // line below covers the receipts alone.
    if (invoices)
        printSale2(output, rates, receipts, invoiceTotals, gross, vat);
    else
        printSale(output, rates, receipts, gross, vat, false, SaleTypeSale);
    out.AppFormatW(QStringLiteral("ŁĄCZNA KWOTA PTU"), amount(vat));
    out.AppFormatW(QStringLiteral("ŁĄCZNA SPRZEDAŻ BRUTTO"), amount(gross));
    out.AppendSeparator(false);

    // Fees get their own pair of accumulators. Reusing the pair above would add the sales to the
    // fee totals, because printSale never clears what it is given.
    if (fees) {
        tBcdValEx feeGross;
        tBcdValEx feeVat;
        printSale(output, rates, feeTotals, feeGross, feeVat, false, SaleTypeFee);
        out.AppFormatW(QStringLiteral("ŁĄCZNA KWOTA PTU OPŁAT"), amount(feeVat));
        out.AppFormatW(QStringLiteral("ŁĄCZNIE OPŁATY BRUTTO"), amount(feeGross));
        out.AppendSeparator(false);
    }

    out.AppFormatW(QStringLiteral("WALUTA EWIDENCYJNA"), currency);
    out.AppendSeparator(false);
    // A compact report stops after the amounts. The periodic report prints events and document
    // counts once for each currency group and once for the whole period.
    if (compact)
        return;

    out.Append(QStringLiteral("ZDARZENIA"), true);
    out.AppFormatW(QStringLiteral("  SYTUACJE AWARYJNE"), QString::number(daily.emergenciesCount()));
    out.AppFormatW(QStringLiteral("  PROGRAMOWANIE"),
                   QStringLiteral("L-%1 / O-%2").arg(daily.userEventsCount()).arg(daily.onlineEnevtsCount()));
    out.AppFormatW(QStringLiteral("  ZMIANY W BAZIE"), QString::number(daily.changes()));
    out.AppendSeparator(false);
    if (invoices)
        out.AppFormatW(QStringLiteral("PARAGONY %1").arg(daily.receiptsCount()),
                       QStringLiteral("FAKTURY %1").arg(daily.invoices()));
    else
        out.AppFormatW(QStringLiteral("PARAGONY"), QString::number(daily.receiptsCount()));
    // omitCurrency touches only the labels of the voided documents; the currency line above is
    // printed regardless.
    const QString currencyText = omitCurrency ? QString() : currency;
    if (daily.receiptsVoidedCount() != 0)
        out.AppFormatW(QStringLiteral("PARAGONY ANULOWANE %1").arg(currencyText),
                       QStringLiteral("%1 / %2").arg(daily.receiptsVoidedCount()).arg(amount(daily.voidedValue())));
    if (daily.invoicesVoidedCount() != 0 && invoices)
        out.AppFormatW(QStringLiteral("FAKTURY ANULOWANE %1").arg(currencyText),
                       QStringLiteral("%1 / %2").arg(daily.invoicesVoidedCount()).arg(amount(daily.voidedFVValue())));
    out.AppFormatW(QStringLiteral("DOKUMENTY NIEFISKALNE"), QString::number(daily.lastNonfiscalNo()));
    out.AppendSeparator(false);
}

void R7OnlinePeriodReportFM::printSaleDate(R7StringFormatter *output, datePresented start, datePresented end)
{
    if (!output)
        return;
    if (start.IsValid()) {
        output->AppFormatW(QStringLiteral("OD:%1").arg(start.FormatISOLocalDateTimeNoSec()),
                           QStringLiteral("DO:%1").arg(end.FormatISOLocalDateTimeNoSec()));
    } else {
        // Only the start is tested: without it the period is unknown.
        static const QString undated = QStringLiteral("---------- --:--");
        output->AppFormatW(QStringLiteral("OD:%1").arg(undated), QStringLiteral("DO:%1").arg(undated));
    }
}

void R7OnlinePeriodReportFM::printSale(R7StringFormatter *output, const tVatTab &rates, const tBcdVal *totals7,
                                       tBcdValEx &gross, tBcdValEx &vat, bool unused, SaleTypePrinted type)
{
    Q_UNUSED(unused)
    if (!output || !totals7)
        return;
    // Exempt and VAT lines are held back because the walk meets the letters in order while the
    // printout groups them by kind. With A taxed, B exempt and C taxed the result is net A, net C,
    // exempt B, VAT A, VAT C.
    R7StringFormatter exemptLines = r7reporttext::localFormatter(*output);
    R7StringFormatter vatLines = r7reporttext::localFormatter(*output);
    const QString label = type == SaleTypeFee ? QStringLiteral("OPŁATA") : QStringLiteral("SPRZEDAŻ");
    const QString suffix = type == SaleTypeSaleFV ? QStringLiteral("FV") : QString();
    saleWalk(*output, exemptLines, vatLines, rates, totals7, gross, vat, label, suffix);
    output->Append(exemptLines, true);
    output->Append(vatLines, true);
}

void R7OnlinePeriodReportFM::printSale2(R7StringFormatter *output, const tVatTab &rates, const tBcdVal *receipts7,
                                        const tBcdVal *invoices7, tBcdValEx &gross, tBcdValEx &vat)
{
    if (!output || !receipts7 || !invoices7)
        return;
    // Both walks fill the same two buffers, which are written out only after the second. Writing
    // them between the walks would put the exempt receipts ahead of the taxed invoices. Gross and
    // VAT run on across both walks.
    R7StringFormatter exemptLines = r7reporttext::localFormatter(*output);
    R7StringFormatter vatLines = r7reporttext::localFormatter(*output);
    const QString label = QStringLiteral("SPRZEDAŻ");
    saleWalk(*output, exemptLines, vatLines, rates, receipts7, gross, vat, label, QString());
    saleWalk(*output, exemptLines, vatLines, rates, invoices7, gross, vat, label, QStringLiteral("FV"));
    output->Append(exemptLines, true);
    output->Append(vatLines, true);
}

void R7OnlinePeriodReportFM::BFPrnVatSection(R7StringFormatter *output, const tVatTab &rates)
{
    if (!output)
        return;
    // A line is written once it has grown past this limit, so it may end up longer than the limit.
    // At width 40 the limit is 30: two items make 26 and wait, the third makes 39 and is written.
    // Seven rates then take lines of 3, 3 and 1 items.
    const int limit = output->width() * 3 / 4;
    QString line;
    for (int i = 0; i < 7; ++i) {
        const quint16 code = rates[i];
        if (code == VatRate::notInUse)
            continue;
        // The label gets whatever the prefix leaves of the 13 characters: 7 after "PTU A ", 11
        // after the bare "B " of an exempt letter. Equal items keep the columns aligned.
        QString item = code == VatRate::exempt ? QString() : QStringLiteral("PTU ");
        item += QChar('A' + i);
        item += QLatin1Char(' ');
        item += R7StringFormatter::FormatL(VatRate::rateLabel(code), 13 - item.size());
        line += item;
        if (line.size() > limit) {
            output->Append(line, true);
            line.clear();
        }
    }
    // The last items may not have reached the limit, and when no letter is in use there is no line
    // at all.
    if (!line.isEmpty())
        output->Append(line, true);
}
