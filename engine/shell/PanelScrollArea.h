#pragma once

#include "r7kengine_export.h"

#include <QScrollArea>

#include <memory>

// Holds one filter panel of the main window. While its window has room it
// asks for the panel's whole minimum width, so the panel shows every caption
// whole and the window's minimum follows it. On a screen too narrow for that,
// the window lets it become narrower (setNarrowest): the panel then scrolls
// sideways inside it, every field still reachable, and the window still fits
// its screen. A sideways scroll bar's height is reserved only then.
//
// The panel is the area's widget, resized with it (widgetResizable). GUI
// thread.
class R7KENGINE_EXPORT PanelScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    explicit PanelScrollArea(QWidget *parent = nullptr);
    ~PanelScrollArea() override;

    // The area's minimum width with the panel whole (its frame included).
    int wholeWidth() const;
    // Lets the area become as narrow as width, the panel scrolling; -1, or
    // anything from wholeWidth() on, keeps the panel whole.
    void setNarrowest(int width);
    int narrowest() const;
    // The panel does not show whole at the narrowest width allowed.
    bool givesWay() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
