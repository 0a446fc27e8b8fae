// The main window's reports on a device's fiscal memory (also a virtual
// device's, rebuilt from its journal), the signature listing and check, and
// the one way every report run of the window starts: preview file, parameters,
// the worker on a thread of its own behind the waiter, its end in onReportDone.
#include "MainWindow.h"

#include "DBErrorDialog.h"
#include "R7CacheArchive.h"
#include "R7KELAsyncReports.h"
#include "R7KELDiskCache.h"
#include "R7KELDiskCacheItem.h"
#include "R7KELFiscalDumpHandler.h"
#include "R7KELFiscalMemoryLoader.h"
#include "R7KELReportParamsDialog.h"
#include "R7KELSideloader.h"
#include "R7KelApp.h"
#include "R7Log.h"
#include "R7Settings.h"
#include "R7UserPrompts.h"
#include "R7WorkerRunner.h"
#include "ReportParamsDialog.h"
#include "WaiterDialog.h"
#include "ui_MainWindow.h"

#include <R7fm.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryFile>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace {

// Null without an application object, so callers test the result before they use it.
R7KELDiskCache *diskCache()
{
    R7KelApp *app = R7KelApp::current();
    return app ? app->diskCache() : nullptr;
}

void warn(QWidget *parent, const QString &text)
{
    R7UserPrompts::warning(parent, QStringLiteral("Błąd"), text);
}

// Lets the waiter paint (or go) without taking a click meant for the window
// behind it: a second click must not start a second run.
void settleEvents()
{
    // Clicks and keys stay in the queue for later, but timers and queued signals do run inside
    // this call. Callers must have their state in order before they come here.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Kept as UTF-8 bytes, so it has to be read with fromUtf8 before the folder is put in for %1.
const char kFolderGone[]
    = "Nie można odnaleźć danych urządzenia w oczekiwanej lokalizacji: %1. Prawdopodnie usunięto katalog.";

} // namespace

// --- report runs ---------------------------------------------------------------

bool MainWindow::reservePreviewFile(R7KELReportParams &params)
{
    // The empty file stays on disk: its name is taken from now until the
    // application ends (another process cannot take it in between), and the
    // worker renames the finished PDF over it.
    QTemporaryFile file(QStringLiteral("kel_report_XXXXXX.pdf"));
    // Without this the file would be deleted with the local object on return, and its name would
    // be free again.
    file.setAutoRemove(false);
    // Opening is what creates the file and fills in the X signs, so the name can be asked for
    // after this point and not before.
    if (!file.open()) {
        warn(this, QStringLiteral("Nie można utworzyć pliku tymczasowego raportu."));
        return false;
    }
    // The template names no folder, so the file is made in the current working directory. The
    // absolute path stays right if that directory changes while the worker runs.
    const QString name = QFileInfo(file.fileName()).absoluteFilePath();
    file.close();
    params.outputPath = name;
    // Hands the name to the application's list of temporary files; without an application object
    // the file is left where it is.
    if (R7KelApp *app = R7KelApp::current())
        app->addTemporaryFile(name);
    return true;
}

// Without an application object both fields keep the values they had. The font is left alone on
// request, as for the signature listing, which goes to a text file.
void MainWindow::setReportFontAndPlace(R7KELReportParams &params, bool font)
{
    R7KelApp *app = R7KelApp::current();
    if (!app)
        return;
    if (font)
        params.setFontName(app->settings().fontName(false));
    params.placeName = app->settings().reportPlace();
}

