// The sale-documents report: golden texts of a number range and of the items
// after the last daily report; groups chosen by local day and counted number;
// items found by the report's place in the sale list, whatever the stored
// numbers; unknown kinds; the sections without daily reports; the invoice
// lines; damaged entries; copies after a failed run.

#include "R7OnlineSaleReportFM.h"

#include "GoldenText.h"
#include "LogCapture.h"
#include "ReportMemories.h"
#include "ReportRig.h"
#include "ReportRun.h"


#include <QtTest>

using namespace reportrig;
using testkit::FmBuilder;
using testkit::FmDaily;

namespace {

// Takes the parameters by value, so each run works on its own copy and callers can pass a const
// object or a temporary.
Outcome runSale(R7KELReportParams params, R7fm &fm)
{
    return run(&R7OnlineSaleReportFM::generateSaleReport, std::move(params), fm);
}

// The prefix is 15 characters long, so the number starts at index 15. Five characters hold the
// largest 16-bit number, 65535, and trimming removes the padding of shorter ones. The result is
// the printed number, which may differ from the report's place in the memory.
QStringList headings(const QStringList &lines)
{
    QStringList out;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("RAPORT DOBOWY: ")))
            out << line.mid(15, 5).trimmed();
    }
    return out;
}

// The digests listed under each daily report's heading, by heading.
QMap<QString, QStringList> itemsByReport(const QStringList &lines)
{
    // Walks the lines once and remembers the section it is in: "none" before the first heading,
    // then the printed report number, then "after" once the notice for items past the last report
    // appears. A section without items gets no key, so callers can test isEmpty() or keys() for
    // groups that listed nothing.
    QMap<QString, QStringList> out;
    QString current = QStringLiteral("none");
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(QLatin1String("RAPORT DOBOWY: ")))
            current = lines[i].mid(15, 5).trimmed();
        else if (lines[i].trimmed() == QStringLiteral("DANE SPRZEDAŻOWE PO"))
            current = QStringLiteral("after");
        else if (lines[i].startsWith(QLatin1String("Typ: ")))
            out[current] << lines.value(i + 1);
    }
    return out;
}

// The two prefixes also match the ANULOWANE lines, so one group yields up to four entries, in
// printed order. simplified() reduces the column padding to one space, which lets tests compare
// with short texts such as "PARAGONY 1/1,00".
QStringList totals(const QStringList &lines)
{
    QStringList out;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("PARAGONY")) || line.startsWith(QLatin1String("FAKTURY")))
            out << line.simplified();
    }
    return out;
}

} // namespace

