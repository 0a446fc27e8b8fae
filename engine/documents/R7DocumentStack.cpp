/*
 * Stacks items by a running height; null entries are skipped and add no height, and with a null
 * scene the items are moved but not added.
 */
#include "R7DocumentStack.h"

#include "PDFRendererDocuments.h"

#include <QGraphicsItem>
#include <QGraphicsScene>

double stackDocumentItems(const QList<QGraphicsItem *> &items, QGraphicsScene *scene)
{
    double height = 0;
    for (QGraphicsItem *item : items) {
        if (!item)
            continue;
        if (scene)
            scene->addItem(item);
        item->moveBy(0, PDFRendererDocuments::heightTopOffset(item) + height);
        height += PDFRendererDocuments::boundingHeight(item);
    }
    return height;
}
