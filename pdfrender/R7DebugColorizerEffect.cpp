/*
 * Overlays a debugging frame and label on an item, painting the source first so that both end up
 * on top of it. The frame follows the effect's source rectangle, while the label's numbers come
 * from the item given to setItem(); without one only the frame is drawn.
 */
#include "R7DebugColorizerEffect.h"

#include <QFont>
#include <QGraphicsItem>
#include <QPainter>
#include <QPen>

R7DebugColorizerEffect::R7DebugColorizerEffect(QObject *parent)
    : QGraphicsEffect(parent)
{
}

R7DebugColorizerEffect::~R7DebugColorizerEffect() = default;

QString R7DebugColorizerEffect::labelFontFamily()
{
    return QStringLiteral("Liberation Mono");
}

void R7DebugColorizerEffect::draw(QPainter *painter)
{
    drawSource(painter);
    const QRectF frame = sourceBoundingRect(Qt::LogicalCoordinates);
    painter->save();
    painter->setPen(QPen(QBrush(Qt::blue), 0.5, Qt::SolidLine));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(frame);
    QFont font(labelFontFamily());
    font.setPixelSize(6);
    painter->setFont(font);
    if (m_item) {
        // The size is written before scaling: a 200 by 50 item at scale 0.5 reads "S:0.5, 200x50".
        const QRectF bounds = m_item->boundingRect();
        painter->drawText(frame.bottomRight(), QStringLiteral("S:%1, %2x%3")
                                                   .arg(QString::number(m_item->scale(), 'g'),
                                                        QString::number(bounds.width(), 'g'),
                                                        QString::number(bounds.height(), 'g')));
    }
    painter->restore();
}
