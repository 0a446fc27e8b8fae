/*
 * Passes the sale query's cells through to the view, reports each horizontal header request to
 * listmodels::noteHeaderRequest, and answers the header alignment itself instead of leaving it to
 * the base model.
 */
#include "SaleItemListModel.h"

#include "ListModelHeaders_p.h"

SaleItemListModel::SaleItemListModel(QObject *parent)
    : MSqlQueryModel(parent)
{
}

QVariant SaleItemListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    return MSqlQueryModel::data(index, role);
}

QVariant SaleItemListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal)
        listmodels::noteHeaderRequest(role);
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    return MSqlQueryModel::headerData(section, orientation, role);
}
