#include "PDFRendererDocuments.h"

#include "R7ItemKeys.h"
#include "ReportLineItem.h"

#include <QGraphicsLineItem>
#include <QGraphicsTextItem>

#include <algorithm>
#include <cmath>

namespace {

// Queued items that make a page's worth of documents.
constexpr int kEnoughItems = 500;

bool isSet(const QGraphicsItem *item, int key)
{
    return item->data(key).isValid();
}

double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0;
}

} // namespace

PDFRendererDocuments::PDFRendererDocuments(AsyncReportsBase *report)
    : PDFRendererBase(report)
{
}

PDFRendererDocuments::~PDFRendererDocuments()
{
    // Queued items are never in the scene: placed ones leave the queue with
    // their page.
    for (const DocumentGraphics &document : qAsConst(m_queue))
        qDeleteAll(document.items);
}

void PDFRendererDocuments::appendDoc(const DocumentGraphics &document)
{
    DocumentGraphics queued = document;
    queued.items.removeAll(nullptr);
    const int counted = queued.items.size();
    const auto number = document.properties.constFind(R7DocumentProperty::Number);
    if (number != document.properties.constEnd()) {
        AsyncReportsHelper &hlp = getHlp();
        QGraphicsItem *heading = hlp.createDecoratedLineItem(
            QStringLiteral("   Dokument nr %1   ").arg(number->toLongLong()), hlp.formats().value(5));
        heading->setData(R7ItemKey::CentreInDocument, true);
        heading->setPos(0, -0.5 * AsyncReportsHelper::itemHeight(heading));
        queued.items.prepend(heading);
    }
    m_queuedItems += counted;
    m_queue.append(std::move(queued));
}

void PDFRendererDocuments::appendDoc(const QStringList &lines)
{
    AsyncReportsHelper &hlp = getHlp();
    const QTextCharFormat format = hlp.formats().value(2);
    DocumentGraphics document;
    document.items.reserve(lines.size());
    for (const QString &line : lines)
        document.items.append(hlp.createTextItemWithFormat(line, format));
    m_queuedItems += lines.size();
    m_queue.append(std::move(document));
}

bool PDFRendererDocuments::enough() const
{
    return m_queuedItems >= kEnoughItems;
}

void PDFRendererDocuments::startReport()
{
    m_queuedItems = 0;
}

double PDFRendererDocuments::boundingWidth(const QGraphicsItem *item)
{
    return finiteOrZero(AsyncReportsHelper::itemWidth(item));
}

double PDFRendererDocuments::boundingHeight(const QGraphicsItem *item)
{
    const double h = AsyncReportsHelper::itemHeight(item);
    double height = h;
    const bool text = item->type() == QGraphicsTextItem::Type || item->type() == ReportLineItem::Type;
    if (text && !isSet(item, R7ItemKey::DoubleHeight)) {
        const QVariant spacing = item->data(R7ItemKey::LineSpacing);
        height = h * (spacing.isValid() ? spacing.toDouble() : 0.8);
    } else if (isSet(item, R7ItemKey::Barcode)) {
        height = h * (isSet(item, R7ItemKey::BarcodeWithText) ? 1.21 : 1.4);
    }
    // A bad line spacing (not a number) must not bring NaN into the layout.
    return finiteOrZero(height);
}

double PDFRendererDocuments::heightTopOffset(const QGraphicsItem *item)
{
    return isSet(item, R7ItemKey::Barcode) ? finiteOrZero(0.2 * AsyncReportsHelper::itemHeight(item)) : 0;
}

bool PDFRendererDocuments::emitPage(bool)
{
    if (m_queue.isEmpty())
        return false;
    AsyncReportsHelper &hlp = getHlp();
    if (m_nextPagePending) {
        startNextPage();
        m_nextPagePending = false;
    }
    const int columns = scanColumnCount();
    hlp.setColumnCount(columns);
    updateQueue(placeDocuments(columns));
    paintPage();
    hlp.flushPageItems();
    if (m_queue.isEmpty()) {
        m_nextPagePending = true;
        return false;
    }
    startNextPage();
    return true;
}

