#include "R7ItemDelegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

R7ItemDelegate::R7ItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QFont R7ItemDelegate::secondLineFont(const QFont &font)
{
    QFont smaller = font;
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
    const QRect secondRect = option.rect.adjusted(10, 2, -2, -3).translated(0, firstBounds.height());
    painter->drawText(secondRect, Qt::AlignTop | Qt::AlignLeft, index.data(Qt::UserRole + 1).toString());
    painter->restore();
}

QSize R7ItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    HintKey key;
    QStyleOptionViewItem styled;
    if (index.column() == 0) {
        key.twoLines = true;
        key.text = index.data(Qt::DisplayRole).toString();
        key.second = index.data(Qt::UserRole + 1).toString();
        key.font = option.font;
    } else {
        // What QStyledItemDelegate::sizeHint does, with the style's inputs
        // taken as the key.
        const QVariant given = index.data(Qt::SizeHintRole);
        if (given.isValid())
            return qvariant_cast<QSize>(given);
        styled = option;
        initStyleOption(&styled, index);
        key.text = styled.text;
        key.font = styled.font;
        key.style = styled.widget ? styled.widget->style() : QApplication::style();
        key.features = int(styled.features);
        key.decorationSize = styled.decorationSize;
        key.decorationPosition = int(styled.decorationPosition);
        key.alignment = int(styled.displayAlignment);
        key.elide = int(styled.textElideMode);
        key.direction = int(styled.direction);
        key.checkState = int(styled.checkState);
        // Wrapped text is laid out in the cell's width; unwrapped text is not.
        if (styled.features & QStyleOptionViewItem::WrapText)
            key.wrapWidth = styled.rect.isValid() ? styled.rect.width() : -1;
        else
            key.wrapWidth = -2;
    }
    const auto known = m_hints.constFind(key);
    if (known != m_hints.constEnd())
        return *known;
    QSize hint;
    if (key.twoLines) {
        const QRect first = QFontMetrics(key.font).boundingRect(key.text);
        const QRect second = QFontMetrics(secondLineFont(key.font)).boundingRect(key.second);
        hint = QSize(qMax(first.width(), second.width() + 10) + 6, first.height() + second.height() + 4);
    } else {
        hint = key.style->sizeFromContents(QStyle::CT_ItemViewItem, &styled, QSize(), styled.widget);
    }
    // Bounded: a long session of rescans must not keep every text it saw.
    if (m_hints.size() >= 65536)
        m_hints.clear();
    m_hints.insert(key, hint);
    return hint;
}

bool R7ItemDelegate::HintKey::operator==(const HintKey &o) const
{
    return twoLines == o.twoLines && text == o.text && second == o.second && font == o.font && style == o.style
           && features == o.features && decorationSize == o.decorationSize
           && decorationPosition == o.decorationPosition && alignment == o.alignment && elide == o.elide
           && direction == o.direction && checkState == o.checkState && wrapWidth == o.wrapWidth;
}

uint qHash(const R7ItemDelegate::HintKey &key, uint seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, key.text);
    seed = combine(seed, key.second);
    seed = combine(seed, key.font);
    seed = combine(seed, key.wrapWidth);
    seed = combine(seed, key.features);
    return combine(seed, key.twoLines);
}
