/*
 * Presents the source's rows unchanged but with its own choice of columns. data() answers
 * alignment, italics, row colour and display text itself, and passes what remains to the source
 * column that kSourceColumns names. Cell values are read through sourceValue(), which takes source
 * column numbers, because the identity mapping would keep the shown number. The type names depend
 * on the layout flag, so setLayout2() has the views redraw that column.
 */
#include "DocumentListProxyModel.h"

#include "R7ListColumns.h"
#include "R7ProtMem.h"

#include <QBrush>
#include <QColor>
#include <QFont>

using namespace R7ListColumns;

namespace {

// The position is the shown column. The titles in the constructor and the column numbers written
// out in data(), displayValue() and setLayout2() rely on this order.
const int kSourceColumns[DocumentListProxyModel::kColumns] = {
    DocVolumeNo, DocDocId,  DocDocType,  DocDocNumber,      DocDocDate, DocFiscalNumber,
    DocTotalValue, DocNip, DocSysNum, DocTransactNo, DocCashier, DocPayForm,
};

} // namespace

DocumentListProxyModel::DocumentListProxyModel(QObject *parent)
    : QIdentityProxyModel(parent)
{
    // "PCh/BD" would name the database as well; the protected-memory wording
    // is the only one this program uses.
    m_titles << QStringLiteral("PCh") << QStringLiteral("Nr pliku") << QStringLiteral("Typ")
             << QStringLiteral("Numer") << QStringLiteral("Data") << QStringLiteral("Numer fisk.")
             << QStringLiteral("Suma") << QStringLiteral("Nip nabywcy") << QStringLiteral("Nr systemowy")
             << QStringLiteral("Nr transakcji") << QStringLiteral("Kasjer") << QStringLiteral("Formy płatności");
    for (int type : R7ProtMem::nodatetypes())
        m_noDateTypes.insert(type);
}

void DocumentListProxyModel::setLayout2(bool layout2)
{
    if (m_layout2 == layout2)
        return;
    m_layout2 = layout2;
    // Only the type column depends on the layout. Without rows there is no valid index to
    // announce.
    const int rows = rowCount();
    if (rows > 0)
        emit dataChanged(index(0, 2), index(rows - 1, 2), {Qt::DisplayRole});
}

int DocumentListProxyModel::sourceColumn(int column)
{
    return column >= 0 && column < kColumns ? kSourceColumns[column] : -1;
}

int DocumentListProxyModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant DocumentListProxyModel::sourceValue(int row, int column, int role) const
{
    const QAbstractItemModel *source = sourceModel();
    if (!source)
        return QVariant();
    return source->data(source->index(row, column), role);
}

// Expects a column from 0 to 11, which data() has checked, since the default case indexes the
// table with it.
QVariant DocumentListProxyModel::displayValue(const QModelIndex &index) const
{
    const int row = index.row();
    switch (index.column()) {
    case 0:
        return sourceValue(row, DocVolumeNo).toString();
    case 2: {
        // A missing type shows as empty, not as the name of type 0.
        const QVariant type = sourceValue(row, DocDocType);
        return type.isNull() ? QString() : m_names.displayName(type.toInt(), m_layout2);
    }
    case 3: {
        QString number = sourceValue(row, DocDocNumber).toString();
        const QVariant volume = sourceValue(row, DocVolumeNo);
        // A null volume would also convert to 0, so it is ruled out first. Volume 0 with number 15
        // shows "15 [NF] "; an empty number gets no mark.
        if (!volume.isNull() && volume.toInt() == 0 && !number.isEmpty())
            number += QStringLiteral(" [NF] ");
        return number;
    }
    default:
        return sourceValue(row, kSourceColumns[index.column()]);
    }
}

QVariant DocumentListProxyModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() >= kColumns)
        return QVariant();
    const int column = index.column();
    const int row = index.row();
    switch (role) {
    // Each column gets an answer here, so the source's own alignment is not used.
    case Qt::TextAlignmentRole:
        if (column == 6)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        if (column == 10 || column == 11)
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        return int(Qt::AlignHCenter | Qt::AlignVCenter);
    case Qt::FontRole:
        if (column == 4) {
            // The type is read from the row's source column, not from the date cell being drawn.
            const QVariant type = sourceValue(row, DocDocType);
            if (!type.isNull() && m_noDateTypes.contains(type.toInt())) {
                QFont font;
                font.setItalic(true);
                return font;
            }
        }
        break;
    case Qt::BackgroundRole:
        // The cancelled flag is not a shown column, yet it colours every cell of its row. Null
        // converts to 0 and leaves the source's background.
        if (sourceValue(row, DocCancelled).toLongLong() != 0)
            return QBrush(QColor(255, 175, 175));
        break;
    case Qt::DisplayRole:
        return displayValue(index);
    default:
        break;
    }
    return sourceValue(row, kSourceColumns[column], role);
}

QVariant DocumentListProxyModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only the titles are replaced; other roles, such as header alignment, go on to the base
    // class.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return section >= 0 && section < m_titles.size() ? QVariant(m_titles.at(section)) : QVariant();
    return QIdentityProxyModel::headerData(section, orientation, role);
}
