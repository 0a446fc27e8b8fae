#pragma once

#include "MSqlQueryModel.h"
#include "r7kengine_export.h"

// The sale-line list's rows: the sale statement's result (columns of
// R7ListColumns::Sale). The proxy in front of it decides what the view
// shows. GUI thread only.
class R7KENGINE_EXPORT SaleItemListModel : public MSqlQueryModel
{
    Q_OBJECT
public:
    explicit SaleItemListModel(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
};
