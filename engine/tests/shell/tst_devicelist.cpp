// The main window's device list: its order and address text, the fill from
// the disk cache (marks, icons, filter, names in use, re-selection, the open
// device closed when its row goes, a folder whose device is unknown: opened
// and removed), header clicks, the context menu, and the
// two edits that rewrite "device.json" (name and communication settings).
#include "DeviceActionsRig.h"
#include "DeviceList.h"
#include "DocItemlistModel.h"
#include "MainWindow.h"
#include "MainWindowRig.h"
#include "R7KELDiskCache.h"
#include "R7KelApp.h"
#include "R7ItemDelegate.h"
#include "R7KelAppTestMain.h"
#include "R7ScriptedPrompts.h"

#include "Process.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>

namespace {

// Arguments left out give an empty name and address, protocol 0 and an invalid QDateTime, the
// value the ordering tests use for a device with no readout time. Fields not named here, such as
// the port and volids, keep the struct's own defaults, so a test that needs them sets them on the
// returned copy.
R7KELDiskCacheItem item(const QString &uniq, const QString &name = QString(), const QString &ip = QString(),
                        int proto = 0, const QDateTime &lastrd = QDateTime())
{
    R7KELDiskCacheItem i;
    i.uniq = uniq;
    i.name = name;
    i.ip = ip;
    i.proto = proto;
    i.lastrd = lastrd;
    return i;
}

// A device the list shows with both marks set and a known model.
R7KELDiskCacheItem listed(const QString &uniq, const QString &name, const QString &ip = QString(), int proto = 0)
{
    // The readout time is fixed, so the time column can be compared as text: "2024-03-01 12:00:00"
    // in rowsAsTheDocumentsListReadsThem. As every device made here shares it, sorting by time
    // cannot tell two of them apart.
    R7KELDiskCacheItem i = item(uniq, name, ip, proto, QDateTime(QDate(2024, 3, 1), QTime(12, 0, 0)));
    i.fm = true;
    i.pm = true;
    // The journal cell shows how many volumes there are, so these two ids come out as "(2)".
    i.volids = {0, 1};
    i.type = qint32(mwtest::deviceType("layout1"));
    i.port = 6001;
    return i;
}

// Polls every 10 ms for about five seconds. qWait runs the event loop between looks, so a menu
// that is shown from a queued event still gets its turn. A popup that is not a QMenu is passed
// over. Returns null when the time is up, which the caller has to check before using the result.
QMenu *openPopup()
{
    for (int waited = 0; waited < 5000; waited += 10) {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget()))
            return menu;
        QTest::qWait(10);
    }
    return nullptr;
}

// Turns each action into "text|data|enabled", for example "Odczytaj ponownie|3|1", and a separator
// into "-". One list comparison then covers wording, order, the number stored in the action and
// whether it can be chosen.
QStringList entries(const QMenu *menu)
{
    QStringList list;
    for (const QAction *action : menu->actions()) {
        if (action->isSeparator())
            list << QStringLiteral("-");
        else
            list << QStringLiteral("%1|%2|%3").arg(action->text()).arg(action->data().toInt()).arg(action->isEnabled());
    }
    return list;
}

// Sorted keys (-S) and compact output (-c) make two results comparable as plain strings, whatever
// key order or spacing the file was written with. Strings come back with their JSON quotes; the
// trim takes off jq's closing newline.
QString jq(const QString &filter, const QString &file)
{
    const testkit::ProcessResult r = testkit::runProcess(QStringLiteral("jq"), {QStringLiteral("-S"), QStringLiteral("-c"), filter, file});
    return QString::fromUtf8(r.out).trimmed();
}

// The expected encoding comes from Python rather than from Qt, so it does not share code with the
// value it checks. The name travels as an argument and not inside the script text, so quotes and
// Polish letters need no escaping; encode() turns it into UTF-8 bytes first.
QString base64(const QString &name)
{
    const testkit::ProcessResult r = testkit::runProcess(
        QStringLiteral("python3"),
        {QStringLiteral("-c"), QStringLiteral("import base64, sys; print(base64.b64encode(sys.argv[1].encode()).decode())"),
         name});
    return QString::fromUtf8(r.out).trimmed();
}

// Every column's width hint, then every row's height hint.
QString shownHints(const QTableWidget *devices)
{
    QStringList hints;
    // QTableView redeclares both hint functions as protected, while they are public in
    // QAbstractItemView. Calling through the base makes them reachable, and virtual dispatch still
    // runs the table's own versions.
    const auto *view = static_cast<const QAbstractItemView *>(devices);
    // The string holds bare numbers with no labels, so two results can be compared only when both
    // tables have the same number of rows and columns.
    for (int column = 0; column < devices->columnCount(); ++column)
        hints << QString::number(view->sizeHintForColumn(column));
    for (int row = 0; row < devices->rowCount(); ++row)
        hints << QString::number(view->sizeHintForRow(row));
    return hints.join(QLatin1Char(' '));
}

// The size hints a view with a fresh delegate gives for the same cells, font
// and column widths: the list's remembered hints must equal them.
QString freshHints(QTableWidget *devices)
{
    QTableWidget copy(devices->rowCount(), devices->columnCount());
    // A view does not take ownership of its delegate. Making the copy its parent ties the
    // delegate's life to this function, and a new one for each call has nothing remembered from an
    // earlier measurement.
    copy.setItemDelegate(new R7ItemDelegate(&copy));
    // The font, icon size, word wrap and grid all enter into Qt's size hints. If one of them
    // differed from the original, the two strings would differ even with correct cells.
    copy.setFont(devices->font());
    copy.setIconSize(devices->iconSize());
    copy.setWordWrap(devices->wordWrap());
    copy.setShowGrid(devices->showGrid());
    for (int row = 0; row < devices->rowCount(); ++row) {
        for (int column = 0; column < devices->columnCount(); ++column) {
            // An item can belong to one table at a time, so the copy gets clones, which it then
            // owns. Cells without an item stay empty in the copy too.
            if (const QTableWidgetItem *item = devices->item(row, column))
                copy.setItem(row, column, item->clone());
        }
    }
    // The height of a wrapped text depends on the width it has to fit in, so the widths must be in
    // place before shownHints measures the rows.
    for (int column = 0; column < devices->columnCount(); ++column)
        copy.setColumnWidth(column, devices->columnWidth(column));
    return shownHints(&copy);
}

} // namespace

