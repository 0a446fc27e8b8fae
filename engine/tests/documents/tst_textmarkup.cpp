// Printed-line markup: the character format each code combination gives, the
// layout marks, the plain text beside the item, and the text functions that
// strip or extract markup.
#include "DocumentRig.h"
#include "R7DocumentMarkup.h"
#include "R7GuiTest.h"
#include "R7ItemKeys.h"
#include "R7KelAppTestMain.h"
#include "R7StringFormatter.h"

#include <QGraphicsTextItem>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

using namespace R7DocumentMarkup;

namespace {

// Kept apart from the text it precedes: in a literal, "\x1B" would swallow a following hex digit,
// such as the B, d, E, e and 4 used in the rows below.
const QString kEsc = QString(QChar(0x1B));

// Bits that pack the five bool arguments of renderMarkupLine into one int column. lineFormats
// unpacks them with & in the order listed here, which is also the argument order.
enum Switch { FixedWidth = 1, CentreItem = 2, Raw = 4, Literal = 8, KeepWordWrap = 16 };

// Turns "1,2,256" into the set {1, 2, 256}. Base 0 lets toInt read a 0x prefix too, so "0x1000000"
// works, but a leading 0 would mean octal. Text that is no number counts as 0, since no ok pointer
// is passed.
QSet<int> flagSet(const QString &csv)
{
    QSet<int> out;
    // Skipping empty parts makes "" an empty set. Otherwise the split would give one empty part,
    // which toInt reads as 0, and the set would be {0}.
    for (const QString &part : csv.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out.insert(part.toInt(nullptr, 0));
    return out;
}

// Sets the family and the size only; weight, stretch and colours stay unset. The 8 points match
// the size that the tests pass to renderMarkupLine as an argument of its own.
QTextCharFormat baseFormat(const QString &family)
{
    QTextCharFormat format;
    format.setFontFamily(family);
    format.setFontPointSize(8);
    return format;
}

QRegularExpression markupExpression()
{
    // The extended option makes the expression ignore unescaped whitespace outside character
    // classes and treat # as the start of a comment. The same pattern text compiled without it
    // could match something else.
    return QRegularExpression(markupPattern(), QRegularExpression::ExtendedPatternSyntaxOption);
}

// The character format of the first character of probe in the item.
QTextCharFormat formatAt(QGraphicsTextItem *item, const QString &probe)
{
    QTextDocument *document = item->document();
    // The index serves as a cursor position because a block end counts as one character in both.
    // Only the first occurrence is found, so a row's probe must not appear earlier in the line.
    const int at = document->toPlainText().indexOf(probe);
    // A probe that is not in the text gives a format with no property set. Its family is empty, so
    // it cannot equal the family a row names.
    if (at < 0)
        return QTextCharFormat();
    QTextCursor cursor(document);
    // charFormat() describes the character before the cursor, hence the + 1. For "AB" and probe
    // "B" the index is 1 and the cursor goes to 2; at 1 it would report the format of A.
    cursor.setPosition(at + 1);
    return cursor.charFormat();
}

} // namespace

// Mostly table-driven: Qt Test calls each _data slot first, then runs the slot of the same name
// once per row. The tests call the free markup functions and the renderer's text functions
// directly, and they delete the graphics items they get back.
class TextMarkupTest : public R7GuiTestCase
{
    Q_OBJECT
private slots:
    // Qt Test runs slots in declaration order, so this comes before the rows that compare font
    // families and widths.
    void fontsResolve() { DOCRIG_REQUIRE_FONTS(); }

    // Every row streams 19 values in exactly the order of the addColumn calls, with matching
    // types: 0ull for qulonglong, 8.0 for double. When "made" is false, lineFormats returns before
    // it reads the columns from probe to key8, so their values there are mere filler.
    void lineFormats_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<qulonglong>("deviceFlags");
        QTest::addColumn<int>("switches");
        QTest::addColumn<QString>("baseFamily");
        QTest::addColumn<bool>("made");
        QTest::addColumn<QString>("probe");
        QTest::addColumn<QString>("family");
        QTest::addColumn<double>("size");
        // On Qt 5's scale, 50 is normal, 63 semi-bold and 75 bold. A value of -1 makes lineFormats
        // skip weight, stretch, spacing, underline, italic and the colours, for text that got no
        // explicit format.
        QTest::addColumn<int>("weight");
        QTest::addColumn<int>("stretch");
        QTest::addColumn<int>("spacing");
        QTest::addColumn<bool>("underline");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<bool>("negative");
        QTest::addColumn<bool>("key1");
        QTest::addColumn<bool>("key4");
        QTest::addColumn<double>("key8"); // -1: not set
        QTest::addColumn<QString>("plain");

