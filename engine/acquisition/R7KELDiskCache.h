#pragma once

#include "R7KELDiskCacheItem.h"
#include "r7kengine_export.h"

#include <R7DeviceDescriptionCatalog.h>

#include <QList>
#include <QObject>

#include <memory>

class QIODevice;
class QJsonObject;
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
// follow one protocol that recoverFolder() relies on. What a step relies on
// is on the disk before it starts, not only in the page cache: a file is
// synced before it is renamed into place and before its backup goes, and the
// folder is synced after each rename (R7DiskSync). A failed sync is a failed
// step.
//  1. markBusy(folder);  2. recoverFolder(folder, true);
//  3. back up: "cache" is copied to "cache.bak.part", synced and renamed to
//     "cache.bak" (an import renames "device.json", "cache" and
//     "documents.db" to their ".bak" names, an index rebuild
//     "documents.db"), then the folder is synced. A new device's folder is
//     made instead, and "cache" synced. Before the first file changes, the
//     write mark "writing" (R7FolderWriteMark) is on the disk: the writer,
//     whether the folder is a new device's, whether it had an index;
//  4. write through R7CacheArchive::Writer::append (an import copies the
//     archive through "cache.part" instead, synced and renamed, and writes
//     "device.json" as in 8);
//  5. close(Writer::Sync::ToDisk): the archive's bytes are on the disk;
//  6. compact when dead bytes exceed a quarter of the archive, or whenever
//     the readout fetched a copy again because the cached one did not read
//     back: "cache.compact.part" is synced and renamed over "cache", the
//     folder synced; a copy that could not be written leaves "cache" as it was;
//  7. commit the index (SQLite syncs "documents.db"); the committing
//     transaction records which archive the rows describe (its size and the
//     digest of its end, R7IndexTransaction). This is the commit point;
//  8. write "device.json" through a synced temporary, renamed into place, the
//     folder synced;
//  9. only now remove the ".bak" files, then the mark;  10. release the guard.
// A failure before 7 rolls the index back and puts each backup back with one
// atomic rename over the original, then syncs the folder. After 7 the archive
// and the index agree: a readout or a folder load whose step 8 fails keeps
// them and drops the backup; an import puts all three files back. The mark
// goes once no backup is left; when one could not go back, it stays.
//
// A write cut off (killed, a crash, a power cut) leaves its mark. Recovery
// then asks the index, after SQLite has rolled back what was not committed,
// whether it records "cache" as it is on the disk:
//  - yes: the write had committed and stands; the backups go;
//  - no, a known device: every ".bak" goes back over its original, and an
//    index the folder did not have before goes (its journal too);
//  - no, a new device: its description goes, and the rescan removes the
//    folder, which holds no description.
// Either way the parts and temporaries go ("cache.bak.part", "cache.part",
// "cache.compact.part", those of "device.json"), the mark last. A new device
// is one once its description is written: before that, its folder is removed
// (by an R7DirRemovalWatcher on a failure, by the rescan after a cut-off). A
// folder without a mark (written before writes were marked) is recovered as
// before: each file alone, an archive that opens is kept.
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
    // holds, lists device folders, removes orphans (no description, made by
    // a writer); sorted by uniq (UTF-16 code units).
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
    // its index and clears the mark, or removes the folder.
    bool putToCache(R7KELDiskCacheItem &item, bool indexFollows = false);
    // Rewrites "device.json" of the item's folder and its list entry.
    bool updateDeviceInfo(R7KELDiskCacheItem &item);
    // Forgets the device and deletes its folder when the folder may be deleted.
    bool remove(const QString &path);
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
    // Puts a folder left by an interrupted write back in order (the rules
    // above), logging at level 4 what it did and to which writer's work;
    // with atStartOfWrite, stale backups are removed too. The caller holds
    // markBusy() on the folder, or knows that no writer does.
    static bool recoverFolder(const QString &folder, bool atStartOfWrite);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
