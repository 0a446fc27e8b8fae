// Importing journal document files into the index. Documents come from the
// testkit record writers; the rows are read back with the sqlite3 tool, and
// the expected UTC file dates come from the date tool, so neither the reader
// nor Qt's time zone code checks itself. Registered under Europe/Warsaw and
// UTC with the same tables.

#include "Files.h"
#include "IndexTestSupport.h"
#include "JournalDocumentWriter.h"
#include "R7DeviceDescription.h"
#include "R7DeviceDescriptionCatalog.h"
#include "R7ProtMem.h"
#include "SaleDocument.h"

#include <QTemporaryDir>
#include <QTest>

using namespace indextest;
using testkit::SaleDocumentSpec;
using testkit::SaleLine;
using testkit::SalePayment;
using testkit::TotalRecord;

// QTest columns can hold only types known to Qt's meta-type system. The macro has to stand at
// global scope, outside the unnamed namespace, and before the first addColumn that uses the type.
Q_DECLARE_METATYPE(SaleDocumentSpec)
Q_DECLARE_METATYPE(R7DeviceDescription)

namespace {

// The file name is where document number 123 in the expected rows comes from. The volume is passed
// to the import separately.
const QString kPath = QStringLiteral("1/EJ0/DOC/0/00/01/00000123.BIN");

// Real catalogue entries are needed where the device type matters: payment code 9 has a different
// name on types 102 and 104.
R7DeviceDescription builtIn(quint32 deviceType)
{
    return R7DeviceDescriptionCatalog().value(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + deviceType);
}

// Everything but the layout keeps its default, for tests that depend on the record layout alone.
R7DeviceDescription layout(quint32 eclayout)
{
    R7DeviceDescription device;
    device.setEclayout(eclayout);
    return device;
}

// The device's local date-time as the caller of the import gives it.
QDateTime local(int year, int month, int day, int hour, int minute)
{
    // Depends on the zone the test process runs in, so an expected value made from it must be
    // converted in the same zone.
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime);
}

// The same instant in UTC, as the date tool computes it in the test's zone.
QString utcText(const QDateTime &localTime)
{
    // The tool inherits the environment of the test, including its time zone.
    auto run = [](const QStringList &arguments) {
        QProcess date;
        date.start(QStringLiteral("date"), arguments);
        date.waitForFinished();
        return QString::fromLatin1(date.readAllStandardOutput()).trimmed();
    };
    // Two steps, because a date text without a zone is read in the local one. In Warsaw 2024-01-15
    // 10:05 becomes 1705309500, which the second call prints in UTC as 09:05.
    const QString epoch = run({QStringLiteral("-d"), localTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                               QStringLiteral("+%s")});
    return run({QStringLiteral("-u"), QStringLiteral("-d"), QLatin1Char('@') + epoch, QStringLiteral("+%F %T")});
}

// A device time in Polish local time: the document's own date text.
QDateTime deviceUtc(int year, int month, int day, int hour, int minute)
{
    // Built as UTC because the journal stores an instant: 09:00 UTC must reach the index as 10:00
    // in January and 08:30 as 10:30 in July, whichever zone the test runs in.
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC);
}

QString rows(const QString &file, const QString &sql)
{
    // SQL NULL is printed as NULL, which keeps it apart from an empty text and from 0. A failed
    // query returns its error as the result, so the comparison fails and shows the reason.
    const CliResult result = sqlite3(file, sql, {QStringLiteral("-nullvalue"), QStringLiteral("NULL")});
    return result.exitCode == 0 ? result.out : QStringLiteral("<sqlite3 failed: %1>").arg(result.err);
}

// The expected rows below list their values in exactly this order; a column added or moved here
// changes each of them.
const QString kDocumentColumns = QStringLiteral(
    "SELECT volumeno,filepath,docid,cancelled,docnumber,fiscalnumber,doctype,docdate,totalvalue,nip,sysnum,"
    "transactno,cashier FROM documents ORDER BY id;");
// Ordered by id, so the rows must also come in the order of the lines in the document.
const QString kSaleColumns = QStringLiteral(
    "SELECT docid,cancelled,storno,doctype,docnum,fiscalnumber,vat,rate,value,saledate,recidx,volid,name,filepath,"
    "quantity,quantitydiv,price,jm,quantitynorm FROM sale ORDER BY id;");
// Goes through the link table, so a payment form that no document uses does not show up. Sorting
// by code and name makes the result independent of the order of insertion.
const QString kPaymentColumns = QStringLiteral(
    "SELECT p.paytype, p.payname FROM paydocs d JOIN payforms p ON p.id = d.id_payform ORDER BY p.paytype, p.payname;");

// The amounts agree with each other: 2.000 x 7.99 = 15.98, 1 x 3.50 and 1.500 x 4.20 = 6.30 make
// 25.78, or 2578. The tests change copies of this document, so a new value here alters many
// expected rows.
SaleDocumentSpec receipt()
{
    SaleDocumentSpec spec;
    spec.layout = 1;
    spec.type = 258;
    spec.number = 42;
    spec.date = deviceUtc(2024, 1, 15, 9, 0); // 10:00 in Warsaw
    spec.cashier = QStringLiteral("Anna");
    // After the name come the VAT byte, the price, the quantity, its decimal places, the value,
    // the storno mark and the unit. 2000 with 3 places means 2.000.
    spec.lines = {
        {'a', QStringLiteral("Masło ekstra"), 0, 799, 2000, 3, 1598, 0, QStringLiteral("szt")},
        {'a', QStringLiteral("coca-cola 0.5l"), 1, 350, 1, 0, 350, 0, QStringLiteral("szt")},
        {'a', QStringLiteral("Chleb"), 2, 420, 1500, 3, 630, 1, QStringLiteral("kg")},
    };
    // The first payment has amount 0 and must leave no row; if it did, a plain "KARTA" would
    // appear beside "KARTA Visa".
    spec.payments = {{2, 0, QString()}, {9, 1000, QString()}, {2, 1578, QStringLiteral("Visa")}};
    spec.total = 2578;
    return spec;
}

} // namespace

