// Printing one daily report: the engine's full form without heading, the
// compact form of the periodic report, invoices with a voided invoice, the
// voided label without currency, fees, an unknown sale start, the order and
// wrapping of printSale's lines and the VAT section.

#include "R7OnlinePeriodReportFM.h"
#include "R7VatTab.h"

#include "R7StringFormatter.h"
#include "R7fmRecordDaily.h"
#include "RecordTestUtil.h"
#include "bcdCalculus.h"

#include "FiscalTime.h"

#include <QtTest>

namespace {

// The trailing space belongs to the line; output is compared character by character.
const QString sep = QStringLiteral("- - - - - - - - - - - - - - - - - - - - ");

// Pads between the two texts so that the right one ends at the given width. For "KWOTA PTU B" and
// "0,80" the left text takes 11 places and the right one is padded to 29. Nothing is cut: a right
// text longer than its room makes the line longer than width.
QString w(const QString &left, const QString &right, int width = 40)
{
    return left + right.rightJustified(width - left.size());
}

// Adds only leading spaces, rounded down, and none after the text: the 15 characters of "RAPORT
// FISKALNY" get (40 - 15) / 2 = 12 spaces.
QString c(const QString &text)
{
    return QString((40 - text.size()) / 2, QLatin1Char(' ')) + text;
}

// Takes UTC, while reports print local time, so 7:05 on 1 March is expected as 08:05.
datePresented at(int month, int day, int hour, int minute)
{
    return datePresented(quint64(testkit::secondsSince2000(QDateTime(QDate(2024, month, day), QTime(hour, minute), Qt::UTC))));
}

// Index 0 is letter A and index 6 is G. A code's digits read as a decimal rate, so 0x2300 is 23%;
// 0xEEEE marks the exempt rate and 0xFFFF a letter not in use. C is left unused between B and D so
// that a skipped letter shows up in the output.
const tVatTab rates = toTab(std::vector<quint16> { 0x2300, 0x0800, 0xFFFF, 0x0000, 0xEEEE, 0xFFFF, 0xFFFF });

// A report of device 104's form: A 123,00, B 10,80, E 5,00; invoices A 24,60.
R7fmRecordDaily sample()
{
    // Totals are gross amounts in hundredths, so the printed net and tax are derived: 123,00 at
    // 23% gives 100,00 and 23,00, and 10,80 at 8% gives 10,00 and 0,80.
    R7fmRecordDaily d(R7DeviceDescription::LayoutExtended, 0x3d000);
    d.setTotalizers(0, fmtest::bcd("000000012300"));
    d.setTotalizers(1, fmtest::bcd("000000001080"));
    d.setTotalizers(2, fmtest::bcd("000000099999")); // letter not in use: never printed
    d.setTotalizers(4, fmtest::bcd("000000000500"));
    d.setTotalizersFV(0, fmtest::bcd("000000002460"));
    // The fee total for B. It appears only when fees are asked for, as 5,00 net and 0,40 tax, and
    // never enters the sales totals.
    d.setTotalizersPh(1, fmtest::bcd("000000000540"));
    d.setReceiptsCount(7);
    d.setReceiptsVoidedCount(2);
    // Voided values are printed on their own lines and are not part of the gross total: 138,80
    // from receipts and 24,60 from invoices make 163,40 without them.
    d.setVoidedValue(fmtest::bcd("000000000315"));
    d.setInvoices(3);
    d.setInvoicesVoidedCount(1);
    d.setVoidedFVValue(fmtest::bcd("000000004000"));
    d.setEmergenciesCount(1);
    d.setUserEventsCount(2);
    d.setOnlineEnevtsCount(3);
    d.setChanges(4);
    d.setLastNonfiscalNo(9);
    d.setStartSale(at(3, 1, 7, 5));
    d.setEndSale(at(3, 1, 18, 40));
    return d;
}

// Each rate fills a cell of 13 characters, padding included, so three fit into 40 and the exempt
// rate E moves to a second line.
const QStringList vatLines { "PTU A 23%    PTU B 8%     PTU D 0%     ", "E Zwolniona  " };
// Net amounts for the taxed letters in use. D is listed although nothing was sold at 0%, whereas C
// is missing because it has no rate, not because its total is empty.
const QStringList receiptLines {
    w("SPRZEDAŻ OPODATKOWANA PTU A", "100,00"), w("SPRZEDAŻ OPODATKOWANA PTU B", "10,00"),
    w("SPRZEDAŻ OPODATKOWANA PTU D", "0,00"),
};
const QStringList receiptVat { w("KWOTA PTU A", "23,00"), w("KWOTA PTU B", "0,80"), w("KWOTA PTU D", "0,00") };
// The FV suffix marks the invoice counterpart of a receipt line. A is 24,60 gross, so 20,00 net
// here and 4,60 tax in invoiceVat.
const QStringList invoiceLines {
    w("SPRZEDAŻ OPODATKOWANA PTU AFV", "20,00"), w("SPRZEDAŻ OPODATKOWANA PTU BFV", "0,00"),
    w("SPRZEDAŻ OPODATKOWANA PTU DFV", "0,00"),
};
const QStringList invoiceVat { w("KWOTA PTU AFV", "4,60"), w("KWOTA PTU BFV", "0,00"), w("KWOTA PTU DFV", "0,00") };
// The L- and O- figures are the user event and online event counts set in sample(), 2 and 3.
const QStringList events { "ZDARZENIA", w("  SYTUACJE AWARYJNE", "1"), w("  PROGRAMOWANIE", "L-2 / O-3"),
                           w("  ZMIANY W BAZIE", "4") };

} // namespace

