// The document builder writes what it was asked for: each record in place,
// read back through the journal parser's own getters.

#include "R7DeviceDescription.h"
#include "R7ProtMemFile.h"
#include "SaleDocument.h"

#include <QTest>

using testkit::SaleDocumentSpec;
using testkit::TotalRecord;

namespace {

// Lists the record codes in catalogue order, so one comparison shows a missing, extra or misplaced
// record.
std::vector<int> codes(const R7ProtMemFile &file)
{
    std::vector<int> result;
    for (const auto &entry : file.catalog())
        result.push_back(entry.code());
    return result;
}

// The parser takes the layout number from a device description, so it must be told the same layout
// the document was written in.
R7DeviceDescription layout(quint32 eclayout)
{
    R7DeviceDescription device;
    device.setEclayout(eclayout);
    return device;
}

} // namespace

// Builds documents with the testkit, parses them and compares what the getters return with what
// was asked for. A getter's argument is the record's position in the catalogue, so the list of
// codes is checked first and the later indexes rely on it.
class TestSaleDocument : public QObject
{
    Q_OBJECT

private slots:
    void recordsInEveryLayout_data()
    {
        QTest::addColumn<int>("layoutNumber");
        QTest::newRow("layout 0") << 0;
        QTest::newRow("layout 1") << 1;
        QTest::newRow("layout 2") << 2;
    }

    void recordsInEveryLayout()
    {
        QFETCH(int, layoutNumber);
        SaleDocumentSpec spec;
        spec.layout = layoutNumber;
        spec.type = 257;
        spec.number = 4321;
        spec.date = QDateTime(QDate(2024, 7, 15), QTime(8, 30, 5), Qt::UTC);
        spec.cancelled = true;
        spec.cashier = QStringLiteral("Żaneta");
        spec.buyerNip = QStringLiteral("5252525252");
        spec.totalRecord = TotalRecord::B2;
        // The two payments below add up to this, 1000 - 1250 = -250, while the lines give -1598 +
        // 249 = -1349; the builder writes the total it is given.
        spec.total = -250;
        spec.rates = {{0x2200, 0x0700, 0x0500, 0, 0xEEEE, 0xFFFF, 0xFFFF}};
        // 799 times 2000 with 3 decimals is 1598, negated here along with a storno flag of 1. The
        // next line is 199 * 1.250 = 248.75, given as 249.
        spec.lines = {{'a', QStringLiteral("Masło ekstra"), 2, 799, 2000, 3, -1598, 1, QStringLiteral("szt")},
                      {'J', QStringLiteral("Woda"), 1, 199, 1250, 3, 249, 0, QStringLiteral("l")}};
        spec.payments = {{9, 1000, QString()}, {2, -1250, QStringLiteral("Visa")}};

        R7ProtMemFile file;
        QVERIFY(file.parse(testkit::saleDocument(spec), layout(quint32(layoutNumber))));
        // Positions for the getters below: A 0, a 1, J 2, v 3, 0xB2 4, the payments 5 and 6, 0xB1
        // 7.
        QCOMPARE(codes(file), (std::vector<int>{'A', 'a', 'J', 'v', 0xB2, 'j', 'j', 0xB1}));

        const R7ProtMemFile::Record_A header = file.getA(0);
        QCOMPARE(int(header.kind), 2);
        QCOMPARE(header.number, quint32(4321));
        QCOMPARE(int(header.cancelled), 1);
        QCOMPARE(header.cashier, QStringLiteral("Żaneta"));
        // 8962 days of 86400 seconds plus 30605 for 08:30:05 make 774347405.
        QCOMPARE(header.date.GetTicks(), quint64(774347405)); // seconds from 2000-01-01 00:00 UTC

        const R7ProtMemFile::Record_a line = file.geta(1);
        QCOMPARE(line.name, QStringLiteral("Masło ekstra"));
        QCOMPARE(int(line.vatIndex), 2);
        QCOMPARE(int(line.storno), 1);
        QCOMPARE(R7ProtMemFile::Bcd2U64(line.price), qint64(799));
        QCOMPARE(R7ProtMemFile::Bcd2U64(line.value), qint64(-1598));
        // Layout 0 keeps the quantity as a plain number of thousandths; layouts 1 and 2 keep BCD
        // digits with a count of decimals, so 2000 with 3 decimals means 2.000.
        if (layoutNumber == 0) {
            QCOMPARE(line.quantityMilli, quint32(2000));
        } else {
            QCOMPARE(R7ProtMemFile::Bcd2U64(line.quantity), qint64(2000));
            QCOMPARE(int(line.quantityDecimals), 3);
        }

        const R7ProtMemFile::Record_J j = file.getJ(2);
        QCOMPARE(j.name, QStringLiteral("Woda"));
        QCOMPARE(R7ProtMemFile::Bcd2U64(j.quantity), qint64(1250));
        QCOMPARE(int(j.quantityDecimals), 3);

        QCOMPARE(file.get0xB2(4).rates, (std::vector<quint16>{0x2200, 0x0700, 0x0500, 0, 0xEEEE, 0xFFFF, 0xFFFF}));
        QCOMPARE(R7ProtMemFile::Bcd2U64(file.get0xB2(4).total), qint64(-250));
        QCOMPARE(file.getv(3).rates, file.get0xB2(4).rates);

        QCOMPARE(int(file.getj(5).kind), 9);
        QCOMPARE(R7ProtMemFile::Bcd2U64(file.getj(5).amount), qint64(1000));
        QCOMPARE(file.getj(6).name, QStringLiteral("Visa"));
        QCOMPARE(R7ProtMemFile::Bcd2U64(file.getj(6).amount), qint64(-1250));
        QCOMPARE(file.get0xB1(7).nip, QStringLiteral("5252525252"));
    }

