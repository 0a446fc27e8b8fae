// The device list of the main window and the actions on whole devices:
// listing, filtering, sorting, renaming, opening with the version check,
// reading, loading folders and archives, regenerating, exporting, verifying,
// deleting, and the fiscal-memory boxes.
#include "MainWindow.h"

#include "AboutAppDialog.h"
#include "DBErrorDialog.h"
#include "DeviceList.h"
#include "GetSingleTextDialog.h"
#include "R7CacheArchive.h"
#include "R7DeviceDescriptionCatalog.h"
#include "R7DeviceFileCheck.h"
#include "R7EcrData.h"
#include "R7FolderRecovery.h"
#include "R7KELCommSettingsDialog.h"
#include "R7KELDataVerifier.h"
#include "R7KELDeviceProtoReadout.h"
#include "R7KELDiskCache.h"
#include "R7KELExportArchiveThreaded.h"
#include "R7KELReadoutDialog.h"
#include "R7KELReloadQuestionDialog.h"
#include "R7KELSideloader.h"
#include "R7KelApp.h"
#include "R7Log.h"
#include "R7ProtMem.h"
#include "R7UserPrompts.h"
#include "R7WorkerRunner.h"
#include "WaiterDialog.h"
#include "ui_MainWindow.h"

#include <R7KELTravekDat.h>
#include <R7StaticRSAKey.h>
#include <R7StringFormatter.h>
#include <R7fm.h>
#include <R7fmRecordFirmwareUpdate.h>
#include <R7fmRecordFiscalize.h>

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonObject>
#include <QMenu>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTableWidget>
#include <QUrl>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Gives null while there is no application object or it has no cache, so callers test the result
// before using it. A non-null result also proves that the application object exists.
R7KELDiskCache *diskCache()
{
    R7KelApp *app = R7KelApp::current();
    return app ? app->diskCache() : nullptr;
}

// Descriptor files are outside input: what is read of them is capped.
constexpr qint64 kMaxDescriptorBytes = qint64(16) << 20;

const char kFolderGone[]
    = "Nie można odnaleźć danych urządzenia w oczekiwanej lokalizacji: %1. Prawdopodnie usunięto katalog.";
const char kNotSaved[] = "Nie można zapisać danych na dysku w lokalizacji: %1. Zmiany zostały porzucone.";
const char kReplaceWarning[]
    = "<br/>Czy zastąpić je nową zawartością?<br/><strong style='color:red;'>UWAGA: Dotychczasowe dane zostaną "
      "usunięte, a operacja jest nieodwracalna.</strong>";

void warn(QWidget *parent, const QString &text)
{
    R7UserPrompts::warning(parent, QStringLiteral("Błąd"), text);
}

// Asks a yes/no question in rich text, with No as the default so that a stray Enter destroys
// nothing. Because the text is read as markup, callers must escape whatever they insert, as they
// do with device numbers through toHtmlEscaped.
QMessageBox::StandardButton askRich(QWidget *parent, const QString &text)
{
    R7UserPrompts::Message m;
    m.icon = QMessageBox::Question;
    m.title = QStringLiteral("Pytanie");
    m.text = text;
    m.format = Qt::RichText;
    m.buttons = QMessageBox::Yes | QMessageBox::No;
    m.defaultButton = QMessageBox::No;
    return R7UserPrompts::current().message(parent, m);
}

