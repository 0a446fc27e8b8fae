#pragma once

#include "r7kengine_export.h"

#include <QList>

class QGraphicsItem;
class QGraphicsScene;

// Puts a drawn document's items into a scene top to bottom by the print-out's
// own rule: each item moves down by its top offset plus the heights of the
// items before it (PDFRendererDocuments::heightTopOffset and boundingHeight).
// moveBy keeps the x the renderer preset on centred items. The scene takes the
// items over. Returns the document's total height in scene units.
R7KENGINE_EXPORT double stackDocumentItems(const QList<QGraphicsItem *> &items, QGraphicsScene *scene);
