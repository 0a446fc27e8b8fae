// The main window's print actions and listings of the chosen rows, and the
// summary of the selected sale lines.
#include "MainWindow.h"

#include "R7ListColumns.h"
#include "SaleSummary.h"
#include "ui_MainWindow.h"

#include <QAbstractProxyModel>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>

namespace {

QModelIndex toSourceIndex(const QModelIndex &index)
{
    const auto *proxy = qobject_cast<const QAbstractProxyModel *>(index.model());
    return proxy ? proxy->mapToSource(index) : index;
}

} // namespace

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