    void headerKindAndDate_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("kind");
        // In these four rows the kind is 259 minus the type, so it falls as the type grows.
        QTest::newRow("daily report") << 256 << 3;
        QTest::newRow("invoice") << 257 << 2;
        QTest::newRow("receipt") << 258 << 1;
        QTest::newRow("non-fiscal") << 259 << 0;
    }

    void headerKindAndDate()
    {
        QFETCH(int, type);
        QFETCH(int, kind);
        SaleDocumentSpec spec;
        spec.type = type;
        spec.date = QDateTime(QDate(2000, 1, 2), QTime(0, 0, 7), Qt::UTC);
        spec.totalRecord = TotalRecord::S;
        spec.total = 5000;
        // Without the VAT summary the 'v' record is left out, and with no lines, payments or buyer
        // number set, only the header and the total remain.
        spec.vatSummary = false;
        R7ProtMemFile file;
        QVERIFY(file.parse(testkit::saleDocument(spec), layout(1)));
        QCOMPARE(codes(file), (std::vector<int>{'A', 's'}));
        QCOMPARE(int(file.getA(0).kind), kind);
        // Device seconds count from 2000-01-01 00:00 UTC.
        QCOMPARE(file.getA(0).date.GetTicks(), quint64(86400 + 7));
        QCOMPARE(R7ProtMemFile::Bcd2U64(file.gets(1).total), qint64(5000));

        // An invalid date is written as 0 seconds, the same value as 2000-01-01 00:00.
        spec.date = QDateTime();
        R7ProtMemFile undated;
        QVERIFY(undated.parse(testkit::saleDocument(spec), layout(1)));
        QCOMPARE(undated.getA(0).date.GetTicks(), quint64(0));
    }

    void textDocumentIsOneRecord()
    {
        R7ProtMemFile file;
        QVERIFY(file.parse(testkit::textDocument(QStringLiteral("Raport serwisowy")), layout(1)));
        QCOMPARE(codes(file), (std::vector<int>{'H'}));
        QCOMPARE(file.getH(0), QStringLiteral("Raport serwisowy"));
    }
};

QTEST_GUILESS_MAIN(TestSaleDocument)
#include "tst_saledocument.moc"