// Most tests collect the output in an R7StringFormatter and compare complete lines, so a change in
// spacing, order or number of lines fails just like a wrong amount.
class PrintDailyTest : public QObject
{
    Q_OBJECT

private slots:
    // Each row sets the flags of printDaily and lists the complete expected output. Net lines come
    // first, then exempt sales, then tax, then the totals; with invoices on, each group lists all
    // its receipt lines before its invoice lines. The tax total there is 23,00 + 0,80 + 4,60 =
    // 28,40.
    void forms_data()
    {
        QTest::addColumn<bool>("vatSection");
        QTest::addColumn<bool>("ratesChanged");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<bool>("invoices");
        QTest::addColumn<bool>("fees");
        QTest::addColumn<bool>("omitCurrency");
        QTest::addColumn<bool>("noHeader");
        QTest::addColumn<bool>("noStart");
        QTest::addColumn<QStringList>("expected");

        const QString dates = w("OD:2024-03-01 08:05", "DO:2024-03-01 19:40");
        // Both ends are blank although the test clears only the start: an unknown sale start hides
        // the end time too.
        const QString undated = w("OD:---------- --:--", "DO:---------- --:--");

        // The engine's call: VAT section, invoices, no currency in labels, no heading.
        QTest::newRow("full, engine form") << true << false << false << true << false << true << true << false
                                           << (QStringList { dates, sep } + vatLines + QStringList { sep }
                                               + receiptLines + invoiceLines + QStringList { w("SPRZEDAŻ ZWOLNIONA E", "5,00"), w("SPRZEDAŻ ZWOLNIONA EFV", "0,00") }
                                               + receiptVat + invoiceVat
                                               + QStringList { w("ŁĄCZNA KWOTA PTU", "28,40"), w("ŁĄCZNA SPRZEDAŻ BRUTTO", "163,40"), sep,
                                                               w("WALUTA EWIDENCYJNA", "PLN"), sep }
                                               + events
                                               + QStringList { sep, w("PARAGONY 7", "FAKTURY 3"),
                                                               w("PARAGONY ANULOWANE ", "2 / 3,15"),
                                                               w("FAKTURY ANULOWANE ", "1 / 40,00"),
                                                               w("DOKUMENTY NIEFISKALNE", "9"), sep });
        // The compact form puts the title and number on one line and stops after the currency,
        // without events or document counts. Changed rates add their notice directly above the VAT
        // section.
        QTest::newRow("compact, rates changed") << true << true << true << false << false << false << false << false
                                                << (QStringList { w("RAPORT FISKALNY DOBOWY", "12"), dates, sep,
                                                                  "ZMIANA STAWEK PTU" }
                                                    + vatLines + QStringList { sep } + receiptLines
                                                    + QStringList { w("SPRZEDAŻ ZWOLNIONA E", "5,00") } + receiptVat
                                                    + QStringList { w("ŁĄCZNA KWOTA PTU", "23,80"),
                                                                    w("ŁĄCZNA SPRZEDAŻ BRUTTO", "138,80"), sep,
                                                                    w("WALUTA EWIDENCYJNA", "PLN"), sep });
        // Without invoices the totals fall to 23,80 and 138,80, the receipt count gets a line to
        // itself and the voided invoices line disappears. The voided receipts label carries PLN
        // here because omitCurrency is off.
        QTest::newRow("full with heading, no invoices") << false << false << false << false << false << false << false
                                                         << false
                                                         << (QStringList { c("RAPORT FISKALNY"), c("DOBOWY NR 12"), dates, sep }
                                                             + receiptLines + QStringList { w("SPRZEDAŻ ZWOLNIONA E", "5,00") }
                                                             + receiptVat
                                                             + QStringList { w("ŁĄCZNA KWOTA PTU", "23,80"),
                                                                             w("ŁĄCZNA SPRZEDAŻ BRUTTO", "138,80"), sep,
                                                                             w("WALUTA EWIDENCYJNA", "PLN"), sep }
                                                             + events
                                                             + QStringList { sep, w("PARAGONY", "7"),
                                                                             w("PARAGONY ANULOWANE PLN", "2 / 3,15"),
                                                                             w("DOKUMENTY NIEFISKALNE", "9"), sep });
        // Fees form a block of their own after the sales totals, with separate sums of 0,40 tax
        // and 5,40 gross, so the sales gross stays 138,80. The exempt line in that block keeps its
        // sales label.
        QTest::newRow("fees, unknown start") << false << false << true << false << true << false << false << true
                                             << (QStringList { w("RAPORT FISKALNY DOBOWY", "12"), undated, sep }
                                                 + receiptLines + QStringList { w("SPRZEDAŻ ZWOLNIONA E", "5,00") }
                                                 + receiptVat
                                                 + QStringList { w("ŁĄCZNA KWOTA PTU", "23,80"),
                                                                 w("ŁĄCZNA SPRZEDAŻ BRUTTO", "138,80"), sep,
                                                                 w("OPŁATA OPODATKOWANA PTU A", "0,00"),
                                                                 w("OPŁATA OPODATKOWANA PTU B", "5,00"),
                                                                 w("OPŁATA OPODATKOWANA PTU D", "0,00"),
                                                                 w("SPRZEDAŻ ZWOLNIONA E", "0,00"),
                                                                 w("KWOTA PTU A", "0,00"), w("KWOTA PTU B", "0,40"),
                                                                 w("KWOTA PTU D", "0,00"),
                                                                 w("ŁĄCZNA KWOTA PTU OPŁAT", "0,40"),
                                                                 w("ŁĄCZNIE OPŁATY BRUTTO", "5,40"), sep,
                                                                 w("WALUTA EWIDENCYJNA", "PLN"), sep });
    }
    void forms()
    {
        QFETCH(bool, vatSection);
        QFETCH(bool, ratesChanged);
        QFETCH(bool, compact);
        QFETCH(bool, invoices);
        QFETCH(bool, fees);
        QFETCH(bool, omitCurrency);
        QFETCH(bool, noHeader);
        QFETCH(bool, noStart);
        QFETCH(QStringList, expected);
        R7fmRecordDaily daily = sample();
        // The zero time stands for a sale start that is not known.
        if (noStart)
            daily.setStartSale(datePresented(quint64(0)));
        // The last argument must make no difference to any of these forms, so each row runs with
        // both values. The formatter is created inside the loop because it collects lines, and a
        // shared one would hold the first pass as well.
        for (bool seventh : { false, true }) {
            R7StringFormatter out;
            R7OnlinePeriodReportFM::printDaily(&out, vatSection, daily, 12, QStringLiteral("PLN"), rates, ratesChanged,
                                               compact, invoices, fees, omitCurrency, noHeader, seventh);
            QCOMPARE(out.lines(), expected);
        }
    }