// Lets the waiting dialog paint (or go) without taking a click meant for the
// window behind it: a second click must not start a second worker.
void settleEvents()
{
    // Excluded input is not thrown away: Qt keeps it queued and delivers it the next time events
    // are processed without this flag.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

// --- the list ----------------------------------------------------------------

void MainWindow::setupDeviceList()
{
    QTableWidget *devices = ui->m_devices;
    QHeaderView *header = devices->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // The sort state must be set before the first fill below, which sorts by it. The header only
    // shows an arrow; the ordering itself is done in fillDevicesTable.
    m_devicesSortColumn = 0;
    m_devicesSortOrder = Qt::AscendingOrder;
    header->setSortIndicator(0, Qt::AscendingOrder);
    connect(header, &QHeaderView::sectionClicked, this, &MainWindow::onDeviceSectionClicked);
    devices->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(devices, &QWidget::customContextMenuRequested, this,
            &MainWindow::onDevicesViewcustomContextMenuRequested);
    fillDevicesTable(true);
}

// Rebuilds the whole table from the cache: sort, filter, then one row per remaining device. With
// rescan the cache is queried anew, which callers need after a change to the stored data; without
// it the items the cache already holds are enough, as for a new sort order or filter. Every
// QTableWidgetItem pointer taken before the call is invalid afterwards, so callers copy the texts
// they still need.
void MainWindow::fillDevicesTable(bool rescan)
{
    QTableWidget *devices = ui->m_devices;
    QString keptFolder;
    // The current device is remembered by its folder, not by its row, since sorting and filtering
    // can move it and a device without a readable number still has a folder.
    if (const QTableWidgetItem *current = devices->currentItem()) {
        if (const QTableWidgetItem *first = devices->item(current->row(), 0))
            keptFolder = first->data(Qt::UserRole).toString();
    }
    {
        // The refill itself is no change of the current device: the state
        // refresh below decides once what it means for the open device.
        const QSignalBlocker tableBlocker(devices);
        // The selection model is a separate object with its own signals, so blocking the table
        // alone would not silence it.
        const QSignalBlocker selectionBlocker(devices->selectionModel());
        devices->setRowCount(0);
        // The names are collected again below for every cached device, including those the filter
        // hides. The dialogs receive this list as the names in use, and a hidden device's name is
        // in use too.
        m_deviceNames.clear();
        R7KELDiskCache *cache = diskCache();
        QList<R7KELDiskCacheItem> items;
        if (cache)
            items = rescan ? cache->query() : cache->items();
        const int column = m_devicesSortColumn;
        const auto order = Qt::SortOrder(m_devicesSortOrder);
        std::sort(items.begin(), items.end(), [column, order](const R7KELDiskCacheItem &a, const R7KELDiskCacheItem &b) {
            return deviceLessThan(a, b, column, order);
        });
        const QString filter = ui->m_devfilter->text();
        // Holds pointers into items, so items must not be changed or sorted again until the rows
        // are built. The address is kept beside each pointer because both the filter and column 4
        // need it.
        std::vector<std::pair<const R7KELDiskCacheItem *, QString>> shown;
        shown.reserve(size_t(items.size()));
        for (const R7KELDiskCacheItem &item : qAsConst(items)) {
            m_deviceNames.append(item.name);
            QString address = deviceAddressText(item);
            if (deviceMatchesFilter(item, address, filter))
                shown.emplace_back(&item, std::move(address));
        }
        devices->setRowCount(int(shown.size()));
        for (int row = 0; row < int(shown.size()); ++row) {
            const R7KELDiskCacheItem &item = *shown[size_t(row)].first;
            // A folder listed without its description (it cannot be read now,
            // or there is none) names no model: its type is only the item's
            // default. The line under its empty number says what it is.
            const bool known = !item.uniq.isEmpty();
            // The cache needs no null test here: without one, items is empty and this loop does
            // not run.
            const R7DeviceDescription model = known
                ? cache->catalog().device(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + quint32(item.type))
                : R7DeviceDescription();
            // Column 0 carries the row's hidden data: the folder under UserRole, the display name
            // under UserRole + 1 and the type under UserRole + 2. Opening, re-reading, exporting
            // and deleting all take the folder from here, so these roles must stay in step with
            // changeDevice and currentDeviceFolder.
            auto *first = new QTableWidgetItem(item.uniq);
            first->setData(Qt::UserRole, item.path);
            first->setData(Qt::UserRole + 1, known ? model.displayName() : QStringLiteral("Nieznane urządzenie"));
            first->setData(Qt::UserRole + 2, quint32(item.type));
            devices->setItem(row, 0, first);
            // Picks one of four icons from two facts. A grey row uses 16 with fiscal memory and 17
            // without; any other row uses 0 and 1. A device with fm set and bezFm at 1 therefore
            // gets icon 16. The item's data holds fm alone, and that is what enables the report
            // entries in the context menu.
            const bool grey = item.bezFm != 0 || model.eclayout() == 2;
            auto *fiscal = new QTableWidgetItem;
            fiscal->setIcon(m_icons.value(grey ? (item.fm ? 16 : 17) : (item.fm ? 0 : 1)));
            fiscal->setData(Qt::UserRole, item.fm);
            devices->setItem(row, 1, fiscal);
            // This flag decides whether a row can be opened: both on_m_devices_itemActivated and
            // changeDevice turn back when it is false. With pm set but no volumes, the cell shows
            // "(0)" with icon 1 and the row does not open.
            const bool journal = item.pm && !item.volids.empty();
            auto *volumes = new QTableWidgetItem(QStringLiteral("(%1)").arg(item.volids.size()));
            volumes->setIcon(m_icons.value(journal ? 0 : 1));
            volumes->setData(Qt::UserRole, journal);
            devices->setItem(row, 2, volumes);
            devices->setItem(row, 3, new QTableWidgetItem(item.name));
            devices->setItem(row, 4, new QTableWidgetItem(shown[size_t(row)].second));
            devices->setItem(row, 5,
                             new QTableWidgetItem(item.lastrd.isValid()
                                                      ? item.lastrd.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                                      : QString()));
        }
        devices->resizeColumnsToContents();
        // Puts the selection back on the remembered folder. If the filter now hides it, or the
        // device is gone, nothing is selected again.
        if (!keptFolder.isEmpty()) {
            for (int row = 0; row < devices->rowCount(); ++row) {
                QTableWidgetItem *first = devices->item(row, 0);
                if (first->data(Qt::UserRole).toString() != keptFolder)
                    continue;
                devices->setRangeSelected(QTableWidgetSelectionRange(row, 0, row, devices->columnCount() - 1), true);
                // NoUpdate moves the current cell without touching the selection, so the whole row
                // selected just above stays selected.
                devices->setCurrentItem(first, QItemSelectionModel::NoUpdate);
            }
        }
    }
    // The view missed the blocked signals: let it repaint the new rows.
    devices->viewport()->update();
    refreshState();
    // Queued, so the columns are measured again once control is back in the event loop. The slot
    // is found by its name as a string, so renaming it breaks this call without a compile error.
    QMetaObject::invokeMethod(this, "resizeDevicesColumns", Qt::QueuedConnection);
}

// Fits the columns to their contents, then widens the address column by a quarter: a width of 200
// becomes 250.
void MainWindow::resizeDevicesColumns()
{
    QTableWidget *devices = ui->m_devices;
    devices->resizeColumnsToContents();
    devices->setColumnWidth(4, devices->columnWidth(4) * 125 / 100);
}

// Sorts by the clicked column. A second click on the same column reverses the order and a click on
// another one starts ascending: from column 0 ascending, clicking 0 gives descending, and clicking
// 3 after that gives 3 ascending.
void MainWindow::onDeviceSectionClicked(int logicalIndex)
{
    QHeaderView *header = ui->m_devices->horizontalHeader();
    if (logicalIndex == 1 || logicalIndex == 2 || logicalIndex < 0 || logicalIndex >= ui->m_devices->columnCount()) {
        // The icon columns 1 and 2 do not sort. The header moves its arrow by itself on a click,
        // so the arrow is put back on the column that really orders the rows.
        header->setSortIndicator(m_devicesSortColumn, Qt::SortOrder(m_devicesSortOrder));
        return;
    }
    const bool descending = logicalIndex == m_devicesSortColumn && m_devicesSortOrder == Qt::AscendingOrder;
    m_devicesSortColumn = logicalIndex;
    m_devicesSortOrder = descending ? Qt::DescendingOrder : Qt::AscendingOrder;
    header->setSortIndicator(m_devicesSortColumn, Qt::SortOrder(m_devicesSortOrder));
    fillDevicesTable(false);
}

// Qt connects this slot by its name, made of the widget's object name and the signal, so the two
// must be renamed together. The filter is applied on Enter or by the button, not at each
// keystroke.
void MainWindow::on_m_devfilter_returnPressed()
{
    fillDevicesTable(false);
}

void MainWindow::on_m_filterdev_clicked()
{
    fillDevicesTable(false);
}

void MainWindow::on_m_clearfilterdev_clicked()
{
    ui->m_devfilter->clear();
    fillDevicesTable(false);
}

// Returns the folder stored in column 0 of the current row, whichever cell of that row is current,
// or an empty string when there is no current row.
QString MainWindow::currentDeviceFolder() const
{
    const QTableWidgetItem *current = ui->m_devices->currentItem();
    const QTableWidgetItem *first = current ? ui->m_devices->item(current->row(), 0) : nullptr;
    return first ? first->data(Qt::UserRole).toString() : QString();
}

// Looks the current row's folder up in the cache instead of trusting what the table shows. The
// item is overwritten even on failure, and an empty path marks "not found". The user has been
// warned by the time this returns false, so callers just return.
bool MainWindow::currentDeviceItem(R7KELDiskCacheItem &item)
{
    const QString folder = currentDeviceFolder();
    R7KELDiskCache *cache = diskCache();
    item = cache ? cache->getItemByPath(folder) : R7KELDiskCacheItem();
    if (item.path.isEmpty()) {
        warn(this, QString::fromUtf8(kFolderGone).arg(folder));
        return false;
    }
    return true;
}

// Builds the menu for the row under the mouse; a click below the last row gives no menu. Each
// action carries a number as its data, and the switch further down maps that number to the work,
// so the table and the switch must agree.
void MainWindow::onDevicesViewcustomContextMenuRequested(QPoint pos)
{
    QTableWidget *devices = ui->m_devices;
    const QModelIndex at = devices->indexAt(pos);
    if (!at.isValid())
        return;
    const int row = at.row();
    const bool fiscal = devices->item(row, 1) && devices->item(row, 1)->data(Qt::UserRole).toBool();
    struct Entry
    {
        const char *text;
        int data;
        int icon;
    };
    // Each entry holds the text, the action number and the key into m_icons; a null text stands
    // for a separator. The numbers are identifiers and not positions, so entries can be reordered
    // freely as long as each keeps its number.
    static const Entry entries[] = {
        {"Raport okresowy z pamięci fiskalnej", 1, 6},
        {"Raport zdarzeń z pamięci fiskalnej", 2, 7},
        {nullptr, 0, -1},
        {"Odczytaj ponownie", 3, 3},
        {"Zmień ustawienia komunikacji", 4, 5},
        {"Zmień nazwę urządzenia", 7, 10},
        {"Eksportuj dane urządzenia jako plik archiwum", 9, 11},
        {"Regeneruj bazę danych dokumentów z archiwum", 8, 13},
        {"Usuń dane pobrane z urządzenia", 5, 4},
    };
    auto *menu = new QMenu(this);
    // popup returns at once, so the menu has to outlive this method and frees itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("devicesContextMenu"));
    for (const Entry &entry : entries) {
        if (!entry.text) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(m_icons.value(entry.icon), QString::fromUtf8(entry.text));
        action->setData(entry.data);
        // Only the two fiscal-memory reports, numbers 1 and 2, depend on the row having fiscal
        // memory; all larger numbers are enabled in every case.
        action->setEnabled(entry.data > 2 || fiscal);
    }
    R7KelApp *app = R7KelApp::current();
    if (app && app->settings().maintainer()) {
        menu->addSeparator();
        menu->addAction(QStringLiteral("Otwórz katalog danych urządzenia"))->setData(6);
    }
    const QString uniq = devices->item(row, 0)->text();
    const QString folder = devices->item(row, 0)->data(Qt::UserRole).toString();
    // Runs after this method has returned, hence the copies of row, uniq and folder. Numbers 6, 8
    // and 9 use those copies, while 3, 4, 5 and 7 call methods that start from the table's current
    // row. The report kind is passed as the number less one, so entry 1 asks for report 0 and
    // entry 2 for report 1.
    connect(menu, &QMenu::triggered, this, [this, row, uniq, folder](QAction *chosen) {
        switch (chosen->data().toInt()) {
        case 1:
        case 2:
            // The report actions' work provides the report itself.
            if (metaObject()->indexOfMethod("runFiscalMemoryReport(int)") >= 0)
                QMetaObject::invokeMethod(this, "runFiscalMemoryReport", Q_ARG(int, chosen->data().toInt() - 1));
            else
                R7LOG(10) << "Fiscal-memory reports are not available";
            break;
        case 3:
            rereadDevice();
            break;
        case 4:
            editCommSettings();
            break;
        case 5:
            deleteDevice();
            break;
        case 6:
            R7UserPrompts::openLocalPath(
                this, folder,
                QStringLiteral("Nie można otworzyć katalogu danych urządzenia:\n%1").arg(QDir::toNativeSeparators(folder)));
            break;
        case 7:
            changeDeviceName();
            break;
        case 8:
            // The empty reason selects the general question, and follow-up 1 asks for the device
            // to be opened after the rebuild.
            regenerateDatabase(uniq, QString(), 1);
            break;
        case 9:
            exportDevice(row);
            break;
        default:
            break;
        }
    });
    menu->popup(devices->viewport()->mapToGlobal(pos));
}

void MainWindow::on_actionZmie_nazw_urz_dzenia_triggered()
{
    changeDeviceName();
}

void MainWindow::on_actionZmie_ustawienia_komunikacji_triggered()
{
    editCommSettings();
}

// Renames the current device. The other names go to the dialog with the present one, and the new
// name is stored through the cache. A rescan follows only after a successful save; on failure the
// table was not touched and still shows the old name.
void MainWindow::changeDeviceName()
{
    R7KELDiskCacheItem item;
    if (!currentDeviceItem(item))
        return;
    const GetSingleTextDialog::Result answer
        = GetSingleTextDialog::getText(this, QStringLiteral("Nazwa urządzenia"),
                                       QStringLiteral("Podaj nową nazwę urządzenia"), item.name, 1, &m_deviceNames);
    if (!answer.confirmed)
        return;
    item.name = answer.text;
    if (diskCache()->updateDeviceInfo(item)) {
        fillDevicesTable(true);
        return;
    }
    warn(this, QString::fromUtf8(kNotSaved).arg(item.path));
}

// The dialog starts from the cached item and writes its answers back onto that same item, which is
// then saved whole. Cancelling leaves the cache as it was.
void MainWindow::editCommSettings()
{
    R7KELDiskCacheItem item;
    if (!currentDeviceItem(item))
        return;
    R7KELCommSettingsDialog dialog(this);
    dialog.setItem(item);
    if (R7UserPrompts::current().execDialog(dialog) != QDialog::Accepted)
        return;
    dialog.fillItem(item);
    if (diskCache()->updateDeviceInfo(item)) {
        fillDevicesTable(true);
        return;
    }
    warn(this, QString::fromUtf8(kNotSaved).arg(item.path));
}

// --- opening -----------------------------------------------------------------

void MainWindow::on_m_devices_itemActivated(QTableWidgetItem *item)
{
    if (!item)
        return;
    const int row = item->row();
    const QTableWidgetItem *first = ui->m_devices->item(row, 0);
    // An empty number marks a row for which only the folder is known, so the branch tries to
    // settle that folder instead of opening it. It ends with a return either way: even a device
    // that reads well now has to be activated again.
    if (first && first->text().isEmpty()) {
        // Listed by its folder alone: its description, or its mark, cannot be
        // read now, or it has none. Opening it says why; once it reads, the
        // list shows the device.
        const QString folder = first->data(Qt::UserRole).toString();
        QString why;
        if (!R7FolderRecovery::settled(R7FolderRecovery::settleMarked(folder, &why))) {
            warn(this, why);
            return;
        }
        // Examined before the refill, and through the copied folder, because the refill destroys
        // the item that first points to. The refill happens even without a description, since
        // settling the folder may have changed what can be listed.
        const bool described = R7DeviceFileCheck::folderDescription(folder).sound();
        fillDevicesTable(true);
        if (!described)
            warn(this, QStringLiteral("W katalogu urządzenia nie ma opisu urządzenia (plik „device.json”), który "
                                      "dałoby się odczytać, więc nie wiadomo, z którego urządzenia pochodzą jego "
                                      "dane; dane pozostają bez zmian. Jeśli nie są potrzebne, usuń je z programu "
                                      "(„Usuń dane pobrane z urządzenia”). Katalog: %1")
                           .arg(QDir::toNativeSeparators(folder)));
        return;
    }
    const QTableWidgetItem *journal = ui->m_devices->item(row, 2);
    if (!journal || !journal->data(Qt::UserRole).toBool())
        return;
    // Follow-up 1 covers the case where the database has to be rebuilt first: this call then
    // returns false, and opening is left to the end of the rebuild.
    if (deviceDatabaseReady(first->data(Qt::UserRole).toString(), first->text(), 1))
        changeDevice();
}

// Returns true only when the caller may go on at once. On false the user has already been told
// why, or has been offered a rebuild, so the caller adds no message. The followUp value says what
// the caller wanted: 1 to open the device, 2 to read it again. The steps go from the writer check
// to settling to the version check, because the version of a half-written database would mean
// nothing.
bool MainWindow::deviceDatabaseReady(const QString &folder, const QString &uniq, int followUp)
{
    // A database in the middle of a write is neither read nor called broken.
    const QString held = R7FolderRecovery::writerHoldingMessage(folder);
    if (!held.isEmpty()) {
        warn(this, held);
        return false;
    }
    // A write cut off there is settled first. What cannot be is said with
    // its way out, and gets no offer of a rebuild that would be refused; a
    // re-read is one way out of a folder where nothing opens, or whose
    // archive does not open.
    QString unsettled;
    const R7FolderRecovery::Outcome outcome = R7FolderRecovery::settleMarked(folder, &unsettled);
    // A re-read replaces the data, so a folder in a replaceable state passes without the version
    // check. For opening, the same state goes on to the tests below.
    if (followUp == 2 && R7FolderRecovery::replaceable(outcome))
        return true;
    if (!R7FolderRecovery::settled(outcome)) {
        warn(this, unsettled);
        return false;
    }
    QString message;
    switch (R7ProtMem::versionCheck(folder, &message)) {
    case R7ProtMem::VersionCheck::Usable:
        return true;
    case R7ProtMem::VersionCheck::Unreadable:
        warn(this, message);
        return false;
    case R7ProtMem::VersionCheck::Invalid:
        break;
    }
    // The message from the version check becomes the reason shown in the rebuild question. False
    // is returned even when the rebuild starts, since it runs in a worker and the database is not
    // ready yet.
    regenerateDatabase(uniq, message, followUp);
    return false;
}

// --- reading -----------------------------------------------------------------

void MainWindow::on_actionOdczytaj_nowe_urz_dzenie_triggered()
{
    // The confirmation is asked only after the settings are accepted, and nothing has been changed
    // up to that point. The list is rescanned after the readout whatever its result, because even
    // a readout that broke off may have left something to list.
    auto *comm = new R7KELCommSettingsDialog(this);
    comm->setUsedNames(&m_deviceNames);
    if (R7UserPrompts::current().execDialog(*comm) == QDialog::Accepted
        && R7UserPrompts::question(this, QStringLiteral("Pytanie"), QStringLiteral("Czy rozpocząć odczyt urządzenia?"),
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               == QMessageBox::Yes) {
        R7KELDiskCacheItem item;
        comm->fillItem(item);
        // The number of a new device is known only once the readout has
        // begun, so only the document view's archive is let go here.
        m_archiveTracker.reset();
        auto *readout = new R7KELReadoutDialog(this);
        readout->setUsedNames(&m_deviceNames);
        readout->setItem(item);
        readout->runReadout();
        readout->deleteLater();
        fillDevicesTable(true);
    }
    comm->deleteLater();
}

void MainWindow::on_actionOdczytaj_ponownie_triggered()
{
    rereadDevice();
}

// Reads the current device again over its old data. All the checks and the question come before
// releaseOpenDevice, so a refusal or a "No" leaves the open device open. This method is also the
// one queued after a rebuild with follow-up 2, and then it runs again from the top, question
// included.
void MainWindow::rereadDevice()
{
    const QTableWidgetItem *current = ui->m_devices->currentItem();
    const QTableWidgetItem *first = current ? ui->m_devices->item(current->row(), 0) : nullptr;
    if (!first)
        return;
    const QString folder = first->data(Qt::UserRole).toString();
    const QString uniq = first->text();
    if (!deviceDatabaseReady(folder, uniq, 2))
        return;
    R7KELDiskCacheItem item;
    // Fetched only after deviceDatabaseReady, which may have settled the folder, so the settings
    // used are those the cache holds now.
    if (!currentDeviceItem(item))
        return;
    // Only connection type 1 needs an address; an address made of spaces counts as missing.
    if (item.commType == 1 && item.ip.trimmed().isEmpty()) {
        warn(this, QStringLiteral("Nie ustawiono adresu IP urządzenia."));
        return;
    }
    // The question starts with skipping preset for a device without fiscal memory. The user's
    // answer comes back in the same variable and becomes bezFm below: skipping gives 1, reading
    // gives 0.
    bool skip = !item.fm;
    // A fresh catalogue: the built-in table, whatever the cache's copy holds.
    R7DeviceDescriptionCatalog catalog;
    const bool virtualDevice
        = catalog.device(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + quint32(item.type)).eclayout() == 2;
    // The question contains markup, so the number is escaped before it goes in.
    const QString question
        = QStringLiteral("Czy dokonać ponownego odczytu urządzenia o numerze unikatowym<br /><strong>%1</strong>?")
              .arg(uniq.toHtmlEscaped());
    if (!R7KELReloadQuestionDialog::ask(this, question, &skip, virtualDevice))
        return;
    // The readout replaces the archive and the index under the open device.
    releaseOpenDevice(item.uniq, item.path);
    m_archiveTracker.reset();
    auto *readout = new R7KELReadoutDialog(this);
    readout->setUsedNames(&m_deviceNames);
    item.bezFm = skip ? 1 : 0;
    readout->setItem(item);
    readout->runReadout();
    readout->deleteLater();
    fillDevicesTable(true);
}

// Asks a device for its own data without using the list or the cache. A set of calls stored in
// m_deviceQueryCalls replaces the default ones, and communication starts only if CreateHandles
// succeeds.
void MainWindow::on_actionOdczytaj_dane_o_urz_dzeniu_triggered()
{
    auto *query = new R7KELDeviceProtoReadout(this);
    if (m_deviceQueryCalls)
        query->setCalls(m_deviceQueryCalls);
    if (R7KelApp *app = R7KelApp::current())
        query->setAddress(app->settings().deviceQueryAddress());
    if (query->CreateHandles())
        query->Scomm();
    query->deleteLater();
}

// Closes the open device if the folder or the number matches; one of them is enough. A row without
// a readable number is thus still recognised by its folder. If another device is open, or none,
// nothing happens. Call it before the files of that device are replaced or removed.
void MainWindow::releaseOpenDevice(const QString &uniq, const QString &folder)
{
    if (m_devicePath.isEmpty())
        return;
    if (m_devicePath != folder && m_deviceUniq != uniq)
        return;
    unloadDevice();
    m_archiveTracker.reset();
}

// --- workers -----------------------------------------------------------------

void MainWindow::showWaiter()
{
    // The waiter must be painted before the work starts, so its events are processed right after
    // it is shown.
    if (m_waiter)
        m_waiter->show();
    settleEvents();
}

// Starts a job and wires it to the window: ready goes to the done slot, progress to the waiter,
// and an abort click to the worker. The done slot has to hide the waiter, as nothing here does.
// The abort link is direct because a queued call would wait until the worker's thread handles
// events again, which it does not do while it is busy in entry.
template <typename Worker, typename... ReadyArgs>
void MainWindow::startDeviceWorker(Worker *worker, void (Worker::*ready)(ReadyArgs...),
                                   void (MainWindow::*done)(ReadyArgs...), void (Worker::*entry)(), bool abortable)
{
    showWaiter();
    // All connections are made before the runner starts the worker, so that even a very short job
    // cannot finish unheard.
    connect(worker, ready, this, done);
    connect(worker, &Worker::progress, m_waiter, &WaiterDialog::progress);
    if (abortable)
        connect(worker, &Worker::enableAbort, m_waiter, &WaiterDialog::enableAbort, Qt::QueuedConnection);
    // abortWork only sets the worker's atomic flag: safe from this thread.
    connect(m_waiter, &WaiterDialog::abortSignalled, worker, &Worker::abortWork, Qt::DirectConnection);
    // A job that cannot be aborted (a rebuild) is waited for when the window closes.
    std::function<void()> abort;
    // An empty function tells the runner that there is no way to abort; only abortable jobs get
    // one.
    if (abortable)
        abort = [worker] { worker->abortWork(); };
    m_runner->start(
        worker, [worker, entry] { (worker->*entry)(); }, std::move(abort), ready);
}

// --- loading, importing, regenerating ----------------------------------------

QString MainWindow::getUniqFromECR(const QString &path)
{
    // Returns an empty string for a file that does not open, does not decode or has no number, and
    // the caller skips such files. At most 16 MiB, which is 16,777,216 bytes, is read, so decoding
    // sees only that much of a larger file.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        R7LOG(10) << "Could not open: " << path;
        return QString();
    }
    // The sideloader reads the same file with the same decoder: the two
    // must agree on the number, or a device ends up cached twice.
    const R7EcrData data = R7EcrData::decode(file.read(kMaxDescriptorBytes));
    if (data.outcome != R7EcrData::Outcome::Ok)
        return QString();
    if (data.uniq.isEmpty()) {
        R7LOG(-10) << "Missing uniq number!";
        return QString();
    }
    return data.uniq;
}

// The counterpart of getUniqFromECR for the other two descriptor files, TRAVEK.DAT and MEDIUM.DAT.
// Here too an empty string means that no number could be had.
QString MainWindow::getUniqFromPD(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        R7LOG(10) << "Could not open: " << path;
        return QString();
    }
    R7KELTravekDat description;
    file >> description;
    if (!description.isValid()) {
        R7LOG(10) << "Invalid PD: " << path;
        return QString();
    }
    return description.uniq;
}

