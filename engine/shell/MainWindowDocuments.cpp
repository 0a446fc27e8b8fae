// The documents list of the main window: its query, sort, streamed result,
// filter panel and payment forms.
#include "MainWindow.h"

#include "CheckableCombo.h"
#include "DBErrorDialog.h"
#include "DocItemlistModel.h"
#include "DocumentFilter.h"
#include "DocumentListProxyModel.h"
#include "HeadersStates.h"
#include "MSqlQuery.h"
#include "NameTables.h"
#include "R7DocumentItemDelegate.h"
#include "R7KelApp.h"
#include "R7ListColumns.h"
#include "R7Log.h"
#include "R7UserPrompts.h"
#include "WaiterDialog.h"
#include "ui_MainWindow.h"

#include <QDateTime>
#include <QSqlRecord>
#include <QStandardItem>
#include <QStandardItemModel>

namespace {

// Lets the waiting dialog paint without taking a second click of the user
// into a half-prepared query.
void processPendingEvents()
{
    // User input held back here isn't lost: Qt keeps it queued and delivers it once events are
    // processed without this flag.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

// While a result streams in, this turns true with the first chunk of rows, not with the end of the
// query.
bool MainWindow::hasDocuments() const
{
    return m_docModel && m_docModel->rowCount() > 0;
}

// Builds the list anew in two stages: a synchronous one (placeholder and statistics, under
// m_docPreparing) and an asynchronous one that streams the real rows. docRowsArrived and
// onDocsQueryFinished handle the second stage. It works from m_docWhere, m_docPayformIds,
// m_docBinds and the sort members, so callers set those first.
void MainWindow::docQueryExec(bool keepSelection)
{
    m_keepDocSelection = false;
    m_docSelectedPaths.clear();
    if (keepSelection) {
        m_keepDocSelection = true;
        // The selection is remembered as file paths, because row numbers mean nothing once the new
        // order or filter has moved the rows. It has to be read before the model gets another
        // query below.
        for (int row : selectedRows(ui->m_documents))
            m_docSelectedPaths << m_docModel->index(row, R7ListColumns::DocFilePath).data().toString();
    }
    // The event pass that follows gives the dialog a chance to appear before the synchronous
    // statements block this thread.
    if (m_waiter)
        m_waiter->show();
    processPendingEvents();

    const QString sortText = ListStatements::documentSortText(m_docSortColumn, m_docSortOrder);
    const QString sql = ListStatements::documentsStatement(m_docWhere, m_docPayformIds, sortText);
    const MSqlDatabase db = dbForPath(m_devicePath);

    // The placeholder's reset and result are not a result of the list.
    m_docPreparing = true;
    auto *placeholder = new MSqlQuery(this, db);
    if (!placeholder->exec(ListStatements::documentsPlaceholder())) {
        // The text is copied out before the query that holds it is deleted.
        const QString error = placeholder->lastError().text();
        delete placeholder;
        // onDocsQueryError returns at once while this flag is set, so it must be cleared first or
        // the failure would go unreported and the waiting dialog would stay open.
        m_docPreparing = false;
        onDocsQueryError(error);
        return;
    }
    m_docModel->setQuery(placeholder);
    // On failure the error has already been reported and m_docPreparing cleared, so there is
    // nothing left to undo here.
    if (!runDocStatistics(db))
        return;
    m_docPreparing = false;

    // The walk gathers its findings across chunks, so it starts blank for each query; a leftover
    // firstRowsSeen would keep docFirstRows from running for the new result.
    m_docWalk = ResultRowWalk();
    for (const QString &path : qAsConst(m_docSelectedPaths))
        m_docWalk.paths.insert(path);
    auto *query = new MSqlQuery(this, db);
    query->prepare(sql);
    if (query->lastError().type() != QSqlError::NoError) {
        const QString error = query->lastError().text();
        delete query;
        onDocsQueryError(error);
        return;
    }
    // The conditions carry placeholders and the values travel separately in m_docBinds, so binding
    // has to follow the prepare of that same text.
    for (auto it = m_docBinds.constBegin(); it != m_docBinds.constEnd(); ++it)
        query->bindValue(it.key(), it.value(), QSql::In);
    // The model is attached before execution starts, so that it is already in place when the first
    // rows come in.
    m_docModel->setQueryAsync(query);
    query->execAsync();
}

// Reads the lowest and highest numbers and dates and turns them into the limits of the filter
// panel's editors. Returns false only when the statement fails, after reporting it; a result
// without a row leaves the limits as they were and still counts as success.
bool MainWindow::runDocStatistics(const MSqlDatabase &db)
{
    MSqlQuery statistics(nullptr, db);
    if (!statistics.exec(ListStatements::documentsStatistics())) {
        // Cleared before the report for the same reason as in docQueryExec: the error handler
        // ignores calls made during preparation.
        m_docPreparing = false;
        onDocsQueryError(statistics.lastError().text());
        return false;
    }
    if (statistics.next()) {
        const QSqlRecord row = statistics.record();
        R7LOG(10) << "Min number: " << row.value(QStringLiteral("mind")).toString();
        R7LOG(10) << "Max number: " << row.value(QStringLiteral("maxd")).toString();
        R7LOG(10) << "Min fiscal number: " << row.value(QStringLiteral("minf")).toString();
        R7LOG(10) << "Max fiscal number: " << row.value(QStringLiteral("maxf")).toString();
        R7LOG(10) << "Min date: " << row.value(QStringLiteral("mindate")).toString();
        R7LOG(10) << "Max date: " << row.value(QStringLiteral("maxdate")).toString();
        resetDateBounds(row.value(QStringLiteral("mindate")).toString(),
                        row.value(QStringLiteral("maxdate")).toString());
        // Both ranges are kept, not just the one in use, so applyDocNumberRange can switch between
        // them later without another query. A null value becomes 0 through toInt.
        m_docRanges.minFiscal = row.value(QStringLiteral("minf")).toInt();
        m_docRanges.maxFiscal = row.value(QStringLiteral("maxf")).toInt();
        m_docRanges.minNumber = row.value(QStringLiteral("mind")).toInt();
        m_docRanges.maxNumber = row.value(QStringLiteral("maxd")).toInt();
        applyDocNumberRange();
    }
    return true;
}

// Only the date part is used: "2024-03-05 17:20:00" limits the editors to 2024-03-05. Text that
// doesn't parse, such as an empty string, gives an invalid date, and that side keeps its previous
// limit.
void MainWindow::resetDateBounds(const QString &minDate, const QString &maxDate)
{
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    const QDate first = QDateTime::fromString(minDate, format).date();
    const QDate last = QDateTime::fromString(maxDate, format).date();
    if (first.isValid()) {
        ui->m_dateFrom->setMinimumDate(first);
        ui->m_dateTo->setMinimumDate(first);
    }
    if (last.isValid()) {
        ui->m_dateFrom->setMaximumDate(last);
        ui->m_dateTo->setMaximumDate(last);
    }
}

// Fits the number boxes to the chosen kind of number. It runs after new statistics and whenever
// the kind changes.
void MainWindow::applyDocNumberRange()
{
    int minimum = 0;
    int maximum = 0;
    switch (ui->m_docNumMainType->currentIndex()) {
    case 0:
        minimum = m_docRanges.minNumber;
        maximum = m_docRanges.maxNumber;
        break;
    case 1:
        minimum = m_docRanges.minFiscal;
        maximum = m_docRanges.maxFiscal;
        break;
    case 2:
        // Kind 2 covers both numberings, so its range is their union: numbers 5 to 120 and fiscal
        // numbers 1 to 80 give 1 to 120.
        minimum = qMin(m_docRanges.minNumber, m_docRanges.minFiscal);
        maximum = qMax(m_docRanges.maxFiscal, m_docRanges.maxNumber);
        break;
    // Also reached when the combo has no current entry (index -1); the boxes then keep their
    // range.
    default:
        return;
    }
    for (QSpinBox *box : {ui->m_numFrom, ui->m_numTo}) {
        // A spin box pulls its value into the new range, so a typed 50 becomes 100 once the
        // minimum is 100. Setting the minimum first is fine even above the old maximum, since Qt
        // raises the maximum along with it and the next line sets the final one.
        box->setMinimum(minimum);
        box->setMaximum(maximum);
    }
}

void MainWindow::docSortIndicatorChanged(int logicalIndex, Qt::SortOrder order)
{
    if (!takeSortIndicator(ui->m_documents, logicalIndex, order, ListStatements::kDocumentSortColumns, m_docSortColumn,
                           m_docSortOrder, QStringLiteral("documents")))
        return;
    // A list still waiting for its first rows is not an empty list: left
    // alone, it would fill in the order chosen before.
    if (hasDocuments() || (m_docModel && m_docModel->isFetching()))
        docQueryExec(true);
    // Must come after docQueryExec, which reads the selected rows to remember their paths. The
    // chosen document is selected again when the query finishes.
    dropSelection(ui->m_documents);
}

// Decides whether a click on a header changes the sort. column and sortOrder refer to the caller's
// members: on true they hold the new order, which is also stored under settingsKey; on false they
// are untouched and no new query is needed.
bool MainWindow::takeSortIndicator(QTableView *view, int logicalIndex, Qt::SortOrder order, int sortColumns,
                                   int &column, int &sortOrder, const QString &settingsKey)
{
    if (logicalIndex == column && int(order) == sortOrder)
        return false;
    QHeaderView *header = view->horizontalHeader();
    if (logicalIndex < 0 || logicalIndex >= sortColumns) {
        // A column the statements cannot sort by: the indicator goes back.
        const QSignalBlocker blocker(header);
        // Signals are blocked so that putting the arrow back isn't taken for another click on the
        // header.
        header->setSortIndicator(column, Qt::SortOrder(sortOrder));
        return false;
    }
    column = logicalIndex;
    sortOrder = int(order);
    if (R7KelApp *app = R7KelApp::current()) {
        R7Settings::SortOrder &stored = app->settings().sortOrders()[settingsKey];
        stored.column = column;
        stored.order = sortOrder;
    }
    return true;
}

void MainWindow::dropSelection(QTableView *view)
{
    view->selectionModel()->clearSelection();
    view->clearSelection();
    view->clearFocus();
}

// Runs for each chunk of rows. Every chunk is walked, but docFirstRows runs once per query, at the
// first chunk that leaves the model with rows. For an empty result it never runs, and
// onDocsQueryFinished hides the waiting dialog instead.
void MainWindow::docRowsArrived()
{
    if (m_docPreparing || !m_docModel)
        return;
    walkDocRows();
    if (!m_docWalk.firstRowsSeen && m_docModel->rowCount() > 0) {
        m_docWalk.firstRowsSeen = true;
        docFirstRows();
    }
}

void MainWindow::walkDocRows()
{
    m_docWalk.advance(*m_docModel, R7ListColumns::DocVolumeNo, R7ListColumns::DocFilePath, m_keepDocSelection);
}

void MainWindow::docFirstRows()
{
    // Sized once from the first rows; a second sizing at the end would make
    // the columns jump while the user reads.
    if (!m_headersStates || !m_headersStates->isModified(2)) {
        ui->m_documents->resizeColumnsToContents();
        emit unmodifyHeader(2);
    }
    if (m_waiter)
        m_waiter->hide();
    refreshState();
}

// Closes a streamed query: restores the selection, hands the walk's findings to the delegate and
// applies a pending date reset. All of this waits for the end because it depends on the complete
// result.
void MainWindow::onDocsQueryFinished()
{
    if (m_docPreparing)
        return;
    QItemSelectionModel *selection = ui->m_documents->selectionModel();
    selection->clearSelection();
    // A negative row means that no remembered document was found. The upper check keeps the row
    // inside what the proxy currently shows.
    if (m_docWalk.chosenRow >= 0 && m_docWalk.chosenRow < m_docProxy->rowCount()) {
        const QModelIndex chosen = m_docProxy->index(m_docWalk.chosenRow, 0);
        selection->select(chosen, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Queued, so the scroll happens after this method has returned to the event loop. The slot
        // is looked up by its name as text, so renaming scrollToDocument means changing this
        // string too; the compiler won't notice.
        QMetaObject::invokeMethod(this, "scrollToDocument", Qt::QueuedConnection, Q_ARG(QModelIndex, chosen));
    }
    if (auto *delegate = qobject_cast<R7DocumentItemDelegate *>(ui->m_documents->itemDelegate())) {
        delegate->setMarkVolumeZero(m_docWalk.mixedVolumes);
        // Changing the delegate's setting alone doesn't redraw the cells already on screen.
        ui->m_documents->viewport()->update();
    }
    // The editors' limits were renewed by runDocStatistics before the rows were requested, so the
    // reset picks up the new minimum and maximum.
    if (m_resetFilterDates)
        resetFilterDates();
    refreshState();
    if (m_waiter)
        m_waiter->hide();
}

void MainWindow::resetFilterDates()
{
    ui->m_dateFrom->setDate(ui->m_dateFrom->minimumDate());
    ui->m_dateTo->setDate(ui->m_dateTo->maximumDate());
    ui->m_timeFrom->setTime(QTime(0, 0, 0));
    ui->m_timeTo->setTime(QTime(23, 59, 0));
    ui->m_saleDateFrom->setDate(ui->m_saleDateFrom->minimumDate());
    ui->m_saleDateTo->setDate(ui->m_saleDateTo->maximumDate());
    // The request holds for one query; later queries leave the dates the user has set.
    m_resetFilterDates = false;
}

void MainWindow::scrollToDocument(QModelIndex idx)
{
    // The view lays out inserted rows on a timer that may not have run since
    // the last chunk: the scroll range would still end at the rows laid out
    // before, and the position asked for would be cut to it.
    ui->m_documents->doItemsLayout();
    ui->m_documents->scrollTo(idx, QAbstractItemView::EnsureVisible);
}

void MainWindow::onDocsQueryError(QString error)
{
    // Errors of the preparing stage are reported by docQueryExec and runDocStatistics themselves,
    // which clear the flag first. Anything arriving while it is still set is ignored, so one
    // failure isn't shown twice.
    if (m_docPreparing)
        return;
    refreshState();
    if (m_waiter)
        m_waiter->hide();
    // Lets the waiting dialog vanish from the screen before the error dialog opens.
    processPendingEvents();
    showQueryError(error);
}

void MainWindow::showQueryError(const QString &error)
{
    R7LOG(10) << "Query failed: " << error;
    DBErrorDialog::showQueryError(this, 1, error);
}

// --- filter panel ------------------------------------------------------------

DocumentFilterFields MainWindow::documentFilterFields() const
{
    // A plain snapshot of the panel, taken without checking anything; DocumentFilter::build works
    // on this copy and never touches the widgets.
    DocumentFilterFields f;
    f.typeIndex = ui->m_docType->currentIndex();
    // -1 stands both for no selection and for the "--- Wszystkie ---" entry, which fillDocTypes
    // stores with -1 as its data.
    f.typeCode = f.typeIndex >= 0 ? ui->m_docType->currentData().toInt() : -1;
    f.typeText = ui->m_docType->currentText();
    f.statusEnabled = ui->m_docStatus->isEnabled();
    f.statusIndex = ui->m_docStatus->currentIndex();
    f.useDates = ui->m_useDates->isChecked();
    f.dateFrom = ui->m_dateFrom->date();
    f.dateTo = ui->m_dateTo->date();
    f.useTimes = ui->m_useTimes->isChecked();
    f.timeFrom = ui->m_timeFrom->time();
    f.timeTo = ui->m_timeTo->time();
    f.dateAndTime = ui->m_dateAndTime->isChecked();
    f.useNumbers = ui->m_useNumbers->isChecked();
    f.numbersEnabled = ui->m_useNumbers->isEnabled();
    f.numberKind = ui->m_docNumMainType->currentIndex();
    f.numberFrom = ui->m_numFrom->value();
    f.numberTo = ui->m_numTo->value();
    f.withNip = ui->m_withNip->isChecked();
    f.nip = ui->m_nipNab->text();
    f.withTotal = ui->m_withTotal->isChecked();
    f.totalFrom = ui->m_totalFrom->value();
    f.totalTo = ui->m_totalTo->value();
    f.withSysnum = ui->m_wSyst->isChecked();
    f.sysnum = ui->m_sysNum->text();
    f.withTransact = ui->m_wTrans->isChecked();
    f.transact = ui->m_transactNum->text();
    f.cashierEnabled = ui->m_cashier->isEnabled();
    f.cashier = ui->m_cashier->text();
    return f;
}

// Turns the panel into conditions and starts the query. The members that docQueryExec reads are
// replaced only after the filter was accepted, so with a warning the previous conditions and binds
// stay in force and the list isn't queried.
void MainWindow::filter2(bool keepSelection)
{
    m_docFilterLines.clear();
    // An empty, disabled payment form selection is passed here, because getPayformsWhere adds that
    // part afterwards and also needs to fill the separate ids text.
    DocumentFilterResult result
        = DocumentFilter::build(documentFilterFields(), PayformSelection {false, {}, {}}, m_payformInfo,
                                m_deviceDescription.flags());
    if (!result.warning.isEmpty()) {
        R7UserPrompts::warning(this, QStringLiteral("Błąd"), result.warning);
        return;
    }
    QString ids;
    getPayformsWhere(ids, result.where, static_cast<CheckableCombo *>(ui->m_payforms), result.lines);
    m_docPayformIds = ids;
    m_docBinds = result.binds;
    m_docWhere = result.where;
    m_docFilterLines = result.lines;
    processPendingEvents();
    R7LOG(10) << "Conditions: " << m_docFilterLines.join(QLatin1Char('\n'));
    docQueryExec(keepSelection);
    refreshState();
}

void MainWindow::on_m_filter_clicked()
{
    filter2(true);
}

// Rebuilds the list of document types for the connected device's layout. With keepSelection the
// previous type is looked up again by its code, since its position may have changed.
void MainWindow::fillDocTypes(bool keepSelection)
{
    static const int layout2Excluded[] = {2, 9, 10, 11, 12, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 257};
    QSet<int> excluded {260};
    if (m_deviceDescription.eclayout() == 2) {
        for (int code : layout2Excluded)
            excluded.insert(code);
    } else {
        // Code 26 is thus offered for layout 2 only, while 260 is left out for every layout.
        excluded.insert(26);
    }
    // Without a remembered type this is -1, which matches the "--- Wszystkie ---" entry below.
    const int remembered = keepSelection && ui->m_docType->currentIndex() >= 0
        ? ui->m_docType->currentData().toInt()
        : -1;
    QComboBox *combo = ui->m_docType;
    // Clearing and refilling would otherwise report a change of index for intermediate states of
    // the list.
    const QSignalBlocker blocker(combo);
    combo->clear();
    const NameTables names;
    for (const auto &entry : names.entries()) {
        if (entry.second.name.isEmpty() || excluded.contains(entry.first))
            continue;
        combo->addItem(entry.second.name, uint(entry.first));
    }
    combo->addItem(QStringLiteral("--- Wszystkie ---"), -1);
    // The leading dashes sort ahead of letters and digits, which brings "--- Wszystkie ---" to the
    // top. The reset buttons rely on this when they select index 0.
    combo->model()->sort(0, Qt::AscendingOrder);
    // If the remembered code is no longer offered, the first entry is chosen.
    int current = 0;
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemData(i).toInt() == remembered)
            current = i;
    }
    combo->setCurrentIndex(current);
}

void MainWindow::resetDocNumbers()
{
    ui->m_numFrom->setValue(ui->m_numFrom->minimum());
    ui->m_numTo->setValue(ui->m_numTo->maximum());
}

void MainWindow::on_m_docNumMainType_currentIndexChanged(int)
{
    refreshState();
    applyDocNumberRange();
}

// The single reset buttons change only the values: the check boxes that switch a condition on stay
// as they are, and the list keeps its rows until the filter is applied.
void MainWindow::on_m_rstRodzaj_clicked()
{
    ui->m_docType->setCurrentIndex(0);
}

void MainWindow::on_m_rstStatus_clicked()
{
    ui->m_docStatus->setCurrentIndex(0);
}

void MainWindow::on_m_rstD_clicked()
{
    ui->m_dateFrom->setDate(ui->m_dateFrom->minimumDate());
    ui->m_dateTo->setDate(ui->m_dateTo->maximumDate());
}

void MainWindow::on_m_rstT_clicked()
{
    ui->m_timeFrom->setTime(QTime(0, 0, 0));
    ui->m_timeTo->setTime(QTime(23, 59, 0));
}

void MainWindow::on_m_rstN_clicked()
{
    resetDocNumbers();
}

void MainWindow::on_m_rstTotal_clicked()
{
    ui->m_totalFrom->setValue(0);
    ui->m_totalTo->setValue(450);
}

void MainWindow::on_m_rstNip_clicked()
{
    ui->m_nipNab->clear();
}

void MainWindow::on_m_rstSys_clicked()
{
    ui->m_sysNum->clear();
}

void MainWindow::on_m_rstTransact_clicked()
{
    ui->m_transactNum->clear();
}

void MainWindow::on_m_rstCashier_clicked()
{
    ui->m_cashier->clear();
}

void MainWindow::on_m_rstPayforms_clicked()
{
    static_cast<CheckableCombo *>(ui->m_payforms)->clearChecks();
}

void MainWindow::on_m_saleRstPayforms_clicked()
{
    static_cast<CheckableCombo *>(ui->m_salePayforms)->clearChecks();
}

void MainWindow::on_m_rstTAll_clicked()
{
    // Comes before resetDocNumbers: a change of index runs applyDocNumberRange at once, and the
    // number boxes must have the range of kind 0 before they are set to its ends.
    ui->m_docNumMainType->setCurrentIndex(0);
    on_m_rstD_clicked();
    on_m_rstT_clicked();
    on_m_rstTotal_clicked();
    ui->m_nipNab->clear();
    resetDocNumbers();
    ui->m_docStatus->setCurrentIndex(0);
    ui->m_docType->setCurrentIndex(0);
    ui->m_sysNum->clear();
    ui->m_transactNum->clear();
    on_m_rstPayforms_clicked();
    ui->m_cashier->clear();
    for (QCheckBox *box : {ui->m_dateAndTime, ui->m_useTimes, ui->m_useDates, ui->m_withTotal, ui->m_withNip,
                           ui->m_useNumbers, ui->m_wSyst, ui->m_wTrans})
        box->setChecked(false);
    // "m_withNip" reacts to clicks only: setChecked leaves its field enabled.
    refreshState();
}

// --- payment forms -------------------------------------------------------------

void MainWindow::fillPayforms(CheckableCombo *combo)
{
    MSqlQuery query(nullptr, dbForPath(m_devicePath));
    if (!query.exec(QStringLiteral("SELECT * FROM payforms ORDER BY payname;"))) {
        R7LOG(10) << "Payment forms not read: " << query.lastError().text();
        return;
    }
    m_payformInfo.clear();
    while (query.next()) {
        const QSqlRecord row = query.record();
        PayformInfo form;
        form.id = row.value(QStringLiteral("id")).toInt();
        form.paytype = row.value(QStringLiteral("paytype")).toInt();
        form.name = row.value(QStringLiteral("payname")).toString();
        m_payformInfo.insert(form.id, form);
    }
    auto *model = qobject_cast<QStandardItemModel *>(combo->model());
    if (!model)
        return;
    model->clear();
    bool cashListed = false;
    const quint64 flags = m_deviceDescription.flags();
    for (const PayformInfo &form : qAsConst(m_payformInfo)) {
        const bool cash = DocumentFilter::isCashLike(form, flags);
        // Forms that count as cash share one entry, the first one met: with two cash forms and a
        // card form the combo shows two entries. m_payformInfo still holds all three for building
        // the condition.
        if (cash && cashListed)
            continue;
        cashListed = cashListed || cash;
        auto *item = new QStandardItem(form.name);
        item->setData(form.id, Qt::UserRole + 1);
        // Without Qt::ItemIsSelectable the entries can be ticked but not selected.
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setData(Qt::Unchecked, Qt::CheckStateRole);
        model->appendRow(item);
        // A combo that isn't editable has no line edit. Otherwise its text is renewed to match the
        // ticks, so no text of the previous list remains.
        if (combo->lineEdit())
            combo->lineEdit()->setText(combo->checkedText());
    }
}

// Gathers the ticks of the given combo and lets DocumentFilter write the condition. where and
// lines already hold the other conditions when filter2 calls this, and ids starts empty.
void MainWindow::getPayformsWhere(QString &ids, QString &where, CheckableCombo *combo, QStringList &lines)
{
    PayformSelection selection;
    selection.enabled = combo->isEnabled();
    selection.ticked = combo->checkedData();
    selection.tickedText = combo->checkedText();
    DocumentFilter::payformsWhere(selection, m_payformInfo, m_deviceDescription.flags(), ids, where, lines);
}
