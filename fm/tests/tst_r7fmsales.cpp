/*
 * Exercises how R7fm reads sale bytes, assigns the sale items to daily reports and reads the
 * ticket files. Input bytes are built in memory by the testkit builders, passed to addSale or
 * addTickets, and the resulting lists are compared with hand-worked values. For a sale,
 * getSaleToRD gives one number per daily report: the index of the last sale item that belongs to
 * it. Some tests also check log lines, so their LogCapture has to exist before the call that
 * writes them.
 */
#include "R7DeviceDescriptionCatalog.h"
#include "R7fm.h"

#include "FmFiles.h"
#include "LogCapture.h"
#include "RecordTestUtil.h"
#include "StderrCapture.h"

#include <QtTest>

using namespace testkit;

// QFETCH and addColumn carry values through QVariant, which needs these vector types declared as
// metatypes.
Q_DECLARE_METATYPE(std::vector<int>)
Q_DECLARE_METATYPE(std::vector<testkit::FmDaily>)

namespace {

// The argument order matters when reading the tables below: receipts, voided receipts, invoices,
// voided invoices. Other FmDaily members keep their defaults.
FmDaily counts(quint16 receipts, quint16 voided, quint16 invoices, quint16 voidedInvoices)
{
    FmDaily d;
    d.receipts = receipts;
    d.receiptsVoided = voided;
    d.invoices = invoices;
    d.invoicesVoided = voidedInvoices;
    return d;
}

// Value and sign are filler, since only the kind and the order of the items decide which report
// they go to.
QByteArray items(const QVector<quint8> &kinds)
{
    std::vector<FmSaleItem> out;
    for (quint8 kind : kinds)
        out.push_back({ kind, 100, QByteArray(20, char(kind)) });
    return fmSaleDat(out);
}

} // namespace

class SalesTest : public QObject
{
    Q_OBJECT

private slots:
    void handMadeItem()
    {
        // The first byte is the type and the next six are the packed decimal amount, 00 00 00 01
        // 23 45, which reads as 123,45. The 20 sign bytes follow, so an item takes 27 bytes.
        QByteArray bytes = QByteArray::fromHex("00000000012345");
        for (int i = 1; i <= 20; ++i)
            bytes.append(char(i));
        // Checks the builder itself against bytes laid out by hand, so that the tests using
        // fmSaleDat rest on a known layout.
        QCOMPARE(bytes, fmSaleDat({ { 0, 12345, bytes.mid(7) } }));
        R7fm fm;
        QVERIFY(fm.addSale(bytes + QByteArray(26, '\x09')));
        QCOMPARE(fm.getSaleItems().size(), size_t(1)); // the 26-byte remainder is ignored
        const R7fm::R7FMSaleItem &item = fm.getSaleItems().front();
        QCOMPARE(item.type, quint8(0));
        QCOMPARE(R7fmRecordDaily::bcd2String(item.value), QStringLiteral("123,45"));
        QCOMPARE(item.sign, QStringLiteral("0102030405060708090A0B0C0D0E0F1011121314"));
    }

    // One byte short of a single 27-byte item: addSale still succeeds, but it adds no item and
    // logs no total.
    void tooShortSaleFile()
    {
        LogCapture log(10);
        R7fm fm;
        QVERIFY(fm.addSale(QByteArray(26, '\0')));
        QVERIFY(fm.getSaleItems().empty());
        QVERIFY(fm.getSaleToRD().empty());
        QVERIFY(log.matching(QStringLiteral("Total count of sale items")).isEmpty());
    }

