// The periodic report's text: golden texts written by hand for one currency
// with invoices, a VAT change and a currency change, and a closed memory as a
// summary; counted numbers and cut ranges; local-day ranges on paper; the
// read-only reasons; damaged memories; no fiscalisation.

#include "R7OnlinePeriodReportFM.h"

#include "GoldenText.h"
#include "LogCapture.h"
#include "ReportRig.h"
#include "ReportMemories.h"
#include "ReportRun.h"

#include "R7StringFormatter.h"

#include <QtTest>

using namespace reportrig;
using testkit::FmBuilder;
using testkit::FmDaily;

namespace {

// The parameters are taken by value and moved on, so a caller can use the same set again for
// another run.
Outcome runPeriod(R7KELReportParams params, R7fm &fm)
{
    return run(&R7OnlinePeriodReportFM::generatePeriodReport, std::move(params), fm);
}

// Lists the numbers of the daily reports printed, in the order of the text. The heading is 22
// characters long, so mid(22) leaves the padding and the number, and trimmed() just the number.
QStringList headings(const QStringList &lines)
{
    QStringList out;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("RAPORT FISKALNY DOBOWY")))
            out << line.mid(22).trimmed();
    }
    return out;
}

} // namespace

class PeriodReportTest : public QObject
{
    Q_OBJECT

private slots:
    void goldenTexts_data()
    {
        QTest::addColumn<QString>("file");
        // Index into the builders array of the test: 0 is oneCurrency(), 1 ratesAndCurrency(), 2
        // closedMemory(). A new memory has to be added at the same place in both.
        QTest::addColumn<int>("memory");
        QTest::addColumn<bool>("byDate");
        QTest::addColumn<bool>("summary");
        // from and to are report numbers or, in a row with byDate set, days of April 2024; the
        // second row therefore means 2 to 4 April.
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("one currency with invoices") << "period_one_currency.txt" << 0 << false << false << 1 << 3;
        QTest::newRow("VAT change and a second currency") << "period_rates_and_currency.txt" << 1 << true << false
                                                          << 2 << 4;
        QTest::newRow("closed memory, summary") << "period_closed_summary.txt" << 2 << false << true << 2 << 2;
    }
    void goldenTexts()
    {
        QFETCH(QString, file);
        QFETCH(int, memory);
        QFETCH(bool, byDate);
        QFETCH(bool, summary);
        QFETCH(int, from);
        QFETCH(int, to);
        // The three memories are built anew for each row and one of them is loaded, so a row can't
        // be affected by what another did.
        const FmBuilder builders[] = { oneCurrency(), ratesAndCurrency(), closedMemory() };
        R7DeviceDescriptionCatalog catalog;
        const auto fm = load(builders[memory], &catalog);
        R7KELReportParams p = byDate ? byDates(*fm, day(2024, 4, from), day(2024, 4, to))
                                     : byNumbers(*fm, quint32(from), quint32(to));
        p.summaryOnly = summary;
        const Outcome o = runPeriod(p, *fm);
        QCOMPARE(o.result, 0);
        QVERIFY(o.clockOk);
        R7_COMPARE_GOLDEN(o.lines, golden::read(file));
    }

    // Counted numbers end the walk: a gap in the stored numbering never
    // leaves out a report the range line names.
    void gapInStoredNumbers()
    {
        R7DeviceDescriptionCatalog catalog;
        // The stored numbers skip 3, so the fourth report carries number 5. Counted from the
        // first, the range 1 to 4 covers all four.
        const auto fm = load(numbered({ 1, 2, 4, 5 }), &catalog);
        const Outcome o = runPeriod(byNumbers(*fm, 1, 4), *fm);
        QCOMPARE(o.result, 0);
        // A walk that stopped at the stored number 4 would lose the last report, while the range
        // line would still claim four.
        QCOMPARE(headings(o.lines), QStringList({ "1", "2", "4", "5" }));
        QCOMPARE(lineStarting(o.lines, QStringLiteral("OD RAPORTU")), w("OD RAPORTU 1", "DO RAPORTU 4"));
        // Each report of this memory adds 1,23, so four make 4,92; with the last one lost it would
        // be 3,69.
        QCOMPARE(lineStarting(o.lines, QStringLiteral("ŁĄCZNA SP. BRUTTO")), w("ŁĄCZNA SP. BRUTTO PLN", "4,92"));
    }

