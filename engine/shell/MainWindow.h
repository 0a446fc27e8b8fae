#pragma once

#include "DocumentViewDialog.h"
#include "ListStatements.h"
#include "MSqlDatabase.h"
#include "R7DeviceDescription.h"
#include "R7KELArchiveTracker.h"
#include "R7Settings.h"
#include "ResultRowWalk.h"
#include "r7kengine_export.h"

#include <QIcon>
#include <QItemSelection>
#include <QMainWindow>
#include <QMap>
#include <QModelIndex>
#include <QPair>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QSize>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class CheckableCombo;
class MSqlQuery;
class DocItemlistModel;
class DocumentListProxyModel;
class HeadersStates;
class QAction;
class R7CashProtocolCalls;
class R7KELDiskCacheItem;
class R7KELSideloader;
class R7WorkerRunner;
class R7fm;
class QHeaderView;
class QScreen;
class QTableWidgetItem;
class SaleItemListModel;
class SaleListProxyModel;
class WaiterDialog;

namespace Ui {
class MainWindow;
}

// The application's one top-level window: the device list with the documents
// list, and the sale-analysis page, all from the form "MainWindow.ui". Code
// and tests outside this class reach widgets and actions by object name; the
// form binds this class's slots by name (on_<object>_<signal>).
//
// The application object constructs and shows it, then runs setupViews once.
// After every user action, selection change and finished query refreshState
// recomputes what is enabled (MainWindowRules); action code never enables
// other actions itself. One device is open at a time: dbForPath points the
// application's one SQL connection at its "documents.db"; the lists' rows
// stream in through the SQL layer, and nothing on the documents side writes
// to that file.
//
// GUI thread.
class R7KENGINE_EXPORT MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // One-time set-up after the window was shown: placement, icons, waiting
    // dialog, header states, models, views, delegates, sort indicators.
    void setupViews();
    void restoreWindowPlacement();
    void refreshState();
    void loadIcons();
    // Reads a list's sort state; a column or order the list does not offer
    // is replaced by 0.
    void loadSortState(R7Settings::SortOrder &state, const QString &key);

    void docQueryExec(bool keepSelection);
    void applyDocNumberRange();
    void filter2(bool keepSelection);
    void fillDocTypes(bool keepSelection);
    void resetDocNumbers();

    void fillPayforms(CheckableCombo *combo);
    void getPayformsWhere(QString &ids, QString &where, CheckableCombo *combo, QStringList &lines);

    MSqlDatabase dbForPath(const QString &path);
    bool checkDeviceIsFiscal();
    void unloadDevice();

    // The state other parts of the window read (names as the window's own).
    QMap<int, QIcon> m_icons;
    WaiterDialog *m_waiter = nullptr;
    QString m_devicePath;
    QString m_deviceUniq;
    R7DeviceDescription m_deviceDescription;
    R7KELArchiveTracker m_archiveTracker;
    HeadersStates *m_headersStates = nullptr;
    int m_docSortColumn = 0;
    int m_docSortOrder = 0;
    bool m_docPreparing = false;
    QStringList m_docFilterLines;
    QMap<QString, QVariant> m_docBinds;
    QString m_docWhere;
    QString m_docPayformIds;
    bool m_docLoaded = false;
    bool m_keepDocSelection = false;
    QString m_currentDocKey;
    QStringList m_docSelectedPaths;
    int m_saleSortColumn = 0;
    int m_saleSortOrder = 0;
    bool m_salePreparing = false;
    QStringList m_saleFilterLines;
    QMap<QString, QVariant> m_saleBinds;
    QString m_saleWhere;
    QString m_salePayformIds;
    bool m_saleLoaded = false;
    bool m_keepSaleSelection = false;
    QString m_currentSaleKey;
    QStringList m_saleSelectedPaths;
    int m_devicesSortColumn = 0;
    int m_devicesSortOrder = 0;
    DocRanges m_saleRanges;
    DocRanges m_docRanges;
    QMap<int, PayformInfo> m_payformInfo;
    QString m_dbFolder;
    bool m_resetFilterDates = false;
    QStringList m_deviceNames;

    // --- sale-line page (MainWindowSale.cpp) ---
    void saleQueryExec(bool keepSelection);
    void prepareSaleView();
    // Applies the receipts' and invoices' bounds kept for the open device and
    // returns true; without them starts reading them (once, asynchronously;
    // they are applied when they come) and returns false.
    bool getSaleDocRange();
    void setSaleRanges(const DocRanges &ranges, const QString &minDate, const QString &maxDate);
    void applySaleNumberRange();
    // Drops the bounds kept for the open device and cancels their reading
    // (the lists benchmark enters the sale mode again as on a new device).
    void forgetSaleBounds();
    void filterSale(bool keepSelection);
    // The statement form chosen with m_saleWhere: true reads textindex.
    bool m_saleFullText = false;
    // The bounds statement (ListStatements::saleBounds; tests slow it down).
    QString m_saleBoundsStatement = ListStatements::saleBounds();
    // --- end of the sale-line page ---

    // --- print actions, document-list reports and the CSV listing
    // (MainWindowPrints.cpp) ---