    // The expected column holds the last item index per report, and an empty warning means that no
    // failure line may be logged. The rows show kind 0 counted as a receipt, 2 as an invoice and 3
    // as a voided invoice.
    void assignment_data()
    {
        QTest::addColumn<std::vector<FmDaily>>("reports");
        QTest::addColumn<QVector<quint8>>("kinds");
        QTest::addColumn<std::vector<int>>("expected");
        QTest::addColumn<QString>("warning");

        // The first report takes 2 + 1 = 3 items, indexes 0 to 2, and the second takes the one at
        // index 3.
        QTest::newRow("two reports fit exactly") << std::vector<FmDaily> { counts(2, 0, 1, 0), counts(1, 0, 0, 0) }
                                                 << QVector<quint8> { 0, 0, 2, 0 } << std::vector<int> { 2, 3 } << QString();
        // Item 0 uses up the receipt count. Item 1 is another receipt where only a voided one is
        // still due, so the report ends at 0 and the missing voided receipt is logged.
        QTest::newRow("a receipt too many") << std::vector<FmDaily> { counts(1, 1, 0, 0) } << QVector<quint8> { 0, 0, 0 }
                                            << std::vector<int> { 0 } << "RD: 1 failure - voided receipts missing (1)  after end";
        // Five receipts are due but only three items exist. The report ends at the last item,
        // index 2, and this does not count as a failure.
        QTest::newRow("items run out") << std::vector<FmDaily> { counts(5, 0, 0, 0) } << QVector<quint8> { 0, 0, 0 }
                                       << std::vector<int> { 2 } << QString();
        // Kinds 9 and 7 match no counter and are passed over. The 7 at index 3 still goes to the
        // first report, because that report ends only where the invoice at index 4 is no longer
        // due to it.
        QTest::newRow("other kinds take no count") << std::vector<FmDaily> { counts(1, 0, 0, 1), counts(0, 0, 1, 0) }
                                                   << QVector<quint8> { 9, 0, 3, 7, 2 } << std::vector<int> { 3, 4 }
                                                   << QString();
        // A report that takes no item repeats the index before it, which is -1 at the start of the
        // list.
        QTest::newRow("a report with nothing") << std::vector<FmDaily> { counts(0, 0, 0, 0), counts(1, 0, 0, 0) }
                                               << QVector<quint8> { 0 } << std::vector<int> { -1, 0 }
                                               << QString();
        QTest::newRow("no daily report") << std::vector<FmDaily> {} << QVector<quint8> { 0, 1 } << std::vector<int> {}
                                         << QString();
    }
    void assignment()
    {
        QFETCH(std::vector<FmDaily>, reports);
        QFETCH(QVector<quint8>, kinds);
        QFETCH(std::vector<int>, expected);
        QFETCH(QString, warning);

        // Device 104 keeps invoice counters in its daily reports.
        FmBuilder b(104, 1, 0x3d000);
        quint16 number = 1;
        // The comma expression raises number only after daily() has used it twice, so the reports
        // get 100 and 1, then 200 and 2.
        for (const FmDaily &d : reports)
            b.daily(number * 100, number, d, false), ++number;
        R7DeviceDescriptionCatalog catalog;
        LogCapture log(10);
        testkit::StderrCapture quiet;
        R7fm fm(b.recIdx(), b.recData(), b.certDat(), b.ecrData(), &catalog);
        QVERIFY(fm.addSale(items(kinds)));
        QCOMPARE(fm.getSaleToRD(), expected);
        QCOMPARE(log.matching(QStringLiteral("Total count of sale items: %1").arg(kinds.size())).size(), 1);
        // This line is expected even without reports, where it reads "for 0 daily records".
        QCOMPARE(log.matching(QStringLiteral("Found sale data for %1 daily records").arg(expected.size())).size(), 1);
        const QStringList failures = log.matching(QStringLiteral(" failure - "));
        if (warning.isEmpty()) {
            QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
        } else {
            QCOMPARE(failures.size(), 1);
            QVERIFY2(failures.front().endsWith(warning), qPrintable(failures.front()));
        }
    }