// QTest calls init() and cleanup() around each test and each data row, so a row starts with a new,
// empty index although the directory is shared.
class TestProtMemImport : public QObject
{
    Q_OBJECT

private:
    // Declared before the index and so destroyed after it: the database is closed before its
    // directory is removed.
    QTemporaryDir m_dir;
    std::unique_ptr<R7ProtMem> m_index;

    QString file() const { return dbPath(m_dir.path()); }

    // The path has a default, so two calls without one import the same file twice and the second
    // must replace the first. The default file date is five minutes after the receipt's own time,
    // which keeps the two dates apart in the rows.
    bool import(const QByteArray &bytes, const R7DeviceDescription &device, const QString &path = kPath,
                const QDateTime &filedate = local(2024, 1, 15, 10, 5), int volume = 1)
    {
        return m_index->AddFile(bytes, path, volume, filedate, device);
    }

private slots:
    void init()
    {
        // Has to come before OpenDB(), which would otherwise open the rows left by the previous
        // test.
        QFile::remove(file());
        m_index = std::make_unique<R7ProtMem>();
        m_index->SetPath(m_dir.path());
        QVERIFY(m_index->OpenDB());
    }

    void cleanup()
    {
        // Runs after each data row while the index is still open, so damage to the database file
        // is reported in the test that caused it.
        if (m_index)
            QCOMPARE(cli(file(), QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
        m_index.reset();
    }

    // The three text columns hold the output of sqlite3 for the queries above, one line for each
    // row; an empty text means that no row may exist.
    void documents_data()
    {
        QTest::addColumn<SaleDocumentSpec>("spec");
        QTest::addColumn<R7DeviceDescription>("device");
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("sale");
        QTest::addColumn<QString>("payments");

        // rates 'v': A 0x2300 = 8960, B 0x0800 = 2048, C 0x0500 = 1280, D 0, E 0xEEEE, F/G 0xFFFF
        const QString receiptRow =
            "1|" + kPath + "|123|0|NULL|42|258|2024-01-15 10:00:00|2578|NULL|NULL|NULL|Anna";
        // The last value is the quantity brought to four places: 2000 with 3 places gives 20000, 1
        // with none gives 10000 and 1500 with 3 gives 15000. The third line carries the storno
        // mark.
        const QString receiptSale =
            "1|0|0|258|NULL|42|0|8960|1598|2024-01-15 10:00:00|1|1|Masło ekstra|" + kPath
            + "|2000|3|799|szt|20000\n"
              "1|0|0|258|NULL|42|1|2048|350|2024-01-15 10:00:00|2|1|coca-cola 0.5l|"
            + kPath
            + "|1|0|350|szt|10000\n"
              "1|0|1|258|NULL|42|2|1280|630|2024-01-15 10:00:00|3|1|Chleb|"
            + kPath + "|1500|3|420|kg|15000";
        QTest::newRow("receipt, code 9 is cash on type 104")
            << receipt() << builtIn(104) << receiptRow << receiptSale << "2|KARTA Visa\n9|GOTÓWKA";
        // The same document bytes as in the row before; only the device changes the name of code
        // 9.
        QTest::newRow("receipt, code 9 is a phone payment on type 102")
            << receipt() << builtIn(102) << receiptRow << receiptSale << "2|KARTA Visa\n9|MOBILNA";

        {
            SaleDocumentSpec spec;
            spec.type = 257;
            spec.number = 7;
            spec.date = deviceUtc(2024, 7, 15, 8, 30); // 10:30 in Warsaw, summer time
            // The two tax numbers differ so that the row shows which one is stored: the nip column
            // must hold the buyer's.
            spec.nip = QStringLiteral("1111111111");
            spec.buyerNip = QStringLiteral("5252525252");
            spec.totalRecord = TotalRecord::B2;
            // Rate A is 0x2200 = 8704 here against 0x2300 = 8960 in the default list, so the
            // expected 8704 proves which list was used.
            spec.rates = {{0x2200, 0x0700, 0x0500, 0, 0xEEEE, 0xFFFF, 0xFFFF}};
            spec.lines = {{'a', QStringLiteral("Usługa"), 0, 10000, 1, 0, 10000, 0, QStringLiteral("szt")}};
            spec.payments = {{8, 10000, QString()}};
            spec.total = 10000;
            // The 'v' record carries the default rates; 0xB2's rate list replaces them.
            QTest::newRow("invoice with 0xB2 and a buyer tax number")
                << spec << layout(1)
                << "1|" + kPath + "|123|0|NULL|7|257|2024-07-15 10:30:00|10000|5252525252|NULL|NULL|NULL"
                << "1|0|0|257|NULL|7|0|8704|10000|2024-07-15 10:30:00|1|1|Usługa|" + kPath + "|1|0|10000|szt|10000"
                << "8|PRZELEW";
        }
        {
            // One document is changed step by step for three rows. Without a total, the cancelled
            // invoice (257) gets 0, while a receipt (258) gets NULL whether cancelled or not.
            SaleDocumentSpec spec;
            spec.type = 257;
            spec.number = 8;
            spec.date = deviceUtc(2024, 1, 15, 9, 0);
            spec.cancelled = true;
            spec.totalRecord = TotalRecord::None;
            spec.vatSummary = false;
            QTest::newRow("cancelled invoice without total")
                << spec << layout(1)
                << "1|" + kPath + "|123|1|NULL|8|257|2024-01-15 10:00:00|0|NULL|NULL|NULL|NULL" << "" << "";
            // Only the type changes, so it alone accounts for NULL in place of 0.
            spec.type = 258;
            QTest::newRow("cancelled receipt without total")
                << spec << layout(1)
                << "1|" + kPath + "|123|1|NULL|8|258|2024-01-15 10:00:00|NULL|NULL|NULL|NULL|NULL" << "" << "";
            spec.cancelled = false;
            QTest::newRow("receipt without total")
                << spec << layout(1)
                << "1|" + kPath + "|123|0|NULL|8|258|2024-01-15 10:00:00|NULL|NULL|NULL|NULL|NULL" << "" << "";
        }
        {
            // The number 99 must not be stored for type 256: the expected fiscal number is NULL,
            // like the total. 22:00 UTC is 23:00 in Warsaw, still the same day.
            SaleDocumentSpec spec;
            spec.type = 256;
            spec.number = 99;
            spec.date = deviceUtc(2024, 1, 15, 22, 0);
            spec.total = 5000; // an 's' record, which a daily report does not total
            QTest::newRow("daily report")
                << spec << layout(1)
                << "1|" + kPath + "|123|0|NULL|NULL|256|2024-01-15 23:00:00|NULL|NULL|NULL|NULL|NULL" << "" << "";
        }
        {
            SaleDocumentSpec spec = receipt();
            // The first line is given a storno mark of 1 and 0 is expected. The decimals come from
            // the line itself: 3 with none becomes 30000, 1250 with 3 becomes 12500.
            spec.lines = {
                {'J', QStringLiteral("Woda"), 1, 199, 3, 0, 597, 1, QStringLiteral("but")},
                {'J', QStringLiteral("Ser"), 0, 3999, 1250, 3, 4999, 0, QStringLiteral("kg")},
            };
            // Cash does not take over the payment's text, unlike the card, where "Visa" is added
            // to the name.
            spec.payments = {{0, 5596, QStringLiteral("ignored")}};
            spec.total = 5596;
            QTest::newRow("'J' lines have no storno and their own decimals")
                << spec << layout(2) << "1|" + kPath + "|123|0|NULL|42|258|2024-01-15 10:00:00|5596|NULL|NULL|NULL|Anna"
                << "1|0|0|258|NULL|42|1|2048|597|2024-01-15 10:00:00|1|1|Woda|" + kPath
                       + "|3|0|199|but|30000\n"
                         "1|0|0|258|NULL|42|0|8960|4999|2024-01-15 10:00:00|2|1|Ser|"
                       + kPath + "|1250|3|3999|kg|12500"
                << "0|GOTÓWKA";
        }
        {
            SaleDocumentSpec spec = receipt();
            spec.layout = 0;
            // Both lines say 0 decimals, yet 3 is expected: on layout 0 a quantity is in
            // thousandths, so 3000 is 3.000 and becomes 30000. VAT byte 7 lies past the seven
            // rates, numbered 0 to 6, and gives NULL.
            spec.lines = {
                {'a', QStringLiteral("Bułka"), 1, 80, 3000, 0, 240, 0, QStringLiteral("szt")},
                {'a', QStringLiteral("Torba"), 7, 50, 1500, 0, 75, 0, QStringLiteral("szt")},
            };
            spec.payments = {{7, 315, QString()}};
            spec.total = 315;
            QTest::newRow("layout 0: thousandths, VAT byte 7 has no rate, code 7 is KARTA")
                << spec << layout(0) << "1|" + kPath + "|123|0|NULL|42|258|2024-01-15 10:00:00|315|NULL|NULL|NULL|Anna"
                << "1|0|0|258|NULL|42|1|2048|240|2024-01-15 10:00:00|1|1|Bułka|" + kPath
                       + "|3000|3|80|szt|30000\n"
                         "1|0|0|258|NULL|42|7|NULL|75|2024-01-15 10:00:00|2|1|Torba|"
                       + kPath + "|1500|3|50|szt|15000"
                << "7|KARTA";
            // Turns the same document into layout 1, where the quantity is 3 with no decimals and
            // still comes to 30000. The total stays 315 though only the line of 240 is left: the
            // import stores the total as read and does not compare it with the lines.
            spec.layout = 1;
            spec.lines.pop_back();
            spec.lines.front().quantity = 3;
            QTest::newRow("layout 1: code 7 is VOUCHER")
                << spec << layout(1) << "1|" + kPath + "|123|0|NULL|42|258|2024-01-15 10:00:00|315|NULL|NULL|NULL|Anna"
                << "1|0|0|258|NULL|42|1|2048|240|2024-01-15 10:00:00|1|1|Bułka|" + kPath + "|3|0|80|szt|30000"
                << "7|VOUCHER";
        }
        {
            SaleDocumentSpec spec = receipt();
            // A sign lost in reading the price, the value, the payment or the total would show up
            // as a large positive number.
            spec.lines = {{'a', QStringLiteral("Zwrot"), 0, -250, 1, 0, -250, 0, QStringLiteral("szt")}};
            spec.payments = {{0, -250, QString()}};
            spec.total = -250;
            QTest::newRow("negative amounts keep their sign")
                << spec << layout(1) << "1|" + kPath + "|123|0|NULL|42|258|2024-01-15 10:00:00|-250|NULL|NULL|NULL|Anna"
                << "1|0|0|258|NULL|42|0|8960|-250|2024-01-15 10:00:00|1|1|Zwrot|" + kPath + "|1|0|-250|szt|10000"
                << "0|GOTÓWKA";
        }
    }

    void documents()
    {
        QFETCH(SaleDocumentSpec, spec);
        QFETCH(R7DeviceDescription, device);
        QFETCH(QString, document);
        QFETCH(QString, sale);
        QFETCH(QString, payments);
        QVERIFY2(import(testkit::saleDocument(spec), device), qPrintable(m_index->lastError()));
        // A successful import has to leave the error text empty as well, since the tests tell a
        // database error from other failures by that text.
        QVERIFY(m_index->lastError().isEmpty());
        QCOMPARE(rows(file(), kDocumentColumns), document);
        // The file date is kept in UTC, unlike the document date in Polish time, so its expected
        // value depends on the zone the test runs in.
        QCOMPARE(rows(file(), QStringLiteral("SELECT filedate FROM documents;")), utcText(local(2024, 1, 15, 10, 5)));
        QCOMPARE(rows(file(), kSaleColumns), sale);
        QCOMPARE(rows(file(), kPaymentColumns), payments);
        // The import must leave these columns NULL; a 0 written there would be counted.
        QCOMPARE(rows(file(), QStringLiteral("SELECT count(*) FROM sale WHERE recidxe IS NOT NULL OR totalvalue IS NOT "
                                             "NULL OR discounts IS NOT NULL OR prepaidvalue IS NOT NULL;")),
                 QStringLiteral("0"));
    }

    // The expected value is the quantity times 10 to the power of 4 minus the places, cut to a
    // whole number: 1234567 with 6 places is divided by 100 and gives 12345.
    void fourPlaceQuantity_data()
    {
        QTest::addColumn<qint64>("quantity");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<qint64>("norm");
        QTest::newRow("1500 with 3 places") << qint64(1500) << 3 << qint64(15000);
        QTest::newRow("1234567 with 6 places") << qint64(1234567) << 6 << qint64(12345);
        QTest::newRow("4 places") << qint64(12345) << 4 << qint64(12345);
        // The exact result is -1234.5; rounding down would give -1235.
        QTest::newRow("-12345 with 5 places truncates towards zero") << qint64(-12345) << 5 << qint64(-1234);
        // The divisor is 10 to the power of 18, which still fits into 64 bits. With 30 places it
        // would be 10 to the power of 26, which does not, and the answer must still be 0 rather
        // than an overflowed number.
        QTest::newRow("22 places") << qint64(499999999999) << 22 << qint64(0);
        QTest::newRow("30 places") << qint64(499999999999) << 30 << qint64(0);
        // 255 is the largest value the one-byte decimals field can hold.
        QTest::newRow("255 places") << qint64(5) << 255 << qint64(0);
    }

    void fourPlaceQuantity()
    {
        QFETCH(qint64, quantity);
        QFETCH(int, decimals);
        QFETCH(qint64, norm);
        // Both kinds of line are imported under one path, so the second import replaces the first
        // and the query returns a single row.
        for (char record : {'a', 'J'}) {
            SaleDocumentSpec spec = receipt();
            spec.lines = {{record, QStringLiteral("Towar"), 0, 100, quantity, quint8(decimals), 100, 0, QString()}};
            QVERIFY(import(testkit::saleDocument(spec), layout(2)));
            QCOMPARE(rows(file(), QStringLiteral("SELECT quantity, quantitydiv, quantitynorm FROM sale;")),
                     QStringLiteral("%1|%2|%3").arg(quantity).arg(decimals).arg(norm));
        }
    }

    void undatedTextDocument()
    {
        const QDateTime summer = local(2024, 7, 1, 12, 0);
        // Volume 2 comes from the argument and document number 5 from the file name. A text
        // document has no date of its own, so its date is NULL and not the file date.
        QVERIFY(import(testkit::textDocument(QStringLiteral("Raport serwisowy")), layout(1),
                       QStringLiteral("2/EJ0/DOC/0/00/00/00000005.BIN"), summer, 2));
        QCOMPARE(rows(file(), QStringLiteral("SELECT volumeno, docid, doctype, docdate, totalvalue, filedate FROM "
                                             "documents;")),
                 QStringLiteral("2|5|261|NULL|NULL|") + utcText(summer));
        QCOMPARE(rows(file(), QStringLiteral("SELECT count(*) FROM sale;")), QStringLiteral("0"));
    }

    // Without a header the document has no date: its lines take the file
    // date as the caller gave it, while the document keeps it in UTC.
    void headerlessLinesTakeTheLocalFileDate()
    {
        testkit::SaleDocumentSpec spec = receipt();
        QByteArray bytes = testkit::saleDocument(spec);
        // Bytes 4 and 5 of a record hold its length, high byte first, with the header counted in.
        // The casts to quint8 matter because a char of 0x80 or more may be negative and would
        // spoil the sum.
        const int headerLength = (quint8(bytes.at(4)) << 8) | quint8(bytes.at(5));
        // The header is the first record, so cutting off its whole length leaves the data starting
        // cleanly at the next one.
        bytes.remove(0, headerLength);
        const QDateTime winter = local(2024, 1, 15, 10, 5);
        QVERIFY(import(bytes, layout(1), kPath, winter));
        QCOMPARE(rows(file(), QStringLiteral("SELECT doctype, docdate, filedate FROM documents;")),
                 QStringLiteral("0|NULL|") + utcText(winter));
        // DISTINCT gives one row only if the three lines carry the same date, so this checks them
        // together.
        QCOMPARE(rows(file(), QStringLiteral("SELECT DISTINCT saledate FROM sale;")),
                 QStringLiteral("2024-01-15 10:05:00"));
    }

    // A file time in seconds gives the rows its local date would give: the
    // document's file date in UTC, the undated lines' date in local time (the
    // date tool's reading of the instant), also around the clock changes, at
    // the epoch and past 2037.
    void fileSecondsGiveTheRowsOfTheirLocalDate_data()
    {
        QTest::addColumn<qint64>("seconds");
        // 09:05 UTC on 2024-01-15, which is 10:05 in Warsaw; the summer value is 12:00 UTC on
        // 2024-07-01.
        QTest::newRow("winter") << qint64(1705309500);
        QTest::newRow("summer") << qint64(1719835200);
        // The last second before the Warsaw clocks jump: 01:59:59, followed in the next row by
        // 03:00:00.
        QTest::newRow("before the spring change") << qint64(1711846799);
        QTest::newRow("after the spring change") << qint64(1711846800);
        // This row and the next are an hour apart but read the same, 02:30, on Warsaw clocks. Only
        // the UTC file date tells them apart, so a conversion by way of the local text would get
        // one of them wrong.
        QTest::newRow("first 02:30 of the autumn change") << qint64(1729989000);
        QTest::newRow("second 02:30 of the autumn change") << qint64(1729992600);
        // Zero seconds is a real date and must not be taken for a missing one.
        QTest::newRow("the epoch") << qint64(0);
        // 200 days after the start of 2038 is beyond the range of signed 32-bit seconds.
        QTest::newRow("past 2037") << qint64(2145916800) + 86400 * 200;
        QTest::newRow("before the epoch") << qint64(-86400);
    }

    void fileSecondsGiveTheRowsOfTheirLocalDate()
    {
        QFETCH(qint64, seconds);
        QByteArray bytes = testkit::saleDocument(receipt());
        const int headerLength = (quint8(bytes.at(4)) << 8) | quint8(bytes.at(5));
        bytes.remove(0, headerLength);
        const QString other = QStringLiteral("1/EJ0/DOC/0/00/01/00000124.BIN");
        // One instant goes in once as seconds and once as a local date. The different paths let
        // both documents stand side by side, so their rows can be compared.
        QVERIFY(m_index->AddFile(bytes, kPath, 1, seconds, layout(1)));
        QVERIFY(m_index->AddFile(bytes, other, 1, QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime), layout(1)));
        // Puts both dates into one text, "UTC file date|local line date". If the lines had
        // different dates, the list would hold more than one and the comparison would fail.
        const QString byPath = QStringLiteral("SELECT (SELECT filedate FROM documents WHERE filepath='%1') || '|' || "
                                              "(SELECT group_concat(DISTINCT saledate) FROM sale WHERE filepath='%1');");
        const QString fromSeconds = rows(file(), byPath.arg(kPath));
        QCOMPARE(fromSeconds, rows(file(), byPath.arg(other)));
        // Outside this range the two imports are compared only with each other, not with the date
        // tool.
        if (seconds >= 0 && seconds < 2145916800) {
            const auto date = [seconds](const QStringList &zone) {
                QProcess tool;
                tool.start(QStringLiteral("date"),
                           zone + QStringList { QStringLiteral("-d"), QStringLiteral("@%1").arg(seconds),
                                                QStringLiteral("+%F %T") });
                tool.waitForFinished();
                return QString::fromLatin1(tool.readAllStandardOutput()).trimmed();
            };
            // The first call forces UTC; the second passes no zone option, so the tool uses that
            // of the test.
            QCOMPARE(fromSeconds, date({ QStringLiteral("-u") }) + QLatin1Char('|') + date({}));
        }
    }

    void reimportLeavesNoOrphanRows()
    {
        SaleDocumentSpec first = receipt();
        QVERIFY(import(testkit::saleDocument(first), builtIn(104)));
        SaleDocumentSpec second = receipt();
        // Keeps only the first line. A row left from the first import would therefore show as an
        // extra name.
        second.lines.erase(second.lines.begin() + 1, second.lines.end());
        second.payments = {{2, 1598, QStringLiteral("Visa")}};
        QVERIFY(import(testkit::saleDocument(second), builtIn(104)));
        QVERIFY(import(testkit::saleDocument(receipt()), builtIn(104), QStringLiteral("1/EJ0/DOC/0/00/01/00000124.BIN")));

        QCOMPARE(rows(file(), QStringLiteral("SELECT count(*) FROM documents WHERE filepath='%1';").arg(kPath)),
                 QStringLiteral("1"));
        QCOMPARE(rows(file(), QStringLiteral("SELECT group_concat(name) FROM sale WHERE filepath='%1';").arg(kPath)),
                 QStringLiteral("Masło ekstra"));
        // A full-text entry carries the id of its sale row. Comparing the two lists finds entries
        // that outlived their row as well as rows without an entry.
        QCOMPARE(rows(file(), QStringLiteral("SELECT group_concat(rowid) FROM (SELECT rowid FROM textindex WHERE "
                                             "textindex MATCH 'masło' ORDER BY rowid);")),
                 rows(file(), QStringLiteral("SELECT group_concat(id) FROM (SELECT id FROM sale WHERE name LIKE "
                                             "'Masło%' ORDER BY id);")));
        QCOMPARE(rows(file(), QStringLiteral("SELECT count(*) FROM textindex WHERE textindex MATCH 'masło';")),
                 QStringLiteral("2"));
        QCOMPARE(rows(file(), QStringLiteral("SELECT count(*) FROM paydocs WHERE id_document NOT IN (SELECT id FROM "
                                             "documents);")),
                 QStringLiteral("0"));
        // One link from the shortened document and two from the other path; the receipt's payment
        // of 0 has none.
        QCOMPARE(rows(file(), QStringLiteral("SELECT count(*) FROM paydocs;")), QStringLiteral("3"));
        // The form made by the first import is reused, not duplicated.
        QCOMPARE(rows(file(), QStringLiteral("SELECT count(*) FROM payforms WHERE payname='KARTA Visa';")),
                 QStringLiteral("1"));
        // The command compares the full-text index with its content and prints an error on a
        // mismatch, so empty output means they agree.
        QCOMPARE(cli(file(), QStringLiteral("INSERT INTO textindex(textindex) VALUES('integrity-check');")),
                 QString());
    }

    // Inside a transaction the writer skips a path's removals while the index
    // was empty and the path is new to it, and keeps the payment forms it has
    // read. Each row is a sequence of steps that must still replace, link and
    // forget as the per-document statements alone would:
    // b begin, c commit, r roll back, x clearAll, 1 and 2 the two versions of
    // one path, o another path, f another connection adds "KARTA Mastercard".
    void replacementInsideTransactions_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("lastNames");
        QTest::addColumn<QString>("forms"); // of the path's payments
        const QString first = QStringLiteral("Masło ekstra,coca-cola 0.5l,Chleb");
        const QString firstForms = QStringLiteral("2|KARTA Visa\n9|GOTÓWKA");
        const QString second = QStringLiteral("Masło ekstra");
        const QString secondForms = QStringLiteral("2|KARTA Mastercard");
        // The index is empty at the start, but the path is no longer new when its second version
        // arrives, so the removal may not be skipped then.
        QTest::newRow("empty index, one path twice") << "bo12c" << second << secondForms;
        // The rows were committed before the second transaction began. It must not rely on what
        // the first one knew about an empty index.
        QTest::newRow("path added by an earlier transaction") << "b1cb2c" << second << secondForms;
        QTest::newRow("path added outside any transaction") << "1b2c" << second << secondForms;
        QTest::newRow("rows of another path only") << "ob2c" << second << secondForms;
        // Clearing inside the transaction makes the index empty again, yet the path added after
        // that has to count as present.
        QTest::newRow("cleared, then one path twice") << "b1x12c" << second << secondForms;
        // After the rollback the path and its payment forms are gone. Remembered form ids would
        // link the new payments to rows that no longer exist.
        QTest::newRow("rolled back, then one path twice") << "b1rb12c" << second << secondForms;
        QTest::newRow("back to the first version") << "b12o1c" << first << firstForms;
        // The form is added between two transactions. The second must find it in the database;
        // relying on the forms read earlier would create it a second time.
        QTest::newRow("form added by another connection") << "b1cfb2c" << second << secondForms;
    }