// Sets the worker up completely and connects its signals before the start: afterwards it works on
// another thread, and a signal sent before its connection would be lost. Fiscal memory and archive
// are optional and handed over when given.
void MainWindow::startReportWorker(const R7KELReportParams &params, std::shared_ptr<R7fm> fiscalMemory,
                                   bool storeParams, std::unique_ptr<R7CacheArchive> archive)
{
    // Made without a parent, since Qt does not move an object that has one to another thread.
    auto *worker = new R7KELAsyncReports;
    if (fiscalMemory)
        worker->setFiscalMemory(std::move(fiscalMemory));
    if (archive)
        worker->setArchive(std::move(archive));
    worker->setParams(params);
    R7KelApp *app = R7KelApp::current();
    worker->setDebugGraphics(app && app->settings().debugGraphics());
    // onReportDone reads the output mode and path from this field. A caller that passes false must
    // have filled it itself before the call.
    if (storeParams)
        lastReportParams = params;
    showWaiter();
    // The receiver lives on the window's thread, so a signal sent from the worker's thread is
    // queued and onReportDone runs where widgets may be touched.
    connect(worker, &R7KELAsyncReports::ready, this, &MainWindow::onReportDone);
    if (m_waiter) {
        // Queued, so that the waiter is changed on its own thread although the progress comes from
        // the worker's.
        connect(worker, &R7KELAsyncReports::progress, m_waiter, &WaiterDialog::progress, Qt::QueuedConnection);
        connect(worker, &R7KELAsyncReports::enableAbort, m_waiter, &WaiterDialog::enableAbort,
                Qt::QueuedConnection);
        connect(m_waiter, &WaiterDialog::abortSignalled, worker, &R7KELAsyncReports::abortReport,
                Qt::QueuedConnection);
    }
    // abortReport only sets the worker's atomic flag: safe from this thread.
    connect(this, &MainWindow::abortSignalled, worker, &R7KELAsyncReports::abortReport, Qt::DirectConnection);
    // The runner gets the work to do, the way to abort it and the signal that marks its end.
    m_runner->start(
        worker, [worker] { worker->do_process(); }, [worker] { worker->abortReport(); }, &R7KELAsyncReports::ready);
}

// The end of every run started by startReportWorker, good or bad. The waiter is hidden and the
// events are settled first, so the message or the preview does not appear beneath it.
void MainWindow::onReportDone(QString error)
{
    if (m_waiter)
        m_waiter->hide();
    settleEvents();
    // The argument tells whether the run failed. When the call returns true, nothing more is shown
    // here: no error, no preview and no message of success.
    if (endDeviceAction(!error.isEmpty()))
        return;
    if (!error.isEmpty()) {
        warn(this, QStringLiteral("Błąd wykonania raportu: %1").arg(error));
        return;
    }
    // The field is shared by all runs, so it must still hold the parameters of the run that has
    // just ended.
    if (lastReportParams.outputMode == 3) {
        // Without a PDF viewer the desktop opens nothing: the file stays
        // until the program ends, for the user to open it by hand.
        const QString file = QDir::toNativeSeparators(QFileInfo(lastReportParams.outputPath).absoluteFilePath());
        R7UserPrompts::openLocalPath(this, lastReportParams.outputPath,
                                     QStringLiteral("Nie można otworzyć podglądu raportu. Raport zapisano w pliku:\n%1\n"
                                                    "Plik zostanie usunięty po zamknięciu aplikacji.")
                                         .arg(file));
        return;
    }
    R7UserPrompts::information(this, QStringLiteral("Raport"), QStringLiteral("Raport gotowy."));
}

// --- fiscal-memory reports -----------------------------------------------------

void MainWindow::setupReportActions()
{
    // These three slots do not carry Qt's on_object_signal names, by which the other actions are
    // connected, so they need explicit connections.
    connect(ui->actionRaport_okresowy_ulg_biletowych, &QAction::triggered, this, &MainWindow::raportUlgBiletowych);
    connect(ui->actionRaport_okresowy_wirtualne, &QAction::triggered, this, &MainWindow::virtualFiscalPeriodReports);
    connect(ui->actionRaport_zdarzen_wirtualne, &QAction::triggered, this, &MainWindow::virtualFiscalEventsReports);
}

namespace {

// True for a valid model; otherwise the warning, with the cache's error in
// place of the model's when there is one.
bool readable(QWidget *parent, const R7fm *fm, const QString &loadError)
{
    // The validity test guards against a null model first, so callers may pass what they got from
    // a failed load.
    if (fm && fm->isValid())
        return true;
    // The cache's error wins, then the errors the model found. With no model and no cache error
    // the text is empty, and the warning names no cause.
    const QString text = !loadError.isEmpty() ? loadError : fm ? fm->errorsDetected() : QString();
    warn(parent, QStringLiteral("Nie można odczytać danych pamięci fiskalnej: %1.").arg(text));
    return false;
}

} // namespace

