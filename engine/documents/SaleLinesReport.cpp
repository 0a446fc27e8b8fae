/*
 * Renders sale lines either as a 50-column text report with summaries or as semicolon-separated
 * CSV, chosen by the output mode. generate() keeps the caller's pointers and fills the formatter;
 * in long reports handOver() regularly passes finished lines to the sink so that they don't pile
 * up. The text path also gathers totals per group and unit while it walks the rows, and
 * printGroupSummary() prints them at the end. Lines left after the last hand-over stay in the
 * formatter for the caller.
 */
#include "SaleLinesReport.h"

#include "NameTables.h"
#include "R7KELReportParams.h"
#include "R7StringFormatter.h"
#include "SaleLineTexts.h"

#include <cmath>
#include <map>

namespace {

// Indexed by the group number from generateText(): 2 for a cancelled document plus 1 for a storno
// line. The order must match that sum.
const char *const kGroupTitles[] = {
    "LINIE ZWYKŁE",
    "LINIE STORNOWANE",
    "LINIE ZWYKŁE / DOKUMENTY ANULOWANE",
    "LINIE STORNOWANE / DOKUMENTY ANULOWANE",
};

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString decimalComma(double value, int decimals)
{
    return fixed(value, decimals).replace(QLatin1Char('.'), QLatin1Char(','));
}

// The sale list's own texts: "TF" for -1, A-G for 0-6, any other code its number.
QString vatLetter(qint32 vat)
{
    return SaleLineTexts::vatText(QVariant(qlonglong(vat)));
}

// The list's rule: a divisor exponent outside 0-9 counts as 9.
double quantityOf(const R7SaleLineRow &line)
{
    return double(line.quantity) / std::pow(10.0, SaleLineTexts::shownQuantityDiv(line.quantityDiv));
}

} // namespace

struct SaleLinesReport::Totals
{
    double quantity = 0;
    double value = 0;
    int lines = 0;
};

struct SaleLinesReport::Summaries
{
    // Group number, then unit of measure. Both maps are ordered, so the summaries print in a fixed
    // order whatever the order of the rows.
    std::map<int, std::map<QString, Totals>> groups;
};

SaleLinesReport::SaleLinesReport() = default;

void SaleLinesReport::setSink(std::function<bool(const QStringList &)> sink)
{
    // The sink gets each batch of finished lines and returns false to stop the report.
    m_sink = std::move(sink);
}

QString SaleLinesReport::formulaText(const QString &text)
{
    // A quote is doubled twice, once for the string inside the formula and once for the CSV field
    // around it, which makes four.
    return text.split(QLatin1Char('"')).join(QStringLiteral("\"\"\"\""));
}

QString SaleLinesReport::formulaCell(const QString &text)
{
    // The text 0012 becomes "=""0012""", which a CSV reader takes as ="0012", so a spreadsheet
    // shows it as text and keeps the leading zeros.
    return QStringLiteral("\"=\"\"") + formulaText(text) + QStringLiteral("\"\"\"");
}

QString SaleLinesReport::title() const
{
    return m_summaryOnly ? QStringLiteral("RAPORT LINII SPRZEDAŻY - PODSUMOWANIE") : QStringLiteral("RAPORT LINII SPRZEDAŻY");
}

QString SaleLinesReport::subtitle() const
{
    // Reads the parameters given to generate(), so they must still be alive when this is called;
    // before that call the number is empty.
    return QStringLiteral("Numer unikatowy: %1").arg(m_params ? m_params->uniqueNumber : QString());
}

QString SaleLinesReport::errorText() const
{
    return m_errorText;
}

int SaleLinesReport::generate(R7KELReportParams *params, R7StringFormatter *formatter, bool summaryOnly)
{
    // The result is 0 on each path, also for a null argument or a sink that stopped the report.
    m_params = params;
    m_formatter = formatter;
    m_summaryOnly = summaryOnly;
    m_sinkFailed = false;
    if (!params || !formatter)
        return 0;
    if (params->outputMode == 4)
        generateCsv();
    else
        generateText();
    return 0;
}