    void replacementInsideTransactions()
    {
        QFETCH(QString, steps);
        QFETCH(QString, lastNames);
        QFETCH(QString, forms);
        SaleDocumentSpec second = receipt();
        second.lines.erase(second.lines.begin() + 1, second.lines.end());
        // A different card name than in the receipt, so the forms linked at the end show which
        // version of the document is in place.
        second.payments = {{2, 1598, QStringLiteral("Mastercard")}};
        const QString other = QStringLiteral("1/EJ0/DOC/0/00/01/00000124.BIN");
        // The steps run one by one, and a failing one ends the test at once. An import before 'b'
        // or after 'c' runs outside a transaction.
        for (const QChar step : steps) {
            switch (step.toLatin1()) {
            case 'b': m_index->startTransaction(); break;
            case 'c': QVERIFY(m_index->commitTransaction()); break;
            case 'r': QVERIFY(m_index->rollbackTransaction()); break;
            case 'x': QVERIFY(m_index->clearAll()); break;
            case '1': QVERIFY(import(testkit::saleDocument(receipt()), builtIn(104))); break;
            case '2': QVERIFY(import(testkit::saleDocument(second), builtIn(104))); break;
            case 'o': QVERIFY(import(testkit::saleDocument(receipt()), builtIn(104), other)); break;
            case 'f':
                // A second connection can write here because the row that uses this step commits
                // first.
                QCOMPARE(cli(file(), QStringLiteral("INSERT INTO payforms(paytype,payname) VALUES (2,'KARTA Mastercard');")),
                         QString());
                break;
            }
        }
        QCOMPARE(rows(file(), QStringLiteral("SELECT count(*) FROM documents WHERE filepath='%1';").arg(kPath)),
                 QStringLiteral("1"));
        QCOMPARE(rows(file(), QStringLiteral("SELECT group_concat(name) FROM (SELECT name FROM sale WHERE filepath='%1' "
                                             "ORDER BY id);").arg(kPath)),
                 lastNames);
        QCOMPARE(rows(file(), QStringLiteral("SELECT group_concat(rowid) FROM (SELECT rowid FROM textindex WHERE "
                                             "textindex MATCH 'masło' ORDER BY rowid);")),
                 rows(file(), QStringLiteral("SELECT group_concat(id) FROM (SELECT id FROM sale WHERE name LIKE "
                                             "'Masło%' ORDER BY id);")));
        QCOMPARE(rows(file(), QStringLiteral("SELECT count(*) FROM paydocs WHERE id_document NOT IN (SELECT id FROM "
                                             "documents);")),
                 QStringLiteral("0"));
        // Every payment of the path's document is linked, to one form per name.
        QCOMPARE(rows(file(), QStringLiteral("SELECT p.paytype, p.payname FROM paydocs d JOIN payforms p ON p.id = "
                                             "d.id_payform JOIN documents c ON c.id = d.id_document WHERE c.filepath="
                                             "'%1' ORDER BY p.paytype, p.payname;").arg(kPath)),
                 forms);
        // Lists only forms that occur more than once, so no output means no duplicates.
        QCOMPARE(rows(file(), QStringLiteral("SELECT count(*) FROM payforms GROUP BY paytype, payname HAVING count(*) > 1;")),
                 QString());
        QCOMPARE(cli(file(), QStringLiteral("INSERT INTO textindex(textindex) VALUES('integrity-check');")),
                 QString());
    }