public:
    // The 16 columns the sale-lines report reads of each given sale-list row,
    // copied in the given order: the report runs on its own thread and never
    // reads the list's model, which the next query replaces.
    static QVector<R7SaleLineRow> saleSnapshot(const QModelIndexList &sorted);
    // Writes the given document-list rows, sorted, to a CSV file the user names.
    void exportDocumentsCsv(const QList<QModelIndex> &rows);
    // Prints the documents of the given document-list rows.
    void docPrint(const QList<QModelIndex> &rows);
    // Prints the documents holding the given sale lines, those lines marked.
    void saleDocPrint(const QList<QModelIndex> &rows);
    // The sale-lines report (kind 5) and its summary alone (kind 7).
    void saleLinesPrint(const QList<QModelIndex> &rows);
    void saleLinesSum(const QList<QModelIndex> &rows);
    // The report over the journal documents of the types (fiscalOnly: only
    // those after fiscalisation, when the device is fiscal).
    void printSelectionReport(const std::vector<int> &types, const QString &title, int kind, bool fiscalOnly);
    // The report run for a list of (date text, entry path) documents;
    // records: entry path -> record indexes to mark.
    void runDocumentsReport(const QList<QPair<QString, QString>> &documents, const QMap<QString, QSet<int>> &records,
                            const QString &title, int kind, bool hideGraphicsChoice);

public slots:
    void on_m_sale_activated(const QModelIndex &index);

private slots:
    void on_actionZestawienie_dokument_w_triggered();
    void on_actionWydruk_dokument_w_z_pami_ci_chronionej_triggered();
    void on_actionWydruk_dokument_w_z_zaznaczonymi_liniami_triggered();
    void on_actionWydruk_zaznaczonych_linii_triggered();
    void on_actionPosumowanie_zaznaczonych_linii_triggered();
    void on_actionRaport_aktualnej_konfiguracji_urz_dzenia_triggered();
    void on_actionRaport_zdarze_z_pami_ci_chronionej_bazy_danych_triggered();
    void on_actionRaport_zmian_harmonogramu_z_pami_ci_chronionej_bazy_danych_triggered();
    void on_actionRaport_zmian_w_konfiguracji_kasy_z_pami_ci_chronionej_bazy_danych_triggered();

private:
    // The viewer on the activated row of the document list or the sale list.
    void openViewerOnList(class QTableView *view, const QModelIndex &index, bool sale);
    // The output-format dialog; on acceptance its choices (and a reserved
    // preview file) in params. False when cancelled or nothing was reserved.
    bool askReportOutput(R7KELReportParams &params, bool noGraphicsOption, bool csvAllowed);
    void fillOpenDevice(R7KELReportParams &params) const;
    void runSaleLinesReport(const QList<QModelIndex> &rows, bool summaryOnly);
    // The (docdate, filepath) rows of the statement on the open device's
    // file; false (logged) when it failed.
    bool selectJournalDocuments(const QString &statement, QList<QPair<QString, QString>> *documents);
    // report: a ReportStatements::JournalReport.
    void runJournalReport(int report);
    // --- end of the print actions ---

    // --- Document viewer, report, print and listing actions
    // (MainWindowView.cpp, MainWindowReports.cpp, MainWindowPrints.cpp) ---
public:
    // The indexes by row, then column; equal ones keep their order.
    static QModelIndexList sortedSelection(QModelIndexList indexes);
    // (date text, entry path) of each document-list row, in the given order.
    QList<QPair<QString, QString>> documentsOfRows(const QModelIndexList &rows) const;
    // Each sale-list document once, in the order of its first line, with the
    // record indexes of the given lines per document path.
    QList<QPair<QString, QString>> saleDocumentsOfRows(const QModelIndexList &rows,
                                                       QMap<QString, QSet<int>> *records) const;

    // The viewer request waiting for the archive to open; at most one.
    std::unique_ptr<DocumentViewRequest> m_pendingView;
    R7KELReportParams lastReportParams;

    // Times the sale summary was computed (tests: one per event-loop turn).
    int m_saleSummaryRuns = 0;

