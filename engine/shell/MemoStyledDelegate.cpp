/*
 * Measures an item view cell once per distinct set of style inputs and answers repeats from a
 * hash. sizeHint lets a size given by the model win, otherwise builds a HintKey from the
 * initialised option and hands it to remembered with the measurement as a callback, which runs
 * only for an unknown key. The cache is shared by all cells the delegate serves.
 */
#include "MemoStyledDelegate.h"

#include <QApplication>
#include <QStyle>

MemoStyledDelegate::MemoStyledDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QSize MemoStyledDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // What QStyledItemDelegate::sizeHint does, with the style's inputs taken
    // as the key.
    const QVariant given = index.data(Qt::SizeHintRole);
    if (given.isValid())
        return qvariant_cast<QSize>(given);
    // A copy, because initStyleOption writes the cell's text, font and flags into it.
    QStyleOptionViewItem styled = option;
    initStyleOption(&styled, index);
    HintKey key;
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
    // The callback captures locals by reference; that holds because remembered calls it before
    // returning and never stores it. A wrapped cell 120 pixels wide is keyed by 120 and measured
    // anew after a resize, an unwrapped one shares its hint at every width.
    return remembered(key, [&] {
        return key.style->sizeFromContents(QStyle::CT_ItemViewItem, &styled, QSize(), styled.widget);
    });
}

QSize MemoStyledDelegate::remembered(const HintKey &key, const std::function<QSize()> &compute) const
{
    const auto known = m_hints.constFind(key);
    if (known != m_hints.constEnd())
        return *known;
    const QSize hint = compute();
    // Bounded: a long session must not keep every text it saw.
    if (m_hints.size() >= 65536)
        m_hints.clear();
    // Inserted after the clearing, so a full table starts again with this one entry.
    m_hints.insert(key, hint);
    return hint;
}

// Compares every field. An input left out here would hand one cell the size of another.
bool MemoStyledDelegate::HintKey::operator==(const HintKey &o) const
{
    return layout == o.layout && text == o.text && second == o.second && font == o.font && style == o.style
           && features == o.features && decorationSize == o.decorationSize
           && decorationPosition == o.decorationPosition && alignment == o.alignment && elide == o.elide
           && direction == o.direction && checkState == o.checkState && wrapWidth == o.wrapWidth;
}

// Hashes only some fields. Equal keys still hash alike, and keys differing just in style or
// alignment collide and are told apart by operator==.
uint qHash(const MemoStyledDelegate::HintKey &key, uint seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, key.text);
    seed = combine(seed, key.second);
    seed = combine(seed, key.font);
    seed = combine(seed, key.wrapWidth);
    seed = combine(seed, key.features);
    return combine(seed, key.layout);
}
