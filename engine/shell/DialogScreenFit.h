#pragma once

#include "r7kengine_export.h"

#include <QObject>

class QWidget;

// Keeps every dialog of the application inside the available area of its
// screen as it is shown: no larger than that area (down to the dialog's own
// minimum) and with its title bar never above or left of it. Dialogs are
// placed first, centred over their parent's window by Qt or where the code
// puts them (the document viewer where the user left it on a larger
// screen); this is the one place that then makes them fit, for the dialogs
// of every room and Qt's own boxes alike.
//
// Installed once on the application object, which owns it. GUI thread.
class R7KENGINE_EXPORT DialogScreenFit : public QObject
{
    Q_OBJECT
public:
    explicit DialogScreenFit(QObject *parent = nullptr);
    ~DialogScreenFit() override;

    // What the filter does for a dialog about to show, before Qt places it:
    // shrinks it to the area of the screen under its own frame when it has a
    // position of its own (Qt::WA_Moved), else of its parent's screen.
    static void shrink(QWidget *dialog);
    // What the filter does for a dialog placed and about to be mapped: a
    // dialog Qt placed goes centred over its parent's window; then it is
    // moved and shrunk into the area of the screen that holds its centre
    // (else its parent's screen). The decoration, unknown on X11 until the
    // window manager has mapped the window, is taken to be the parent
    // window's.
    static void fit(QWidget *dialog);

    bool eventFilter(QObject *watched, QEvent *event) override;
};