public slots:
    void on_m_documents_activated(const QModelIndex &index);
    void showDocument();
    void onArchiveOpened(bool ok, R7KELArchiveTracker tracker);
    // Counts and sums the selected sale lines into the summary panel.
    void saleSummaryHtml();
    // saleSummaryHtml once in the next event-loop turn, however often asked.
    void scheduleSaleSummary();

private:
    void runPendingView();
    bool m_saleSummaryPending = false;
    // --- end of the viewer and report actions ---

    // --- report runs and the fiscal-memory and signature reports
    // (MainWindowReports.cpp) ---
public:
    // For outputMode 3: reserves an empty file of a unique name in the
    // current folder as the report's target and registers it for removal when
    // the application ends. False, after a warning, when none could be made.
    bool reservePreviewFile(R7KELReportParams &params);
    // The place of the page header and, when `font`, the report font.
    void setReportFontAndPlace(R7KELReportParams &params, bool font);
    // The one way a report runs: the worker on a thread of its own behind the
    // waiter, ending in onReportDone. The worker takes `fiscalMemory` and
    // `archive` (either may be null). storeParams: copy the parameters to
    // lastReportParams first.
    void startReportWorker(const R7KELReportParams &params, std::shared_ptr<R7fm> fiscalMemory, bool storeParams,
                           std::unique_ptr<R7CacheArchive> archive = nullptr);
    // The device's fiscal memory, read on a worker behind the waiter (at
    // millions of documents opening its archive takes seconds); then, in this
    // thread, the warning when it cannot be read, else `then` with the model.
    void loadFiscalMemory(const R7KELDiskCacheItem &item, bool withSales, std::function<void(std::shared_ptr<R7fm>)> then);
    // A readable model: the warning for a non-fiscal device, else the
    // parameters asked and the report run.
    void runReportOnFiscalMemory(std::shared_ptr<R7fm> fm, int kind);
    void runCertificatesReport();
    // 0 period, 1 events, on the fiscal memory rebuilt from the journal.
    void runVirtualFiscalReport(int desiredType);
    void docSignExport(const QList<QModelIndex> &rows);
    void docSignVerify(const QList<QModelIndex> &rows);

public slots:
    void onReportDone(QString error);
    // Invoked by name from the device list and the rebuild's completion.
    void runFiscalMemoryReport(int kind);
    void fiscalReportFMVirtual(int desiredType);
    void raportUlgBiletowych();
    void virtualFiscalPeriodReports();
    void virtualFiscalEventsReports();

private slots:
    void on_actionRaport_okresowy_z_pami_ci_fiskalnej_triggered();
    void on_actionRaport_zdarze_z_pami_ci_fiskalnej_triggered();
    void on_actionRaport_dokument_w_sprzeda_y_z_pami_ci_fiskalnej_triggered();
    void on_actionRaport_certyfikat_w_z_pami_ci_fiskalnej_triggered();
    void on_actionEksport_podpis_w_plik_w_triggered();

private:
    // Binds the report actions the form leaves unbound (setupViews).
    void setupReportActions();
    // The rows' documents in list order, rows without a path left out;
    // logs when none is left.
    QList<QPair<QString, QString>> signedDocuments(const QList<QModelIndex> &rows) const;
    // --- end of the report runs ---

signals:
    void abortSignalled();
    void unmodifyHeader(int which);
    void sectionHandleWasDoubleClicked(QHeaderView *ptr, int logicalIndex);

