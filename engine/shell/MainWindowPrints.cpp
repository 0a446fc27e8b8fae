// The main window's print actions and listings of the chosen rows: the
// viewer from the sale list, the sale-lines report on a copy of the chosen
// lines, the CSV listing of documents, and the summary of the selected sale
// lines.
#include "MainWindow.h"

#include "DocumentCsv.h"
#include "MSqlQuery.h"
#include "NameTables.h"
#include "R7CacheArchive.h"
#include "R7KELOpenArchiveThreaded.h"
#include "R7KelApp.h"
#include "R7ListColumns.h"
#include "R7Log.h"
#include "R7ReportOutput.h"
#include "R7Settings.h"
#include "R7UserPrompts.h"
#include "ReportParamsDialog.h"
#include "ReportStatements.h"
#include "SaleSummary.h"
#include "ui_MainWindow.h"

#include <QAbstractProxyModel>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QSqlError>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>

namespace {

// Steps one proxy level down, so that row and column address the model behind the view. An index
// of a plain model comes back unchanged, and so does an invalid one, whose model is null.
QModelIndex toSourceIndex(const QModelIndex &index)
{
    const auto *proxy = qobject_cast<const QAbstractProxyModel *>(index.model());
    return proxy ? proxy->mapToSource(index) : index;
}

// Gives one index in column 0 for each row that is selected whole; a row with just some of its
// cells chosen is left out. Qt promises no order here, so the print paths put the rows through
// sortedSelection. A view without a selection model counts as nothing chosen.
QModelIndexList selectedOf(const QTableView *view)
{
    return view->selectionModel() ? view->selectionModel()->selectedRows(0) : QModelIndexList();
}

// The work mode the archive opener finds in the device's archive (the
// prefix of document numbers depends on it).
qint32 archiveWorkMode(const QString &deviceFolder)
{
    R7CacheArchive archive;
    if (!archive.open(QDir(deviceFolder).absoluteFilePath(QStringLiteral("cache"))))
        return 0;
    // A tracker local to this call, so the archive the window keeps in m_archiveTracker is not
    // disturbed by the reading.
    R7KELArchiveTracker tracker;
    addArchiveMedia(archive, tracker);
    return tracker.lastWorkMode();
}

// Lines handed to the CSV file at a time: the export of millions of rows
// never holds its text whole.
constexpr int kCsvChunk = 4096;

} // namespace

void MainWindow::on_m_sale_activated(const QModelIndex &index)
{
    openViewerOnList(ui->m_sale, index, true);
}

// Called for a change of the selection; it just arms a zero timer. If one click sends 300 signals
// before the event loop returns, the first sets the flag, the other 299 leave at once, and
// saleSummaryHtml runs once.
void MainWindow::scheduleSaleSummary()
{
    // Selecting many rows sends a selection signal per range: the table is
    // made once, when the event loop comes back.
    if (m_saleSummaryPending)
        return;
    m_saleSummaryPending = true;
    // The window is the timer's context object, so the call is dropped if the window is destroyed
    // before it fires.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the table is made: a selection change that comes during the work can then
        // ask for a new run instead of being lost.
        m_saleSummaryPending = false;
        saleSummaryHtml();
    });
}

// Reads the selection as it stands when the timer fires, not as it was when the run was asked for.
// An empty selection still sets the table, made from an empty summary, so sums of rows no longer
// chosen do not stay on screen.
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
        // The amount is read as a 64-bit integer. The two flags count as set for a value other
        // than 0, and data that cannot be converted gives 0, so a missing flag reads as not set.
        summary.add(model->index(source.row(), R7ListColumns::SaleValue).data().toLongLong(),
                    model->index(source.row(), R7ListColumns::SaleCancelled).data().toInt() != 0,
                    model->index(source.row(), R7ListColumns::SaleStorno).data().toInt() != 0);
    }
    ui->m_summaryTable->setHtml(summary.html());
}