bool SaleLinesReport::handOver()
{
    // Without a sink, or for a PDF, the lines simply stay in the formatter and the report goes on;
    // false comes back only once the sink has failed.
    if (!m_sink || m_sinkFailed || m_params->isPDF())
        return !m_sinkFailed;
    const QStringList &lines = m_formatter->lines();
    if (lines.size() < 2)
        return true;
    // The last line stays behind: of 500 lines the sink gets 499. Both parts are copied before
    // Clear() empties the formatter, and the two counters are put back after Append(), so they
    // carry on across batches.
    const QString last = lines.last();
    const QStringList done = lines.mid(0, lines.size() - 1);
    const int all = m_formatter->allCount();
    const int non = m_formatter->nonCount();
    m_formatter->Clear();
    m_formatter->Append(last, false);
    m_formatter->setAllCount(all);
    m_formatter->setNonCount(non);
    if (!m_sink(done))
        m_sinkFailed = true;
    return !m_sinkFailed;
}

void SaleLinesReport::generateText()
{
    R7StringFormatter &f = *m_formatter;
    const NameTables names;
    const bool layout2 = m_params->deviceDescription.eclayout() == 2;
    Summaries summaries;
    // Points to a local object, so it is valid only during this call and is reset at the end;
    // printGroupSummary() depends on it.
    m_summaries = &summaries;

    f.setWidth(50);
    f.AppendSeparator(false);
    f.AppFormatC(QStringLiteral("RAPORT LINII"));
    f.AppFormatC(QStringLiteral("SPRZEDAŻY"));
    if (!m_summaryOnly)
        f.AppendSeparator();

    const QVector<R7SaleLineRow> &rows = m_params->saleLines;
    for (int i = 0; i < rows.size(); ++i) {
        const R7SaleLineRow &line = rows.at(i);
        if (!m_summaryOnly) {
            // Three fixed places: a storno line of a cancelled document with volume 0 reads "ASN",
            // a plain line with another volume "---".
            const QString flags = QString(line.cancelled ? QLatin1Char('A') : QLatin1Char('-'))
                                  + (line.storno ? QLatin1Char('S') : QLatin1Char('-'))
                                  + (line.volume != 0 ? QLatin1Char('-') : QLatin1Char('N'));
            // The multi-argument arg() fills all places in one pass, so a "%1" inside a name or
            // date is not replaced again.
            f.Append(QStringLiteral("Lp.%1 %2 %3 %4 %5")
                         .arg(QString::number(i + 1).rightJustified(6), names.displayName(line.docType, layout2),
                              QString::number(line.docNumber).rightJustified(7), line.saleDate, flags));
            f.AppFormatWIndentMultiline(line.cashier, line.payForms, 4);
            f.AppendWrapped(line.name, f.width(), 0, false);
            const QString quantity = SaleLineTexts::quantityText(line.quantity, line.quantityDiv)
                                     + QLatin1Char(' ') + line.unit + QStringLiteral(" x ")
                                     + fixed(double(line.price) / 100.0, 2);
            // Amounts are in hundredths: a value of 998 with VAT code 0 gives " 9.98A".
            const QString value = QLatin1Char(' ') + fixed(double(line.value) / 100.0, 2) + vatLetter(line.vat);
            f.AppFormatWRightWrap(quantity, value);
        }
        // A unit seen for the first time in its group starts from zero totals.
        Totals &totals = summaries.groups[(line.cancelled ? 2 : 0) + (line.storno ? 1 : 0)][line.unit];
        totals.quantity += quantityOf(line);
        totals.value += double(line.value) / 100.0;
        totals.lines += 1;
        // When the sink refuses, the loop ends, but the summary and the closing lines are still
        // appended for the rows handled so far.
        if ((i + 1) % kSinkRows == 0 && !handOver())
            break;
    }

    if (!summaries.groups.empty()) {
        if (!m_summaryOnly)
            f.AppendSeparator();
        f.AppFormatC(QStringLiteral("PODSUMOWANIE"));
        for (const auto &group : summaries.groups) {
            f.AppendSeparator();
            f.AppFormatC(QString::fromUtf8(kGroupTitles[group.first]));
            printGroupSummary(group.first);
        }
    }
    f.AppendSeparator();
    f.AppFormatC(QStringLiteral("KONIEC RAPORTU"));
    f.AppendSeparator();
    m_summaries = nullptr;
}