// Loads unpacked data from a folder in three stages: find the descriptor files, remove the devices
// that are already cached if the user agrees, then hand every file found to the sideloader. Up to
// the question nothing but the remembered folder changes, so cancelling costs no data.
void MainWindow::on_actionZa_aduj_pami_fiskaln_z_plik_w_triggered()
{
    R7KelApp *app = R7KelApp::current();
    R7KELDiskCache *cache = diskCache();
    if (!app || !cache)
        return;
    R7UserPrompts::warning(this, QStringLiteral("Ostrzeżenie"),
                           QStringLiteral("Ładowanie danych z katalogu dyskowego (rozpakowanych) nie gwarantuje pełnej "
                                          "spójności zbioru danych, w szczególności poprawności niektórych dat "
                                          "dokumentów."));
    const QString folder = R7UserPrompts::getExistingDirectory(
        this, QStringLiteral("Wskaż katalog z którego mają zostać załadowane dane."), app->settings().loadFolder(),
        QFileDialog::DontUseNativeDialog);
    if (folder.isEmpty())
        return;
    app->settings().setLoadFolder(folder);
    QStringList found;
    // Searches all subfolders, so one chosen folder can hold several devices. Each descriptor file
    // found becomes a load of its own further down.
    QDirIterator walk(folder,
                      {QStringLiteral("ECR_DATA.DAT"), QStringLiteral("TRAVEK.DAT"), QStringLiteral("MEDIUM.DAT")},
                      QDir::Files, QDirIterator::Subdirectories);
    while (walk.hasNext())
        found << walk.next();
    if (found.isEmpty()) {
        warn(this, QStringLiteral("We wskazanej lokalizacji nie odnaleziono plików identyfikacyjnych nośników."));
        return;
    }
    QStringList cached;
    for (const QString &path : qAsConst(found)) {
        // The descriptor kind is chosen by file name without regard to letter case.
        const QString uniq = path.contains(QLatin1String("ECR_DATA.DAT"), Qt::CaseInsensitive) ? getUniqFromECR(path)
                                                                                               : getUniqFromPD(path);
        // A device can be met through more than one descriptor, so its number is listed once. With
        // files giving A, A and B, all cached, the question names A and B. A file without a
        // readable number is left out of the question but still goes to the loader.
        if (!uniq.isEmpty() && cache->containsUniq(uniq) && !cached.contains(uniq))
            cached << uniq;
    }
    if (!cached.isEmpty()) {
        QStringList escaped;
        for (const QString &uniq : qAsConst(cached))
            escaped << uniq.toHtmlEscaped();
        const QString text
            = (cached.size() == 1 ? QStringLiteral("Urządzenie o numerze unikatowym <strong>%1</strong> jest już "
                                                   "załadowane.")
                                  : QStringLiteral("Urządzenia o numerach unikatowych <strong>%1</strong> są już "
                                                   "załadowane."))
                  .arg(escaped.join(QStringLiteral(", ")))
              + QString::fromUtf8(kReplaceWarning);
        // One answer covers all the devices named, and anything but Yes stops the load before the
        // first removal.
        if (askRich(this, text) != QMessageBox::Yes)
            return;
        // Removes the devices one at a time and stops at the first failure. Those removed before
        // it are gone by then, which is why the list is rescanned before returning.
        for (const QString &uniq : qAsConst(cached)) {
            const QString path = cache->getPathByUniq(uniq);
            // The open device is closed first, so that its connection does not hold the database
            // file while the folder is being removed.
            releaseOpenDevice(uniq, path);
            // A device that stays would get a second folder from the load.
            QString notice;
            if (!cache->remove(path, &notice)) {
                warn(this, cache->lastError());
                fillDevicesTable(true);
                return;
            }
            if (!notice.isEmpty())
                R7UserPrompts::information(this, QStringLiteral("Informacja"), notice);
        }
        // Brings the cache up to date with the removals before the loader is given it.
        cache->query();
    }
    std::vector<R7KELSideloader::ArchiveLoad> loads;
    for (const QString &path : qAsConst(found))
        loads.push_back({path, R7KELDiskCacheItem()});
    m_archiveTracker.reset();
    // The process mode tells the loader which kind of source it gets: 2 for an unpacked folder as
    // here, 1 for a zip archive and 0 for rebuilding from a cached device's own folder.
    auto *loader = new R7KELSideloader;
    loader->setDiskCache(cache);
    loader->setArchiveLoads(loads);
    loader->setDataDirectory(app->dataDirectory());
    loader->setProcessMode(2);
    // The quiet done slot is used, so a successful load is shown by the refreshed list and not by
    // a message.
    startDeviceWorker(loader, &R7KELSideloader::ready, &MainWindow::onSideloadDoneNoOk, &R7KELSideloader::do_process, true);
}