    // Replace the Part's edge cases: a range past the last report is cut to it,
    // a reversed range selects nothing.
    void cutAndReversedRanges_data()
    {
        QTest::addColumn<quint32>("from");
        QTest::addColumn<quint32>("to");
        QTest::addColumn<QStringList>("printed");
        QTest::addColumn<QString>("numbers");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("gross");
        // The memory ends at report 11, so 99 is cut to 11 in the range line and in the end date.
        // Two reports of 1,23 make 2,46.
        QTest::newRow("10 to 99") << 10u << 99u << QStringList { "10", "11" } << w("OD RAPORTU 10", "DO RAPORTU 11")
                                  << "DO 2024-03-11 19:00" << "2,46";
        // An empty selection is still a full report with result 0: dashes replace the numbers, a
        // fixed date stands for the end and the total is zero.
        QTest::newRow("5 to 3") << 5u << 3u << QStringList {} << w("OD RAPORTU -", "DO RAPORTU -")
                                << "DO 2000-01-01 00:00" << "0,00";
    }
    void cutAndReversedRanges()
    {
        QFETCH(quint32, from);
        QFETCH(quint32, to);
        QFETCH(QStringList, printed);
        QFETCH(QString, numbers);
        QFETCH(QString, end);
        QFETCH(QString, gross);
        R7DeviceDescriptionCatalog catalog;
        const auto fm = load(numbered({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }), &catalog);
        const Outcome o = runPeriod(byNumbers(*fm, from, to), *fm);
        QCOMPARE(o.result, 0);
        QCOMPARE(headings(o.lines), printed);
        QCOMPARE(lineStarting(o.lines, QStringLiteral("OD RAPORTU")), numbers);
        // The line with the report numbers also starts with "OD ", so this check relies on the
        // date line being the one found. Only the end of the range is compared.
        QVERIFY2(lineStarting(o.lines, QStringLiteral("OD ")).endsWith(end), qPrintable(lineStarting(o.lines, "OD ")));
        QCOMPARE(lineStarting(o.lines, QStringLiteral("ŁĄCZNA SP. BRUTTO")), w("ŁĄCZNA SP. BRUTTO PLN", gross));
    }

