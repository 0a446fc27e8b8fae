#include "DialogScreenFit.h"

#include "WindowPlacement.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QWindow>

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

const QWidget *parentWindowOf(const QWidget *dialog)
{
    return dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
}

// The dialog's own decoration once it has been mapped, else its parent's.
QMargins assumedDecoration(const QWidget *dialog)
{
    const QMargins own = decorationOf(dialog);
    const QWidget *parent = parentWindowOf(dialog);
    return own.isNull() && parent ? decorationOf(parent) : own;
}

QSize extentOf(const QMargins &decoration)
{
    return QSize(decoration.left() + decoration.right(), decoration.top() + decoration.bottom());
}

// The area of the screen that holds the point, else of the parent's screen.
QRect areaAt(const QPoint &point, const QWidget *dialog)
{
    const QWidget *parent = parentWindowOf(dialog);
    const QScreen *screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = parent ? parent->screen() : dialog->screen();
    return screen ? screen->availableGeometry() : QRect();
}

// The dialog whose native window this is, else null.
QDialog *dialogOf(QWindow *window)
{
    auto *dialog = qobject_cast<QDialog *>(QWidget::find(window->winId()));
    return dialog && dialog->isWindow() && dialog->windowHandle() == window ? dialog : nullptr;
}

} // namespace

DialogScreenFit::DialogScreenFit(QObject *parent)
    : QObject(parent)
{ }

DialogScreenFit::~DialogScreenFit() = default;

void DialogScreenFit::shrink(QWidget *dialog)
{
    const QWidget *parent = parentWindowOf(dialog);
    const QMargins decoration = assumedDecoration(dialog);
    const QSize extra = extentOf(decoration);
    // A dialog with a place of its own (put there by the code, or where the
    // user left it on another monitor) is measured on the screen it stands
    // on; one that Qt is about to centre, on its parent's.
    const bool ownPlace = !parent || dialog->testAttribute(Qt::WA_Moved);
    const QPoint centre = ownPlace ? dialog->geometry().marginsAdded(decoration).center()
                                   : parent->frameGeometry().center();
    const QRect area = areaAt(centre, dialog);
    const QRect frame(area.topLeft(), dialog->size() + extra);
    const QSize fitted = WindowPlacement::fitInto(area, frame, dialog->minimumSize() + extra).size() - extra;
    if (fitted != dialog->size())
        dialog->resize(fitted);
}

void DialogScreenFit::fit(QWidget *dialog)
{
    const QWidget *parent = parentWindowOf(dialog);
    const QMargins decoration = assumedDecoration(dialog);
    const QRect client = dialog->geometry();
    QRect frame = client.marginsAdded(decoration);
    // Qt centres the frame it expects over the parent's, but on X11 the
    // position it sets lands on the client area, which then opens higher by
    // the title bar. A dialog the code has placed keeps its place.
    if (parent && !dialog->testAttribute(Qt::WA_Moved))
        frame.moveCenter(parent->frameGeometry().center());
    const QSize extra = extentOf(decoration);
    const QRect fitted = WindowPlacement::fitInto(areaAt(frame.center(), dialog), frame, dialog->minimumSize() + extra);
    const QRect target = fitted.marginsRemoved(decoration);
    if (target == client)
        return;
    // move() sets the frame's position where Qt knows the frame (a dialog
    // shown before), else the client's.
    const bool placed = dialog->testAttribute(Qt::WA_Moved);
    dialog->move(target.topLeft() - (client.topLeft() - dialog->pos()));
    dialog->resize(target.size());
    // No position of the dialog's own: the next time it is shown, Qt
    // centres it again.
    dialog->setAttribute(Qt::WA_Moved, placed);
}

bool DialogScreenFit::eventFilter(QObject *watched, QEvent *event)
{
    // A spontaneous show is the window manager's (a window restored from
    // minimised): the dialog already stands where it was fitted or where the
    // user then put it.
    if (event->type() != QEvent::Show || event->spontaneous())
        return QObject::eventFilter(watched, event);
    // The dialog's own show event comes before QDialog::showEvent, which
    // centres a dialog nothing has moved (a move here would stop that) and
    // where some dialogs fix their size: only the size is fitted here. The
    // show event of its native window follows, just before the window is
    // mapped, once Qt has placed it and a message box has settled its size.
    if (watched->isWidgetType()) {
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (dialog && dialog->isWindow())
            shrink(dialog);
    } else if (watched->isWindowType()) {
        if (QDialog *dialog = dialogOf(static_cast<QWindow *>(watched)))
            fit(dialog);
    }
    return QObject::eventFilter(watched, event);
}