// Copies the rows field by field into plain structures that no longer depend on the model. The
// order of the indexes is kept. An index without a source row is skipped, so the result can be
// shorter than the input.
QVector<R7SaleLineRow> MainWindow::saleSnapshot(const QModelIndexList &sorted)
{
    using namespace R7ListColumns;
    QVector<R7SaleLineRow> lines;
    lines.reserve(sorted.size());
    for (const QModelIndex &index : sorted) {
        const QModelIndex source = toSourceIndex(index);
        if (!source.isValid())
            continue;
        const QAbstractItemModel *model = source.model();
        // Reads with the default display role, so the copy holds what the model gives for showing.
        // It captures the loop's locals by reference and must not outlive this pass of the loop.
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

// Asks for a file, writes the header and then the rows in sorted order, and reports success once
// the writer has committed. A cancelled file dialog ends it without a message and before anything
// is written.
void MainWindow::exportDocumentsCsv(const QList<QModelIndex> &rows)
{
    auto *app = qobject_cast<R7KelApp *>(QCoreApplication::instance());
    // The remembered folder is used while it is still a directory; an unset or vanished one gives
    // way to the user's documents folder.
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
    // The last character is cut from the header here and from the document lines below, so the
    // strings of DocumentCsv have to end in exactly one character that is not data. If the open
    // fails, the flag keeps the loop from running and leads to the warning.
    bool written = writer.open(name, {DocumentCsv::header().chopped(1)});
    const QModelIndexList sorted = sortedSelection(rows);
    const NameTables names;
    // The layout comes from the device open in the window, not from the rows: the whole listing is
    // formatted by one layout.
    const bool layout2 = m_deviceDescription.eclayout() == 2;
    const QLocale locale = QLocale::system();
    QStringList chunk;
    // One buffer serves all rows. Its slots are all overwritten for a row before the line is made,
    // so no value carries over from the row before.
    QVector<QVariant> columns(R7ListColumns::DocColumnCount);
    // The flag in the condition ends the loop at the first failed write, instead of formatting
    // rows that have nowhere to go.
    for (int i = 0; written && i < sorted.size(); ++i) {
        const QModelIndex source = toSourceIndex(sorted.at(i));
        if (!source.isValid())
            continue;
        for (int c = 0; c < R7ListColumns::DocColumnCount; ++c)
            columns[c] = source.model()->index(source.row(), c).data();
        chunk << DocumentCsv::line(columns, locale, names, layout2).chopped(1);
        // With 10000 valid rows the loop writes 4096 lines twice, and the remaining 1808 go out
        // after it.
        if (chunk.size() >= kCsvChunk) {
            written = writer.write(chunk);
            chunk.clear();
        }
    }
    // Writes the rest, which is empty when the row count is a multiple of the chunk size. The
    // chain stops at the first failure, so commit is not reached after a failed write.
    written = written && writer.write(chunk) && writer.commit();
    if (!written) {
        // Also reached when the open itself failed, so cancel has to accept a writer that has no
        // file.
        writer.cancel();
        R7UserPrompts::warning(this, QStringLiteral("Błąd"), QStringLiteral("Nie można utworzyć pliku zestawienia."));
        return;
    }
    // The folder is remembered after a finished export, so a failed one does not change where the
    // next dialog starts.
    if (app)
        app->settings().setReportFolder(QFileInfo(name).absolutePath());
    R7UserPrompts::information(this, QStringLiteral("Informacja"), QStringLiteral("Raport wykonany."));
}

// --- print actions --------------------------------------------------------------

void MainWindow::on_actionWydruk_dokument_w_z_pami_ci_chronionej_triggered()
{
    const QModelIndexList rows = selectedOf(ui->m_documents);
    if (!rows.isEmpty())
        docPrint(rows);
}

void MainWindow::on_actionWydruk_dokument_w_z_zaznaczonymi_liniami_triggered()
{
    const QModelIndexList rows = selectedOf(ui->m_sale);
    if (!rows.isEmpty())
        saleDocPrint(rows);
}

void MainWindow::on_actionWydruk_zaznaczonych_linii_triggered()
{
    const QModelIndexList rows = selectedOf(ui->m_sale);
    if (!rows.isEmpty())
        saleLinesPrint(rows);
}

void MainWindow::on_actionPosumowanie_zaznaczonych_linii_triggered()
{
    const QModelIndexList rows = selectedOf(ui->m_sale);
    if (!rows.isEmpty())
        saleLinesSum(rows);
}

// Prints whole documents. The rows become pairs whose second part is the file path; with no pair
// left it logs and stops before any dialog. The empty map passed on means that no records are
// highlighted.
void MainWindow::docPrint(const QList<QModelIndex> &rows)
{
    const QList<QPair<QString, QString>> documents = documentsOfRows(sortedSelection(rows));
    if (documents.isEmpty()) {
        R7LOG(10) << "Missing paths, bailing out.";
        return;
    }
    runDocumentsReport(documents, {}, QString(), 2, false);
}

// Like docPrint, but starts from sale lines: the same call that finds the documents fills the map
// of record numbers, which goes to the report as the records to highlight.
void MainWindow::saleDocPrint(const QList<QModelIndex> &rows)
{
    QMap<QString, QSet<int>> records;
    const QList<QPair<QString, QString>> documents = saleDocumentsOfRows(sortedSelection(rows), &records);
    if (documents.isEmpty()) {
        R7LOG(10) << "Missing paths, bailing out.";
        return;
    }
    runDocumentsReport(documents, records, QString(), 2, false);
}

// Copies just the three output choices into the parameters and leaves the other fields alone.
// False means that the dialog was cancelled or that no preview file could be made; the caller has
// to give up in both cases.
bool MainWindow::askReportOutput(R7KELReportParams &params, bool noGraphicsOption, bool csvAllowed)
{
    auto *dialog = new ReportParamsDialog(this);
    dialog->setOptions(noGraphicsOption, csvAllowed);
    const bool accepted = R7UserPrompts::current().execDialog(*dialog) == QDialog::Accepted;
    if (accepted) {
        const R7KELReportParams chosen = dialog->params();
        params.outputPath = chosen.outputPath;
        params.outputMode = chosen.outputMode;
        params.noGraphics = chosen.noGraphics;
    }
    // Deleted when the event loop comes back, after the choices have been copied out above.
    dialog->deleteLater();
    // Output mode 3 is the preview: reservePreviewFile then replaces the output path with a file
    // of its own. A cancelled dialog reserves nothing, as the test stops at the first part.
    return accepted && (params.outputMode != 3 || reservePreviewFile(params));
}

void MainWindow::fillOpenDevice(R7KELReportParams &params) const
{
    params.deviceFolder = m_devicePath;
    params.deviceDescription = m_deviceDescription;
    params.uniqueNumber = m_deviceUniq;
}

// The common end of the document prints and the journal reports. The device action begins before
// the dialog opens, so a refusal there costs the user no choices.
void MainWindow::runDocumentsReport(const QList<QPair<QString, QString>> &documents,
                                    const QMap<QString, QSet<int>> &records, const QString &title, int kind,
                                    bool hideGraphicsChoice)
{
    // runJournalReport has already begun an action on the same folder when it gets here, so
    // beginDeviceAction has to bear a second call.
    if (!beginDeviceAction(m_devicePath))
        return;
    R7KELReportParams params;
    // The parameter says hide while the dialog's option says offer, hence the negation. CSV is not
    // offered for documents.
    if (!askReportOutput(params, !hideGraphicsChoice, false))
        return;
    setReportFontAndPlace(params, true);
    params.reportType = kind;
    params.title = title;
    params.documents = documents;
    params.highlightedRecords = records;
    fillOpenDevice(params);
    // Printed as the viewer shows them: with the device's work mode, from the
    // archive already open for the viewer, else read from the device's archive.
    // The job reads that archive through a handle of its own on the same
    // directory: at millions of entries reading the directory again would
    // cost more than printing a thousand documents.
    std::unique_ptr<R7CacheArchive> archive;
    // The paths are compared as absolute text. Another spelling of the same folder does not match
    // and takes the slower way, which opens the archive again.
    if (m_archiveTracker.isCurrent() && m_archiveTracker.zipPath() == QDir(m_devicePath).absolutePath()) {
        params.mediumWorkMode = m_archiveTracker.lastWorkMode();
        archive = m_archiveTracker.zip()->reopen();
    } else {
        params.mediumWorkMode = archiveWorkMode(m_devicePath);
    }
    // The handle passes to the worker. It is null when the work mode was read by archiveWorkMode,
    // and the worker then gets no archive from here.
    startReportWorker(params, nullptr, true, std::move(archive));
}

void MainWindow::saleLinesPrint(const QList<QModelIndex> &rows)
{
    runSaleLinesReport(rows, false);
}

void MainWindow::saleLinesSum(const QList<QModelIndex> &rows)
{
    runSaleLinesReport(rows, true);
}

// One path for both actions on sale lines: the listing is type 5 and may go to CSV, the summary is
// type 7 and may not.
void MainWindow::runSaleLinesReport(const QList<QModelIndex> &rows, bool summaryOnly)
{
    const QModelIndexList sorted = sortedSelection(rows);
    if (sorted.isEmpty()) {
        R7LOG(10) << "Missing data, bailing out.";
        return;
    }
    // The report reads the copied lines only, nothing of the device's folder.
    endDeviceAction(false);
    R7KELReportParams params;
    if (!askReportOutput(params, false, !summaryOnly))
        return;
    setReportFontAndPlace(params, true);
    params.reportType = summaryOnly ? 7 : 5;
    params.documents.clear();
    // The report reads the copy, never the list's model: the model belongs to
    // this thread and the next sale query replaces its rows.
    params.saleModel = nullptr;
    params.saleRows.reserve(sorted.size());
    // These are the row numbers of the indexes as they stand, not mapped through toSourceIndex as
    // saleSnapshot does with its own.
    for (const QModelIndex &index : sorted)
        params.saleRows << index.row();
    params.saleLines = saleSnapshot(sorted);
    fillOpenDevice(params);
    startReportWorker(params, nullptr, true);
}

// --- journal reports ------------------------------------------------------------

bool MainWindow::selectJournalDocuments(const QString &statement, QList<QPair<QString, QString>> *documents)
{
    // The query has the window as parent, yet both ways out release it with deleteLater, so
    // queries do not pile up while the window lives. A failed statement is logged, without a
    // message to the user, and leaves the list untouched.
    auto *query = new MSqlQuery(this, dbForPath(m_devicePath));
    if (!query->exec(statement)) {
        R7LOG(-10) << "Query error: " << query->lastError().text();
        query->deleteLater();
        return false;
    }
    while (query->next()) {
        // The statement has to name its columns docdate and filepath: a name the record lacks
        // gives an empty string, not an error. No rows at all is still success.
        const QSqlRecord record = query->record();
        documents->append(qMakePair(record.value(QStringLiteral("docdate")).toString(),
                                    record.value(QStringLiteral("filepath")).toString()));
    }
    query->deleteLater();
    return true;
}

void MainWindow::printSelectionReport(const std::vector<int> &types, const QString &title, int kind, bool fiscalOnly)
{
    // The device is asked whether it is fiscal just when the caller wants fiscal documents;
    // otherwise the second argument is false without the check.
    const QString condition = ReportStatements::fiscalCondition(fiscalOnly, fiscalOnly && checkDeviceIsFiscal());
    QList<QPair<QString, QString>> documents;
    if (!selectJournalDocuments(ReportStatements::selectionStatement(types, kind, condition), &documents))
        return;
    runDocumentsReport(documents, {}, title, kind, true);
}

// The number is cast back to JournalReport without a range check, so callers have to pass a value
// of that enumeration, as the slots below do.
void MainWindow::runJournalReport(int report)
{
    // The documents are picked from the index first, which a writer may hold.
    if (!beginDeviceAction(m_devicePath))
        return;
    // The device's layout and whether it is virtual decide which types, title and kind the report
    // gets, or that it takes everything but sales, which needs a statement of its own further
    // down.
    const ReportStatements::JournalSelection selection = ReportStatements::journalSelection(
        ReportStatements::JournalReport(report), m_deviceDescription.eclayout(), m_deviceDescription.isVirtual());
    if (!selection.allButSales) {
        printSelectionReport(selection.types, selection.title, selection.kind, true);
        return;
    }
    QList<QPair<QString, QString>> documents;
    const QString condition = ReportStatements::fiscalCondition(true, checkDeviceIsFiscal());
    if (!selectJournalDocuments(ReportStatements::allButSalesStatement(condition), &documents))
        return;
    runDocumentsReport(documents, {}, selection.title, selection.kind, true);
}

void MainWindow::on_actionRaport_aktualnej_konfiguracji_urz_dzenia_triggered()
{
    runJournalReport(int(ReportStatements::JournalReport::CurrentConfiguration));
}

void MainWindow::on_actionRaport_zdarze_z_pami_ci_chronionej_bazy_danych_triggered()
{
    runJournalReport(int(ReportStatements::JournalReport::Events));
}

void MainWindow::on_actionRaport_zmian_harmonogramu_z_pami_ci_chronionej_bazy_danych_triggered()
{
    runJournalReport(int(ReportStatements::JournalReport::ScheduleChanges));
}

void MainWindow::on_actionRaport_zmian_w_konfiguracji_kasy_z_pami_ci_chronionej_bazy_danych_triggered()
{
    runJournalReport(int(ReportStatements::JournalReport::ConfigurationChanges));
}