// Imports a device from a zip archive. The description inside is checked first, since it gives the
// number needed to ask about replacing a cached device. No cached data is removed in this method,
// and the open device is closed only when it has the imported number.
void MainWindow::on_actionImportuj_dane_z_achiwum_triggered()
{
    R7KelApp *app = R7KelApp::current();
    R7KELDiskCache *cache = diskCache();
    if (!app || !cache)
        return;
    const QString path = R7UserPrompts::getOpenFileName(this, QStringLiteral("Wskaż plik archiwum do załadowania."),
                                                        app->settings().loadFolder(),
                                                        QStringLiteral("Pliki archiwum (*.zip)"));
    if (path.isEmpty())
        return;
    R7KELDiskCacheItem item;
    {
        // The inner block ends the life of this archive object before the loader is given the same
        // file.
        R7CacheArchive archive;
        if (!archive.open(path)) {
            R7LOG(10) << "Cannot open zip: " << archive.errorCode();
            warn(this, QStringLiteral("Nie można otworzyć pliku pamięci podręcznej. Plik: %1").arg(path));
            return;
        }
        // The last copy, whatever the letter case, as on the original platform.
        const int index = archive.indexOf(QStringLiteral("device.json"));
        if (index < 0) {
            R7LOG(10) << "Missing device.json";
            warn(this, QStringLiteral("Archiwum jest nieprawidłowe - brak pliku opisu device.json lub jest on "
                                      "nieprawidłowy."));
            return;
        }
        const std::optional<QByteArray> bytes = archive.read(index);
        QJsonObject object;
        // Stays false unless the entry could be read, parsed as JSON and holds at least one field.
        // An empty object is refused like a damaged one, because no number could be taken from it.
        bool valid = false;
        if (bytes) {
            QBuffer buffer;
            buffer.setData(*bytes);
            valid = buffer.open(QIODevice::ReadOnly) && R7KELDiskCache::loadJson(&buffer, object) && !object.isEmpty();
        }
        if (!valid) {
            warn(this, QStringLiteral("Archiwum jest nieprawidłowe - plik opisu device.json jest nieprawidłowy."));
            return;
        }
        item.fromJson(object);
        // The question appears only for a number already in the cache; a new device goes straight
        // on. The number comes from the archive's own file, so it is escaped before it enters the
        // rich text.
        if (cache->containsUniq(item.uniq)
            && askRich(this, QStringLiteral("Urządzenie o numerze unikatowym <strong>%1</strong> jest już załadowane."
                                            "<br/>Czy zastąpić je zawartością wskazanego archiwum?<br/><strong "
                                            "style='color:red;'>UWAGA: Dotychczasowe dane zostaną usunięte.</strong>")
                                 .arg(item.uniq.toHtmlEscaped()))
                   != QMessageBox::Yes)
            return;
    }
    app->settings().setLoadFolder(QFileInfo(path).absolutePath());
    std::vector<R7KELSideloader::ArchiveLoad> loads {{path, item}};
    m_archiveTracker.reset();
    // Only the number can be compared here, as the archive's path is not the folder of the open
    // device. unloadDevice leaves m_deviceUniq as it is, so this may also match when nothing is
    // open; the guards in unloadDevice allow for that.
    if (m_deviceUniq == item.uniq)
        unloadDevice();
    auto *loader = new R7KELSideloader;
    loader->setDiskCache(cache);
    loader->setArchiveLoads(loads);
    loader->setDataDirectory(app->dataDirectory());
    loader->setProcessMode(1);
    // A new device kept without its unreadable documents says so.
    keepSideloadNotice(loader);
    startDeviceWorker(loader, &R7KELSideloader::ready, &MainWindow::onSideloadDoneNoOk, &R7KELSideloader::do_process, true);
}