    void fullTextOptions_data()
    {
        QTest::addColumn<QString>("match");
        QTest::addColumn<QString>("names");
        QTest::newRow("diacritics match") << "'masło'" << "Masło ekstra";
        // The search finds nothing, and group_concat over no rows is NULL, which rows() prints as
        // text.
        QTest::newRow("diacritics are kept") << "'maslo'" << "NULL";
        // The inner double quotes make it a phrase, and the hyphen then reaches the tokenizer as
        // part of the word. Without them the query itself fails, as the test after this one shows.
        QTest::newRow("hyphen inside a token") << "'\"coca-cola\"'" << "coca-cola 0.5l";
        QTest::newRow("full stop inside a token") << "'\"0.5l\"'" << "coca-cola 0.5l";
        QTest::newRow("two-letter prefix") << "'ma*'" << "Masło ekstra";
        QTest::newRow("six-letter prefix") << "'ekstra*'" << "Masło ekstra";
    }

    void fullTextOptions()
    {
        QFETCH(QString, match);
        QFETCH(QString, names);
        QVERIFY(import(testkit::saleDocument(receipt()), builtIn(104)));
        QCOMPARE(rows(file(), QStringLiteral("SELECT group_concat(s.name) FROM textindex t JOIN sale s ON s.id = t.rowid "
                                             "WHERE textindex MATCH %1;")
                                  .arg(match)),
                 names);
    }

