#pragma once

#include "r7pdfrender_export.h"

#include <QColor>
#include <QGraphicsItem>
#include <QTextLayout>

#include <memory>
#include <vector>

// One line of plain text (or a few, one per block), drawn as the
// QGraphicsTextItem holding it would draw it: the same bounding rectangle and the same glyphs at the
// same places. That item carries a text document, a text control and their
// objects; a report has tens of thousands of lines and a print-out of
// documents as many, so the page renderer and the document renderer use this
// one instead where it is provably the same (ReportLineLayouts makes them).
//
// The page scene draws these items itself, one after another with the
// page's transform (PageScene), so a column of lines goes to the PDF as a
// column of text, not as one graphics state per line.
class R7PDFRENDER_EXPORT ReportLineItem : public QGraphicsItem
{
public:
    enum { Type = UserType + 1 };

    QRectF boundingRect() const override { return m_bounds; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    int type() const override { return Type; }

    // The line, as the text item's toPlainText() gives it, and the font and
    // colour it is drawn in.
    QString text() const;
    QFont font() const { return m_layout->font(); }
    QColor color() const { return m_color; }
    // The character format its layout draws the whole line in; empty where
    // the line is drawn in its font and colour only.
    QTextCharFormat format() const
    {
        return m_layout->formats().isEmpty() ? QTextCharFormat() : m_layout->formats().constFirst().format;
    }

    // Draws the line with its item's top left corner at `topLeft` in the
    // painter's coordinates.
    void drawAt(QPainter *painter, const QPointF &topLeft) const;

    // Whether the item can be drawn without its own graphics state: no
    // transform but its position and scale, fully opaque, visible, no effect.
    bool drawsPlainly() const;

private:
    friend class ReportLineLayouts;
    ReportLineItem() = default;

    // Shared by every item of the same line out of the same layouts: a
    // receipt's headers, footers and tax lines come again in every document
    // and are shaped once. Only ever read once laid out.
    std::shared_ptr<const QTextLayout> m_layout;
    // The lines of the blocks below the first one, when the item draws a
    // text item of several blocks.
    std::vector<std::shared_ptr<const QTextLayout>> m_below;
    QRectF m_bounds;
    QColor m_color;
};
