/*
 * Draws a QImage at an offset in item coordinates and keeps the item's geometry in step with it.
 * The setters that change the outline announce it, store the new value, invalidate the cached
 * shape and ask for a repaint. The path itself is rebuilt only when shape() is next called.
 */
#include "QGraphicsImageItem.h"

#include <QPainter>

QGraphicsImageItem::QGraphicsImageItem(QGraphicsItem *parent)
    : QGraphicsItem(parent)
{
}

QGraphicsImageItem::QGraphicsImageItem(const QImage &image, QGraphicsItem *parent)
    : QGraphicsItem(parent)
{
    setImage(image);
}

QGraphicsImageItem::~QGraphicsImageItem() = default;

void QGraphicsImageItem::setImage(const QImage &image)
{
    // Has to run before m_image changes, because the scene's index still relies on the old
    // boundingRect().
    prepareGeometryChange();
    m_image = image;
    m_shapeValid = false;
    update();
}

void QGraphicsImageItem::setOffset(const QPointF &offset)
{
    if (offset == m_offset)
        return;
    prepareGeometryChange();
    m_offset = offset;
    m_shapeValid = false;
    update();
}

void QGraphicsImageItem::setTransformationMode(Qt::TransformationMode mode)
{
    if (mode == m_mode)
        return;
    // The mode affects neither bounds nor shape, so a repaint is enough.
    m_mode = mode;
    update();
}

QRectF QGraphicsImageItem::boundingRect() const
{
    if (m_image.isNull())
        return QRectF();
    const QRectF rect(m_offset, QSizeF(m_image.size()));
    // A selectable 100 by 40 image at offset (0, 0) reports (-0.5, -0.5) with size 101 by 41,
    // while shape() stays 100 by 40.
    if (flags() & ItemIsSelectable)
        return rect.adjusted(-0.5, -0.5, 0.5, 0.5);
    return rect;
}

QPainterPath QGraphicsImageItem::shape() const
{
    if (!m_shapeValid) {
        m_shape = QPainterPath();
        if (!m_image.isNull())
            m_shape.addRect(QRectF(m_offset, QSizeF(m_image.size())));
        m_shapeValid = true;
    }
    return m_shape;
}

bool QGraphicsImageItem::contains(const QPointF &point) const
{
    return QGraphicsItem::contains(point);
}

bool QGraphicsImageItem::isObscuredBy(const QGraphicsItem *item) const
{
    return QGraphicsItem::isObscuredBy(item);
}

QPainterPath QGraphicsImageItem::opaqueArea() const
{
    return shape();
}

void QGraphicsImageItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    painter->setRenderHint(QPainter::SmoothPixmapTransform, m_mode == Qt::SmoothTransformation);
    painter->drawImage(m_offset, m_image);
}
