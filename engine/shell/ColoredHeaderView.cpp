/*
 * Paints each section as usual, then adds a coloured bracket when the model supplies a visible
 * background colour for it.
 */
#include "ColoredHeaderView.h"

#include <QBrush>
#include <QPainter>
#include <QPen>
#include <QPolygon>

ColoredHeaderView::ColoredHeaderView(Qt::Orientation orientation, QWidget *parent)
    : QHeaderView(orientation, parent)
{
}

void ColoredHeaderView::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    // The base painting may change the pen, font or clip, so its state is kept away from the
    // bracket drawing.
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();

    const QVariant background = model() ? model()->headerData(logicalIndex, orientation(), Qt::BackgroundRole)
                                        : QVariant();
    if (!background.isValid() || !background.canConvert<QBrush>())
        return;
    const QColor colour = qvariant_cast<QBrush>(background).color();
    if (colour.alpha() == 0)
        return;
    painter->save();
    painter->setPen(QPen(colour, 2));
    // The one-pixel inset keeps the two-pixel pen within the section. With left 0, right 99 and
    // bottom 19 the line runs (1,14), (1,18), (98,18), (98,14), open at the top.
    const QPolygon bracket({QPoint(rect.left() + 1, rect.bottom() - 5), QPoint(rect.left() + 1, rect.bottom() - 1),
                            QPoint(rect.right() - 1, rect.bottom() - 1), QPoint(rect.right() - 1, rect.bottom() - 5)});
    painter->drawPolyline(bracket);
    painter->restore();
}
