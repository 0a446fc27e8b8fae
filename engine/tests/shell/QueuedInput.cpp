#include "QueuedInput.h"

#include <QEvent>
#include <QString>
#include <QWidget>
#include <QWindow>

// The platform plugins' entry for key input, exported by QtGui (its private
// interface; the headers are not installed). The asynchronous form queues
// the event, as a real key press is queued.
class QWindowSystemInterface
{
public:
    struct AsynchronousDelivery;
    template<typename Delivery>
    static bool handleKeyEvent(QWindow *window, QEvent::Type t, int k, Qt::KeyboardModifiers mods,
                               const QString &text = QString(), bool autorep = false, ushort count = 1);
};

namespace queuedinput {

bool keyClick(QWidget *widget, Qt::Key key)
{
    QWidget *top = widget ? widget->window() : nullptr;
    QWindow *window = top ? top->windowHandle() : nullptr;
    if (!window)
        return false;
    widget->setFocus(Qt::OtherFocusReason);
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QString();
    using Async = QWindowSystemInterface::AsynchronousDelivery;
    return QWindowSystemInterface::handleKeyEvent<Async>(window, QEvent::KeyPress, key, Qt::NoModifier, text)
        && QWindowSystemInterface::handleKeyEvent<Async>(window, QEvent::KeyRelease, key, Qt::NoModifier, text);
}

} // namespace queuedinput