void MainWindow::on_actionRegeneruj_baz_danych_dokument_w_z_archiwum_triggered()
{
    const QTableWidgetItem *current = ui->m_devices->currentItem();
    if (!current)
        return;
    regenerateDatabase(ui->m_devices->item(current->row(), 0)->text(), QString(), 1);
}

// Rebuilds a cached device's document database from its archive in a worker. True means that the
// worker was started, not that the rebuild succeeded; the result arrives in one of the sideload
// slots. False means that a check stopped it or that the user declined.
bool MainWindow::regenerateDatabase(const QString &uniq, const QString &reason, int followUp)
{
    R7KelApp *app = R7KelApp::current();
    R7KELDiskCache *cache = diskCache();
    const R7KELDiskCacheItem item = cache ? cache->getItemByUniq(uniq) : R7KELDiskCacheItem();
    // Also covers a missing cache, which leaves item empty. Past this point both the cache and the
    // application object exist, so app is used below without a test.
    if (item.path.isEmpty()) {
        warn(this, QStringLiteral("Nie można odnaleźć danych urządzenia o numerze unikatowym %1.").arg(uniq));
        return false;
    }
    // Nothing to rebuild over a database that a writer holds now, nor in a
    // folder that a cut-off write left unsettled: the rebuild would be
    // refused. The text names what settles it.
    const QString held = R7FolderRecovery::writerHoldingMessage(item.path);
    if (!held.isEmpty()) {
        warn(this, held);
        return false;
    }
    QString unsettled;
    if (!R7FolderRecovery::settled(R7FolderRecovery::settleMarked(item.path, &unsettled))) {
        warn(this, unsettled);
        return false;
    }
    // A reason, such as the version check's message, takes the place of the general opening. Both
    // forms warn that the rebuild may take long and cannot be interrupted.
    const QString question
        = reason.isEmpty()
              ? QStringLiteral("Czy wykonać regenerację bazy danych dla\nurządzenia o numerze unikatowym %1?\n\n"
                               "Operacja może być czasochłonna i nie może być przerwana.")
                    .arg(item.uniq)
              : reason + QStringLiteral("\n\nCzy wykonać?\n\nOperacja może być czasochłonna i nie może być przerwana.");
    if (R7UserPrompts::question(this, QStringLiteral("Pytanie"), question, QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::No)
        != QMessageBox::Yes)
        return false;
    std::vector<R7KELSideloader::ArchiveLoad> loads {{item.path, R7KELDiskCacheItem()}};
    // Whatever device is open is unloaded, even a different one, and only after the user has said
    // Yes. The lists then hold no query on the database that is about to be rewritten.
    unloadDevice();
    m_archiveTracker.reset();
    auto *loader = new R7KELSideloader;
    loader->setDiskCache(cache);
    loader->setArchiveLoads(loads);
    loader->setDataDirectory(app->dataDirectory());
    // Uses the same numbers as the switch in sideloadFinished, where 1 opens the device and 2
    // reads it again. Before a re-read the quiet done slot is chosen below, so no success message
    // comes between the rebuild and the next question.
    loader->setFollowUpMode(followUp);
    loader->setProcessMode(0);
    keepSideloadNotice(loader);
    // The rebuild cannot be aborted: its abort button stays hidden.
    if (followUp == 2)
        startDeviceWorker(loader, &R7KELSideloader::ready, &MainWindow::onSideloadDoneNoOk,
                          &R7KELSideloader::do_process, false);
    else
        startDeviceWorker(loader, &R7KELSideloader::ready, &MainWindow::onSideloadDone, &R7KELSideloader::do_process,
                          false);
    return true;
}

