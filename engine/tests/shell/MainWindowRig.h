#pragma once

#include "DocumentIndex.h"

#include <QJsonArray>
#include <QString>
#include <QVariantMap>
#include <QVector>

class DocItemlistModel;
class MainWindow;
class QTableWidget;

// What the main window's tests (and the benchmark) share: device rows as the
// device list writes them, the device types of the built-in catalogue that
// the rules tell apart, the small "documents.db" fixture with the lists' edge
// cases, and the sqlite3 command-line tool as the independent reader.
namespace mwtest {

// A row of "m_devices": column 0 shows the unique number and holds the
// folder (Qt::UserRole), display name (+1) and device type (+2); columns 1
// and 2 hold the fiscal-memory and journal marks (Qt::UserRole).
struct DeviceRow
{
    QString uniq;
    QString folder;
    QString displayName;
    quint32 type = 0;
    bool fiscalData = true;
    bool journalData = true;
};
// Appends the row and returns its index.
int addDeviceRow(QTableWidget *devices, const DeviceRow &row);

// The window's documents source model.
DocItemlistModel *documentsModel(const MainWindow &window);
// Adds the row, makes it current and opens it; true once the first
// documents result is complete. The time-outs below only end a hang: the
// query runs on a thread of its own, which a sanitizer build on a few busy
// cores may starve for minutes.
bool openDevice(MainWindow &window, const DeviceRow &row, int timeoutMs = 240000);
// Waits for the documents result that is running to complete.
bool waitForDocuments(MainWindow &window, int timeoutMs = 240000);

// Built-in device types by what the rules read of them.
struct DeviceType
{
    const char *tag;
    quint32 type;
    quint32 eclayout;
    bool has0x1000;      // the sale page's type filter
    bool has0x1600000;   // kind 9 is not cash
    bool has0x1000000;   // reduced tickets
};
const QVector<DeviceType> &deviceTypes();
// The first type of the table with the tag ("layout0", "layout1", "layout1-cash9", "layout2").
quint32 deviceType(const char *tag);

// The small fixture: volumes 0 and 1, every type the lists treat apart,
// cancelled rows, NULLs and Polish letters, zero to two payment forms. Its
// payment forms are 1 (kind 0, "GOTÓWKA"), 4 (kind 7, "KARTA") and 9 (kind 9,
// "GOTÓWKA").
QVector<testkit::IndexDocument> smallDocuments();
bool writeSmallFixture(const QString &folder);
// Gives the payment forms the ids of the map (old id -> new id).
bool remapPayformIds(const QString &file, const QMap<int, int> &ids);

// The rows of the statement run by the sqlite3 tool on the file, with the
// values bound by ".param set", as arrays in the order of `fields`.
QJsonArray sqliteRows(const QString &file, const QString &sql, const QVariantMap &binds, const QStringList &fields,
                      QString *error = nullptr);
// The tool's raw text output of the statements.
QString sqliteText(const QString &file, const QString &script, QString *error = nullptr);
// A statement of indexed sub-selects against the one aggregate it stands
// for, both run by the tool on the file: the current test fails unless they
// give the same single row (`fields` in order) and the plan of the indexed
// one searches an index for each of its `searches` sub-selects, with no
// scan of the table and no use of the `shunned` index (empty: none).
void compareWithAggregate(const QString &file, const QString &indexed, const QString &aggregate,
                          const QStringList &fields, int searches, const QString &shunned = QString());
// SHA-256 of a file, by sha256sum.
QString sha256(const QString &file);

} // namespace mwtest
