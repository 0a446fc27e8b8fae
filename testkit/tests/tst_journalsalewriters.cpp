/*
 * Checks byte for byte that ts::payload turns filled-in records into the reference payloads held
 * in salefixture. One slot builds a table of written and expected bytes, and Qt Test then runs the
 * comparing slot once for each row. A payload is made at the moment its row is added, so some
 * records are changed and used again for a later row, and the order of assignments and rows
 * matters.
 */
#include "JournalSaleRecords.h"
#include "SaleFixtures.h"

#include <QtTest>

namespace ts = testkit::sale;
using ts::Form;

// testkit's typed writers against hand-made payloads typed from the record
// tables, so writer and reader are never checked only against each other.
class JournalSaleWritersTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test finds this slot by its name, the test's name plus _data, and runs it first. Each row
    // must fill the columns in the order in which they are added here.
    void writersMatchHandMadeBytes_data()
    {
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QByteArray>("handMade");

        ts::RecA header;
        header.kind = 1;
        header.fiscalMark = 1;
        header.number = 12345;
        // Four different bytes, so a wrong byte order would show.
        header.seconds = 0x2B4C5D6E;
        header.deviceNumber = QStringLiteral("ABC12345678901");
        header.registerId = QStringLiteral("1");
        header.cashier = QStringLiteral("Kasjer");
        header.nip = QStringLiteral("5260001246");
        header.printFlags = 2;
        QTest::newRow("A layout 0, 85 bytes") << ts::payload(header, 0, Form::Alternative)
                                              << salefixture::shortHeaderA();

        ts::Recj payment;
        payment.kind = 2;
        payment.amount = 1234;
        payment.name = QStringLiteral("Karta");
        payment.currency = QStringLiteral("PLN");
        payment.secondAmount = 50;
        QTest::newRow("j 47 bytes") << ts::payload(payment, 0) << salefixture::payment47();
        // Set after the 47-byte row has been written. The alternative form is two bytes longer,
        // and the different values 7 and 8 would reveal a swap.
        payment.prefix1 = 7;
        payment.prefix2 = 8;
        QTest::newRow("j 49 bytes") << ts::payload(payment, 0, Form::Alternative) << salefixture::payment49();

        ts::Recx foreign;
        // The amounts agree with each other: 1000 * 43210 / 10000 = 4321, with the rate read to
        // four decimals.
        foreign.foreignAmount = 1000;
        foreign.rate = 43210;
        foreign.code = QStringLiteral("EUR");
        foreign.baseAmount = 4321;
        foreign.name = QStringLiteral("Euro");
        foreign.baseCurrency = QStringLiteral("PLN");
        QTest::newRow("x 54 bytes") << ts::payload(foreign, 0) << salefixture::foreign54();
        foreign.prefix1 = 1;
        foreign.prefix2 = 2;
        QTest::newRow("x 56 bytes") << ts::payload(foreign, 0, Form::Alternative) << salefixture::foreign56();

        ts::RecVQ advance;
        advance.number = 0x4E723120;
        advance.text = QStringLiteral("Zaliczka");
        advance.flag = 5;
        advance.kind = 3;
        advance.amount1 = 10000;
        advance.amount3 = 5000;
        advance.flag2 = 9;
        QTest::newRow("Q layout 2") << ts::payload(advance, 2, 'Q') << salefixture::advance();
        // The V payload equals the Q payload without its first four bytes, so one fixture serves
        // both.
        QTest::newRow("V layout 2") << ts::payload(advance, 2, 'V') << salefixture::advance().mid(4);

        ts::Recu relief;
        // The single-byte fields get different values, so a field written in the wrong place
        // changes the result.
        relief.b1 = 0x11;
        relief.b0 = 1;
        relief.b2 = 0x12;
        relief.b3 = 0x13;
        relief.b4 = 0x14;
        relief.amountC = 1;
        relief.amountD = 1000;
        relief.amountA = 250;
        relief.flag = 0x15;
        relief.text = QStringLiteral("Ulga");
        relief.text2 = QStringLiteral("10%");
        relief.text3 = QStringLiteral("PLU");
        // The expected amounts are six bytes with two decimal digits in each, highest first: 1000
        // becomes 10 00 at the end and 250 becomes 02 50.
        QTest::newRow("u layout 1") << ts::payload(relief, 1)
                                    << salefixture::relief(1, "00 00 00 00 10 00", "00 00 00 00 02 50");

        // The number of extra bytes goes with the kind: six for 3, three for 1, two for 4, and
        // none for 0 and -1. The last two get the same text but have separate fixtures.
        QTest::newRow("b kind 3") << ts::payload(ts::Recb { 3, { 0x11, 0x12, 0x13, 0x14, 0x15, 0x16 }, "ABC" })
                                  << salefixture::barcode3();
        QTest::newRow("b kind 1") << ts::payload(ts::Recb { 1, { 0x11, 0x12, 0x13 }, "XY" }) << salefixture::barcode1();
        QTest::newRow("b kind 4") << ts::payload(ts::Recb { 4, { 0x11, 0x13 }, "Z" }) << salefixture::barcode4();
        QTest::newRow("b kind 0") << ts::payload(ts::Recb { 0, {}, "AB" }) << salefixture::barcode0();
        QTest::newRow("b kind -1") << ts::payload(ts::Recb { -1, {}, "AB" }) << salefixture::barcodeMinus1();

        QTest::newRow("0xA4") << ts::payload(ts::RecAx { 5, 6, QStringLiteral("Zw. art. 43\n\n") }, 20)
                              << salefixture::annotation();
    }

    void writersMatchHandMadeBytes()
    {
        QFETCH(QByteArray, written);
        QFETCH(QByteArray, handMade);
        // Hex text with spaces is equal exactly when the bytes are, and makes a mismatch readable
        // in the test log.
        QCOMPARE(written.toHex(' '), handMade.toHex(' '));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(JournalSaleWritersTest)
#include "tst_journalsalewriters.moc"
