/*
 * Draws column 0 as two stacked lines, column 4 in a smaller typewriter font and the other columns
 * in the standard way. paint and sizeHint both take the second line's font from secondLineFont, so
 * the measured height matches what is drawn; a change to the margins in one must be made in the
 * other.
 */
#include "R7ItemDelegate.h"

#include <QFontMetrics>
#include <QPainter>

R7ItemDelegate::R7ItemDelegate(QObject *parent)
    : MemoStyledDelegate(parent)
{
}

QFont R7ItemDelegate::secondLineFont(const QFont &font)
{
    QFont smaller = font;
    // pointSizeF is -1 for a font sized in pixels, and a point size must stay above 0, so such
    // fonts and tiny ones keep their size.
    if (smaller.pointSizeF() > 2)
        smaller.setPointSizeF(smaller.pointSizeF() - 2);
    smaller.setItalic(true);
    return smaller;
}

void R7ItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.column() == 4) {
        QStyleOptionViewItem typewriter = option;
        QFont font(QStringLiteral("Lucida Sans Typewriter"));
        font.setStyleHint(QFont::TypeWriter);
        if (option.font.pointSizeF() > 1)
            font.setPointSizeF(option.font.pointSizeF() - 1);
        typewriter.font = font;
        QStyledItemDelegate::paint(painter, typewriter, index);
        return;
    }
    if (index.column() != 0) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    painter->save();
    if (option.state & QStyle::State_Selected) {
        painter->fillRect(option.rect, option.palette.highlight());
        painter->setPen(option.palette.color(QPalette::HighlightedText));
    } else {
        painter->setPen(option.palette.color(QPalette::Text));
    }
    const QString first = index.data(Qt::DisplayRole).toString();
    const QRect firstRect = option.rect.adjusted(3, 2, -2, -3);
    const QRect firstBounds = painter->boundingRect(firstRect, Qt::AlignTop | Qt::AlignLeft, first);
    painter->drawText(firstRect, Qt::AlignTop | Qt::AlignLeft, first);
    painter->setFont(secondLineFont(option.font));
    // The second line starts below the measured height of the first and is indented 10 pixels from
    // the cell's edge.
    const QRect secondRect = option.rect.adjusted(10, 2, -2, -3).translated(0, firstBounds.height());
    painter->drawText(secondRect, Qt::AlignTop | Qt::AlignLeft, index.data(Qt::UserRole + 1).toString());
    painter->restore();
}

QSize R7ItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.column() != 0)
        return MemoStyledDelegate::sizeHint(option, index);
    HintKey key;
    key.layout = 1;
    key.text = index.data(Qt::DisplayRole).toString();
    key.second = index.data(Qt::UserRole + 1).toString();
    key.font = option.font;
    return remembered(key, [&key] {
        const QRect first = QFontMetrics(key.font).boundingRect(key.text);
        const QRect second = QFontMetrics(secondLineFont(key.font)).boundingRect(key.second);
        // The 10 is the second line's extra width. Widths of 80 and 75 give max(80, 85) + 6 = 91;
        // heights of 14 and 12 give 30.
        return QSize(qMax(first.width(), second.width() + 10) + 6, first.height() + second.height() + 4);
    });
}
