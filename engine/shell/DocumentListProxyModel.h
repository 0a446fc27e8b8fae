#pragma once

#include "NameTables.h"
#include "r7kengine_export.h"

#include <QIdentityProxyModel>
#include <QSet>
#include <QStringList>

// What the documents list shows of its result: 12 columns with their titles,
// type names, the " [NF] " mark of non-fiscal documents, italic dates of the
// types that carry no date, and the colour of cancelled rows. Rows stay in
// the source's order (the statement sorts). GUI thread only.
class R7KENGINE_EXPORT DocumentListProxyModel : public QIdentityProxyModel
{
    Q_OBJECT
public:
    static constexpr int kColumns = 12;

    explicit DocumentListProxyModel(QObject *parent = nullptr);

    // The open device's journal layout is 2: some types are named apart.
    void setLayout2(bool layout2);
    bool layout2() const { return m_layout2; }

    // The source column that a shown column reads; -1 outside 0-11.
    static int sourceColumn(int column);

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QVariant sourceValue(int row, int sourceColumn, int role = Qt::DisplayRole) const;
    QVariant displayValue(const QModelIndex &index) const;

    QStringList m_titles;
    NameTables m_names;
    QSet<int> m_noDateTypes;
    bool m_layout2 = false;
};
