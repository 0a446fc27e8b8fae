// The main window's print actions and listings of the chosen rows: the
// viewer from the sale list, the sale-lines report on a copy of the chosen
// lines, the CSV listing of documents, and the summary of the selected sale
// lines.
#include "MainWindow.h"

#include "DocumentCsv.h"
#include "NameTables.h"
#include "R7KelApp.h"
#include "R7ListColumns.h"
#include "R7ReportOutput.h"
#include "R7Settings.h"
#include "R7UserPrompts.h"
#include "SaleSummary.h"
#include "ui_MainWindow.h"

#include <QAbstractProxyModel>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QStandardPaths>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>

namespace {

QModelIndex toSourceIndex(const QModelIndex &index)
{
    const auto *proxy = qobject_cast<const QAbstractProxyModel *>(index.model());
    return proxy ? proxy->mapToSource(index) : index;
}

QModelIndexList selectedOf(const QTableView *view)
{
    return view->selectionModel() ? view->selectionModel()->selectedRows(0) : QModelIndexList();
}

// Lines handed to the CSV file at a time: the export of millions of rows
// never holds its text whole.
constexpr int kCsvChunk = 4096;

} // namespace

void MainWindow::on_m_sale_activated(const QModelIndex &index)
{
    openViewerOnList(ui->m_sale, index, true);
}

void MainWindow::scheduleSaleSummary()
{
    // Selecting many rows sends a selection signal per range: the table is
    // made once, when the event loop comes back.
    if (m_saleSummaryPending)
        return;
    m_saleSummaryPending = true;
    QTimer::singleShot(0, this, [this] {
        m_saleSummaryPending = false;
        saleSummaryHtml();
    });
}

void MainWindow::saleSummaryHtml()
{
    ++m_saleSummaryRuns;
    SaleSummary summary;
    const QItemSelectionModel *selection = ui->m_sale->selectionModel();
    const QModelIndexList rows = selection ? selection->selectedRows(0) : QModelIndexList();
    for (const QModelIndex &row : rows) {
        const QModelIndex source = toSourceIndex(row);
        if (!source.isValid())
            continue;
        const QAbstractItemModel *model = source.model();
        summary.add(model->index(source.row(), R7ListColumns::SaleValue).data().toLongLong(),
                    model->index(source.row(), R7ListColumns::SaleCancelled).data().toInt() != 0,
                    model->index(source.row(), R7ListColumns::SaleStorno).data().toInt() != 0);
    }
    ui->m_summaryTable->setHtml(summary.html());
}

QVector<R7SaleLineRow> MainWindow::saleSnapshot(const QModelIndexList &sorted) const
{
    using namespace R7ListColumns;
    QVector<R7SaleLineRow> lines;
    lines.reserve(sorted.size());
    for (const QModelIndex &index : sorted) {
        const QModelIndex source = toSourceIndex(index);
        if (!source.isValid())
            continue;
        const QAbstractItemModel *model = source.model();
        const auto value = [&](int column) { return model->index(source.row(), column).data(); };
        R7SaleLineRow line;
        line.saleDate = value(SaleSaleDate).toString();
        line.docNumber = value(SaleDocNum).toInt();
        line.docType = value(SaleDocType).toInt();
        line.vat = value(SaleVat).toInt();
        line.value = value(SaleValue).toLongLong();
        line.name = value(SaleName).toString();
        line.cancelled = value(SaleCancelled).toInt() != 0;
        line.storno = value(SaleStorno).toInt() != 0;
        line.volume = value(SaleVolId).toInt();
        line.quantity = value(SaleQuantity).toInt();
        line.quantityDiv = value(SaleQuantityDiv).toInt();
        line.price = value(SalePrice).toLongLong();
        line.unit = value(SaleJm).toString();
        line.quantityNorm = value(SaleQuantityNorm).toLongLong();
        line.cashier = value(SaleCashier).toString();
        line.payForms = value(SalePayForm).toString();
        lines << line;
    }
    return lines;
}

void MainWindow::on_actionZestawienie_dokument_w_triggered()
{
    const QModelIndexList rows = selectedOf(ui->m_documents);
    if (!rows.isEmpty())
        exportDocumentsCsv(rows);
}

void MainWindow::exportDocumentsCsv(const QList<QModelIndex> &rows)
{
    auto *app = qobject_cast<R7KelApp *>(QCoreApplication::instance());
    QString folder = app ? app->settings().reportFolder() : QString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QString name = R7UserPrompts::getSaveFileName(this, QStringLiteral("Podaj nazwę pliku dla zestawienia:"),
                                                  QDir(folder).filePath(QStringLiteral("dokumenty.csv")),
                                                  QStringLiteral("Pliki CSV (*.csv)"));
    if (name.isEmpty())
        return;
    // Linux file dialogs do not add the filter's suffix.
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".csv");

    // Written under a temporary name and renamed at the end: a full disk or a
    // removed medium leaves no half-written listing and an old file as it was.
    R7ReportTextWriter writer;
    bool written = writer.open(name, {DocumentCsv::header().chopped(1)});
    const QModelIndexList sorted = sortedSelection(rows);
    const NameTables names;
    const bool layout2 = m_deviceDescription.eclayout() == 2;
    const QLocale locale = QLocale::system();
    QStringList chunk;
    QVector<QVariant> columns(R7ListColumns::DocColumnCount);
    for (int i = 0; written && i < sorted.size(); ++i) {
        const QModelIndex source = toSourceIndex(sorted.at(i));
        if (!source.isValid())
            continue;
        for (int c = 0; c < R7ListColumns::DocColumnCount; ++c)
            columns[c] = source.model()->index(source.row(), c).data();
        chunk << DocumentCsv::line(columns, locale, names, layout2).chopped(1);
        if (chunk.size() >= kCsvChunk) {
            written = writer.write(chunk);
            chunk.clear();
        }
    }
    written = written && writer.write(chunk) && writer.commit();
    if (!written) {
        writer.cancel();
        R7UserPrompts::warning(this, QStringLiteral("Błąd"), QStringLiteral("Nie można utworzyć pliku zestawienia."));
        return;
    }
    if (app)
        app->settings().setReportFolder(QFileInfo(name).absolutePath());
    R7UserPrompts::information(this, QStringLiteral("Informacja"), QStringLiteral("Raport wykonany."));
}
