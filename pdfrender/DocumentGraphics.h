#pragma once

#include "r7pdfrender_export.h"

#include <QList>
#include <QMap>
#include <QVariant>

class QGraphicsItem;

// One drawn document on its way to the print-out: its items top to bottom and
// its properties (R7DocumentProperty keys). A plain record that never owns its
// items: copying or destroying it leaves them alone; whoever the items were
// handed to (the print-out, from appendDoc on) deletes them.
class R7PDFRENDER_EXPORT DocumentGraphics
{
public:
    QList<QGraphicsItem *> items;
    QMap<int, QVariant> properties;

    QList<QGraphicsItem *> &operator()() { return items; }
    const QList<QGraphicsItem *> &operator()() const { return items; }
};