        const QString monoid = QStringLiteral("Monoid");
        const QString liberation = QStringLiteral("Liberation Mono");
        const QString tight = QStringLiteral("Monoid Tight");
        // An int, not the enumerator, so that it fits the int column alone and in expressions such
        // as wrap | Raw.
        const int wrap = KeepWordWrap;
        // clang-format off
        QTest::newRow("no code, no flag: formatter") << "PARAGON" << "" << 0ull << wrap << monoid
            << false << "" << "" << 0.0 << 0 << 0 << 0 << false << false << false << false << false << -1.0 << "PARAGON";
        // The second &b switches bold off again and both codes leave the plain text. Bold sets the
        // stretch to 200 as well as the weight to 75.
        QTest::newRow("&b word &b") << "&bSUMA&b" << "" << 0ull << wrap << monoid
            << true << "SUMA" << monoid << 8.0 << 75 << 200 << 100 << false << false << false << false << false << -1.0 << "SUMA";
        // Wide also has stretch 200, as bold does, but it changes the family and keeps the normal
        // weight.
        QTest::newRow("ESC W") << kEsc + "WX" << "" << 0ull << wrap << monoid
            << true << "X" << tight << 8.0 << 50 << 200 << 100 << false << false << false << false << false << -1.0 << "X";
        // Tall and extra tall add up: 16 points (2 x 8) and 24 points (3 x 8), as later rows show
        // them singly, give 40 together.
        QTest::newRow("ESC H ESC d") << kEsc + "H" + kEsc + "dX" << "" << 0ull << wrap << monoid
            << true << "X" << monoid << 40.0 << 50 << 83 << 100 << false << false << false << false << true << -1.0 << "X";
        QTest::newRow("ESC ! at the start goes") << kEsc + "!" + kEsc + "BX" << "" << 0ull << wrap << monoid
            << true << "X" << monoid << 8.0 << 75 << 200 << 100 << false << false << false << false << false << -1.0 << "X";
        // An unknown code is printed, yet it still counts as a code: the line becomes an item with
        // an explicit weight of 50 instead of going to the formatter.
        QTest::newRow("unknown &q printed") << "&qX" << "" << 0ull << wrap << monoid
            << true << "X" << monoid << 8.0 << 50 << 100 << 100 << false << false << false << false << false << -1.0 << "&qX";
        QTest::newRow("unknown &q dropped") << "&qX" << "0x1000000" << 0ull << wrap << monoid
            << true << "X" << monoid << 8.0 << 50 << 100 << 100 << false << false << false << false << false << -1.0 << "X";
        QTest::newRow("&5 dropped") << "&5X" << "" << 0ull << wrap << monoid
            << true << "X" << monoid << 8.0 << 50 << 100 << 100 << false << false << false << false << false << -1.0 << "X";
        QTest::newRow("&5 literal") << "&5X" << "" << 0ull << (wrap | Literal) << monoid
            << true << "X" << monoid << 8.0 << 50 << 100 << 100 << false << false << false << false << false << -1.0 << "&5X";
        // The pair prints one &, and its second & still starts a code. So "A&&bB" gives A, then &,
        // then a bold B.
        QTest::newRow("&& is no code at its first &") << "A&&bB" << "" << 0ull << wrap << monoid
            << true << "B" << monoid << 8.0 << 75 << 200 << 100 << false << false << false << false << false << -1.0 << "A&B";
        // "&H" anywhere pre-sets extra tall before the walk; the first &H
        // toggles it off again and tall on. Text after an earlier code but
        // before &H is extra tall, text after it tall.
        QTest::newRow("&H quirk: before") << "&bA&HB" << "" << 0ull << wrap << monoid
            << true << "A" << monoid << 24.0 << 75 << 264 << 100 << false << false << false << false << true << -1.0 << "AB";
        // Continues the trace: &H turns the pre-set extra tall off and tall on, so B has 2 x 8 =
        // 16 points. The weight of 75 comes from the &b before it.
        QTest::newRow("&H quirk: after") << "&bA&HB" << "" << 0ull << wrap << monoid
            << true << "B" << monoid << 16.0 << 75 << 100 << 100 << false << false << false << false << true << -1.0 << "AB";
        // A stands before the first code, so it keeps the base format in spite of the pre-set. The
        // double-height mark belongs to the whole item and is set all the same.
        QTest::newRow("&H quirk: no earlier code") << "A&HB" << "" << 0ull << wrap << monoid
            << true << "A" << monoid << 8.0 << -1 << -1 << -1 << false << false << false << false << true << -1.0 << "AB";
        // With this device flag the size stays at 8 points, but the double-height mark is still
        // set. The mark therefore cannot be derived from the font size.
        QTest::newRow("&H with device flag 0x400000") << "&bA&HB" << "" << 0x400000ull << wrap << monoid
            << true << "B" << monoid << 8.0 << 75 << 200 << 100 << false << false << false << false << true << -1.0 << "AB";
        // Nothing was pre-set here, so &H turns on both heights instead of swapping them: 16 + 24
        // = 40 points.
        QTest::newRow("&&H: no pre-set, &H sets both") << "A&&HB" << "" << 0ull << wrap << monoid
            << true << "B" << monoid << 40.0 << 50 << 83 << 100 << false << false << false << false << true << -1.0 << "A&B";
        // An ESC with no letter after it is no code, so the line reaches the formatter unchanged,
        // ESC included. undecorateSlow differs: it drops such an ESC.
        QTest::newRow("ESC at the end: no code") << "AB" + kEsc << "" << 0ull << wrap << monoid
            << false << "" << "" << 0.0 << 0 << 0 << 0 << false << false << false << false << false << -1.0 << "AB" + kEsc;
        QTest::newRow("lone & at the end: no code") << "AB&" << "" << 0ull << wrap << monoid
            << false << "" << "" << 0.0 << 0 << 0 << 0 << false << false << false << false << false << -1.0 << "AB&";
        // Monoid's italic is a family of its own, with the italic property set as well. Another
        // family, as in the next row, keeps its name and gets the property only.
        QTest::newRow("&i in Monoid") << "&iX" << "" << 0ull << wrap << monoid
            << true << "X" << "Monoid Italic" << 8.0 << 50 << 100 << 100 << false << true << false << false << false << -1.0 << "X";
        QTest::newRow("&i in another family") << "&iX" << "" << 0ull << wrap << liberation
            << true << "X" << liberation << 8.0 << 50 << 100 << 100 << false << true << false << false << false << -1.0 << "X";
        QTest::newRow("wide italic") << kEsc + "W" + kEsc + "4X" << "" << 0ull << wrap << monoid
            << true << "X" << "Monoid Tight Italic" << 8.0 << 50 << 200 << 100 << false << true << false << false << false << -1.0 << "X";
        QTest::newRow("&u &N") << "&u&NX" << "" << 0ull << wrap << monoid
            << true << "X" << monoid << 8.0 << 50 << 100 << 100 << true << false << true << false << false << -1.0 << "X";
        QTest::newRow("ESC E expanded") << kEsc + "EX" << "" << 0ull << wrap << monoid
            << true << "X" << monoid << 8.0 << 50 << 200 << 130 << false << false << false << false << false << -1.0 << "X";
        // 5.2 is 8 x 0.65, so small print scales the size passed in.
        QTest::newRow("ESC e small") << kEsc + "eX" << "" << 0ull << wrap << monoid
            << true << "X" << monoid << 5.2 << 50 << 100 << 100 << false << false << false << false << false << -1.0 << "X";
        QTest::newRow("&s semi-bold") << "&sX" << "" << 0ull << wrap << monoid
            << true << "X" << monoid << 8.0 << 63 << 96 << 100 << false << false << false << false << false << -1.0 << "X";
        // Flags alone are enough to make an item: the line holds no code, yet it is not left to
        // the formatter.
        QTest::newRow("tall wide emphasised from flags") << "X" << "1,2,256" << 0ull << wrap << monoid
            << true << "X" << tight << 16.0 << 75 << 128 << 100 << false << false << false << false << true << -1.0 << "X";
        QTest::newRow("extra tall bold from flags") << "X" << "16,128" << 0ull << wrap << monoid
            << true << "X" << monoid << 24.0 << 75 << 264 << 100 << false << false << false << false << true << -1.0 << "X";
        QTest::newRow("&c centres") << "&cX" << "" << 0ull << (wrap | FixedWidth) << monoid
            << true << "X" << monoid << 8.0 << 50 << 100 << 100 << false << false << false << true << false << -1.0 << "X";
        // The switch alone sets the centre mark and makes an item of a line without codes; the
        // text keeps the base format, hence the -1 values.
        QTest::newRow("centreItem") << "X" << "" << 0ull << (wrap | CentreItem | FixedWidth) << monoid
            << true << "X" << monoid << 8.0 << -1 << -1 << -1 << false << false << false << true << false << -1.0 << "X";
        QTest::newRow("raw prints codes") << "&bX" << "" << 0ull << (wrap | Raw) << monoid
            << true << "X" << monoid << 8.0 << -1 << -1 << -1 << false << false << false << false << false << -1.0 << "&bX";
        // The only row without KeepWordWrap, and so the only one with a line-spacing mark. 100
        // characters break at 40 columns into 40 + 40 + 20, reported as one entry joined by line
        // feeds. The cast is needed because a bare enumerator does not fit the int column.
        QTest::newRow("three wrapped lines") << QString(100, QLatin1Char('A')) << "" << 0ull << int(FixedWidth) << monoid
            << true << "A" << monoid << 8.0 << -1 << -1 << -1 << false << false << false << false << false << 0.858579
            << QString(40, QLatin1Char('A')) + "\n" + QString(40, QLatin1Char('A')) + "\n" + QString(20, QLatin1Char('A'));
        // Tags and entities must come out letter for letter; only &b is markup here. The & of
        // "&amp;" is printed like that of an unknown code.
        QTest::newRow("journal text is no rich text") << "&b<i>x</i>&amp;" << "" << 0ull << wrap << monoid
            << true << "<i>" << monoid << 8.0 << 75 << 200 << 100 << false << false << false << false << false << -1.0 << "<i>x</i>&amp;";
        // clang-format on
    }

