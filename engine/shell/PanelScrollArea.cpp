#include "PanelScrollArea.h"

#include <QEvent>
#include <QScrollBar>

namespace {

// A layout's own rule for a widget's minimum: an explicit minimum where one
// is set, else the widget's hint.
QSize minimumOf(const QWidget *widget)
{
    const QSize hint = widget->minimumSizeHint();
    const QSize set = widget->minimumSize();
    return QSize(set.width() > 0 ? set.width() : hint.width(), set.height() > 0 ? set.height() : hint.height());
}

} // namespace

struct PanelScrollArea::Private
{
    int narrowest = -1;
};

PanelScrollArea::PanelScrollArea(QWidget *parent)
    : QScrollArea(parent)
    , d(std::make_unique<Private>())
{
    setWidgetResizable(true);
    // Laid out as the panel it holds would be, not as a list that takes
    // whatever room is free.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Tab goes from field to field, scrolling each into view; the area
    // itself is no stop.
    setFocusPolicy(Qt::NoFocus);
}

PanelScrollArea::~PanelScrollArea() = default;

int PanelScrollArea::wholeWidth() const
{
    const QWidget *panel = widget();
    return (panel ? minimumOf(panel).width() : 0) + 2 * frameWidth();
}

void PanelScrollArea::setNarrowest(int width)
{
    if (width < 0)
        width = -1;
    if (width == d->narrowest)
        return;
    d->narrowest = width;
    updateGeometry();
}

int PanelScrollArea::narrowest() const
{
    return d->narrowest;
}

bool PanelScrollArea::givesWay() const
{
    return d->narrowest >= 0 && d->narrowest < wholeWidth();
}

QSize PanelScrollArea::sizeHint() const
{
    // QScrollArea bounds its hint to a few dozen characters; the panel's
    // row of fields is wider than that and should show whole where it can.
    const QWidget *panel = widget();
    if (!panel)
        return QScrollArea::sizeHint();
    const QSize hint = panel->sizeHint().expandedTo(minimumOf(panel));
    const int bar = givesWay() ? horizontalScrollBar()->sizeHint().height() : 0;
    return QSize(hint.width() + 2 * frameWidth(), hint.height() + 2 * frameWidth() + bar);
}

QSize PanelScrollArea::minimumSizeHint() const
{
    const QWidget *panel = widget();
    if (!panel)
        return QScrollArea::minimumSizeHint();
    const QSize minimum = minimumOf(panel);
    const int bar = givesWay() ? horizontalScrollBar()->sizeHint().height() : 0;
    const int width = givesWay() ? d->narrowest : wholeWidth();
    return QSize(width, minimum.height() + 2 * frameWidth() + bar);
}

bool PanelScrollArea::eventFilter(QObject *watched, QEvent *event)
{
    // The panel's needs change with its captions (the document types come
    // from the dictionary); the layouts above take them from this area.
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}
