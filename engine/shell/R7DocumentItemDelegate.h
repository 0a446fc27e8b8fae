#pragma once

#include "MemoStyledDelegate.h"
#include "r7kengine_export.h"


// Paints the documents list's cells: the row colour of the model, the
// selection colours of the view, italic where the model asks, and dim grey
// text for the non-fiscal volume when the result mixes volumes.
class R7KENGINE_EXPORT R7DocumentItemDelegate : public MemoStyledDelegate
{
    Q_OBJECT
public:
    explicit R7DocumentItemDelegate(QObject *parent = nullptr);
    void setMarkVolumeZero(bool mark) { m_markVolumeZero = mark; }
    bool markVolumeZero() const { return m_markVolumeZero; }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    bool m_markVolumeZero = false;
};
