/*
 * Sizes an item by its own scale alone, ignoring rotation and parents.
 */
#include "R7Constants.h"

#include <QGraphicsItem>

QSizeF R7Constants::SCALEDBBSIZE(const QGraphicsItem *item)
{
    return item->boundingRect().size() * item->scale();
}
