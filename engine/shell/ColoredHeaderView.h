#pragma once

#include "r7kengine_export.h"

#include <QHeaderView>

// The horizontal header of the lists: a plain header that also draws a
// small bracket along the bottom of every section whose header background
// (the model's header data, Qt::BackgroundRole) is a colour that is not fully
// transparent. HeadersStates sets those backgrounds for hand-resized columns.
class R7KENGINE_EXPORT ColoredHeaderView : public QHeaderView
{
    Q_OBJECT
public:
    explicit ColoredHeaderView(Qt::Orientation orientation, QWidget *parent = nullptr);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
};
