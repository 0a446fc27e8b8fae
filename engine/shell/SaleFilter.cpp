/*
 * Builds the SQL conditions, the bound values and the readable description lines for the sale-line
 * query in one pass. The builder writes into the same result that build() returns, so each
 * condition, its values and its description are added side by side. The steps that can reject a
 * range run first, and a false from them ends the build before the payment forms, document fields
 * and texts are looked at. Callers have to check the warning before using the rest.
 */
#include "SaleFilter.h"

#include "FilterConditions.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

namespace {

using Builder = FilterConditions<SaleFilterResult>;

// Shortest exact decimal form, never an exponent: 12.5, 1150000, 0.01.
QString amountText(double value)
{
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

// Returns false only for a reversed range. For the list fields, index 0 and a negative index
// (nothing selected) add no condition.
bool valuesAndKinds(const SaleFilterFields &f, Builder &b)
{
    if (f.useValues) {
        if (f.valueFrom > f.valueTo)
            return b.fail(QStringLiteral("Kwota końcowa zakresu nie może być niższa niż początkowa."));
        // Values are stored in hundredths.
        b.add(QStringLiteral("sale.value BETWEEN :vfrom AND :vto "),
              QStringLiteral("Zakres kwot: %1 do %2").arg(amountText(f.valueFrom), amountText(f.valueTo)));
        // Rounding matters because the product can fall just below the whole number: 0.29 * 100
        // gives 28.999..., which truncation would turn into 28 instead of 29.
        b.bind(":vfrom", qint64(qRound64(f.valueFrom * 100)));
        b.bind(":vto", qint64(qRound64(f.valueTo * 100)));
    }
    if (f.statusEnabled && f.statusIndex > 0) {
        b.add(QStringLiteral("sale.cancelled=:docstate "),
              QStringLiteral("Status dokumentów: %1")
                  .arg(f.statusIndex == 1 ? QStringLiteral("Nie anulowane") : QStringLiteral("Anulowane")));
        // Index 1 looks for cancelled=0, a higher index for cancelled=1.
        b.bind(":docstate", f.statusIndex == 1 ? 0 : 1);
    }
    if (f.docTypeEnabled && f.docTypeIndex > 0) {
        const bool receipt = f.docTypeIndex == 1;
        b.add(QStringLiteral("sale.doctype=:doctype "),
              QStringLiteral("Typ dokumentów: %1").arg(receipt ? QStringLiteral("Paragon") : QStringLiteral("Faktura")));
        b.bind(":doctype", receipt ? 258 : 257);
    }
    if (f.lineTypeEnabled && f.lineTypeIndex > 0) {
        const bool sale = f.lineTypeIndex == 1;
        b.add(QStringLiteral("sale.storno=:linetype "),
              QStringLiteral("Typ linii: %1").arg(sale ? QStringLiteral("Sprzedaż") : QStringLiteral("Storno")));
        // Index 1 (sale) binds false, a higher one (storno) binds true.
        b.bind(":linetype", !sale);
    }
    if (f.useNumbers && f.numbersEnabled) {
        if (f.numberTo < f.numberFrom)
            return b.fail(QStringLiteral("Numer końcowy nie może być mniejszy niż początkowy."));
        // Indexed by the number kind. The first form compares two columns and has separate
        // placeholder names for each, so it needs four values where the others need two.
        static const char *const conditions[] = {
            "((sale.docnum BETWEEN :nfrom AND :nto) OR (sale.fiscalnumber BETWEEN :nfrom1 AND :nto1)) ",
            "sale.docnum BETWEEN :nfrom AND :nto ",
            "sale.fiscalnumber BETWEEN :nfrom AND :nto ",
        };
        // A kind outside 0-2 is pulled to the nearest end, which keeps the array access in range.
        const int kind = qBound(0, f.numberKind, 2);
        b.add(QLatin1String(conditions[kind]),
              QStringLiteral("Zakres numerów: %1 do %2").arg(f.numberFrom).arg(f.numberTo));
        b.bind(":nfrom", f.numberFrom);
        b.bind(":nto", f.numberTo);
        // The second pair is bound only for the form that contains it.
        if (kind == 0) {
            b.bind(":nfrom1", f.numberFrom);
            b.bind(":nto1", f.numberTo);
        }
    }
    return true;
}

// Cannot fail: these fields have no range to check.
void documentFields(const SaleFilterFields &f, Builder &b)
{
    if (f.withNip) {
        const QString nip = f.nip.trimmed();
        // A ticked box without a number asks for any document that has a NIP; with a number, a
        // part of it is enough, since instr is non-zero wherever the text occurs.
        if (nip.isEmpty()) {
            b.add(QStringLiteral("(documents.nip IS NOT NULL) "), QStringLiteral("Z NIP-em nabywcy"));
        } else {
            b.add(QStringLiteral("instr(documents.nip,:nip) "), QStringLiteral("Z NIP-em zawierającym: %1").arg(nip));
            b.bind(":nip", nip);
        }
    }
    if (f.nonfiscal)
        b.add(QStringLiteral("sale.volid>0 "), QStringLiteral("Nie zezwalaj na pozycje niefiskalne"));
    if (f.vatEnabled && f.vatIndex > 0) {
        // Index 2 gives rate 1: the condition binds 1 and the description shows B. Only the letter
        // is limited to A-Z; the bound rate is not.
        const int rate = f.vatIndex - 1;
        b.add(QStringLiteral("sale.vat=:vatrate "),
              QStringLiteral("Stawka PTU: %1").arg(QChar(QLatin1Char(char('A' + qBound(0, rate, 25))))));
        b.bind(":vatrate", rate);
    }
}

} // namespace

SaleFilterResult SaleFilter::build(const SaleFilterFields &fields, const PayformSelection &payforms,
                                   const QMap<int, PayformInfo> &payformInfo, quint64 deviceFlags)
{
    SaleFilterResult out;
    // Keeps working on `out`, so an early return hands over the warning as well.
    Builder builder(out);
    if (!addDateRanges(fields, builder, QStringLiteral("sale.saledate"), QStringLiteral("Zakres dat"))
        || !valuesAndKinds(fields, builder))
        return out;
    // Appends to the condition text and description lines directly, not through the builder. Its
    // place between the other steps fixes where the payment forms stand in both.
    DocumentFilter::payformsWhere(payforms, payformInfo, deviceFlags, out.payformIds, out.where, out.lines);
    documentFields(fields, builder);
    if (fields.nameEnabled && !fields.name.trimmed().isEmpty()) {
        // The expression is the user's: only the leading blanks go.
        QString pattern = fields.name;
        pattern.remove(QRegularExpression(QStringLiteral("^\\s*")));
        // Has to agree with the condition below: MATCH names textindex, so the caller's statement
        // must read that table.
        out.fullText = fields.advanced;
        // The LIKE pattern gets no wildcards added, so "mleko" finds only that whole name and
        // "mleko%" also longer ones. Trailing blanks stay part of the pattern.
        builder.add(fields.advanced ? QStringLiteral("textindex.name MATCH :tn ") : QStringLiteral("sale.name LIKE :tn "),
                    QStringLiteral("Nazwa: %1 %2")
                        .arg(fields.name, fields.advanced ? QStringLiteral("FTS5") : QStringLiteral("PROSTY")));
        builder.bind(":tn", pattern);
    }
    const QString cashier = fields.cashier.trimmed();
    if (fields.cashierEnabled && !cashier.isEmpty()) {
        // A part of the cashier's text is enough; blanks around the typed text are dropped first.
        builder.add(QStringLiteral("instr(documents.cashier,:cash) "),
                    QStringLiteral("Z kasjerem zawierającym: %1").arg(cashier));
        builder.bind(":cash", cashier);
    }
    return out;
}