    // The range on paper is local midnight to local 23:59 of the days given,
    // computed on the local clock even on the days the clock changes.
    void rangeLinesOnClockChanges_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("range");
        // This day has 23 hours in Poland. Adding 23 hours 59 minutes of elapsed time to midnight
        // would give 00:59 on 1 April instead of 23:59.
        QTest::newRow("31 March") << QDate(2024, 3, 31) << w("OD 2024-03-31 00:00", "DO 2024-03-31 23:59");
        // This day has 25 hours, and the same sum would end at 22:59, an hour too early.
        QTest::newRow("27 October") << QDate(2024, 10, 27) << w("OD 2024-10-27 00:00", "DO 2024-10-27 23:59");
    }
    void rangeLinesOnClockChanges()
    {
        QFETCH(QDate, date);
        QFETCH(QString, range);
        R7DeviceDescriptionCatalog catalog;
        const auto fm = load(numbered({ 1 }), &catalog);
        // The times 05:00 and 22:00 are there to be ignored: just the two dates may reach the
        // range line.
        const Outcome o = runPeriod(byDates(*fm, QDateTime(date, QTime(5, 0)), QDateTime(date, QTime(22, 0))), *fm);
        QCOMPARE(o.result, 0);
        QCOMPARE(lineStarting(o.lines, QStringLiteral("OD ")), range);
    }

    // Voided texts of 15 characters stay on the label's line; of 22 they go
    // below it, in the currency section and with the currency in the label.
    void voidedValueWidths_data()
    {
        QTest::addColumn<QVector<int>>("counts");
        QTest::addColumn<QVector<qint64>>("values");
        QTest::addColumn<QStringList>("expected");
        // Values are in hundredths, so 123456789 is printed as 1234567,89. The longer label has 22
        // characters, and 22 + 15 = 37 still fits in 40 columns.
        QTest::newRow("15 characters") << QVector<int> { 12 } << QVector<qint64> { 123456789 }
                                       << QStringList { w("PARAGONY ANULOWANE", "12 / 1234567,89"),
                                                        w("PARAGONY ANULOWANE PLN", "12 / 1234567,89") };
        // Two reports are needed, since one holds at most 65535 voided receipts. The sums are
        // 131070, which no longer fits in 16 bits, and 999999999998 hundredths. Even the short
        // label fills the line with this text, 18 + 22 = 40, with no blank between them, so the
        // value moves down.
        QTest::newRow("22 characters") << QVector<int> { 65535, 65535 } << QVector<qint64> { 499999999999, 499999999999 }
                                       << QStringList { "PARAGONY ANULOWANE", w("", "131070 / 9999999999,98"),
                                                        "PARAGONY ANULOWANE PLN", w("", "131070 / 9999999999,98") };
    }
    void voidedValueWidths()
    {
        QFETCH(QVector<int>, counts);
        QFETCH(QVector<qint64>, values);
        QFETCH(QStringList, expected);
        FmBuilder b(0, 0, 0x80000);
        b.fiscalization(utc(2024, 2, 20), fiscalisation());
        // One daily report for each value, on days and with numbers counting from 1, so the range
        // 1 to counts.size() takes in the whole memory.
        for (int i = 0; i < counts.size(); ++i) {
            FmDaily d;
            d.receiptsVoided = quint16(counts[i]);
            d.voidedValue = values[i];
            b.daily(utc(2024, 3, i + 1), quint16(i + 1), d, false);
        }
        R7DeviceDescriptionCatalog catalog;
        const auto fm = load(b, &catalog, false);
        const Outcome o = runPeriod(byNumbers(*fm, 1, quint32(counts.size())), *fm);
        QStringList voided;
        for (int i = 0; i < o.lines.size(); ++i) {
            if (o.lines[i].startsWith(QLatin1String("PARAGONY ANULOWANE"))) {
                voided << o.lines[i];
                // A label with its value on the same line fills the 40 columns. A shorter line
                // means the value went below, so the next line is taken too; it starts with blanks
                // and isn't picked up a second time by the search.
                if (o.lines[i].size() < 40)
                    voided << o.lines.value(i + 1);
            }
        }
        QCOMPARE(voided, expected);
    }

    // The read-only entry's value names why the memory was closed; a value
    // the table does not know leaves only the entry's time.
    void endReasons_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("reason");
        QTest::newRow("0 memory full") << 0 << "  ZAPEŁNIENIE PAMIĘCI FISKALNEJ";
        QTest::newRow("1 resets") << 1 << "  PRZEKROCZONA LICZBA ZEROWAŃ";
        QTest::newRow("2 events") << 2 << "  PRZEKROCZONA LICZBA ZAPISU ZDARZEŃ";
        // A value outside the table; the empty reason makes the test look for a separator instead.
        QTest::newRow("7 other") << 7 << QString();
    }
    void endReasons()
    {
        QFETCH(int, value);
        QFETCH(QString, reason);
        FmBuilder b = numbered({ 1 });
        // The read-only entry comes after report 1, yet the range 1 to 1 below must still show it.
        b.event(utc(2024, 3, 2, 9), 4, testkit::fmByteBody(quint8(value)));
        R7DeviceDescriptionCatalog catalog;
        const auto fm = load(b, &catalog);
        const Outcome o = runPeriod(byNumbers(*fm, 1, 1), *fm);
        QCOMPARE(o.result, 0);
        // The hour depends on the local clock, so the pattern accepts any two digits there and
        // fixes just the date and the full hour.
        const int at = o.lines.indexOf(QRegularExpression(QStringLiteral("^TRYB TYLKO DO ODCZYTU: +2024-03-02 \\d\\d:00$")));
        QVERIFY2(at > 0, qPrintable(o.lines.join(QLatin1Char('\n'))));
        // For an unknown value the separator follows the time directly: no blank line or bare
        // number takes the place of the reason.
        if (reason.isEmpty())
            QVERIFY2(R7StringFormatter().isSeparator(o.lines.value(at + 1)), qPrintable(o.lines.value(at + 1)));
        else
            QCOMPARE(o.lines.value(at + 1), reason);
    }

    void damagedMemory()
    {
        R7DeviceDescriptionCatalog catalog;
        const auto sound = load(oneCurrency(), &catalog);
        // Position 2 is daily report 2; a VAT-rate entry is inserted as position 3.
        auto fm = edited(*sound, &catalog, [](QJsonArray &records) {
            // Without its details the daily report has no amounts to print or add up, so here,
            // unlike in the event report, a daily entry without a record counts as damage.
            editRecord(records, 2, [](QJsonObject &r) { r.remove(QStringLiteral("details")); });
            // A VAT change whose details can't be used as such. Its heading must be missing from
            // the text, and it must count as the second damaged entry.
            QJsonObject ptu { { "date", QString::number(utc(2024, 3, 2, 21)) }, { "type", 3 }, { "number", 0 },
                              { "address", 0 },
                              { "details", QJsonObject { { "class", "ced549c3" }, { "type", 3 }, { "value", "x" } } } };
            // Inserting at 3 moves daily report 3 to position 4 but leaves the edited report 2
            // where it was, so the log below names positions 2 and 3.
            records.insert(3, ptu);
        });
        LogCapture log(0);
        const Outcome o = runPeriod(byNumbers(*fm, 1, 3), *fm);
        QCOMPARE(o.result, 0);
        // The report after the damage is still printed under its own number, 3.
        QCOMPARE(headings(o.lines), QStringList({ "1", "3" }));
        QVERIFY(!o.lines.contains(QStringLiteral("ZMIANA STAWEK PTU")));
        // Reports 1 and 3 only: 433,00 + 37,40.
        QCOMPARE(lineStarting(o.lines, QStringLiteral("ŁĄCZNA SP. BRUTTO")), w("ŁĄCZNA SP. BRUTTO PLN", "470,40"));
        // The note counts both losses together: the daily report and the VAT change. Its place is
        // fixed too, after the last line of the totals and before a separator.
        const int note = o.lines.indexOf(w("POMINIĘTE USZKODZONE ZAPISY", "2"));
        QVERIFY(note > 0);
        QCOMPARE(o.lines.value(note - 1), w("DOKUMENTY NIEFISKALNE", "4"));
        QVERIFY(R7StringFormatter().isSeparator(o.lines.value(note + 1)));
        // Each damaged entry is logged once, even though the report may need its data in more than
        // one place.
        QCOMPARE(log.matching(QStringLiteral("without its record left out: position 2, type 0")).size(), 1);
        QCOMPARE(log.matching(QStringLiteral("without its record left out: position 3, type 3")).size(), 1);

        // A memory without damage has no note.
        const Outcome clean = runPeriod(byNumbers(*sound, 1, 3), *sound);
        QVERIFY(lineStarting(clean.lines, QStringLiteral("POMINIĘTE")).isEmpty());
    }

    void noUsableFiscalisation_data() { fiscalisationRows(); }
    void noUsableFiscalisation()
    {
        QFETCH(bool, keepEntry);
        R7DeviceDescriptionCatalog catalog;
        // Same source as in the golden test, but with the fiscalisation made unusable; keepEntry
        // comes from the shared rows of fiscalisationRows().
        const auto fm = withoutFiscalisation(*load(oneCurrency(), &catalog), &catalog, keepEntry);
        for (bool byDate : { false, true }) {
            R7KELReportParams p = byDate ? byDates(*fm, day(2024, 3, 1), day(2024, 3, 3)) : byNumbers(*fm, 1, 3);
            QVERIFY(failedWithoutFiscalisation(runPeriod(p, *fm)));
        }
    }

    void titleAndSubtitle()
    {
        R7OnlinePeriodReportFM report;
        QCOMPARE(report.title(), QStringLiteral("RAPORT OKRESOWY"));
        // The title is known from the start, but the unique number in the subtitle is read from
        // the memory and is therefore empty before the first run.
        QVERIFY(report.subtitle().isEmpty());
        R7DeviceDescriptionCatalog catalog;
        const auto fm = load(oneCurrency(), &catalog);
        R7KELReportParams p = byNumbers(*fm, 1, 1);
        R7StringFormatter out;
        // Called directly, because runPeriod() doesn't hand back the report object whose subtitle
        // is read and copied below.
        QCOMPARE(report.generatePeriodReport(&p, fm.get(), &out), 0);
        QCOMPARE(report.subtitle(), QStringLiteral("Numer unikatowy: ABC 1234 5678"));
        const R7OnlinePeriodReportFM copy(report);
        QCOMPARE(copy.subtitle(), report.subtitle());
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The moc file has to be
// included after it because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(PeriodReportTest)
#include "tst_periodreport.moc"
