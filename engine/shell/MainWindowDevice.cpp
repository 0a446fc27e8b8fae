// Opening and closing a device: the application's one SQL connection follows
// the open device's "documents.db".
#include "MainWindow.h"

#include "CheckableCombo.h"
#include "DelegateForDocType.h"
#include "DocItemlistModel.h"
#include "DocumentListProxyModel.h"
#include "MSqlQuery.h"
#include "R7DeviceDescriptionCatalog.h"
#include "R7KELDiskCache.h"
#include "R7KelApp.h"
#include "R7Log.h"
#include "SaleItemListModel.h"
#include "ui_MainWindow.h"

#include <QDir>
#include <QSqlRecord>
#include <QTableWidget>

// Opens the device in the table's current row from the values fillDevicesTable stored there:
// folder and type in column 0, the journal flag in column 2. A row without that flag returns
// before anything changes, so the device already open stays as it was.
void MainWindow::changeDevice()
{
    QTableWidget *devices = ui->m_devices;
    const QModelIndex current = devices->currentIndex();
    if (!current.isValid())
        return;
    const int row = current.row();
    const QTableWidgetItem *first = devices->item(row, 0);
    const QTableWidgetItem *journal = devices->item(row, 2);
    if (!first || !journal || !journal->data(Qt::UserRole).toBool())
        return;
    m_deviceUniq = first->text();
    ui->m_uniq->setText(QStringLiteral("Numer unikatowy: %1").arg(m_deviceUniq));
    ui->m_uniq_2->setText(ui->m_uniq->text());
    m_devicePath = first->data(Qt::UserRole).toString();
    const quint64 type = first->data(Qt::UserRole + 2).toUInt();
    R7KelApp *app = R7KelApp::current();
    if (app && app->diskCache())
        m_deviceDescription
            = app->diskCache()->catalog().device(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + type);
    else
        m_deviceDescription = R7DeviceDescription();
    const bool layout2 = m_deviceDescription.eclayout() == 2;
    if (m_docProxy)
        m_docProxy->setLayout2(layout2);
    // The view may still paint with the old delegate in this turn.
    QAbstractItemDelegate *old = ui->m_sale->itemDelegateForColumn(3);
    ui->m_sale->setItemDelegateForColumn(3, new DelegateForDocType(ui->m_sale, layout2));
    if (old)
        old->deleteLater();
    // These resets come before the fills below, so that nothing remembered from the previous
    // device shapes the new lists.
    m_resetFilterDates = true;
    forgetSaleBounds();
    if (m_archiveTracker.zipPath() != m_devicePath)
        m_archiveTracker.handler().reset();
    fillPayforms(static_cast<CheckableCombo *>(ui->m_payforms));
    fillDocTypes(true);
    filter2(false);
    resetDocNumbers();
    m_docLoaded = true;
    refreshState();
}

// Points the shared connection at the given folder and returns it. A repeated call for the folder
// in m_dbFolder skips the switch; for another folder the old database is closed first, because a
// new name takes effect only when a connection is opened. A failed open is logged and the
// connection still returned, so callers find out through their queries.
MSqlDatabase MainWindow::dbForPath(const QString &path)
{
    R7KelApp *app = R7KelApp::current();
    const MSqlDatabase db = app ? app->openUniqueConnection() : MSqlDatabase(QString());
    if (m_dbFolder == path)
        return db;
    if (!m_dbFolder.isEmpty())
        db.close();
    m_dbFolder = path;
    db.setDatabaseName(QDir(path).absoluteFilePath(QStringLiteral("documents.db")));
    if (!db.open())
        R7LOG(-10) << "Cannot open database with path: " << path;
    return db;
}

// Counts documents of type 1: a count of 0 gives false, a count of 3 gives true, and a failed
// query counts as not fiscal.
bool MainWindow::checkDeviceIsFiscal()
{
    auto *query = new MSqlQuery(this, dbForPath(m_devicePath));
    bool fiscal = true;
    if (!query->exec(QStringLiteral("SELECT count(*) as cnt FROM documents WHERE doctype = 1;"))) {
        R7LOG(-10) << "Query error: " << query->lastError().text();
        fiscal = false;
    } else if (query->next() && query->record().value(QStringLiteral("cnt")).toLongLong() == 0) {
        R7LOG(10) << "Device is not fiscal ";
        fiscal = false;
    }
    query->deleteLater();
    return fiscal;
}

// Empties a list by giving its model a query that matches no row. It goes through m_devicePath, so
// it must run before that path is cleared.
void MainWindow::clearListQuery(QAbstractItemModel *sourceModel, bool &preparing, const QString &table)
{
    auto *model = qobject_cast<MSqlQueryModel *>(sourceModel);
    if (!model)
        return;
    preparing = true;
    auto *query = new MSqlQuery(this, dbForPath(m_devicePath));
    if (!query->exec(QStringLiteral("SELECT * FROM %1 WHERE (1==0);").arg(table))) {
        // A broken file still leaves the list empty: a query that never ran
        // holds no rows.
        delete query;
        query = new MSqlQuery(this, dbForPath(m_devicePath));
    }
    model->setQuery(query);
}

// Lets go of the open device in a fixed order: the lists drop their queries while the path is
// still set, then the connection closes, then the path is cleared.
void MainWindow::unloadDevice()
{
    ui->m_uniq->setText(QStringLiteral("Nie załadowano"));
    ui->m_uniq_2->setText(QStringLiteral("Nie załadowano"));
    if (m_docModel && m_docLoaded)
        clearListQuery(m_docModel, m_docPreparing, QStringLiteral("documents"));
    if (m_saleModel && m_saleLoaded)
        clearListQuery(m_saleModel, m_salePreparing, QStringLiteral("sale"));
    m_docLoaded = false;
    m_saleLoaded = false;
    // Without the m_dbFolder test, dbForPath would switch the connection to this folder merely to
    // close it.
    if (!m_devicePath.isEmpty() && m_dbFolder == m_devicePath) {
        const MSqlDatabase db = dbForPath(m_devicePath);
        if (db.isOpen())
            db.close();
    }
    m_devicePath.clear();
    m_archiveTracker.handler().reset();
    ui->m_countWarning->hide();
    forgetSaleBounds();
}