    // An index entry of daily type that holds no record is left out of the list altogether, rather
    // than getting a -1. The entry with a record takes item 0, and item 1 stays unassigned.
    void dailyEntryWithoutRecordAddsNothing()
    {
        R7fm fm;
        R7fm::R7fmIdx bare;
        bare.type = R7fm::recDaily;
        fm.indexes().push_back(bare);
        R7fm::R7fmIdx withRecord = bare;
        auto daily = std::make_shared<R7fmRecordDaily>(static_cast<R7DeviceDescription::layoutTypes>(0), 0);
        daily->setReceiptsCount(1);
        withRecord.record = daily;
        fm.indexes().push_back(withRecord);
        fm.addSale(items({ 0, 0 }));
        QCOMPARE(fm.getSaleToRD(), (std::vector<int> { 0 }));
    }

    // A second sale file rebuilds the list instead of doubling it.
    void secondSaleFileRebuildsTheList()
    {
        FmBuilder b(104, 1, 0x3d000);
        b.daily(10, 1, counts(2, 0, 0, 0)).daily(20, 2, counts(1, 0, 0, 0)).daily(30, 3, counts(3, 0, 0, 0));
        R7fm fm(b.recIdx(), b.recData(), b.certDat(), b.ecrData(), nullptr);
        const QByteArray sale = b.saleDat();
        fm.addSale(sale);
        // Counts of 2, 1 and 3 end at indexes 1, 2 and 5.
        QCOMPARE(fm.getSaleToRD(), (std::vector<int> { 1, 2, 5 }));
        testkit::StderrCapture quiet;
        fm.addSale(sale);
        // The items themselves do accumulate, 6 + 6, while the assignment starts again from item 0
        // and so gives the same indexes.
        QCOMPARE(fm.getSaleItems().size(), size_t(12));
        QCOMPARE(fm.getSaleToRD(), (std::vector<int> { 1, 2, 5 }));
    }

    // The fiscal-dump handler fills an empty model itself and then asks for the list.
    void handlerStyleModelGetsTheSameList()
    {
        FmBuilder b(104, 1, 0x3d000);
        b.fiscalization(5, FmFiscalization()).daily(10, 1, counts(2, 1, 1, 0)).event(15, 18).daily(20, 2, counts(1, 0, 0, 1));
        R7DeviceDescriptionCatalog catalog;
        R7fm fromFiles(b.recIdx(), b.recData(), b.certDat(), b.ecrData(), &catalog);
        fromFiles.addSale(b.saleDat());
        // The reports take 2 + 1 + 1 = 4 and 1 + 1 = 2 items. The fiscalization and event records
        // between them add no entry.
        QCOMPARE(fromFiles.getSaleToRD(), (std::vector<int> { 3, 5 }));

        R7fm handler(&catalog);
        handler.setCatalog(&catalog);
        handler.setDeviceId(104);
        handler.setUniq(fromFiles.getUniq());
        for (auto it = fromFiles.cbegin(); it != fromFiles.cend(); ++it)
            handler.indexes().push_back(*it);
        for (const auto &item : fromFiles.getSaleItems())
            handler.saleItems().push_back(item);
        // Filling indexes() and saleItems() directly computes nothing; the list appears only after
        // updateSaleToRD().
        QVERIFY(handler.getSaleToRD().empty());
        handler.updateSaleToRD();
        QCOMPARE(handler.getSaleToRD(), fromFiles.getSaleToRD());
        // A repeated call must replace the list, not append to it.
        handler.updateSaleToRD();
        QCOMPARE(handler.getSaleToRD(), fromFiles.getSaleToRD());
    }