// Three columns unless an item that would land on this page is wider than a
// third of the page.
int PDFRendererDocuments::scanColumnCount() const
{
    const AsyncReportsHelper &hlp = getHlp();
    const double limit = hlp.width() / 3 - hlp.MMTOPT(3);
    const double content = hlp.contentHeight();
    const double gap = hlp.MMTOPT(1);
    int column = 0;
    double used = 0;
    for (const DocumentGraphics &document : m_queue) {
        for (const QGraphicsItem *item : document.items) {
            const double b = boundingHeight(item);
            if (used + b <= content) {
                if (boundingWidth(item) > limit)
                    return 2;
                used += b;
                continue;
            }
            if (column == 2)
                break;
            ++column;
            used = 0;
            // The item that opens a column is examined too: a wide one there
            // would otherwise be drawn across the next column.
            if (boundingWidth(item) > limit)
                return 2;
        }
        if (used + gap > content) {
            if (column == 2)
                return 3;
            ++column;
            used = 0;
        } else {
            used += gap;
        }
    }
    return 3;
}

PDFRendererDocuments::Cut PDFRendererDocuments::placeDocuments(int columns)
{
    AsyncReportsHelper &hlp = getHlp();
    const double content = hlp.contentHeight();
    const double top = hlp.contentTop();
    const double gap = hlp.MMTOPT(1);
    Cut cut;
    int column = 0;
    double used = 0;
    for (int d = 0; d < m_queue.size(); ++d) {
        const QList<QGraphicsItem *> &items = m_queue.at(d).items;
        // A continued document keeps the width it had on the previous page.
        double w = (d == 0 && m_continued) ? m_carriedWidth : 0;
        for (const QGraphicsItem *item : items)
            w = std::max(w, boundingWidth(item));
        m_carriedWidth = 0;
        QList<QGraphicsItem *> block;
        for (int i = 0; i < items.size(); ++i) {
            QGraphicsItem *item = items.at(i);
            const double b = boundingHeight(item);
            if (used + b > content) {
                if (column == columns - 1) {
                    cut.document = d;
                    cut.item = i;
                    m_continued = true;
                    m_carriedWidth = w;
                    break;
                }
                // No second fit test: an item taller than a column still
                // goes into the next one, so every page takes something.
                ++column;
                used = 0;
            }
            const double c = isSet(item, R7ItemKey::CentreInDocument)
                                 ? std::trunc((w - boundingWidth(item)) * 0.5) : 0;
            // Moved, not set: the document renderer's own x offsets stay.
            item->moveBy(hlp.columnOffset(column) + c, top + used + heightTopOffset(item));
            block.append(item);
            hlp.appendToColumn(item);
            used += b;
        }
        hlp.centerPart(block, w);
        if (cut.document >= 0)
            return cut;
        cut.placedInFull = d + 1;
        if (used + gap > content) {
            if (column == columns - 1) {
                m_continued = false;
                break;
            }
            ++column;
            used = 0;
        } else {
            used += gap;
            addSeparator(column, top + used);
            used += gap;
        }
    }
    m_continued = false;
    cut.drained = cut.placedInFull == m_queue.size();
    return cut;
}

void PDFRendererDocuments::addSeparator(int column, double y)
{
    AsyncReportsHelper &hlp = getHlp();
    auto *line = new QGraphicsLineItem(hlp.columnOffset(column) + hlp.MMTOPT(2), y,
                                       hlp.columnOffset(column + 1) - hlp.MMTOPT(2), y);
    line->setPen(hlp.pens().value(2));
    hlp.appendToPage(line);
}

// The renderer's own heading is not counted: the count grew only by the
// caller's items, and counting headings on the way out would let it drift
// below the queue's real size, so a long print-out would queue ever more.
int PDFRendererDocuments::countedItems(const QList<QGraphicsItem *> &items, int first, int end)
{
    int counted = 0;
    for (int i = first; i < end; ++i) {
        if (!isSet(items.at(i), R7ItemKey::CentreInDocument))
            ++counted;
    }
    return counted;
}

void PDFRendererDocuments::updateQueue(const Cut &cut)
{
    // Placed items are on the page now and go with it.
    if (cut.drained) {
        m_queue.clear();
        m_continued = false;
        m_queuedItems = 0;
        return;
    }
    for (int d = 0; d < cut.placedInFull; ++d) {
        const QList<QGraphicsItem *> &items = m_queue.constFirst().items;
        m_queuedItems -= countedItems(items, 0, items.size());
        m_queue.removeFirst();
    }
    if (cut.document >= 0) {
        QList<QGraphicsItem *> &items = m_queue.first().items;
        m_queuedItems -= countedItems(items, 0, cut.item);
        items.erase(items.begin(), items.begin() + cut.item);
    }
    m_queuedItems = std::max(0, m_queuedItems);
}
