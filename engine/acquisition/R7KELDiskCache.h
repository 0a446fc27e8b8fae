#pragma once

#include "R7KELDiskCacheItem.h"
#include "r7kengine_export.h"

#include <R7DeviceDescriptionCatalog.h>

#include <QList>
#include <QObject>

#include <atomic>
#include <memory>

class QIODevice;
class QJsonObject;
class R7FolderLock;
class R7fm;

// The register of cached devices: one folder per device under
// "<data>/cache/<uuid>/" with "cache" (ZIP), "documents.db", "device.json"
// and, while a re-read runs, "cache.bak". It also owns the engine's device
// catalogue.
//
// Threads: the GUI thread and one worker use it at the same time. The item
// list lives under one std::mutex; query() and items() hand out copies made
// under it. catalog().device() inserts, so only the GUI thread calls it; a
// worker takes a copy of the catalogue or calls value()/contains().
//
// Writers of a device folder (readout, folder load, import, index rebuild)
// follow one protocol that recovery (R7FolderRecovery) relies on. What a step
// relies on is on the disk before it starts, not only in the page cache: a
// file is synced before it is renamed into place and before its backup goes,
// and the folder is synced after each rename (R7DiskSync). A failed sync is a
// failed step.
//  1. markBusy(folder), and the folder's R7FolderLock, which the kernel holds
//     for the process until it ends: a second copy of the program on the
//     same data folder (of this computer) neither writes nor recovers nor
//     removes the folder meanwhile. A linked folder is locked where it lies;
//     on a file system without locks the write goes on without one. A new
//     device's folder is made under the lock of "<data>/cache" itself, only
//     when no folder of the same device is there or being made, and is
//     locked and marked (naming the device) before that lock goes
//     (R7DeviceFolderSteps::createNewFolder).
//  2. recover a write cut off in the folder (R7FolderRecovery::beginWrite);
//     when that cannot be settled, the write does not start. Where nothing
//     opens, a writer that replaces every file (an import over the device, a
//     readout of it) starts all the same: the old state is set aside
//     ("<name>.unopenable", the old mark first) and the write goes on as
//     into a folder without archive and index (R7FolderRecovery.h);
//  3. the write mark "writing" (R7FolderWriteMark) on the disk: the writer,
//     whether the folder is a new device's, whether it had an index;
//  4. back up: "cache" is copied to "cache.bak.part", synced and renamed to
//     "cache.bak" (an import renames "device.json", "cache" and
//     "documents.db" to their ".bak" names, in that order, an index rebuild
//     "documents.db"), then the folder is synced. A new device's folder
//     needs none, nor a readout that replaces what did not open. An import
//     never starts without a description to back up: the backups it leaves
//     show whether it committed (R7FolderRecovery.h);
//  5. write through R7CacheArchive::Writer::append (an import copies the
//     archive through "cache.part" instead, synced and renamed, and writes
//     "device.json" as in 9); every index statement counts, reads too: one
//     that fails fails the write, and so does a transaction that SQLite
//     ended by itself (asked before every write and the commit);
//  6. close(Writer::Sync::ToDisk): the archive's bytes are on the disk;
//  7. compact when dead bytes exceed a quarter of the archive, or whenever
//     the readout fetched a copy again because the cached one did not read
//     back: "cache.compact.part" is synced and renamed over "cache", the
//     folder synced; a copy that could not be written leaves "cache" as it was;
//  8. decide whether the result is kept (an import refuses a damaged entry
//     of any kind over a known device), then commit the index (SQLite syncs
//     "documents.db"); the committing transaction records which archive the
//     rows describe (its seal, R7CacheArchive::seal). This is the commit point;
//  9. write "device.json" through a synced temporary, renamed into place, the
//     folder synced;
// 10. only now remove the ".bak" files, in the order "device.json.bak",
//     "cache.bak", "documents.db.bak" and stopping at the first that will
//     not go (R7FolderRecovery::dropBackups), then what a replacement set aside
//     ("documents.db.unopenable" first, "writing.unopenable" last; a readout
//     that replaces drops it right after 8), then the mark;  11. release the
//     lock and the guard.
// A failure before 8 rolls the index back as a whole and puts each backup
// back with one atomic rename over the original (the index's journal gone
// first), the archive first and the index last, stopping at the first that
// will not go back (R7FolderRecovery.h says why), then syncs the folder. After 8 the archive and the index agree: a
// readout or a folder load whose step 9 fails keeps them and drops the
// backup; an import puts all three files back. The mark goes once no backup
// is left; when one could not go back, it stays. A write that replaced what
// did not open and ends before 8 is undone by recovery once its files are
// closed: the old state comes back, with its way out.
//
// A write cut off (killed, a crash, a power cut) leaves its mark, which the
// next start or the next write of the folder settles by the rules of
// R7FolderRecovery.h.
class R7KENGINE_EXPORT R7KELDiskCache : public QObject
{
    Q_OBJECT
public:
    // Keeps query() and remove() away from a folder being written while it lives.
    class R7KENGINE_EXPORT BusyFolder
    {
    public:
        BusyFolder() = default;
        BusyFolder(BusyFolder &&other) noexcept;
        BusyFolder &operator=(BusyFolder &&other) noexcept;
        BusyFolder(const BusyFolder &) = delete;
        BusyFolder &operator=(const BusyFolder &) = delete;
        ~BusyFolder();
        void release();
        QString folder() const { return m_folder; }

