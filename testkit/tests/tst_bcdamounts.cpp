/*
 * Checks the packed decimal encoders bcd6 and bcd12, which write an amount as 12 or 24 decimal
 * digits, two to a byte. Negative amounts are in ten's complement: -100 in twelve digits is 10^12
 * - 100 = 999999999900. Rows compare both widths for the same amount, and the last test runs each
 * encoder in a child process, as a value out of range has to end the process.
 */
#include "BcdAmounts.h"
#include "StderrCapture.h"

#include <QtTest>

class BcdAmountsTest : public QObject
{
    Q_OBJECT
private slots:
    void encodes_data()
    {
        QTest::addColumn<qint64>("units");
        QTest::addColumn<QByteArray>("six");
        QTest::addColumn<QByteArray>("twelve");

        QTest::newRow("zero") << qint64(0) << QByteArray::fromHex("000000000000")
                              << QByteArray::fromHex("000000000000000000000000");
        QTest::newRow("1234,56") << qint64(123456) << QByteArray::fromHex("000000123456")
                                 << QByteArray::fromHex("000000000000000000123456");
        QTest::newRow("-1,00") << qint64(-100) << QByteArray::fromHex("999999999900")
                               << QByteArray::fromHex("999999999999999999999900");
        // Twelve digits hold -5*10^11 to 5*10^11 - 1, so a first digit of 5 or more marks a
        // negative amount.
        QTest::newRow("largest") << qint64(499999999999) << QByteArray::fromHex("499999999999")
                                 << QByteArray::fromHex("000000000000499999999999");
        // The wider form extends the sign, with nines in front of a negative amount and zeros in
        // front of a positive one.
        QTest::newRow("smallest") << qint64(-500000000000) << QByteArray::fromHex("500000000000")
                                  << QByteArray::fromHex("999999999999500000000000");
    }

    void encodes()
    {
        QFETCH(qint64, units);
        QFETCH(QByteArray, six);
        QFETCH(QByteArray, twelve);
        QCOMPARE(testkit::bcd6(units), six);
        QCOMPARE(testkit::bcd12(units), twelve);
    }

    void twelveDigitsAndBeyond()
    {
        // 10^23 does not fit 64 bits and C++ has no 128-bit literal, so it is built as 10^11 *
        // 10^12.
        const __int128 e23 = __int128(100000000000LL) * 1000000000000LL;
        QCOMPARE(testkit::bcd12(5 * e23 - 1), QByteArray::fromHex("499999999999999999999999"));
        QCOMPARE(testkit::bcd12(-5 * e23), QByteArray::fromHex("500000000000000000000000"));
    }

    // Out of range is a mistake in the test: it must stop, not wrap.
    void outOfRangeStops()
    {
        // The default handler, not the test's, so the message lands on stderr.
        const testkit::ChildResult six = testkit::runInChild([] {
            qInstallMessageHandler(nullptr);
            testkit::bcd6(500000000000LL);
        });
        // The value passed is one above the largest row; the second child goes one below -5*10^23.
        QVERIFY(six.exitCode != 0);
        QVERIFY(six.stdErr.contains("bcd6"));
        const testkit::ChildResult twelve = testkit::runInChild([] {
            qInstallMessageHandler(nullptr);
            testkit::bcd12(__int128(-500000000000LL) * 1000000000000LL - 1);
        });
        QVERIFY(twelve.exitCode != 0);
        QVERIFY(twelve.stdErr.contains("bcd12"));
    }
};

QTEST_GUILESS_MAIN(BcdAmountsTest)
#include "tst_bcdamounts.moc"