    void lineFormats()
    {
        QFETCH(QString, line);
        QFETCH(QString, flags);
        QFETCH(qulonglong, deviceFlags);
        QFETCH(int, switches);
        QFETCH(QString, baseFamily);
        QFETCH(bool, made);

        QList<QGraphicsItem *> items;
        QStringList lines;
        R7StringFormatter formatter;
        // A line already waiting shows what happens to the order: it must stay ahead of the new
        // text whether that becomes an item or joins it in the formatter.
        formatter.Append(QStringLiteral("pending"));
        const bool result = renderMarkupLine(items, line, formatter, baseFormat(baseFamily), 8.0, lines,
                                             flagSet(flags), 1.5, deviceFlags, markupExpression(),
                                             switches & FixedWidth, switches & CentreItem, switches & Raw,
                                             switches & Literal, switches & KeepWordWrap);
        QFETCH(QString, plain);
        QCOMPARE(result, made);
        if (!made) {
            QVERIFY(items.isEmpty());
            QVERIFY(lines.isEmpty());
            // A line that makes no item is appended to the formatter behind the waiting one, and
            // neither list is touched. The caller must flush later to get it printed.
            QCOMPARE(formatter.lines(), QStringList({QStringLiteral("pending"), plain}));
            return;
        }
        // Pending formatter lines come first, as items of their own.
        QCOMPARE(items.size(), 2);
        QCOMPARE(lines, QStringList({QStringLiteral("pending"), plain}));
        QVERIFY(formatter.lines().isEmpty());
        // Index 1, because the item of the pending line is at 0. The cast gives null for another
        // item type, which the next check catches.
        auto *item = qgraphicsitem_cast<QGraphicsTextItem *>(items.at(1));
        QVERIFY(item);
        // The scale sits on the item, so the point sizes compared below are the unscaled ones.
        QCOMPARE(item->scale(), 1.5);

        QFETCH(QString, probe);
        QFETCH(QString, family);
        QFETCH(double, size);
        QFETCH(int, weight);
        QFETCH(int, stretch);
        QFETCH(int, spacing);
        QFETCH(bool, underline);
        QFETCH(bool, italic);
        QFETCH(bool, negative);
        const QTextCharFormat format = formatAt(item, probe);
        QVERIFY2(format.isValid(), qPrintable(probe));
        QCOMPARE(format.fontFamily(), family);
        QCOMPARE(format.fontPointSize(), size);
        if (weight >= 0) {
            QCOMPARE(format.fontWeight(), weight);
            QCOMPARE(format.fontStretch(), stretch);
            QCOMPARE(int(format.fontLetterSpacing()), spacing);
            QCOMPARE(format.underlineStyle() == QTextCharFormat::SingleUnderline, underline);
            QCOMPARE(format.fontItalic(), italic);
            // A format without a background brush also reports black here. A row that expects no
            // negative therefore passes only if the renderer set another background explicitly,
            // which is why text in the bare base format has to skip this block.
            QCOMPARE(format.background().color() == QColor(Qt::black), negative);
            QCOMPARE(format.foreground().color() == QColor(Qt::white), negative);
        }

        QFETCH(bool, key1);
        QFETCH(bool, key4);
        QFETCH(double, key8);
        // data() returns an invalid QVariant for a key never set. For these two marks only their
        // presence is checked, not their value.
        QCOMPARE(item->data(R7ItemKey::Centre).isValid(), key1);
        QCOMPARE(item->data(R7ItemKey::DoubleHeight).isValid(), key4);
        if (key8 < 0)
            QVERIFY(!item->data(R7ItemKey::LineSpacing).isValid());
        else
            QVERIFY(qAbs(item->data(R7ItemKey::LineSpacing).toDouble() - key8) < 1e-5);
        qDeleteAll(items);
    }

