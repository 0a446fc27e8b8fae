/*
 * Lays out one report page in a QGraphicsScene and paints it with a QPainter. createScene() comes
 * first and opens the whole height for content; createHeader() and createFooter() then take their
 * share from the top and the bottom, so columns and separators placed before them would run into
 * those areas. Content passes through emitList() or the append methods into the page list and the
 * scene, and column content into the column list too. Centring a column reads the column list,
 * flushing deletes by the page list, and the header and footer, being on neither, stay for the
 * next page.
 */
#include "AsyncReportsHelper.h"

#include "PageScene.h"
#include "R7DebugColorizerEffect.h"
#include "ReportLineItem.h"
#include "ReportLineLayouts.h"

#include <QBrush>
#include <QFont>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

QTextCharFormat textFormat(double pointSize, int weight)
{
    QTextCharFormat format;
    format.setFontFamily(QStringLiteral("Open Sans"));
    format.setFontPointSize(pointSize);
    // A negative weight leaves the property out of the format, so the font's default applies; key
    // 1 is built that way.
    if (weight >= 0)
        format.setFontWeight(weight);
    return format;
}

QString pageNumberText(int n)
{
    return QStringLiteral("- Strona %1 -").arg(n);
}

// Fills an item's document with plain text in one edit block without undo
// history: building items is the hot path of every text report.
void fillDocument(QTextDocument *document, const QString &text, const QTextCharFormat &format,
                  const QTextBlockFormat &block)
{
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    // A new item's document is empty and skips this. The footer's is filled again by setPageNum(),
    // and its old number must go first or both would show.
    if (!document->isEmpty()) {
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
    }
    cursor.setBlockFormat(block);
    // An empty line is as high as a written one.
    cursor.setBlockCharFormat(format);
    cursor.insertText(text, format);
    cursor.endEditBlock();
}

} // namespace

AsyncReportsHelper::AsyncReportsHelper()
{
    m_formats.insert(0, textFormat(10, 63));
    m_formats.insert(1, textFormat(9, -1));
    QTextCharFormat mono;
    mono.setFontFamily(QStringLiteral("Liberation Mono"));
    mono.setFontPointSize(5);
    m_formats.insert(2, mono);
    m_formats.insert(3, textFormat(8, 50));
    m_formats.insert(4, textFormat(7, 50));
    QTextCharFormat heading = textFormat(6, 50);
    heading.setUnderlineStyle(QTextCharFormat::DotLine);
    heading.setUnderlineColor(QColor(180, 180, 180, 255));
    heading.setFontLetterSpacingType(QFont::PercentageSpacing);
    heading.setFontLetterSpacing(130);
    m_formats.insert(5, heading);

    m_pens.insert(0, QPen(QBrush(QColor(Qt::gray)), 1));
    // Width 0 makes a cosmetic pen, one device pixel wide at any scale; the pen of width 1 above
    // grows and shrinks with the scene in render().
    m_pens.insert(1, QPen(QBrush(QColor(Qt::lightGray)), 0));
    m_pens.insert(2, QPen(QBrush(QColor(180, 180, 180, 255)), 0));

    m_blockFormat.setLineHeight(90, QTextBlockFormat::ProportionalHeight);
}

AsyncReportsHelper::~AsyncReportsHelper()
{
    delete m_scene;
}

// Goes by way of inches: at the default 120 units per inch, 25.4 mm gives 120 and 0.7 mm about
// 3.3.
double AsyncReportsHelper::MMTOPT(double mm) const
{
    return m_ppi * mm / 25.4;
}

void AsyncReportsHelper::createScene(const QRect &rect)
{
    // The scene deletes the items in it, so the lists and the footer pointer are only cleared;
    // kept, they would point to freed items.
    delete m_scene;
    m_pageItems.clear();
    m_columnItems.clear();
    m_footer = nullptr;
    m_scene = new PageScene(QRectF(rect));
    // Items come and go a page at a time and the scene is only ever painted
    // whole: a BSP index would be rebuilt for every page and never pay off.
    m_scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    m_sceneRect = rect;
    m_contentTop = 0;
    m_contentBottom = rect.height();
}

// boundingRect() is in the item's own coordinates and ignores setScale(), hence the factor: 200
// units at scale 0.5 count as 100.
double AsyncReportsHelper::itemWidth(const QGraphicsItem *item)
{
    return item->boundingRect().width() * item->scale();
}

