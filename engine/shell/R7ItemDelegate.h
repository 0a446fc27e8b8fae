#pragma once

#include "MemoStyledDelegate.h"
#include "r7kengine_export.h"

// Paints the device list: the unique number with the model's display name in
// a smaller italic line below it, and the address in a typewriter font.
// Size hints are remembered (MemoStyledDelegate): one refill asks for every
// cell's hint several times (rows fitted to their contents, columns fitted
// twice), and a refill after a sort or a filter shows the same texts again.
class R7KENGINE_EXPORT R7ItemDelegate : public MemoStyledDelegate
{
    Q_OBJECT
public:
    explicit R7ItemDelegate(QObject *parent = nullptr);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    static QFont secondLineFont(const QFont &font);
};
