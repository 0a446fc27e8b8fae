// The lower half of sale documents: totals and sums (with the big format),
// the VAT summary, payments and change, foreign currencies, informative
// conversions, sets, section marks, card numbers and separators.

#include "R7GuiTest.h"
#include "R7KelAppTestMain.h"
#include "RecordRig.h"

using namespace recrig;
using namespace testkit;

namespace {

// Builds the payload of a 'd' record. The currency goes into the text field and is written for
// each kind, so the rows for kinds 0, 2, 3 and 4 also show that those lines leave it out. The
// layout argument only selects the form the payload is written in; the layout used for rendering
// is a separate column of the test row.
QByteArray totals(quint8 kind, qint64 amount, int layout = 0, const QString &currency = QStringLiteral("PLN"))
{
    sale::Recd d;
    d.kind = kind;
    d.amount = amount;
    d.text = currency;
    return sale::payload(d, layout);
}

// Payload of a plain 0x0A text line. The rows use it to put ordinary text before or between the
// records under test, because some of them print differently when lines are already waiting.
QByteArray line(const QString &text)
{
    return summary::line(text);
}

} // namespace

// The records test is table driven: a row of records_data holds a layout, a flag word, the records
// to render and the exact body lines expected, and the shared checkBodyRow compares them.
// bigFormat looks at the font of the drawn item, which the line texts cannot show. receiptPicture
// only produces an image. To cover a new record, add a row to the table rather than a new slot.
class DocumentTotalsTest : public R7GuiTestCase
{
    Q_OBJECT
private slots:
    // Qt Test runs private slots in the order they are declared, so the fonts are checked before
    // anything is rendered. A failure here does not stop the slots after it, so read this result
    // first when several tests fail together.
    void fontsResolve() { DOCRIG_REQUIRE_FONTS(); }

