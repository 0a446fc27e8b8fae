/*
 * Builds the export text cell by cell: line() picks each value by its column constant and sends
 * the total through amount() and the device texts through formulaText(). Its cells follow the
 * order of header(), so the two must change together.
 */
#include "DocumentCsv.h"

#include "NameTables.h"
#include "R7ListColumns.h"

namespace DocumentCsv {

QString header()
{
    return QStringLiteral("id_pch;nr_pliku;typ_num;typ;anulowany;numer;data;numer_fisk;suma;nip;nr_syst;nr_trans;"
                          "kasjer;formy\n");
}

QString formulaText(const QString &value)
{
    // A quote is doubled twice, once for the formula's string and once for the CSV cell: a"b
    // becomes "=""a""""b""".
    QString escaped = value;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\"\"\""));
    return QStringLiteral("\"=\"\"") + escaped + QStringLiteral("\"\"\"");
}

QString amount(qint64 grosze, const QLocale &locale)
{
    // Works on a copy, so the caller's locale keeps its grouping. With a decimal comma, 123456
    // gives 1234,56.
    QLocale plain = locale;
    plain.setNumberOptions(plain.numberOptions() | QLocale::OmitGroupSeparator);
    return plain.toString(double(grosze) / 100.0, 'f', 2);
}

QString line(const QVector<QVariant> &columns, const QLocale &locale, const NameTables &names, bool layout2)
{
    using namespace R7ListColumns;
    // value() returns an empty QVariant past the end, so a short row gives zeros and empty texts.
    const auto value = [&columns](int column) { return columns.value(column); };
    const auto integer = [&value](int column) { return QString::number(value(column).toInt()); };
    QString out;
    out.reserve(160);
    const QChar sep = QLatin1Char(';');
    out += integer(DocVolumeNo) + sep;
    out += integer(DocDocId) + sep;
    out += integer(DocDocType) + sep;
    out += names.displayName(value(DocDocType).toInt(), layout2) + sep;
    out += integer(DocCancelled) + sep;
    out += integer(DocDocNumber) + sep;
    out += value(DocDocDate).toString() + sep;
    out += integer(DocFiscalNumber) + sep;
    out += amount(value(DocTotalValue).toLongLong(), locale) + sep;
    out += formulaText(value(DocNip).toString()) + sep;
    out += formulaText(value(DocSysNum).toString()) + sep;
    out += formulaText(value(DocTransactNo).toString()) + sep;
    out += formulaText(value(DocCashier).toString()) + sep;
    out += formulaText(value(DocPayForm).toString());
    out += QLatin1Char('\n');
    return out;
}

} // namespace DocumentCsv