public slots:
    void changeDevice();
    void setSplitter();
    void scrollToDocument(QModelIndex idx);
    void docSortIndicatorChanged(int logicalIndex, Qt::SortOrder order);
    void onDocsQueryFinished();
    void onDocsQueryError(QString error);
    void selectionChangedForTables(QItemSelection selected, QItemSelection deselected);
    void docItemsCurrentRowChanged(QModelIndex current, QModelIndex previous);
    void sectionHandleDoubleClicked(int logicalIndex);
    void showContextMenuForDocuments(const QPoint &pt);
    void showContextMenuForSale(const QPoint &pt);
    // --- sale-line page (MainWindowSale.cpp) ---
    void saleSortIndicatorChanged(int logicalIndex, Qt::SortOrder order);
    void onSaleQueryFinished();
    void onSaleQueryError(QString error);
    void scrollToSaleItem(QModelIndex idx);
    // --- end of the sale-line page ---

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void on_m_devices_currentItemChanged(QTableWidgetItem *current, QTableWidgetItem *previous);
    void on_m_devices_itemSelectionChanged();
    void on_m_useDates_stateChanged(int state);
    void on_m_useTimes_stateChanged(int state);
    void on_m_useNumbers_stateChanged(int state);
    void on_m_withTotal_stateChanged(int state);
    void on_m_withNip_clicked();
    void on_m_wSyst_stateChanged(int state);
    void on_m_wTrans_stateChanged(int state);
    void on_m_docType_currentIndexChanged(int index);
    void on_m_saleUseDates_stateChanged(int state);
    void on_m_saleUseTimes_clicked();
    void on_m_saleUseNumbers_stateChanged(int state);
    void on_m_saleUseValues_stateChanged(int state);
    void on_m_saleWithNip_clicked();
    void on_m_saleDocType_currentIndexChanged(int index);
    void on_m_summary_clicked();
    void on_actionZako_cz_triggered();
    // Bound by name and deliberately empty: the filter button's menu signal
    // and the status combo need no reaction of their own.
    void on_m_filter_triggered(QAction *action);
    void on_m_docStatus_currentIndexChanged(int index);
    void on_actionUstawienia_triggered(); // MainWindowSettings.cpp

    void on_m_filter_clicked();
    void on_m_docNumMainType_currentIndexChanged(int index);
    void on_m_rstRodzaj_clicked();
    void on_m_rstStatus_clicked();
    void on_m_rstD_clicked();
    void on_m_rstT_clicked();
    void on_m_rstN_clicked();
    void on_m_rstTotal_clicked();
    void on_m_rstNip_clicked();
    void on_m_rstSys_clicked();
    void on_m_rstTransact_clicked();
    void on_m_rstCashier_clicked();
    void on_m_rstPayforms_clicked();
    void on_m_saleRstPayforms_clicked();
    void on_m_rstTAll_clicked();
    // --- sale-line page (MainWindowSale.cpp) ---
    void on_actionTryb_analizy_sprzeda_y_triggered(bool checked);
    void on_m_saleFilter_clicked();
    void on_m_saleQHelp_clicked();
    void on_m_docNumType_currentIndexChanged(int index);
    void on_m_saleRstLineType_clicked();
    void on_m_saleRstDocType_clicked();
    void on_m_saleRstState_clicked();
    void on_m_saleRstVat_clicked();
    void on_m_saleRstName_clicked();
    void on_m_saleRstD_clicked();
    void on_m_saleRstT_clicked();
    void on_m_saleRstN_clicked();
    void on_m_saleRstNIP_clicked();
    void on_m_saleRstValue_clicked();
    void on_m_saleRstCashier_clicked();
    void on_m_saleRstAll_clicked();
    void saleRowsArrived();
    void saleBoundsReady(bool success);
    // --- end of the sale-line page ---

