#pragma once

#include <QColor>
#include <QGraphicsItem>
#include <QTextLayout>

// One line of a text report, drawn as the QGraphicsTextItem that
// AsyncReportsHelper::createTextItemWithFormat makes of it would draw it: the
// same bounding rectangle and the same glyphs at the same places. That item
// carries a text document, a text control and their objects; a report has
// tens of thousands of lines, so the page renderer uses this one instead
// where it is provably the same (ReportLineLayouts makes them).
//
// The page scene draws these items itself, one after another with the
// page's transform (PageScene), so a column of lines goes to the PDF as a
// column of text, not as one graphics state per line.
class ReportLineItem : public QGraphicsItem
{
public:
    enum { Type = UserType + 1 };

    QRectF boundingRect() const override { return m_bounds; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    int type() const override { return Type; }

    // Draws the line with its item's top left corner at `topLeft` in the
    // painter's coordinates.
    void drawAt(QPainter *painter, const QPointF &topLeft) const;

    // Whether the item can be drawn without its own graphics state: no
    // transform but its position, fully opaque, visible, no effect.
    bool drawsPlainly() const;

private:
    friend class ReportLineLayouts;
    ReportLineItem() = default;

    QTextLayout m_layout;
    QRectF m_bounds;
    QColor m_color;
};
