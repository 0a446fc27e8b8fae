// The main window's document viewer: a list row activated opens the stored
// document it names, after the device's cache archive was opened once on a
// worker thread; the archive stays open for the next activation.
#include "MainWindow.h"

#include "DocumentViewDialog.h"
#include "R7KELOpenArchiveThreaded.h"
#include "R7KelApp.h"
#include "R7ListColumns.h"
#include "R7Log.h"
#include "R7UserPrompts.h"
#include "R7WorkerRunner.h"
#include "WaiterDialog.h"
#include "ui_MainWindow.h"

#include <QAbstractProxyModel>
#include <QCoreApplication>
#include <QDir>
#include <QItemSelectionModel>
#include <QTableView>

#include <algorithm>

namespace {

// Unwraps one proxy layer. An index whose model is no proxy comes back as it is, and so does an
// invalid one, since its model is null and the cast then yields null; callers test isValid() on
// the result.
QModelIndex toSource(const QModelIndex &index)
{
    const auto *proxy = qobject_cast<const QAbstractProxyModel *>(index.model());
    return proxy ? proxy->mapToSource(index) : index;
}

// Empty when the running application object is not an R7KelApp.
QString viewerFontName()
{
    auto *app = qobject_cast<R7KelApp *>(QCoreApplication::instance());
    return app ? app->settings().fontName(false) : QString();
}

} // namespace

// A selection comes in no promised order, while openViewerOnList opens the first document of the
// result. Sorting makes that the topmost row: rows 7, 2, 4 open row 2. The list is taken by value,
// so the caller's stays as it was.
QModelIndexList MainWindow::sortedSelection(QModelIndexList indexes)
{
    std::stable_sort(indexes.begin(), indexes.end(), [](const QModelIndex &a, const QModelIndex &b) {
        return a.row() != b.row() ? a.row() < b.row() : a.column() < b.column();
    });
    return indexes;
}

// Gives one (date, path) pair per valid row, in the order given and with repeated paths kept.
// R7ListColumns numbers are looked up in the source model, so each row is mapped first.
QList<QPair<QString, QString>> MainWindow::documentsOfRows(const QModelIndexList &rows) const
{
    QList<QPair<QString, QString>> documents;
    for (const QModelIndex &row : rows) {
        const QModelIndex source = toSource(row);
        if (!source.isValid())
            continue;
        const QAbstractItemModel *model = source.model();
        documents.append(qMakePair(model->index(source.row(), R7ListColumns::DocDocDate).data().toString(),
                                   model->index(source.row(), R7ListColumns::DocFilePath).data().toString()));
    }
    return documents;
}

// Several rows can name one file. Its path is listed once, at its first row, while each row adds
// its record number: paths A, A, B with records 3, 5, 1 give documents A, B and records A={3,5},
// B={1}.
QList<QPair<QString, QString>> MainWindow::saleDocumentsOfRows(const QModelIndexList &rows,
                                                              QMap<QString, QSet<int>> *records) const
{
    QList<QPair<QString, QString>> documents;
    QSet<QString> seen;
    for (const QModelIndex &row : rows) {
        const QModelIndex source = toSource(row);
        if (!source.isValid())
            continue;
        const QAbstractItemModel *model = source.model();
        const QString path = model->index(source.row(), R7ListColumns::SaleFilePath).data().toString();
        if (!seen.contains(path)) {
            seen.insert(path);
            documents.append(qMakePair(model->index(source.row(), R7ListColumns::SaleDocDate).data().toString(), path));
        }
        // Outside the test for a seen path, or a file's second and later rows would lose their
        // record numbers.
        if (records)
            (*records)[path].insert(model->index(source.row(), R7ListColumns::SaleRecIdx).data().toInt());
    }
    return documents;
}

void MainWindow::on_m_documents_activated(const QModelIndex &index)
{
    openViewerOnList(ui->m_documents, index, false);
}

// The selection wins over the activated index, which serves only when no row is selected. The
// request built here waits in m_pendingView until showDocument has an open archive.
void MainWindow::openViewerOnList(QTableView *view, const QModelIndex &index, bool sale)
{
    // Counts only rows selected across all their columns; a single selected cell gives an empty
    // list.
    QModelIndexList rows = view->selectionModel() ? view->selectionModel()->selectedRows(0) : QModelIndexList();
    if (!index.isValid() && rows.isEmpty())
        return;
    if (rows.isEmpty())
        rows << index;
    QMap<QString, QSet<int>> records;
    const QList<QPair<QString, QString>> documents =
        sale ? saleDocumentsOfRows(sortedSelection(rows), &records) : documentsOfRows(sortedSelection(rows));
    // Only the first document goes into the request, so an empty path there ends the action
    // whatever the later rows hold.
    if (documents.isEmpty() || documents.first().second.isEmpty()) {
        R7LOG(10) << "Missing paths, bailing out.";
        return;
    }
    auto request = std::make_unique<DocumentViewRequest>();
    request->date = documents.first().first;
    request->path = documents.first().second;
    request->deviceFolder = m_devicePath;
    request->device = m_deviceDescription;
    request->textMode = false;
    // Row and count both refer to the view's own model, after a proxy's sorting or filtering, not
    // to source rows.
    request->index = index.row();
    request->count = view->model() ? view->model()->rowCount() : 0;
    // An empty set for the plain document list, which never fills the map.
    request->records = records.value(request->path);
    request->neighbour = sale ? saleNeighbour : documentNeighbour;
    request->owner = this;
    request->fontName = viewerFontName();
    m_pendingView = std::move(request);
    showDocument();
}