// Must be called before startDeviceWorker, so that the connection exists when the loader begins.
// The text is only stored here; sideloadFinished shows it once the waiter is gone.
void MainWindow::keepSideloadNotice(R7KELSideloader *loader)
{
    // Queued like ready and emitted before it, so it arrives first.
    m_sideloadNotice.clear();
    // The window is given as the context object, so the lambda runs in the window's thread and is
    // disconnected if the window is destroyed.
    connect(loader, &R7KELSideloader::notice, this, [this](const QString &notice) { m_sideloadNotice = notice; });
}

// The three sideload slots differ only in what they pass on: this one allows a success message,
// the next one keeps quiet, and the last also hands over the dump data.
void MainWindow::onSideloadDone(QString error, int mode)
{
    sideloadFinished(error, mode, true, nullptr);
}

void MainWindow::onSideloadDoneNoOk(QString error, int mode)
{
    sideloadFinished(error, mode, false, nullptr);
}

void MainWindow::onSideloadDoneWithData(QString error, int mode, std::shared_ptr<R7KELFiscalDumpHandler> data)
{
    // A plain pointer is enough, because the shared pointer in the parameter keeps the data alive
    // until sideloadFinished has copied it.
    sideloadFinished(error, mode, false, data.get());
}

// The common end of all sideloads. It hides the waiter, reports an error or a notice, and then
// continues according to mode: 0 refreshes the list, 1 opens the device, 2 reads it again, and 3
// and 4 go on to a report. After an error no follow-up runs.
void MainWindow::sideloadFinished(const QString &error, int mode, bool reportSuccess,
                                  const R7KELFiscalDumpHandler *handler)
{
    // Taken and cleared in one step, before any return, so that the notice of a failed load cannot
    // turn up after a later one.
    const QString notice = std::exchange(m_sideloadNotice, QString());
    m_waiter->hide();
    settleEvents();
    // The fiscal memory of a virtual device is rebuilt for a report: an
    // action on the device's archive.
    const bool rebuiltForReport = mode == 3 || mode == 4;
    if (rebuiltForReport) {
        // The stamp recorded when the action began describes the archive the data was read from.
        // It is passed on to m_handlerStamp only if the action ends normally.
        const R7ArchiveStamp readFrom = m_actionStamp;
        // True means that another writer explains the failure and the user already knows it, so
        // the general error below would only repeat it.
        if (endDeviceAction(!error.isEmpty()))
            return;
        m_handlerStamp = readFrom;
    }
    if (!error.isEmpty()) {
        warn(this, QStringLiteral("Błąd ładowania: %1").arg(error));
        // A load may have removed a device before it failed: the list shows
        // what the cache now holds.
        fillDevicesTable(true);
        return;
    }
    // A rebuild or an import that skipped unreadable documents says so, also
    // when no success message would follow (an import, a rebuild before a
    // re-read).
    if (!notice.isEmpty())
        R7UserPrompts::warning(this, QStringLiteral("Wykonano"), notice);
    else if (reportSuccess)
        R7UserPrompts::information(this, QStringLiteral("Wykonano"), QStringLiteral("Przetwarzanie zakończone poprawnie."));
    switch (mode) {
    case 0:
        fillDevicesTable(true);
        break;
    case 1:
        // The call is queued, so it runs after the refill on the next line even though it is
        // written first. The refill keeps the current row by its folder, and changeDevice then
        // finds the device there.
        QMetaObject::invokeMethod(this, "changeDevice", Qt::QueuedConnection);
        fillDevicesTable(true);
        break;
    case 2:
        // Queued for the same reason: rereadDevice starts from the current row and needs the
        // refilled table.
        QMetaObject::invokeMethod(this, "rereadDevice", Qt::QueuedConnection);
        fillDevicesTable(true);
        break;
    case 3:
    case 4:
        if (handler)
            m_archiveTracker.handler() = *handler;
        // The modes are shifted to the report's own numbers: 3 becomes 0 and 4 becomes 1. The
        // handler was copied just above, so the report finds its data in the tracker.
        QMetaObject::invokeMethod(this, "fiscalReportFMVirtual", Qt::QueuedConnection, Q_ARG(int, mode - 3));
        break;
    default:
        break;
    }
}

