#pragma once

#include "R7KELDiskCacheItem.h"
#include "R7KELReadoutScan.h"
#include "R7KELReadoutWorker.h"
#include "r7kengine_export.h"

#include <QString>

#include <memory>

class R7DeviceDescriptionCatalog;
class R7KELDiskCache;

// Reads one fiscal device over FSP, one phase per object: phase 1 says who
// the device is, phase 2 brings its cache folder up to date (archive, index,
// description). The readout dialog makes one object per phase, calls the
// setters in the GUI thread and hands it to its R7WorkerRunner, which moves
// it to a thread of the runner's own and starts the phase slot there by a
// queued call (the slot also re-invokes itself queued on the worker's thread
// when called from another one).
//
// Threads: setters before the start; onCancelled() from any thread (it only
// sets an atomic flag). The phase owns its FSP session, archive writer and
// index on the worker thread. finished is not the last thing that happens:
// the folder is settled when the phase slot returns, so whoever inspects it
// waits for the thread's QThread::finished.
class R7KENGINE_EXPORT R7KELReadout : public R7KELReadoutWorker
{
    Q_OBJECT
public:
    explicit R7KELReadout(QObject *parent = nullptr);
    ~R7KELReadout() override;
    R7KELReadout(const R7KELReadout &) = delete;
    R7KELReadout &operator=(const R7KELReadout &) = delete;

    void setItem(const R7KELDiskCacheItem &item);
    // Copied here, in the caller's thread: the worker never touches the
    // catalogue the GUI reads (a look-up there may insert).
    void setCatalog(R7DeviceDescriptionCatalog *catalog);
    void setTimeout(int seconds);
    void setSkipFm(bool skip);
    void setDebugFileName(const QString &name);
    // Root whose "cache" holds the device folders. Without it, phase 2 uses
    // the disk cache's data path.
    void setDataDirectory(const QString &directory);
    // Keeps the disk cache's rescan and removal away from the device folder
    // for the whole run, and supplies the data path when none was set.
    void setDiskCache(R7KELDiskCache *cache);

    // The session address: "rs232", "[IP:]ip:port" or empty, by commType.
    QString connectionString() const;
    static QString connectionString(const R7KELDiskCacheItem &item);
    // The FSP session kind for the item's protocol: 1 -> 3, 2 -> 1, else 2.
    static int sessionKind(int proto);
    // "device.json" of the item's folder, replaced atomically; emits
    // finished with status 7 when it cannot be written.
    bool writeDeviceJson();

    // The item as phase 2 left it (path of a new device, volumes, flags).
    R7KELDiskCacheItem item() const;

public slots:
    void onPhase2() override;
    void onPhase1() override;
    void onCancelled() override;

public:
    struct Private;

private:
    std::unique_ptr<Private> d;
};
