#pragma once

#include <QGraphicsScene>

// The scene of one report page. It draws as QGraphicsScene does, item by item
// in stacking order, but gives the PDF less to write for text: report lines
// (ReportLineItem) go out with the page's own transform and no graphics
// state of their own, and plain text items without the clip that each text
// item sets around itself (it only ever clips to the item's own rectangle,
// which plain text stays inside). Everything else, and any page whose items
// have parents, children or effects (debug colouring), is drawn by
// QGraphicsScene itself.
class PageScene : public QGraphicsScene
{
public:
    explicit PageScene(const QRectF &rect);

protected:
    void drawItems(QPainter *painter, int numItems, QGraphicsItem *items[], const QStyleOptionGraphicsItem options[],
                   QWidget *widget) override;
};
