// The record walk of sale documents: every canonical document against
// hand-written texts, the document number and footer, sale lines at the paper
// edge, invoice lines with their barcode, packaging, reliefs, discounts,
// surcharges and advances, VAT letters, the highlighted line, and records cut
// short.

#include "CanonicalDocuments.h"
#include "LogCapture.h"
#include "R7GuiTest.h"
#include "R7KelAppTestMain.h"
#include "RecordRig.h"
#include "R7ItemKeys.h"
#include "ZXingDecode.h"

#include <QGraphicsTextItem>

using namespace recrig;
using namespace testkit;

namespace {

// Seconds are counted from 2000-01-01 00:00 UTC, not from 1970: 8780 days of 86400 seconds give
// 758592000, and ten hours add 36000. This constant and kFooterDate name the same moment, so
// change them together.
constexpr quint32 kFooterSeconds = 758628000; // 2024-01-15 10:00 UTC, 11:00 in Poland
// The text is 16 columns wide, and the footer cases count on that when they test whether the date
// still fits beside the cashier on a 40-column line.
const QString kFooterDate = QStringLiteral("2024-01-15 11:00");

// Gives the footer cases a common 'A' record which they then vary field by field. With kind 1 and
// the mark set, the expected device line starts with "PLF " and there is no NIEFISKALNY line. The
// number 12 is expected padded to seven digits, 0000012.
sale::RecA footerRecord(quint8 kind, const QString &cashier, const QString &registerId = QStringLiteral("K001"))
{
    sale::RecA a;
    a.kind = kind;
    a.fiscalMark = 1;
    a.number = 12;
    a.seconds = kFooterSeconds;
    a.deviceNumber = QStringLiteral("ABC12345678901");
    a.registerId = registerId;
    a.cashier = cashier;
    return a;
}

// The layout given here affects nothing but the quantity, and it has to suit the layout later
// given to sale::payload. Price and value are in hundredths, so 100 prints as 1,00 and the usual
// right part is "1szt x1,00 1,00A".
sale::Reca saleLine(const QString &name, int layout)
{
    sale::Reca a;
    a.name = name;
    a.price = 100;
    a.value = 100;
    // Layout 0 holds the quantity in thousandths, so 1000 prints as "1szt", while the other
    // layouts print the 1 as it stands. A line built for layout 1 can therefore also be written
    // for layout 2, but not for layout 0 without changing the printed quantity.
    a.quantity = layout == 0 ? 1000 : 1;
    a.unit = QStringLiteral("szt");
    // Seven 0xFF bytes mean that there is no barcode: the cases that keep them expect no "Kod:"
    // line. A case that wants the line sets its own bytes.
    a.articleCode = QByteArray(7, '\xFF');
    return a;
}

// Two decimals of an amount in hundredths, as the documents print it.
QByteArray payloadCut(const QByteArray &payload, int size)
{
    // left() returns the whole array when size is not below its length, so a cut can shorten a
    // payload or leave it alone but cannot add bytes to it.
    return payload.left(size);
}

} // namespace

Q_DECLARE_METATYPE(recrig::Setup)

class SaleDocumentsTest : public R7GuiTestCase
{
    Q_OBJECT
private slots:
    // Qt Test runs the slots in the order of their declaration, so the font check reports before
    // the tests that compare line breaks, which depend on the width of the text.
    void fontsResolve() { DOCRIG_REQUIRE_FONTS(); }

