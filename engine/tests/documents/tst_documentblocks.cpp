// Tickets, extra lines and system numbers, the blocks of an invoice, routes
// and ports, certificate marks, and the daily and fiscalisation reports inside
// documents.

#include "LogCapture.h"
#include "R7GuiTest.h"
#include "R7KelAppTestMain.h"
#include "R7OnlinePeriodReportFM.h"
#include "R7ItemKeys.h"
#include "R7ProtMemFile.h"
#include "R7StringFormatter.h"
#include "R7VatTab.h"
#include "R7fm.h"
#include "RecordRig.h"

using namespace recrig;
using namespace testkit;

namespace {

// Attributes for the two texts go into separate bytes, byte121 for the first and byte122 for the
// second, so that a row can style one of them and leave the other plain.
QByteArray ticket(quint8 kind, const QString &first, const QString &second = QString(), quint8 firstAttributes = 0,
                  quint8 secondAttributes = 0)
{
    sale::RecM m;
    m.kind = kind;
    m.text1 = first;
    m.text2 = second;
    m.byte121 = firstAttributes;
    m.byte122 = secondAttributes;
    return sale::payload(m);
}

// The arguments run mark first, attributes second, while the record holds the attributes in byte0
// and the mark in byte1. Both are quint8, so a swapped call compiles and merely prints something
// else. The marks without text are built with width 0, those with text with 256.
QByteArray annotation(quint8 printMark, quint8 attributes, const QString &text, int width)
{
    sale::RecAx a;
    a.byte0 = attributes;
    a.byte1 = printMark;
    a.text = text;
    return sale::payload(a, width);
}

QByteArray line(const QString &text)
{
    return summary::line(text);
}

// The rows below show how two of the values print: the first, 0x2300, as "A 23" and the fifth,
// 0xEEEE, as "E ZW". The daily, fiscalisation and invoice tests share the set.
std::array<quint16, 7> standardRates()
{
    return {0x2300, 0x0800, 0x0500, 0x0000, 0xEEEE, 0xFFFF, 0xFFFF};
}

summary::RecFiscalization fiscalisationRecord()
{
    summary::RecFiscalization f;
    f.name = QStringLiteral("Sklep Spożywczy \"Pod Lipą\"");
    // Seconds count from the start of the year 2000 in UTC. This moment is the one at which Polish
    // clocks jump from 02:00 to 03:00, so a conversion with the winter offset would print 02:00
    // and fail.
    f.seconds = 765162000; // 2024-03-31 01:00 UTC, 03:00 in Poland
    f.vat = standardRates();
    f.workMode = 2;
    f.inventoryNo = QStringLiteral("BAA 12345678");
    f.serialNo = QStringLiteral("ABC12345678");
    f.counterMode = 1;
    f.currency = QStringLiteral("PLN");
    f.nip = QStringLiteral("5252344078");
    f.textAt87 = QStringLiteral("v3.14.2");
    f.taxOffice = QStringLiteral("1435");
    f.serviceNip = QStringLiteral("7792433421");
    f.technicianId = QStringLiteral("SRV-0042");
    f.technicianData = QStringLiteral("Jan Żółkiewski, Kraków");
    return f;
}

// Prints the rates with the report code's own routine. The fiscalisation test thereby checks that
// the section is present and in its place, while the wording of its lines is left to that routine.
QStringList vatSection(const std::array<quint16, 7> &rates)
{
    R7StringFormatter f;
    R7OnlinePeriodReportFM::BFPrnVatSection(&f, toTab(std::vector<quint16>(rates.begin(), rates.end())));
    return f.lines();
}

} // namespace

// Most checks are rows of records_data(), a few records in and the printed lines out. The separate
// tests cover what a list of lines cannot show: fonts, log messages, blocks built by other report
// code, and pictures.
class DocumentBlocksTest : public R7GuiTestCase
{
    Q_OBJECT
private slots:
    // Declared first because Qt Test runs the slots in the order of declaration, so trouble with
    // the fonts is reported before tests that measure or compare printed text.
    void fontsResolve() { DOCRIG_REQUIRE_FONTS(); }

    // A row gives the layout and the flags of the device, the records of the document in order,
    // and the lines its body must consist of. An empty list means that the records print nothing,
    // which differs from a list holding one empty line.
    void records_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<quint64>("flags");
        QTest::addColumn<docrig::Records>("records");
        QTest::addColumn<QStringList>("expected");

