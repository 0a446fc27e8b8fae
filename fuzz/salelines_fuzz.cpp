// Any sale lines (VAT codes and divisor exponents out of range, long texts
// with quotes, ";" and line feeds) through the sale-lines report's text,
// summary-only and CSV forms: the line count stays bounded, and every CSV
// record reads back with its cells in place, product, cashier and payment
// forms equal to the input and the unit intact.
#include "CsvReaderFuzz.h"
#include "MainWindowFuzzInput.h"
#include "R7KELReportParams.h"
#include "R7StringFormatter.h"
#include "SaleLinesReport.h"

#include <QCoreApplication>

namespace {

// Up to 63 units, sometimes repeated into a few kilobytes.
QString longText(FuzzInput &in)
{
    QString s = in.text();
    const int repeat = in.byte() % 8 == 0 ? 1 + in.byte() % 160 : 1;
    return s.repeated(repeat);
}

// Dates come from the index import, never from the device: digits and separators.
QString dateText(FuzzInput &in)
{
    static const char alphabet[] = "0123456789-: ";
    QString s;
    const int length = in.byte() % 24;
    for (int i = 0; i < length; ++i)
        s += QLatin1Char(alphabet[in.byte() % (sizeof(alphabet) - 1)]);
    return s;
}

int textLines(const QString &text)
{
    return text.size() + text.count(QLatin1Char('\n')) + 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_sale_lines";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    Q_UNUSED(app)

    FuzzInput in(data, size);
    R7KELReportParams params;
    params.deviceDescription.setEclayout(in.byte() % 3);
    const int rows = in.byte() % 65;
    int bound = 40;
    for (int i = 0; i < rows && !in.atEnd(); ++i) {
        R7SaleLineRow r;
        r.saleDate = dateText(in);
        r.docNumber = in.int32();
        r.docType = in.int32() % 300;
        r.vat = in.flag() ? in.int32() : int(in.byte() % 10) - 1;
        r.value = in.int32();
        if (!in.flag())
            r.value *= 100000;
        r.name = longText(in);
        r.cancelled = in.flag();
        r.storno = in.flag();
        r.volume = in.byte() % 3;
        r.quantity = in.int32();
        r.quantityDiv = in.flag() ? in.int32() : in.byte() % 12;
        r.price = qint64(in.int32());
        r.unit = in.text();
        r.quantityNorm = in.int32();
        if (!in.flag())
            r.quantityNorm *= 1000;
        r.cashier = longText(in);
        r.payForms = longText(in);
        params.saleLines << r;
        bound += 8 + textLines(r.name) + textLines(r.cashier) + textLines(r.payForms) + textLines(r.unit) + 8;
    }

    for (bool summaryOnly : {false, true}) {
        params.outputMode = 2;
        R7StringFormatter formatter;
        SaleLinesReport report;
        FUZZ_CHECK(report.generate(&params, &formatter, summaryOnly) == 0);
        FUZZ_CHECK(formatter.lines().size() <= bound);
        if (summaryOnly) {
            for (const QString &line : formatter.lines())
                FUZZ_CHECK(!line.startsWith(QLatin1String("Lp.")));
        }
    }

    params.outputMode = 4;
    R7StringFormatter formatter;
    SaleLinesReport report;
    FUZZ_CHECK(report.generate(&params, &formatter, false) == 0);
    const QVector<QStringList> records = readCsv(formatter.lines().join(QLatin1Char('\n')) + QLatin1Char('\n'));
    FUZZ_CHECK(records.size() == params.saleLines.size() + 1);
    FUZZ_CHECK(records.at(0).size() == 14);
    for (int i = 0; i < params.saleLines.size(); ++i) {
        const QStringList &cells = records.at(i + 1);
        const R7SaleLineRow &r = params.saleLines.at(i);
        FUZZ_CHECK(cells.size() == 15);
        FUZZ_CHECK(cells.at(14).isEmpty());
        QString value;
        FUZZ_CHECK(formulaValue(cells.at(8), &value) && value == r.name);
        FUZZ_CHECK(formulaValue(cells.at(12), &value) && value == r.cashier);
        FUZZ_CHECK(formulaValue(cells.at(13), &value) && value == r.payForms);
        FUZZ_CHECK(cells.at(6) == r.unit);
        FUZZ_CHECK(cells.at(0) == r.saleDate);
    }
    return 0;
}
