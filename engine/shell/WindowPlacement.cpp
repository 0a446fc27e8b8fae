/*
 * Works out where windows go from plain rectangles, with no state and no window touched. The main
 * window's path is screenFor for the screen, place for the frame, then clientSize to take the
 * decoration off again; a dialog needs only fitInto.
 */
#include "WindowPlacement.h"

#include <QPointF>

namespace WindowPlacement {

int screenFor(const QVector<QRect> &geometries, const QPoint &storedPosition)
{
    // The first match wins where screens overlap; a position in no screen, as after a monitor was
    // unplugged, falls back to index 0.
    for (int i = 0; i < geometries.size(); ++i) {
        if (geometries.at(i).contains(storedPosition))
            return i;
    }
    return geometries.isEmpty() ? -1 : 0;
}

QRect place(const QRect &area, const QPoint &storedPosition, const QSize &storedSize, const QSize &minimumSize,
            const QSize &decoration)
{
    QRect rect(storedPosition, storedSize);
    const QSize minimum = minimumSize + decoration;
    if (rect.width() < minimum.width())
        rect.setWidth(minimum.width());
    if (rect.height() < minimum.height())
        rect.setHeight(minimum.height());
    // The area is applied after the minimum and so wins over it: on a small screen the frame ends
    // up below its minimum size.
    if (area.isEmpty())
        return rect;
    if (area.width() < rect.width())
        rect.setWidth(area.width());
    if (area.height() < rect.height())
        rect.setHeight(area.height());
    // The size already fits the area, so lining up one corner brings the whole frame inside.
    if (!area.contains(rect)) {
        if (area.contains(rect.topLeft()))
            rect.translate(area.bottomRight() - rect.bottomRight());
        else
            rect.translate(area.topLeft() - rect.topLeft());
    }
    return rect;
}

QRect fitInto(const QRect &area, const QRect &frame, const QSize &minimumFrame)
{
    if (area.isEmpty())
        return frame;
    QRect rect = frame;
    // Here the minimum comes last and wins: area 800x600, frame 1000x700 and minimum 900x500 give
    // 900x600.
    rect.setSize(frame.size().boundedTo(area.size()).expandedTo(minimumFrame));
    // Back over the right and bottom edges first, so that a frame larger
    // than the area ends at its top-left corner.
    rect.moveRight(qMin(rect.right(), area.right()));
    rect.moveBottom(qMin(rect.bottom(), area.bottom()));
    rect.moveLeft(qMax(rect.left(), area.left()));
    rect.moveTop(qMax(rect.top(), area.top()));
    return rect;
}

QSize clientSize(const QRect &frame, const QSize &decoration)
{
    return frame.size() - decoration;
}

QList<int> splitterSizes(const QList<int> &current, const QVector<int> &stored)
{
    if (stored.size() != 2 || stored.at(0) <= 0 || stored.at(1) <= 0)
        return {};
    qint64 currentSum = 0;
    for (int size : current)
        currentSum += size;
    if (currentSum <= 0)
        return {};
    const double factor = double(qint64(stored.at(0)) + stored.at(1)) / double(currentSum);
    return {int(stored.at(0) * factor), int(stored.at(1) * factor)};
}

} // namespace WindowPlacement