        // Tickets: a separator before every ticket after the first, index 0 never counting.
        const QString normal = QStringLiteral("BILET NORMALNY Warszawa - Kraków");
        // The tickets are at index 1 and 2. The first one counts, so the second gets a separator;
        // kind 0 prints the route behind its title, and a ticket without texts prints its title
        // alone.
        QTest::newRow("two M") << 0 << quint64(0)
                               << docrig::Records{{0x0A, line(QStringLiteral("bilety"))},
                                                  {'M', ticket(0, QStringLiteral("Warszawa - Kraków"), QStringLiteral("Ważny 2h"), 0, 0x10)},
                                                  {'M', ticket(1, QString())}}
                               << QStringList{QStringLiteral("bilety"), normal, QStringLiteral("Ważny 2h"), SEP(),
                                              QStringLiteral("BILET ULGOWY")};
        // Here the first ticket is at index 0 and does not count, so the second still passes for
        // the first and no separator appears.
        QTest::newRow("M at index 0 never counts") << 0 << quint64(0)
                                                   << docrig::Records{{'M', ticket(2, QString())}, {'M', ticket(3, QString())}}
                                                   << QStringList{QStringLiteral("OPŁATA DODATKOWA"), QStringLiteral("BILET ULGOWY")};
        // Kind 5 has no title, yet the line is printed, so the expected list holds one empty
        // string.
        QTest::newRow("M kind 5 empty") << 0 << quint64(0) << docrig::Records{{'M', ticket(5, QString())}} << QStringList{QString()};
        // One record is changed from row to row, and what an earlier row set stays set: byte2 is
        // still 1 in the price rows, whose text takes no notice of it. A row inserted in between
        // has to restore the fields it alters.
        sale::RecN n;
        n.byte0 = 1;
        QTest::newRow("N free") << 0 << quint64(0) << docrig::Records{{'N', sale::payload(n)}}
                                << QStringList{QStringLiteral("BILET BEZPŁATNY"), SEP()};
        n.byte2 = 1;
        QTest::newRow("N free plural") << 0 << quint64(0) << docrig::Records{{'N', sale::payload(n)}}
                                       << QStringList{QStringLiteral("BILETY BEZPŁATNE"), SEP()};
        // byte0 selects the text: 1 the free ticket, 2 the price, 3 the amount to pay. With 0x01
        // in byte1 the line is laid out on 20 columns, because letters of double width leave room
        // for half as many. The amount is in hundredths, 1250 giving 12,50.
        n.byte0 = 2;
        n.byte1 = 0x01;
        n.amount = 1250;
        QTest::newRow("N price wide") << 0 << quint64(0) << docrig::Records{{'N', sale::payload(n)}}
                                      << QStringList{W(QStringLiteral("CENA "), QStringLiteral("12,50"), 20), SEP()};
        n.byte0 = 3;
        // Back to the ordinary width. The amount of 1250 is carried over from the row before.
        n.byte1 = 0;
        QTest::newRow("N to pay") << 0 << quint64(0) << docrig::Records{{'N', sale::payload(n)}}
                                  << QStringList{W(QStringLiteral("DO ZAPŁATY "), QStringLiteral("12,50")), SEP()};

        // Extra lines, text blocks, system numbers.
        sale::RecX x;
        x.kind = 24;
        // "&b" switches a style on and off and must not reach the printed text. The three kinds
        // that follow share this text and differ in how the line is filled.
        x.text = QStringLiteral("&bDziękujemy&b za zakupy");
        QTest::newRow("X 24") << 0 << quint64(0) << docrig::Records{{'X', sale::payload(x)}}
                              << QStringList{P(QStringLiteral("Dziękujemy za zakupy"))};
        x.kind = 41;
        QTest::newRow("X 41") << 0 << quint64(0) << docrig::Records{{'X', sale::payload(x)}}
                              << QStringList{QStringLiteral("Dziękujemy za zakupy")};
        x.kind = 42;
        QTest::newRow("X 42") << 0 << quint64(0) << docrig::Records{{'X', sale::payload(x)}}
                              << QStringList{P(QStringLiteral("Dziękujemy za zakupy"))}; // pieces of 56, padded to the paper
        // Kind 1 stands for the kinds that print a label of their own with the text behind it;
        // here the number appears next to "Punkty:".
        x.kind = 1;
        x.text = QStringLiteral("120");
        QTest::newRow("X other") << 0 << quint64(0) << docrig::Records{{'X', sale::payload(x)}}
                                 << QStringList{W(QStringLiteral("Punkty:"), QStringLiteral("120"))};
        // A blank line opens the block, and a line break inside an entry starts a new line, so two
        // entries become three lines of text. The layout 1 row stores the block in the other form
        // and has its style codes removed.
        QTest::newRow("l layout 0") << 0 << quint64(0)
                                    << docrig::Records{{'l', records::textBlock({QStringLiteral("pierwsza"), QStringLiteral("druga\ntrzecia")}, 0)}}
                                    << QStringList{QStringLiteral(" "), P(QStringLiteral("pierwsza")), P(QStringLiteral("druga")),
                                                   P(QStringLiteral("trzecia"))};
        QTest::newRow("l layout 1") << 1 << quint64(0)
                                    << docrig::Records{{'l', records::textBlock({QStringLiteral("&bjedna&b")}, 1)}}
                                    << QStringList{QStringLiteral(" "), P(QStringLiteral("jedna"))};
        sale::RecY y;
        y.text = QStringLiteral("00012345");
        QTest::newRow("Y") << 0 << quint64(0) << docrig::Records{{'Y', sale::payload(y)}} << QStringList{C(QStringLiteral("Nr sys. 00012345"))};

