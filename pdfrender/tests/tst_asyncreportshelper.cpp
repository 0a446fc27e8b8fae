// The page scene of a report: its text formats and pens, the header and
// footer with the content area between them, columns, centring, separators,
// the page-item bookkeeping, text items that never interpret markup, and the
// report lines that stand in for text items: the same bounds and the same
// pixels, on their own and on a page.
#include "AsyncReportsHelper.h"
#include "R7DebugColorizerEffect.h"

#include "ReportFonts.h"

#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QImage>
#include <QStyleOptionGraphicsItem>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// The A4 printable area at 120 scene units per inch, as the renderer makes it.
const QRect pageScene(0, 0, 850, 1261);

// Matches the whole plain text exactly and gives null when nothing does. The header test relies on
// that null to show that a blank subtitle made no item. If two items held the same text, the
// topmost would be returned, because items() lists from the top down by default.
QGraphicsTextItem *textItem(QGraphicsScene *scene, const QString &text)
{
    const QList<QGraphicsItem *> items = scene->items();
    for (QGraphicsItem *item : items) {
        auto *textItem = qgraphicsitem_cast<QGraphicsTextItem *>(item);
        if (textItem && textItem->toPlainText() == text)
            return textItem;
    }
    return nullptr;
}

// Ascending order gives the bottom item first, which for unstacked siblings is the order they were
// added in, so at(0) is the first rule drawn.
QList<QGraphicsLineItem *> lines(QGraphicsScene *scene)
{
    QList<QGraphicsLineItem *> found;
    const QList<QGraphicsItem *> items = scene->items(Qt::AscendingOrder);
    for (QGraphicsItem *item : items) {
        if (auto *line = qgraphicsitem_cast<QGraphicsLineItem *>(item))
            found << line;
    }
    return found;
}

double heightOf(const QGraphicsItem *item)
{
    return AsyncReportsHelper::itemHeight(item);
}

// An item painted on its own, as a scene paints it, three times enlarged so
// that a shift of a third of a unit shows.
QImage painted(QGraphicsItem *item)
{
    // The item paints in its own coordinates, so its position and scale in a scene don't show
    // here. Tests that care about those compare them separately.
    const QRectF bounds = item->boundingRect();
    // The size depends on the item's bounds, so two items with different bounds already differ in
    // image size. The 3 extra pixels leave room for antialiased edges at the right and bottom.
    QImage image((bounds.size() * 3).toSize() + QSize(3, 3), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.scale(3, 3);
    QStyleOptionGraphicsItem option;
    // A text item draws only the exposed part of its document. Without this rectangle the option
    // would leave it nothing definite to paint.
    option.exposedRect = bounds;
    item->paint(&painter, &option, nullptr);
    return image;
}

// A negative weight leaves the weight property out of the format altogether, which is not the same
// as storing the normal weight: -1 gives a format with only family and size, 50 one with three
// properties.
QTextCharFormat lineFormat(const char *family, double size, int weight)
{
    QTextCharFormat format;
    format.setFontFamily(QString::fromLatin1(family));
    format.setFontPointSize(size);
    if (weight >= 0)
        format.setFontWeight(weight);
    return format;
}

// One above the image item's type, which is QGraphicsItem::UserType itself. The tests use it to
// tell a report line from a QGraphicsTextItem, since both give the same bounds and pixels.
const int kReportLineType = QGraphicsItem::UserType + 1;

} // namespace

// Lets QTest::addColumn and QFETCH carry a QTextCharFormat through a QVariant. It has to stand at
// global scope and before the first use of the type in the class below.
Q_DECLARE_METATYPE(QTextCharFormat)

class AsyncReportsHelperTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { R7_REQUIRE_REPORT_FONTS(); }

    // One row for each format key. A weight of -1 stands for a format that must not carry a weight
    // at all.
    void formats_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("family");
        QTest::addColumn<double>("size");
        QTest::addColumn<int>("weight");
        QTest::newRow("0 title") << 0 << "Open Sans" << 10.0 << 63;
        QTest::newRow("1 subtitle") << 1 << "Open Sans" << 9.0 << -1;
        QTest::newRow("2 report lines") << 2 << "Liberation Mono" << 5.0 << -1;
        QTest::newRow("3 place and date") << 3 << "Open Sans" << 8.0 << 50;
        QTest::newRow("4 page number") << 4 << "Open Sans" << 7.0 << 50;
        QTest::newRow("5 document heading") << 5 << "Open Sans" << 6.0 << 50;
    }
    void formats()
    {
        QFETCH(int, key);
        QFETCH(QString, family);
        QFETCH(double, size);
        QFETCH(int, weight);
        AsyncReportsHelper hlp;
        // The count is checked first because value() on a missing key quietly returns a default
        // format. With six entries and a row for each key from 0 to 5, no extra format goes
        // unnoticed.
        QCOMPARE(hlp.formats().size(), 6);
        const QTextCharFormat format = hlp.formats().value(key);
        QCOMPARE(format.property(QTextFormat::FontFamily).toString(), family);
        QCOMPARE(format.fontPointSize(), size);
        // fontWeight() returns a default when nothing is stored, so only hasProperty() can tell an
        // unset weight from a stored one.
        if (weight < 0)
            QVERIFY(!format.hasProperty(QTextFormat::FontWeight));
        else
            QCOMPARE(format.fontWeight(), weight);
        // Key 5 alone has the dotted grey underline and the wider letter spacing. The other rows
        // must not hold a spacing property, not even one that changes nothing.
        const bool heading = key == 5;
        QCOMPARE(format.underlineStyle(), heading ? QTextCharFormat::DotLine : QTextCharFormat::NoUnderline);
        QCOMPARE(format.hasProperty(QTextFormat::FontLetterSpacing), heading);
        if (heading) {
            QCOMPARE(format.underlineColor(), QColor(180, 180, 180, 255));
            QCOMPARE(format.fontLetterSpacingType(), QFont::PercentageSpacing);
            QCOMPARE(format.fontLetterSpacing(), 130.0);
        }
        // Callers change a format by key; the const view sees it.
        hlp.formats()[2].setFontPointSize(7);
        const AsyncReportsHelper &view = hlp;
        QCOMPARE(view.formats().value(2).fontPointSize(), 7.0);
    }

    // A pen of width 0 is cosmetic in Qt: it is drawn one device pixel wide at any scale. Pens 1
    // and 2 therefore stay hairlines when the page is enlarged, while pen 0 grows with it.
    void pens()
    {
        AsyncReportsHelper hlp;
        QCOMPARE(hlp.pens().size(), 3);
        QCOMPARE(hlp.pens().value(0).color(), QColor(Qt::gray));
        QCOMPARE(hlp.pens().value(0).widthF(), 1.0);
        QCOMPARE(hlp.pens().value(1).color(), QColor(Qt::lightGray));
        QCOMPARE(hlp.pens().value(1).widthF(), 0.0);
        QCOMPARE(hlp.pens().value(2).color(), QColor(180, 180, 180, 255));
        QCOMPARE(hlp.pens().value(2).widthF(), 0.0);
        for (const QPen &pen : hlp.pens())
            QCOMPARE(pen.style(), Qt::SolidLine);
    }

    void resolution()
    {
        AsyncReportsHelper hlp;
        // 25.4 mm is one inch, so the result equals the resolution: 120 by default, and 300 as
        // soon as setPpi has been called. Distances worked out before a call to setPpi keep the
        // old scale.
        QCOMPARE(hlp.MMTOPT(25.4), 120.0);
        hlp.setPpi(300);
        QCOMPARE(hlp.MMTOPT(25.4), 300.0);
        // Tests that never call setColumnCount depend on this default when they expect columns of
        // 850 / 3 units.
        QCOMPARE(hlp.getColumnCount(), 3);
        QVERIFY(!hlp.getDebugColorize());
    }

    // A subtitle made only of spaces counts as none, the same as an empty one.
    void header_data()
    {
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<bool>("shown");
        QTest::newRow("subtitle") << "Od 1 do 30" << true;
        QTest::newRow("blank subtitle") << "   " << false;
        QTest::newRow("no subtitle") << "" << false;
    }
    void header()
    {
        QFETCH(QString, subtitle);
        QFETCH(bool, shown);
        AsyncReportsHelper hlp;
        hlp.createScene(pageScene);
        // Before a header or footer exists, the content area is the whole scene. contentTop() is
        // its upper limit and top() its lower one; createHeader moves the first down and
        // createFooter moves the second up.
        QCOMPARE(hlp.contentTop(), 0.0);
        QCOMPARE(hlp.top(), 1261.0);
        hlp.createHeader(QStringLiteral("Raport okresowy"), subtitle, QStringLiteral("Warszawa, dnia 1 marca 2024 roku"));

        QGraphicsTextItem *title = textItem(hlp.scene(), QStringLiteral("Raport okresowy"));
        QGraphicsTextItem *date = textItem(hlp.scene(), QStringLiteral("Warszawa, dnia 1 marca 2024 roku"));
        QVERIFY(title && date);
        QCOMPARE(title->pos(), QPointF(0, 0));
        // The date ends at the right edge of the scene, so its x depends on its own width, while
        // the title starts at 0 on the same height.
        QCOMPARE(date->pos(), QPointF(850 - AsyncReportsHelper::itemWidth(date), 0));
        double expectedTop = heightOf(title);
        QGraphicsTextItem *sub = textItem(hlp.scene(), subtitle);
        QCOMPARE(sub != nullptr, shown);
        if (shown) {
            // The subtitle is pulled up into the title's box by 15 percent of the title's height.
            // With a title 20 units high it starts at 17, and the rule lies at 17 plus the
            // subtitle's height. Without a subtitle the rule lies right at 20.
            expectedTop -= 0.15 * heightOf(title);
            QCOMPARE(sub->pos(), QPointF(0, expectedTop));
            expectedTop += heightOf(sub);
        }
        const QList<QGraphicsLineItem *> rules = lines(hlp.scene());
        QCOMPARE(rules.size(), 1);
        QCOMPARE(rules.at(0)->line(), QLineF(0, expectedTop, 850, expectedTop));
        QCOMPARE(rules.at(0)->pen(), hlp.pens().value(0));
        // The content starts 0.7 mm below the rule, which is about 3.3 units at 120 units per
        // inch.
        QCOMPARE(hlp.contentTop(), expectedTop + hlp.MMTOPT(0.7));
        // The header isn't entered among the page items, and this is what lets it survive
        // flushPageItems from one page to the next.
        QVERIFY(hlp.pageItems().isEmpty());
    }

    void footer()
    {
        AsyncReportsHelper hlp;
        hlp.createScene(pageScene);
        hlp.setPageNum(3); // no footer yet: nothing happens
        QCOMPARE(hlp.scene()->items().size(), 0);
        hlp.createFooter();
        QGraphicsTextItem *footer = textItem(hlp.scene(), QStringLiteral("- Strona 1 -"));
        QVERIFY(footer);
        // The footer stands on the bottom edge of the scene, so everything above it is measured
        // from its height.
        const double bottom = 1261 - heightOf(footer);
        QCOMPARE(footer->pos(), QPointF((850 - AsyncReportsHelper::itemWidth(footer)) * 0.5, bottom));
        // The rule runs 0.5 mm, about 2.4 units, above the footer text, and the content area ends
        // the same distance above the rule. Hence the factor of two in the next check.
        QCOMPARE(lines(hlp.scene()).at(0)->line(), QLineF(0, bottom - hlp.MMTOPT(0.5), 850, bottom - hlp.MMTOPT(0.5)));
        QCOMPARE(hlp.top(), bottom - 2 * hlp.MMTOPT(0.5));
        QCOMPARE(hlp.contentHeight(), hlp.top() - hlp.contentTop());

        hlp.setPageNum(12);
        // The pointer found before the call is still used here: setPageNum changes the text of the
        // existing item and does not make a new one.
        QCOMPARE(footer->toPlainText(), QStringLiteral("- Strona 12 -"));
        // Replacing the text must leave a single block that still has the line height of 90. A
        // change that rebuilt the document without its block format would fail here.
        QCOMPARE(footer->document()->blockCount(), 1);
        QCOMPARE(footer->document()->begin().blockFormat().lineHeight(), 90.0);
    }

    void textListAndFlush()
    {
        AsyncReportsHelper hlp;
        hlp.createScene(pageScene);
        hlp.createHeader(QStringLiteral("T"), QStringLiteral("S"), QStringLiteral("D"));
        hlp.createFooter();
        // Counts what header and footer put into the scene. The flush at the end must bring the
        // scene back to exactly this number.
        const int fixedItems = hlp.scene()->items().size();

        const QStringList text{QStringLiteral("L0001 abc"), QString(), QStringLiteral("L0003  x   y,00")};
        // The first argument is a height below contentTop(), the second a column counted from 0.
        // Column 2 of three starts at 2 * 850 / 3, about 566.7.
        const double end = hlp.emitTextList(10, 2, text, hlp.formats().value(2));
        QCOMPARE(hlp.pageItems().size(), 3);
        QCOMPARE(hlp.columnItems().size(), 3);
        double y = 10;
        for (int i = 0; i < 3; ++i) {
            auto *item = qgraphicsitem_cast<QGraphicsTextItem *>(hlp.pageItems().at(i));
            QVERIFY(item);
            QCOMPARE(item->toPlainText(), text.at(i));
            QCOMPARE(item->pos(), QPointF(2 * 850 / 3.0, y + hlp.contentTop()));
            QCOMPARE(item->document()->begin().blockFormat().lineHeight(), 90.0);
            y += 0.8 * heightOf(item);
        }
        // The end is relative to contentTop(), like the height passed in, so it can be handed on
        // as the start of the next list.
        QCOMPARE(end, y);
        // An empty line is as high as a written one.
        QCOMPARE(heightOf(hlp.pageItems().at(1)), heightOf(hlp.pageItems().at(0)));

        // Closing a column only empties the column's list. The same items stay in the page's list
        // and in the scene until the page is flushed.
        hlp.flushColumn();
        QVERIFY(hlp.columnItems().isEmpty());
        QCOMPARE(hlp.pageItems().size(), 3);
        hlp.appendToPage(new QGraphicsLineItem(0, 0, 10, 10));
        hlp.columnSeparators();
        // Six items on top of the fixed ones: three text lines, the rule appended by hand and two
        // separators for three columns.
        QCOMPARE(hlp.scene()->items().size(), fixedItems + 6);
        // Takes every page item out of the scene, whichever call had put it there. Header and
        // footer stay, as they never were page items.
        hlp.flushPageItems();
        QVERIFY(hlp.pageItems().isEmpty());
        QCOMPARE(hlp.scene()->items().size(), fixedItems);
        QVERIFY(textItem(hlp.scene(), QStringLiteral("- Strona 1 -")));
        QVERIFY(textItem(hlp.scene(), QStringLiteral("T")));
    }

    // The header lines every page repeats go through the line list: the same
    // places, heights and end as the text list's, drawn as report lines.
    void lineListPlacedAsTextList()
    {
        const QStringList text{QStringLiteral("Lp  Nazwa        Kwota"), QString(),
                               QStringLiteral("--  -----------  ------,--")};
        // Each list gets a helper of its own, so both start from an empty column and the items can
        // be paired by index.
        AsyncReportsHelper texts;
        texts.createScene(pageScene);
        // Inside this test the name hides the function lines() defined above.
        AsyncReportsHelper lines;
        lines.createScene(pageScene);
        const double textEnd = texts.emitTextList(10, 1, text, texts.formats().value(2));
        const double lineEnd = lines.emitLineList(10, 1, text, lines.formats().value(2));
        QCOMPARE(lineEnd, textEnd);
        QCOMPARE(lines.columnItems().size(), text.size());
        for (int i = 0; i < text.size(); ++i) {
            QGraphicsItem *line = lines.columnItems().at(i);
            QGraphicsItem *reference = texts.columnItems().at(i);
            // The kind of item is checked only for lines with text. The empty line still has to
            // match in position, bounds and pixels.
            if (!text.at(i).isEmpty())
                QCOMPARE(line->type(), kReportLineType);
            // The position is compared separately because painted() draws an item in its own
            // coordinates and can't see a misplaced one.
            QCOMPARE(line->pos(), reference->pos());
            QCOMPARE(line->boundingRect(), reference->boundingRect());
            QCOMPARE(painted(line), painted(reference));
        }
    }

    // A page of n columns has n - 1 separators. Three columns of 850 / 3 units put them at about
    // 283.3 and 566.7, and one column has none.
    void separators_data()
    {
        QTest::addColumn<int>("columns");
        QTest::addColumn<QList<double>>("xs");
        QTest::newRow("one column") << 1 << QList<double>{};
        QTest::newRow("two columns") << 2 << QList<double>{425.0};
        QTest::newRow("three columns") << 3 << QList<double>{850 / 3.0, 1700 / 3.0};
    }
    void separators()
    {
        QFETCH(int, columns);
        QFETCH(QList<double>, xs);
        AsyncReportsHelper hlp;
        hlp.createScene(pageScene);
        hlp.createHeader(QStringLiteral("T"), QString(), QStringLiteral("D"));
        hlp.createFooter();
        hlp.setColumnCount(columns);
        hlp.columnSeparators();
        // Separators are page items, so they go with flushPageItems and have to be drawn again for
        // each page.
        QCOMPARE(hlp.pageItems().size(), xs.size());
        for (int i = 0; i < xs.size(); ++i) {
            auto *line = qgraphicsitem_cast<QGraphicsLineItem *>(hlp.pageItems().at(i));
            QVERIFY(line);
            // The lines span the content area as it stands at the time of the call, so header and
            // footer must be made before columnSeparators().
            QCOMPARE(line->line(), QLineF(xs.at(i), hlp.contentTop(), xs.at(i), hlp.top()));
            QCOMPARE(line->pen(), hlp.pens().value(1));
            // Separator i lies on the left edge of column i + 1, so separators and text share one
            // calculation of the column's place.
            QCOMPARE(hlp.columnOffset(i + 1), xs.at(i));
        }
    }

    void centring()
    {
        AsyncReportsHelper hlp;
        hlp.createScene(pageScene);
        const QTextCharFormat mono = hlp.formats().value(2);
        QGraphicsItem *narrow = hlp.createTextItemWithFormat(QStringLiteral("abc"), mono);
        QGraphicsItem *wider = hlp.createTextItemWithFormat(QStringLiteral("abcdefghij"), mono);
        hlp.appendToColumn(narrow);
        hlp.appendToColumn(wider);
        // The column is centred as one block, by its widest item. Both lines get the same x and
        // stay aligned at the left: a widest line of 100 units in a column of 283.3 puts both at
        // about 91.7.
        const double widest = AsyncReportsHelper::itemWidth(wider);
        hlp.centerColumn();
        QCOMPARE(narrow->x(), (850 / 3.0 - widest) * 0.5);
        QCOMPARE(wider->x(), (850 / 3.0 - widest) * 0.5);

        // A block wider than its column moves left.
        QGraphicsItem *huge = hlp.createTextItemWithFormat(QString(40, QLatin1Char('W')), mono);
        huge->setScale(3);
        hlp.appendToPage(huge);
        // Makes sure the scaled item really exceeds the column before the negative shift is
        // judged.
        QVERIFY(AsyncReportsHelper::itemWidth(huge) > 850 / 3.0);
        hlp.centerPart({huge}, 0);
        QVERIFY(huge->x() < 0);
        QCOMPARE(huge->x(), (850 / 3.0 - AsyncReportsHelper::itemWidth(huge)) * 0.5);
        // An explicit width wins over the items'.
        hlp.centerPart({narrow}, 100);
        // centerPart adds its shift to the x an item already has. The narrow line keeps what
        // centerColumn gave it and moves on by (283.3 - 100) / 2, about 91.7, so a second call on
        // the same items would shift them again.
        QCOMPARE(narrow->x(), (850 / 3.0 - widest) * 0.5 + (850 / 3.0 - 100) * 0.5);
    }

    // Report lines carry device strings: markup stays literal text, so no
    // string can pull a local file into a page.
    void textItemsHoldPlainText()
    {
        AsyncReportsHelper hlp;
        const QString hostile = QStringLiteral("<img src=\"/etc/hostname\"><b>x</b>");
        QGraphicsItem *item = hlp.createTextItemWithFormat(hostile, hlp.formats().value(2));
        auto *text = qgraphicsitem_cast<QGraphicsTextItem *>(item);
        QVERIFY(text);
        QCOMPARE(text->toPlainText(), hostile);
        // 8 is the value of QGraphicsTextItem::Type.
        QCOMPARE(item->type(), 8);
        // Interpreted markup would show in the fragments: the img tag as an image format, the b
        // tag as a bold weight. Comparing the plain text alone would not reveal a format change.
        for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                QVERIFY(!it.fragment().charFormat().isImageFormat());
                QCOMPARE(it.fragment().charFormat().fontWeight(), QFont::Normal);
            }
        }
        QVERIFY(!text->document()->isUndoAvailable());
        // The item was never added to a scene or page, so the caller owns it and has to delete it.
        delete item;
    }

    // The decorated column picks the factory that makes the line. The light column says whether a
    // report line is expected; where it is false the factory must hand back a QGraphicsTextItem.
    // Bounds and pixels have to match in both cases.
    void reportLinesDrawAsTextItems_data()
    {
        QTest::addColumn<QTextCharFormat>("format");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("decorated");
        QTest::addColumn<bool>("light");
        const QVector<QPair<const char *, QTextCharFormat>> formats {
            { "report 7 pt", lineFormat("Liberation Mono", 7, -1) },
            { "document 5 pt", lineFormat("Liberation Mono", 5, -1) },
            { "Open Sans 8 pt", lineFormat("Open Sans", 8, 50) },
            { "title", lineFormat("Open Sans", 10, 63) },
        };
        const QVector<QPair<const char *, QString>> simple {
            { "empty", QString() },
            { "a blank", QStringLiteral(" ") },
            { "digits", QStringLiteral("0123456789") },
            { "Polish", QStringLiteral("Żółć gęślą jaźń 12,34 ") },
            { "trailing blanks", QStringLiteral("RAZEM:    1 234,56 PLN     ") },
            { "120 characters", QStringLiteral("Ab1-").repeated(30) },
            { "punctuation", QStringLiteral("#%&*()[]{}<>/\\|@$^_=+~`'\";:?!.,") },
        };
        // Every format meets every text, 28 rows in all, and each must come out as a report line,
        // even with no text at all.
        for (const auto &format : formats) {
            for (const auto &text : simple)
                QTest::addRow("%s, %s", format.first, text.first) << format.second << text.second << false << true;
        }
        // What a document lays out otherwise gets the text item itself.
        const QTextCharFormat report = formats.first().second;
        QTest::newRow("tab") << report << QStringLiteral("a\tb") << false << false;
        QTest::newRow("line break") << report << QStringLiteral("a\nb") << false << false;
        QTest::newRow("right to left") << report << QStringLiteral("abc \u05D0\u05D1") << false << false;
        QTest::newRow("combining mark") << report << QStringLiteral("e\u0301") << false << false;
        QTest::newRow("no-break space") << report << QStringLiteral("1\u00A0000") << false << false;
        QTest::newRow("surrogate pair") << report << QStringLiteral("x\U0001F600") << false << false;
        // A format of more than the font (a document's highlighted line, the
        // print-out's dotted heading) is drawn by the document, unless the
        // line is asked for as decorated: then its layout draws the format.
        QTextCharFormat coloured = report;
        coloured.setForeground(QBrush(QColor(QStringLiteral("darkred"))));
        QTextCharFormat underlined = report;
        underlined.setFontUnderline(true);
        QTextCharFormat dotted = report;
        dotted.setUnderlineStyle(QTextCharFormat::DotLine);
        // value() returns a copy, so the format outlives the temporary helper it is read from.
        const QTextCharFormat heading = AsyncReportsHelper().formats().value(5);
        const QVector<QPair<const char *, QTextCharFormat>> decorations {
            { "coloured format", coloured },
            { "underlined font", underlined },
            { "dotted underline", dotted },
            { "documents' heading", heading },
        };
        // Four rows for each format. The plain factory falls back to a text item, the decorated
        // one makes a report line, also for Polish letters, and falls back again when the text is
        // empty.
        for (const auto &format : decorations) {
            QTest::addRow("%s", format.first) << format.second << QStringLiteral("RAZEM 12,00") << false << false;
            QTest::addRow("%s, decorated", format.first)
                << format.second << QStringLiteral("   Dokument nr 17   ") << true << true;
            QTest::addRow("%s, decorated Polish", format.first)
                << format.second << QStringLiteral("Żółć gęślą jaźń 12,34 ") << true << true;
            // Without text the block, not the format, gives the height.
            QTest::addRow("%s, decorated empty", format.first) << format.second << QString() << true << false;
        }
        // Asking for decoration doesn't lift the limits on the text: a tab still leads to a text
        // item.
        QTest::newRow("decorated tab") << heading << QStringLiteral("a\tb") << true << false;
    }

    void reportLinesDrawAsTextItems()
    {
        QFETCH(QTextCharFormat, format);
        QFETCH(QString, text);
        QFETCH(bool, decorated);
        QFETCH(bool, light);
        // One helper serves both rounds. The first line is destroyed at the end of its round, so
        // the second can't borrow anything from a living item.
        AsyncReportsHelper hlp;
        // Twice: the second comes out of the lines laid out before.
        for (int round = 0; round < 2; ++round) {
            // Nothing here enters a scene, so the pointers own the items and free them at the end
            // of each round.
            std::unique_ptr<QGraphicsItem> line(decorated ? hlp.createDecoratedLineItem(text, format)
                                                          : hlp.createLineItem(text, format));
            std::unique_ptr<QGraphicsItem> reference(hlp.createTextItemWithFormat(text, format));
            QCOMPARE(line->type(), light ? kReportLineType : int(QGraphicsTextItem::Type));
            QCOMPARE(line->boundingRect(), reference->boundingRect());
            QCOMPARE(painted(line.get()), painted(reference.get()));
        }
    }

    // Items of the same line share its layout. Items made before thousands
    // of other lines pushed that layout out of the ones kept still draw as
    // the text item, and so does the line laid out afresh.
    void linesOutliveTheLayoutsKept()
    {
        AsyncReportsHelper hlp;
        const QTextCharFormat format = lineFormat("Liberation Mono", 7, -1);
        const QString text = QStringLiteral("SPRZEDAŻ OPODATKOWANA PTU A 40,65");
        std::unique_ptr<QGraphicsItem> first(hlp.createLineItem(text, format));
        std::unique_ptr<QGraphicsItem> again(hlp.createLineItem(text, format));
        // Each text differs by its number, so none of them can reuse a layout already there. The
        // items are deleted at once, while the two made before the loop stay alive and must still
        // be able to draw.
        for (int i = 0; i < 5000; ++i)
            delete hlp.createLineItem(QStringLiteral("Pozycja %1 paragonu   1 x 12,00 A").arg(i), format);
        std::unique_ptr<QGraphicsItem> later(hlp.createLineItem(text, format));
        std::unique_ptr<QGraphicsItem> reference(hlp.createTextItemWithFormat(text, format));
        const QImage expected = painted(reference.get());
        for (QGraphicsItem *item : { first.get(), again.get(), later.get() }) {
            QCOMPARE(item->type(), kReportLineType);
            QCOMPARE(item->boundingRect(), reference->boundingRect());
            QCOMPARE(painted(item), expected);
        }
    }

    // A page of report lines, a header line as a text item, a scaled text
    // item, a scaled line and a rule, drawn by the page scene, against the
    // same page of text items drawn by QGraphicsScene itself.
    void aPageOfLinesPaintsAsQtPaintsItsTextItems()
    {
        AsyncReportsHelper hlp;
        hlp.createScene(pageScene);
        // The braces matter: with round brackets this line would declare a function taking a
        // QRectF.
        QGraphicsScene reference { QRectF(pageScene) };
        const QTextCharFormat format = lineFormat("Liberation Mono", 7, -1);
        // Gives both items the same place and scale and adds them in the same order, so that
        // stacking can't make the pictures differ. Two items are needed because a graphics item
        // belongs to one scene at a time.
        const auto place = [&](QGraphicsItem *page, QGraphicsItem *own, double x, double y, double scale) {
            for (QGraphicsItem *item : { page, own }) {
                item->setPos(x, y);
                item->setScale(scale);
            }
            hlp.appendToPage(page);
            reference.addItem(own);
        };
        place(hlp.createTextItemWithFormat(QStringLiteral("Data  Nr raportu  Kwota"), format),
              hlp.createTextItemWithFormat(QStringLiteral("Data  Nr raportu  Kwota"), format), 10, 5, 1);
        for (int i = 0; i < 40; ++i) {
            const QString text = QStringLiteral("%1 Raport dobowy nr %2   %3,00").arg(i % 28 + 1).arg(i).arg(i * 7);
            place(hlp.createLineItem(text, format), hlp.createTextItemWithFormat(text, format), 10 + (i / 20) * 283.3,
                  30 + (i % 20) * 11.7, 1);
        }
        place(hlp.createTextItemWithFormat(QStringLiteral("Pozycja dokumentu 1 x 12,00 A"), format),
              hlp.createTextItemWithFormat(QStringLiteral("Pozycja dokumentu 1 x 12,00 A"), format), 600, 40, 0.625);
        // A document's line at the print-out's scale.
        place(hlp.createLineItem(QStringLiteral("Chleb żytni  2 x 6,50  13,00 B"), format),
              hlp.createTextItemWithFormat(QStringLiteral("Chleb żytni  2 x 6,50  13,00 B"), format), 600, 52, 0.625);
        auto *rule = new QGraphicsLineItem(0, 300, 800, 300);
        hlp.appendToPage(rule);
        reference.addItem(new QGraphicsLineItem(0, 300, 800, 300));
        // Item 0 is the header, 1 to 40 are the report lines, 41 is the scaled text item and 42
        // the scaled line. If the factory fell back to text items here, the comparison below would
        // prove nothing about lines.
        QCOMPARE(hlp.pageItems().at(1)->type(), kReportLineType);
        QCOMPARE(hlp.pageItems().at(42)->type(), kReportLineType);

        const auto render = [](const std::function<void(QPainter *, const QRect &)> &draw) {
            // Twice the page in both directions keeps its proportions, so KeepAspectRatio in the
            // reference scales by exactly 2 and leaves no margin.
            QImage image(pageScene.size() * 2, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
            draw(&painter, image.rect());
            return image;
        };
        const QImage page = render([&](QPainter *p, const QRect &target) { hlp.render(p, target); });
        const QImage own = render([&](QPainter *p, const QRect &target) {
            reference.render(p, QRectF(target), QRectF(pageScene), Qt::KeepAspectRatio);
        });
        QCOMPARE(page, own);
    }

    void debugColouringBindsEffects()
    {
        AsyncReportsHelper hlp;
        hlp.createScene(pageScene);
        hlp.createFooter();
        hlp.emitTextList(0, 0, {QStringLiteral("a"), QStringLiteral("b")}, hlp.formats().value(2));
        // Switched on only after the lines were placed: items already on the page must have their
        // effect once render() returns.
        hlp.setDebugColorize(true);
        QImage page(850, 1261, QImage::Format_ARGB32);
        page.fill(Qt::white);
        QPainter painter(&page);
        hlp.render(&painter, page.rect());
        painter.end();
        for (QGraphicsItem *item : hlp.pageItems()) {
            auto *effect = qobject_cast<R7DebugColorizerEffect *>(item->graphicsEffect());
            QVERIFY(effect);
            // An effect can't ask Qt for its item publicly, so it keeps its own pointer, and each
            // one must point at the item it is installed on.
            QCOMPARE(effect->item(), item);
        }
        // The footer isn't a page item and stays without an effect.
        QCOMPARE(textItem(hlp.scene(), QStringLiteral("- Strona 1 -"))->graphicsEffect(), nullptr);
    }
};

// Supplies main() with the application object that fonts and graphics items need. The moc file is
// included after it because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(AsyncReportsHelperTest)
#include "tst_asyncreportshelper.moc"
