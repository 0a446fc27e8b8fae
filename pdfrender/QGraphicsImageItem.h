#pragma once

#include "r7pdfrender_export.h"

#include <QGraphicsItem>
#include <QImage>
#include <QPainterPath>
#include <QPointF>

// A scene item that shows a QImage: the logos, barcodes and pictures of
// printed documents. This project's own class despite Qt's prefix; the
// document print-out and viewer recognise it by type() == UserType (65536).
//
// It paints with QPainter::drawImage only, never through a QPixmap, so it may
// be painted on a report's worker thread.
class R7PDFRENDER_EXPORT QGraphicsImageItem : public QGraphicsItem
{
public:
    enum { Type = UserType };

    explicit QGraphicsImageItem(QGraphicsItem *parent = nullptr);
    explicit QGraphicsImageItem(const QImage &image, QGraphicsItem *parent = nullptr);
    ~QGraphicsImageItem() override;

    QImage image() const { return m_image; }
    void setImage(const QImage &image);
    QPointF offset() const { return m_offset; }
    void setOffset(const QPointF &offset);
    void setOffset(qreal x, qreal y) { setOffset(QPointF(x, y)); }
    Qt::TransformationMode transformationMode() const { return m_mode; }
    void setTransformationMode(Qt::TransformationMode mode);

    // Empty for a null image; half a unit wider on each side when selectable,
    // as Qt's own pixmap item leaves room for the selection frame.
    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    bool contains(const QPointF &point) const override;
    bool isObscuredBy(const QGraphicsItem *item) const override;
    QPainterPath opaqueArea() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget = nullptr) override;
    int type() const override { return Type; }

private:
    QImage m_image;
    QPointF m_offset;
    mutable QPainterPath m_shape;
    mutable bool m_shapeValid = false;
    Qt::TransformationMode m_mode = Qt::FastTransformation;
};
