#include "DialogScreenFit.h"

#include "WindowPlacement.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>

namespace {

// The decoration around a window's client area, from the frame its window
// manager gave it.
QMargins decorationOf(const QWidget *window)
{
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
        frame.bottom() - client.bottom());
}

} // namespace

DialogScreenFit::DialogScreenFit(QObject *parent)
    : QObject(parent)
{ }

DialogScreenFit::~DialogScreenFit() = default;

void DialogScreenFit::fit(QWidget *dialog)
{
    const QWidget *parent = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    QMargins decoration = decorationOf(dialog);
    if (decoration.isNull() && parent)
        decoration = decorationOf(parent);
    const QRect frame = dialog->geometry().marginsAdded(decoration);
    const QScreen *screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = parent ? parent->screen() : dialog->screen();
    if (!screen)
        return;
    const QSize extra(decoration.left() + decoration.right(), decoration.top() + decoration.bottom());
    const QRect fitted = WindowPlacement::fitInto(screen->availableGeometry(), frame, dialog->minimumSize() + extra);
    if (fitted == frame)
        return;
    // A window's position is its frame's; its size is the client's.
    dialog->move(fitted.topLeft());
    dialog->resize(fitted.size() - extra);
}

bool DialogScreenFit::eventFilter(QObject *watched, QEvent *event)
{
    // Sent before the window is mapped, once the dialog has its size and
    // Qt or the dialog itself has placed it.
    if (event->type() == QEvent::Show && watched->isWidgetType() && qobject_cast<QDialog *>(watched)
        && static_cast<QWidget *>(watched)->isWindow())
        fit(static_cast<QWidget *>(watched));
    return QObject::eventFilter(watched, event);
}