    // Every canonical document of every layout, with its picture: the daily
    // report's text is the whole daily block, written out by hand.
    void canonicalDocuments_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("variant");
        // Crosses the three layouts with every type and its own number of variants. A type added
        // to canonicalDocumentTypes() gets its rows here without a change, but each new row also
        // needs its own expected text file.
        for (int layout = 0; layout <= 2; ++layout) {
            for (int type : testkit::canonicalDocumentTypes()) {
                for (int variant = 0; variant < testkit::canonicalDocumentVariants(type); ++variant)
                    QTest::addRow("type %d layout %d variant %d", type, layout, variant) << type << layout << variant;
            }
        }
    }
    void canonicalDocuments()
    {
        QFETCH(int, type);
        QFETCH(int, layout);
        QFETCH(int, variant);
        Setup setup;
        // The layout goes in twice, once to build the bytes and once to read them. The two have to
        // agree, because the same record is laid out differently from one layout to another.
        setup.layout = quint32(layout);
        docrig::Rendered out = render(canonicalDocument(type, layout, variant).bytes, setup);
        QVERIFY2(out.ok, qPrintable(out.error));
        // One name serves both the expected text and the saved picture, so a failed comparison can
        // be matched with its image. For type 5, layout 1 and variant 0 it would be
        // canonical-5-layout1-variant0.
        const QString name = QStringLiteral("canonical-%1-layout%2-variant%3").arg(type).arg(layout).arg(variant);
        RECRIG_COMPARE_LINES(docrig::flatten(out.lines), docrig::golden(name + QStringLiteral(".txt")));
        // The text is compared first, so a row whose lines differ stops before it saves a picture.
        // The result is not const here because take() is called on it.
        QVERIFY(!docrig::saveDocumentPng(out.take(), name).isEmpty());
    }

    // A layout-0 sale line: name, blank and right part on one line up to
    // W - 1 columns; at W the right part moves to a line of its own.
    void saleLineAtTheEdge_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("expected");
        const QString right = QStringLiteral("1szt x1,00 1,00A"); // 16 columns
        const QString fits = QString(22, QLatin1Char('n'));     // 22 + 1 + 16 = 39
        const QString edge = QString(23, QLatin1Char('n'));     // 40
        const QString longName = QString(40, QLatin1Char('n')) + QStringLiteral("ogon");
        // Both record codes go through the same widths because they should break their lines
        // alike. The code is part of the row tag, which keeps the tags distinct.
        for (const int code : {int('a'), int('L')}) {
            const char *c = code == 'a' ? "a" : "L";
            QTest::addRow("%s W-1", c) << code << fits << QStringList{W(fits, right)};
            QTest::addRow("%s W", c) << code << edge << QStringList{edge, R(right)};
            // The 44-character name breaks after column 40, and the remaining "ogon" then shares
            // its line with the right part: 4 + 1 + 16 = 21 columns. The edge rule is thus applied
            // to the last piece of the name, not to its full length.
            if (code == 'L') // layout-0 'a' names hold 41 characters
                QTest::addRow("%s long name", c) << code << longName
                                                 << QStringList{QString(40, QLatin1Char('n')), W(QStringLiteral("ogon"), right)};
        }
    }
    void saleLineAtTheEdge()
    {
        QFETCH(int, code);
        QFETCH(QString, name);
        QFETCH(QStringList, expected);
        QByteArray payload;
        if (code == 'a') {
            payload = sale::payload(saleLine(name, 0), 0);
        } else {
            sale::RecL l;
            l.name = name;
            // Index 0 gives the letter A, so this record prints the same right part as the 'a'
            // record and both codes can share one list of expected lines.
            l.vatIndex = 0;
            l.price = 100;
            l.value = 100;
            l.quantity = 1;
            l.unit = QStringLiteral("szt");
            payload = sale::payload(l);
        }
        const docrig::Rendered out = render({{quint16(code), payload}});
        QVERIFY(out.ok);
        RECRIG_COMPARE_LINES(body(out), expected);
    }

    // Sale lines of layouts 1 and 2 with descriptions, discounts, storno and
    // barcode bytes.
    void saleLineParts_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<quint64>("flags");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("expected");

        // The same record is changed from row to row. That works because sale::payload turns it
        // into bytes when the row is added, so later changes do not reach earlier rows. The order
        // of the assignments does matter, since a field keeps its value until it is set again.
        sale::Reca a = saleLine(QStringLiteral("Herbata"), 1);
        a.extraText = QStringLiteral("liściasta");
        a.adjustmentText = QStringLiteral("10%");
        a.adjustmentKind = 1;
        QTest::newRow("a description and discount") << 1 << quint64(0) << sale::payload(a, 1) << int('a')
                                                    << QStringList{W(QStringLiteral("Herbata"), QStringLiteral("1szt x1,00 1,00A")),
                                                                   P(QStringLiteral("liściasta")),
                                                                   QStringLiteral("Uwzgl. opust: 10%")};
        // In this record 1 prints as a discount ("opust") and 0 as a surcharge ("narzut"). The
        // storno set next adds the #STORNO# line above the name and turns the value into -1,00,
        // while the unit price keeps its sign. Flag 0x20000 puts "Opis:" before the description.
        a.adjustmentKind = 0;
        a.storno = 1;
        QTest::newRow("a storno, labelled description, surcharge")
            << 2 << quint64(0x20000) << sale::payload(a, 2) << int('a')
            << QStringList{C(QStringLiteral("#STORNO#")), W(QStringLiteral("Herbata"), QStringLiteral("1szt x1,00 -1,00A")),
                           P(QStringLiteral("Opis:liściasta")), QStringLiteral("Uwzgl. narzut: 10%")};
        sale::Reca zero = saleLine(QStringLiteral("Cukier"), 0);
        // Set beside the expected text, each half-byte is a digit plus one: 2 gives 1, 9 gives 8,
        // a gives 9 and 1 gives 0. The closing 0 stands for no digit, so fourteen half-bytes yield
        // the thirteen digits 1234567890123.
        zero.articleCode = QByteArray::fromHex("23456789a12340");
        QTest::newRow("a layout 0 barcode") << 0 << quint64(0) << sale::payload(zero, 0) << int('a')
                                            << QStringList{W(QStringLiteral("Cukier"), QStringLiteral("1szt x1,00 1,00A")),
                                                           QStringLiteral("Kod: 1234567890123")};
        // Here 2000 with three decimals prints as 2,000, and 2 times 2,50 is the stored 5,00;
        // index 2 gives the letter C. The right part takes 19 columns and cannot join a
        // 36-character name, as 36 + 1 + 19 = 56. It lands below the description, whereas the
        // short 'a' names above keep it on the name's line.
        sale::RecL l;
        l.name = QString(36, QLatin1Char('x'));
        l.price = 250;
        l.value = 500;
        l.quantity = 2000;
        l.quantityDecimals = 3;
        l.unit = QStringLiteral("kg");
        l.vatIndex = 2;
        l.extraText = QStringLiteral("opis towaru");
        QTest::newRow("L long name with description, layout 2")
            << 2 << quint64(0) << sale::payload(l) << int('L')
            << QStringList{P(QString(36, QLatin1Char('x'))), P(QStringLiteral("opis towaru")),
                           R(QStringLiteral("2,000kg x2,50 5,00C"))};
    }
    void saleLineParts()
    {
        QFETCH(int, layout);
        QFETCH(quint64, flags);
        QFETCH(QByteArray, payload);
        QFETCH(int, code);
        QFETCH(QStringList, expected);
        Setup setup;
        // The layout has to be the one the row's payload was written with; otherwise the fields
        // would be read from the wrong places and the row would test nothing useful.
        setup.layout = quint32(layout);
        setup.flags = flags;
        const docrig::Rendered out = render({{quint16(code), payload}}, setup);
        QVERIFY(out.ok);
        RECRIG_COMPARE_LINES(body(out), expected);
    }

    // The footer: number, register mark, cashier and date on one line when
    // they fit, the buyer block, the signature digits and the unique number.
    void footer_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<docrig::Records>("records");
        QTest::addColumn<QStringList>("expected");
        const QString plf = C(QStringLiteral("PLF ABC12345678901"));

        // Number, register and cashier take 7 + 1 + 5 + 1 + 10 = 24 columns, and the 16 of the
        // date fill the line to exactly 40. One more letter in the next row makes 41, and the date
        // moves to its own line. Unlike a sale line, the footer may use the last column.
        QTest::newRow("cashier 10 + register 4") << 0 << docrig::Records{{'A', sale::payload(footerRecord(1, QStringLiteral("Jan Kowals")), 0)}}
                                                 << QStringList{W(QStringLiteral("0000012 #K001 Jan Kowals"), kFooterDate), plf};
        QTest::newRow("cashier 11 + register 4") << 0 << docrig::Records{{'A', sale::payload(footerRecord(1, QStringLiteral("Jan Kowalsk")), 0)}}
                                                 << QStringList{QStringLiteral("0000012 #K001 Jan Kowalsk"), R(kFooterDate), plf};
        // Clearing the mark changes two places at once: NIEFISKALNY appears above the number line,
        // and the device number loses its "PLF " prefix.
        sale::RecA nonFiscal = footerRecord(1, QStringLiteral("Jan"));
        nonFiscal.fiscalMark = 0;
        QTest::newRow("non-fiscal") << 0 << docrig::Records{{'A', sale::payload(nonFiscal, 0)}}
                                    << QStringList{C(QStringLiteral("NIEFISKALNY")), W(QStringLiteral("0000012 #K001 Jan"), kFooterDate),
                                                   C(QStringLiteral("ABC12345678901"))};
        // The 21-character cashier is too long to share a line with the date, yet the date is
        // expected on the number's line. A cancelled receipt or invoice drops the register and the
        // cashier, leaving the number and two blanks.
        sale::RecA cancelled = footerRecord(1, QStringLiteral("Jan Kowalski z długim"));
        cancelled.cancelled = 1;
        QTest::newRow("cancelled receipt layout 0")
            << 0 << docrig::Records{{'A', sale::payload(cancelled, 0)}}
            << QStringList{C(QStringLiteral("TRANSAKCJA ANULOWANA")), W(QStringLiteral("0000012  "), kFooterDate), plf};
        cancelled.kind = 2;
        QTest::newRow("cancelled invoice layout 2")
            << 2 << docrig::Records{{'A', sale::payload(cancelled, 2)}}
            << QStringList{QStringLiteral("TRANSAKCJA ANULOWANA"), W(QStringLiteral("0000012  "), kFooterDate), plf};
        // A document of kind 4 prints no number, and its cancelled mark is ANULOWANY instead of
        // TRANSAKCJA ANULOWANA. It keeps its register and cashier even when cancelled, and the
        // cancelled mark comes before the non-fiscal one.
        sale::RecA other = footerRecord(4, QStringLiteral("Kierownik A"));
        other.fiscalMark = 0;
        other.cancelled = 1;
        QTest::newRow("cancelled other kind, cashier 11")
            << 0 << docrig::Records{{'A', sale::payload(other, 0)}}
            << QStringList{C(QStringLiteral("ANULOWANY")), C(QStringLiteral("NIEFISKALNY")),
                           W(QStringLiteral("#K001 Kierownik A"), kFooterDate), C(QStringLiteral("ABC12345678901"))};
        other.cancelled = 0;
        other.cashier = QStringLiteral("Kierownik ABC"); // 13
        // The buyer's number brings in the buyer block, which stands between the cashier and the
        // date. The cashier line has 19 columns and could hold the date, but the date still goes
        // below the block. With no label set, layout 1 falls back to "NABYWCA:".
        other.nip = QStringLiteral("1234567890");
        QTest::newRow("other kind, cashier 13, buyer")
            << 1 << docrig::Records{{'A', sale::payload(other, 1)}}
            << QStringList{C(QStringLiteral("NIEFISKALNY")), QStringLiteral("#K001 Kierownik ABC"),
                           W(QStringLiteral("NABYWCA:"), QStringLiteral("1234567890")), R(kFooterDate),
                           C(QStringLiteral("ABC12345678901"))};
        // Each byte holds its own position, so the printed digits show which part of the signature
        // was used. The expected line runs from 00 to 13 in hex, which is the first 20 bytes and
        // fills 40 columns.
        QByteArray sig(256, '\0');
        for (int i = 0; i < 256; ++i)
            sig[i] = char(i);
        // The 't' record comes after 'A' in the file, yet its digits are printed between the
        // number line and the device number. The footer therefore has to look ahead for the
        // signature instead of leaving it to the 't' record's own turn.
        QTest::newRow("signature after the footer")
            << 0 << docrig::Records{{'A', sale::payload(footerRecord(1, QStringLiteral("Jan")), 0)}, {'t', records::signature(sig)}}
            << QStringList{W(QStringLiteral("0000012 #K001 Jan"), kFooterDate),
                           QStringLiteral("000102030405060708090A0B0C0D0E0F10111213"), plf};

        // Buyer blocks: the lines go through the markup with the record's attributes.
        const QString buyerLine = QStringLiteral("0000012 #K001 Jan");
        sale::RecA buyer = footerRecord(1, QStringLiteral("Jan"));
        buyer.nip = QStringLiteral("1234567890");
        buyer.nipLabel = QStringLiteral("NIP:");
        // Bit 0x01 makes the text wide, so 27 columns fill the line instead of 40. Bit 0x02
        // underlines and leaves the width alone. Layout 0 prints the number without the label,
        // although the record has one.
        buyer.printFlags = 0x01;
        QTest::newRow("buyer layout 0 wide") << 0 << docrig::Records{{'A', sale::payload(buyer, 0)}}
                                             << QStringList{buyerLine, R(QStringLiteral("1234567890"), 27), R(kFooterDate), plf};
        QTest::newRow("buyer layout 1 wide") << 1 << docrig::Records{{'A', sale::payload(buyer, 1)}}
                                             << QStringList{buyerLine, W(QStringLiteral("NIP:"), QStringLiteral("1234567890"), 27),
                                                            R(kFooterDate), plf};
        buyer.printFlags = 0x02;
        QTest::newRow("buyer layout 1 underlined") << 1 << docrig::Records{{'A', sale::payload(buyer, 1)}}
                                                   << QStringList{buyerLine, W(QStringLiteral("NIP:"), QStringLiteral("1234567890")),
                                                                  R(kFooterDate), plf};
        // With both bits set, layout 2 puts label and number on separate lines, though 12 + 10
        // columns would fit within 27. The cleared label falls back to "NIP NABYWCY:". Without the
        // bits, the next row has them on one line again.
        buyer.printFlags = 0x03;
        buyer.nipLabel.clear();
        QTest::newRow("buyer layout 2 wide") << 2 << docrig::Records{{'A', sale::payload(buyer, 2)}}
                                             << QStringList{buyerLine, QStringLiteral("NIP NABYWCY:"), QStringLiteral("1234567890"),
                                                            R(kFooterDate), plf};
        buyer.printFlags = 0;
        buyer.nipLabel = QStringLiteral("NIP odbiorcy:");
        QTest::newRow("buyer layout 2 plain") << 2 << docrig::Records{{'A', sale::payload(buyer, 2)}}
                                              << QStringList{buyerLine, W(QStringLiteral("NIP odbiorcy:"), QStringLiteral("1234567890")),
                                                             R(kFooterDate), plf};
    }
    void footer()
    {
        QFETCH(int, layout);
        QFETCH(docrig::Records, records);
        QFETCH(QStringList, expected);
        Setup setup;
        setup.layout = quint32(layout);
        const docrig::Rendered out = render(records, setup);
        QVERIFY(out.ok);
        RECRIG_COMPARE_LINES(body(out), expected);
    }

    // The buyer block's items carry the record's attributes.
    void buyerBlockAttributes()
    {
        sale::RecA buyer = footerRecord(1, QStringLiteral("Jan"));
        buyer.nip = QStringLiteral("1234567890");
        buyer.printFlags = 0x03;
        Setup setup;
        setup.layout = 2;
        const docrig::Rendered out = render({{'A', sale::payload(buyer, 2)}}, setup);
        // Compared text lines cannot show underline, weight or centring, so this test looks up the
        // drawn item and reads its format. Setting no label makes the layout 2 fallback the text
        // to search for.
        const QGraphicsItem *label = itemWithText(out, QStringLiteral("NIP NABYWCY:"));
        QVERIFY(label);
        const QTextCharFormat format = formatOf(label);
        QVERIFY(format.fontUnderline());
        // 75 is bold on the weight scale of Qt 5, where weights run up to 99.
        QCOMPARE(format.fontWeight(), 75);
        QVERIFY(label->data(R7ItemKey::Centre).isValid());
    }

    // The daily-report block of the footer comes from the 'p' (else 'B') record later in the file.
    void footerDailyBlock()
    {
        sale::RecA a = footerRecord(3, QStringLiteral("Kierownik"));
        a.fiscalMark = 0;
        summary::RecDaily daily;
        daily.number = 5;
        // The daily record stands after the footer record, so the block can appear inside the
        // footer only if the renderer searches ahead for it.
        const docrig::Rendered out = render({{'A', sale::payload(a, 0)},
                                             {'p', summary::payload(daily, summary::DailyForm::P0)}});
        QVERIFY(out.ok);
        const QStringList lines = body(out);
        const QStringList expected{C(QStringLiteral("NIEFISKALNY")), W(QStringLiteral("#K001 Kierownik"), kFooterDate),
                                   C(QStringLiteral("ABC12345678901")), SEP(), C(QStringLiteral("Dodatkowe dane powiązane")),
                                   C(QStringLiteral("z raportem dobowym")),
                                   QStringLiteral("Liczba nieudanych prób przekazu danych: "), R(QStringLiteral("0")),
                                   SEP()};
        // Only the leading lines are compared, because the 'p' record may add output of its own
        // after them. If the result is shorter than expected, mid() returns fewer lines and the
        // comparison still fails. The label about failed transfers is itself 40 columns wide,
        // which is why its value stands on the next line.
        RECRIG_COMPARE_LINES(lines.mid(0, expected.size()), expected);
    }

    // 'D': the number line with its prefix, the fiscal marks.
    void documentNumber_data()
    {
        QTest::addColumn<quint8>("kind");
        QTest::addColumn<quint8>("fiscal");
        QTest::addColumn<QString>("nip");
        QTest::addColumn<quint64>("flags");
        QTest::addColumn<int>("workMode");
        QTest::addColumn<QStringList>("expected");
        // This text is expected without padding because its centring is stored on the item, not
        // made with blanks. The test function checks that separately for the rows that contain it.
        const QString paragon = QStringLiteral("PARAGON FISKALNY");
        QTest::newRow("fiscal receipt") << quint8(1) << quint8(1) << QString() << quint64(0) << 0
                                        << QStringList{R(QStringLiteral("nr: 77")), paragon};
        QTest::newRow("non-fiscal receipt") << quint8(1) << quint8(0) << QString() << quint64(0) << 0
                                            << QStringList{R(QStringLiteral("nr: 77")), C(QStringLiteral("NIEFISKALNY"))};
        // The flag 0x1000000 gives the prefix B only together with work mode 3; the row after this
        // one keeps the flag, drops the mode and loses the letter.
        QTest::newRow("prefix B in work mode 3") << quint8(1) << quint8(1) << QString() << quint64(0x1000000) << 3
                                                 << QStringList{R(QStringLiteral("nr: B77")), paragon};
        QTest::newRow("0x1000000 without work mode 3") << quint8(1) << quint8(1) << QString() << quint64(0x1000000) << 0
                                                       << QStringList{R(QStringLiteral("nr: 77")), paragon};
        // 0x11000000 is 0x10000000 and 0x1000000 together. The first wins over the B and also
        // removes the blank, giving "nr:77".
        QTest::newRow("no prefix wins") << quint8(1) << quint8(1) << QString() << quint64(0x11000000) << 3
                                        << QStringList{R(QStringLiteral("nr:77")), paragon};
        // Kind 3 shares its line with the tax number and prints neither fiscal mark, although the
        // flag is set. Kind 2 prints nothing at all, and kind 0 counts as non-fiscal even with the
        // flag at 1, so the flag alone does not make a document fiscal.
        QTest::newRow("tax number") << quint8(3) << quint8(1) << QStringLiteral("1234567890") << quint64(0) << 0
                                    << QStringList{W(QStringLiteral("NIP 1234567890"), QStringLiteral("nr: 77"))};
        QTest::newRow("invoice kind") << quint8(2) << quint8(1) << QString() << quint64(0) << 0 << QStringList{};
        QTest::newRow("kind 0 is not fiscal") << quint8(0) << quint8(1) << QString() << quint64(0) << 0
                                              << QStringList{R(QStringLiteral("nr: 77")), C(QStringLiteral("NIEFISKALNY"))};
    }
    void documentNumber()
    {
        QFETCH(quint8, kind);
        QFETCH(quint8, fiscal);
        QFETCH(QString, nip);
        QFETCH(quint64, flags);
        QFETCH(int, workMode);
        QFETCH(QStringList, expected);
        sale::RecD d;
        d.kind = kind;
        d.flag = fiscal;
        d.number = 77;
        d.nip = nip;
        Setup setup;
        setup.flags = flags;
        setup.workMode = workMode;
        const docrig::Rendered out = render({{'D', sale::payload(d, 0)}}, setup);
        QVERIFY(out.ok);
        RECRIG_COMPARE_LINES(body(out), expected);
        if (expected.contains(QStringLiteral("PARAGON FISKALNY"))) {
            // The text comparison has already passed, so the line exists; what remains is its bold
            // weight and the centring mark on the item.
            const QGraphicsItem *item = itemWithText(out, QStringLiteral("PARAGON FISKALNY"));
            QVERIFY(item);
            QCOMPARE(formatOf(item).fontWeight(), 75);
            QVERIFY(item->data(R7ItemKey::Centre).isValid());
        }
    }

    // An invoice line: name, barcode, PKWiU, quantity and value, discounts,
    // VAT and net value.
    void invoiceLine_data()
    {
        QTest::addColumn<quint64>("flags");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QStringList>("expected");
        // The amounts agree with each other: 100,00 net plus 23 percent, 23,00, makes 123,00
        // gross. The rate is packed decimal, so 0x2300 reads as 23,00 and not as 8960. Keep the
        // sums in step when changing one, as each amount is printed from its own field.
        sale::RecJ j;
        j.name = QStringLiteral("Usługa serwisowa kasy");
        j.extraText = QStringLiteral("przegląd okresowy");
        j.pkwiu = QStringLiteral("33.12.19.0");
        j.price = 12300;
        j.value = 12300;
        j.quantity = 1;
        j.unit = QStringLiteral("usł");
        j.vatIndex = 0;
        j.vatRate = 0x2300;
        j.gross = 12300;
        j.net = 10000;
        j.vatAmount = 2300;
        j.adjustmentKind = 1;
        j.adjustmentAmount = 500;
        j.adjustmentName = QStringLiteral("stały klient");
        const QStringList head{SEP(), P(QStringLiteral("Usługa serwisowa kasy")), QStringLiteral("  ") + P(QStringLiteral("przegląd okresowy"), 38),
                               QStringLiteral("PKWiU: 33.12.19.0")};
        // The value is first set right in a field of 15 columns, and the whole text is then set
        // right on the line. The 14 columns before it make 29 in all, so 11 blanks lead the line.
        const QString quantityLine = R(QStringLiteral("1usł x 123,00 ") + R(QStringLiteral("123,00"), 15));
        const QStringList tail{W(QStringLiteral("  PTU A 23,00 %"), QStringLiteral("23,00")),
                               W(QStringLiteral("  Wartość netto:"), QStringLiteral("100,00")), SEP()};
        // Without flags the discount prints as a sentence without its amount. Flag 0x400000
        // replaces it with a line carrying -5,00 and adds the gross value below, so the two forms
        // differ by one line.
        QTest::newRow("discount as text") << quint64(0) << sale::payload(j)
                                          << head + QStringList{quantityLine, QStringLiteral("Uwzgl. opust: stały klient")} + tail;
        QTest::newRow("discount with amount (0x400000)")
            << quint64(0x400000) << sale::payload(j)
            << head + QStringList{quantityLine, W(QStringLiteral("  OPUST stały klient"), QStringLiteral("-5,00")),
                                  W(QStringLiteral("  Wartość brutto:"), QStringLiteral("123,00"))} + tail;
        // 0x8400000 is 0x8000000 and 0x400000 together: the higher flag wins and the plain
        // sentence comes back, without the gross line.
        QTest::newRow("0x8000000 keeps the text")
            << quint64(0x8400000) << sale::payload(j)
            << head + QStringList{quantityLine, QStringLiteral("Uwzgl. opust: stały klient")} + tail;
        // In this record a surcharge is 2, not 0 as in the 'a' record. Rate 0xEEEE marks an exempt
        // sale, so the label changes and no percentage is printed; index 4 gives the letter E.
        // Flag 0x2000000 puts a blank between quantity and unit.
        j.adjustmentKind = 2;
        j.vatRate = 0xEEEE;
        j.vatIndex = 4;
        QTest::newRow("surcharge, exempt, wide blank (0x2400000)")
            << quint64(0x2400000) << sale::payload(j)
            << head + QStringList{R(QStringLiteral("1 usł x 123,00 ") + R(QStringLiteral("123,00"), 15)),
                                  W(QStringLiteral("  NARZUT stały klient"), QStringLiteral("5,00")),
                                  W(QStringLiteral("  Wartość brutto:"), QStringLiteral("123,00")),
                                  W(QStringLiteral("  SPRZED ZWOLN. E"), QStringLiteral("23,00")),
                                  W(QStringLiteral("  Wartość netto:"), QStringLiteral("100,00")), SEP()};
    }
    void invoiceLine()
    {
        QFETCH(quint64, flags);
        QFETCH(QByteArray, payload);
        QFETCH(QStringList, expected);
        Setup setup;
        setup.layout = 1;
        setup.flags = flags;
        const docrig::Rendered out = render({{'J', payload}}, setup);
        QVERIFY(out.ok);
        RECRIG_COMPARE_LINES(body(out), expected);
    }

    // The invoice line's code is drawn as a Code 128 barcode the reader decodes.
    void invoiceLineBarcode()
    {
        sale::RecJ j;
        j.name = QStringLiteral("Towar z kodem");
        j.code = QStringLiteral("5901234123457");
        j.quantity = 1;
        j.vatRate = 0x2300;
        docrig::Rendered out = render({{'J', sale::payload(j)}});
        QVERIFY(out.ok);
        const QGraphicsItem *barcode = nullptr;
        // The barcode is a drawn item and not text, so it is found by the key stored on it. If
        // several items carried the key the last would be kept; the single record here has one
        // code to draw.
        for (const QGraphicsItem *item : out.items) {
            if (item->data(R7ItemKey::Barcode).isValid())
                barcode = item;
        }
        QVERIFY(barcode);
        // The pointer leads to an item of the rendered document, so it is used in the same call
        // that takes the document over and not after it.
        const QString png = docrig::saveItemRegionPng(out.take(), barcode, QStringLiteral("invoice-line-barcode"), 4.0);
        const QVector<testkit::ZXingResult> found = testkit::zxingDecode({png}, QStringLiteral("Code128"));
        // first() must not be called on an empty list, so this check has to come before the result
        // is read. The final comparison is of exact bytes, which would also catch added or dropped
        // characters.
        QVERIFY(!found.isEmpty());
        QVERIFY2(found.first().found, qPrintable(found.first().describe()));
        QCOMPARE(found.first().bytes, j.code.toLatin1());
    }

    // Packaging, reliefs, discounts and surcharges, reductions, advances.
    void lineAdjustments_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<quint64>("flags");
        QTest::addColumn<docrig::Records>("records");
        QTest::addColumn<QStringList>("expected");

        // Layout 0 takes the quantity 3000 in thousandths, and 3 times 0,50 is the stored 1,50.
        // The layout 1 row reads the quantity from amount1 but keeps the total at 150, so it
        // expects "2x0,50 1,50": the total is printed as stored and not worked out again.
        sale::Recc c;
        c.text = QStringLiteral("Butelka");
        c.number = 3000;
        c.amount2 = 50;
        c.amount3 = 150;
        c.flag = 1;
        QTest::newRow("c layout 0 minus") << 0 << quint64(0) << docrig::Records{{'c', sale::payload(c, 0)}}
                                          << QStringList{W(QStringLiteral("  Butelka"), QStringLiteral("3x0,50 -1,50"))};
        c.flag = 2;
        c.amount1 = 2;
        c.byte1 = 0;
        QTest::newRow("c layout 1 storno") << 1 << quint64(0) << docrig::Records{{'c', sale::payload(c, 1)}}
                                           << QStringList{C(QStringLiteral("#STORNO#")),
                                                          W(QStringLiteral("  Butelka"), QStringLiteral("2x0,50 1,50"))};

        // With byte0 set the relief prints as an amount; with 0 it prints as a percentage with
        // quantity and price, here 2 times 2,50 giving 5,00. The percentage drops trailing zeros,
        // so 5100 prints as 51% and 3750 as 37,5%. Here storno adds its line but leaves the minus
        // sign alone.
        sale::RecU u;
        u.byte0 = 1;
        u.amount8 = 250;
        u.text = QStringLiteral("studencka");
        u.vatIndex = 'B';
        QTest::newRow("U amount") << 0 << quint64(0) << docrig::Records{{'U', sale::payload(u)}}
                                  << QStringList{W(QStringLiteral("  Ulga studencka "), QStringLiteral("-2,50B"))};
        u.byte0 = 0;
        u.byte1 = 1;
        u.amount2 = 2;
        u.amount14 = 500;
        u.amount47 = 5100;
        u.text.clear();
        QTest::newRow("U percent, storno") << 0 << quint64(0) << docrig::Records{{'U', sale::payload(u)}}
                                           << QStringList{C(QStringLiteral("#STORNO#")),
                                                          W(QStringLiteral("  Ulga 51%"), QStringLiteral("2 x2,50 -5,00B"))};
        u.amount47 = 3750;
        u.byte1 = 0;
        u.text = QStringLiteral("senior");
        QTest::newRow("U percent with decimals") << 0 << quint64(0) << docrig::Records{{'U', sale::payload(u)}}
                                                 << QStringList{W(QStringLiteral("  Ulga senior 37,5%"), QStringLiteral("2 x2,50 -5,00B"))};

        // The closing subtotal is not stored but worked out: 20,00 less 2,00 is 18,00 for the
        // discount, and 20,00 plus 2,00 is 22,00 for the surcharge. The inverted discount prints
        // its amount without a minus, yet the subtotal still falls, so the sum follows the kind of
        // adjustment and not the printed sign.
        sale::RecO o;
        o.bytes = {0, 1, 0, 1};
        o.amount4 = 200;
        o.amount16 = 2000;
        o.text22 = QStringLiteral("rabat");
        o.text47 = QStringLiteral("10%");
        QTest::newRow("O first, discount") << 0 << quint64(0) << docrig::Records{{'O', sale::payload(o)}}
                                           << QStringList{SEP(), W(QStringLiteral("Podsuma:"), QStringLiteral("20,00")),
                                                          W(QStringLiteral("OPUST rabat 10%"), QStringLiteral("-2,00 "))};
        o.bytes = {1, 1, 1, 0};
        QTest::newRow("O last, inverted") << 0 << quint64(0) << docrig::Records{{'O', sale::payload(o)}}
                                          << QStringList{W(QStringLiteral("Podsuma:"), QStringLiteral("20,00")),
                                                         W(QStringLiteral("OPUST rabat"), QStringLiteral("2,00 ")),
                                                         W(QStringLiteral("Podsuma:"), QStringLiteral("18,00"))};
        o.bytes = {1, 0, 0, 0};
        QTest::newRow("O last, surcharge") << 0 << quint64(0) << docrig::Records{{'O', sale::payload(o)}}
                                           << QStringList{W(QStringLiteral("Podsuma:"), QStringLiteral("20,00")),
                                                          W(QStringLiteral("NARZUT rabat"), QStringLiteral("2,00 ")),
                                                          W(QStringLiteral("Podsuma:"), QStringLiteral("22,00"))};

        sale::RecP p;
        p.kind = 0;
        p.amount = 100;
        p.text = QStringLiteral("promocja");
        // This record holds the letter itself, while the 'w' record below holds the index 2; both
        // print C. The storno of 'w' also removes the minus that the amount would have as a
        // reduction.
        p.byte7 = 'C';
        QTest::newRow("P") << 0 << quint64(0) << docrig::Records{{'P', sale::payload(p)}}
                           << QStringList{W(QStringLiteral("OBNIŻKA promocja"), QStringLiteral("-1,00C"))};
        sale::Recw w;
        w.kind = 1;
        w.amount = 100;
        w.text = QStringLiteral("promocja");
        w.byte31 = 2;
        QTest::newRow("w storno") << 0 << quint64(0) << docrig::Records{{'w', sale::payload(w)}}
                                  << QStringList{C(QStringLiteral("#STORNO#")),
                                                 W(QStringLiteral("  OBNIŻKA promocja"), QStringLiteral("1,00C"))};

        sale::Rech h;
        h.bytes = {1, 1, 0, 1, 0}; // group close, discount, percent
        // The stored 30,00 is the value after the discount. When the group closes, the subtotal
        // above the discount is therefore 30,00 + 3,00 = 33,00. The next row prints the 30,00
        // itself below the surcharge, and flag 0x400000 takes away the two-blank indent.
        h.amount5 = 300;
        h.amount11 = 3000;
        h.text17 = QStringLiteral("grupa");
        h.text41 = QStringLiteral("10%");
        QTest::newRow("h group close") << 0 << quint64(0) << docrig::Records{{'h', sale::payload(h)}}
                                       << QStringList{SEP(), W(QStringLiteral("Podsuma w grupie"), QStringLiteral("33,00 ")),
                                                      W(QStringLiteral("  OPUST grupa 10%"), QStringLiteral("-3,00 "))};
        h.bytes = {0, 0, 0, 0, 1}; // show-after, surcharge
        QTest::newRow("h show after, no indent") << 0 << quint64(0x400000) << docrig::Records{{'h', sale::payload(h)}}
                                                 << QStringList{W(QStringLiteral("NARZUT grupa"), QStringLiteral("3,00 ")),
                                                                R(QStringLiteral("30,00 "))};

        sale::Recu u0;
        u0.b0 = 1;
        u0.b3 = 1;
        u0.b4 = 1;
        u0.amountA = 150;
        // Layout 0 stores the value after the discount and prints it directly. The layout 1 record
        // below stores the value before it, so 10,00 less 1,50 has to be worked out to reach the
        // same 8,50. The letter is an index in the first and a character in the second.
        u0.amountB = 850;
        u0.text = QStringLiteral("karta");
        u0.text2 = QStringLiteral("15%");
        u0.flag = 1;
        QTest::newRow("u layout 0") << 0 << quint64(0) << docrig::Records{{'u', sale::payload(u0, 0)}}
                                    << QStringList{W(QStringLiteral("  OPUST karta 15%"), QStringLiteral("-1,50 ")),
                                                   R(QStringLiteral("8,50B"))};
        sale::Recu u1;
        u1.b0 = 1;
        u1.b1 = 0;
        u1.amountA = 150;
        u1.amountD = 1000;
        u1.text = QStringLiteral("karta");
        u1.flag = 'B';
        u1.b4 = 1;
        QTest::newRow("u layout 1 kind 0") << 1 << quint64(0) << docrig::Records{{'u', sale::payload(u1, 1)}}
                                           << QStringList{QStringLiteral("  OPUST karta") + R(QStringLiteral("-1,50 "), 27),
                                                          R(QStringLiteral("8,50B"))};
        // With no line for the remaining value, the letter B moves to the adjustment's own line.
        // The inverted surcharge carries a minus, and kind 2 adds the line that names the item.
        // The 12 columns of text and the field of 28 fill the line to 40.
        u1.b1 = 2;
        u1.b0 = 0;
        u1.b2 = 1;
        u1.b4 = 0;
        u1.text3 = QStringLiteral("PLU 12");
        QTest::newRow("u layout 1 kind 2, inverted surcharge")
            << 1 << quint64(0) << docrig::Records{{'u', sale::payload(u1, 1)}}
            << QStringList{QStringLiteral("NARZUT karta") + R(QStringLiteral("-1,50B"), 28),
                           W(QStringLiteral("Do plu:"), QStringLiteral("PLU 12"))};

        sale::Recn n;
        n.kind = 1;
        n.amount1 = 120;
        // A zero sum of surcharges gets no line, so only the discounts stand between the
        // separators. With kind 0 in the next row the separators go as well and the record prints
        // nothing.
        n.amount2 = 0;
        QTest::newRow("n discounts") << 0 << quint64(0) << docrig::Records{{'n', sale::payload(n, 0)}}
                                     << QStringList{SEP(), W(QStringLiteral("OPUSTY ŁĄCZNIE"), QStringLiteral("-1,20")), SEP()};
        n.kind = 0;
        QTest::newRow("n without mark") << 0 << quint64(0) << docrig::Records{{'n', sale::payload(n, 0)}} << QStringList{};

        // The rest is worked out as 50,00 less 10,00. Its line appears when flag2 is set or, for
        // 'V', when the setup has 0x4000. Flag 0x400000 replaces the letter on that line with a
        // blank but leaves the letter on the line above.
        sale::RecVQ q;
        q.kind = 0;
        q.amount1 = 1000;
        q.amount3 = 5000;
        q.text = QStringLiteral("Zaliczka");
        q.flag = 'A';
        q.flag2 = 1;
        QTest::newRow("Q plus") << 1 << quint64(0) << docrig::Records{{'Q', sale::payload(q, 1, 'Q')}}
                                << QStringList{W(QStringLiteral("Zaliczka"), QStringLiteral("50,00 -10,00A")),
                                               R(QStringLiteral("40,00A"))};
        q.flag2 = 0;
        QTest::newRow("V 0x4000 plus, 0x400000 blank") << 1 << quint64(0x404000) << docrig::Records{{'V', sale::payload(q, 1, 'V')}}
                                                       << QStringList{W(QStringLiteral("Zaliczka"), QStringLiteral("50,00 -10,00A")),
                                                                      R(QStringLiteral("40,00 "))};
        // A storno shows the advance as a plain positive amount, without the value before it. With
        // 0x4000 gone there is no line for the rest either.
        q.kind = 1;
        QTest::newRow("V storno without plus, 0x400000") << 2 << quint64(0x400000) << docrig::Records{{'V', sale::payload(q, 2, 'V')}}
                                                         << QStringList{C(QStringLiteral("#STORNO#")),
                                                                        W(QStringLiteral("Zaliczka"), QStringLiteral("10,00 "))};
        // Layout 0 prints a fixed caption, and its second line comes straight from amount2, with
        // no subtraction.
        sale::RecVQ q0;
        q0.kind = 0;
        q0.amount1 = 1000;
        q0.amount2 = 300;
        q0.flag = 'A';
        QTest::newRow("Q layout 0") << 0 << quint64(0) << docrig::Records{{'Q', sale::payload(q0, 0, 'Q')}}
                                    << QStringList{W(QStringLiteral("  ROZLICZENIE ZALICZKI"), QStringLiteral("-10,00A")),
                                                   R(QStringLiteral("3,00A"))};
    }
    // The shared check takes no arguments, so it has to pick the row up from the current test
    // data. Its column names and types must stay as the data function declares them.
    void lineAdjustments() { checkBodyRow(); }

    // A stored letter prints itself, an index counts from 'A', anything else
    // prints "?" and is logged once per document.
    void vatLetters_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<docrig::Records>("records");
        QTest::addColumn<QString>("letter");
        const auto p = [](quint8 byte) {
            sale::RecP r;
            r.amount = 100;
            r.kind = 1;
            r.byte7 = byte;
            return sale::payload(r);
        };
        const auto w = [](quint8 byte) {
            sale::Recw r;
            r.amount = 100;
            r.byte31 = byte;
            return sale::payload(r);
        };
        const auto a0 = [](quint8 byte) {
            sale::Reca r = saleLine(QStringLiteral("x"), 0);
            r.vatIndex = byte;
            return sale::payload(r, 0);
        };
        // The 'L' writer stores the letter of an index; the byte itself is patched for a stored index.
        const auto l = [](quint8 index, bool storedIndex = false) {
            sale::RecL r;
            r.name = QStringLiteral("x");
            r.vatIndex = index;
            QByteArray bytes = sale::payload(r);
            if (storedIndex)
                bytes[80] = char(index);
            return bytes;
        };
        QTest::newRow("P letter") << 0 << docrig::Records{{'P', p('C')}} << QStringLiteral("C");
        QTest::newRow("P index") << 0 << docrig::Records{{'P', p(2)}} << QStringLiteral("C");
        QTest::newRow("w letter") << 0 << docrig::Records{{'w', w('G')}} << QStringLiteral("G");
        QTest::newRow("w index") << 0 << docrig::Records{{'w', w(6)}} << QStringLiteral("G");
        // 0x82 is neither a letter nor a usable index, so it has to end in "?" and one log entry.
        // In contrast, 4 is a good index for the other records but not for 'L', which takes
        // letters alone.
        QTest::newRow("w byte 0x82") << 0 << docrig::Records{{'w', w(0x82)}} << QStringLiteral("?");
        QTest::newRow("a layout 0 letter") << 0 << docrig::Records{{'a', a0('D')}} << QStringLiteral("D");
        QTest::newRow("a layout 0 index") << 0 << docrig::Records{{'a', a0(3)}} << QStringLiteral("D");
        QTest::newRow("L letter") << 0 << docrig::Records{{'L', l(4)}} << QStringLiteral("E");
        QTest::newRow("L stored index is no letter") << 0 << docrig::Records{{'L', l(4, true)}} << QStringLiteral("?");
    }
    void vatLetters()
    {
        QFETCH(int, layout);
        QFETCH(docrig::Records, records);
        QFETCH(QString, letter);
        // The capture has to exist before the document is rendered, because the message it counts
        // is logged during rendering.
        testkit::LogCapture log;
        Setup setup;
        setup.layout = quint32(layout);
        const docrig::Rendered out = render(records, setup);
        QVERIFY(out.ok);
        const QStringList lines = body(out);
        QVERIFY2(!lines.isEmpty(), "no line");
        const QString line = lines.last().trimmed();
        QVERIFY2(line.endsWith(letter), qPrintable(line));
        // The character before the letter must be a digit, as in "1,00C". Without this check a
        // line ending in a word with the right last letter could pass.
        QCOMPARE(line.at(line.size() - 2).isDigit(), true);
        // The count is exact in both directions: a good letter must log nothing, and a bad one
        // must log once and not once for each time it is looked up.
        const int logged = log.messages().filter(QStringLiteral("is no letter")).size();
        QCOMPARE(logged, letter == QStringLiteral("?") ? 1 : 0);
    }

    // The sale line the user opened the document from is drawn dark red.
    void highlightedLine()
    {
        Setup setup;
        // Sale lines are counted from 0, so 1 picks the second. Having a line on either side shows
        // that the colour neither starts early nor runs on into the next line.
        setup.highlighted = {1};
        const docrig::Rendered out = render({{'a', sale::payload(saleLine(QStringLiteral("pierwszy"), 0), 0)},
                                             {'a', sale::payload(saleLine(QStringLiteral("drugi"), 0), 0)},
                                             {'a', sale::payload(saleLine(QStringLiteral("trzeci"), 0), 0)}},
                                            setup);
        QVERIFY(out.ok);
        const QString right = QStringLiteral("1szt x1,00 1,00A");
        RECRIG_COMPARE_LINES(body(out), (QStringList{W(QStringLiteral("pierwszy"), right), W(QStringLiteral("drugi"), right),
                                                     W(QStringLiteral("trzeci"), right)}));
        // The indexes below rely on the text items coming in the order of the records, which the
        // comparison of the lines has just confirmed for the text.
        const QList<const QGraphicsItem *> items = textItems(out);
        QCOMPARE(items.size(), 4); // three lines and the paper
        const QColor darkRed(QStringLiteral("darkred"));
        QCOMPARE(formatOf(items.at(1)).foreground().color(), darkRed);
        QVERIFY(formatOf(items.at(0)).foreground().color() != darkRed);
        QVERIFY(formatOf(items.at(2)).foreground().color() != darkRed);
    }

    // Records cut short never read past their data; a 'v' cut after rate C
    // takes nothing from the record that follows it.
    void shortRecords_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("payload");
        sale::Recv v;
        v.rates = {0x2300, 0x0800, 0x0500, 0x0000, 0xEEEE, 0xFFFF, 0xFFFF};
        // These values include VAT, so the tax is taken out of them: 1000 × 23 / 123 is 187, 2000
        // × 8 / 108 is 148 and 3000 × 5 / 105 is 143 after rounding.
        v.taxable = {1000, 2000, 3000, 4000, 5000, 0, 0};
        v.vatAmount = {187, 148, 143, 0, 0, 0, 0};
        sale::RecB2 b2;
        b2.rates = v.rates;
        b2.gross = {1000, 2000, 0, 0, 0, 0, 0};
        b2.total = 3000;
        summary::RecFiscalization o;
        o.vat = {0x2300, 0x0800, 0x0500, 0x0000, 0xEEEE, 0xFFFF, 0xFFFF};
        summary::RecDaily daily;
        daily.vat = o.vat;
        const QVector<QPair<int, QByteArray>> full{
            {'v', sale::payload(v)},
            {0xB2, sale::payload(b2)},
            {'o', summary::payload(o, 11, summary::FiscalizationCode::O)},
            {0xD1, summary::payload(o, 11, summary::FiscalizationCode::D1)},
            {'p', summary::payload(daily, summary::DailyForm::P1)},
            {'B', summary::payload(daily, summary::DailyForm::B)},
            {'f', records::setHeader(QStringLiteral("Zestaw"), QStringLiteral("123"))},
        };
        for (int layout = 0; layout <= 2; ++layout) {
            for (const auto &record : full) {
                // Each rate takes two bytes, so in the 'v' record 6 ends cleanly after the third
                // rate and 7 stops in the middle of the fourth. Half the length cuts each record
                // further in, after some of its fields have been read.
                for (const int size : {6, 7, int(record.second.size() / 2)}) {
                    QTest::addRow("0x%02x layout %d cut to %d", record.first, layout, size)
                        << layout << record.first << payloadCut(record.second, size);
                }
            }
        }
    }
    void shortRecords()
    {
        QFETCH(int, layout);
        QFETCH(int, code);
        QFETCH(QByteArray, payload);
        Setup setup;
        setup.layout = quint32(layout);
        setup.flags = 0x1000;
        // Alone at the end of the file, and followed by other records.
        QVERIFY(render({{quint16(code), payload}}, setup).ok);
        QVERIFY(render({{quint16(code), payload}, {0x0A, summary::line(QStringLiteral("dalej"))}, {'A', QByteArray(3, 'x')}},
                       setup)
                    .ok);
    }
    void cutVatSummary()
    {
        sale::Recv v;
        v.rates = {0x2300, 0x0800, 0x0500, 0, 0, 0, 0};
        // The bytes after rate C belong to the next record: its header (its
        // skipped field reads as rate D) and a payload that would read as
        // sales of D.
        QByteArray next(40, '\0');
        next[20] = 0x00;
        next[21] = 0x00;
        next[22] = 0x00;
        next[23] = 0x01;
        // Read as packed decimal, the six bytes from offset 20 give the digits 000000010000, which
        // is 10000 hundredths.
        next[24] = 0x00;
        next[25] = 0x00; // 100,00
        testkit::JournalDocumentWriter writer;
        writer.record('v', sale::payload(v).left(6));
        // 'R' is a code that draws nothing, so every line in the result comes from the cut 'v'
        // record. The 0x2300 fills the header's skipped field and would pass for a 23 percent rate
        // D if the reader went past the cut.
        writer.record('R', next, 0x2300);
        const docrig::Rendered out = render(writer.bytes());
        QVERIFY(out.ok);
        // The rates that survive the cut have no amounts and get no lines. What is left is the
        // separator and a total of zero; sales of 100,00 appearing here would mean bytes were
        // taken from the next record.
        RECRIG_COMPARE_LINES(body(out), (QStringList{SEP(), W(QStringLiteral("SUMA PTU"), QStringLiteral("0,00"))}));
    }

    // Codes drawn by nobody stay in unhandledRecords; records drawn without
    // output ('t', 0xC0, 0xC2) are not counted.
    void unhandledCodes()
    {
        docrig::Records records;
        for (const int code : {int('m'), 0x20, int('R'), 0xB6, 0xB7, 0xC1, 0xD2, 0xD3, int('t'), 0xC0, 0xC2})
            records.push_back({quint16(code), QByteArray(40, '\x01')});
        // The renderer is created here instead of inside the usual helper because its list of
        // unhandled codes is read from it after the rendering.
        R7KELDocumentRenderer renderer;
        R7KELReportParams params = docrig::deviceParams(1);
        renderer.setParams(params);
        const docrig::Rendered out = docrig::renderWith(renderer, docrig::document(records), path());
        QVERIFY(out.ok);
        // The list is compared in file order. The last three codes of the input are missing from
        // it, although like the others they print nothing.
        QCOMPARE(renderer.unhandledRecords(), std::vector<int>({'m', 0x20, 'R', 0xB6, 0xB7, 0xC1, 0xD2, 0xD3}));
        QVERIFY(body(out).isEmpty());
    }
};

// Supplies the program's entry point for this class. The moc include after it is needed because a
// class with Q_OBJECT is declared in a .cpp file, where its generated code has to be pulled in by
// hand.
R7_KELAPP_TEST_MAIN(SaleDocumentsTest)
#include "tst_saledocuments.moc"
