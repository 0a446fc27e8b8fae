#include "WindowPlacement.h"

#include <QPointF>

namespace WindowPlacement {

QRect place(const QVector<QRect> &screens, const QPoint &storedPosition, const QSize &storedSize,
            const QSize &minimumSize, const QSize &decoration)
{
    QRect rect(storedPosition, storedSize);
    const QSize minimum = minimumSize + decoration;
    if (rect.width() < minimum.width())
        rect.setWidth(minimum.width());
    if (rect.height() < minimum.height())
        rect.setHeight(minimum.height());
    if (screens.isEmpty())
        return rect;
    QRect screen = screens.first();
    for (const QRect &candidate : screens) {
        if (candidate.contains(storedPosition)) {
            screen = candidate;
            break;
        }
    }
    if (screen.width() < rect.width())
        rect.setWidth(screen.width());
    if (screen.height() < rect.height())
        rect.setHeight(screen.height());
    if (!screen.contains(rect)) {
        if (screen.contains(rect.topLeft()))
            rect.translate(screen.bottomRight() - rect.bottomRight());
        else
            rect.translate(screen.topLeft() - rect.topLeft());
    }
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
