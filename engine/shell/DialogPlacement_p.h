#pragma once

#include <QWidget>

namespace r7dialogs {

// Moves a dialog so that its centre lies on the centre of the parent's
// window (both in global coordinates); nothing without a parent.
inline void centreOverParentWindow(QWidget *dialog, QWidget *parent)
{
    if (!parent)
        return;
    const QWidget *window = parent->window();
    dialog->move(dialog->pos() + window->mapToGlobal(window->rect().center())
                 - dialog->mapToGlobal(dialog->rect().center()));
}

} // namespace r7dialogs
