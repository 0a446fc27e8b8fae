#pragma once

#include "r7kengine_export.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QVector>

// Where the main window goes, from the stored placement, as pure functions.
// The stored position and size are those of the window frame; the
// decoration is the frame size less the client size (0 on X11 until the
// window manager has mapped the window).
namespace WindowPlacement {

// The frame rectangle on one of the screens (geometries): the first screen
// holding the stored position, else the first screen; at least the minimum
// client size plus the decoration, at most the screen's size, moved inside
// the screen.
R7KENGINE_EXPORT QRect place(const QVector<QRect> &screens, const QPoint &storedPosition, const QSize &storedSize,
                             const QSize &minimumSize, const QSize &decoration);

// The client size to give the window for a frame rectangle.
R7KENGINE_EXPORT QSize clientSize(const QRect &frame, const QSize &decoration);

// The splitter's new sizes for stored ones: scaled to the current total when
// exactly two positive sizes are stored, else empty (leave the splitter).
R7KENGINE_EXPORT QList<int> splitterSizes(const QList<int> &current, const QVector<int> &stored);

} // namespace WindowPlacement
