// Which daily reports a period selects: local calendar days (under any host
// zone), counted numbers, ranges cut at the last daily report, reversed and
// empty ranges, and the currency in force at the start.

#include "R7ReportSelection.h"

#include "ReportRig.h"

#include <QtTest>

using namespace reportrig;
using testkit::FmBuilder;
using testkit::FmDaily;


// The slots build a small fiscal memory, load it, ask select for a period and check the fields it
// filled in. Two results must stay apart: a period without reports returns true with found and
// hasNumbers() false, while a memory without a fiscalisation entry returns false and sets an error
// text.
class PeriodSelectionTest : public QObject
{
    Q_OBJECT

private slots:
    // Replaces the rule of comparing stored UTC days, which put every report
    // made on the evening before the first day into the period and counted
    // boundary reports in two consecutive periods.
    void localDays_data()
    {
        // QFETCH needs the exact column type, so the report numbers below are written as unsigned
        // literals; Qt Test stores the plain string literals as QString.
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<quint32>("first");
        QTest::addColumn<quint32>("last");
        QTest::addColumn<QString>("startText");
        QTest::addColumn<QString>("endText");

        // Consecutive periods share no report and lose none: February ends with report 2 and March
        // starts with 3, March ends with 5 and the second quarter starts with 6.
        QTest::newRow("March") << QDate(2024, 3, 1) << QDate(2024, 3, 31) << 3u << 5u << "2024-03-01 00:00"
                               << "2024-03-31 23:59";
        QTest::newRow("February") << QDate(2024, 2, 1) << QDate(2024, 2, 29) << 1u << 2u << "2024-02-01 00:00"
                                  << "2024-02-29 23:59";
        // Reports 7 and 8 lie on neighbouring local days. This row and the next keep them apart at
        // midnight, and the second quarter must end with 7 as well.
        QTest::newRow("30 June") << QDate(2024, 6, 30) << QDate(2024, 6, 30) << 7u << 7u << "2024-06-30 00:00"
                                 << "2024-06-30 23:59";
        QTest::newRow("1 July") << QDate(2024, 7, 1) << QDate(2024, 7, 1) << 8u << 8u << "2024-07-01 00:00"
                                << "2024-07-01 23:59";
        // Clocks in Central Europe go back on this day, so it lasts 25 hours. An end worked out as
        // start plus 24 hours would stop at 23:00 and not reach 23:59.
        QTest::newRow("27 October") << QDate(2024, 10, 27) << QDate(2024, 10, 27) << 9u << 10u << "2024-10-27 00:00"
                                    << "2024-10-27 23:59";
        QTest::newRow("second quarter") << QDate(2024, 4, 1) << QDate(2024, 6, 30) << 6u << 7u << "2024-04-01 00:00"
                                        << "2024-06-30 23:59";
        // The opposite case: clocks go forward and the day has 23 hours. Adding 24 hours to its
        // start would run to 01:00 on 1 April.
        QTest::newRow("31 March") << QDate(2024, 3, 31) << QDate(2024, 3, 31) << 5u << 5u << "2024-03-31 00:00"
                                  << "2024-03-31 23:59";
    }
    void localDays()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(quint32, first);
        QFETCH(quint32, last);
        QFETCH(QString, startText);
        QFETCH(QString, endText);

