/*
 * Turns the wide sale result into the columns a user sees. Rows map one to one, but columns do
 * not: data() checks the shown column, then reads the source by row and by the source column from
 * a fixed table, together with hidden columns such as the divisor, volume and cancelled flag.
 * Display text and colours are worked out on each request, so nothing is cached per row. The two
 * setters change what is shown and tell the views about it.
 */
#include "SaleListProxyModel.h"

#include "R7ListColumns.h"
#include "R7Log.h"

#include <QBrush>
#include <QColor>

using namespace R7ListColumns;

namespace {

// The position is the shown column. m_titles and the column numbers in displayValue() and data()
// follow the same order, so a change here has to be made there too. The NIP stays last because
// hiding it just shortens the column count.
const int kSourceColumns[SaleListProxyModel::kColumns] = {
    SaleSaleDate, SaleDocNum, SaleFiscalNumber, SaleDocType, SalePrice, SaleQuantity, SaleJm,
    SaleVat,      SaleValue,  SaleName,         SaleCashier, SalePayForm, SaleNip,
};

} // namespace

SaleListProxyModel::SaleListProxyModel(QObject *parent)
    : QIdentityProxyModel(parent)
{
    m_titles << QStringLiteral("Data") << QStringLiteral("Nr dok.") << QStringLiteral("Nr fisk.")
             << QStringLiteral("Typ") << QStringLiteral("Cena") << QStringLiteral("Ilość") << QStringLiteral("J.m.")
             << QStringLiteral("PTU") << QStringLiteral("Wartość brutto") << QStringLiteral("Towar")
             << QStringLiteral("Kasjer") << QStringLiteral("Formy płatności") << QStringLiteral("Nip nabywcy");
}

void SaleListProxyModel::setSourceModel(QAbstractItemModel *model)
{
    // Without this, a reset of the former source would still clear the flag for the new one. On
    // the first call there is no connection and nothing happens.
    disconnect(m_resetConnection);
    QIdentityProxyModel::setSourceModel(model);
    // A reset means a new result, which may log its first bad divisor again.
    if (model)
        m_resetConnection = connect(model, &QAbstractItemModel::modelReset, this, [this] { m_divisorLogged = false; });
}

void SaleListProxyModel::setMarkVolumeZero(bool mark)
{
    if (m_markVolumeZero == mark)
        return;
    m_markVolumeZero = mark;
    const int rows = rowCount();
    // Only the text colour depends on the flag. An empty list is skipped, as it has no cells to
    // name.
    if (rows > 0)
        emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1), {Qt::ForegroundRole});
}

void SaleListProxyModel::setShowBuyerNip(bool show)
{
    if (m_showBuyerNip == show)
        return;
    if (show) {
        // columnCount() reads the flag, so the flag has to change between the begin and end calls;
        // views then see the old count before and the new one after. The column concerned is
        // number 12.
        beginInsertColumns(QModelIndex(), kColumns - 1, kColumns - 1);
        m_showBuyerNip = true;
        endInsertColumns();
    } else {
        beginRemoveColumns(QModelIndex(), kColumns - 1, kColumns - 1);
        m_showBuyerNip = false;
        endRemoveColumns();
    }
}

int SaleListProxyModel::sourceColumn(int column)
{
    return column >= 0 && column < kColumns ? kSourceColumns[column] : -1;
}

QString SaleListProxyModel::quantityText(qint32 quantity, int div, bool *clamped)
{
    return SaleLineTexts::quantityText(quantity, div, clamped);
}

int SaleListProxyModel::columnCount(const QModelIndex &parent) const
{
    // The list is flat: a cell has no children, hence no columns below it.
    if (parent.isValid())
        return 0;
    return m_showBuyerNip ? kColumns : kColumns - 1;
}

// Takes source column numbers and asks the source directly, which is how columns that are not
// shown can be read. Gives an empty value while no source is set.
QVariant SaleListProxyModel::sourceValue(int row, int column, int role) const
{
    const QAbstractItemModel *source = sourceModel();
    if (!source)
        return QVariant();
    return source->data(source->index(row, column), role);
}

QVariant SaleListProxyModel::displayValue(const QModelIndex &index) const
{
    const int row = index.row();
    switch (index.column()) {
    case 0:
        return sourceValue(row, SaleSaleDate).toString();
    case 2: {
        QString text = sourceValue(row, SaleFiscalNumber).toString();
        const QVariant volume = sourceValue(row, SaleVolId);
        // A missing volume is not volume 0: fiscal number 123 becomes "123 [NF]" only when the
        // volume is present and zero.
        if (!volume.isNull() && volume.toInt() == 0)
            text += QStringLiteral(" [NF]");
        return text;
    }
    case 5: {
        const QVariant quantity = sourceValue(row, SaleQuantity);
        if (quantity.isNull())
            return QString();
        bool clamped = false;
        const QString text
            = quantityText(qint32(quantity.toLongLong()), sourceValue(row, SaleQuantityDiv).toInt(), &clamped);
        // Views ask for the same cells again on every repaint, so without the flag one bad divisor
        // would flood the log.
        if (clamped && !m_divisorLogged) {
            m_divisorLogged = true;
            R7LOG(10) << "Quantity divisor out of range, shown with " << kMaxQuantityDiv << " decimals: "
                      << sourceValue(row, SaleQuantityDiv).toString();
        }
        return text;
    }
    default:
        // The table access relies on data() having checked the column.
        return sourceValue(row, kSourceColumns[index.column()]);
    }
}

// The line with both marks is tested first, since either single test would also catch it. A
// missing flag reads as 0, and a plain line gives an invalid value, which sends data() on to the
// source.
QVariant SaleListProxyModel::background(int row) const
{
    const bool cancelled = sourceValue(row, SaleCancelled).toLongLong() != 0;
    const bool storno = sourceValue(row, SaleStorno).toLongLong() != 0;
    if (cancelled && storno)
        return QBrush(QColor(255, 102, 255));
    if (cancelled)
        return QBrush(QColor(255, 175, 175));
    if (storno)
        return QBrush(QColor(51, 153, 255));
    return QVariant();
}

QVariant SaleListProxyModel::data(const QModelIndex &index, int role) const
{
    // An index for column 12 can outlive the hiding of the NIP column; it then gives an empty
    // value.
    if (!index.isValid() || index.column() >= columnCount())
        return QVariant();
    const int column = index.column();
    const int row = index.row();
    switch (role) {
    case Qt::TextAlignmentRole:
        // Price, quantity and gross value go right, the product name left, the rest to the centre.
        if (column == 4 || column == 5 || column == 8)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        if (column == 9)
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        return int(Qt::AlignHCenter | Qt::AlignVCenter);
    case Qt::ForegroundRole: {
        const QVariant volume = sourceValue(row, SaleVolId);
        if (m_markVolumeZero && !volume.isNull() && volume.toInt() == 0)
            return QBrush(QColor(QStringLiteral("dimgrey")));
        break;
    }
    case Qt::BackgroundRole: {
        const QVariant brush = background(row);
        if (brush.isValid())
            return brush;
        break;
    }
    case Qt::DisplayRole:
        return displayValue(index);
    default:
        break;
    }
    // Reached by other roles and by lines without a colour of their own; the source then decides.
    return sourceValue(row, kSourceColumns[column], role);
}

QVariant SaleListProxyModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // m_titles holds the NIP title even while that column is hidden, so the limit is the current
    // column count.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return section >= 0 && section < columnCount() ? QVariant(m_titles.at(section)) : QVariant();
    return QIdentityProxyModel::headerData(section, orientation, role);
}