// Each test builds a fiscal memory, runs the report on it and reads the printed lines back through
// the helpers above. The catalogue is declared before the memory because load() is given its
// address, and locals are destroyed in reverse order, so it outlives the memory.
class SaleReportTest : public QObject
{
    Q_OBJECT

private slots:
    void goldenTexts_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("after");
        QTest::addColumn<bool>("byDate");
        QTest::newRow("numbers 2 to 3") << "sale_numbers_2_3.txt" << false << false;
        // The memory's last daily report is number 3, so the days 4 and 5 March hold only items
        // that no report has closed.
        QTest::newRow("days after the last report") << "sale_after_last_report.txt" << true << true;
    }
    void goldenTexts()
    {
        QFETCH(QString, file);
        QFETCH(bool, after);
        QFETCH(bool, byDate);
        R7DeviceDescriptionCatalog catalog;
        const auto fm = load(saleReports(after), &catalog);
        const R7KELReportParams p = byDate ? byDates(*fm, day(2024, 3, 4), day(2024, 3, 5)) : byNumbers(*fm, 2, 3);
        const Outcome o = runSale(p, *fm);
        QCOMPARE(o.result, 0);
        QVERIFY(o.clockOk);
        R7_COMPARE_GOLDEN(o.lines, golden::read(file));
        QCOMPARE(o.title, QStringLiteral("RAPORT DOKUMENTÓW SPRZEDAŻY Z PAMIĘCI FISKALNEJ"));
        QCOMPARE(o.subtitle, QStringLiteral("Numer unikatowy: ABC 1234 5678"));
    }

    void nothingAfterTheLastReport()
    {
        R7DeviceDescriptionCatalog catalog;
        const auto fm = load(saleReports(false), &catalog);
        const Outcome o = runSale(byDates(*fm, day(2024, 3, 4), day(2024, 3, 5)), *fm);
        QCOMPARE(o.result, 0);
        // Twenty pairs make a line of 40 characters. The notices below are centred on that width:
        // the first has 25 characters, and (40 - 25) / 2 rounded down gives its 7 leading spaces.
        const QString separator = QStringLiteral("- ").repeated(20);
        // mid(6) skips the head of the printout and compares everything after it, so an extra line
        // in the body fails the test too.
        QCOMPARE(o.lines.mid(6), QStringList({ separator, QStringLiteral("       BRAK DANYCH SPRZEDAŻOWYCH"),
                                               QStringLiteral("         PO RAPORCIE DOBOWYM 3"), separator,
                                               golden::nowToken() }));
        // By numbers a range without reports has an empty body.
        const Outcome none = runSale(byNumbers(*fm, 7, 9), *fm);
        // Numbers 7 to 9 lie past report 3. Unlike the run by dates, this one prints no notice,
        // only the separator and the closing line.
        QCOMPARE(none.lines.mid(6), QStringList({ separator, golden::nowToken() }));
    }

    // The whole period by dates: every group, then the items no report closed.
    void wholeMemoryByDates()
    {
        R7DeviceDescriptionCatalog catalog;
        const auto fm = load(saleReports(true), &catalog);
        const Outcome o = runSale(byDates(*fm, day(2024, 3, 1), day(2024, 3, 31)), *fm);
        const auto items = itemsByReport(o.lines);
        // The groups hold 2, 1 and 3 items and two more follow the last report, eight in all, the
        // number itemsNeverAssigned() counts as well.
        QCOMPARE(items.value("1").size(), 2);
        QCOMPARE(items.value("2").size(), 1);
        QCOMPARE(items.value("3").size(), 3);
        // A digest prints as 40 hexadecimal digits, here one byte repeated 20 times. Comparing the
        // list also fixes the order of the items.
        QCOMPARE(items.value("after"), QStringList({ QString("07").repeated(20), QString("08").repeated(20) }));
    }

    void invoiceLinesFollowTheDevice_data()
    {
        QTest::addColumn<quint32>("device");
        QTest::addColumn<QStringList>("expected");
        // Each entry is a count and an amount. A device with invoices prints the cancelled ones
        // even at 0/0,00, while the receipts-only device has no invoice lines at all.
        QTest::newRow("invoices") << 104u
                                  << QStringList({ "PARAGONY 1/1,00", "FAKTURY 1/123,45", "PARAGONY ANULOWANE 1/2,50",
                                                   "FAKTURY ANULOWANE 0/0,00" });
        QTest::newRow("receipts only") << 0u << QStringList({ "PARAGONY 1/1,00", "PARAGONY ANULOWANE 1/2,50" });
    }
    void invoiceLinesFollowTheDevice()
    {
        QFETCH(quint32, device);
        QFETCH(QStringList, expected);
        R7DeviceDescriptionCatalog catalog;
        const auto fm = load(device == 0 ? saleReports(false, 0, 0, 0x80000) : saleReports(false), &catalog);
        // Only report 3 is selected, so totals() returns the lines of a single group.
        QCOMPARE(totals(runSale(byNumbers(*fm, 3, 3), *fm).lines), expected);
    }

    // Local calendar days, as the periodic report selects.
    void localDays_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("March") << QDate(2024, 3, 1) << QDate(2024, 3, 31) << QStringList({ "3", "4", "5" });
        QTest::newRow("February") << QDate(2024, 2, 1) << QDate(2024, 2, 29) << QStringList({ "1", "2" });
        QTest::newRow("30 June") << QDate(2024, 6, 30) << QDate(2024, 6, 30) << QStringList({ "7" });
        QTest::newRow("1 July") << QDate(2024, 7, 1) << QDate(2024, 7, 1) << QStringList({ "8" });
        // Summer time ends in Poland on 27 October 2024, so this local day lasts 25 hours, and
        // both of its reports must be found.
        QTest::newRow("27 October") << QDate(2024, 10, 27) << QDate(2024, 10, 27) << QStringList({ "9", "10" });
        QTest::newRow("April to June") << QDate(2024, 4, 1) << QDate(2024, 6, 30) << QStringList({ "6", "7" });
    }
    void localDays()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QStringList, expected);
        R7DeviceDescriptionCatalog catalog;
        const auto fm = load(dayBoundaryMemory(true), &catalog);
        // Both ends carry the time 13:17, so for the row "30 June" they are the same instant.
        // Report 7 is still expected, which shows that the ends select whole days and their time
        // of day does not matter.
        const Outcome o = runSale(byDates(*fm, QDateTime(from, QTime(13, 17)), QDateTime(to, QTime(13, 17))), *fm);
        QCOMPARE(headings(o.lines), expected);
        // Each group lists its own receipt and no other.
        for (const QString &heading : expected)
            QCOMPARE(itemsByReport(o.lines).value(heading).size(), 1);
    }

    // Counted numbers end the groups; a range past the last report is cut to
    // it; a reversed range selects nothing.
    void countedNumbers_data()
    {
        QTest::addColumn<QVector<quint16>>("stored");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("range");
        // The range counts places, not stored numbers. Places 1 to 4 hold the numbers 1, 2, 4 and
        // 5; a selection by stored number would stop at 4 and lose the last group. The headings
        // show stored numbers, while the range line shows the counted 4.
        QTest::newRow("gap in stored numbers") << QVector<quint16>({ 1, 2, 4, 5 }) << 1 << 4
                                               << QStringList({ "1", "2", "4", "5" }) << "DO RAPORTU 4";
        // The upper end 99 is cut to the 3 reports present, and the range line prints the cut
        // value, not the requested one.
        QTest::newRow("past the last report") << QVector<quint16>({ 1, 2, 3 }) << 2 << 99 << QStringList({ "2", "3" })
                                              << "DO RAPORTU 3";
        // With nothing selected the run prints a dash in place of the last number.
        QTest::newRow("reversed") << QVector<quint16>({ 1, 2, 3 }) << 3 << 2 << QStringList() << "DO RAPORTU -";
    }
    void countedNumbers()
    {
        QFETCH(QVector<quint16>, stored);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, expected);
        QFETCH(QString, range);
        R7DeviceDescriptionCatalog catalog;
        const auto fm = load(numbered(stored), &catalog);
        const Outcome o = runSale(byNumbers(*fm, quint32(from), quint32(to)), *fm);
        QCOMPARE(headings(o.lines), expected);
        QVERIFY(lineStarting(o.lines, QStringLiteral("OD RAPORTU")).endsWith(range));
    }

    // Stored numbers 1, 2, 4: each group lists its own receipt (the item's
    // digest starts with its serial and the number it was written for).
    void itemsByPlaceNotByStoredNumber()
    {
        R7DeviceDescriptionCatalog catalog;
        const auto fm = load(numbered({ 1, 2, 4 }), &catalog);
        // The range 1 to 3 is again one of places, so it reaches the report stored as number 4.
        const auto items = itemsByReport(runSale(byNumbers(*fm, 1, 3), *fm).lines);
        QCOMPARE(items.value("1").value(0).left(16), QStringLiteral("0000000100000001"));
        QCOMPARE(items.value("2").value(0).left(16), QStringLiteral("0000000200000002"));
        // The 16 digits are two fields of eight: serial 3, then number 4. The third receipt
        // belongs to the third report although that report is headed 4; a lookup by the stored
        // number would search for a fourth place.
        QCOMPARE(items.value("4").value(0).left(16), QStringLiteral("0000000300000004"));
        QCOMPARE(items.value("4").size(), 1);
    }

    // No SALE.DAT: every group, no items, zero totals.
    void withoutSaleData()
    {
        R7DeviceDescriptionCatalog catalog;
        // The last argument leaves the sale data out, while the daily reports themselves stay in
        // the memory.
        const auto fm = load(saleReports(true), &catalog, false);
        const Outcome o = runSale(byDates(*fm, day(2024, 3, 1), day(2024, 3, 31)), *fm);
        QCOMPARE(headings(o.lines), QStringList({ "1", "2", "3" }));
        QVERIFY(itemsByReport(o.lines).isEmpty());
        // Each of the three groups prints four totals on this device, so 3 x 4 = 12 lines must
        // show zero.
        QCOMPARE(o.lines.filter(QStringLiteral("0/0,00")).size(), 12);
    }

    // Items pushed without the list that assigns them: every group is empty and
    // every item follows the last report.
    void itemsNeverAssigned()
    {
        R7DeviceDescriptionCatalog catalog;
        // This memory starts without sale data; the loop below copies in the items of a second,
        // complete memory, but not the list that ties them to reports.
        const auto fm = load(saleReports(false), &catalog, false);
        const auto source = load(saleReports(true), &catalog);
        for (const R7fm::R7FMSaleItem &i : source->getSaleItems())
            fm->saleItems().push_back(i);
        // The test's precondition: with assignments present, the items would be spread over the
        // groups and the checks below would examine another case.
        QVERIFY(fm->getSaleToRD().empty());
        const Outcome o = runSale(byDates(*fm, day(2024, 3, 1), day(2024, 3, 31)), *fm);
        QCOMPARE(headings(o.lines), QStringList({ "1", "2", "3" }));
        const auto items = itemsByReport(o.lines);
        // Only sections that list items have a key, so this single key shows that all three groups
        // are empty.
        QCOMPARE(items.keys(), QStringList({ "after" }));
        QCOMPARE(items.value("after").size(), 8);
    }

    // A kind this program does not know is listed with an empty name and
    // counted nowhere.
    void unknownKind()
    {
        FmBuilder b(104, 1, 0x3d000);
        b.fiscalization(utc(2024, 3, 1, 7), fiscalisation());
        b.daily(utc(2024, 3, 1, 19), 1, saleCounters(2, 0, 0, 1), false);
        // Kind 7 stands between two receipts of kind 0, so the test also shows that the unknown
        // item does not stop the listing of the one after it.
        b.sale(saleItem(0, 100, 1)).sale(saleItem(7, 5000, 2)).sale(saleItem(0, 200, 3));
        R7DeviceDescriptionCatalog catalog;
        const auto fm = load(b, &catalog);
        const Outcome o = runSale(byNumbers(*fm, 1, 1), *fm);
        // The kind line has nothing between its label and the amount; 5000 prints as 50,00 because
        // amounts are in hundredths.
        QVERIFY(o.lines.contains(w(QStringLiteral("Typ: "), QStringLiteral("50,00"))));
        // The two receipts give 100 + 200 = 300, printed as 3,00. Counting the unknown item as a
        // receipt would give 3/53,00.
        QCOMPARE(totals(o.lines).value(0), QStringLiteral("PARAGONY 2/3,00"));
        QCOMPARE(itemsByReport(o.lines).value("1").size(), 3);
    }

    void withoutDailyReports_data()
    {
        QTest::addColumn<bool>("items");
        QTest::addColumn<QStringList>("notice");
        QTest::newRow("with items") << true
                                    << QStringList({ "         DANE SPRZEDAŻOWE PRZED",
                                                     "       PIERWSZYM RAPORTEM DOBOWYM" });
        QTest::newRow("without items") << false
                                       << QStringList({ "       BRAK DANYCH SPRZEDAŻOWYCH",
                                                        "          W PAMIĘCI FISKALNEJ" });
    }
    void withoutDailyReports()
    {
        QFETCH(bool, items);
        QFETCH(QStringList, notice);
        FmBuilder b(104, 1, 0x3d000);
        b.fiscalization(utc(2024, 3, 1, 7), fiscalisation());
        if (items)
            b.sale(saleItem(0, 100, 1)).sale(saleItem(2, 200, 2));
        R7DeviceDescriptionCatalog catalog;
        const auto fm = load(b, &catalog);
        // Both ways of selecting must print the same notice, as there is no daily report for
        // either to choose.
        for (bool byDate : { false, true }) {
            const R7KELReportParams p = byDate ? byDates(*fm, day(2024, 3, 1), day(2024, 3, 2)) : byNumbers(*fm, 1, 1);
            const Outcome o = runSale(p, *fm);
            QCOMPARE(o.result, 0);
            QCOMPARE(o.lines.mid(7, 2), notice);
            // No heading precedes these items, and the notice ending in PRZED is not the one
            // itemsByReport() looks for, so they stay under "none".
            QCOMPARE(itemsByReport(o.lines).value("none").size(), items ? 2 : 0);
        }
    }

    void damagedDailyEntry()
    {
        R7DeviceDescriptionCatalog catalog;
        const auto sound = load(saleReports(false), &catalog);
        // The record at index 2 is that of daily report 2. Its details are removed, and the report
        // must then skip this entry and still finish with result 0.
        const auto fm = edited(*sound, &catalog, [](QJsonArray &records) {
            editRecord(records, 2, [](QJsonObject &r) { r.remove(QStringLiteral("details")); });
        });
        // Created after both memories are loaded, so the one expected message comes from the run
        // and not from loading.
        LogCapture log(0);
        const Outcome o = runSale(byNumbers(*fm, 1, 3), *fm);
        QCOMPARE(o.result, 0);
        QCOMPARE(headings(o.lines), QStringList({ "1", "3" }));
        QVERIFY(damageNoted(o, 1));
        QCOMPARE(log.matching(QStringLiteral("without its record left out: position 2, type 0")).size(), 1);
        // The control case: an undamaged memory must not print the line about omitted entries.
        QVERIFY(lineStarting(runSale(byNumbers(*sound, 1, 3), *sound).lines, QStringLiteral("POMINIĘTE")).isEmpty());
    }

    void noFiscalisation()
    {
        R7DeviceDescriptionCatalog catalog;
        const auto sound = load(saleReports(false), &catalog);
        // With false the entry goes as well as its record, and the run must fail for both ways of
        // selecting.
        const auto fm = withoutFiscalisation(*sound, &catalog, false);
        for (bool byDate : { false, true }) {
            const R7KELReportParams p = byDate ? byDates(*fm, day(2024, 3, 1), day(2024, 3, 3)) : byNumbers(*fm, 1, 3);
            QVERIFY(failedWithoutFiscalisation(runSale(p, *fm)));
        }
        // Only the entry is needed, not its record.
        const auto keptEntry = withoutFiscalisation(*sound, &catalog, true);
        QCOMPARE(runSale(byNumbers(*keptEntry, 1, 3), *keptEntry).result, 0);
    }

    // A copy made after a failed run owns its own selection: destroying both
    // frees nothing twice (ASan).
    void copiesAfterAFailedRun()
    {
        R7DeviceDescriptionCatalog catalog;
        // The complete memory is a temporary destroyed at the end of this statement, so fm must
        // not depend on it.
        const auto fm = withoutFiscalisation(*load(saleReports(false), &catalog), &catalog, false);
        auto report = std::make_unique<R7OnlineSaleReportFM>();
        R7KELReportParams p = byNumbers(*fm, 1, 3);
        R7StringFormatter out;
        // The report is called directly, not through runSale(), because the object itself is
        // needed after the run. A missing fiscalisation gives 1, where a successful run gives 0.
        QCOMPARE(report->generateSaleReport(&p, fm.get(), &out), 1);
        auto copy = std::make_unique<R7OnlineSaleReportFM>(*report);
        R7OnlineSaleReportFM assigned;
        assigned = *copy;
        // The original goes first and the copy is read afterwards, then the copy goes and the
        // assigned object is read. An error text or selection still shared between them would be
        // used after it was freed.
        report.reset();
        QCOMPARE(copy->errorText(), QStringLiteral("Rekord fiskalizacji nie odnaleziony"));
        copy.reset();
        QCOMPARE(assigned.errorText(), QStringLiteral("Rekord fiskalizacji nie odnaleziony"));
    }
};

QTEST_GUILESS_MAIN(SaleReportTest)
#include "tst_salereport.moc"