    // The fixed width is that of the formatter's width in "W"s in the base
    // format at 90 % line height, as a scratch item of that text measures it.
    void fixedWidthIsTheWidthOfWs_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("columns");
        QTest::newRow("Monoid 40") << "Monoid" << 40;
        QTest::newRow("Liberation Mono 56") << "Liberation Mono" << 56;
    }
    void fixedWidthIsTheWidthOfWs()
    {
        QFETCH(QString, family);
        QFETCH(int, columns);
        std::unique_ptr<QGraphicsTextItem> scratch(
            makeTextItem(QString(columns, QLatin1Char('W')), baseFormat(family), 1.0));
        QList<QGraphicsItem *> items;
        QStringList lines;
        R7StringFormatter formatter;
        // The width has to be set before rendering, since the item's fixed width is worked out
        // from the formatter's columns.
        formatter.setWidth(columns);
        // The first true asks for the fixed width, the last keeps word wrap. A plain "X" makes an
        // item here although it has no code.
        QVERIFY(renderMarkupLine(items, QStringLiteral("X"), formatter, baseFormat(family), 8.0, lines, {}, 1.0, 0,
                                 markupExpression(), true, false, false, false, true));
        auto *item = qgraphicsitem_cast<QGraphicsTextItem *>(items.at(0));
        QCOMPARE(item->textWidth(), scratch->boundingRect().width());
        QCOMPARE(fixedLineWidth(baseFormat(family), columns), scratch->boundingRect().width());
        qDeleteAll(items);
    }

    // Without a fixed width Qt never wraps: one visual line, no spacing mark.
    void noFixedWidthNeverWraps()
    {
        QList<QGraphicsItem *> items;
        QStringList lines;
        R7StringFormatter formatter;
        // 300 characters are far beyond the 40 columns at which the wrapped row above breaks, so
        // any wrapping would show as line feeds in the reported text.
        const QString text = QStringLiteral("&b") + QString(300, QLatin1Char('A'));
        QVERIFY(renderMarkupLine(items, text, formatter, baseFormat(QStringLiteral("Monoid")), 8.0, lines, {}, 1.0, 0,
                                 markupExpression(), false, false, false, false, false));
        QVERIFY(!items.at(0)->data(R7ItemKey::LineSpacing).isValid());
        QCOMPARE(lines, QStringList(QString(300, QLatin1Char('A'))));
        qDeleteAll(items);
    }

    void makeTextItemHoldsPlainText()
    {
        // Read as HTML, this text would lose its tags and turn &amp; into &, so an unchanged
        // toPlainText() proves that it was inserted as plain text.
        const QString text = QStringLiteral("<img src=\"/etc/hostname\"><b>x</b>&amp; zażółć");
        std::unique_ptr<QGraphicsTextItem> item(makeTextItem(text, baseFormat(QStringLiteral("Monoid")), 0.625));
        QCOMPARE(item->toPlainText(), text);
        QCOMPARE(item->scale(), 0.625);
        QCOMPARE(item->document()->firstBlock().blockFormat().lineHeight(), 90.0);
    }

    void flushFormatterMovesEveryLine()
    {
        R7StringFormatter formatter;
        formatter.Append(QStringLiteral("one"));
        formatter.Append(QStringLiteral("two"));
        QList<QGraphicsItem *> items;
        QStringList lines{QStringLiteral("before")};
        // Appends to the lines already there and makes one item per waiting line, in order, each
        // with the given scale. The formatter is left empty, so nothing is printed twice.
        flushFormatter(items, formatter, lines, baseFormat(QStringLiteral("Monoid")), 2.0);
        QCOMPARE(lines, QStringList({QStringLiteral("before"), QStringLiteral("one"), QStringLiteral("two")}));
        QCOMPARE(items.size(), 2);
        QCOMPARE(static_cast<QGraphicsTextItem *>(items.at(1))->toPlainText(), QStringLiteral("two"));
        QCOMPARE(items.at(1)->scale(), 2.0);
        QVERIFY(formatter.lines().isEmpty());
        qDeleteAll(items);
    }

    void attributes_data()
    {
        QTest::addColumn<uint>("word");
        QTest::addColumn<QString>("flags");
        // Bit 0x0001 gives flag 1, but 0x0010 gives 256 and not 16: the bits are mapped, not
        // copied. 0x0100 gives 256 too, as the next row shows.
        QTest::newRow("0x0011") << 0x0011u << "1,256";
        QTest::newRow("0x0100 alone") << 0x0100u << "256";
        // Sixteen bits yield ten flags. 16 and 128, which a row above uses for extra tall and
        // bold, are not among them.
        QTest::newRow("every bit") << 0xFFFFu << "1,2,4,8,32,64,128,256,512,1024";
        QTest::newRow("high bits ignored") << 0xFFFF0000u << "";
        QTest::newRow("0x0640") << 0x0640u << "64,512,1024";
    }
    void attributes()
    {
        QFETCH(uint, word);
        QFETCH(QString, flags);
        QCOMPARE(attributesToFlags(word), flagSet(flags));
    }

    void undecorate_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("layout");
        QTest::addColumn<QString>("expected");
        QTest::newRow("&b at the start") << "&bSUMA" << 0 << "SUMA";
        QTest::newRow("&& in layout 0") << "A&&B" << 0 << "A&B";
        QTest::newRow("&& in layout 2") << "A&&B" << 2 << "A&&B";
        // In layout 0 the pair uses up both ampersands, so the b is ordinary text. In layout 1 the
        // first & stays and &b is removed as a code. renderMarkupLine is different again: there
        // the second & of a pair can start a code.
        QTest::newRow("&&b in layout 0") << "&&b" << 0 << "&b";
        QTest::newRow("&&b in layout 1") << "&&b" << 1 << "&";
        QTest::newRow("ESC W, X, &c, Y") << kEsc + "WX&cY" << 0 << "XY";
        QTest::newRow("ESC at the end") << "AB" + kEsc << 0 << "AB";
        QTest::newRow("& at the end") << "AB&" << 0 << "AB&";
        QTest::newRow("unknown letter stays") << "&xA&I&^" << 0 << "&xA";
        // The & is both the character after ESC and the start of &b. Both codes go, leaving only
        // C; removing ESC and & alone would leave "bC".
        QTest::newRow("overlapping ESC and &") << kEsc + "&bC" << 0 << "C";
        QTest::newRow("empty") << "" << 0 << "";
    }
    void undecorate()
    {
        QFETCH(QString, line);
        QFETCH(int, layout);
        QFETCH(QString, expected);
        R7KELDocumentRenderer renderer;
        R7KELReportParams params = docrig::deviceParams(quint32(layout));
        // The layout reaches the renderer only through its parameters, so they must be set before
        // undecorateSlow is called.
        renderer.setParams(params);
        const QString result = renderer.undecorateSlow(line, renderer.markupLetters());
        QCOMPARE(result, expected);
    }

    void fields_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("fields");
        // Field n lands at index n - 1 of seven, and absent fields are empty. Field 3 holds "&b C
        // &b"; with the markup and the outer blanks removed, "C" is left.
        QTest::newRow("AB, empty, C") << "&1AB&1&3&b C &b&3"
                                      << QStringList({"AB", "", "C", "", "", "", ""});
        // CR and LF are replaced one by one, so a CR LF pair leaves two blanks.
        QTest::newRow("line breaks become blanks") << "&7X\r\nY&7" << QStringList({"", "", "", "", "", "", "X  Y"});
        // A field runs from its first mark to its last, so the &2 in the middle becomes part of
        // the text.
        QTest::newRow("greedy") << "&2A&2B&2" << QStringList({"", "A&2B", "", "", "", "", ""});
        QTest::newRow("none") << "plain" << QStringList({"", "", "", "", "", "", ""});
    }
    void fields()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, fields);
        const QVector<QString> result = R7KELDocumentRenderer::extractFields(text);
        QCOMPARE(QStringList(result.toList()), fields);
    }

    void stripMarkup_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("every code") << "&c&b&h&u&i&N&w&sX" << "X";
        // Blanks inside the codes survive; the trimming seen in the fields rows is not done by
        // this function.
        QTest::newRow("blanks stay") << "&b C &b" << " C ";
        QTest::newRow("&& last") << "A&&B&bC" << "A&BC";
        // &b and &N are codes, while &B and &n are ordinary text and stay whole.
        QTest::newRow("case-sensitive") << "&B&n" << "&B&n";
    }
    void stripMarkup()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(R7KELDocumentRenderer::stripFieldMarkup(text), expected);
    }

    // A marked-up sample, for a person to look at once.
    void picture()
    {
        DOCRIG_REQUIRE_FONTS();
        QList<QGraphicsItem *> items;
        QStringList lines;
        R7StringFormatter formatter;
        const QTextCharFormat base = baseFormat(QStringLiteral("Monoid"));
        const QStringList samples = {
            QStringLiteral("zwykły wiersz"),
            QStringLiteral("&bpogrubiony&b zwykły &uPodkreślony&u"),
            kEsc + QStringLiteral("Wszeroki") + kEsc + QStringLiteral("W wąski"),
            kEsc + QStringLiteral("H") + QStringLiteral("wysoki"),
            kEsc + QStringLiteral("H") + kEsc + QStringLiteral("dBARDZO"),
            QStringLiteral("&Nnegatyw&N &ikursywa&i &sseminormal&s"),
            kEsc + QStringLiteral("Erozstrzelony"),
            kEsc + QStringLiteral("emały druk"),
            QStringLiteral("&cwyśrodkowany"),
        };
        for (const QString &sample : samples)
            renderMarkupLine(items, sample, formatter, base, 8.0, lines, {}, 1.0, 0, markupExpression(), true, false,
                             false, false, true);
        // Lines still waiting in the formatter would be absent from the picture, so they are
        // turned into items before it is saved.
        flushFormatter(items, formatter, lines, base, 1.0);
        // Checks only that saving returned a non-empty string; how the picture looks is left to
        // the viewer.
        QVERIFY(!docrig::saveDocumentPng(items, QStringLiteral("markup")).isEmpty());
    }
};

R7_KELAPP_TEST_MAIN(TextMarkupTest)
#include "tst_textmarkup.moc"
