#pragma once

#include "SaleLineTexts.h"
#include "r7kengine_export.h"

#include <QIdentityProxyModel>
#include <QStringList>

// What the sale-line list shows of its result: 12 columns, or 13 with the
// buyer's NIP, with the quantity scaled by its divisor, the " [NF]" mark and
// the colours of cancelled and storno lines; lines of the non-fiscal volume
// dim grey when the result mixes volumes. Rows stay in the source's order.
// GUI thread only.
class R7KENGINE_EXPORT SaleListProxyModel : public QIdentityProxyModel
{
    Q_OBJECT
public:
    static constexpr int kColumns = 13;
    // The largest divisor exponent shown; device data may carry anything.
    static constexpr int kMaxQuantityDiv = SaleLineTexts::kMaxQuantityDiv;

    explicit SaleListProxyModel(QObject *parent = nullptr);

    void setMarkVolumeZero(bool mark);
    bool markVolumeZero() const { return m_markVolumeZero; }
    void setShowBuyerNip(bool show);
    bool showBuyerNip() const { return m_showBuyerNip; }

    // The source column that a shown column reads; -1 outside 0-12.
    static int sourceColumn(int column);
    // quantity / 10^div with max(3, div) decimals and a point; div outside
    // 0-9 counts as 9 (*clamped tells so).
    static QString quantityText(qint32 quantity, int div, bool *clamped = nullptr);

    void setSourceModel(QAbstractItemModel *model) override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QVariant sourceValue(int row, int sourceColumn, int role = Qt::DisplayRole) const;
    QVariant displayValue(const QModelIndex &index) const;
    QVariant background(int row) const;

    QStringList m_titles;
    bool m_markVolumeZero = false;
    bool m_showBuyerNip = false;
    // One log line per result about divisors out of range.
    mutable bool m_divisorLogged = false;
    QMetaObject::Connection m_resetConnection;
};