private:
    // The documents result as it streams in: which row to select again and
    // whether the rows mix volume numbers, settled chunk by chunk.
    void updateActionsState();
    void updateSaleActionsState();
    void applyEnabled(const QString &name, bool enabled);
    void applyVisible(const QString &name, bool visible);
    // A sort-indicator change of either list: false when nothing is to be
    // queried (same sort, or a column the statements cannot sort by); else
    // the new sort is kept in the members and the settings.
    bool takeSortIndicator(class QTableView *view, int logicalIndex, Qt::SortOrder order, int sortColumns, int &column,
                           int &sortOrder, const QString &settingsKey);
    static void dropSelection(class QTableView *view);
    void setupListView(class QTableView *view, QAbstractItemModel *model);
    void wireDocumentsList();
    void wireSaleList();
    void showListContextMenu(class QTableView *view, const QPoint &pt, bool documents);
    void showQueryError(const QString &error);
    bool runDocStatistics(const MSqlDatabase &db);
    void resetDateBounds(const QString &minDate, const QString &maxDate);
    void docRowsArrived();
    void walkDocRows();
    void docFirstRows();
    void resetFilterDates();
    void clearListQuery(QAbstractItemModel *sourceModel, bool &preparing, const QString &table);
    struct DocumentFilterFields documentFilterFields() const;
    QVector<int> selectedRows(class QTableView *view) const;
    bool hasDocuments() const;
    // --- sale-line page (MainWindowSale.cpp) ---
    // The open device's receipt and invoice bounds, read once.
    struct SaleBounds
    {
        bool known = false;
        DocRanges ranges;
        QString minDate, maxDate;
    };
    void wireSaleQuery();
    void walkSaleRows();
    void saleFirstRows();
    void finishSalePreparation();
    struct SaleFilterFields saleFilterFields() const;
    ResultRowWalk m_saleWalk;
    SaleBounds m_saleBounds;
    MSqlQuery *m_saleBoundsQuery = nullptr;
    bool m_salePreparePending = false;
    // --- end of the sale-line page ---

    Ui::MainWindow *ui;
    DocItemlistModel *m_docModel = nullptr;
    SaleItemListModel *m_saleModel = nullptr;
    DocumentListProxyModel *m_docProxy = nullptr;
    SaleListProxyModel *m_saleProxy = nullptr;
    ResultRowWalk m_docWalk;
    // The frame placed by restoreWindowPlacement, applied again once the
    // first expose shows the real decoration; a window stored maximised is
    // maximised then.
    QRect m_placedFrame;
    QSize m_placedDecoration;
    bool m_placementPending = false;
    bool m_maximisePending = false;
    // The form's minimum size: the window's is this or what its layout needs
    // with the fonts and captions in use, whichever is larger, but never more
    // than the available area of its screen (the filter panels give way).
    QSize m_formMinimum;
    // The screen whose area bounds the window: the one the placement chose,
    // then the one the window moves to.
    QPointer<QScreen> m_fitScreen;
    bool m_screenWatched = false;
    void fitMinimumSize();
    void fitToScreen(QScreen *screen);
    void watchScreen();
    QSize layoutNeed() const;
    QSize roomOnScreen() const;
    void fitFieldMinimumWidths();

    // --- device list and device actions (MainWindowDevices.cpp) -------------
public:
    // Rebuilds "m_devices" and m_deviceNames from the disk cache (rescanned
    // when asked), keeps the current device and refreshes the state.
    void fillDevicesTable(bool rescan);
    void changeDeviceName();
    void editCommSettings();
    // Asks, then rebuilds the device's "documents.db" from its archive on a
    // worker; true when the worker was started. followUp: 0 refill the list,
    // 1 open the device, 2 read it again afterwards.
    bool regenerateDatabase(const QString &uniq, const QString &reason, int followUp);
    // Whether the device's "documents.db" may be read now. When a writer
    // (another copy of the program, or this one's) holds the folder, a write
    // cut off there cannot be settled, or the database cannot be read now,
    // the user is told so; a database proved unusable is offered a rebuild
    // (followUp as for regenerateDatabase). For a re-read (followUp 2) a
    // folder where nothing opens is ready: the readout replaces it.
    bool deviceDatabaseReady(const QString &folder, const QString &uniq, int followUp);
    // The unique number of a fiscal-memory description ("ECR_DATA.DAT") or a
    // medium description ("MEDIUM.DAT", "TRAVEK.DAT"); empty on any failure.
    static QString getUniqFromECR(const QString &path);
    static QString getUniqFromPD(const QString &path);
    void exportDevice(int row);
    // Verifies the listed (date text, archive entry) documents of the device,
    // every file when the list is empty.
    void verifyData(const R7KELDiskCacheItem &item, const QVector<QPair<QString, QString>> &files);
    void deleteDevice();
    // The device the device actions work on: the folder of the current row
    // of "m_devices" (empty without one), and its cached item; false, after
    // the warning that its folder is gone, when the cache does not hold it.
    QString currentDeviceFolder() const;
    bool currentDeviceItem(R7KELDiskCacheItem &item);
    // For tests: the hidden device-information query talks to `calls` (not
    // owned) instead of the cash-register library; nullptr restores it.
    void setDeviceQueryCalls(R7CashProtocolCalls *calls) { m_deviceQueryCalls = calls; }

public slots:
    void resizeDevicesColumns();
    void onDeviceSectionClicked(int logicalIndex);
    void onDevicesViewcustomContextMenuRequested(QPoint pos);
    void rereadDevice();
    void onSideloadDone(QString error, int mode);
    void onSideloadDoneNoOk(QString error, int mode);
    void onSideloadDoneWithData(QString error, int mode, std::shared_ptr<R7KELFiscalDumpHandler> data);
    void onArchiveExported(bool ok, QString message);
    void onDataVerified(bool ok, QString message, QStringList errors);

