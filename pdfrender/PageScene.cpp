#include "PageScene.h"

#include "ReportLineItem.h"

#include <QAbstractTextDocumentLayout>
#include <QGraphicsEffect>
#include <QGraphicsTextItem>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QTextDocument>
#include <QTextFrame>

#include <typeinfo>

namespace {

// A text item that paints nothing but its document: exactly a
// QGraphicsTextItem, alone, shown whole and opaque, not cached, without
// selection, focus, a frame of its own or a page width of zero (which widens
// the document to the view).
const QGraphicsTextItem *plainText(const QGraphicsItem *item)
{
    if (item->type() != QGraphicsTextItem::Type || typeid(*item) != typeid(QGraphicsTextItem))
        return nullptr;
    const auto *text = static_cast<const QGraphicsTextItem *>(item);
    if (!text->isVisible() || text->opacity() != 1.0 || text->graphicsEffect() || text->isSelected()
        || text->hasFocus() || text->cacheMode() != QGraphicsItem::NoCache
        || (text->flags()
            & (QGraphicsItem::ItemClipsToShape | QGraphicsItem::ItemClipsChildrenToShape
               | QGraphicsItem::ItemIgnoresTransformations)))
        return nullptr;
    const QTextDocument *document = text->document();
    const QTextFrameFormat frame = document->rootFrame()->frameFormat();
    if (document->pageSize().width() == 0 || frame.hasProperty(QTextFormat::BackgroundBrush) || frame.border() != 0)
        return nullptr;
    return text;
}

const ReportLineItem *plainLine(const QGraphicsItem *item)
{
    if (item->type() != ReportLineItem::Type)
        return nullptr;
    const auto *line = static_cast<const ReportLineItem *>(item);
    return line->drawsPlainly() ? line : nullptr;
}

} // namespace

PageScene::PageScene(const QRectF &rect)
    : QGraphicsScene(rect)
{
}

void PageScene::drawItems(QPainter *painter, int numItems, QGraphicsItem *items[],
                          const QStyleOptionGraphicsItem options[], QWidget *widget)
{
    // Items are handed over in stacking order; drawn in runs, they keep it.
    // Only items without parents or children can be split into runs.
    for (int i = 0; i < numItems; ++i) {
        if (items[i]->parentItem() || !items[i]->childItems().isEmpty() || items[i]->graphicsEffect()) {
            QGraphicsScene::drawItems(painter, numItems, items, options, widget);
            return;
        }
    }
    const QTransform view = painter->worldTransform();
    int i = 0;
    while (i < numItems) {
        int end = i;
        while (end < numItems && !plainLine(items[end]) && !plainText(items[end]))
            ++end;
        if (end > i) {
            // Report lines leave the painter in the last one's transform.
            painter->setWorldTransform(view);
            QGraphicsScene::drawItems(painter, end - i, items + i, options + i, widget);
            painter->setWorldTransform(view);
            i = end;
            continue;
        }
        if (const ReportLineItem *line = plainLine(items[i])) {
            painter->setWorldTransform(line->sceneTransform() * view);
            line->drawAt(painter, QPointF());
        } else {
            const QGraphicsTextItem *text = plainText(items[i]);
            painter->save();
            painter->setWorldTransform(text->sceneTransform() * view);
            QAbstractTextDocumentLayout::PaintContext context;
            context.palette.setColor(QPalette::Text, text->defaultTextColor());
            context.clip = options[i].exposedRect;
            text->document()->documentLayout()->draw(painter, context);
            painter->restore();
        }
        ++i;
    }
}