    void tickets()
    {
        // Entries with id 0 count as unused and are dropped, here and in the reductions, so the
        // later ones move up one place.
        const QByteArray groups = fmTmRedGrp({ { 1, "Ulgowy" }, { 0, "unused" }, { 2, "Szkolny ż" } });
        const QByteArray reductions
            = fmTmReduct({ { 3, 250, "Student", 7 }, { 0, 1, "unused", 0 }, { 4, -100, FmText::raw(QByteArray(40, 'R')), 9 } });
        // Sales: three records, the middle one skipped (last byte 0).
        const QByteArray sales = fmTmSale({ { 11, 500, 1 }, { 12, 600, 0 }, { 13, 700, 2 } });
        // The last two numbers are the byte offset into the sales file and the count of records to
        // read. A sale record takes 9 bytes, so offset 18 is the third one.
        const QByteArray days = fmTmDayRep({ { 1, 2, 0, 3 }, { 3, 4, 0xFFFFFFFF, 5 }, { 5, 6, quint32(sales.size()), 1 },
            { 7, 8, 18, 1 } });
        R7fm fm;
        QVERIFY(fm.addTickets({ days, groups, reductions, sales }));
        QCOMPARE(fm.getReductionGroups().size(), size_t(2));
        QCOMPARE(fm.getReductionGroups()[1].id, quint8(2));
        QCOMPARE(fm.getReductionGroups()[1].name, QStringLiteral("Szkolny ż"));
        QCOMPARE(fm.getReductions().size(), size_t(2));
        QCOMPARE(fm.getReductions()[0].extra, quint8(7));
        QCOMPARE(R7fmRecordDaily::bcd2String(fm.getReductions()[0].value), QStringLiteral("2,50"));
        QCOMPARE(fm.getReductions()[1].name, QString(40, QLatin1Char('R')));
        QCOMPARE(R7fmRecordDaily::bcd2String(fm.getReductions()[1].value), QStringLiteral("-1,00"));

        const auto &dayList = fm.getTicketDays();
        QCOMPARE(dayList.size(), size_t(3)); // the 0xFFFFFFFF entry is dropped
        QCOMPARE(dayList[0].sales.size(), size_t(2));
        // Record 12 is skipped, so the second sale kept for this day is 13.
        QCOMPARE(dayList[0].sales[1].first, qint16(13));
        QCOMPARE(R7fmRecordDaily::bcd2String(dayList[0].sales[1].value), QStringLiteral("7,00"));
        QVERIFY(dayList[1].sales.empty()); // offset at the end: kept, no sales
        QCOMPARE(dayList[2].sales.size(), size_t(1));
        QCOMPARE(dayList[2].sales[0].second, quint8(2));
    }

    void ticketErrors()
    {
        LogCapture log(0);
        testkit::StderrCapture quiet;
        R7fm fm;
        QVERIFY(!fm.addTickets({ QByteArray(), QByteArray(), QByteArray() }));
        QCOMPARE(log.matching(QStringLiteral("Parse ticket sale - number of data files lower than 4")).size(), 1);

        const QByteArray sales = fmTmSale({ { 1, 100, 1 }, { 2, 200, 2 } });
        // The second day starts at byte 9, the second of two records, and asks for three. One can
        // be read before the data ends, so addTickets reports failure but keeps that sale.
        const QByteArray days = fmTmDayRep({ { 1, 1, 0, 1 }, { 2, 2, 9, 3 } });
        QVERIFY(!fm.addTickets({ days, QByteArray(), QByteArray(), sales }));
        QCOMPARE(log.matching(QStringLiteral("Parse ticket sale - invalid offset for sale record: 9 count: 3")).size(), 1);
        QCOMPARE(fm.getTicketDays().size(), size_t(2));
        QCOMPARE(fm.getTicketDays()[1].sales.size(), size_t(1)); // what was read stays

        // Records cut short by the end of their files are still read.
        R7fm cut;
        // Four bytes of the group record hold the id and three letters, hence "Eme". The six bytes
        // of the day record end before its count, which then reads as 0 instead of the 1 it was
        // built with.
        QVERIFY(cut.addTickets({ fmTmDayRep({ { 9, 9, 0, 1 } }).left(6), fmTmRedGrp({ { 5, "Emeryt" } }).left(4),
            QByteArray(), sales }));
        QCOMPARE(cut.getReductionGroups().front().name, QStringLiteral("Eme"));
        QCOMPARE(cut.getTicketDays().front().saleOffset, 0u);
        QCOMPARE(cut.getTicketDays().front().saleCount, quint8(0));
    }
};

// Runs on QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(SalesTest)
#include "tst_r7fmsales.moc"