    // The query parser reads a bare hyphen as syntax before the tokenizer sees it. Code that
    // builds a search from typed text therefore has to quote it.
    void unquotedHyphenIsAQueryError()
    {
        QVERIFY(import(testkit::saleDocument(receipt()), builtIn(104)));
        const CliResult result
            = sqlite3(file(), QStringLiteral("SELECT rowid FROM textindex WHERE textindex MATCH 'coca-cola';"));
        QVERIFY(result.exitCode != 0);
    }

    void pathsAreStoredVerbatim()
    {
        // Contains a quote that would end an SQL text, a second statement, the LIKE wildcards and
        // letters outside ASCII. None may change a statement or be altered in the row.
        const QString path = QStringLiteral("1/EJ0/DOC/0/00/01/00000077.BIN'); DROP TABLE sale; -- \"%_ żółć");
        QVERIFY(import(testkit::saleDocument(receipt()), builtIn(104), path));
        // The second import must find the first by exactly the same path, or two documents and six
        // lines would be counted.
        QVERIFY(import(testkit::saleDocument(receipt()), builtIn(104), path));
        QCOMPARE(rows(file(), QStringLiteral("SELECT DISTINCT filepath FROM documents;")), path);
        QCOMPARE(rows(file(), QStringLiteral("SELECT DISTINCT filepath FROM sale;")), path);
        QCOMPARE(rows(file(), QStringLiteral("SELECT count(*), docid FROM documents;")), QStringLiteral("1|77"));
        QCOMPARE(rows(file(), QStringLiteral("SELECT count(*) FROM sale;")), QStringLiteral("3"));
    }