        // Invoice procedure marks and annotations.
        QTest::newRow("A1 marked") << 0 << quint64(0) << docrig::Records{{0xA1, annotation(1, 0, QString(), 0)}}
                                   << QStringList{QStringLiteral("Metoda kasowa")};
        // The mark byte is 0, so the record prints nothing at all, not even an empty line.
        QTest::newRow("A2 not marked") << 0 << quint64(0) << docrig::Records{{0xA2, annotation(0, 0, QString(), 0)}} << QStringList{};
        QTest::newRow("A3 marked") << 0 << quint64(0) << docrig::Records{{0xA3, annotation(1, 0, QString(), 0)}}
                                   << QStringList{QStringLiteral("Odwrotne obciążenie")};
        // 0x11 holds the wide bit, so 20 columns are left: "Procedura marży dla" takes 19 and the
        // next word moves down. Without that bit the whole text, 32 characters, fits on one line,
        // as the next row shows.
        QTest::newRow("A9 attributes 0x11") << 0 << quint64(0) << docrig::Records{{0xA9, annotation(1, 0x11, QString(), 0)}}
                                            << QStringList{QStringLiteral("Procedura marży dla"), QStringLiteral("biur podróży")};
        QTest::newRow("A9 attributes 0x10") << 0 << quint64(0) << docrig::Records{{0xA9, annotation(1, 0x10, QString(), 0)}}
                                            << QStringList{QStringLiteral("Procedura marży dla biur podróży")};
        QTest::newRow("A4") << 0 << quint64(0) << docrig::Records{{0xA4, annotation(1, 0, QStringLiteral("art. 43 ust. 1"), 256)}}
                            << QStringList{W(QStringLiteral("Podstawa zwolnienia:"), QStringLiteral("art. 43 ust. 1"))};
        // The text is filled in on purpose: the mark decides, and a present text does not override
        // it.
        QTest::newRow("A4 not marked") << 0 << quint64(0) << docrig::Records{{0xA4, annotation(0, 0, QStringLiteral("x"), 256)}}
                                       << QStringList{};
        sale::RecA5 a5;
        a5.byte1 = 1;
        a5.authority = QStringLiteral("Urząd Skarbowy Kraków");
        a5.debtor = QStringLiteral("Jan Nowak");
        QTest::newRow("A5") << 0 << quint64(0) << docrig::Records{{0xA5, sale::payload(a5)}}
                            << QStringList{P(QStringLiteral("Dane organu egzekucyjnego:")), R(QStringLiteral("Urząd Skarbowy Kraków")),
                                           W(QStringLiteral("Dane dłużnika:"), QStringLiteral("Jan Nowak"))};
        // The first piece shares the line with the label, and the pieces after the line breaks
        // follow on lines of their own.
        QTest::newRow("A6 three breaks") << 0 << quint64(0)
                                         << docrig::Records{{0xA6, annotation(1, 0, QStringLiteral("a\nb\nc\nd"), 256)}}
                                         << QStringList{W(QStringLiteral("Dane przedstawiciela:"), QStringLiteral("a")),
                                                        R(QStringLiteral("b")), R(QStringLiteral("c")), R(QStringLiteral("d"))};
        // Seventeen pieces have sixteen breaks between them, of which fourteen are honoured. w1
        // stands by the label, w2 to w14 take a line each, and the last two breaks vanish without
        // a space in their place, leaving "w15w16w17" as the fifteenth line.
        QStringList seventeen;
        for (int k = 1; k <= 17; ++k)
            seventeen << QStringLiteral("w%1").arg(k);
        QStringList kept{W(QStringLiteral("Dane przedstawiciela:"), QStringLiteral("w1"))};
        for (int k = 2; k <= 14; ++k)
            kept << R(QStringLiteral("w%1").arg(k));
        kept << R(QStringLiteral("w15w16w17"));
        QTest::newRow("A6 sixteen breaks") << 0 << quint64(0)
                                           << docrig::Records{{0xA6, annotation(1, 0, seventeen.join(QLatin1Char('\n')), 256)}}
                                           << kept;
        // number2 is a time in seconds, of which only the day is printed, and number28 appears as
        // the hours worked. The mileage is a text and is printed as stored.
        sale::RecA7 a7;
        a7.byte1 = 1;
        a7.number2 = 758628000; // 2024-01-15
        a7.text = QStringLiteral("12345");
        a7.number28 = 250;
        QTest::newRow("A7 km") << 0 << quint64(0x40000) << docrig::Records{{0xA7, sale::payload(a7)}}
                               << QStringList{QStringLiteral("Środek transportu:"),
                                              W(QStringLiteral("Data dopuszczenia:"), QStringLiteral("2024-01-15")),
                                              W(QStringLiteral("Przebieg pojazdu (km):"), QStringLiteral("12345")),
                                              W(QStringLiteral("Liczba godzin roboczych:"), QStringLiteral("250"))};
        QTest::newRow("A8") << 0 << quint64(0) << docrig::Records{{0xA8, annotation(1, 0, QStringLiteral("tak"), 256)}}
                            << QStringList{W(QStringLiteral("Dane transakcji trójstronnej:"), QStringLiteral("tak"))};
        // Unlike the records with a label, this one prints its text alone, broken where the text
        // has its line break.
        QTest::newRow("AA") << 0 << quint64(0)
                            << docrig::Records{{0xAA, annotation(1, 0, QStringLiteral("Uwagi:\nzapłacono przelewem"), 256)}}
                            << QStringList{P(QStringLiteral("Uwagi:")), P(QStringLiteral("zapłacono przelewem"))};