double AsyncReportsHelper::itemHeight(const QGraphicsItem *item)
{
    return item->boundingRect().height() * item->scale();
}

// The scene is not checked here, so callers must make sure there is one.
QGraphicsItem *AsyncReportsHelper::addHeaderText(const QString &text, int format)
{
    QGraphicsItem *item = createTextItemWithFormat(text, m_formats.value(format));
    m_scene->addItem(item);
    return item;
}

void AsyncReportsHelper::addRule(double y)
{
    auto *line = new QGraphicsLineItem(0, y, width(), y);
    line->setPen(m_pens.value(0));
    m_scene->addItem(line);
}

void AsyncReportsHelper::createHeader(const QString &title, const QString &subtitle, const QString &dateLine)
{
    if (!m_scene)
        return;
    QGraphicsItem *titleItem = addHeaderText(title, 0);
    titleItem->setPos(0, 0);
    const double titleHeight = itemHeight(titleItem);
    m_contentTop += titleHeight;

    QGraphicsItem *dateItem = addHeaderText(dateLine, 3);
    dateItem->setPos(width() - itemWidth(dateItem), 0);

    if (!subtitle.trimmed().isEmpty()) {
        // The subtitle moves up into the lowest 15 % of the title's box. With a title 30 high and
        // a subtitle 20 high it starts at 25.5, the rule lies at 45.5 and the content begins 0.7
        // mm below that.
        m_contentTop -= 0.15 * titleHeight;
        QGraphicsItem *subtitleItem = addHeaderText(subtitle, 1);
        subtitleItem->setPos(0, m_contentTop);
        m_contentTop += itemHeight(subtitleItem);
    }
    addRule(m_contentTop);
    m_contentTop += MMTOPT(0.7);
}

void AsyncReportsHelper::createFooter()
{
    if (!m_scene)
        return;
    QGraphicsItem *footer = addHeaderText(pageNumberText(1), 4);
    // Works upwards from the bottom: on a page 1000 high with a footer 20 high, the text starts at
    // 980, the rule lies near 977.6 and the content ends near 975.3.
    m_contentBottom -= itemHeight(footer);
    footer->setPos((width() - itemWidth(footer)) * 0.5, m_contentBottom);
    m_footer = footer;

    m_contentBottom -= MMTOPT(0.5);
    addRule(m_contentBottom);
    m_contentBottom -= MMTOPT(0.5);
}

void AsyncReportsHelper::setPageNum(int n)
{
    if (!m_footer || m_footer->type() != QGraphicsTextItem::Type)
        return;
    auto *footer = static_cast<QGraphicsTextItem *>(m_footer);
    fillDocument(footer->document(), pageNumberText(n), m_formats.value(4), m_blockFormat);
}

QGraphicsItem *AsyncReportsHelper::createTextItemWithFormat(const QString &text, const QTextCharFormat &format)
{
    auto *item = new QGraphicsTextItem;
    fillDocument(item->document(), text, format, m_blockFormat);
    return item;
}

QGraphicsItem *AsyncReportsHelper::createLineItem(const QString &text, const QTextCharFormat &format)
{
    // The layouts are kept as long as the format stays equal; another format replaces them, so
    // calls that alternate between two formats rebuild them each time.
    if (!m_lineLayouts || m_lineLayouts->format() != format) {
        m_lineLayouts = std::make_unique<ReportLineLayouts>(
            format, [this, &format](const QString &probe) { return createTextItemWithFormat(probe, format); });
    }
    // On a null result a full text item takes the line's place, so callers get an item either way.
    if (ReportLineItem *line = m_lineLayouts->create(text))
        return line;
    return createTextItemWithFormat(text, format);
}

QGraphicsItem *AsyncReportsHelper::createDecoratedLineItem(const QString &text, const QTextCharFormat &format)
{
    // A cache of its own, so headings mixed with plain lines do not throw out the layouts of
    // createLineItem().
    if (!m_decoratedLayouts || m_decoratedLayouts->format() != format) {
        m_decoratedLayouts = std::make_unique<ReportLineLayouts>(
            format, [this, &format](const QString &probe) { return createTextItemWithFormat(probe, format); },
            ReportLineLayouts::Formatted);
    }
    if (ReportLineItem *line = m_decoratedLayouts->create(text))
        return line;
    return createTextItemWithFormat(text, format);
}