// --- actions on a device another copy may be writing ----------------------------

bool MainWindow::beginDeviceAction(const QString &folder)
{
    // Whatever an earlier action left is forgotten: it never explains this one.
    m_actionFolder.clear();
    m_actionStamp = R7ArchiveStamp();
    if (folder.isEmpty())
        return true;
    // Taken before the writer check, so that a write ending between the two lines shows up later
    // as a changed stamp.
    const R7ArchiveStamp stamp = R7ArchiveStamp::of(QDir(folder).filePath(QStringLiteral("cache")));
    const QString held = R7FolderRecovery::writerHoldingMessage(folder);
    if (!held.isEmpty()) {
        warn(this, held);
        return false;
    }
    // Recorded only once the action may start. Should the user cancel afterwards, the values stay
    // until the next beginDeviceAction clears them.
    m_actionFolder = folder;
    m_actionStamp = stamp;
    return true;
}

// Decides whether another writer explains a failure. True means that the user has been told and
// the caller must stay silent; false leaves the reporting to the caller. A successful action
// returns false without looking at the folder.
bool MainWindow::endDeviceAction(bool failed)
{
    // Clearing the folder closes the action, so a second call returns false.
    const QString folder = std::exchange(m_actionFolder, QString());
    if (!failed || folder.isEmpty())
        return false;
    // Begun when no writer held the folder: one may have started since.
    const QString held = R7FolderRecovery::writerHoldingMessage(folder);
    if (!held.isEmpty()) {
        warn(this, held);
        return true;
    }
    // No writer holds the folder any more, but a stamp differing from the one taken at the start
    // shows that the archive was written meanwhile. Without a valid first stamp there is nothing
    // to compare, and the failure is reported as an ordinary one.
    if (m_actionStamp.isValid()
        && R7ArchiveStamp::of(QDir(folder).filePath(QStringLiteral("cache"))) != m_actionStamp) {
        warn(this,
            QStringLiteral("Inna kopia programu zapisała dane tego urządzenia w trakcie tej operacji. Spróbuj "
                           "ponownie."));
        // The rescan settles a write of it that was cut off, so that the
        // next try reads what the other copy left.
        fillDevicesTable(true);
        return true;
    }
    return false;
}

// --- exporting, verifying, deleting -------------------------------------------

void MainWindow::on_actionEksportuj_dane_urz_dzenia_jako_archiwum_triggered()
{
    const QTableWidgetItem *current = ui->m_devices->currentItem();
    if (current)
        exportDevice(current->row());
}

// Exports the device in the given row to a zip file. The writer check comes before the file
// dialog, so the user does not choose a name for an export that cannot start.
void MainWindow::exportDevice(int row)
{
    R7KelApp *app = R7KelApp::current();
    const QTableWidgetItem *first = ui->m_devices->item(row, 0);
    if (!app || !first)
        return;
    const QString uniq = first->text();
    const QString folder = first->data(Qt::UserRole).toString();
    if (!beginDeviceAction(folder))
        return;
    QString start = app->settings().exportFolder();
    // An export folder that was not set, or no longer exists, falls back to the user's documents
    // folder.
    if (start.isEmpty() || !QFileInfo(start).isDir())
        start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString proposed = QDir(start).absoluteFilePath(proposedExportFileName(uniq));
    const QString chosen
        = R7UserPrompts::getSaveFileName(this, QStringLiteral("Podaj nazwę pliku dla urządzenia %1").arg(uniq),
                                         proposed, QStringLiteral("Pliki archiwum ZIP (*.zip)"));
    if (chosen.isEmpty())
        return;
    // The suffix is settled first, so the remembered folder and the exporter both work from the
    // final path.
    const QString target = exportFileWithSuffix(chosen);
    app->settings().setExportFolder(QFileInfo(target).absolutePath());
    auto *exporter = new R7KELExportArchiveThreaded;
    exporter->setSourcePath(folder);
    exporter->setTargetPath(target);
    startDeviceWorker(exporter, &R7KELExportArchiveThreaded::ready, &MainWindow::onArchiveExported,
                      &R7KELExportArchiveThreaded::onStartup, true);
}

void MainWindow::onArchiveExported(bool ok, QString message)
{
    m_waiter->hide();
    settleEvents();
    // Asked before any message of its own: if another copy wrote the archive meanwhile, that is
    // the better explanation and has already been shown.
    if (endDeviceAction(!ok))
        return;
    if (!ok)
        warn(this, QStringLiteral("Zapis pliku eksportu nie powiódł się: %1").arg(message));
    else if (!message.isEmpty()) // entries the export had to leave out
        R7UserPrompts::warning(this, QStringLiteral("Wykonano"), message);
}

void MainWindow::on_actionWeryfikuj_podpisy_plik_w_triggered()
{
    R7KELDiskCacheItem item;
    // The order matters: beginDeviceAction needs the path that currentDeviceItem fills in, and it
    // is not reached when the device was not found.
    if (!currentDeviceItem(item) || !beginDeviceAction(item.path))
        return;
    if (R7UserPrompts::question(this, QStringLiteral("Pytanie"),
                                QStringLiteral("Czy rozpocząć weryfikację kryptograficzną wszystkich plików danych\n"
                                               "dla urządzenia o numerze unikatowym: %1?\nOperacja może być "
                                               "długotrwała.")
                                    .arg(item.uniq))
        == QMessageBox::Yes)
        verifyData(item, {});
}

