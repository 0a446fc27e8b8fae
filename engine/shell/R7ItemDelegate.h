#pragma once

#include "r7kengine_export.h"

#include <QStyledItemDelegate>

// Paints the device list: the unique number with the model's display name in
// a smaller italic line below it, and the address in a typewriter font.
class R7KENGINE_EXPORT R7ItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit R7ItemDelegate(QObject *parent = nullptr);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    static QFont secondLineFont(const QFont &font);
};