    void documentNumberFromPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("docid");
        QTest::newRow("cache path") << "3/EJ0/DOC/0/00/01/00000123.BIN" << 123;
        // The number ends at the first full stop, not the last, so 00000045.BIN.bak gives 45.
        QTest::newRow("extra extensions") << "EJ0/DOC/0/00/01/00000045.BIN.bak" << 45;
        QTest::newRow("not a number") << "EJ0/DOC/0/00/01/ABC.BIN" << 0;
        // Only the last part of the path counts: the 12 in front is ignored and "x" is not a
        // number, which gives 0.
        QTest::newRow("digits in folders only") << "12/EJ0/x.BIN" << 0;
    }

    void documentNumberFromPath()
    {
        QFETCH(QString, path);
        QFETCH(int, docid);
        QVERIFY(import(testkit::textDocument(QStringLiteral("x")), layout(1), path));
        QCOMPARE(rows(file(), QStringLiteral("SELECT docid FROM documents;")), QString::number(docid));
    }

    void unparsableFileWritesNothing()
    {
        testkit::JournalDocumentWriter writer;
        // A correct header followed by bytes that do not form a record. The import must refuse the
        // file as a whole instead of storing the part it could read.
        writer.header(0, 'A', 0).raw(QByteArray(20, 'x'));
        QVERIFY(!import(writer.bytes(), layout(1)));
        // An unreadable file returns false with no error text. The caller can tell it from a
        // failed statement, which sets one.
        QVERIFY(m_index->lastError().isEmpty());
        QCOMPARE(rows(file(), QStringLiteral("SELECT count(*) FROM documents;")), QStringLiteral("0"));
    }

    void rolledBackImportsLeaveNoRows()
    {
        m_index->startTransaction();
        QVERIFY(import(testkit::saleDocument(receipt()), builtIn(104)));
        QVERIFY(import(testkit::saleDocument(receipt()), builtIn(104), QStringLiteral("1/EJ0/DOC/0/00/01/00000124.BIN")));
        // The rollback has to take back the payment forms and the full-text entries as well as the
        // documents, which the checks below cover table by table.
        QVERIFY(m_index->rollbackTransaction());
        for (const char *table : {"documents", "sale", "paydocs", "payforms"})
            QCOMPARE(rows(file(), QStringLiteral("SELECT count(*) FROM %1;").arg(QLatin1String(table))),
                     QStringLiteral("0"));
        QCOMPARE(rows(file(), QStringLiteral("SELECT count(*) FROM textindex WHERE textindex MATCH 'masło';")),
                 QStringLiteral("0"));
    }

    void clearAllAfterImportsEmptiesTheIndex()
    {
        QVERIFY(import(testkit::saleDocument(receipt()), builtIn(104)));
        // The other device type names code 9 differently, so the form table holds more than the
        // forms of one device when it is cleared.
        QVERIFY(import(testkit::saleDocument(receipt()), builtIn(102), QStringLiteral("1/EJ0/DOC/0/00/01/00000124.BIN")));
        QVERIFY(m_index->clearAll());
        for (const char *table : {"documents", "sale", "paydocs", "payforms"})
            QCOMPARE(rows(file(), QStringLiteral("SELECT count(*) FROM %1;").arg(QLatin1String(table))),
                     QStringLiteral("0"));
        QCOMPARE(rows(file(), QStringLiteral("SELECT count(*) FROM textindex WHERE textindex MATCH 'masło';")),
                 QStringLiteral("0"));
        // Clearing must keep the version information, or the emptied file would no longer be
        // accepted as an index.
        QVERIFY(R7ProtMem::checkDatabaseVersion(m_dir.path(), nullptr));
        // The next import starts a clean index.
        QVERIFY(import(testkit::saleDocument(receipt()), builtIn(104)));
        QCOMPARE(cli(file(), QStringLiteral("INSERT INTO textindex(textindex) VALUES('integrity-check');")), QString());
    }

    // A row of the file's earlier import that cannot go fails the file: its
    // rows would otherwise stand twice.
    void failedRemovalFailsTheFile()
    {
        QVERIFY(import(testkit::saleDocument(receipt()), builtIn(104)));
        // The trigger blocks the removal of the old document row, which is the first thing a new
        // import of the same path needs.
        QVERIFY(cli(file(), QStringLiteral("CREATE TRIGGER keep BEFORE DELETE ON documents BEGIN SELECT "
                                           "RAISE(ABORT, 'kept'); END;"))
                    .isEmpty());
        LogCapture log(16);
        QVERIFY(!import(testkit::saleDocument(receipt()), builtIn(104)));
        QVERIFY(m_index->lastError().contains(QStringLiteral("kept")));
        QCOMPARE(log.linesContaining(QStringLiteral("Remove failed: kept")).size(), 1);
        // The one row left is that of the first import: the failed one neither removed it nor
        // added its own.
        QCOMPARE(rows(file(), QStringLiteral("SELECT count(*) FROM documents;")), QStringLiteral("1"));
    }

    void failedDocumentRowIsReported()
    {
        QVERIFY(cli(file(), QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON documents BEGIN SELECT "
                                           "RAISE(ABORT, 'refused'); END;"))
                    .isEmpty());
        LogCapture log(16);
        QVERIFY(!import(testkit::saleDocument(receipt()), builtIn(104)));
        // The text for the user starts with a fixed Polish sentence and ends with SQLite's own
        // reason, so both parts are checked.
        QVERIFY2(m_index->lastError().startsWith(QStringLiteral("Błąd wykonania zapytania do bazy danych: ")),
                 qPrintable(m_index->lastError()));
        QVERIFY(m_index->lastError().contains(QStringLiteral("refused")));
        QCOMPARE(log.linesContaining(QStringLiteral("Execute error: ")).size(), 1);
        // The sale lines refer to their document, so none may be written once its row is refused.
        QCOMPARE(rows(file(), QStringLiteral("SELECT count(*) FROM sale;")), QStringLiteral("0"));
    }

    void failedSaleRowFailsTheFile()
    {
        // The trigger fires on the third line only, when the document and two lines have already
        // been accepted. A failure this late must still fail the file.
        QVERIFY(cli(file(), QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON sale WHEN NEW.name = 'Chleb' BEGIN "
                                           "SELECT RAISE(ABORT, 'no bread'); END;"))
                    .isEmpty());
        LogCapture log(16);
        QVERIFY(!import(testkit::saleDocument(receipt()), builtIn(104)));
        QVERIFY(m_index->lastError().contains(QStringLiteral("no bread")));
        QCOMPARE(log.linesContaining(QStringLiteral("Sale query execute error: ")).size(), 1);
        // The next file starts with a clean error text.
        QVERIFY(import(testkit::textDocument(QStringLiteral("x")), layout(1), QStringLiteral("EJ0/DOC/0/00/00/1.BIN")));
        QVERIFY(m_index->lastError().isEmpty());
    }

    // Inside a transaction a failed statement fails the transaction. SQLite
    // may have rolled it back by itself (a full disk does, like the trigger
    // here): the files after it must not commit one by one, and the commit
    // keeps nothing and says why.
    void failedStatementFailsTheWholeTransaction_data()
    {
        // This text is put straight into the RAISE() call of the trigger: the action comes first,
        // then the message.
        QTest::addColumn<QString>("raise");
        QTest::addColumn<QString>("reason");
        // SQLite's English message for a full disk must reach the user in Polish, whereas the text
        // of the other row is passed on as it is.
        QTest::newRow("SQLite rolled back by itself (full disk)") << "ROLLBACK, 'database or disk is full'"
                                                                   << "brak miejsca na dysku";
        QTest::newRow("the statement alone failed") << "ABORT, 'no bread'"
                                                    << "no bread";
    }

    void failedStatementFailsTheWholeTransaction()
    {
        QFETCH(QString, raise);
        QFETCH(QString, reason);
        QVERIFY(cli(file(), QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON sale WHEN NEW.name = 'Chleb' BEGIN "
                                           "SELECT RAISE(%1); END;").arg(raise))
                    .isEmpty());
        LogCapture log(16);
        m_index->startTransaction();
        // This document is imported without error before the failure, so the final count of 0
        // shows that it is lost with the rest of the transaction.
        QVERIFY(import(testkit::textDocument(QStringLiteral("x")), layout(1), QStringLiteral("EJ0/DOC/0/00/00/1.BIN")));
        QVERIFY(!import(testkit::saleDocument(receipt()), builtIn(104)));
        QVERIFY(m_index->transactionFailed());
        // Nothing is wrong with this document; it is refused because the transaction has already
        // failed. If SQLite had ended the transaction by itself, the row would otherwise be
        // committed on its own.
        QVERIFY(!import(testkit::textDocument(QStringLiteral("y")), layout(1), QStringLiteral("EJ0/DOC/0/00/00/2.BIN")));
        QVERIFY(!m_index->fixTime(builtIn(104)));
        QVERIFY(!m_index->commitTransaction());
        QVERIFY2(m_index->lastError().contains(reason), qPrintable(m_index->lastError()));
        // The failed commit also ends the failed state, so the index can be used for a new
        // transaction.
        QVERIFY(!m_index->transactionFailed());
        QCOMPARE(rows(file(), QStringLiteral("SELECT count(*) FROM documents;")), QStringLiteral("0"));
        QCOMPARE(rows(file(), QStringLiteral("SELECT count(*) FROM sale;")), QStringLiteral("0"));
    }

    void paymentWithoutNameIsNotLinked()
    {
        SaleDocumentSpec spec = receipt();
        // Four cases: an unknown code without a text, the same code with one, and two payments
        // that come to the same form, "KARTA". Two links are expected, one for each named form.
        spec.payments = {{12, 100, QString()}, {12, 200, QStringLiteral("Bon")}, {2, 300, QString()},
                         {2, 400, QString()}};
        LogCapture log(16);
        QVERIFY(import(testkit::saleDocument(spec), builtIn(104)));
        // An unknown code with a text gets a leading blank; without a text its empty name is refused.
        QCOMPARE(rows(file(), kPaymentColumns), QStringLiteral("2|KARTA\n12| Bon"));
        // Neither the form without a name nor the second payment of one form
        // is a failed statement.
        QCOMPARE(log.linesContaining(QStringLiteral("Execute error: ")).size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestProtMemImport)
#include "tst_protmemimport.moc"
