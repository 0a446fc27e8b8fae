#pragma once

#include <Qt>

class QWidget;

// Input as the window system delivers it: queued in Qt's window-system
// event queue (as the platform plugin queues a real key press) instead of
// being sent at once, so QEventLoop::ExcludeUserInputEvents holds it back
// exactly as it holds back the user's own keys. The key goes to the
// widget's window; the widget gets the focus first.
namespace queuedinput {

// Queues a press and a release of the key; true when Qt took both.
bool keyClick(QWidget *widget, Qt::Key key);

} // namespace queuedinput
