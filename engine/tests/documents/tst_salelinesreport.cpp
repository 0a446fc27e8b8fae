// The sale-lines report on a snapshot of sale lines: the full text form, the
// summary-only form and the CSV form against hand-written golden files (the
// flags, quantities, unit order, VAT codes -1, 9 and 200, exponent 255, the
// quoting of product, unit and cashier), the same output handed over in
// pieces through a sink, and an empty selection.
#include "R7StringFormatter.h"
#include "SaleLinesFixture.h"
#include "SaleLinesReport.h"

#include <QTest>

using namespace salefix;

// Feeds the shared five-row fixture to SaleLinesReport::generate and compares the lines in an
// R7StringFormatter with golden text or with a second run of the report. Output mode 0 is PDF, 2
// is text and 4 is CSV. With a sink set, the output comes in two parts: what the sink was given,
// then what the formatter still holds once generate returns. Only both, in that order, make the
// complete report. The tests share no objects, so they can run in any order.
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
        // PDF and text share one golden file: the report must yield the same lines in both modes.
        QTest::newRow("PDF") << 0 << false << "salelines-full.txt" << "RAPORT LINII SPRZEDAŻY";
        QTest::newRow("summary only") << 2 << true << "salelines-summary.txt"
                                      << "RAPORT LINII SPRZEDAŻY - PODSUMOWANIE";
        QTest::newRow("CSV") << 4 << false << "salelines.csv" << "RAPORT LINII SPRZEDAŻY";
        // The flag leaves the CSV lines alone but still changes title(), so the ordinary CSV file
        // is paired here with the PODSUMOWANIE title.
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
        // 500 copies of five rows give 2 500, so hand-overs fall after rows 1 000 and 2 000 and
        // 500 rows stay behind.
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
        // The tail never reaches the sink; a caller has to take it from the formatter after
        // generate, or the end of the report is lost.
        streamed += formatter.lines();
        QCOMPARE(streamed.size(), whole.lines().size());
        QVERIFY(streamed == whole.lines());
    }

    // A refusing sink (a write failure) stops the report.
    void refusingSinkStops()
    {
        R7KELReportParams params;
        params.outputMode = 4;
        // 5 000 rows leave room for further hand-overs, so a single call proves that the refusal
        // ended the run.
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
        // The refused rows must not pile up in the formatter either.
        QVERIFY(formatter.lines().size() < 10);
    }

    void emptySelection()
    {
        R7KELReportParams params;
        params.outputMode = 2;
        R7StringFormatter text;
        SaleLinesReport().generate(&params, &text, false);
        // The separator is 50 columns wide, trailing space included, and the headings are centred
        // in it: RAPORT LINII has 12 characters, so (50 - 12) / 2 = 19 spaces lead it.
        const QString sep = QStringLiteral("- ").repeated(25);
        QCOMPARE(text.lines(), (QStringList{sep, QStringLiteral("                   RAPORT LINII"),
                                           QStringLiteral("                    SPRZEDAŻY"), sep,
                                           QStringLiteral("                  KONIEC RAPORTU"), sep}));
        params.outputMode = 4;
        R7StringFormatter csv;
        SaleLinesReport().generate(&params, &csv, false);
        // Without rows the CSV is just its header, the first line of the golden file.
        QCOMPARE(csv.lines(), golden(QStringLiteral("salelines.csv")).mid(0, 1));
    }

    void formulaText()
    {
        // Each quote is doubled twice, once for the formula's string and once for the CSV field,
        // so one becomes four.
        QCOMPARE(SaleLinesReport::formulaText(QStringLiteral("a\"b")), QStringLiteral("a\"\"\"\"b"));
        // A CSV reader turns this cell into ="a""b", which a spreadsheet evaluates to a"b.
        QCOMPARE(SaleLinesReport::formulaCell(QStringLiteral("a\"b")), QStringLiteral("\"=\"\"a\"\"\"\"b\"\"\""));
        QCOMPARE(SaleLinesReport::formulaText(QStringLiteral("\"\"")), QStringLiteral("\"\"\"\"\"\"\"\""));
    }
};

QTEST_GUILESS_MAIN(SaleLinesReportTest)
#include "tst_salelinesreport.moc"