        R7DeviceDescriptionCatalog catalog;
        const auto fm = load(dayBoundaryMemory(false), &catalog, false);
        ReportSelection s;
        QString error;
        // The end is passed as 18:00 but expected back as 23:59, so the time of day given for the
        // last day must not cut that day short.
        QVERIFY(s.select(byDates(*fm, QDateTime(from, QTime(0, 0)), QDateTime(to, QTime(18, 0))), *fm, &error));
        QVERIFY(error.isEmpty());
        QVERIFY(s.found);
        QCOMPARE(s.firstNumber, first);
        QCOMPARE(s.lastNumber, last);
        QCOMPARE(int(s.firstDailyPosition), int(first)); // the fiscalisation entry is at 0
        QCOMPARE(s.start.FormatISOLocalDateTimeNoSec(), startText);
        QCOMPARE(s.end.FormatISOLocalDateTimeNoSec(), endText);
        QCOMPARE(s.currency, QStringLiteral("PLN"));
    }

    // A period by numbers counts daily reports from 1 in the order they are stored. The start must
    // exist, while the end may lie beyond the last report.
    void numbers_data()
    {
        QTest::addColumn<QVector<quint16>>("stored");
        QTest::addColumn<quint32>("from");
        QTest::addColumn<quint32>("to");
        QTest::addColumn<bool>("found");
        QTest::addColumn<quint32>("first");
        QTest::addColumn<quint32>("last");
        QTest::addColumn<int>("endDay"); // day of March the end lies on, 0 for the zero time

        const QVector<quint16> eleven { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };
        QTest::newRow("one report") << eleven << 3u << 3u << true << 3u << 3u << 3;
        QTest::newRow("a range") << eleven << 2u << 5u << true << 2u << 5u << 5;
        // The stored numbers are not consulted: the fourth daily report is number 4.
        QTest::newRow("gap in stored numbers") << QVector<quint16> { 1, 2, 4, 5 } << 1u << 4u << true << 1u << 4u << 4;
        // Asking for 1 to 2 takes the reports stored as 7 and 8, and the result still says 1 and
        // 2, since these are counted positions.
        QTest::newRow("stored numbering not from 1") << QVector<quint16> { 7, 8, 9 } << 1u << 2u << true << 1u << 2u
                                                     << 2;
        // Replaces leaving end at the zero time: the range is cut at the last report.
        QTest::newRow("past the last report") << eleven << 10u << 99u << true << 10u << 11u << 11;
        // The largest quint32 value: adding one to it would wrap to 0, so a limit computed as to +
        // 1 would select nothing here.
        QTest::newRow("to the largest number") << eleven << 1u << 4294967295u << true << 1u << 11u << 11;
        // Replaces selecting a half-open range: a reversed range selects nothing.
        QTest::newRow("reversed") << eleven << 5u << 3u << false << 0u << 0u << 0;
        // When the start matches no report, firstNumber is left at the count of daily reports,
        // here 11, so it means nothing unless found is true. A start of 0 ends the same way, but a
        // reversed range leaves 0.
        QTest::newRow("start past the last report") << eleven << 12u << 20u << false << 11u << 0u << 0;
        QTest::newRow("number 0") << eleven << 0u << 3u << false << 11u << 0u << 0;
        QTest::newRow("no daily report") << QVector<quint16> {} << 1u << 1u << false << 0u << 0u << 0;
    }
    void numbers()
    {
        QFETCH(QVector<quint16>, stored);
        QFETCH(quint32, from);
        QFETCH(quint32, to);
        QFETCH(bool, found);
        QFETCH(quint32, first);
        QFETCH(quint32, last);
        QFETCH(int, endDay);

        // The fiscalisation entry comes first and takes position 0, which makes the nth daily
        // report lie at position n. Report n is dated n March at 20:00 UTC, so an expected day is
        // also a count.
        FmBuilder b(104, 1, 0x3d000);
        b.fiscalization(utc(2024, 2, 20), fiscalisation());
        for (int i = 0; i < stored.size(); ++i)
            b.daily(utc(2024, 3, i + 1, 20), stored[i], FmDaily(), false);
        R7DeviceDescriptionCatalog catalog;
        const auto fm = load(b, &catalog, false);

        ReportSelection s;
        // An empty selection is not an error: select returns true for the rows with found false
        // too, and it accepts a null error pointer.
        QVERIFY(s.select(byNumbers(*fm, from, to), *fm, nullptr));
        QCOMPARE(s.found, found);
        QCOMPARE(s.firstNumber, first);
        QCOMPARE(s.lastNumber, last);
        QCOMPARE(s.firstDailyPosition, found ? int(first) : 0);
        // By numbers, start and end are the times of the first and last selected reports
        // themselves, not the edges of their days. With nothing selected both stay at the zero
        // time.
        QCOMPARE(s.start.GetTicks(), found ? quint64(utc(2024, 3, int(first), 20)) : quint64(0));
        QCOMPARE(s.end.GetTicks(), endDay ? quint64(utc(2024, 3, endDay, 20)) : quint64(0));
        // hasNumbers() has to be false even where firstNumber was left at 11.
        QCOMPARE(s.hasNumbers(), found);
    }

    void nothingOnOrAfterTheFirstDay()
    {
        R7DeviceDescriptionCatalog catalog;
        const auto fm = load(dayBoundaryMemory(false), &catalog, false);
        ReportSelection s;
        QVERIFY(s.select(byDates(*fm, day(2025, 1, 1), day(2025, 1, 31)), *fm, nullptr));
        QVERIFY(!s.found);
        QCOMPARE(s.firstDailyPosition, 0);
        // Left over from the search, as in the row with the start past the last report. The
        // lastNumber of 0 is what marks the selection as empty.
        QCOMPARE(s.firstNumber, 11u);
        QCOMPARE(s.lastNumber, 0u);
        QVERIFY(!s.hasNumbers());
    }

    void nullDates()
    {
        R7DeviceDescriptionCatalog catalog;
        const auto fm = load(dayBoundaryMemory(false), &catalog, false);
        ReportSelection s;
        // A null start selects from the beginning, a null end selects nothing.
        QVERIFY(s.select(byDates(*fm, QDateTime(), day(2024, 3, 1)), *fm, nullptr));
        QCOMPARE(s.start.GetTicks(), quint64(0));
        QVERIFY(s.found);
        QCOMPARE(s.firstNumber, 1u);
        QCOMPARE(s.lastNumber, 2u);
        // The same object is used again on purpose: the numbers of the first selection, 1 to 2,
        // must not survive into this empty one.
        QVERIFY(s.select(byDates(*fm, day(2024, 3, 1), QDateTime()), *fm, nullptr));
        QCOMPARE(s.end.GetTicks(), quint64(0));
        QVERIFY(!s.found);
        QVERIFY(!s.hasNumbers());
    }

    void datesGoingBackwards()
    {
        // Report 3 is stored before report 2's day: the selection is the run from
        // the first report on the first day to the first entry after the last day.
        FmBuilder b(104, 1, 0x3d000);
        b.fiscalization(utc(2024, 2, 20), fiscalisation());
        b.daily(utc(2024, 3, 1, 12), 1, FmDaily(), false);
        b.daily(utc(2024, 3, 5, 12), 2, FmDaily(), false);
        b.daily(utc(2024, 3, 2, 12), 3, FmDaily(), false);
        R7DeviceDescriptionCatalog catalog;
        const auto fm = load(b, &catalog, false);
        ReportSelection s;
        QVERIFY(s.select(byDates(*fm, day(2024, 3, 1), day(2024, 3, 3)), *fm, nullptr));
        QCOMPARE(s.firstNumber, 1u);
        // Report 3 is dated 2 March, inside the period, yet it is left out because report 2 of 5
        // March has already ended the run.
        QCOMPARE(s.lastNumber, 1u);
    }

    // Both ways of choosing the period start at report 2 and must find the same currency and
    // rates.
    void currencyAtTheStart_data()
    {
        QTest::addColumn<bool>("byDate");
        QTest::addColumn<QString>("currency");
        QTest::newRow("by dates") << true << "EUR";
        QTest::newRow("by numbers") << false << "EUR";
    }
    void currencyAtTheStart()
    {
        QFETCH(bool, byDate);
        QFETCH(QString, currency);
        FmBuilder b(104, 1, 0x3d000);
        b.fiscalization(utc(2024, 2, 20), fiscalisation());
        b.daily(utc(2024, 3, 1), 1, FmDaily(), false);
        // Entries take positions in the order they are added: report 1 is at 1, this currency
        // change at 2, the rate change at 3 and report 2 at 4. The last two are the positions
        // checked below.
        b.event(utc(2024, 3, 1, 14), 5, testkit::fmStringBody(QStringLiteral("EUR"), 3));
        b.event(utc(2024, 3, 1, 15), 3, testkit::fmPtuBody({ 0x2200, 0x0800, 0x0500, 0, 0xEEEE, 0xFFFF, 0xFFFF }));
        b.daily(utc(2024, 3, 2), 2, FmDaily(), false);
        // After the period's end: changes nothing.
        b.event(utc(2024, 3, 5), 5, testkit::fmStringBody(QStringLiteral("USD"), 3));
        b.daily(utc(2024, 3, 6), 3, FmDaily(), false);
        R7DeviceDescriptionCatalog catalog;
        const auto fm = load(b, &catalog, false);
        ReportSelection s;
        const R7KELReportParams p = byDate ? byDates(*fm, day(2024, 3, 2), day(2024, 3, 3)) : byNumbers(*fm, 2, 2);
        QVERIFY(s.select(p, *fm, nullptr));
        QCOMPARE(s.currency, currency);
        QCOMPARE(s.ptuPosition, 3);
        QCOMPARE(s.firstDailyPosition, 4);
    }

    void noFiscalisation_data()
    {
        QTest::addColumn<bool>("byDate");
        QTest::newRow("by dates") << true;
        QTest::newRow("by numbers") << false;
    }
    // The one report would match either period, so only the lack of a fiscalisation entry can make
    // select fail.
    void noFiscalisation()
    {
        QFETCH(bool, byDate);
        FmBuilder b(104, 1, 0x3d000);
        b.daily(utc(2024, 3, 1), 1, FmDaily(), false);
        R7DeviceDescriptionCatalog catalog;
        const auto fm = load(b, &catalog, false);
        ReportSelection s;
        QString error;
        const R7KELReportParams p = byDate ? byDates(*fm, day(2024, 3, 1), day(2024, 3, 1)) : byNumbers(*fm, 1, 1);
        QVERIFY(!s.select(p, *fm, &error));
        QCOMPARE(error, QStringLiteral("Rekord fiskalizacji nie odnaleziony"));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(PeriodSelectionTest)
#include "tst_periodselection.moc"