private slots:
    void on_m_devices_itemActivated(QTableWidgetItem *item);
    void on_m_devfilter_returnPressed();
    void on_m_filterdev_clicked();
    void on_m_clearfilterdev_clicked();
    void on_actionZmie_nazw_urz_dzenia_triggered();
    void on_actionZmie_ustawienia_komunikacji_triggered();
    void on_actionOdczytaj_nowe_urz_dzenie_triggered();
    void on_actionOdczytaj_ponownie_triggered();
    void on_actionOdczytaj_dane_o_urz_dzeniu_triggered();
    void on_actionZa_aduj_pami_fiskaln_z_plik_w_triggered();
    void on_actionImportuj_dane_z_achiwum_triggered();
    void on_actionRegeneruj_baz_danych_dokument_w_z_archiwum_triggered();
    void on_actionEksportuj_dane_urz_dzenia_jako_archiwum_triggered();
    void on_actionWeryfikuj_podpisy_plik_w_triggered();
    void on_actionUsu_urz_dzenie_triggered();
    void on_actionOdczytaj_numer_fabryczny_triggered();
    void on_actionSumy_kontrolne_w_pami_ci_fiskalnej_triggered();
    void on_actionO_Aplikacji_triggered();

private:
    void setupDeviceList();
    // The one way a device worker starts: waiting dialog, a thread of the
    // window's runner, `done` on its ready signal, abort through the dialog.
    template <typename Worker, typename... ReadyArgs>
    void startDeviceWorker(Worker *worker, void (Worker::*ready)(ReadyArgs...),
                           void (MainWindow::*done)(ReadyArgs...), void (Worker::*entry)(), bool abortable);
    void sideloadFinished(const QString &error, int mode, bool reportSuccess, const R7KELFiscalDumpHandler *handler);
    // Closes the open device when its data (by number or folder) is about to
    // be removed, replaced or read again.
    void releaseOpenDevice(const QString &uniq, const QString &folder);
    // The current device's fiscal memory as loadFiscalMemory gives it.
    void withCurrentFiscalMemory(std::function<void(std::shared_ptr<R7fm>)> then);
    R7CashProtocolCalls *m_deviceQueryCalls = nullptr;
    // Every background job of the window runs on a thread of this runner,
    // which ends them (bounded) before the window goes.
    std::unique_ptr<R7WorkerRunner> m_runner;
    // Shows the waiting dialog, painted before a job starts.
    void showWaiter();
    // What the running sideloader left out, shown in place of its success message.
    QString m_sideloadNotice;
    // Keeps the notice of `loader` (a run that is about to start) for its end.
    void keepSideloadNotice(R7KELSideloader *loader);
    // Another copy of the program may write a device while this one reads it
    // (verifies, exports, reports, opens a document): its archive is then in
    // the middle of the write, and what cannot be read there is not damaged.
    // beginDeviceAction tells the user, before the action, that a writer
    // holds the folder, and returns false; else it remembers the folder and
    // its archive's stamp. endDeviceAction forgets them at the action's end;
    // when the action failed and a writer holds the folder now, or has
    // written the archive since the action began, it tells the user so in
    // place of the failure and returns true. An action that reads nothing
    // of the folder forgets them as it starts.
    bool beginDeviceAction(const QString &folder);
    bool endDeviceAction(bool failed);
    QString m_actionFolder;
    R7ArchiveStamp m_actionStamp;
    // The archive's stamp when the fiscal memory the tracker's handler holds
    // was rebuilt from it: a handler of an archive written since is not used.
    R7ArchiveStamp m_handlerStamp;
    // --- end of the device list block -----------------------------------------
};

// The document view's step to a neighbouring row of the documents list:
// selects row `row` (a row of the source model, which has the view's order)
// and gives its (date text, file path). False when window is not a MainWindow
// or the row does not exist.
R7KENGINE_EXPORT bool documentNeighbour(int row, QObject *window, QPair<QString, QString> *entry, int *recordIndex);

// The same step in the sale-line list: the entry is (the line's document
// date as text, sale.filepath) and the record index the line's sale.recidx.
R7KENGINE_EXPORT bool saleNeighbour(int row, QObject *window, QPair<QString, QString> *entry, int *recordIndex);