    void records_data()
    {
        // The values streamed into a row must have exactly the column's type and order, since Qt
        // Test checks this at run time. That is why the flags are written as quint64(0): a plain 0
        // would be an int.
        QTest::addColumn<int>("layout");
        QTest::addColumn<quint64>("flags");
        QTest::addColumn<docrig::Records>("records");
        QTest::addColumn<QStringList>("expected");

        // 'd'
        QTest::newRow("d 0") << 0 << quint64(0) << docrig::Records{{'d', totals(0, 150)}}
                             << QStringList{W(QStringLiteral("OPAKOWANIA ZWROTNE SUMA"), QStringLiteral("1,50"))};
        // Amounts are in hundredths, so 1234 prints as 12,34. Big text has 20 columns instead of
        // 40. The label takes 11 with its trailing blank and the amount 9, which is exactly 20,
        // and the amount then moves to a line of its own. The row with 1,00 PLN further down adds
        // up to 19 and stays on one line.
        QTest::newRow("d 1") << 1 << quint64(0) << docrig::Records{{'d', totals(1, 1234, 1)}}
                             << QStringList{QStringLiteral("DO ZAPŁATY "), R(QStringLiteral("12,34 PLN"), 20)};
        // A negative amount changes the label from payment to return and is printed without its
        // sign. Here 10 and 9 columns make 19, one less than the width, so label and amount share
        // the line.
        QTest::newRow("d 1 negative") << 0 << quint64(0) << docrig::Records{{'d', totals(1, -1234)}}
                                      << QStringList{W(QStringLiteral("DO ZWROTU "), QStringLiteral("12,34 PLN"), 20)};
        QTest::newRow("d 2") << 0 << quint64(0) << docrig::Records{{'d', totals(2, 150)}}
                             << QStringList{W(QStringLiteral("Podsuma:"), QStringLiteral("1,50"))};
        QTest::newRow("d 3") << 0 << quint64(0) << docrig::Records{{'d', totals(3, 150)}}
                             << QStringList{W(QStringLiteral("SPRZEDAŻ NIEPODLEGAJĄCA PTU"), QStringLiteral("1,50"))};
        // Kind 4 has no label at all: only the amount is printed, right-aligned with one blank
        // after it.
        QTest::newRow("d 4") << 0 << quint64(0) << docrig::Records{{'d', totals(4, 150)}}
                             << QStringList{R(QStringLiteral("1,50 "))};
        // A kind without a line of its own prints nothing, and the empty list makes sure that no
        // stray blank line appears either.
        QTest::newRow("d 9") << 0 << quint64(0) << docrig::Records{{'d', totals(9, 150)}} << QStringList{};

        // 's'
        sale::Recs s;
        s.total = 4599;
        s.currency = QStringLiteral("PLN");
        // flag2 selects the big format, so the sum is laid out in 20 columns. The ordinary line
        // before it shows that waiting text of normal size still comes out first and keeps its own
        // width.
        s.flag2 = 1;
        QTest::newRow("s big") << 1 << quint64(0) << docrig::Records{{0x0A, line(QStringLiteral("przed"))}, {'s', sale::payload(s, 1)}}
                               << QStringList{QStringLiteral("przed"), W(QStringLiteral("SUMA PLN"), QStringLiteral("45,99"), 20)};
        // The same record without flag2 gives the same label and amount, now spread over the full
        // normal width.
        s.flag2 = 0;
        QTest::newRow("s plain") << 1 << quint64(0) << docrig::Records{{'s', sale::payload(s, 1)}}
                                 << QStringList{W(QStringLiteral("SUMA PLN"), QStringLiteral("45,99"))};
        // With flag1 set the record prints nothing, whatever the total. The object is reused from
        // the rows above, so this assignment must stay after them.
        s.flag1 = 1;
        QTest::newRow("s other kind") << 1 << quint64(0) << docrig::Records{{'s', sale::payload(s, 1)}} << QStringList{};

        // 'v'
        sale::Recv v;
        // The rates are read by their hex digits, with whole percent in the high byte and
        // hundredths in the low byte: 0x2300 is 23% and 0x0550 is 5,50%. 0xEEEE marks an exempt
        // rate and 0xFFFF an unused one. The position in the array gives the letter, from A at
        // index 0 to G at index 6.
        v.rates = {0x2300, 0x0800, 0x0500, 0x0000, 0xEEEE, 0xFFFF, 0xFFFF};
        v.taxable = {1000, 0, 0, 0, 500, 700, 0}; // F is unused: its sale is never printed
        // The sales are gross, and the tax figures are chosen to agree with them: 1000 at 23%
        // contains 1000 * 23 / 123 = 187 after rounding.
        v.vatAmount = {187, 0, 0, 0, 0, 0, 0};
        // Rates B, C and D are valid but have no sales, so they get neither a sale line nor a tax
        // line. The exempt rate E gets a sale line only. The order is taxed sales, exempt sales,
        // tax by rate and then the tax sum.
        QTest::newRow("v taxed A, exempt E") << 0 << quint64(0) << docrig::Records{{'v', sale::payload(v)}}
                                             << QStringList{SEP(), W(QStringLiteral("SPRZEDAŻ OPODATK. A"), QStringLiteral("10,00")),
                                                            W(QStringLiteral("SPRZEDAŻ ZWOLN. E"), QStringLiteral("5,00")),
                                                            W(QStringLiteral("PTU A 23%"), QStringLiteral("1,87")),
                                                            W(QStringLiteral("SUMA PTU"), QStringLiteral("1,87"))};
        // Gives B a rate with a fraction. Whole rates print without decimals and this one prints
        // both, as 5,50%. The gross 200 contains 200 * 5,5 / 105,5 = 10 of tax, and the sum
        // becomes 187 + 10 = 197.
        v.rates[1] = 0x0550;
        v.taxable[1] = 200;
        v.vatAmount[1] = 10;
        // Flag 0x100000 replaces the shortened sale labels with the full words. The tax lines look
        // the same with and without it.
        QTest::newRow("v long labels") << 0 << quint64(0x100000) << docrig::Records{{'v', sale::payload(v)}}
                                       << QStringList{SEP(), W(QStringLiteral("SPRZEDAŻ OPODATKOWANA A"), QStringLiteral("10,00")),
                                                      W(QStringLiteral("SPRZEDAŻ OPODATKOWANA B"), QStringLiteral("2,00")),
                                                      W(QStringLiteral("SPRZEDAŻ ZWOLNIONA E"), QStringLiteral("5,00")),
                                                      W(QStringLiteral("PTU A 23%"), QStringLiteral("1,87")),
                                                      W(QStringLiteral("PTU B 5,50%"), QStringLiteral("0,10")),
                                                      W(QStringLiteral("SUMA PTU"), QStringLiteral("1,97"))};

        // 'j', 'k'
        sale::Recj cash;
        cash.kind = 0;
        cash.amount = 1000;
        cash.name = QStringLiteral("Gotówka");
        cash.currency = QStringLiteral("PLN");
        // The cash label comes out in capitals although the name is in mixed case, while the card
        // name in the next row keeps its case.
        QTest::newRow("j kind 0") << 0 << quint64(0) << docrig::Records{{'j', sale::payload(cash, 0)}}
                                  << QStringList{W(QStringLiteral("GOTÓWKA "), QStringLiteral("10,00 PLN"))};
        sale::Recj card;
        card.kind = 2;
        card.amount = 1000;
        card.name = QStringLiteral("Visa");
        card.currency = QStringLiteral("EUR");
        // The second amount adds a cashback line below the payment, in the same currency. That
        // line has two blanks between amount and currency where the payment has one, and the
        // comparison is exact.
        card.secondAmount = 5000;
        QTest::newRow("j card with cashback") << 0 << quint64(0) << docrig::Records{{'j', sale::payload(card, 0)}}
                                              << QStringList{W(QStringLiteral("KARTA Visa"), QStringLiteral("10,00 EUR")),
                                                             W(QStringLiteral("CASHBACK"), QStringLiteral("50,00  EUR"))};
        // The currency is left empty, and the amount must then end the line with no blank after
        // it.
        sale::Recj cheque;
        cheque.kind = 3;
        cheque.amount = 1000;
        cheque.name = QStringLiteral("nr 12");
        QTest::newRow("j kind 3, no currency") << 1 << quint64(0) << docrig::Records{{'j', sale::payload(cheque, 1)}}
                                               << QStringList{W(QStringLiteral("CZEK nr 12"), QStringLiteral("10,00"))};
        // No name is set, so the label ends with the blank that would have come before the name.
        // Kind 7 is tested with layout 1 only.
        sale::Recj form7;
        form7.kind = 7;
        form7.amount = 100;
        QTest::newRow("j form 7 by layout 1") << 1 << quint64(0) << docrig::Records{{'j', sale::payload(form7, 1)}}
                                              << QStringList{W(QStringLiteral("VOUCHER "), QStringLiteral("1,00"))};
        sale::Reck change;
        change.kind = 0;
        change.name = QStringLiteral("Gotówka");
        change.amount = 500;
        change.currency = QStringLiteral("PLN");
        QTest::newRow("k kind 0") << 0 << quint64(0) << docrig::Records{{'k', sale::payload(change, 0)}}
                                  << QStringList{W(QStringLiteral("RESZTA GOTÓWKA"), QStringLiteral("5,00 PLN"))};
        // For change in a foreign currency the code is carried in the name and printed as part of
        // the label. The separate currency is cleared, so the amount stands alone. The object is
        // shared with the row above, so the order of these lines matters.
        change.kind = 1;
        change.name = QStringLiteral("EUR");
        change.currency.clear();
        QTest::newRow("k kind 1") << 1 << quint64(0) << docrig::Records{{'k', sale::payload(change, 1)}}
                                  << QStringList{W(QStringLiteral("RESZTA WALUTA EUR"), QStringLiteral("5,00"))};

        // 'x', 'y': layout 0 in both forms, layout 1.
        sale::Recx x;
        x.foreignAmount = 1000;
        // The rate has four decimals while the amounts have two: 43210 is 4,3210, and 10,00 EUR *
        // 4,3210 = 43,21 PLN, which is the base amount given.
        x.rate = 43210;
        x.baseAmount = 4321;
        x.code = QStringLiteral("EUR");
        x.name = QStringLiteral("Euro");
        x.baseCurrency = QStringLiteral("PLN");
        // One list of lines serves all three encodings of this payment. The encoding may change
        // how the fields are found but not what is printed. The foreign amount appears twice, once
        // in the conversion and once as the sum paid in.
        const QStringList xLines{QStringLiteral("WALUTA OBCA Euro"),
                                 W(QStringLiteral("  EUR PRZELICZNIK"), QStringLiteral("1 EUR = 4,3210 PLN")),
                                 W(QStringLiteral("  10,00 EUR"), QStringLiteral("43,21 PLN")),
                                 W(QStringLiteral("  WPŁATA"), QStringLiteral("10,00 EUR"))};
        QTest::newRow("x layout 0") << 0 << quint64(0) << docrig::Records{{'x', sale::payload(x, 0)}} << xLines;
        QTest::newRow("x layout 0 prefixed") << 0 << quint64(0)
                                             << docrig::Records{{'x', sale::payload(x, 0, sale::Form::Alternative)}} << xLines;
        QTest::newRow("x layout 1") << 1 << quint64(0) << docrig::Records{{'x', sale::payload(x, 1)}} << xLines;
        sale::Recy y;
        y.baseAmount = 4321;
        y.foreignAmount = 1000;
        y.rate = 43210;
        y.code = QStringLiteral("EUR");
        y.baseCurrency = QStringLiteral("PLN");
        // Change has no line for the currency's name. It opens with the foreign amount returned,
        // then gives the rate and the conversion in the same form as the payment above.
        const QStringList yLines{W(QStringLiteral("RESZTA WALUTA OBCA "), QStringLiteral("10,00 EUR")),
                                 W(QStringLiteral("  EUR PRZELICZNIK"), QStringLiteral("1 EUR = 4,3210 PLN")),
                                 W(QStringLiteral("  10,00 EUR"), QStringLiteral("43,21 PLN"))};
        QTest::newRow("y layout 0") << 0 << quint64(0) << docrig::Records{{'y', sale::payload(y, 0)}} << yLines;
        QTest::newRow("y layout 0 prefixed") << 0 << quint64(0)
                                             << docrig::Records{{'y', sale::payload(y, 0, sale::Form::Alternative)}} << yLines;
        QTest::newRow("y layout 1") << 1 << quint64(0) << docrig::Records{{'y', sale::payload(y, 1)}} << yLines;

        // 'r' both directions.
        sale::Recr r;
        r.kind = 1;
        // This field holds the rate with four decimals, while amount13 and amountEx19 below are
        // the two converted amounts with two decimals: 4321 prints as 43,21 and 1000 as 10,00.
        r.amount1 = 43210;
        r.currency = QStringLiteral("EUR");
        r.currency2 = QStringLiteral("PLN");
        r.amount13 = 4321;
        r.amountEx19 = 1000;
        QTest::newRow("r to foreign, layout 1") << 1 << quint64(0) << docrig::Records{{'r', sale::payload(r)}}
                                                << QStringList{SEP(), QStringLiteral("PRZELICZENIE INFORMACYJNE NA EUR"),
                                                               QStringLiteral("KURS: 1 EUR = 4,3210 PLN"),
                                                               W(QStringLiteral("43,21 PLN"), QStringLiteral("10,00 EUR")), SEP()};
        // Changing the kind swaps the two currencies in the rate line only. The title and the
        // converted amounts keep theirs, so the expected rate reads 1 PLN = 4,3210 EUR from
        // unchanged data. This row also expects no separator at the end.
        r.kind = 0;
        QTest::newRow("r other way, layout 0") << 0 << quint64(0) << docrig::Records{{'r', sale::payload(r)}}
                                               << QStringList{SEP(), QStringLiteral("PRZELICZENIE INFORMACYJNE NA EUR"),
                                                              QStringLiteral("KURS: 1 PLN = 4,3210 EUR"),
                                                              W(QStringLiteral("43,21 PLN"), QStringLiteral("10,00 EUR"))};

        // 'f', 'g'
        sale::Rec8Dg g;
        g.byte0 = 1;
        // The stored amount is positive, yet the set's sum is expected with a minus sign. The
        // label takes 14 columns and the amount field 26, which fills the 40 of a line.
        g.amount = 1500;
        QTest::newRow("f and g") << 0 << quint64(0)
                                 << docrig::Records{{'f', records::setHeader(QStringLiteral("Zestaw obiadowy"), QStringLiteral("Z1"))},
                                                    {'g', sale::payload(g)}}
                                 << QStringList{SEP(), QStringLiteral("ZESTAW Zestaw obiadowy"), QStringLiteral("Kod: Z1"),
                                                QStringLiteral("  SUMA ZESTAWU") + R(QStringLiteral("-15,00 "), 26)};
        // The name has 38 characters and its label 7, 45 in all. The text is cut at column 40 and
        // not at a word, so the last 5 characters, a blank and "szer", continue under the name
        // after 7 blanks. With an empty code there is no code line.
        const QString longSet = QStringLiteral("Zestaw z bardzo długą nazwą ponad szer");
        QTest::newRow("f long name, no code") << 0 << quint64(0)
                                              << docrig::Records{{'f', records::setHeader(longSet, QString())}}
                                              << QStringList{SEP(), (QStringLiteral("ZESTAW ") + longSet).left(40),
                                                             QStringLiteral("       ") + (QStringLiteral("ZESTAW ") + longSet).mid(40)};

        // 'e' on an empty formatter (first record, or after a flush) and on a filled one.
        const auto e = [](quint8 value) { return records::byteMark(value); };
        QTest::newRow("e 1 empty") << 0 << quint64(0) << docrig::Records{{'e', e(1)}}
                                   << QStringList{SEP(), QStringLiteral("OPAKOWANIA ZWROTNE WYDANIA")};
        // With a line already waiting, mark 1 prints its title directly below it, without the
        // separator that the row above expects.
        QTest::newRow("e 1 filled") << 0 << quint64(0) << docrig::Records{{0x0A, line(QStringLiteral("linia"))}, {'e', e(1)}}
                                    << QStringList{QStringLiteral("linia"), QStringLiteral("OPAKOWANIA ZWROTNE WYDANIA")};
        // The big total is what causes the flush: it goes out as a block of its own and leaves the
        // formatter empty. The mark after it therefore starts with a separator, although text was
        // printed earlier in the document.
        QTest::newRow("e 2 after a flush") << 0 << quint64(0)
                                           << docrig::Records{{0x0A, line(QStringLiteral("linia"))}, {'d', totals(1, 100)}, {'e', e(2)}}
                                           << QStringList{QStringLiteral("linia"), W(QStringLiteral("DO ZAPŁATY "), QStringLiteral("1,00 PLN"), 20),
                                                          SEP(), QStringLiteral("OPAKOWANIA ZWROTNE PRZYJĘCIA")};
        // Unlike mark 1, this mark puts a separator before its title even when a line is waiting.
        QTest::newRow("e 3") << 0 << quint64(0) << docrig::Records{{0x0A, line(QStringLiteral("x"))}, {'e', e(3)}}
                             << QStringList{QStringLiteral("x"), SEP(), QStringLiteral("ROZLICZENIE PŁATNOŚCI")};
        QTest::newRow("e 4") << 0 << quint64(0) << docrig::Records{{'e', e(4)}} << QStringList{SEP(), QStringLiteral("CZĘŚĆ KRAJOWA")};
        QTest::newRow("e 5") << 0 << quint64(0) << docrig::Records{{'e', e(5)}}
                             << QStringList{SEP(), QStringLiteral("CZĘŚĆ ZAGRANICZNA")};
        // Mark 6 starts without a separator even on an empty formatter, where marks 1, 4 and 5
        // begin with one.
        QTest::newRow("e 6") << 0 << quint64(0) << docrig::Records{{'e', e(6)}} << QStringList{QStringLiteral("Sprzedawca:")};
        // Mark 7 has no title: the separator is all it prints.
        QTest::newRow("e 7") << 0 << quint64(0) << docrig::Records{{0x0A, line(QStringLiteral("x"))}, {'e', e(7)}}
                             << QStringList{QStringLiteral("x"), SEP()};
        QTest::newRow("e 8") << 0 << quint64(0) << docrig::Records{{'e', e(8)}} << QStringList{};

        // 'q'
        QTest::newRow("q card") << 0 << quint64(0x80000) << docrig::Records{{'q', records::cardNumber(QStringLiteral("1234 5678"))}}
                                << QStringList{W(QStringLiteral("NR KARTY"), QStringLiteral("1234 5678"))};
        // Without flag 0x80000 the same record is labelled as a discount card. The number itself
        // is printed unchanged in both cases.
        QTest::newRow("q discount card") << 0 << quint64(0) << docrig::Records{{'q', records::cardNumber(QStringLiteral("1234 5678"))}}
                                         << QStringList{W(QStringLiteral("Karta rabatowa:"), QStringLiteral("1234 5678"))};

        // Separators.
        QTest::newRow("S S") << 0 << quint64(0)
                             << docrig::Records{{0x0A, line(QStringLiteral("a"))}, {'S', records::separator()}, {'S', records::separator()},
                                                {0x0A, line(QStringLiteral("b"))}}
                             << QStringList{QStringLiteral("a"), SEP(), QStringLiteral("b")};
        // Two separators merge only when they are adjacent. With a line between them both are
        // printed, and so is one at the very start.
        QTest::newRow("S line S") << 0 << quint64(0)
                                  << docrig::Records{{'S', records::separator()}, {0x0A, line(QStringLiteral("a"))},
                                                     {'S', records::separator()}}
                                  << QStringList{SEP(), QStringLiteral("a"), SEP()};
        // This record draws a separator, and the number it carries is not printed.
        QTest::newRow("0xB5") << 0 << quint64(0) << docrig::Records{{0x0A, line(QStringLiteral("a"))}, {0xB5, records::number32(1)}}
                              << QStringList{QStringLiteral("a"), SEP()};
    }
    void records() { checkBodyRow(); }