// Most tests here follow one path: write device folders into the cache, build a MainWindow, let
// setupViews fill the table from them, act through a slot or widget, then compare the rows, the
// recorded prompts and the files on disk. Folders written after setupViews would need another fill
// before they could appear.
class DeviceListTest : public R7GuiTestCase
{
    Q_OBJECT
private:
    // The tests compare whole columns and exact row counts, so a device folder left over from an
    // earlier test would show up as an extra row and break them.
    void initEach() override { devtest::clearCache(); }

    static QTableWidget *table(MainWindow &w) { return devtest::devices(w); }

private slots:
    void order_data()
    {
        // These are the table's own column numbers: 0 is the device number, 3 the name, 4 the
        // address and 5 the readout time.
        QTest::addColumn<int>("column");
        // A Qt::SortOrder as a number: 0 is ascending, 1 descending.
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("a"); // uniq, name, ip, lastrd
        QTest::addColumn<QStringList>("b");
        // The expected answer to "does a come before b", with the direction already taken into
        // account. Descending cases therefore swap the answer, except where an empty value is
        // involved.
        QTest::addColumn<bool>("less");
        const QString t1 = QStringLiteral("2024-01-01T10:00:00");
        const QString t2 = QStringLiteral("2024-02-01T10:00:00");
        QTest::newRow("uniq asc") << 0 << 0 << QStringList {"A", "", "", ""} << QStringList {"B", "", "", ""} << true;
        QTest::newRow("uniq desc") << 0 << 1 << QStringList {"A", "", "", ""} << QStringList {"B", "", "", ""} << false;
        // "a" is 0x61 and "B" is 0x42, so by character code "a" comes later. A comparison that
        // ignored case would answer true here.
        QTest::newRow("uniq case-sensitive") << 0 << 0 << QStringList {"a", "", "", ""} << QStringList {"B", "", "", ""}
                                             << false;
        // The numbers run against the names: "Ala" belongs to B and "Ola" to A. An order that
        // looked at the number first would give the opposite answer. The address and time cases
        // below use the same trick.
        QTest::newRow("name asc") << 3 << 0 << QStringList {"B", "Ala", "", ""} << QStringList {"A", "Ola", "", ""} << true;
        QTest::newRow("name desc") << 3 << 1 << QStringList {"B", "Ala", "", ""} << QStringList {"A", "Ola", "", ""}
                                   << false;
        QTest::newRow("empty name last asc") << 3 << 0 << QStringList {"A", "", "", ""} << QStringList {"B", "Z", "", ""}
                                             << false;
        // Descending is not simply ascending reversed: the named device comes first here as well,
        // because an empty name goes last in both directions.
        QTest::newRow("empty name last desc") << 3 << 1 << QStringList {"B", "Z", "", ""}
                                              << QStringList {"A", "", "", ""} << true;
        QTest::newRow("empty names by uniq asc") << 3 << 0 << QStringList {"A", "", "", ""}
                                                 << QStringList {"B", "", "", ""} << true;
        // Between two empty names the number decides, and it does follow the direction: A comes
        // before B ascending, but not descending. Without this second key their order would be
        // left open.
        QTest::newRow("empty names by uniq desc") << 3 << 1 << QStringList {"A", "", "", ""}
                                                  << QStringList {"B", "", "", ""} << false;
        QTest::newRow("ip asc") << 4 << 0 << QStringList {"B", "", "10.0.0.1", ""}
                                << QStringList {"A", "", "10.0.0.2", ""} << true;
        QTest::newRow("empty ip last desc") << 4 << 1 << QStringList {"A", "", "", ""}
                                            << QStringList {"B", "", "1.1.1.1", ""} << false;
        QTest::newRow("time asc") << 5 << 0 << QStringList {"B", "", "", t1} << QStringList {"A", "", "", t2} << true;
        QTest::newRow("time desc") << 5 << 1 << QStringList {"B", "", "", t1} << QStringList {"A", "", "", t2} << false;
        QTest::newRow("invalid time last asc") << 5 << 0 << QStringList {"A", "", "", ""}
                                               << QStringList {"B", "", "", t1} << false;
        QTest::newRow("invalid time last desc") << 5 << 1 << QStringList {"B", "", "", t1}
                                                << QStringList {"A", "", "", ""} << true;
        // Two invalid times count as equal, so the number decides, descending: B comes before A.
        QTest::newRow("invalid times by uniq desc") << 5 << 1 << QStringList {"B", "", "", ""}
                                                    << QStringList {"A", "", "", ""} << true;
    }