void SaleLinesReport::printGroupSummary(int group)
{
    const auto row = [](const QString &a, const QString &b, const QString &c, const QString &d) {
        // The widths and three spaces add up to the report's 50 columns (5 + 8 + 17 + 17 + 3).
        // Longer texts are not cut and widen the row.
        return QStringLiteral("%1 %2 %3 %4")
            .arg(a.rightJustified(5), b.rightJustified(8), c.rightJustified(17), d.rightJustified(17));
    };
    R7StringFormatter &f = *m_formatter;
    f.Append(row(QStringLiteral("J.m."), QStringLiteral("Linii"), QStringLiteral("Ilość"),
                 QStringLiteral("Wartość brutto")));
    int lines = 0;
    double value = 0;
    // at() needs an existing group, which holds because the caller passes keys from the same map.
    for (const auto &unit : m_summaries->groups.at(group)) {
        f.Append(row(unit.first, QString::number(unit.second.lines), fixed(unit.second.quantity, 3),
                     fixed(unit.second.value, 2)));
        lines += unit.second.lines;
        value += unit.second.value;
    }
    // The closing row leaves the quantity blank, since amounts in different units cannot be added.
    f.Append(row(QStringLiteral(" "), QString::number(lines), QStringLiteral(" "), fixed(value, 2)));
}

void SaleLinesReport::generateCsv()
{
    R7StringFormatter &f = *m_formatter;
    const NameTables names;
    const bool layout2 = m_params->deviceDescription.eclayout() == 2;
    const QLatin1Char quote('"');
    // The 14 column names must keep the order in which the loop below appends the fields.
    f.Append(QStringLiteral("data;typ;numer;stawka;cena;ilosc;jm;wartość brutto;towar;anulowany;storno;niefiskalny;"
                            "kasjer;formy_platnosci"));
    const QVector<R7SaleLineRow> &rows = m_params->saleLines;
    for (int i = 0; i < rows.size(); ++i) {
        const R7SaleLineRow &line = rows.at(i);
        QString unit = line.unit;
        // A quote inside a quoted CSV field must be doubled, or the field would end there.
        unit.replace(quote, QStringLiteral("\"\""));
        QString out;
        out.reserve(200);
        const QLatin1Char sep(';');
        out += quote + line.saleDate + quote + sep;
        out += quote + names.displayName(line.docType, layout2) + quote + sep;
        out += QString::number(line.docNumber) + sep;
        out += quote + vatLetter(line.vat) + quote + sep;
        out += decimalComma(double(line.price) / 100.0, 2) + sep;
        // Uses the normalised quantity in ten-thousandths, not the quantity and divisor of the
        // text report: 15000 gives "1,5000".
        out += decimalComma(double(line.quantityNorm) / 10000.0, 4) + sep;
        out += quote + unit + quote + sep;
        out += decimalComma(double(line.value) / 100.0, 2) + sep;
        out += formulaCell(line.name) + sep;
        out += (line.cancelled ? QLatin1Char('1') : QLatin1Char('0')) + QString(sep);
        out += (line.storno ? QLatin1Char('1') : QLatin1Char('0')) + QString(sep);
        // A volume of 0 gives 1 here, the same test that sets the "N" flag in the text report.
        out += (line.volume == 0 ? QLatin1Char('1') : QLatin1Char('0')) + QString(sep);
        out += formulaCell(line.cashier) + sep;
        out += formulaCell(line.payForms) + sep;
        f.Append(out);
        if ((i + 1) % kSinkRows == 0 && !handOver())
            break;
    }
}
