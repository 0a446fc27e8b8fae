// The page scene of a report: its text formats and pens, the header and
// footer with the content area between them, columns, centring, separators,
// the page-item bookkeeping, and text items that never interpret markup.
#include "AsyncReportsHelper.h"
#include "R7DebugColorizerEffect.h"

#include "ReportFonts.h"

#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

namespace {

// The A4 printable area at 120 scene units per inch, as the renderer makes it.
const QRect pageScene(0, 0, 850, 1261);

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

} // namespace

class AsyncReportsHelperTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { R7_REQUIRE_REPORT_FONTS(); }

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
        QCOMPARE(hlp.formats().size(), 6);
        const QTextCharFormat format = hlp.formats().value(key);
        QCOMPARE(format.property(QTextFormat::FontFamily).toString(), family);
        QCOMPARE(format.fontPointSize(), size);
        if (weight < 0)
            QVERIFY(!format.hasProperty(QTextFormat::FontWeight));
        else
            QCOMPARE(format.fontWeight(), weight);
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
        QCOMPARE(hlp.MMTOPT(25.4), 120.0);
        hlp.setPpi(300);
        QCOMPARE(hlp.MMTOPT(25.4), 300.0);
        QCOMPARE(hlp.getColumnCount(), 3);
        QVERIFY(!hlp.getDebugColorize());
    }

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
        QCOMPARE(hlp.contentTop(), 0.0);
        QCOMPARE(hlp.top(), 1261.0);
        hlp.createHeader(QStringLiteral("Raport okresowy"), subtitle, QStringLiteral("Warszawa, dnia 1 marca 2024 roku"));

        QGraphicsTextItem *title = textItem(hlp.scene(), QStringLiteral("Raport okresowy"));
        QGraphicsTextItem *date = textItem(hlp.scene(), QStringLiteral("Warszawa, dnia 1 marca 2024 roku"));
        QVERIFY(title && date);
        QCOMPARE(title->pos(), QPointF(0, 0));
        QCOMPARE(date->pos(), QPointF(850 - AsyncReportsHelper::itemWidth(date), 0));
        double expectedTop = heightOf(title);
        QGraphicsTextItem *sub = textItem(hlp.scene(), subtitle);
        QCOMPARE(sub != nullptr, shown);
        if (shown) {
            expectedTop -= 0.15 * heightOf(title);
            QCOMPARE(sub->pos(), QPointF(0, expectedTop));
            expectedTop += heightOf(sub);
        }
        const QList<QGraphicsLineItem *> rules = lines(hlp.scene());
        QCOMPARE(rules.size(), 1);
        QCOMPARE(rules.at(0)->line(), QLineF(0, expectedTop, 850, expectedTop));
        QCOMPARE(rules.at(0)->pen(), hlp.pens().value(0));
        QCOMPARE(hlp.contentTop(), expectedTop + hlp.MMTOPT(0.7));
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
        const double bottom = 1261 - heightOf(footer);
        QCOMPARE(footer->pos(), QPointF((850 - AsyncReportsHelper::itemWidth(footer)) * 0.5, bottom));
        QCOMPARE(lines(hlp.scene()).at(0)->line(), QLineF(0, bottom - hlp.MMTOPT(0.5), 850, bottom - hlp.MMTOPT(0.5)));
        QCOMPARE(hlp.top(), bottom - 2 * hlp.MMTOPT(0.5));
        QCOMPARE(hlp.contentHeight(), hlp.top() - hlp.contentTop());

        hlp.setPageNum(12);
        QCOMPARE(footer->toPlainText(), QStringLiteral("- Strona 12 -"));
        QCOMPARE(footer->document()->blockCount(), 1);
        QCOMPARE(footer->document()->begin().blockFormat().lineHeight(), 90.0);
    }

    void textListAndFlush()
    {
        AsyncReportsHelper hlp;
        hlp.createScene(pageScene);
        hlp.createHeader(QStringLiteral("T"), QStringLiteral("S"), QStringLiteral("D"));
        hlp.createFooter();
        const int fixedItems = hlp.scene()->items().size();

        const QStringList text{QStringLiteral("L0001 abc"), QString(), QStringLiteral("L0003  x   y,00")};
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
        QCOMPARE(end, y);
        // An empty line is as high as a written one.
        QCOMPARE(heightOf(hlp.pageItems().at(1)), heightOf(hlp.pageItems().at(0)));

        hlp.flushColumn();
        QVERIFY(hlp.columnItems().isEmpty());
        QCOMPARE(hlp.pageItems().size(), 3);
        hlp.appendToPage(new QGraphicsLineItem(0, 0, 10, 10));
        hlp.columnSeparators();
        QCOMPARE(hlp.scene()->items().size(), fixedItems + 6);
        hlp.flushPageItems();
        QVERIFY(hlp.pageItems().isEmpty());
        QCOMPARE(hlp.scene()->items().size(), fixedItems);
        QVERIFY(textItem(hlp.scene(), QStringLiteral("- Strona 1 -")));
        QVERIFY(textItem(hlp.scene(), QStringLiteral("T")));
    }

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
        QCOMPARE(hlp.pageItems().size(), xs.size());
        for (int i = 0; i < xs.size(); ++i) {
            auto *line = qgraphicsitem_cast<QGraphicsLineItem *>(hlp.pageItems().at(i));
            QVERIFY(line);
            QCOMPARE(line->line(), QLineF(xs.at(i), hlp.contentTop(), xs.at(i), hlp.top()));
            QCOMPARE(line->pen(), hlp.pens().value(1));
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
        const double widest = AsyncReportsHelper::itemWidth(wider);
        hlp.centerColumn();
        QCOMPARE(narrow->x(), (850 / 3.0 - widest) * 0.5);
        QCOMPARE(wider->x(), (850 / 3.0 - widest) * 0.5);

        // A block wider than its column moves left.
        QGraphicsItem *huge = hlp.createTextItemWithFormat(QString(40, QLatin1Char('W')), mono);
        huge->setScale(3);
        hlp.appendToPage(huge);
        QVERIFY(AsyncReportsHelper::itemWidth(huge) > 850 / 3.0);
        hlp.centerPart({huge}, 0);
        QVERIFY(huge->x() < 0);
        QCOMPARE(huge->x(), (850 / 3.0 - AsyncReportsHelper::itemWidth(huge)) * 0.5);
        // An explicit width wins over the items'.
        hlp.centerPart({narrow}, 100);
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
        QCOMPARE(item->type(), 8);
        for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                QVERIFY(!it.fragment().charFormat().isImageFormat());
                QCOMPARE(it.fragment().charFormat().fontWeight(), QFont::Normal);
            }
        }
        QVERIFY(!text->document()->isUndoAvailable());
        delete item;
    }

    void debugColouringBindsEffects()
    {
        AsyncReportsHelper hlp;
        hlp.createScene(pageScene);
        hlp.createFooter();
        hlp.emitTextList(0, 0, {QStringLiteral("a"), QStringLiteral("b")}, hlp.formats().value(2));
        hlp.setDebugColorize(true);
        QImage page(850, 1261, QImage::Format_ARGB32);
        page.fill(Qt::white);
        QPainter painter(&page);
        hlp.render(&painter, page.rect());
        painter.end();
        for (QGraphicsItem *item : hlp.pageItems()) {
            auto *effect = qobject_cast<R7DebugColorizerEffect *>(item->graphicsEffect());
            QVERIFY(effect);
            QCOMPARE(effect->item(), item);
        }
        QCOMPARE(textItem(hlp.scene(), QStringLiteral("- Strona 1 -"))->graphicsEffect(), nullptr);
    }
};

QTEST_MAIN(AsyncReportsHelperTest)
#include "tst_asyncreportshelper.moc"