        // Buyer, invoice number and title.
        sale::RecB1 buyer;
        buyer.name = QStringLiteral("Firma");
        buyer.address = QStringLiteral("ul. Krótka 2");
        buyer.nip = QStringLiteral("7251801126");
        QTest::newRow("B1 with a blank line") << 0 << quint64(0x2000000) << docrig::Records{{0xB1, sale::payload(buyer)}}
                                              << QStringList{QStringLiteral("Nabywca:"), P(QStringLiteral("Firma")),
                                                             P(QStringLiteral("ul. Krótka 2")), QStringLiteral(" "),
                                                             QStringLiteral("NIP: 7251801126")};
        sale::RecB3 b3;
        b3.text = QStringLiteral("FV 12/2024");
        QTest::newRow("B3") << 0 << quint64(0) << docrig::Records{{0xB3, sale::payload(b3)}}
                            << QStringList{QStringLiteral("nr: FV 12/2024")};
        sale::RecB4 b4;
        b4.text = QStringLiteral("FV 12/2024");
        // Kind 1 adds the line "ORYGINAŁ" under the title, laid out on 20 columns.
        b4.kind = 1;
        QTest::newRow("B4 original") << 0 << quint64(0) << docrig::Records{{0xB4, sale::payload(b4)}}
                                     << QStringList{QStringLiteral("FAKTURA FV 12/2024"), R(QStringLiteral("ORYGINAŁ"), 20)};

