#pragma once

#include "r7pdfrender_export.h"

#include <QSizeF>

class QGraphicsItem;

// Measures shared by the print-out and the document viewer.
class R7PDFRENDER_EXPORT R7Constants
{
public:
    // The item's bounding size times its scale: the size it takes on a page.
    static QSizeF SCALEDBBSIZE(const QGraphicsItem *item);
};