// Returns as soon as the loader has been started. The continuation runs later on the window's
// thread, and just for a valid model; after a refusal or a failed load it is not called, so it
// must not hold clean-up work.
void MainWindow::loadFiscalMemory(const R7KELDiskCacheItem &item, bool withSales,
                                  std::function<void(std::shared_ptr<R7fm>)> then)
{
    R7KELDiskCache *cache = diskCache();
    const QString folder = cache ? cache->getPathByUniq(item.uniq) : QString();
    if (!beginDeviceAction(folder))
        return;
    // The loader gets a bare pointer to the cache's catalog, so the cache has to outlive the run.
    auto *loader = new R7KELFiscalMemoryLoader(folder, cache ? &cache->catalog() : nullptr, withSales);
    showWaiter();
    // The window is the context object, so the lambda runs on its thread and is dropped if the
    // window is gone. The continuation is moved into the lambda, because this function has
    // returned by then.
    connect(loader, &R7KELFiscalMemoryLoader::ready, this,
            [this, then = std::move(then)](std::shared_ptr<R7fm> model, QString error) {
                // Gone at once, not after the waiter's least showing time: a
                // dialog or a warning follows straight away, and a report's
                // own run shows the waiter again.
                if (m_waiter)
                    m_waiter->setVisible(false);
                settleEvents();
                // The archive has been read: a report from the model reads
                // nothing more of the folder.
                if (endDeviceAction(!model || !model->isValid()))
                    return;
                if (readable(this, model.get(), error))
                    then(std::move(model));
            });
    // Reading the archive cannot be aborted; a closing window waits for it.
    m_runner->start(
        loader, [loader] { loader->run(); }, {}, &R7KELFiscalMemoryLoader::ready);
}

// Starts from the device chosen in the list and does nothing without one. Kind 4 is the one that
// has the sales loaded as well; the others leave them out.
void MainWindow::runFiscalMemoryReport(int kind)
{
    R7KELDiskCacheItem item;
    if (!ui->m_devices->currentItem() || !currentDeviceItem(item))
        return;
    loadFiscalMemory(item, kind == 4,
                     [this, kind](std::shared_ptr<R7fm> model) { runReportOnFiscalMemory(std::move(model), kind); });
}

// Shared by the models from the cache and those rebuilt for virtual devices. The model must not be
// null: both ways here pass through readable first. The order is the fiscal check, the dialog, the
// preview file and then the start.
void MainWindow::runReportOnFiscalMemory(std::shared_ptr<R7fm> model, int kind)
{
    if (!model->isFiscal()) {
        warn(this, QStringLiteral("Urządzenie jest w trybie niefiskalnym."));
        return;
    }
    R7KELReportParams params;
    {
        R7KelApp *app = R7KelApp::current();
        // The dialog works on a bare pointer to the model. The block ends its life before the
        // model is handed to the worker.
        R7KELReportParamsDialog dialog(this, app ? &app->settings() : nullptr);
        dialog.setup(model.get(), kind);
        if (R7UserPrompts::current().execDialog(dialog) != QDialog::Accepted)
            return;
        params = dialog.params();
    }
    if (params.outputMode == 3 && !reservePreviewFile(params))
        return;
    // Comes after the dialog because its result replaces the whole parameter object: a font or
    // place set earlier would be lost.
    setReportFontAndPlace(params, true);
    const R7DeviceDescription device = model->getThisDevice();
    const R7KELFiscalDumpHandler &handler = m_archiveTracker.handler();
    // Cashier, register and header text are filled in for a virtual device, and just while the
    // window's journal handler holds valid data.
    if (device.isVirtual() && handler.isValid()) {
        params.cashier = handler.cashier();
        params.registerId = handler.registerId();
        params.headerText = handler.header();
    }
    // Stored here, after the preview file has its name and before the device description is added.
    // That is why the start below passes false for storing.
    lastReportParams = params;
    params.deviceDescription = device;
    startReportWorker(params, std::move(model), false);
}

// Runs like runFiscalMemoryReport, but with the plain output dialog, without sales and without the
// test for fiscal mode.
void MainWindow::runCertificatesReport()
{
    R7KELDiskCacheItem item;
    if (!ui->m_devices->currentItem() || !currentDeviceItem(item))
        return;
    loadFiscalMemory(item, false, [this](std::shared_ptr<R7fm> model) {
        R7KELReportParams params;
        {
            ReportParamsDialog dialog(this);
            dialog.setOptions(false, false);
            if (R7UserPrompts::current().execDialog(dialog) != QDialog::Accepted)
                return;
            params = dialog.params();
        }
        if (params.outputMode == 3 && !reservePreviewFile(params))
            return;
        setReportFontAndPlace(params, true);
        params.reportType = 3;
        params.documents.clear();
        lastReportParams = params;
        // Has to be read before the next statement, which moves the model away and leaves this
        // pointer empty.
        params.deviceDescription = model->getThisDevice();
        startReportWorker(params, std::move(model), false);
    });
}

void MainWindow::on_actionRaport_okresowy_z_pami_ci_fiskalnej_triggered()
{
    runFiscalMemoryReport(0);
}

void MainWindow::on_actionRaport_zdarze_z_pami_ci_fiskalnej_triggered()
{
    runFiscalMemoryReport(1);
}