        // VAT table of an invoice: skipped for a cancelled one; a large total splits its lines.
        sale::RecB2 b2;
        b2.rates = standardRates();
        // Chosen so that the amounts outgrow their nine-character columns. At 23 % the gross
        // 1234567890,12 splits into 1003713731,80 net and 230854158,32 tax, and the tax is the
        // difference of the other two, so the line adds up to the last grosz. The gross then moves
        // to a line of its own, right-aligned, both in the rate line and in the total.
        b2.gross = {123456789012, 0, 0, 0, 0, 0, 0};
        b2.total = 123456789012;
        b2.currency = QStringLiteral("PLN");
        // The footer that says "cancelled" comes after the VAT table in the document, and yet the
        // expected body holds no table. The decision therefore cannot rest on the records read so
        // far; the footer must be known before the table is printed.
        sale::RecA cancelled;
        cancelled.kind = 2;
        cancelled.cancelled = 1;
        cancelled.fiscalMark = 1;
        cancelled.seconds = 758628000;
        QTest::newRow("B2 cancelled invoice") << 0 << quint64(0)
                                              << docrig::Records{{0xB2, sale::payload(b2)}, {'A', sale::payload(cancelled, 0)}}
                                              << QStringList{C(QStringLiteral("TRANSAKCJA ANULOWANA")), W(QStringLiteral("0000000  "), QStringLiteral("2024-01-15 11:00")),
                                                             C(QStringLiteral("PLF "))};
        // Heading shared by the two table rows below; its 40 characters are ten for the rate and
        // three columns of nine, each with a space before it.
        const QString head = QStringLiteral("VAT%         w.netto     w.VAT  w.brutto");
        QTest::newRow("B2 1 234 567 890,12")
            << 0 << quint64(0) << docrig::Records{{0xB2, sale::payload(b2)}}
            << QStringList{SEP(), head, SEP(), QStringLiteral("A 23       1003713731,80 230854158,32"), R(QStringLiteral("1234567890,12")),
                           QStringLiteral("RAZEM      1003713731,80 230854158,32"), R(QStringLiteral("1234567890,12")), SEP(),
                           QStringLiteral("Do zapłaty PLN"), R(QStringLiteral("1234567890,12"), 20), QStringLiteral("Słownie:"),
                           P(QStringLiteral("jeden mld dwieście trzydzieści cztery")),
                           P(QStringLiteral("mln pięćset sześćdziesiąt siedem tys.")),
                           P(QStringLiteral("osiemset dziewięćdziesiąt PLN 12/100"))};
        // An amount in the exempt rate only: net equals gross, the tax is 0,00, and the short
        // numbers stay within their columns, so no line is split. The words for the sum write the
        // hundredths as 0/100, without a leading zero.
        b2.gross = {0, 0, 0, 0, 1900, 0, 0};
        b2.total = 1900;
        QTest::newRow("B2 exempt 19,00") << 0 << quint64(0) << docrig::Records{{0xB2, sale::payload(b2)}}
                                         << QStringList{SEP(), head, SEP(),
                                                        QStringLiteral("E ZW      ") + QStringLiteral(" ") + R(QStringLiteral("19,00"), 9) +
                                                            QStringLiteral(" ") + R(QStringLiteral("0,00"), 9) + QStringLiteral(" ") +
                                                            R(QStringLiteral("19,00"), 9),
                                                        QStringLiteral("RAZEM     ") + QStringLiteral(" ") + R(QStringLiteral("19,00"), 9) +
                                                            QStringLiteral(" ") + R(QStringLiteral("0,00"), 9) + QStringLiteral(" ") +
                                                            R(QStringLiteral("19,00"), 9),
                                                        SEP(), W(QStringLiteral("Do zapłaty PLN"), QStringLiteral("19,00"), 20),
                                                        QStringLiteral("Słownie:"), P(QStringLiteral("dziewiętnaście PLN 0/100"))};

        // Routes and ports.
        QTest::newRow("E0 route") << 0 << quint64(0) << docrig::Records{{0xE0, records::route(0xE0, QStringLiteral("Warszawa Centralna"))}}
                                  << QStringList{QStringLiteral("Warszawa Centralna")};
        // "&b" is a known code and "&q" is not; both disappear, and the space between the words
        // remains.
        QTest::newRow("E3 route, unknown codes dropped") << 0 << quint64(0)
                                                         << docrig::Records{{0xE3, records::route(0xE3, QStringLiteral("&bKraków&b &qGłówny"))}}
                                                         << QStringList{QStringLiteral("Kraków Główny")};
        QTest::newRow("E4 port") << 0 << quint64(0)
                                 << docrig::Records{{0xE4, records::port(QStringLiteral("Gdańsk"), QStringLiteral("nabrzeże 3"))}}
                                 << QStringList{W(QStringLiteral("PORT DOCELOWY"), QStringLiteral("Gdańsk")), QStringLiteral("nabrzeże 3")};
        // An empty second text adds no line, whereas the E4 row prints its second text below the
        // port.
        QTest::newRow("E5 port") << 0 << quint64(0) << docrig::Records{{0xE5, records::port(QStringLiteral("Hel"), QString())}}
                                 << QStringList{W(QStringLiteral("PORT PRZESIADKOWY"), QStringLiteral("Hel"))};

