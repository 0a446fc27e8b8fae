// Any cells in the documents and sale-line results: every shown column of
// both proxies, every role and every delegate's text is computed without a
// crash or a sanitizer report.
#include "DelegateForDocType.h"
#include "DelegateForValue.h"
#include "DelegateForVat.h"
#include "DocItemlistModel.h"
#include "DocumentListProxyModel.h"
#include "MainWindowFuzzInput.h"
#include "R7ListColumns.h"
#include "SaleItemListModel.h"
#include "SaleListProxyModel.h"

#include <QApplication>
#include <QVector>

namespace {

// Serves decoded cells in place of a query's rows.
template<typename Base>
class CellModel : public Base
{
public:
    // The reset pair tells an attached proxy that the old shape is gone, so it drops its mappings
    // before reading the new counts. Changing the members outside the pair would leave the proxy
    // with stale indexes.
    void setCells(int columns, QVector<QVector<QVariant>> rows)
    {
        this->beginResetModel();
        m_columns = columns;
        m_rows = std::move(rows);
        this->endResetModel();
    }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_rows.size();
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : m_columns; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // The bounds are checked here because the base class knows nothing of m_rows. An index
        // outside the cells reads as an invalid QVariant.
        if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= m_columns)
            return QVariant();
        // value() gives an invalid QVariant where a row is shorter than m_columns, while at() on
        // the row relies on the check above.
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return m_rows.at(index.row()).value(index.column());
        // The remaining roles go to the real model class, so its own code for them runs.
        return Base::data(index, role);
    }

private:
    int m_columns = 0;
    QVector<QVector<QVariant>> m_rows;
};

void application()
{
    // QApplication keeps references to argc and argv, so they are static and live as long as the
    // application object.
    static int argc = 1;
    static char name[] = "fuzz_list_models";
    static char *argv[] = {name, nullptr};
    // Qt reads the platform name while the application is constructed, so it is set first; no
    // display is then needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
}

void readAll(const QAbstractItemModel &model)
{
    // The delegates are built on the first call, which comes after application(), and are reused
    // for later inputs.
    static const DelegateForVat vat;
    static const DelegateForValue value;
    static const DelegateForDocType type(nullptr, true);
    const QLocale locale(QLocale::Polish, QLocale::Poland);
    for (int r = 0; r < model.rowCount(); ++r) {
        for (int c = 0; c < model.columnCount(); ++c) {
            const QModelIndex index = model.index(r, c);
            for (int role : {int(Qt::DisplayRole), int(Qt::TextAlignmentRole), int(Qt::FontRole),
                             int(Qt::BackgroundRole), int(Qt::ForegroundRole), int(Qt::EditRole)})
                (void)index.data(role);
            // Without an argument data() asks for the display role. The value goes to the three
            // delegates whatever its column, so they meet types they would not normally show,
            // invalid ones included.
            const QVariant shown = index.data();
            (void)vat.displayText(shown, locale);
            (void)value.displayText(shown, locale);
            (void)type.displayText(shown, locale);
        }
    }
    // Asks for two sections past the last column as well: with no columns, 0 and 1 are still
    // requested.
    for (int c = 0; c < model.columnCount() + 2; ++c)
        (void)model.headerData(c, Qt::Horizontal);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    application();
    FuzzInput in(data, size);
    CellModel<DocItemlistModel> documents;
    CellModel<SaleItemListModel> sale;
    DocumentListProxyModel documentProxy;
    SaleListProxyModel saleProxy;
    // The proxies are attached while the sources are empty and learn of the cells through the
    // reset in setCells(). They are declared after the sources, so they are destroyed first.
    documentProxy.setSourceModel(&documents);
    saleProxy.setSourceModel(&sale);
    documentProxy.setLayout2(in.flag());
    saleProxy.setMarkVolumeZero(in.flag());
    saleProxy.setShowBuyerNip(in.flag());
    // Fewer columns than the statement gives are possible too.
    const int docColumns = in.byte() % (R7ListColumns::DocColumnCount + 1);
    // The extra one in the modulus lets the full column count occur, so the range runs from 0 to
    // SaleColumnCount.
    const int saleColumns = in.byte() % (R7ListColumns::SaleColumnCount + 1);
    QVector<QVector<QVariant>> docRows, saleRows;
    // At most seven rows; a byte of 10 gives 10 % 8 = 2. The end of input is checked between rows,
    // so a row already begun is filled up with NULL cells, since a zero byte makes cell() return
    // one.
    for (int r = in.byte() % 8; r > 0 && !in.atEnd(); --r) {
        QVector<QVariant> row;
        for (int c = 0; c < docColumns; ++c)
            row << in.cell();
        docRows << row;
        QVector<QVariant> line;
        for (int c = 0; c < saleColumns; ++c)
            line << in.cell();
        saleRows << line;
    }
    documents.setCells(docColumns, docRows);
    sale.setCells(saleColumns, saleRows);
    readAll(documentProxy);
    readAll(saleProxy);
    return 0;
}