    void order()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QStringList, a);
        QFETCH(QStringList, b);
        QFETCH(bool, less);
        // The four strings are number, name, address and time. An empty time must become an
        // invalid QDateTime, since that is what the "last" cases test; the protocol plays no part
        // and stays 0.
        const auto make = [](const QStringList &f) {
            return item(f[0], f[1], f[2], 0, f[3].isEmpty() ? QDateTime() : QDateTime::fromString(f[3], Qt::ISODate));
        };
        QCOMPARE(deviceLessThan(make(a), make(b), column, Qt::SortOrder(order)), less);
        // Never both ways: the order is strict.
        if (less)
            QVERIFY(!deviceLessThan(make(b), make(a), column, Qt::SortOrder(order)));
    }

    void addressText_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("proto");
        QTest::addColumn<QString>("text");
        QTest::newRow("udp") << "10.1.2.3" << 2121 << 0 << "10.1.2.3:2121\nUDP";
        QTest::newRow("cash") << "10.1.2.3" << 6001 << 1 << "10.1.2.3:6001\nKasowy";
        QTest::newRow("printer") << "kasa.local" << 1 << 2 << "kasa.local:1\nDrukarkowy";
        // A protocol without a known word still gets its line break, so the text ends in "\n" and
        // keeps its two lines.
        QTest::newRow("unknown protocol") << "10.1.2.3" << 80 << 7 << "10.1.2.3:80\n";
        // Without an address the port and protocol are dropped as well, and the whole text is
        // empty. The filter relies on this: such a device is not found by its protocol word.
        QTest::newRow("no address") << "" << 2121 << 0 << "";
    }

    void addressText()
    {
        QFETCH(QString, ip);
        QFETCH(int, port);
        QFETCH(int, proto);
        QFETCH(QString, text);
        R7KELDiskCacheItem i = item(QStringLiteral("A"), QString(), ip, proto);
        // item() has no port argument, so the port is set afterwards.
        i.port = port;
        QCOMPARE(deviceAddressText(i), text);
    }

    void emptyCacheClosesTheOpenDevice()
    {
        QTemporaryDir dir;
        QVERIFY(mwtest::writeSmallFixture(dir.path()));
        MainWindow window;
        window.setupViews();
        QCOMPARE(table(window)->rowCount(), 0);
        mwtest::DeviceRow row;
        row.uniq = QStringLiteral("ABC0000001");
        // The device lies in a temporary folder outside the cache. It can be opened, yet no fill
        // will list it, which is the situation of a device whose row has gone.
        row.folder = dir.path();
        row.type = mwtest::deviceType("layout1");
        QVERIFY(mwtest::openDevice(window, row));
        // The table was empty before and stays empty, so the fill has no row to take away. It must
        // still notice that the open device is not among the listed ones and close it.
        window.fillDevicesTable(true);
        QCOMPARE(table(window)->rowCount(), 0);
        QVERIFY(window.m_deviceNames.isEmpty());
        QVERIFY(window.m_devicePath.isEmpty());
        QCOMPARE(mwtest::documentsModel(window)->rowCount(), 0);
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("m_uniq"))->text(), QStringLiteral("Nie załadowano"));
    }

    // A folder whose device cannot be told now (its description, or with no
    // description its mark, cannot be read, or it has none beside a device's
    // files) is listed by its folder, beside the devices: no number, its
    // folder's name, and no model of another device ("Nieznane urządzenie"
    // in its place). Opening it names the
    // file that cannot be read (or the description it lacks); removing it
    // asks naming the folder, and takes it.
    void aFolderWhoseDeviceIsUnknown_data()
    {
        QTest::addColumn<QString>("unreadable"); // "device.json", "writing", or "" (no description)
        QTest::addColumn<QString>("said"); // what opening says, in part
        QTest::newRow("its description cannot be read")
            << "device.json" << QStringLiteral("Nie można teraz odczytać pliku „device.json”");
        QTest::newRow("its mark cannot be read, no description")
            << "writing" << QStringLiteral("nie można odczytać znacznika zapisu (plik „writing”)");
        QTest::newRow("no description, an archive and its backup")
            << "" << QStringLiteral("W katalogu urządzenia nie ma opisu urządzenia (plik „device.json”)");
    }

    void aFolderWhoseDeviceIsUnknown()
    {
        QFETCH(QString, unreadable);
        QFETCH(QString, said);
        // A normal device next to the unknown one shows that the list still reads the others, and
        // that the removal further down takes one folder and leaves the other.
        const QString known = devtest::writeListedDevice(listed(QStringLiteral("PHY0000001"), QStringLiteral("Kasa 1")));
        QVERIFY(!known.isEmpty());
        const QString folder = devtest::writeListedDevice(listed(QStringLiteral("UNK0000001"), QStringLiteral("Kasa 2")));
        QVERIFY(QFile::remove(folder + QStringLiteral("/device.json")));
        // The link's target is 300 characters long, and a file name on Linux may have at most 255
        // bytes. Creating the link still succeeds, because the system does not look the target up
        // until something opens it.
        if (unreadable == QLatin1String("device.json")) {
            // A link to a name too long for the system: it will not open it
            // (ENAMETOOLONG), as it would not open one of another owner.
            QVERIFY(QFile::link(QString(300, QLatin1Char('x')), folder + QStringLiteral("/device.json")));
        } else {
            // A re-read cut off after its backup, its mark no file: it cannot
            // be read; or no mark at all.
            if (!unreadable.isEmpty())
                QVERIFY(QDir(folder).mkdir(unreadable));
            // Both cases without a description get the copy of the archive; they differ in whether
            // an unreadable mark stands beside it.
            QVERIFY(QFile::copy(folder + QStringLiteral("/cache"), folder + QStringLiteral("/cache.bak")));
        }
        const QString name = QFileInfo(folder).fileName();

        MainWindow window;
        window.setupViews();
        QTableWidget *devices = table(window);
        // The unknown folder has no number, and an empty string sorts before "PHY0000001", so it
        // takes row 0 under the initial ascending order.
        QCOMPARE(devtest::column(window, 0), (QStringList { QString(), QStringLiteral("PHY0000001") }));
        QCOMPARE(devtest::column(window, 3), (QStringList { name, QStringLiteral("Kasa 1") }));
        QTableWidgetItem *first = devices->item(0, 0);
        // Column 0 carries the row's hidden data: the folder path in UserRole, the model's name in
        // UserRole + 1 and the model's number in UserRole + 2.
        QCOMPARE(first->data(Qt::UserRole).toString(), folder);
        QCOMPARE(first->data(Qt::UserRole + 1).toString(), QStringLiteral("Nieznane urządzenie"));
        // The stored type is checked, not the value: toUInt() returns 0 for a missing value too,
        // and so would not show whether the role had been set.
        QCOMPARE(first->data(Qt::UserRole + 2).userType(), int(QMetaType::UInt));
        QVERIFY(!devices->item(1, 0)->data(Qt::UserRole + 1).toString().isEmpty());
        QCOMPARE(devices->item(0, 2)->text(), QStringLiteral("(0)"));
        saveArtefact(&window, QStringLiteral("unknown-device"));

        // The answer has to be ready before the signal is emitted, because the message box opens
        // and is answered inside that call. The record is already there on the next line.
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Błąd"), said);
        // The row is activated through its name cell, while the folder is kept in column 0, so the
        // slot has to go from the cell to its row.
        emit devices->itemActivated(devices->item(0, 3));
        QCOMPARE(prompts().records().size(), 1);
        QVERIFY2(prompts().records().last().text.endsWith(QStringLiteral(" Katalog: ") + folder),
                 qPrintable(prompts().records().last().text));
        QVERIFY(window.m_devicePath.isEmpty());

        devtest::choose(window, 0);
        const QString question = QStringLiteral("Czy usunąć dane urządzenia z katalogu %1? Nie można teraz odczytać, "
                                                "z którego urządzenia pochodzą. Operacja jest nieodwracalna.")
                                     .arg(folder);
        prompts().answerMessage(QMessageBox::Yes, QStringLiteral("Pytanie"), question);
        window.findChild<QAction *>(QStringLiteral("actionUsu_urz_dzenie"))->trigger();
        const QList<R7ScriptedPrompts::Record> seen = prompts().records();
        qInfo("%s: %s", QTest::currentDataTag(), qPrintable(devtest::promptTexts(seen)));
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen.last().text, question);
        // No is the default button because the removal cannot be undone: pressing Enter without
        // reading must not delete the folder.
        QCOMPARE(seen.last().defaultButton, QMessageBox::No);
        // This box is never executed. It is built from the recorded title and text to have
        // something to draw, since the real prompt was answered by the script.
        QMessageBox shown(QMessageBox::Question, seen.last().title, seen.last().text, QMessageBox::Yes | QMessageBox::No);
        saveArtefact(&shown, QStringLiteral("unknown-device-removal"));
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(QFileInfo::exists(known + QStringLiteral("/device.json")));
        QCOMPARE(devtest::column(window, 0), QStringList { QStringLiteral("PHY0000001") });
        const QStringList failures = prompts().takeFailures();
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    }

    // Cells, roles, marks and icons of one fill, and the row addDeviceRow
    // writes for the same device.
    void rowsAsTheDocumentsListReadsThem()
    {
        R7KELDiskCacheItem physical = listed(QStringLiteral("PHY0000001"), QStringLiteral("Kasa 1"), QStringLiteral("10.0.0.5"), 1);
        // Neither this device nor noJournal has an address, yet the two get different fiscal marks
        // (icons 16 and 1). So a missing address alone does not make a mark grey; this one differs
        // in its model.
        R7KELDiskCacheItem virtualDevice = listed(QStringLiteral("VIR0000001"), QStringLiteral("Wirtualna"));
        virtualDevice.type = qint32(mwtest::deviceType("layout2"));
        R7KELDiskCacheItem skipped = listed(QStringLiteral("BEZ0000001"), QStringLiteral("Bez FM"));
        // The fiscal memory is both skipped and absent, which picks the second of the grey pair,
        // icon 17. With the memory present, as in editCommunication, skipping it gives icon 16.
        skipped.bezFm = 1;
        skipped.fm = false;
        R7KELDiskCacheItem noJournal = listed(QStringLiteral("NOJ0000001"), QStringLiteral("Bez PCh"));
        // pm stays true on purpose: the expected not-ok journal mark then shows that the flag is
        // not enough when there is no volume.
        noJournal.pm = true;
        noJournal.volids.clear();
        noJournal.lastrd = QDateTime();
        noJournal.fm = false;
        // The folders are kept in writing order, while the table sorts by number. The physical
        // device is therefore folders[0] but row 2, after BEZ and NOJ.
        QStringList folders;
        for (const R7KELDiskCacheItem &i : {physical, virtualDevice, skipped, noJournal})
            folders << devtest::writeListedDevice(i);
        MainWindow window;
        window.setupViews();
        QTableWidget *devices = table(window);
        QCOMPARE(devtest::column(window, 0), (QStringList {"BEZ0000001", "NOJ0000001", "PHY0000001", "VIR0000001"}));
        QCOMPARE(window.m_deviceNames, (QStringList {"Bez FM", "Bez PCh", "Kasa 1", "Wirtualna"}));
        // QIcon has no equality operator. Copies of one icon share its cache key, so equal keys
        // mean that the cell holds the very icon from m_icons.
        const auto iconKey = [&](int row, int column) { return devices->item(row, column)->icon().cacheKey(); };
        // Physical: the ok marks, address on two lines, the readout time.
        QCOMPARE(devices->item(2, 0)->data(Qt::UserRole).toString(), folders[0]);
        QCOMPARE(devices->item(2, 0)->data(Qt::UserRole + 2).toUInt(), mwtest::deviceType("layout1"));
        QVERIFY(!devices->item(2, 0)->data(Qt::UserRole + 1).toString().isEmpty());
        QCOMPARE(iconKey(2, 1), window.m_icons.value(0).cacheKey());
        QCOMPARE(iconKey(2, 2), window.m_icons.value(0).cacheKey());
        QCOMPARE(devices->item(2, 2)->text(), QStringLiteral("(2)"));
        QCOMPARE(devices->item(2, 4)->text(), QStringLiteral("10.0.0.5:6001\nKasowy"));
        QCOMPARE(devices->item(2, 5)->text(), QStringLiteral("2024-03-01 12:00:00"));
        // Virtual and skipped: the grey pair; no volume: not-ok journal mark.
        QCOMPARE(iconKey(3, 1), window.m_icons.value(16).cacheKey());
        QCOMPARE(iconKey(0, 1), window.m_icons.value(17).cacheKey());
        QCOMPARE(iconKey(1, 1), window.m_icons.value(1).cacheKey());
        QVERIFY(!devices->item(1, 2)->data(Qt::UserRole).toBool());
        QCOMPARE(iconKey(1, 2), window.m_icons.value(1).cacheKey());
        QCOMPARE(devices->item(1, 5)->text(), QString());

        // The documents list's fixture writes the same layout.
        QTableWidget other;
        // The bare table needs the same six columns, 0 to 5, as the window's list, so that the two
        // rows can be compared cell by cell.
        other.setColumnCount(6);
        mwtest::DeviceRow row;
        row.uniq = physical.uniq;
        row.folder = folders[0];
        row.displayName = devices->item(2, 0)->data(Qt::UserRole + 1).toString();
        row.type = quint32(physical.type);
        row.fiscalData = physical.fm;
        row.journalData = true;
        mwtest::addDeviceRow(&other, row);
        QCOMPARE(other.item(0, 0)->text(), devices->item(2, 0)->text());
        // The first role is cast because the others are already int through the addition, and a
        // braced list in a range-for needs one element type.
        for (int role : {int(Qt::UserRole), Qt::UserRole + 1, Qt::UserRole + 2})
            QCOMPARE(other.item(0, 0)->data(role), devices->item(2, 0)->data(role));
        for (int column : {1, 2})
            QCOMPARE(other.item(0, column)->data(Qt::UserRole), devices->item(2, column)->data(Qt::UserRole));

        // The address column is a quarter wider once the queued resize ran.
        QTRY_COMPARE(devices->columnWidth(4),
                     qMax(static_cast<QAbstractItemView *>(devices)->sizeHintForColumn(4), devices->horizontalHeader()->sectionSizeHint(4)) * 125 / 100);
        saveArtefact(&window, QStringLiteral("list"));
    }

    void filter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("shown");
        // A filter of blanks is trimmed to nothing and hides no row.
        QTest::newRow("empty") << "  " << QStringList {"AAA0000001", "BBB0000002", "CCC0000003", "DUD0000004"};
        // AAA matches through "UDP" in its address text and DUD through its name "Udpy". CCC also
        // has protocol 0, but no address and so no protocol word to match.
        QTest::newRow("udp: protocol word and name") << "udp"
                                                     << QStringList {"AAA0000001", "DUD0000004"};
        QTest::newRow("address") << " 10.0.0 " << QStringList {"AAA0000001", "BBB0000002"};
        QTest::newRow("number, any case") << "ccc" << QStringList {"CCC0000003"};
        // Case is ignored in names as well. The protocol word "Kasowy" of BBB does not contain
        // "kasa"; it is found by its name.
        QTest::newRow("name") << "KASA" << QStringList {"BBB0000002", "CCC0000003"};
        QTest::newRow("nothing") << "xyz" << QStringList {};
    }

    void filter()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, shown);
        devtest::writeListedDevice(listed(QStringLiteral("AAA0000001"), QStringLiteral("Pierwsza"), QStringLiteral("10.0.0.1"), 0));
        devtest::writeListedDevice(listed(QStringLiteral("BBB0000002"), QStringLiteral("Kasa druga"), QStringLiteral("10.0.0.2"), 1));
        devtest::writeListedDevice(listed(QStringLiteral("CCC0000003"), QStringLiteral("Kasa bez adresu")));
        devtest::writeListedDevice(listed(QStringLiteral("DUD0000004"), QStringLiteral("Udpy")));
        MainWindow window;
        window.setupViews();
        window.findChild<QLineEdit *>(QStringLiteral("m_devfilter"))->setText(text);
        // Setting the text does not have to filter by itself; the button applies it. In
        // hiddenCurrentDeviceIsClosed the Return key does the same job.
        window.findChild<QToolButton *>(QStringLiteral("m_filterdev"))->click();
        QCOMPARE(devtest::column(window, 0), shown);
        // Hidden rows' names stay in use.
        QCOMPARE(window.m_deviceNames.size(), 4);
        window.findChild<QToolButton *>(QStringLiteral("m_clearfilterdev"))->click();
        QCOMPARE(table(window)->rowCount(), 4);
        QVERIFY(window.findChild<QLineEdit *>(QStringLiteral("m_devfilter"))->text().isEmpty());
    }

    // The current device hidden by the filter: no row current, and the open
    // device is closed; shown again, it is chosen again.
    void hiddenCurrentDeviceIsClosed()
    {
        const QString folder = devtest::writeListedDevice(listed(QStringLiteral("AAA0000001"), QStringLiteral("Otwarta")));
        devtest::writeListedDevice(listed(QStringLiteral("BBB0000002"), QStringLiteral("Inna")));
        // The documents go into a folder that the list shows, so the open device has a row that
        // the filter can take away.
        QVERIFY(mwtest::writeSmallFixture(folder));
        MainWindow window;
        window.setupViews();
        devtest::choose(window, 0);
        window.changeDevice();
        // The documents must have arrived before the filter is applied. Otherwise the empty model
        // at the end would prove nothing, as it might never have been filled.
        QVERIFY(mwtest::waitForDocuments(window));
        QCOMPARE(window.m_devicePath, folder);
        auto *filter = window.findChild<QLineEdit *>(QStringLiteral("m_devfilter"));
        filter->setText(QStringLiteral("Inna"));
        QTest::keyClick(filter, Qt::Key_Return);
        QCOMPARE(devtest::column(window, 0), QStringList {"BBB0000002"});
        QVERIFY(!table(window)->currentItem());
        QVERIFY(window.m_devicePath.isEmpty());
        QCOMPARE(mwtest::documentsModel(window)->rowCount(), 0);
    }

    void headerClicks()
    {
        devtest::writeListedDevice(listed(QStringLiteral("AAA"), QStringLiteral("Zeta")));
        devtest::writeListedDevice(listed(QStringLiteral("BBB"), QString()));
        devtest::writeListedDevice(listed(QStringLiteral("CCC"), QStringLiteral("Alfa")));
        devtest::writeListedDevice(listed(QStringLiteral("DDD"), QString()));
        MainWindow window;
        window.setupViews();
        QHeaderView *header = table(window)->horizontalHeader();
        // Gives the sorted column, "a" or "d" for the direction, and the numbers in row order,
        // such as "0a AAA,BBB,CCC,DDD". Comparing one string catches an indicator that no longer
        // agrees with the rows.
        const auto state = [&] {
            return QStringLiteral("%1%2 %3")
                .arg(header->sortIndicatorSection())
                .arg(header->sortIndicatorOrder() == Qt::AscendingOrder ? "a" : "d")
                .arg(devtest::column(window, 0).join(QLatin1Char(',')));
        };
        QCOMPARE(state(), QStringLiteral("0a AAA,BBB,CCC,DDD"));
        // The current device stays chosen, wherever the order puts it.
        devtest::choose(window, 2);
        window.onDeviceSectionClicked(0);
        QCOMPARE(state(), QStringLiteral("0d DDD,CCC,BBB,AAA"));
        QCOMPARE(table(window)->currentRow(), 1);
        // The last cell of the row is looked at, to see that the whole row is selected again and
        // not just one current cell.
        QVERIFY(table(window)->item(1, 5)->isSelected());
        window.onDeviceSectionClicked(0);
        QCOMPARE(state(), QStringLiteral("0a AAA,BBB,CCC,DDD"));
        // PF and PCh change nothing, the indicator included.
        for (int column : {1, 2}) {
            // On a real click the header moves its own indicator before the slot runs. This call
            // imitates that, so the slot has to put the indicator back on column 0, ascending.
            header->setSortIndicator(column, Qt::DescendingOrder);
            window.onDeviceSectionClicked(column);
            QCOMPARE(state(), QStringLiteral("0a AAA,BBB,CCC,DDD"));
        }
        // Empty names last both ways, by number among themselves.
        window.onDeviceSectionClicked(3);
        // Alfa (CCC) and Zeta (AAA) come first, then the unnamed BBB and DDD by number.
        QCOMPARE(state(), QStringLiteral("3a CCC,AAA,BBB,DDD"));
        window.onDeviceSectionClicked(3);
        // The named devices turn round to Zeta (AAA), Alfa (CCC), and the unnamed pair turns
        // within its own place at the end: DDD, BBB.
        QCOMPARE(state(), QStringLiteral("3d AAA,CCC,DDD,BBB"));
        QCOMPARE(table(window)->item(table(window)->currentRow(), 0)->text(), QStringLiteral("CCC"));
        // Descending by name, then another column: ascending.
        window.onDeviceSectionClicked(5);
        // Only the indicator is compared, since all four devices have the same readout time and
        // the rows say nothing about this column.
        QCOMPARE(state().left(2), QStringLiteral("5a"));
        // A real click on the header reaches the same slot.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
        // Column 5 was sorted before, so one call of the slot gives column 0 ascending. A slot
        // connected twice would be called again and turn it to descending.
        QCOMPARE(state(), QStringLiteral("0a AAA,BBB,CCC,DDD"));
    }

    void contextMenu_data()
    {
        QTest::addColumn<bool>("fiscal");
        QTest::addColumn<bool>("maintainer");
        QTest::newRow("fiscal") << true << false;
        QTest::newRow("no fiscal memory, maintainer") << false << true;
    }

    void contextMenu()
    {
        QFETCH(bool, fiscal);
        QFETCH(bool, maintainer);
        R7KELDiskCacheItem i = listed(QStringLiteral("CTX0000001"), QStringLiteral("Menu"));
        i.fm = fiscal;
        const QString folder = devtest::writeListedDevice(i);
        // The setting belongs to the application object and outlives this window, so the test puts
        // it back to false at the end.
        devtest::app()->settings().setMaintainer(maintainer);
        MainWindow window;
        window.setupViews();
        QTableWidget *devices = table(window);
        // Nothing under the position: no menu.
        window.onDevicesViewcustomContextMenuRequested(QPoint(5, devices->viewport()->height() - 2));
        // Gives a menu that was shown through a queued event the chance to appear, so that its
        // absence on the next line means something.
        QCoreApplication::processEvents();
        QVERIFY(!QApplication::activePopupWidget());
        devtest::choose(window, 0);
        window.onDevicesViewcustomContextMenuRequested(devices->visualItemRect(devices->item(0, 3)).center());
        QMenu *menu = openPopup();
        QVERIFY(menu);
        const QString f = fiscal ? QStringLiteral("1") : QStringLiteral("0");
        // The numbers are the actions' stored data and do not follow the display order: 7 comes
        // after 4, and 5 is last. Only the two fiscal memory reports depend on that memory being
        // present.
        QStringList expected {"Raport okresowy z pamięci fiskalnej|1|" + f, "Raport zdarzeń z pamięci fiskalnej|2|" + f, "-",
                              "Odczytaj ponownie|3|1", "Zmień ustawienia komunikacji|4|1", "Zmień nazwę urządzenia|7|1",
                              "Eksportuj dane urządzenia jako plik archiwum|9|1",
                              "Regeneruj bazę danych dokumentów z archiwum|8|1", "Usuń dane pobrane z urządzenia|5|1"};
        if (maintainer)
            expected << "-" << "Otwórz katalog danych urządzenia|6|1";
        QCOMPARE(entries(menu), expected);
        saveArtefact(menu, QStringLiteral("menu"));
        if (maintainer) {
            // trigger() runs the action without closing the menu, so the same entry can be used
            // again for the refused case, and the menu is closed explicitly afterwards. The folder
            // entry is the last one because it was appended for maintainers.
            menu->actions().last()->trigger();
            QCOMPARE(prompts().openedUrls(), QList<QUrl> {QUrl::fromLocalFile(folder)});
            // A folder the desktop does not open is named in a warning.
            prompts().refuseUrls();
            const QString text = QStringLiteral("Nie można otworzyć katalogu danych urządzenia:\n")
                                 + QDir::toNativeSeparators(folder);
            prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Ostrzeżenie"), text);
            // The count is taken before the second trigger, as the warning may arrive later than
            // the call returns. The wait below looks for exactly one more record.
            const int records = prompts().records().size();
            menu->actions().last()->trigger();
            QTRY_COMPARE_WITH_TIMEOUT(prompts().records().size(), records + 1, 60000);
            QCOMPARE(prompts().records().constLast().text, text);
            QCOMPARE(prompts().records().constLast().icon, QMessageBox::Warning);
        }
        menu->close();
        devtest::app()->settings().setMaintainer(false);
    }

    void rename()
    {
        const QString folder = devtest::writeListedDevice(listed(QStringLiteral("REN0000001"), QStringLiteral("Stara")));
        devtest::writeListedDevice(listed(QStringLiteral("ZZZ0000002"), QStringLiteral("Ukryta")));
        const QString json = folder + QStringLiteral("/device.json");
        // Everything except the name, kept to show later that renaming changes no other part of
        // the description.
        const QString before = jq(QStringLiteral("del(.name)"), json);
        MainWindow window;
        window.setupViews();
        // The hidden device's name is still in use.
        window.findChild<QLineEdit *>(QStringLiteral("m_devfilter"))->setText(QStringLiteral("REN"));
        window.fillDevicesTable(false);
        devtest::choose(window, 0);
        const QString name = QStringLiteral("Kasa „Żółw” nr 2");
        // The function runs while changeDeviceName has its dialog open, so it must be set up
        // before that call. It captures by reference; name and window outlive it.
        prompts().answerDialog([&](QDialog &d) {
            auto *edit = d.findChild<QLineEdit *>(QStringLiteral("m_lineEdit"));
            QCOMPARE(edit->text(), QStringLiteral("Stara"));
            // The hidden device is called "Ukryta". The same word in lower case must count as
            // taken, so both the case-blind comparison and the names of filtered rows are tested
            // by this one entry.
            edit->setText(QStringLiteral("ukryta"));
            QVERIFY(!d.findChild<QPushButton *>(QStringLiteral("m_ok"))->isEnabled());
            edit->setText(name);
            d.findChild<QPushButton *>(QStringLiteral("m_ok"))->click();
        });
        window.changeDeviceName();
        QCOMPARE(prompts().records().last().title, QStringLiteral("Nazwa urządzenia"));
        // The file stores the name as Base64 of its UTF-8 bytes, and jq prints a JSON string with
        // its quotes, hence the quotes around the expected text.
        QCOMPARE(jq(QStringLiteral(".name"), json), QStringLiteral("\"%1\"").arg(base64(name)));
        QCOMPARE(jq(QStringLiteral("del(.name)"), json), before);
        QCOMPARE(table(window)->item(0, 3)->text(), name);
        QCOMPARE(window.m_deviceNames, (QStringList {name, QStringLiteral("Ukryta")}));

        // Cancelled: nothing written.
        prompts().answerDialog([](QDialog &d) { d.findChild<QPushButton *>(QStringLiteral("m_cancel"))->click(); });
        window.changeDeviceName();
        QCOMPARE(jq(QStringLiteral(".name"), json), QStringLiteral("\"%1\"").arg(base64(name)));
    }

    void editCommunication()
    {
        const QString folder
            = devtest::writeListedDevice(listed(QStringLiteral("COM0000001"), QStringLiteral("Kasa"), QStringLiteral("10.0.0.9"), 0));
        const QString json = folder + QStringLiteral("/device.json");
        const QString before = jq(QStringLiteral("del(.comm)"), json);
        MainWindow window;
        window.setupViews();
        devtest::choose(window, 0);
        prompts().answerDialog([](QDialog &d) {
            // The name is shown in this dialog but cannot be edited here; changing it is left to
            // changeDeviceName.
            QVERIFY(!d.findChild<QLineEdit *>(QStringLiteral("m_name"))->isEnabled());
            d.findChild<QLineEdit *>(QStringLiteral("m_ip"))->setText(QStringLiteral("127.0.0.1"));
            d.findChild<QSpinBox *>(QStringLiteral("m_port"))->setValue(6100);
            // The device keeps fm true, so its mark afterwards is icon 16, the grey one for a
            // memory that is present.
            d.findChild<QCheckBox *>(QStringLiteral("m_skipfm"))->setChecked(true);
            d.findChild<QPushButton *>(QStringLiteral("m_accept"))->click();
        });
        window.editCommSettings();
        QCOMPARE(jq(QStringLiteral("del(.comm)"), json), before);
        // The protocol and the type were not touched in the dialog and must come through the
        // rewrite unchanged, while the skip box is written as the number 1.
        QCOMPARE(jq(QStringLiteral(".comm | [.ip, .port, .bez_fm, .proto, .type]"), json),
                 QStringLiteral("[\"127.0.0.1\",6100,1,0,\"ip\"]"));
        QCOMPARE(table(window)->item(0, 4)->text(), QStringLiteral("127.0.0.1:6100\nUDP"));
        // Skipping the fiscal memory greys its mark.
        QCOMPARE(table(window)->item(0, 1)->icon().cacheKey(), window.m_icons.value(16).cacheKey());

        // Not accepted: nothing changes.
        prompts().answerDialog([](QDialog &d) { d.reject(); });
        window.editCommSettings();
        QCOMPARE(jq(QStringLiteral(".comm.port"), json), QStringLiteral("6100"));
    }

    // A folder gone after the last rescan, and one gone behind the list's
    // back: the Part's two warnings, nothing written.
    void editsOfAVanishedDevice_data()
    {
        QTest::addColumn<bool>("rescanned");
        QTest::addColumn<bool>("rename");
        QTest::addColumn<QString>("warning");
        const QString gone = QStringLiteral("Nie można odnaleźć danych urządzenia w oczekiwanej lokalizacji: %1. "
                                            "Prawdopodnie usunięto katalog.");
        const QString unsaved = QStringLiteral("Nie można zapisać danych na dysku w lokalizacji: %1. Zmiany zostały porzucone.");
        QTest::newRow("rename, rescanned") << true << true << gone;
        QTest::newRow("settings, rescanned") << true << false << gone;
        QTest::newRow("rename, not rescanned") << false << true << unsaved;
        QTest::newRow("settings, not rescanned") << false << false << unsaved;
    }

    void editsOfAVanishedDevice()
    {
        QFETCH(bool, rescanned);
        QFETCH(bool, rename);
        QFETCH(QString, warning);
        const QString folder = devtest::writeListedDevice(listed(QStringLiteral("GON0000001"), QStringLiteral("Znika"), QStringLiteral("10.0.0.1")));
        MainWindow window;
        window.setupViews();
        devtest::choose(window, 0);
        // The folder goes after the table was filled, so its row is still there and still chosen
        // when the edit starts.
        QVERIFY(QDir(folder).removeRecursively());
        if (rescanned) {
            // This rescans the cache but does not refill the table. The edit then finds no device
            // for its row and warns at once, which is why no dialog answer is prepared in this
            // branch.
            devtest::cache()->query();
        } else if (rename) {
            prompts().answerDialog([](QDialog &d) {
                d.findChild<QLineEdit *>(QStringLiteral("m_lineEdit"))->setText(QStringLiteral("Nowa"));
                d.findChild<QPushButton *>(QStringLiteral("m_ok"))->click();
            });
        } else {
            // Nothing is changed before accepting: accepting alone leads to a save, and that save
            // fails because the folder is gone.
            prompts().answerDialog([](QDialog &d) { d.findChild<QPushButton *>(QStringLiteral("m_accept"))->click(); });
        }
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Błąd"), warning.arg(folder));
        if (rename)
            window.changeDeviceName();
        else
            window.editCommSettings();
        QCOMPARE(prompts().records().last().text, warning.arg(folder));
        // A failed save must not create the folder again, or a removed device would come back with
        // nothing but a description.
        QVERIFY(!QFileInfo::exists(folder));
        // Not saved: the list was not refilled.
        QCOMPARE(table(window)->rowCount(), 1);
    }

    // Column widths and row heights follow what the cells hold now: a longer
    // name, a larger font and a narrower wrapped column, each after the
    // same texts were measured before.
    void sizesFollowTheCells()
    {
        R7KELDiskCacheItem first = listed(QStringLiteral("AAA0000001"), QStringLiteral("Kasa"), QStringLiteral("10.0.0.5"), 1);
        const QString folder = devtest::writeListedDevice(first);
        devtest::writeListedDevice(listed(QStringLiteral("BBB0000002"), QStringLiteral("Druga"), QStringLiteral("10.0.0.6")));
        MainWindow window;
        window.setupViews();
        QTableWidget *devices = table(window);
        // The resize after a fill is queued, so it has to run before the column widths are read or
        // compared.
        QCoreApplication::processEvents();
        QCOMPARE(shownHints(devices), freshHints(devices));

        const int nameWidth = devices->columnWidth(3);
        first.name = QStringLiteral("Kasa przy wejściu od strony parkingu, stanowisko drugie");
        QVERIFY(devtest::writeDescription(folder, first));
        // The description was rewritten on disk behind the window's back. This fill has to pick up
        // the new name, and hints remembered for the cell's old text no longer fit.
        window.fillDevicesTable(true);
        QCoreApplication::processEvents();
        QCOMPARE(shownHints(devices), freshHints(devices));
        QVERIFY(devices->columnWidth(3) > nameWidth);

        QFont larger = devices->font();
        // Doubling works on a font set in points; for one set in pixels pointSizeF() is -1.
        larger.setPointSizeF(larger.pointSizeF() * 2);
        devices->setFont(larger);
        // The table is not refilled after the font change, so the columns are resized by a direct
        // call. The texts are the same as before, and a remembered hint must not be reused just
        // because the text matches.
        window.resizeDevicesColumns();
        QCOMPARE(shownHints(devices), freshHints(devices));
        QVERIFY(devices->columnWidth(3) > 2 * nameWidth);

        // The long name wraps in a narrow column: a taller row.
        const int tall = static_cast<QAbstractItemView *>(devices)->sizeHintForRow(0);
        // Text and font both stay the same here and only the width changes, so a row height
        // remembered for the wider column would be wrong.
        devices->setColumnWidth(3, devices->columnWidth(3) / 4);
        QCOMPARE(shownHints(devices), freshHints(devices));
        QVERIFY(static_cast<QAbstractItemView *>(devices)->sizeHintForRow(0) > tall);
    }
};

// The class is declared in a source file, so its moc output has to be included here, after the
// class definition, for the Q_OBJECT parts to be compiled.
R7_KELAPP_TEST_MAIN(DeviceListTest)
#include "tst_devicelist.moc"
