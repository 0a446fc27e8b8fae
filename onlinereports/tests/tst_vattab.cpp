// VAT rate tables: toTab from rate words of any count and from a VAT-rate
// record, the rate labels and the short form of VatRate.

#include "R7VatTab.h"
#include "VatRate.h"

#include "R7fmRecordPTU.h"

#include <QtTest>

#include <cstring>

Q_DECLARE_METATYPE(std::vector<quint16>)

class VatTabTest : public QObject
{
    Q_OBJECT

private slots:
    // Short vectors are padded with "not in use"; codes past G are ignored.
    void fromVector_data()
    {
        QTest::addColumn<std::vector<quint16>>("codes");
        QTest::addColumn<QVector<quint16>>("expected");
        QTest::newRow("empty") << std::vector<quint16> {}
                               << QVector<quint16> { 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF };
        QTest::newRow("three") << std::vector<quint16> { 0x2300, 0x0800, 0xEEEE }
                               << QVector<quint16> { 0x2300, 0x0800, 0xEEEE, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF };
        QTest::newRow("seven") << std::vector<quint16> { 1, 2, 3, 4, 5, 6, 7 } << QVector<quint16> { 1, 2, 3, 4, 5, 6, 7 };
        QTest::newRow("nine") << std::vector<quint16> { 1, 2, 3, 4, 5, 6, 7, 8, 9 }
                              << QVector<quint16> { 1, 2, 3, 4, 5, 6, 7 };
    }
    void fromVector()
    {
        QFETCH(std::vector<quint16>, codes);
        QFETCH(QVector<quint16>, expected);
        const tVatTab tab = toTab(codes);
        for (int i = 0; i < 7; ++i)
            QCOMPARE(tab[i], expected[i]);
    }

    void fromRecord()
    {
        R7fmRecordPTU record;
        const quint16 codes[7] = { 0x2200, 0x0800, 0x0550, 0x0000, 0xEEEE, 0xFFFF, 0x0805 };
        for (int i = 0; i < 7; ++i)
            record.setVat(i, codes[i]);
        const tVatTab tab = toTab(record);
        QCOMPARE(std::memcmp(tab.rate, codes, sizeof codes), 0);
    }

    void copiedIntoRates()
    {
        // The engine copies a table into seven rates byte for byte.
        const tVatTab tab = toTab(std::vector<quint16> { 0x2300, 0xEEEE });
        VatRate rates[7];
        std::memcpy(static_cast<void *>(rates), &tab, sizeof tab);
        QCOMPARE(rates[0].toStringShort(true, true), QStringLiteral("23%"));
        QCOMPARE(rates[1].toStringShort(true, true), QStringLiteral("Zwolniona"));
        QCOMPARE(rates[2].toStringShort(true, true), QStringLiteral("Nieaktywna"));
    }

    void labels_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("label");
        QTest::newRow("23 %") << 0x2300 << "23%";
        QTest::newRow("5,50 %") << 0x0550 << "5,50%";
        QTest::newRow("8,05 %") << 0x0805 << "8,05%";
        QTest::newRow("0 %") << 0x0000 << "0%";
        QTest::newRow("exempt") << 0xEEEE << "Zwolniona";
        QTest::newRow("99,99 %") << 0x9999 << "99,99%";
        // Nibbles above 9 below 0xA0 count as 0; bytes from 0xA0 up as 10 x high + low.
        QTest::newRow("low nibble above 9") << 0x1B00 << "0%";
        QTest::newRow("high byte 0xA5") << 0xA500 << "105%";
        QTest::newRow("low byte 0x0A") << 0x080A << "8,00%";
        QTest::newRow("low byte 0xFF") << 0x23FF << "23,165%";
    }
    void labels()
    {
        QFETCH(int, code);
        QFETCH(QString, label);
        QCOMPARE(VatRate::rateLabel(quint16(code)), label);
        // The short form is the same label whatever the flags.
        QCOMPARE(VatRate(quint16(code)).toStringShort(false, false), label);
        QCOMPARE(VatRate(quint16(code)).toStringShort(true, true), label);
    }

    void defaultRate()
    {
        const VatRate rate;
        QCOMPARE(rate.code, quint16(0xFFFF));
        QCOMPARE(rate.toStringShort(true, true), QStringLiteral("Nieaktywna"));
    }
};

QTEST_GUILESS_MAIN(VatTabTest)
#include "tst_vattab.moc"
