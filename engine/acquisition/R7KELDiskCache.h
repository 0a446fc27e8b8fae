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
// follow one protocol that recoverFolder() relies on:
//  1. markBusy(folder);  2. recoverFolder(folder, true);
//  3. copy "cache" to "cache.bak.part", rename it to "cache.bak" (the same for
//     "device.json.bak" where it is backed up);
//  4. write through R7CacheArchive::Writer::append;  5. check close();
//  6. commit the index;  7. compact when dead bytes exceed a quarter;
//  8. remove the ".bak" files;  9. release the guard.
// A failure before 7 rolls the index back and puts each backup back with one
// atomic rename over the original.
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

    // Rescans "cache": recovers interrupted writes, lists device folders,
    // removes orphans; sorted by uniq (UTF-16 code units).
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

    // A new device folder from the archive the item's path names (a file, or a
    // folder holding "cache"); on success the item's path is the new folder.
    bool putToCache(R7KELDiskCacheItem &item);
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
    // Puts a folder left by an interrupted write back in order, from its
    // ".bak" files; with atStartOfWrite, stale backups are removed too.
    static bool recoverFolder(const QString &folder, bool atStartOfWrite);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