    // Amounts to pay or return and big sums are drawn at 2.05 times the point size.
    void bigFormat_data()
    {
        // The text column must be the complete text of the item, padding included, because it is
        // used to find it. The big rows are therefore built with 20 columns and the plain one with
        // the full width.
        QTest::addColumn<docrig::Records>("records");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("big");
        sale::Recs s;
        s.total = 100;
        s.currency = QStringLiteral("PLN");
        QTest::newRow("d 1 negative") << docrig::Records{{'d', totals(1, -1234)}}
                                      << W(QStringLiteral("DO ZWROTU "), QStringLiteral("12,34 PLN"), 20) << true;
        s.flag2 = 1;
        QTest::newRow("s big") << docrig::Records{{'s', sale::payload(s, 1)}} << W(QStringLiteral("SUMA PLN"), QStringLiteral("1,00"), 20)
                               << true;
        // The counterpart of the row above: the same total without the flag must stay at the
        // normal size, which shows that the flag and not the record type enlarges it.
        s.flag2 = 0;
        QTest::newRow("s plain") << docrig::Records{{'s', sale::payload(s, 1)}} << W(QStringLiteral("SUMA PLN"), QStringLiteral("1,00"))
                                 << false;
    }
    void bigFormat()
    {
        QFETCH(docrig::Records, records);
        QFETCH(QString, text);
        QFETCH(bool, big);
        Setup setup;
        setup.layout = 1;
        const docrig::Rendered out = render(records, setup);
        const QGraphicsItem *item = itemWithText(out, text);
        // Stops here if no item has that text, as formatOf below needs a real item.
        QVERIFY(item);
        // The normal size is 8 points, so the big one is 8 * 2.05 = 16.4. QCOMPARE compares
        // doubles with a tolerance, so rounding in the renderer does no harm.
        QCOMPARE(formatOf(item).fontPointSize(), big ? 8.0 * 2.05 : 8.0);
    }

