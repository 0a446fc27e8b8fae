#include "ReportLineItem.h"

#include <QPainter>
#include <QStyleOptionGraphicsItem>

void ReportLineItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    // As the text item paints itself: clipped to what is exposed.
    painter->save();
    if (option && option->exposedRect.isValid())
        painter->setClipRect(option->exposedRect, Qt::IntersectClip);
    drawAt(painter, QPointF());
    painter->restore();
}

void ReportLineItem::drawAt(QPainter *painter, const QPointF &topLeft) const
{
    // As the document layout draws a block: in the palette's text colour,
    // the painter's pen given back afterwards.
    const QPen pen = painter->pen();
    painter->setPen(m_color);
    m_layout->draw(painter, topLeft);
    for (const std::shared_ptr<const QTextLayout> &below : m_below)
        below->draw(painter, topLeft);
    painter->setPen(pen);
}

QString ReportLineItem::text() const
{
    if (m_below.empty())
        return m_layout->text();
    QString text = m_layout->text();
    for (const std::shared_ptr<const QTextLayout> &below : m_below)
        text += QLatin1Char('\n') + below->text();
    return text;
}

bool ReportLineItem::drawsPlainly() const
{
    return !parentItem() && childItems().isEmpty() && !graphicsEffect() && isVisible() && opacity() == 1.0
        && transform().isIdentity() && rotation() == 0.0 && cacheMode() == NoCache
        && !(flags() & (ItemClipsToShape | ItemClipsChildrenToShape | ItemIgnoresTransformations));
}