// Needs a request in m_pendingView. With a current archive cached the viewer runs at once;
// otherwise a worker opens the archive and onArchiveOpened carries on. A begun device action is
// ended on both ways, here or there.
void MainWindow::showDocument()
{
    if (!m_pendingView)
        return;
    if (!beginDeviceAction(m_devicePath)) {
        m_pendingView.reset();
        return;
    }
    // An archive that another copy of the program has written since it was
    // opened is opened again: its old directory lacks what was added.
    if (m_archiveTracker.hasZip()
        && (m_archiveTracker.zipPath() != QDir(m_devicePath).absolutePath() || !m_archiveTracker.isCurrent())) {
        R7LOG(10) << "Unloading cached archive....";
        m_archiveTracker.reset();
    }
    // Asked again because the check above may just have dropped the archive.
    if (m_archiveTracker.hasZip()) {
        endDeviceAction(false);
        runPendingView();
        return;
    }
    if (m_waiter)
        m_waiter->show();
    // Lets the waiter paint before the work starts.
    QCoreApplication::processEvents();
    auto *opener = new R7KELOpenArchiveThreaded;
    // Connected before the start, so the result cannot be missed. The worker gets its folder as a
    // copied string and reads no member of the window.
    connect(opener, &R7KELOpenArchiveThreaded::ready, this, &MainWindow::onArchiveOpened);
    // Opening cannot be aborted: it only reads the archive's directory.
    m_runner->start(
        opener, [opener, path = QDir(m_devicePath).absolutePath()] { opener->onStartup(path); }, {},
        &R7KELOpenArchiveThreaded::ready);
}

// Second half of showDocument, back in the window once the worker is done. It ends the device
// action, then either takes over the opened archive and runs the waiting request, or drops the
// request and warns.
void MainWindow::onArchiveOpened(bool ok, R7KELArchiveTracker tracker)
{
    if (m_waiter)
        m_waiter->hide();
    QCoreApplication::processEvents();
    // A true result drops the request without the warning below.
    if (endDeviceAction(!ok || !tracker.hasZip())) {
        m_pendingView.reset();
        return;
    }
    if (ok && tracker.hasZip()) {
        // Only the archive and its media: the window's own fiscal dump handler
        // may hold a rebuilt fiscal memory that a fresh one would throw away.
        if (m_archiveTracker.zip() != tracker.zip()) {
            // Reset first, so that media of the former archive do not stay beside the new one.
            m_archiveTracker.reset();
            m_archiveTracker.setZip(tracker.sharedZip(), tracker.stamp());
            for (const R7KELTravekDat &medium : tracker.media())
                m_archiveTracker.addMedium(medium);
        }
        if (m_pendingView)
            runPendingView();
        return;
    }
    // Copied before the reset, which destroys the request holding it.
    const QString folder = m_pendingView ? m_pendingView->deviceFolder : QString();
    m_pendingView.reset();
    R7UserPrompts::warning(this, QStringLiteral("Błąd"),
                           QStringLiteral("Nie można otworzyć pliku archiwum danych w ścieżce: %1").arg(folder));
}

// Callers make sure that m_pendingView is set and the archive is loaded; the request is used here
// without a test.
void MainWindow::runPendingView()
{
    // Taken first: whatever the viewer does, the request is gone afterwards.
    const std::unique_ptr<DocumentViewRequest> request = std::move(m_pendingView);
    // Borrowed from the window, not copied: the archive stays cached after the viewer closes.
    request->tracker = &m_archiveTracker;
    // Read again, as the setting may have changed while the archive was opening.
    request->fontName = viewerFontName();
    R7KelApp *app = R7KelApp::current();
    auto *viewer = new DocumentViewDialog(this, app ? &app->settings() : nullptr);
    // The request dies when this function returns, before the deferred deletion of the viewer, so
    // the dialog's destructor must not touch it.
    viewer->open(request.get());
    viewer->deleteLater();
}
