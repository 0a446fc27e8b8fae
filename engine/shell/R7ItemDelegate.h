#pragma once

#include "r7kengine_export.h"

#include <QFont>
#include <QHash>
#include <QSize>
#include <QStyledItemDelegate>

class QStyle;

// Paints the device list: the unique number with the model's display name in
// a smaller italic line below it, and the address in a typewriter font.
//
// Size hints are remembered by everything the style reads to compute them:
// one refill asks for every cell's hint several times (rows fitted to their
// contents, columns fitted twice), and a refill after a sort or a filter shows
// the same texts again. GUI thread only.
class R7KENGINE_EXPORT R7ItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit R7ItemDelegate(QObject *parent = nullptr);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Everything a cell's size hint depends on.
    struct HintKey
    {
        bool twoLines = false;  // column 0's own layout
        QString text;
        QString second;
        QFont font;
        QStyle *style = nullptr;
        int features = 0;
        QSize decorationSize;
        int decorationPosition = 0;
        int alignment = 0;
        int elide = 0;
        int direction = 0;
        int checkState = 0;
        int wrapWidth = 0;
        bool operator==(const HintKey &o) const;
    };

private:
    static QFont secondLineFont(const QFont &font);
    mutable QHash<HintKey, QSize> m_hints;
};

uint qHash(const R7ItemDelegate::HintKey &key, uint seed = 0);
