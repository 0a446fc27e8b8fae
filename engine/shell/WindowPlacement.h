#pragma once

#include "r7kengine_export.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QVector>

// Where the main window and the dialogs go, as pure functions. The stored
// position and size are those of the window frame; the decoration is the
// frame size less the client size (0 on X11 until the window manager has
// mapped the window). An area is a screen's available geometry: the screen
// less the desktop's panels.
namespace WindowPlacement {

// The screen (an index into geometries) whose geometry holds the stored
// position, else the first; -1 without screens.
R7KENGINE_EXPORT int screenFor(const QVector<QRect> &geometries, const QPoint &storedPosition);

// The frame rectangle of the main window in the area of its screen: at least
// the minimum client size plus the decoration, at most the area's size,
// moved inside the area. An empty area bounds nothing.
R7KENGINE_EXPORT QRect place(const QRect &area, const QPoint &storedPosition, const QSize &storedSize,
                             const QSize &minimumSize, const QSize &decoration);

// A dialog's frame moved and shrunk into the area: no larger than the area
// unless its minimum frame size is, and where it cannot fit, its top-left
// corner (the title bar) stays in the area. An empty area bounds nothing.
R7KENGINE_EXPORT QRect fitInto(const QRect &area, const QRect &frame, const QSize &minimumFrame);

// The client size to give the window for a frame rectangle.
R7KENGINE_EXPORT QSize clientSize(const QRect &frame, const QSize &decoration);

// The splitter's new sizes for stored ones: scaled to the current total when
// exactly two positive sizes are stored, else empty (leave the splitter).
R7KENGINE_EXPORT QList<int> splitterSizes(const QList<int> &current, const QVector<int> &stored);

} // namespace WindowPlacement
