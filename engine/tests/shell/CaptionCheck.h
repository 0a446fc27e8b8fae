#pragma once

#include <QStringList>

class QWidget;

// What the main window's layout tests look at: the captions a window shows
// cut (too small for its text, or outside an ancestor).
namespace captioncheck {

// One line per visible label, button or combo box of the window that does
// not show its caption whole: its object name, caption, class and what it
// lacks or which ancestor cuts it.
QStringList clippedCaptions(const QWidget *window);

// New needs climb the layouts one level per event-loop turn.
void settle();

} // namespace captioncheck