    // Every print function called here must accept a null formatter and return without using it.
    // The totals hold one zero value for each of the seven letters, so gross and vat have to be
    // zero afterwards.
    void nullOutputWritesNothing()
    {
        tBcdValEx gross;
        tBcdValEx vat;
        const tBcdVal totals[7] = {};
        R7OnlinePeriodReportFM::printDaily(nullptr, true, sample(), 1, QStringLiteral("PLN"), rates, true, false,
                                           true, true, false, false);
        R7OnlinePeriodReportFM::printSaleDate(nullptr, at(3, 1, 1, 1), at(3, 1, 2, 2));
        R7OnlinePeriodReportFM::printSale(nullptr, rates, totals, gross, vat, false, R7OnlinePeriodReportFM::SaleTypeSale);
        R7OnlinePeriodReportFM::printSale2(nullptr, rates, totals, totals, gross, vat);
        R7OnlinePeriodReportFM::BFPrnVatSection(nullptr, rates);
        QVERIFY(BcdIsZero(&gross) && BcdIsZero(&vat));
    }

    // A left text that does not fit is wrapped and the value goes on its own
    // line, flush right; totals keep adding to what the caller passed.
    void saleLines()
    {
        // Only D at 0% and the exempt E are in use, so no tax can arise and vat must stay zero.
        const tVatTab zeroD = toTab(std::vector<quint16> { 0xFFFF, 0xFFFF, 0xFFFF, 0x0000, 0xEEEE, 0xFFFF, 0xFFFF });
        tBcdVal receipts[7] = {};
        tBcdVal invoiceTotals[7] = {};
        receipts[4] = fmtest::bcd("000000000100");
        // Prints as 12345678,90, which is 11 characters. With the 29 of its label that makes
        // exactly 40, leaving no space between the two, and this is already enough to move the
        // value to its own line.
        invoiceTotals[3] = fmtest::bcd("001234567890");
        tBcdValEx gross;
        // A starting amount of 0,01 that shows whether the sum is added to or overwritten: 0,01 +
        // 1,00 + 12345678,90 = 12345679,91.
        gross[11] = 0x01;
        tBcdValEx vat;
        R7StringFormatter out;
        R7OnlinePeriodReportFM::printSale2(&out, zeroD, receipts, invoiceTotals, gross, vat);
        QCOMPARE(out.lines(), QStringList({
                                  w("SPRZEDAŻ OPODATKOWANA PTU D", "0,00"),
                                  "SPRZEDAŻ OPODATKOWANA PTU DFV",
                                  w("", "12345678,90"),
                                  w("SPRZEDAŻ ZWOLNIONA E", "1,00"),
                                  w("SPRZEDAŻ ZWOLNIONA EFV", "0,00"),
                                  w("KWOTA PTU D", "0,00"),
                                  w("KWOTA PTU DFV", "0,00"),
                              }));
        QCOMPARE(bcdCalculus::Bcd2AscExStr(&gross, 2), QStringLiteral("12345679,91"));
        QVERIFY(BcdIsZero(&vat));
    }

