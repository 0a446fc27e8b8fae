/*
 * Centres the cells of the documents list and left-aligns its horizontal headers, leaving other
 * roles to the SQL query model underneath.
 */
#include "DocItemlistModel.h"

#include "ListModelHeaders_p.h"
#include "R7ListColumns.h"

DocItemlistModel::DocItemlistModel(QObject *parent)
    : MSqlQueryModel(parent)
{
}

QVariant DocItemlistModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    // Alignment is settled here for valid cells, so the base model is not asked for it.
    if (role == Qt::TextAlignmentRole) {
        if (index.column() == R7ListColumns::DocDocDate)
            return int(Qt::AlignLeft | Qt::AlignHCenter | Qt::AlignVCenter);
        return int(Qt::AlignHCenter | Qt::AlignVCenter);
    }
    return MSqlQueryModel::data(index, role);
}

QVariant DocItemlistModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Noted whatever the role, before the alignment branch below can return.
    if (orientation == Qt::Horizontal)
        listmodels::noteHeaderRequest(role);
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    return MSqlQueryModel::headerData(section, orientation, role);
}
