/*
 * Supplies input rows and expected lines to a test and tells it where two texts part. fixture()
 * builds its rows through line(), golden() reads an expected text from the source tree as a list
 * of lines, and firstDifference() turns a mismatch between two such lists into a message. The
 * functions share no state and need no order of calls. A golden file that cannot be opened comes
 * back as a one-line list, so the failure surfaces in the comparison.
 */
#pragma once
// Sale lines for the sale-lines report's tests: five hand-picked lines whose
// report is written by hand in data/salelines-full.txt, salelines-summary.txt
// and salelines.csv, and a reader of those golden files.
#include "R7KELReportParams.h"

#include "Files.h"

#include <QFile>
#include <QStringList>
#include <QVector>

namespace salefix {

// Fills the row from positional arguments. Several neighbours share a type, so a swapped pair such
// as volume and quantity still compiles and shows up as a wrong report line.
inline R7SaleLineRow line(const char *date, int number, int type, int vat, qint64 value, const QString &name,
                          bool cancelled, bool storno, int volume, int quantity, int div, qint64 price,
                          const QString &unit, qint64 norm, const QString &cashier, const QString &payForms)
{
    R7SaleLineRow r;
    r.saleDate = QString::fromLatin1(date);
    r.docNumber = number;
    r.docType = type;
    r.vat = vat;
    r.value = value;
    r.name = name;
    r.cancelled = cancelled;
    r.storno = storno;
    r.volume = volume;
    r.quantity = quantity;
    r.quantityDiv = div;
    r.price = price;
    r.unit = unit;
    r.quantityNorm = norm;
    r.cashier = cashier;
    r.payForms = payForms;
    return r;
}

// A voided line of a cancelled receipt; a volume-0 line with quotes in
// product, unit and cashier; quantities 7/0, 500/3; VAT -1, 9, 200; exponent 255.
inline QVector<R7SaleLineRow> fixture()
{
    const QString cash = QStringLiteral("GOTÓWKA,KARTA");
    return {
        line("2024-03-04 10:15:00", 12, 258, 0, 1000, QStringLiteral("Chleb"), true, true, 1, 2500, 3, 400,
             QStringLiteral("kg"), 25000, QStringLiteral("Anna"), QStringLiteral("GOTÓWKA")),
        line("2024-03-01 08:00:00", 3, 258, 1, 2469, QStringLiteral("a\"b"), false, false, 0, 12345, 4, 2000,
             QStringLiteral("szt\""), 12345, QStringLiteral("Jan \"K"), QStringLiteral("KARTA")),
        line("2024-03-04 11:00:00", 13, 257, -1, 8638, QStringLiteral("Woda"), false, false, 1, 7, 0, 1234,
             QStringLiteral("szt"), 70000, QStringLiteral("Anna"), cash),
        line("2024-03-04 11:00:00", 13, 257, 9, 500, QStringLiteral("Ser"), false, false, 1, 500, 3, 1000,
             QStringLiteral("kg"), 5000, QStringLiteral("Anna"), cash),
        line("2024-03-04 12:00:00", 14, 258, 200, 1, QStringLiteral("Gwóźdź"), false, false, 1, 1, 255, 1,
             QStringLiteral("szt"), 0, QStringLiteral("Ewa"), QString()),
    };
}

inline QString goldenPath(const QString &name)
{
    return testkit::sourceDir() + QStringLiteral("/engine/tests/documents/data/") + name;
}

inline QStringList golden(const QString &name)
{
    QFile file(goldenPath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<missing %1>").arg(name)};
    QString text = QString::fromUtf8(file.readAll());
    // Drops one final newline, because split() would otherwise add an empty last entry: "a\nb\n"
    // gives a and b, not a third blank line.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

// Returns an empty string when the lists are equal, otherwise the first differing line, counted
// from 1.
inline QString firstDifference(const QStringList &actual, const QStringList &expected)
{
    for (int i = 0; i < qMax(actual.size(), expected.size()); ++i) {
        const QString a = actual.value(i, QStringLiteral("<none>"));
        const QString e = expected.value(i, QStringLiteral("<none>"));
        if (a != e)
            return QStringLiteral("line %1: got \"%2\", expected \"%3\"").arg(i + 1).arg(a, e);
    }
    return QString();
}

} // namespace salefix