    // The number of cells on a line follows from the width: 40 / 13 gives three and 56 / 13 gives
    // four. In the last row each hex digit counts as a decimal one, so 0xA5 becomes 10 * 10 + 5 =
    // 105 and 0xFF becomes 165, and the label reaches 14 characters.
    void vatSection_data()
    {
        QTest::addColumn<QVector<quint16>>("codes");
        QTest::addColumn<int>("width");
        QTest::addColumn<QStringList>("expected");
        // With no letter in use the section writes nothing at all, not even an empty line.
        QTest::newRow("nothing in use") << QVector<quint16>(7, 0xFFFF) << 40 << QStringList {};
        QTest::newRow("A to E at 40") << QVector<quint16> { 0x2300, 0x0800, 0x0500, 0x0000, 0xEEEE, 0xFFFF, 0xFFFF } << 40
                                      << QStringList { "PTU A 23%    PTU B 8%     PTU C 5%     ",
                                                       "PTU D 0%     E Zwolniona  " };
        QTest::newRow("A to E at 56") << QVector<quint16> { 0x2300, 0x0800, 0x0500, 0x0000, 0xEEEE, 0xFFFF, 0xFFFF } << 56
                                      << QStringList { "PTU A 23%    PTU B 8%     PTU C 5%     PTU D 0%     ",
                                                       "E Zwolniona  " };
        // Decimals are printed only when they are not zero: 0x0550 gives 5,50% while 0x2300 gives
        // plain 23%.
        QTest::newRow("A and B") << QVector<quint16> { 0x2300, 0x0550, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF } << 40
                                 << QStringList { "PTU A 23%    PTU B 5,50%  " };
        // A label longer than its room is never cut.
        QTest::newRow("long label") << QVector<quint16> { 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xA5FF } << 40
                                    << QStringList { "PTU G 105,165%" };
    }
    void vatSection()
    {
        QFETCH(QVector<quint16>, codes);
        QFETCH(int, width);
        QFETCH(QStringList, expected);
        R7StringFormatter out;
        // The width has to be set before printing, since the line breaks depend on it.
        out.setWidth(width);
        R7OnlinePeriodReportFM::BFPrnVatSection(&out, toTab(std::vector<quint16>(codes.begin(), codes.end())));
        QCOMPARE(out.lines(), expected);
        // The formatter's own count must agree with the lines it returns, also when there are
        // none.
        QCOMPARE(out.allCount(), expected.size());
    }
};

// Needs no display either, as the output is compared as plain strings.
QTEST_GUILESS_MAIN(PrintDailyTest)
#include "tst_printdaily.moc"