// Verifies the files of one device in a worker. The menu action passes an empty list after asking
// about all data files. The item is used as given, so callers should have fetched it from the
// cache just before.
void MainWindow::verifyData(const R7KELDiskCacheItem &item, const QVector<QPair<QString, QString>> &files)
{
    R7KELDiskCache *cache = diskCache();
    if (!cache)
        return;
    auto *verifier = new R7KELDataVerifier;
    const R7DeviceDescription model
        = cache->catalog().device(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + quint32(item.type));
    verifier->setItem(item);
    verifier->setCatalog(cache->catalog());
    verifier->setFiles(files);
    // The device's brand chooses the built-in key: brand 1 takes key 1 and every other brand takes
    // key 0.
    verifier->setStaticKey(R7StaticRSAKey(model.brand() == 1 ? 1 : 0));
    startDeviceWorker(verifier, &R7KELDataVerifier::ready, &MainWindow::onDataVerified, &R7KELDataVerifier::onStartup,
                      true);
}

void MainWindow::onDataVerified(bool ok, QString message, QStringList errors)
{
    m_waiter->hide();
    settleEvents();
    // An archive written under the verifier reads as damaged where it is not.
    if (endDeviceAction(!ok))
        return;
    // There are three endings: success, a failure with a list of errors shown in its own dialog,
    // and a failure with only a message.
    if (ok)
        R7UserPrompts::information(this, QStringLiteral("Sukces"), QStringLiteral("Dane zweryfikowane poprawnie."));
    else if (!errors.isEmpty())
        DBErrorDialog::showMessage(this, message, errors, false);
    else
        warn(this, QStringLiteral("Weryfikacja danych nie powiodła się: %1").arg(message));
}

void MainWindow::on_actionUsu_urz_dzenie_triggered()
{
    deleteDevice();
}

// Removes the current device's data after a question whose default is No. The number and folder
// are copied first, since they are still needed after the device has been released. The list is
// rescanned whether or not the removal worked, so it shows what is really left.
void MainWindow::deleteDevice()
{
    const QTableWidgetItem *current = ui->m_devices->currentItem();
    const QTableWidgetItem *first = current ? ui->m_devices->item(current->row(), 0) : nullptr;
    R7KELDiskCache *cache = diskCache();
    if (!first || !cache)
        return;
    const QString uniq = first->text();
    const QString folder = first->data(Qt::UserRole).toString();
    // Listed by its folder alone, the device is named by the folder: the user
    // must know what goes for good.
    const QString question = uniq.isEmpty()
        ? QStringLiteral("Czy usunąć dane urządzenia z katalogu %1? Nie można teraz odczytać, z którego urządzenia "
                         "pochodzą. Operacja jest nieodwracalna.")
              .arg(QDir::toNativeSeparators(folder))
        : QStringLiteral("Czy usunąć dane odczytane z urządzenia o numerze unikatowym %1? Operacja jest "
                         "nieodwracalna.")
              .arg(uniq);
    if (R7UserPrompts::question(this, QStringLiteral("Pytanie"), question, QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // The connection and the archive must not go on reading a deleted folder.
    releaseOpenDevice(uniq, folder);
    QString notice;
    if (!cache->remove(folder, &notice))
        warn(this, cache->lastError());
    else if (!notice.isEmpty()) // a linked folder: its files stay where the link named
        R7UserPrompts::information(this, QStringLiteral("Informacja"), notice);
    fillDevicesTable(true);
}

// --- device numbers, control sums, about --------------------------------------

namespace {

void showDeviceNumbers(QWidget *parent, const R7fm &model)
{
    R7StringFormatter text;
    text.setWidth(50);
    text.Append(QStringLiteral("Numer unikatowy: %1").arg(model.getUniq()), true);
    text.Append(QStringLiteral("Numer fabryczny: %1").arg(model.getFactoryNumber()), true);
    if (!model.isFiscal())
        text.Append(QStringLiteral("Urządzenie NIEFISKALNE"), true);
    R7UserPrompts::information(parent, QStringLiteral("Numery urządzenia"), text.lines().join(QLatin1Char('\n')));
}

// Shows the checksum of the fiscal-memory program and that of the cash register's working program.
// A non-fiscal device gets a warning instead.
void showControlSums(QWidget *parent, const R7fm &model)
{
    if (!model.isFiscal()) {
        warn(parent, QStringLiteral("Urządzenie jest w trybie niefiskalnym."));
        return;
    }
    R7StringFormatter text;
    text.setWidth(50);
    QString fmSum = model.getFmChksum().toUpper();
    if (fmSum.isEmpty())
        fmSum = QStringLiteral("Brak danych");
    // Starts from the checksum in the fiscalization record, if there is one; each firmware update
    // found afterwards replaces it.
    QString programSum;
    if (const auto fiscalize = model.fiscalized())
        programSum = fiscalize->checksum();
    // Walks the update records in the order nextOfType gives them, starting at -1 and ending when
    // -1 comes back. With updates at positions 4 and 9, the sum from 9 is the one shown.
    for (int position = model.nextOfType(R7fm::recFirmwareUpdate, -1); position != -1;
         position = model.nextOfType(R7fm::recFirmwareUpdate, position)) {
        const R7fm::R7fmIdx *entry = model.recordAtPos(position);
        // A missing entry or a record of another class is passed over, and the sum found before it
        // stays.
        if (const auto update = entry ? std::dynamic_pointer_cast<R7fmRecordFirmwareUpdate>(entry->record) : nullptr)
            programSum = update->sha256();
    }
    text.Append(QStringLiteral("Suma kontrolna programu pamięci fiskalnej:"), true);
    text.AppendWrapped(fmSum, 36, 4, false);
    text.Append(QStringLiteral("Suma kontrolna programu pracy kasy:"), true);
    text.AppendWrapped(programSum.toUpper(), 36, 4, false);
    R7UserPrompts::information(parent, QStringLiteral("Sumy kontrolne"), text.lines().join(QLatin1Char('\n')));
}

} // namespace

// Finds the current device and passes the callback to loadFiscalMemory. If the device cannot be
// found, the user has been warned and the callback is dropped. Both callers dereference the model
// directly, so it must not be null when the callback runs.
void MainWindow::withCurrentFiscalMemory(std::function<void(std::shared_ptr<R7fm>)> then)
{
    R7KELDiskCacheItem item;
    if (currentDeviceItem(item))
        loadFiscalMemory(item, false, std::move(then));
}

void MainWindow::on_actionOdczytaj_numer_fabryczny_triggered()
{
    withCurrentFiscalMemory([this](std::shared_ptr<R7fm> model) { showDeviceNumbers(this, *model); });
}

void MainWindow::on_actionSumy_kontrolne_w_pami_ci_fiskalnej_triggered()
{
    withCurrentFiscalMemory([this](std::shared_ptr<R7fm> model) { showControlSums(this, *model); });
}

void MainWindow::on_actionO_Aplikacji_triggered()
{
    auto *dialog = new AboutAppDialog(this);
    R7UserPrompts::current().execDialog(*dialog);
    dialog->deleteLater();
}
