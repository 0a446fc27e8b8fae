// The sale-analysis page of the main window: the mode switch, the sale-line
// query, its sort, streamed result and errors, and the sale filter panel.
#include "MainWindow.h"

#include "CheckableCombo.h"
#include "DBErrorDialog.h"
#include "HeadersStates.h"
#include "MSqlQuery.h"
#include "MemoStyledDelegate.h"
#include "R7KELHelpDialog.h"
#include "R7KelApp.h"
#include "R7ListColumns.h"
#include "R7Log.h"
#include "R7UserPrompts.h"
#include "SaleFilter.h"
#include "SaleItemListModel.h"
#include "SaleListProxyModel.h"
#include "WaiterDialog.h"
#include "ui_MainWindow.h"

#include <QDateTime>
#include <QSqlRecord>

namespace {

// Lets the waiting dialog paint without taking a second click of the user
// into a half-prepared query.
void processPendingEvents()
{
    // The excluded clicks and keys are not dropped but wait for a later round of the event loop.
    // Timers and queued signals still run here, so slots of this window can be entered before the
    // call returns.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

// To be run once, after the form and m_saleModel exist: a second run would connect the slots again
// and handle each signal twice.
void MainWindow::wireSaleQuery()
{
    // The first rows of every result fit the columns to 1 000 rows' texts.
    ui->m_sale->setItemDelegate(new MemoStyledDelegate(ui->m_sale));
    QHeaderView *header = ui->m_sale->horizontalHeader();
    connect(header, &QHeaderView::sortIndicatorChanged, this, &MainWindow::saleSortIndicatorChanged);
    connect(m_saleModel, &MSqlQueryModel::queryFinished, this, &MainWindow::onSaleQueryFinished);
    connect(m_saleModel, &MSqlQueryModel::queryFailed, this, &MainWindow::onSaleQueryError);
    // Rows can come with a reset or as an appended batch. Both lead to the same slot, which works
    // out whether they are the first of the result.
    connect(m_saleModel, &QAbstractItemModel::modelReset, this, &MainWindow::saleRowsArrived);
    connect(m_saleModel, &QAbstractItemModel::rowsInserted, this, &MainWindow::saleRowsArrived);
}

// --- mode switch and preparation ---------------------------------------------

void MainWindow::on_actionTryb_analizy_sprzeda_y_triggered(bool checked)
{
    // The page is switched before refreshState, so the enabled states are worked out for the page
    // now shown. Entering the mode opens page 1 of m_saleStack; on_m_saleFilter_clicked moves it
    // to page 0.
    ui->m_stack->setCurrentIndex(checked ? 1 : 0);
    if (checked) {
        ui->m_saleStack->setCurrentIndex(1);
        prepareSaleView();
        scheduleSaleSummary();
    }
    refreshState();
}

// Puts a placeholder result into the model, then obtains the limits for the filter fields. Known
// limits finish the preparation at once; otherwise saleBoundsReady finishes it later. The waiting
// dialog shown here is hidden by finishSalePreparation or, on failure, by onSaleQueryError.
void MainWindow::prepareSaleView()
{
    // No device open: nothing to read (and no file to name).
    if (m_devicePath.isEmpty())
        return;
    if (m_waiter)
        m_waiter->show();
    processPendingEvents();
    // While this is set, the row, finish and error slots return at once, so signals raised by
    // attaching the placeholder are not taken for a real result.
    m_salePreparing = true;
    auto *placeholder = new MSqlQuery(this, dbForPath(m_devicePath));
    if (!placeholder->exec(ListStatements::salePlaceholder())) {
        // The text is copied out before the query that holds it is deleted.
        const QString error = placeholder->lastError().text();
        delete placeholder;
        // Must be cleared before the error slot is called, or that slot would return without a
        // message and leave the waiting dialog open.
        m_salePreparing = false;
        onSaleQueryError(error);
        return;
    }
    m_saleModel->setQuery(placeholder);
    m_saleLoaded = true;
    m_salePreparing = false;
    // The bounds are read once per opened device, in the connection's
    // thread; the fields are set when they come.
    m_salePreparePending = true;
    // True means the limits are already in the fields and no signal will follow, so the work is
    // finished here. The pending flag is set beforehand because saleBoundsReady looks at it.
    if (getSaleDocRange())
        finishSalePreparation();
}

// Needs the limits from setSaleRanges in place: the number reset copies the spin boxes' minimum
// and maximum into their values.
void MainWindow::finishSalePreparation()
{
    m_salePreparePending = false;
    on_m_saleRstN_clicked();
    fillPayforms(static_cast<CheckableCombo *>(ui->m_salePayforms));
    if (m_waiter)
        m_waiter->hide();
}

// Returns true when cached limits were applied on the spot, and false when they will come through
// saleBoundsReady, whether the query is started now or is already running.
bool MainWindow::getSaleDocRange()
{
    if (m_saleBounds.known) {
        setSaleRanges(m_saleBounds.ranges, m_saleBounds.minDate, m_saleBounds.maxDate);
        return true;
    }
    // A running query serves this caller too. A second one would replace the pointer, and the
    // first answer would then be ignored.
    if (m_saleBoundsQuery)
        return false;
    m_saleBoundsQuery = new MSqlQuery(this, dbForPath(m_devicePath));
    // Connected before the start, so the result can't arrive unheard.
    connect(m_saleBoundsQuery, &MSqlQuery::resultsReady, this, &MainWindow::saleBoundsReady);
    m_saleBoundsQuery->execAsync(m_saleBoundsStatement);
    return false;
}

void MainWindow::saleBoundsReady(bool success)
{
    MSqlQuery *query = m_saleBoundsQuery;
    // Drops a late signal from a query that has been forgotten or replaced, so the limits of a
    // previous device are not applied to the current one.
    if (!query || sender() != query)
        return;
    // Cleared first, so that after a failure the next getSaleDocRange starts a new query. The
    // object is still used below; deleteLater keeps it alive until control is back in the event
    // loop, which is also needed because this slot runs inside its signal.
    m_saleBoundsQuery = nullptr;
    query->deleteLater();
    if (!success) {
        const QString error = query->lastError().text();
        // The user gets a message just when the sale page was waiting for the limits. If
        // saleQueryExec asked for them beside its own query, a log entry is enough, since the list
        // works without them.
        if (m_salePreparePending) {
            m_salePreparePending = false;
            onSaleQueryError(error);
        } else {
            R7LOG(-10) << "Sale bounds not read: " << error;
        }
        return;
    }
    SaleBounds bounds;
    if (query->next()) {
        const QSqlRecord row = query->record();
        bounds.ranges.minNumber = row.value(QStringLiteral("mind")).toInt();
        bounds.ranges.maxNumber = row.value(QStringLiteral("maxd")).toInt();
        bounds.ranges.minFiscal = row.value(QStringLiteral("minf")).toInt();
        bounds.ranges.maxFiscal = row.value(QStringLiteral("maxf")).toInt();
        bounds.minDate = row.value(QStringLiteral("mindate")).toString();
        bounds.maxDate = row.value(QStringLiteral("maxdate")).toString();
        R7LOG(10) << "Min number: " << row.value(QStringLiteral("mind")).toString();
        R7LOG(10) << "Max number: " << row.value(QStringLiteral("maxd")).toString();
        R7LOG(10) << "Min fiscnumber: " << bounds.ranges.minFiscal;
        R7LOG(10) << "Max fiscnumber: " << bounds.ranges.maxFiscal;
        R7LOG(10) << "Min date: " << bounds.minDate;
        R7LOG(10) << "Max date: " << bounds.maxDate;
    }
    // Set even if the query gave no row, so an empty table is not asked again for this device.
    bounds.known = true;
    m_saleBounds = bounds;
    setSaleRanges(bounds.ranges, bounds.minDate, bounds.maxDate);
    // Limits fetched beside a list query skip this step, so numbers the user entered stay as they
    // are if they fit the new limits.
    if (m_salePreparePending)
        finishSalePreparation();
}

// Clears what belongs to one device: the running query, the cached limits and the pending flag.
// With the flag left set, the next device's limits could finish a preparation begun for the old
// one.
void MainWindow::forgetSaleBounds()
{
    // Deleting the query cancels it wherever it is.
    delete m_saleBoundsQuery;
    m_saleBoundsQuery = nullptr;
    m_saleBounds = SaleBounds();
    m_salePreparePending = false;
}

void MainWindow::setSaleRanges(const DocRanges &ranges, const QString &minDate, const QString &maxDate)
{
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    // Text such as "2024-03-05 14:07:09" gives 5 March 2024. Empty or differently formed text
    // gives an invalid date, and the limit on that side is then left alone.
    const QDate first = QDateTime::fromString(minDate, format).date();
    const QDate last = QDateTime::fromString(maxDate, format).date();
    if (first.isValid()) {
        ui->m_saleDateFrom->setMinimumDate(first);
        ui->m_saleDateTo->setMinimumDate(first);
    }
    if (last.isValid()) {
        ui->m_saleDateFrom->setMaximumDate(last);
        ui->m_saleDateTo->setMaximumDate(last);
    }
    // Stored before the call because applySaleNumberRange reads the member, and kept because a
    // change of m_docNumType applies the ranges again.
    m_saleRanges = ranges;
    applySaleNumberRange();
}

// With document numbers 10 to 500 and fiscal numbers 3 to 120, index 0 gives 3 to 500, index 1
// gives 10 to 500 and index 2 gives 3 to 120. With no current entry, the limits stay.
void MainWindow::applySaleNumberRange()
{
    int minimum = 0;
    int maximum = 0;
    switch (ui->m_docNumType->currentIndex()) {
    case 0:
        minimum = qMin(m_saleRanges.minNumber, m_saleRanges.minFiscal);
        maximum = qMax(m_saleRanges.maxFiscal, m_saleRanges.maxNumber);
        break;
    case 1:
        minimum = m_saleRanges.minNumber;
        maximum = m_saleRanges.maxNumber;
        break;
    case 2:
        minimum = m_saleRanges.minFiscal;
        maximum = m_saleRanges.maxFiscal;
        break;
    default:
        return;
    }
    for (QSpinBox *box : {ui->m_saleNumFrom, ui->m_saleNumTo}) {
        // A spin box pulls its value into the new limits. If the new minimum lies above the old
        // maximum, the maximum is raised with it and then set properly by the next line.
        box->setMinimum(minimum);
        box->setMaximum(maximum);
    }
}

// --- the query ---------------------------------------------------------------

void MainWindow::saleQueryExec(bool keepSelection)
{
    // Runs the list query with the conditions last stored by filterSale, not with what the panel
    // holds now. A new sort order thus keeps the applied filter even if the user has since edited
    // the fields.
    if (m_devicePath.isEmpty())
        return;
    m_keepSaleSelection = false;
    m_saleSelectedPaths.clear();
    if (keepSelection) {
        m_keepSaleSelection = true;
        // The selection is remembered by file path, since row numbers change with the sort and
        // filter. The view's row numbers are used directly on the source model, so the proxy must
        // keep its row order.
        for (int row : selectedRows(ui->m_sale))
            m_saleSelectedPaths << m_saleModel->index(row, R7ListColumns::SaleFilePath).data().toString();
    }
    // The warning belongs to the old result; onSaleQueryFinished shows it again if the new one
    // reaches the limit.
    ui->m_countWarning->hide();
    if (m_waiter)
        m_waiter->show();
    processPendingEvents();

    const QString sortText = ListStatements::saleSortText(m_saleSortColumn, m_saleSortOrder);
    const QString sql = ListStatements::saleStatement(m_saleWhere, m_salePayformIds, sortText, m_saleFullText);
    const MSqlDatabase db = dbForPath(m_devicePath);
    // Bounds of the first query of a device are applied when they come.
    getSaleDocRange();

    // The rows shown stay until the new result's first rows: a failing
    // statement (a full-text syntax error) leaves the list as it was.
    m_saleWalk = ResultRowWalk();
    // Filled before the model gets the new query, because rows that arrive are checked against
    // this walk.
    for (const QString &path : qAsConst(m_saleSelectedPaths))
        m_saleWalk.paths.insert(path);
    auto *query = new MSqlQuery(this, db);
    query->prepare(sql);
    // The keys are the placeholders in the statement, so m_saleBinds and m_saleWhere must come
    // from the same filter build.
    for (auto it = m_saleBinds.constBegin(); it != m_saleBinds.constEnd(); ++it)
        query->bindValue(it.key(), it.value(), QSql::In);
    // The model is attached before the query starts, so it is already listening when the first
    // rows come.
    m_saleModel->setQueryAsync(query);
    m_saleLoaded = true;
    query->execAsync();
}

// Sorting is done by the database: a new order means running the statement again, not rearranging
// the rows in the proxy.
void MainWindow::saleSortIndicatorChanged(int logicalIndex, Qt::SortOrder order)
{
    if (!takeSortIndicator(ui->m_sale, logicalIndex, order, ListStatements::kSaleSortColumns, m_saleSortColumn,
                           m_saleSortOrder, QStringLiteral("sale")))
        return;
    // As for the documents: a result still on its way is re-run in the new
    // order, only a finished empty one is not.
    if (m_saleModel && (m_saleModel->rowCount() > 0 || m_saleModel->isFetching()))
        saleQueryExec(true);
    // Comes after the query call, which still reads the selected rows to remember their paths.
    dropSelection(ui->m_sale);
}

// Runs for every batch. The walk sees the new rows first; then the one-time work for a result's
// first rows is done. A reset that leaves the model empty doesn't count as first rows.
void MainWindow::saleRowsArrived()
{
    if (m_salePreparing || !m_saleModel)
        return;
    walkSaleRows();
    if (!m_saleWalk.firstRowsSeen && m_saleModel->rowCount() > 0) {
        m_saleWalk.firstRowsSeen = true;
        saleFirstRows();
    }
}

// The outcome of the walk, chosenRow and mixedVolumes, is used by onSaleQueryFinished once the
// result is complete.
void MainWindow::walkSaleRows()
{
    m_saleWalk.advance(*m_saleModel, R7ListColumns::SaleVolId, R7ListColumns::SaleFilePath, m_keepSaleSelection);
}

void MainWindow::saleFirstRows()
{
    // Columns are fitted unless the header is reported as modified, so widths set earlier are not
    // overwritten by a new result.
    if (!m_headersStates || !m_headersStates->isModified(1)) {
        ui->m_sale->resizeColumnsToContents();
        emit unmodifyHeader(1);
    }
    // The list can be used from its first rows on, while the rest still arrives. An empty result
    // never gets here; onSaleQueryFinished hides the dialog then.
    if (m_waiter)
        m_waiter->hide();
    refreshState();
}

void MainWindow::onSaleQueryFinished()
{
    if (m_salePreparing)
        return;
    QItemSelectionModel *selection = ui->m_sale->selectionModel();
    // Clears what was selected by position in the previous result before the remembered row is
    // chosen.
    selection->clearSelection();
    // A negative row means that the walk found nothing to select. The upper check keeps the index
    // inside the rows the proxy really has.
    if (m_saleWalk.chosenRow >= 0 && m_saleWalk.chosenRow < m_saleProxy->rowCount()) {
        const QModelIndex chosen = m_saleProxy->index(m_saleWalk.chosenRow, 0);
        selection->select(chosen, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Queued, so scrolling happens after this slot has ended and its updates are done. The
        // method is looked up by name, so renaming scrollToSaleItem means changing this string
        // too.
        QMetaObject::invokeMethod(this, "scrollToSaleItem", Qt::QueuedConnection, Q_ARG(QModelIndex, chosen));
    }
    m_saleProxy->setMarkVolumeZero(m_saleWalk.mixedVolumes);
    ui->m_sale->viewport()->update();
    refreshState();
    if (m_waiter)
        m_waiter->hide();
    // A result of exactly the limit also gets the warning, because the row count can't tell a full
    // result from a cut one.
    if (m_saleModel->rowCount() >= ListStatements::kSaleRowLimit)
        ui->m_countWarning->show();
    scheduleSaleSummary();
}

void MainWindow::scrollToSaleItem(QModelIndex idx)
{
    // As for the documents: the last rows' layout may still be pending.
    ui->m_sale->doItemsLayout();
    ui->m_sale->scrollTo(idx, QAbstractItemView::EnsureVisible);
}

void MainWindow::onSaleQueryError(QString error)
{
    if (m_salePreparing)
        return;
    refreshState();
    if (m_waiter)
        m_waiter->hide();
    // Lets the hidden waiting dialog disappear from the screen before the message opens.
    processPendingEvents();
    // The general text stands unless one of the tests below replaces it with a more specific one.
    QString message
        = QStringLiteral("Błąd w trakcie wykonania zapytania do bazy danych.\n\nKomunikat serwera: ") + error;
    // A missing full-text index is not a missing sale table: the general
    // message with the database's text.
    if (error.contains(QLatin1String("no such table")) && !error.contains(QLatin1String("no such table: textindex"))) {
        message = QStringLiteral("Baza danych nie posiada zainicjowanej tabeli sprzedaży.\nUżyj polecenia 'Regeneruj "
                                 "bazę danych dokumentów z archiwum' aby zaktualizować bazę danych.");
        // setChecked doesn't emit triggered, so the mode slot won't run. The page is therefore
        // switched back by hand, and the states are refreshed again for the page now shown.
        ui->actionTryb_analizy_sprzeda_y->setChecked(false);
        ui->m_stack->setCurrentIndex(0);
        refreshState();
    }
    // An unclosed quote is the full-text parser's "unterminated string".
    if (error.contains(QLatin1String("fts5: syntax error")) || error.contains(QLatin1String("unknown special query"))
        || (m_saleFullText && error.contains(QLatin1String("unterminated string"))))
        message = QStringLiteral("Nieprawidłowa składnia zapytania pełnotekstowego.\n\nKomunikat serwera: ") + error;
    R7LOG(10) << "Query failed: " << message;
    DBErrorDialog::showText(this, message);
}

// --- filter panel ------------------------------------------------------------

SaleFilterFields MainWindow::saleFilterFields() const
{
    SaleFilterFields f;
    f.lineTypeEnabled = ui->m_saleLineType->isEnabled();
    f.lineTypeIndex = ui->m_saleLineType->currentIndex();
    f.docTypeEnabled = ui->m_saleDocType->isEnabled();
    f.docTypeIndex = ui->m_saleDocType->currentIndex();
    f.statusEnabled = ui->m_saleDocStatus->isEnabled();
    f.statusIndex = ui->m_saleDocStatus->currentIndex();
    f.nonfiscal = ui->m_saleNonfiscal->isChecked();
    f.vatEnabled = ui->m_saleVat->isEnabled();
    f.vatIndex = ui->m_saleVat->currentIndex();
    f.nameEnabled = ui->m_saleName->isEnabled();
    f.name = ui->m_saleName->text();
    // Follows the box directly, without inversion: m_simple ticked means advanced.
    f.advanced = ui->m_simple->isChecked();
    f.useDates = ui->m_saleUseDates->isChecked();
    f.dateFrom = ui->m_saleDateFrom->date();
    f.dateTo = ui->m_saleDateTo->date();
    f.useTimes = ui->m_saleUseTimes->isChecked();
    f.timeFrom = ui->m_saleTimeFrom->time();
    f.timeTo = ui->m_saleTimeTo->time();
    f.dateAndTime = ui->m_saleDateAndTime->isChecked();
    f.useNumbers = ui->m_saleUseNumbers->isChecked();
    f.numbersEnabled = ui->m_saleUseNumbers->isEnabled();
    f.numberKind = ui->m_docNumType->currentIndex();
    f.numberFrom = ui->m_saleNumFrom->value();
    f.numberTo = ui->m_saleNumTo->value();
    f.withNip = ui->m_saleWithNip->isChecked();
    f.nip = ui->m_saleNipNab->text();
    f.useValues = ui->m_saleUseValues->isChecked();
    f.valueFrom = ui->m_fromValue->value();
    f.valueTo = ui->m_toValue->value();
    f.cashierEnabled = ui->m_saleCashier->isEnabled();
    f.cashier = ui->m_saleCashier->text();
    return f;
}

// Builds the conditions from the panel, stores them and runs the query. On a warning it stops
// before storing, so the previous filter and its list remain valid for a later sort.
void MainWindow::filterSale(bool keepSelection)
{
    // The cast is unchecked: the form must create m_salePayforms as a CheckableCombo.
    auto *combo = static_cast<CheckableCombo *>(ui->m_salePayforms);
    PayformSelection payforms;
    payforms.enabled = combo->isEnabled();
    payforms.ticked = combo->checkedData();
    payforms.tickedText = combo->checkedText();
    const SaleFilterResult result
        = SaleFilter::build(saleFilterFields(), payforms, m_payformInfo, m_deviceDescription.flags());
    if (!result.warning.isEmpty()) {
        R7UserPrompts::warning(this, QStringLiteral("Błąd"), result.warning);
        return;
    }
    // These members are one set from one build and are replaced together. Mixing old and new ones
    // would pair a condition with the wrong bound values.
    m_saleFilterLines = result.lines;
    m_salePayformIds = result.payformIds;
    m_saleBinds = result.binds;
    m_saleWhere = result.where;
    m_saleFullText = result.fullText;
    processPendingEvents();
    R7LOG(10) << "Conditions: " << m_saleFilterLines.join(QLatin1Char('\n'));
    m_saleProxy->setShowBuyerNip(ui->m_saleWithNip->isChecked());
    saleQueryExec(keepSelection);
    refreshState();
}

void MainWindow::on_m_saleFilter_clicked()
{
    ui->m_saleStack->setCurrentIndex(0);
    filterSale(true);
}

void MainWindow::on_m_saleQHelp_clicked()
{
    R7KELHelpDialog dialog(this);
    dialog.showPage(QStringLiteral("qrc:/help/textfilter.html"));
}

void MainWindow::on_m_docNumType_currentIndexChanged(int)
{
    refreshState();
    // Switching the number kind narrows or widens both spin boxes; values outside the new limits
    // are moved to the nearest one.
    applySaleNumberRange();
}

void MainWindow::on_m_saleRstLineType_clicked()
{
    ui->m_saleLineType->setCurrentIndex(0);
}

void MainWindow::on_m_saleRstDocType_clicked()
{
    ui->m_saleDocType->setCurrentIndex(0);
    // The payment fields depend on the document type (index 2 switches them off), so their state
    // is worked out again.
    refreshState();
}

void MainWindow::on_m_saleRstState_clicked()
{
    ui->m_saleDocStatus->setCurrentIndex(0);
}

void MainWindow::on_m_saleRstVat_clicked()
{
    ui->m_saleVat->setCurrentIndex(0);
}

void MainWindow::on_m_saleRstName_clicked()
{
    ui->m_saleName->clear();
}

void MainWindow::on_m_saleRstD_clicked()
{
    // The limits set by setSaleRanges are the first and last day in the device's data, so the
    // reset covers the whole span.
    ui->m_saleDateFrom->setDate(ui->m_saleDateFrom->minimumDate());
    ui->m_saleDateTo->setDate(ui->m_saleDateTo->maximumDate());
}

void MainWindow::on_m_saleRstT_clicked()
{
    ui->m_saleTimeFrom->setTime(QTime(0, 0, 0));
    ui->m_saleTimeTo->setTime(QTime(23, 59, 59));
}

// Also called without a click, by finishSalePreparation and the full reset. It takes whatever
// limits are current, so those must be set first.
void MainWindow::on_m_saleRstN_clicked()
{
    ui->m_saleNumFrom->setValue(ui->m_saleNumFrom->minimum());
    ui->m_saleNumTo->setValue(ui->m_saleNumTo->maximum());
}

void MainWindow::on_m_saleRstNIP_clicked()
{
    ui->m_saleNipNab->setText(QString());
}

void MainWindow::on_m_saleRstValue_clicked()
{
    ui->m_fromValue->setValue(0);
    ui->m_toValue->setValue(0);
}

void MainWindow::on_m_saleRstCashier_clicked()
{
    ui->m_saleCashier->clear();
}

void MainWindow::on_m_saleRstAll_clicked()
{
    // Must come before the number reset below: index 0 gives the spin boxes their widest range,
    // and the reset then takes its ends.
    ui->m_docNumType->setCurrentIndex(0);
    ui->m_saleLineType->setCurrentIndex(0);
    ui->m_saleDocType->setCurrentIndex(0);
    refreshState();
    ui->m_saleDocStatus->setCurrentIndex(0);
    ui->m_saleVat->setCurrentIndex(0);
    ui->m_saleName->clear();
    on_m_saleRstD_clicked();
    on_m_saleRstN_clicked();
    ui->m_saleTimeFrom->setTime(QTime(0, 0, 0));
    ui->m_saleTimeTo->setTime(QTime(23, 59, 59));
    ui->m_fromValue->setValue(0);
    ui->m_toValue->setValue(0);
    ui->m_saleNipNab->setText(QString());
    ui->m_saleCashier->clear();
    on_m_saleRstPayforms_clicked();
    // The boxes are unticked after their fields were reset; the refresh at the end then disables
    // the fields that depend on them.
    for (QCheckBox *box : {ui->m_saleNonfiscal, ui->m_saleUseDates, ui->m_saleUseTimes, ui->m_saleUseNumbers,
                           ui->m_saleWithNip, ui->m_saleUseValues, ui->m_simple})
        box->setChecked(false);
    // "m_saleUseTimes" and "m_saleWithNip" react to clicks only: setChecked
    // leaves their fields enabled.
    refreshState();
}

// --- the document view's neighbour -------------------------------------------

bool saleNeighbour(int row, QObject *window, QPair<QString, QString> *entry, int *recordIndex)
{
    auto *main = qobject_cast<MainWindow *>(window);
    if (!main)
        return false;
    auto *view = main->findChild<QTableView *>(QStringLiteral("m_sale"));
    const auto *proxy = view ? qobject_cast<const QAbstractProxyModel *>(view->model()) : nullptr;
    const QAbstractItemModel *source = proxy ? proxy->sourceModel() : nullptr;
    // The range is that of the source model, while selectRow below takes a row of the view. The
    // same number serves both, so the proxy must map rows one to one.
    if (!source || row < 0 || row >= source->rowCount())
        return false;
    view->selectRow(row);
    if (entry) {
        entry->first = source->index(row, R7ListColumns::SaleDocDate).data().toString();
        entry->second = source->index(row, R7ListColumns::SaleFilePath).data().toString();
    }
    if (recordIndex)
        *recordIndex = int(source->index(row, R7ListColumns::SaleRecIdx).data().toUInt());
    return true;
}