void MainWindow::on_actionRaport_dokument_w_sprzeda_y_z_pami_ci_fiskalnej_triggered()
{
    runFiscalMemoryReport(4);
}

void MainWindow::raportUlgBiletowych()
{
    runFiscalMemoryReport(10);
}

void MainWindow::on_actionRaport_certyfikat_w_z_pami_ci_fiskalnej_triggered()
{
    runCertificatesReport();
}

// --- virtual devices -----------------------------------------------------------

void MainWindow::virtualFiscalPeriodReports()
{
    runVirtualFiscalReport(0);
}

void MainWindow::virtualFiscalEventsReports()
{
    runVirtualFiscalReport(1);
}

// Takes one of two ways: the journal data already read for the open device is used when it matches
// the folder and its present stamp; otherwise the user is asked and a loader rebuilds it in the
// background.
void MainWindow::runVirtualFiscalReport(int desiredType)
{
    R7KELDiskCacheItem item;
    if (!ui->m_devices->currentItem() || !currentDeviceItem(item))
        return;
    const QString folder = currentDeviceFolder();
    if (!beginDeviceAction(folder))
        return;
    // Rebuilt from the archive as it is now, not as it was before another
    // copy of the program wrote it.
    if (!m_devicePath.isEmpty() && folder == m_devicePath && m_archiveTracker.handler().isValid()
        && m_handlerStamp == m_actionStamp) {
        endDeviceAction(false); // the report reads the rebuilt model, not the archive
        fiscalReportFMVirtual(desiredType);
        return;
    }
    // No is the default button, so a hasty Enter does not start the long rebuild.
    if (R7UserPrompts::question(this, QStringLiteral("Pytanie"),
                                QStringLiteral("Brak danych fiskalnych w pamięci podręcznej. Czy wykonać generację "
                                               "danych fiskalnych z bazy danych?\n\nOperacja może być czasochłonna "
                                               "i nie może być przerwana."),
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    R7KelApp *app = R7KelApp::current();
    auto *loader = new R7KELSideloader;
    loader->setDiskCache(app->diskCache());
    loader->setArchiveLoads({{folder, R7KELDiskCacheItem()}});
    loader->setDataDirectory(app->dataDirectory());
    loader->setProcessMode(3);
    // The wish travels with the loader, as this function returns long before the rebuild ends:
    // type 0 becomes follow-up mode 3 and type 1 becomes 4. Another value leaves the mode unset.
    if (desiredType == 0)
        loader->setFollowUpMode(3);
    else if (desiredType == 1)
        loader->setFollowUpMode(4);
    showWaiter();
    connect(loader, &R7KELSideloader::ready, this, &MainWindow::onSideloadDone);
    connect(loader, &R7KELSideloader::readyWithData, this, &MainWindow::onSideloadDoneWithData);
    connect(loader, &R7KELSideloader::progress, m_waiter, &WaiterDialog::progress, Qt::QueuedConnection);
    // A direct connection runs abortWork on this thread while do_process is busy. A queued one
    // would wait for the loader's thread to get back to its events, so abortWork has to bear a
    // call from outside.
    connect(m_waiter, &WaiterDialog::abortSignalled, loader, &R7KELSideloader::abortWork, Qt::DirectConnection);
    // A successful rebuild ends with readyWithData alone: it ends the thread too.
    m_runner->start(
        loader, [loader] { loader->do_process(); }, [loader] { loader->abortWork(); }, &R7KELSideloader::ready,
        &R7KELSideloader::readyWithData);
}

// Builds the model from the journal handler and goes on like a report from the cache. Invalid data
// ends it with a warning, whereas errors in valid data are listed and the report still follows.
void MainWindow::fiscalReportFMVirtual(int desiredType)
{
    R7KELFiscalDumpHandler &handler = m_archiveTracker.handler();
    if (!handler.isValid()) {
        warn(this, QStringLiteral("Odczytane dane nie stanowią poprawnych danych fiskalnych"));
        return;
    }
    if (!handler.errors().isEmpty()) {
        // The lines name archive entries and device data: outside text.
        QStringList lines;
        // One place more than there are errors, for the heading. The heading keeps its markup,
        // while the error lines are escaped so that a sign such as < in them shows as text.
        lines.reserve(handler.errors().size() + 1);
        lines << QStringLiteral("<span style='color:red; font-weight:bold;'>Wykryto błędy w danych. W przypadku "
                                "wykonania raportu nie ma gwarancji poprawności uzyskanego raportu.</span><br/>");
        for (const QString &line : qAsConst(handler.errors()))
            lines << line.toHtmlEscaped();
        DBErrorDialog::showMessage(this, QStringLiteral("Błąd weryfikacji danych"), lines, true);
    }
    // Rebuilt here: no cache error belongs to the model.
    std::shared_ptr<R7fm> model(handler.toFiscalMemory());
    // A null or invalid model ends here with the warning from readable, which keeps the promise
    // that runReportOnFiscalMemory gets a usable one.
    if (readable(this, model.get(), QString()))
        runReportOnFiscalMemory(std::move(model), desiredType);
}

// --- signatures ----------------------------------------------------------------

QList<QPair<QString, QString>> MainWindow::signedDocuments(const QList<QModelIndex> &rows) const
{
    // The pairs follow the sorted order, and the removal keeps it: paths a, empty, b leave a, b.
    // An empty result is logged here, so the callers can stop without a word.
    QList<QPair<QString, QString>> documents = documentsOfRows(sortedSelection(rows));
    // A row without a path names no document.
    documents.erase(std::remove_if(documents.begin(), documents.end(),
                                   [](const QPair<QString, QString> &d) { return d.second.isEmpty(); }),
                    documents.end());
    if (documents.isEmpty())
        R7LOG(10) << "Missing paths, bailing out.";
    return documents;
}

// Writes the signature listing to a text file the user names. The output mode is fixed, so no
// output dialog is shown, and a cancelled file dialog starts no run.
void MainWindow::docSignExport(const QList<QModelIndex> &rows)
{
    const QList<QPair<QString, QString>> documents = signedDocuments(rows);
    // The list is tested first, so no device action begins when there is nothing to export.
    if (documents.isEmpty() || !beginDeviceAction(m_devicePath))
        return;
    R7KELReportParams params;
    params.outputMode = 2;
    R7KelApp *app = R7KelApp::current();
    QString folder = app ? app->settings().exportFolder() : QString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QString name = R7UserPrompts::getSaveFileName(this, QStringLiteral("Podaj nazwę pliku dla podpisów:"),
                                                  QDir(folder).filePath(QStringLiteral("podpisy.txt")),
                                                  QStringLiteral("Pliki tekstowe (*.txt)"));
    if (name.isEmpty())
        return;
    // Save dialogs here do not add the filter's suffix.
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".txt");
    params.outputPath = name;
    setReportFontAndPlace(params, false);
    params.reportType = 6;
    params.documents = documents;
    params.deviceFolder = m_devicePath;
    params.deviceDescription = m_deviceDescription;
    params.uniqueNumber = m_deviceUniq;
    // The parameters are stored by the call, so onReportDone sees output mode 2 and shows the
    // message of success, not a preview.
    startReportWorker(params, nullptr, true);
}

void MainWindow::on_actionEksport_podpis_w_plik_w_triggered()
{
    const QItemSelectionModel *selection = ui->m_documents->selectionModel();
    const QModelIndexList rows = selection ? selection->selectedRows(0) : QModelIndexList();
    if (!rows.isEmpty())
        docSignExport(rows);
}

// Checks the documents, the device's folder and the user's consent in that order, then leaves the
// work to verifyData. No run starts if one of them fails.
void MainWindow::docSignVerify(const QList<QModelIndex> &rows)
{
    const QList<QPair<QString, QString>> documents = signedDocuments(rows);
    if (documents.isEmpty())
        return;
    R7KELDiskCache *cache = diskCache();
    // A default item has an empty path, and so it stands for both a missing cache and a folder the
    // cache does not find. The test below catches the two alike.
    const R7KELDiskCacheItem item = cache ? cache->getItemByPath(m_devicePath) : R7KELDiskCacheItem();
    if (item.path.isEmpty()) {
        warn(this, QString::fromUtf8(kFolderGone).arg(m_devicePath));
        return;
    }
    if (!beginDeviceAction(item.path))
        return;
    // The hint that it may take long starts at 500 documents; with 499 the question goes without
    // it.
    const QString note = documents.size() >= 500 ? QStringLiteral("\nOperacja może być długotrwała.") : QString();
    if (R7UserPrompts::question(this, QStringLiteral("Pytanie"),
                                QStringLiteral("Czy rozpocząć weryfikację kryptograficzną wybranych plików danych\n"
                                               "dla urządzenia o numerze unikatowym: %1?%2")
                                    .arg(item.uniq, note),
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton)
        != QMessageBox::Yes)
        return;
    // The item from the cache goes along, so the check works on the same device the question
    // named. The list is copied into a vector for the call.
    verifyData(item, QVector<QPair<QString, QString>>(documents.begin(), documents.end()));
}
