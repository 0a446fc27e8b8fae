#pragma once

#include "R7KELDiskCacheItem.h"
#include "R7ScriptedPrompts.h"

#include <QString>
#include <QStringList>

#include <functional>

class MainWindow;
class QTableWidget;
class R7KELDiskCache;
class R7KelApp;

namespace testkit {
class DeviceBuilder;
struct DeviceSpec;
}

// What the device-list tests and benchmark share: cached devices written
// straight into the application's data folder, and the device list read back.
namespace devtest {

R7KelApp *app();
R7KELDiskCache *cache();
QString cacheRoot();
// Removes every cached device and rescans.
void clearCache();

// A cached device that only the list reads: "device.json" from the item and
// a one-entry "cache". Returns the folder (the item's path is ignored).
QString writeListedDevice(const R7KELDiskCacheItem &item);
// The standard physical device with two volumes: 3 documents in volume 0,
// `documents` in volume 1.
testkit::DeviceSpec twoVolumeDevice(const char *uniq, int documents);
// A whole device from the builder; `edit` changes its description before it
// is written, `indexed` rebuilds its "documents.db". Rescans; returns the
// folder, empty on failure.
QString writeBuiltDevice(const testkit::DeviceBuilder &device, bool indexed,
                         const std::function<void(R7KELDiskCacheItem &)> &edit = {});
// The item as "device.json" of the folder describes it.
R7KELDiskCacheItem itemOf(const QString &folder);
// Writes the item as the folder's "device.json".
bool writeDescription(const QString &folder, const R7KELDiskCacheItem &item);

QTableWidget *devices(MainWindow &window);
// The column's texts, row by row.
QStringList column(MainWindow &window, int column);
// The row whose column 0 shows the number; -1 without one.
int rowOf(MainWindow &window, const QString &uniq);
// Makes the row current and selected, as a click would.
void choose(MainWindow &window, int row);
// Waits until the waiting dialog of a started worker has gone again; the
// completion's queued follow-ups may still be pending.
bool waitForWorker(MainWindow &window, int timeoutMs = 240000);

// The prompts as one line each, "[title or dialog class] text", for a
// failure message or the log.
inline QString promptTexts(const QList<R7ScriptedPrompts::Record> &records)
{
    QStringList texts;
    for (const R7ScriptedPrompts::Record &r : records)
        texts << QStringLiteral("[%1%2] %3")
                     .arg(r.kind == R7ScriptedPrompts::Record::Dialog ? r.dialogClass : r.title,
                         r.scripted ? QString() : QStringLiteral(", unscripted"), r.text.simplified());
    return texts.join(QStringLiteral(" | "));
}

// Whether this process holds a descriptor of the file (by /proc/self/fd).
bool holdsFile(const QString &path);

// Watches one file from a thread of its own and records, at the moment the
// file is unlinked, whether this process still held it open: the order of
// "close the connection, then delete" seen from outside the code.
class UnlinkWatch
{
public:
    explicit UnlinkWatch(const QString &path);
    ~UnlinkWatch();
    UnlinkWatch(const UnlinkWatch &) = delete;
    UnlinkWatch &operator=(const UnlinkWatch &) = delete;
    // Waits up to the time for the unlink; true once it was seen. The watch
    // thread may be starved for long on a busy machine: the time only ends
    // a wait for an unlink that never comes.
    bool seen(int timeoutMs = 240000) const;
    // Whether the file was held open when it was unlinked.
    bool heldAtUnlink() const;

private:
    struct Private;
    Private *d;
};

} // namespace devtest
