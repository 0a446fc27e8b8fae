// The sale-lines report on a snapshot of sale lines: the full text form, the
// summary-only form and the CSV form against hand-written golden files (the
// flags, quantities, unit order, VAT codes -1, 9 and 200, exponent 255, the
// quoting of product, unit and cashier), the same output handed over in
// pieces through a sink, and an empty selection.
#include "R7KELReportParams.h"
#include "R7StringFormatter.h"
#include "SaleLinesReport.h"

#include <QFile>
#include <QTest>

namespace {

QStringList golden(const QString &name)
{
    QFile file(QStringLiteral(SALELINES_DATA_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<missing %1>").arg(name)};
    QString text = QString::fromUtf8(file.readAll());
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

R7SaleLineRow line(const char *date, int number, int type, int vat, qint64 value, const QString &name, bool cancelled,
                   bool storno, int volume, int quantity, int div, qint64 price, const QString &unit, qint64 norm,
                   const QString &cashier, const QString &payForms)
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
QVector<R7SaleLineRow> fixture()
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

QString firstDifference(const QStringList &actual, const QStringList &expected)
{
    for (int i = 0; i < qMax(actual.size(), expected.size()); ++i) {
        const QString a = actual.value(i, QStringLiteral("<none>"));
        const QString e = expected.value(i, QStringLiteral("<none>"));
        if (a != e)
            return QStringLiteral("line %1: got \"%2\", expected \"%3\"").arg(i + 1).arg(a, e);
    }
    return QString();
}

} // namespace

class SaleLinesReportTest : public QObject
{
    Q_OBJECT
private slots:
    void goldenForms_data()
    {
        QTest::addColumn<int>("outputMode");
        QTest::addColumn<bool>("summaryOnly");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("title");
        QTest::newRow("text") << 2 << false << "salelines-full.txt" << "RAPORT LINII SPRZEDAŻY";
        QTest::newRow("PDF") << 0 << false << "salelines-full.txt" << "RAPORT LINII SPRZEDAŻY";
        QTest::newRow("summary only") << 2 << true << "salelines-summary.txt"
                                      << "RAPORT LINII SPRZEDAŻY - PODSUMOWANIE";
        QTest::newRow("CSV") << 4 << false << "salelines.csv" << "RAPORT LINII SPRZEDAŻY";
        QTest::newRow("CSV ignores summary only") << 4 << true << "salelines.csv"
                                                  << "RAPORT LINII SPRZEDAŻY - PODSUMOWANIE";
    }
    void goldenForms()
    {
        QFETCH(int, outputMode);
        QFETCH(bool, summaryOnly);
        QFETCH(QString, file);
        QFETCH(QString, title);
        R7KELReportParams params;
        params.outputMode = outputMode;
        params.uniqueNumber = QStringLiteral("ABC12345678901");
        params.saleLines = fixture();
        R7StringFormatter formatter;
        SaleLinesReport report;
        QCOMPARE(report.generate(&params, &formatter, summaryOnly), 0);
        const QString diff = firstDifference(formatter.lines(), golden(file));
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        QCOMPARE(report.title(), title);
        QCOMPARE(report.subtitle(), QStringLiteral("Numer unikatowy: ABC12345678901"));
        QVERIFY(report.errorText().isEmpty());
    }

    // 2 500 lines handed over every 1 000 rows: the pieces and the rest make
    // the same lines as one run without a sink. PDF keeps everything.
    void sinkGetsTheSameLines_data()
    {
        QTest::addColumn<int>("outputMode");
        QTest::addColumn<int>("handOvers");
        QTest::newRow("text") << 2 << 2;
        QTest::newRow("CSV") << 4 << 2;
        QTest::newRow("PDF") << 0 << 0;
    }
    void sinkGetsTheSameLines()
    {
        QFETCH(int, outputMode);
        QFETCH(int, handOvers);
        R7KELReportParams params;
        params.outputMode = outputMode;
        const QVector<R7SaleLineRow> five = fixture();
        for (int i = 0; i < 500; ++i)
            params.saleLines += five;
        R7StringFormatter whole;
        SaleLinesReport().generate(&params, &whole, false);

        QStringList streamed;
        int calls = 0;
        R7StringFormatter formatter;
        SaleLinesReport report;
        report.setSink([&](const QStringList &lines) {
            ++calls;
            streamed += lines;
            return true;
        });
        report.generate(&params, &formatter, false);
        QCOMPARE(calls, handOvers);
        if (handOvers > 0)
            QVERIFY(formatter.lines().size() < whole.lines().size() / 2);
        streamed += formatter.lines();
        QCOMPARE(streamed.size(), whole.lines().size());
        QVERIFY(streamed == whole.lines());
    }

    // A refusing sink (a write failure) stops the report.
    void refusingSinkStops()
    {
        R7KELReportParams params;
        params.outputMode = 4;
        for (int i = 0; i < 1000; ++i)
            params.saleLines += fixture();
        int calls = 0;
        R7StringFormatter formatter;
        SaleLinesReport report;
        report.setSink([&](const QStringList &) {
            ++calls;
            return false;
        });
        report.generate(&params, &formatter, false);
        QCOMPARE(calls, 1);
        QVERIFY(formatter.lines().size() < 10);
    }

    void emptySelection()
    {
        R7KELReportParams params;
        params.outputMode = 2;
        R7StringFormatter text;
        SaleLinesReport().generate(&params, &text, false);
        const QString sep = QStringLiteral("- ").repeated(25);
        QCOMPARE(text.lines(), (QStringList{sep, QStringLiteral("                   RAPORT LINII"),
                                           QStringLiteral("                    SPRZEDAŻY"), sep,
                                           QStringLiteral("                  KONIEC RAPORTU"), sep}));
        params.outputMode = 4;
        R7StringFormatter csv;
        SaleLinesReport().generate(&params, &csv, false);
        QCOMPARE(csv.lines(), golden(QStringLiteral("salelines.csv")).mid(0, 1));
    }

    void formulaText()
    {
        QCOMPARE(SaleLinesReport::formulaText(QStringLiteral("a\"b")), QStringLiteral("a\"\"\"\"b"));
        QCOMPARE(SaleLinesReport::formulaCell(QStringLiteral("a\"b")), QStringLiteral("\"=\"\"a\"\"\"\"b\"\"\""));
        QCOMPARE(SaleLinesReport::formulaText(QStringLiteral("\"\"")), QStringLiteral("\"\"\"\"\"\"\"\""));
    }
};

QTEST_GUILESS_MAIN(SaleLinesReportTest)
#include "tst_salelinesreport.moc"
