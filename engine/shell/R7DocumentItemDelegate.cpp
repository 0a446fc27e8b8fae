/*
 * Draws a cell by itself, background first, then the text with the pen and font chosen for it;
 * size hints still come from MemoStyledDelegate. The painter's state is saved and restored around
 * this, so nothing leaks into the next cell.
 */
#include "R7DocumentItemDelegate.h"

#include <QBrush>
#include <QFont>
#include <QPainter>

R7DocumentItemDelegate::R7DocumentItemDelegate(QObject *parent)
    : MemoStyledDelegate(parent)
{
}

void R7DocumentItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    painter->save();
    // Selection overrides both the model's row colour and the dimming.
    if (option.state & QStyle::State_Selected) {
        painter->fillRect(option.rect, option.palette.highlight());
        painter->setPen(option.palette.color(QPalette::HighlightedText));
    } else {
        const QVariant background = index.data(Qt::BackgroundRole);
        painter->fillRect(option.rect, background.canConvert<QBrush>() ? background.value<QBrush>() : QBrush());
        // The row's column 0 decides, so all its cells dim together.
        const bool dim = m_markVolumeZero && index.sibling(index.row(), 0).data().toString() == QLatin1String("0");
        painter->setPen(dim ? QColor(QStringLiteral("dimgrey")) : option.palette.color(QPalette::Text));
    }
    // Only the slant is taken from the model's font; family, size and weight stay the view's.
    QFont font = option.font;
    const QVariant fontRole = index.data(Qt::FontRole);
    if (fontRole.canConvert<QFont>() && fontRole.value<QFont>().style() != QFont::StyleNormal)
        font.setItalic(true);
    painter->setFont(font);
    // Without an alignment from the model the role reads as 0, leaving plain left.
    const int alignment = index.data(Qt::TextAlignmentRole).toInt() | Qt::AlignLeft;
    painter->drawText(option.rect, alignment, index.data(Qt::DisplayRole).toString());
    painter->restore();
}
