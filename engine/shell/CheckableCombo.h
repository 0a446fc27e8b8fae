#pragma once

#include "r7kengine_export.h"

#include <QComboBox>
#include <QStyledItemDelegate>
#include <QVariant>
#include <QVector>

class QStandardItemModel;

// The check-list combo box of the list filters (payment forms): items of its
// own QStandardItemModel that a press in the drop-down toggles; the read-only
// line edit shows the checked items' texts joined by ", ". Items carry their
// value under Qt::UserRole + 1. GUI thread only.
class R7KENGINE_EXPORT CheckableCombo : public QComboBox
{
    Q_OBJECT
public:
    // Paints the check box of an item without the selection highlight. A
    // press already toggles the item (onItemPressed), so the mouse release on
    // the check box must not toggle it back as QStyledItemDelegate would.
    class ItemDelegate : public QStyledItemDelegate
    {
    public:
        using QStyledItemDelegate::QStyledItemDelegate;
        void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
        bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                         const QModelIndex &index) override;
    };

    explicit CheckableCombo(QWidget *parent = nullptr);
    ~CheckableCombo() override;

    // The Qt::UserRole + 1 values of the checked items in row order, null
    // values left out.
    QVector<QVariant> checkedData() const;
    // The checked items' texts in row order, joined by ", ".
    QString checkedText() const;
    void clearChecks();

private slots:
    void onModelDataChanged();
    void onItemPressed(const QModelIndex &index);

private:
    QStandardItemModel *m_model;
};