    private:
        friend class R7KELDiskCache;
        struct Shared;
        BusyFolder(std::shared_ptr<Shared> shared, const QString &folder);
        std::shared_ptr<Shared> m_shared;
        QString m_folder;
    };

    explicit R7KELDiskCache(QObject *parent = nullptr);
    ~R7KELDiskCache() override;

    void setDataPath(const QString &dataPath);
    QString dataPath() const;
    R7DeviceDescriptionCatalog &catalog();

    // Rescans "cache": recovers interrupted writes in folders no writer
    // holds (here or in another process), lists every folder that holds a
    // device's files (R7DeviceFolderContent: the same rule by which a folder
    // may refuse a new device) but one whose description's bytes are none;
    // one whose description cannot be read now, or which has none, or whose
    // files cannot be listed now, by its folder alone (name = the folder's
    // name, no uniq), until it reads again. Removes orphans (no description,
    // made by a writer, no mark left undecided, no backup and nothing set
    // aside); nothing is removed or put in order in a folder that cannot be
    // listed. Sorted by uniq (UTF-16 code units).
    QList<R7KELDiskCacheItem> query();
    QList<R7KELDiskCacheItem> items() const;
    R7KELDiskCacheItem getItemByPath(const QString &path) const;
    R7KELDiskCacheItem getItemByUniq(const QString &uniq) const;
    QString getPathByUniq(const QString &uniq) const;
    bool containsUniq(const QString &uniq) const;
    QString lastError() const;

    // Reads a whole "device.json" (at most 1 MiB).
    static bool loadJson(QIODevice *device, QJsonObject &out);
    static bool loadJson(const QString &path, QJsonObject &out);
    // Replaces "device.json" of the folder with the item's description, as
    // step 8 of the protocol; on failure the old file stays whole, and the
    // log line and *errorText say why.
    static bool saveJson(const R7KELDiskCacheItem &item, const QString &folder, QString *errorText = nullptr);

    // A new device folder from the archive the item's path names (a file, or a
    // folder holding "cache"); on success the item's path is the new folder.
    // A failure leaves no folder. With indexFollows the folder stays marked as
    // a new device's write (R7FolderWriteMark) until the caller has committed
    // its index and clears the mark, or removes the folder; the folder's lock
    // then goes to *heldLock, which the caller keeps until then. The device
    // gets no second folder (R7DeviceFolderSteps::createNewFolder): *refusal
    // then says why, for the user; it stays empty after other failures, which
    // are logged. The archive's copy stops once `abort` (when given) is set
    // (R7DeviceFolderSteps::copyFileSynced), and the folder goes as after any
    // failure.
    bool putToCache(R7KELDiskCacheItem &item, bool indexFollows = false, R7FolderLock *heldLock = nullptr,
        QString *refusal = nullptr, const std::atomic<bool> *abort = nullptr);
    // Rewrites "device.json" of the item's folder and its list entry.
    bool updateDeviceInfo(R7KELDiskCacheItem &item);
    // Forgets the device and deletes its folder when the folder may be
    // deleted: not while a writer holds it, in this process or another. A
    // device folder linked into "<data>/cache" from elsewhere loses its link
    // alone (never what it names), so that no later scan lists it again;
    // *notice then tells the user where its files stay.
    bool remove(const QString &path, QString *notice = nullptr);
    // Only a real folder strictly inside the canonical "<data>/cache".
    bool verifyPathForRemoval(const QString &path) const;
    // The fiscal-memory model from the archive's FMEM entries; never null, the
    // caller owns it and reads lastError().
    R7fm *getFiscalMemory(const QString &uniq, bool withSales);
    // The same from the device folder's archive, for any thread: the
    // catalogue is only read (contains(), value()) and the model is bound to
    // it. *error gets what the cache's lastError() would say (empty when the
    // files were all there). An empty folder gives an empty, invalid model.
    static R7fm *readFiscalMemory(const QString &folder, R7DeviceDescriptionCatalog *catalog, bool withSales,
                                  QString *error);

    BusyFolder markBusy(const QString &folder);
    // R7FolderRecovery::recover(); true when the folder is settled, so that
    // a write may start. The caller holds markBusy() and the folder's lock,
    // or knows that no writer does.
    static bool recoverFolder(const QString &folder, bool atStartOfWrite);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
