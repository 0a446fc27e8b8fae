/*
 * Keeps a set of checked items in a combo box and mirrors it in the line edit. A press in the
 * drop-down reaches onItemPressed, which flips the item's check state; the model then emits
 * dataChanged, and onModelDataChanged rewrites the text from all rows. The check states in the
 * model are the only record of the selection, so the text is derived and never read back.
 */
#include "CheckableCombo.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QLineEdit>
#include <QStandardItemModel>

namespace {

// This is also the default role of QStandardItem::setData, so a value set without naming a role
// lands here.
constexpr int kValueRole = Qt::UserRole + 1;

} // namespace

void CheckableCombo::ItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                         const QModelIndex &index) const
{
    QStyleOptionViewItem plain(option);
    plain.showDecorationSelected = false;
    QStyledItemDelegate::paint(painter, plain, index);
}

bool CheckableCombo::ItemDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                               const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Returning false leaves these mouse events unhandled by the delegate, so the press signal is
    // the one mouse path that toggles. Other events, key presses among them, still reach the base
    // class.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return false;
    default:
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
}

CheckableCombo::CheckableCombo(QWidget *parent)
    : QComboBox(parent)
    , m_model(new QStandardItemModel)
{
    setModel(m_model);
    // The line edit exists only in an editable combo, so this must precede the lineEdit() call;
    // read-only then stops the user from typing over the list.
    setEditable(true);
    lineEdit()->setReadOnly(true);
    setItemDelegate(new ItemDelegate(this));
    connect(view(), &QAbstractItemView::pressed, this, &CheckableCombo::onItemPressed);
    connect(m_model, &QStandardItemModel::dataChanged, this, &CheckableCombo::onModelDataChanged);
    // QComboBox writes the current item's text into an editable combo's line
    // edit whenever an item is chosen (every click in the drop-down, even on
    // the current item) or the current index moves: put the list back.
    connect(this, QOverload<int>::of(&QComboBox::activated), this, &CheckableCombo::onModelDataChanged);
    connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &CheckableCombo::onModelDataChanged);
}

CheckableCombo::~CheckableCombo()
{
    // The model was created without a parent, and setModel does not take ownership, so it has to
    // be deleted here.
    delete m_model;
}

QVector<QVariant> CheckableCombo::checkedData() const
{
    QVector<QVariant> values;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QStandardItem *item = m_model->item(row);
        // A checked item with a null value is left out here but still appears in checkedText(), so
        // the two results can differ in length.
        if (item && item->checkState() == Qt::Checked && !item->data(kValueRole).isNull())
            values.append(item->data(kValueRole));
    }
    return values;
}

QString CheckableCombo::checkedText() const
{
    QStringList texts;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QStandardItem *item = m_model->item(row);
        if (item && item->checkState() == Qt::Checked)
            texts << item->text();
    }
    return texts.join(QStringLiteral(", "));
}

void CheckableCombo::clearChecks()
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        // Each item that really changes emits dataChanged, which updates the line edit; no
        // separate refresh is needed.
        if (QStandardItem *item = m_model->item(row))
            item->setCheckState(Qt::Unchecked);
    }
}

void CheckableCombo::onModelDataChanged()
{
    lineEdit()->setText(checkedText());
}

void CheckableCombo::onItemPressed(const QModelIndex &index)
{
    QStandardItem *item = m_model->itemFromIndex(index);
    // A partially checked item becomes checked, as only Qt::Checked leads to unchecked.
    if (item)
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}
