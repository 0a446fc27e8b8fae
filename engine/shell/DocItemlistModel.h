#pragma once

#include "MSqlQueryModel.h"
#include "r7kengine_export.h"

// The documents list's rows: the documents statement's result (columns of
// R7ListColumns::Doc), streamed in by the SQL layer. The proxy in front of it
// decides what the view shows. GUI thread only.
class R7KENGINE_EXPORT DocItemlistModel : public MSqlQueryModel
{
    Q_OBJECT
public:
    explicit DocItemlistModel(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
};