        // Certificate operations.
        QTest::newRow("8F 0") << 0 << quint64(0) << docrig::Records{{0x8F, records::number32(0)}}
                              << QStringList{P(QStringLiteral("  Wymiana certyfikatów"))};
        QTest::newRow("8F 1") << 0 << quint64(0) << docrig::Records{{0x8F, records::number32(1)}}
                              << QStringList{P(QStringLiteral("  Wysłanie certyfikatów"))};
        // The values 0 and 1 have a text; 2 has none and leaves the body empty rather than
        // printing a heading without content.
        QTest::newRow("8F 2") << 0 << quint64(0) << docrig::Records{{0x8F, records::number32(2)}} << QStringList{};
    }
    // checkBodyRow() takes no arguments: the row reaches it through the columns declared above.
    void records() { checkBodyRow(); }

    // Item flags: 0xA9 takes the raw attribute bits, 'M' and 'N' the converted ones.
    void itemAttributes()
    {
        // The plain line in between puts the ticket at index 2, behind a record that is not a
        // ticket. The two styled records carry the bit 0x10 alike, which is what makes their
        // different treatment visible.
        const docrig::Rendered out = render({{0xA9, annotation(1, 0x11, QString(), 0)}, {0x0A, line(QStringLiteral("x"))},
                                             {'M', ticket(0, QStringLiteral("Łódź"), QString(), 0x10)}});
        const QList<const QGraphicsItem *> items = textItems(out);
        // At least two items must be there before at(0) is used, as an index outside the list
        // would end the test program instead of failing the test.
        QVERIFY(items.size() >= 2);
        // Raw bits 0x01 and 0x10 are Wide and Bold: weight 75, stretched.
        QCOMPARE(formatOf(items.at(0)).fontWeight(), 75);
        // A stretch of 200 is double width, the reason why the text with 0x11 breaks at 20
        // columns.
        QCOMPARE(formatOf(items.at(0)).fontStretch(), 200);
        const QGraphicsItem *title = itemWithText(out, QStringLiteral("BILET NORMALNY Łódź"));
        QVERIFY(title);
        QCOMPARE(formatOf(title).fontWeight(), 75); // 0x10 converts to Emphasised: not stretched
        QCOMPARE(formatOf(title).fontStretch(), 100);
    }

    // "LineId: " is logged for every extra line.
    void extraLineLog()
    {
        // Has to exist before render() is called, since it collects the messages logged while it
        // lives. The logged text is the label belonging to kind 0, not the record's own "TX-1".
        testkit::LogCapture log;
        sale::RecX x;
        x.kind = 0;
        x.text = QStringLiteral("TX-1");
        QVERIFY(render({{'X', sale::payload(x)}}).ok);
        QVERIFY(log.messages().contains(QStringLiteral("LineId: 0 text: Nr transakcji:")));
    }

    // 'p' and 'B': the heading items, then the daily report with the
    // record's fields and the flags of the device and the parameters.
    void dailyReport_data()
    {
        // Code and form are plain ints because a QTest column needs a type known to Qt's meta-type
        // system; dailyReport() converts them back.
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("form");
        QTest::addColumn<int>("layout");
        QTest::addColumn<quint64>("flags");
        QTest::addColumn<int>("workMode");
        QTest::newRow("p layout 0") << int('p') << int(summary::DailyForm::P0) << 0 << quint64(0) << 0;
        QTest::newRow("p layout 1, invoices") << int('p') << int(summary::DailyForm::P1) << 1 << quint64(0x1000) << 0;
        QTest::newRow("p layout 1 pharmacy") << int('p') << int(summary::DailyForm::P1Pharmacy) << 1 << quint64(0) << 3;
        QTest::newRow("p layout 2") << int('p') << int(summary::DailyForm::P1) << 2 << quint64(0) << 0;
        // Work mode 3 is the pharmacy, as in the row above it. The flag 0x1000000 is not among the
        // arguments of printDaily() below and acts through the device's flags alone.
        QTest::newRow("p layout 2 reduced tickets") << int('p') << int(summary::DailyForm::P2) << 2 << quint64(0x1000000) << 3;
        QTest::newRow("B") << int('B') << int(summary::DailyForm::B) << 1 << quint64(0) << 0;
    }
    // Compares two ways to the same report: the body rendered from the document, and the lines
    // printed directly from the record that the journal store parses out of the same bytes. Only
    // the two heading lines are written by hand.
    void dailyReport()
    {
        QFETCH(int, code);
        QFETCH(int, form);
        QFETCH(int, layout);
        QFETCH(quint64, flags);
        QFETCH(int, workMode);
        summary::RecDaily daily;
        daily.number = 412;
        daily.seconds = 774392730;
        daily.currency = QStringLiteral("PLN");
        daily.vat = standardRates();
        daily.totalizers = {123000, 54000, 1050, 0, 700, 0, 0};
        daily.receipts = 57;
        daily.flag = 1;
        // Kept in a variable because it is used twice, rendered as a document and parsed as a
        // file. Both must see identical bytes for the comparison to mean anything.
        const QByteArray bytes = docrig::document({{quint16(code), summary::payload(daily, summary::DailyForm(form))}});
        Setup setup;
        setup.layout = quint32(layout);
        setup.flags = flags;
        setup.workMode = workMode;
        const docrig::Rendered out = render(bytes, setup);
        QVERIFY(out.ok);

        // The report itself, from the record as the journal store reads it.
        R7DeviceDescription device;
        // Layout and flags must repeat those in setup. They take part in how the record is read,
        // and a difference would compare two readings of the data.
        device.setEclayout(quint32(layout));
        device.setFlags(flags);
        R7ProtMemFile file;
        QVERIFY(file.parse(bytes, device));
        const R7ProtMemFile::Record_pB record = file.getpB(0);
        QCOMPARE(record.number, quint16(412));
        R7StringFormatter report;
        // The switches follow the row: invoices from flag 0x1000, one that is off for layout 2,
        // and the pharmacy from work mode 3. A new row that depends on another flag may need one
        // of the constants here replaced by an expression.
        R7OnlinePeriodReportFM::printDaily(&report, true, record.daily, 412, QStringLiteral("PLN"), toTab(record.vat),
                                           true, false, (flags & 0x1000) != 0, false, layout != 2, true, workMode == 3);
        // If the direct report were empty, a body consisting of the two headings alone would pass
        // the comparison below.
        QVERIFY(!report.lines().isEmpty());
        RECRIG_COMPARE_LINES(body(out), QStringList({QStringLiteral("RAPORT FISKALNY"), QStringLiteral("DOBOWY NR 412")}) +
                                            report.lines());
        const QGraphicsItem *heading = itemWithText(out, QStringLiteral("DOBOWY NR 412"));
        QVERIFY(heading);
        QVERIFY(heading->data(R7ItemKey::Centre).isValid());
    }

    // 'o' and 0xD1: the fiscalisation report of layouts 1 and 2, with and without 'A'.
    void fiscalisation_data()
    {
        // The footer column says whether an 'A' record follows the report. That matters beyond the
        // footer's own lines, because in layout 2 the device number is taken from it.
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("layout");
        QTest::addColumn<bool>("footer");
        QTest::addColumn<quint64>("flags");
        QTest::newRow("o layout 1") << int('o') << 1 << false << quint64(0);
        QTest::newRow("D1 layout 1 with A") << 0xD1 << 1 << true << quint64(0);
        QTest::newRow("o layout 2 with A") << int('o') << 2 << true << quint64(0);
        QTest::newRow("D1 layout 2 without A") << 0xD1 << 2 << false << quint64(0);
        QTest::newRow("o layout 0, program line") << int('o') << 0 << false << quint64(0x400000);
    }
    void fiscalisation()
    {
        QFETCH(int, code);
        QFETCH(int, layout);
        QFETCH(bool, footer);
        QFETCH(quint64, flags);
        const summary::RecFiscalization f = fiscalisationRecord();
        // The payload is written for the code under which it is stored, so the enum value has to
        // change together with the record's code. Layout 2 is also built with 64 in place of 11.
        docrig::Records records{{quint16(code), summary::payload(f, layout == 2 ? 64 : 11,
                                                                 code == 'o' ? summary::FiscalizationCode::O
                                                                             : summary::FiscalizationCode::D1)}};
        QStringList afterFooter;
        if (footer) {
            sale::RecA a;
            a.kind = 5;
            a.deviceNumber = QStringLiteral("UNQ00000000001");
            // The same moment as in the report, so the footer's time goes through the same change
            // to summer time and must print as 03:00 too.
            a.seconds = f.seconds;
            records.push_back({'A', sale::payload(a, layout)});
            afterFooter = QStringList{C(QStringLiteral("NIEFISKALNY")), W(QStringLiteral("# "), QStringLiteral("2024-03-31 03:00")),
                                      C(QStringLiteral("UNQ00000000001"))};
        }
        Setup setup;
        setup.layout = quint32(layout);
        setup.flags = flags;
        docrig::Rendered out = render(records, setup);
        QVERIFY(out.ok);

        // The expected text is put together in the order of printing, with the parts that depend
        // on layout, footer and flags added where they occur. Inserting a line in the wrong place
        // shifts the rest.
        QStringList expected{C(QStringLiteral("RAPORT FISKALNY FISKALIZACJI")), SEP(),
                             W(QStringLiteral("FISKALIZACJA"), QStringLiteral("2024-03-31 03:00")), SEP(),
                             QStringLiteral("STAWKI PTU")};
        expected << vatSection(f.vat);
        expected << SEP() << W(QStringLiteral("KATEGORIA"), R7fm::getCategoryName(2))
                 << W(QStringLiteral("FISKALNY LICZNIK PARAGONÓW"), QStringLiteral("DOBOWY"))
                 << W(QStringLiteral("NR EWIDENCYJNY"), QStringLiteral("BAA 12345678"));
        // In layout 2 the unique number comes from the footer record, and without a footer its
        // line is left out. The other layouts print the factory number out of the report record
        // itself.
        if (layout == 2) {
            if (footer)
                expected << W(QStringLiteral("NR UNIKATOWY/FABRYCZNY"), QStringLiteral("UNQ00000000001"));
        } else {
            expected << W(QStringLiteral("NR FABRYCZNY"), QStringLiteral("ABC12345678"))
                     << W(QStringLiteral("NR PAMIĘCI CHRONIONEJ"), QStringLiteral("1"));
        }
        const QString kind = layout == 1   ? QStringLiteral("DRUKARKA FISKALNA")
                             : layout == 2 ? QStringLiteral("KASA WIRTUALNA")
                                           : QStringLiteral("KASA AUTONOMICZNA");
        const QString name = QStringLiteral("Sklep Spożywczy \"Pod Lipą\"");
        // The flag puts the program name under a heading of its own. Without it, kind and name
        // share a line if they are shorter than 40 characters together. The name has 26: with
        // "DRUKARKA FISKALNA" that is 43 and with "KASA WIRTUALNA" exactly 40, which leaves no
        // room for a space, so both go on two lines.
        if (flags & 0x400000)
            expected << P(kind) << QStringLiteral("  NAZWA PROGRAMU PRACY") << R(name);
        else if (kind.size() + name.size() < 40)
            expected << W(kind, name);
        else
            expected << kind << R(name);
        expected << W(QStringLiteral("  WERSJA PROGRAMU PRACY"), QStringLiteral("v3.14.2")) << SEP()
                 << W(QStringLiteral("URZĄD SKARBOWY"), QStringLiteral("1435")) << SEP();
        // The three service lines and the separator that closes them are absent in layout 2,
        // although the record holds their data.
        if (layout != 2)
            expected << W(QStringLiteral("NIP SERWISU"), QStringLiteral("7792433421"))
                     << W(QStringLiteral("DANE SERWISANTA"), QStringLiteral("Jan Żółkiewski, Kraków"))
                     << W(QStringLiteral("SERWISANT ID"), QStringLiteral("SRV-0042")) << SEP();
        expected << W(QStringLiteral("WALUTA EWIDENCYJNA"), QStringLiteral("PLN")) << SEP();
        // Empty without a footer, in which case the report ends at the separator above.
        expected << afterFooter;
        RECRIG_COMPARE_LINES(body(out), expected);
        // take() gives the rendered document away, so it comes after the comparison, which still
        // reads from out. The file name holds the code as a number, 111 for 'o' and 209 for 0xD1,
        // and no two rows share both code and layout, so no picture overwrites another.
        QVERIFY(!docrig::saveDocumentPng(out.take(), QStringLiteral("fiscalisation-%1-layout%2").arg(code).arg(layout))
                     .isEmpty());
    }

    // An invoice with every block, for a person to look at.
    void invoicePicture()
    {
        sale::RecB4 b4;
        b4.text = QStringLiteral("FV 12/2024");
        b4.kind = 1;
        sale::RecB1 buyer;
        buyer.name = QStringLiteral("Przedsiębiorstwo Łódź Sp. z o.o.");
        buyer.address = QStringLiteral("ul. Piotrkowska 1, 90-001 Łódź");
        buyer.nip = QStringLiteral("7251801126");
        sale::RecB2 b2;
        b2.rates = standardRates();
        // The amounts add up to the total, 12300 + 1080 + 500 = 13880, so that the picture shows a
        // consistent invoice. No line is compared here: the test fails only when rendering or
        // saving does.
        b2.gross = {12300, 1080, 0, 0, 500, 0, 0};
        b2.total = 13880;
        b2.currency = QStringLiteral("PLN");
        Setup setup;
        setup.layout = 1;
        // The records stand in the order of a printed invoice: title, buyer, the two procedure
        // notes, then the VAT table. 0x11 is used again so that wide letters appear in the picture
        // next to ordinary ones.
        docrig::Rendered out = render({{0xB4, sale::payload(b4)}, {0xB1, sale::payload(buyer)},
                                       {0xA1, annotation(1, 0, QString(), 0)}, {0xA9, annotation(1, 0x11, QString(), 0)},
                                       {0xB2, sale::payload(b2)}},
                                      setup);
        QVERIFY(out.ok);
        QVERIFY(!docrig::saveDocumentPng(out.take(), QStringLiteral("invoice-blocks")).isEmpty());
    }
};

R7_KELAPP_TEST_MAIN(DocumentBlocksTest)
#include "tst_documentblocks.moc"
