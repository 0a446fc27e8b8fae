#pragma once

#include "r7kengine_export.h"

#include <QFont>
#include <QHash>
#include <QSize>
#include <QStyledItemDelegate>

#include <functional>

class QStyle;

// A styled delegate that remembers each cell's size hint by everything the
// style reads to compute it. Fitting columns or rows to their contents asks
// for hundreds of hints at once, most of them texts already measured (a
// refill after a sort, a date shared by a document's lines); laying out the
// text is what costs. Paints as QStyledItemDelegate does. GUI thread only.
class R7KENGINE_EXPORT MemoStyledDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit MemoStyledDelegate(QObject *parent = nullptr);
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Everything a cell's size hint depends on.
    struct HintKey
    {
        int layout = 0; // 0: the style's item layout; others: a subclass's own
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

protected:
    // The remembered hint for the key, computed once.
    QSize remembered(const HintKey &key, const std::function<QSize()> &compute) const;

private:
    mutable QHash<HintKey, QSize> m_hints;
};

uint qHash(const MemoStyledDelegate::HintKey &key, uint seed = 0);