    // A receipt's lower half, for a person to look at.
    void receiptPicture()
    {
        sale::Recs s;
        s.total = 4599;
        s.currency = QStringLiteral("PLN");
        s.flag2 = 1;
        sale::Recj card;
        // The figures form a consistent receipt: 45,99 to pay, 50,00 by card and 50,00 - 45,99 =
        // 4,01 in change.
        card.kind = 2;
        card.amount = 5000;
        card.name = QStringLiteral("Visa");
        sale::Reck change;
        change.name = QStringLiteral("Gotówka");
        change.amount = 401;
        Setup setup;
        setup.layout = 1;
        docrig::Rendered out = render({{'d', totals(1, 4599, 1)}, {'s', sale::payload(s, 1)}, {'j', sale::payload(card, 1)},
                                       {'k', sale::payload(change, 1)}, {'e', records::byteMark(4)}},
                                      setup);
        QVERIFY(out.ok);
        // Only a successful render and a saved file are checked. The look of the picture is not
        // compared with anything.
        QVERIFY(!docrig::saveDocumentPng(out.take(), QStringLiteral("receipt-totals")).isEmpty());
    }
};

// The class with Q_OBJECT is declared in this source file and not in a header, so the moc output
// must be included below it. Without that include the program does not link.
R7_KELAPP_TEST_MAIN(DocumentTotalsTest)
#include "tst_documenttotals.moc"
