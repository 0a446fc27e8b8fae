#pragma once

#include "r7pdfrender_export.h"

#include <QGraphicsEffect>

class QGraphicsItem;

// Debug colouring of report pages: draws its item unchanged, frames it in blue
// and writes the item's scale and size beside it. The item owns the effect.
// Draws the source directly (never through a pixmap), so pages with debug
// colouring can still be painted on a report's worker thread.
class R7PDFRENDER_EXPORT R7DebugColorizerEffect : public QGraphicsEffect
{
    Q_OBJECT
public:
    explicit R7DebugColorizerEffect(QObject *parent = nullptr);
    ~R7DebugColorizerEffect() override;

    // The item whose scale and size are written; not owned.
    QGraphicsItem *item() const { return m_item; }
    void setItem(QGraphicsItem *item) { m_item = item; }

    // The fixed-pitch face the scale and size are written in: one the program
    // carries and installs itself. A fontconfig alias such as "Monospace" is
    // not fixed pitch on every machine (where Noto Sans Mono is installed it
    // resolves to that, which Qt reports as proportional).
    static QString labelFontFamily();

protected:
    void draw(QPainter *painter) override;

private:
    QGraphicsItem *m_item = nullptr;
};