double AsyncReportsHelper::emitTextList(double y, int column, const QStringList &lines,
                                        const QTextCharFormat &format)
{
    return emitList(y, column, lines, format, &AsyncReportsHelper::createTextItemWithFormat);
}

double AsyncReportsHelper::emitLineList(double y, int column, const QStringList &lines,
                                        const QTextCharFormat &format)
{
    return emitList(y, column, lines, format, &AsyncReportsHelper::createLineItem);
}

// The maker is a pointer to a member, so both public variants share one spacing and one
// bookkeeping.
double AsyncReportsHelper::emitList(double y, int column, const QStringList &lines, const QTextCharFormat &format,
                                    ItemMaker make)
{
    const double x = columnOffset(column);
    for (const QString &line : lines) {
        QGraphicsItem *item = (this->*make)(line, format);
        item->setPos(x, y + m_contentTop);
        appendToColumn(item);
        // Lines advance by 0.8 of the item's height, so neighbouring boxes overlap: three items 20
        // high starting at y = 0 sit at 0, 16 and 32, and 48 is returned. An empty list returns y
        // unchanged.
        y += 0.8 * itemHeight(item);
    }
    return y;
}

void AsyncReportsHelper::appendToColumn(QGraphicsItem *item)
{
    m_columnItems.append(item);
    appendToPage(item);
}

void AsyncReportsHelper::appendToPage(QGraphicsItem *item)
{
    m_pageItems.append(item);
    if (m_scene)
        m_scene->addItem(item);
}

// The items stay on the page and in the scene; forgetting them here keeps a later centerColumn()
// from moving a finished column again.
void AsyncReportsHelper::flushColumn()
{
    m_columnItems.clear();
}

void AsyncReportsHelper::flushPageItems()
{
    // The copy lets both lists be empty before the first item is deleted, so neither ever holds a
    // dangling pointer.
    const QList<QGraphicsItem *> items = m_pageItems;
    m_pageItems.clear();
    m_columnItems.clear();
    // Deleting an item takes it out of its scene.
    qDeleteAll(items);
}

// Once off the page list, the item is no longer deleted by flushPageItems(). The scene is compared
// first because removeItem() expects an item of that same scene.
void AsyncReportsHelper::releaseFromPage(QGraphicsItem *item)
{
    m_pageItems.removeAll(item);
    m_columnItems.removeAll(item);
    if (m_scene && item->scene() == m_scene)
        m_scene->removeItem(item);
}

void AsyncReportsHelper::centerPart(const QList<QGraphicsItem *> &items, double w)
{
    if (w <= 0) {
        for (const QGraphicsItem *item : items)
            w = std::max(w, itemWidth(item));
    }
    // With 900 units in 3 columns, a block 240 wide moves right by 30 and one 340 wide moves left
    // by 20. The items share one shift and so keep their places relative to each other.
    const double shift = (width() / m_columnCount - w) * 0.5;
    for (QGraphicsItem *item : items)
        item->moveBy(shift, 0);
}

void AsyncReportsHelper::centerColumn()
{
    centerPart(m_columnItems, 0);
}

double AsyncReportsHelper::columnOffset(int i) const
{
    return i * width() / m_columnCount;
}

// Separators are page items that flushPageItems() deletes, so a new page needs this call again. A
// width of 900 in 3 columns gives lines at 300 and 600.
void AsyncReportsHelper::columnSeparators()
{
    if (m_columnCount < 2)
        return;
    for (int i = 1; i < m_columnCount; ++i) {
        const double x = width() * i / m_columnCount;
        auto *line = new QGraphicsLineItem(x, m_contentTop, x, m_contentBottom);
        line->setPen(m_pens.value(1));
        appendToPage(line);
    }
}

void AsyncReportsHelper::debugColorize()
{
    for (QGraphicsItem *item : qAsConst(m_pageItems)) {
        if (!item->scene())
            continue;
        auto *effect = new R7DebugColorizerEffect;
        effect->setItem(item);
        // The item takes ownership of the effect and deletes the one it had, so painting the same
        // page twice does not pile effects up.
        item->setGraphicsEffect(effect);
    }
}

void AsyncReportsHelper::render(QPainter *painter, const QRect &target)
{
    if (!m_scene || !painter)
        return;
    if (m_debugColorize)
        debugColorize();
    m_scene->render(painter, QRectF(target), QRectF(m_sceneRect), Qt::KeepAspectRatio);
}
