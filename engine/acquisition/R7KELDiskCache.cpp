#include "R7KELDiskCache.h"

#include "R7CacheArchive.h"
#include "R7DeviceFileCheck.h"
#include "R7DeviceFolderContent.h"
#include "R7DeviceFolderSteps.h"
#include "R7DiskSync.h"
#include "R7DirRemovalWatcher.h"
#include "R7FolderLock.h"
#include "R7FolderRecovery.h"
#include "R7FolderWriteMark.h"
#include "R7JsonRoot.h"
#include "R7Log.h"

#include <R7fm.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {

constexpr qint64 kMaxDeviceJsonBytes = qint64(1) << 20;

const QString kCache = QStringLiteral("cache");
const QString kDeviceJson = QStringLiteral("device.json");
const QString kDocumentsDb = QStringLiteral("documents.db");

QString normalised(const QString &folder)
{
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

bool isSettled(const QStringList &files)
{
    return std::all_of(files.cbegin(), files.cend(), [](const QString &name) {
        return name == kCache || name == kDeviceJson || name == kDocumentsDb;
    });
}

// A folder whose files cannot be listed now: nothing is known of them, so
// nothing is put in order or removed there, and it is listed by its folder.
R7KELDiskCacheItem byFolder(const QString &name, const QString &path)
{
    R7KELDiskCacheItem item;
    item.name = name;
    item.path = path;
    return item;
}

} // namespace

struct R7KELDiskCache::BusyFolder::Shared
{
    // Lock order: this mutex alone; nothing else is locked while it is held.
    std::mutex mutex;
    QList<R7KELDiskCacheItem> items;
    QMultiHash<QString, int> busy; // normalised folder -> guards (a count)
};

R7KELDiskCache::BusyFolder::BusyFolder(std::shared_ptr<Shared> shared, const QString &folder)
    : m_shared(std::move(shared))
    , m_folder(folder)
{
}

R7KELDiskCache::BusyFolder::BusyFolder(BusyFolder &&other) noexcept
    : m_shared(std::move(other.m_shared))
    , m_folder(std::move(other.m_folder))
{
}

R7KELDiskCache::BusyFolder &R7KELDiskCache::BusyFolder::operator=(BusyFolder &&other) noexcept
{
    if (this != &other) {
        release();
        m_shared = std::move(other.m_shared);
        m_folder = std::move(other.m_folder);
    }
    return *this;
}

R7KELDiskCache::BusyFolder::~BusyFolder()
{
    release();
}

void R7KELDiskCache::BusyFolder::release()
{
    if (!m_shared)
        return;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        auto it = m_shared->busy.find(m_folder);
        if (it != m_shared->busy.end())
            m_shared->busy.erase(it);
    }
    m_shared.reset();
}

struct R7KELDiskCache::Private
{
    R7DeviceDescriptionCatalog catalog;
    std::shared_ptr<BusyFolder::Shared> shared = std::make_shared<BusyFolder::Shared>();
    QString dataPath;
    QString lastError;

    QString cacheRoot() const { return dataPath + QLatin1Char('/') + kCache; }
    // Callers hold the mutex.
    int indexOfPath(const QString &path) const
    {
        for (int i = 0; i < shared->items.size(); ++i) {
            if (shared->items[i].path == path)
                return i;
        }
        return -1;
    }
    int indexOfUniq(const QString &uniq) const
    {
        for (int i = 0; i < shared->items.size(); ++i) {
            if (shared->items[i].uniq == uniq)
                return i;
        }
        return -1;
    }
    bool isBusy(const QString &folder) const { return shared->busy.contains(normalised(folder)); }
    // A symbolic link that lies directly in "<data>/cache": a device folder
    // moved elsewhere and linked back. Only the link itself is ever removed.
    bool isLinkInCache(const QString &path) const
    {
        const QFileInfo info(path);
        const QString root = QFileInfo(cacheRoot()).canonicalFilePath();
        return info.isSymLink() && !root.isEmpty() && QFileInfo(info.absolutePath()).canonicalFilePath() == root;
    }
};

R7KELDiskCache::R7KELDiskCache(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
}

R7KELDiskCache::~R7KELDiskCache() = default;

void R7KELDiskCache::setDataPath(const QString &dataPath)
{
    d->dataPath = dataPath;
    QDir().mkpath(d->cacheRoot());
}

QString R7KELDiskCache::dataPath() const
{
    return d->dataPath;
}

R7DeviceDescriptionCatalog &R7KELDiskCache::catalog()
{
    return d->catalog;
}

QList<R7KELDiskCacheItem> R7KELDiskCache::query()
{
    std::lock_guard<std::mutex> lock(d->shared->mutex);
    QList<R7KELDiskCacheItem> &items = d->shared->items;
    items.clear();
    const QDir cache(d->cacheRoot());
    // The device folders; a file there is no device's.
    QStringList rootFiles;
    QStringList names;
    const R7DeviceFileCheck root = R7DeviceFileCheck::listing(cache.path(), &rootFiles, &names);
    if (root.unreadable())
        R7LOG(-10) << "Cannot list the cache folder now, so no device is listed: " << root.logText();
    for (const QString &name : qAsConst(names)) {
        const QString path = cache.absoluteFilePath(name);
        QStringList files;
        R7DeviceFileCheck listed = R7DeviceFolderContent::listNames(path, &files);
        if (listed.missing()) // no folder (a file), or gone since
            continue;
        R7LOG(10) << "Dir: " << path;
        if (listed.unreadable()) {
            items.append(byFolder(name, path));
            continue;
        }
        // A folder that holds only the three files of a device has nothing to
        // recover, and one that a writer holds, in this process or in another
        // (a second copy of the program on the same data), is not touched.
        R7FolderLock lock;
        bool mayChange = !d->isBusy(path) && (!isSettled(files) || !R7DeviceFolderContent::holdsDevice(name, files));
        if (mayChange) {
            // A folder that cannot be locked at all (logged) is left as well.
            const R7FolderLock::Result locked = lock.tryLock(path);
            mayChange = R7FolderLock::mayWrite(locked);
            if (locked == R7FolderLock::Result::HeldElsewhere)
                R7LOG(4) << "Leaving " << path << " alone: another copy of the program is writing it";
            if (mayChange)
                listed = R7DeviceFolderContent::listNames(path, &files);
        }
        // Recovery may use a backup up; the folder that held it stays all the same.
        const bool heldBackup = R7DeviceFolderContent::holdsBackup(files);
        if (mayChange && listed.sound() && !isSettled(files)) {
            R7FolderRecovery::recover(path, false);
            listed = R7DeviceFolderContent::listNames(path, &files);
        }
        if (!listed.sound()) {
            if (listed.unreadable())
                items.append(byFolder(name, path));
            continue;
        }
        if (R7DeviceFolderContent::holdsDevice(name, files)) {
            QJsonObject object;
            const R7DeviceFileCheck description = R7DeviceFileCheck::folderDescription(path, &object);
            // A description that cannot be read now, or none yet beside a
            // device's files, hides no device: it is listed by its folder,
            // opening it says why, it can be removed, and no write makes a
            // second folder for it (R7DeviceFolderSteps::createNewFolder).
            // One whose bytes are no description is skipped and kept.
            if (description.sound()) {
                R7KELDiskCacheItem item;
                item.fromJson(object);
                item.path = path;
                items.append(item);
            } else if (!description.damaged()) {
                items.append(byFolder(name, path));
            }
        } else if (mayChange && !heldBackup && !files.contains(R7FolderWriteMark::fileName())
                   && R7DeviceFolderContent::isOrphan(name, files) && verifyPathForRemoval(path)) {
            // A write whose recovery could not decide keeps its mark, and its folder.
            if (!QDir(path).removeRecursively())
                R7LOG(-10) << "Cannot remove orphaned folder " << path;
            else if (files.contains(kDocumentsDb))
                R7LOG(4) << "Removed orphaned documents.db";
            else
                R7LOG(4) << "Removed the folder of a device that never got its description: " << path;
        }
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const R7KELDiskCacheItem &a, const R7KELDiskCacheItem &b) { return a.uniq < b.uniq; });
    return items;
}

QList<R7KELDiskCacheItem> R7KELDiskCache::items() const
{
    std::lock_guard<std::mutex> lock(d->shared->mutex);
    return d->shared->items;
}

R7KELDiskCacheItem R7KELDiskCache::getItemByPath(const QString &path) const
{
    std::lock_guard<std::mutex> lock(d->shared->mutex);
    const int i = d->indexOfPath(path);
    return i >= 0 ? d->shared->items[i] : R7KELDiskCacheItem();
}

R7KELDiskCacheItem R7KELDiskCache::getItemByUniq(const QString &uniq) const
{
    std::lock_guard<std::mutex> lock(d->shared->mutex);
    const int i = d->indexOfUniq(uniq);
    return i >= 0 ? d->shared->items[i] : R7KELDiskCacheItem();
}

QString R7KELDiskCache::getPathByUniq(const QString &uniq) const
{
    std::lock_guard<std::mutex> lock(d->shared->mutex);
    const int i = d->indexOfUniq(uniq);
    return i >= 0 ? d->shared->items[i].path : QString();
}

bool R7KELDiskCache::containsUniq(const QString &uniq) const
{
    std::lock_guard<std::mutex> lock(d->shared->mutex);
    return d->indexOfUniq(uniq) >= 0;
}

QString R7KELDiskCache::lastError() const
{
    return d->lastError;
}

bool R7KELDiskCache::loadJson(QIODevice *device, QJsonObject &out)
{
    return R7JsonRoot::load(device, out, kMaxDeviceJsonBytes);
}

bool R7KELDiskCache::loadJson(const QString &path, QJsonObject &out)
{
    return R7JsonRoot::load(path, out, kMaxDeviceJsonBytes);
}

bool R7KELDiskCache::saveJson(const R7KELDiskCacheItem &item, const QString &folder, QString *errorText)
{
    QJsonObject object;
    item.toJson(object);
    const QString path = QDir(folder).filePath(kDeviceJson);
    QString error;
    if (R7DiskSync::replaceFile(path, QJsonDocument(object).toJson(QJsonDocument::Indented), &error))
        return true;
    R7LOG(-10) << "Cannot save device data to: " << path << " resaon: " << error;
    if (errorText)
        *errorText = error;
    return false;
}

bool R7KELDiskCache::putToCache(R7KELDiskCacheItem &item, bool indexFollows, R7FolderLock *heldLock, QString *refusal,
    const std::atomic<bool> *abort)
{
    // Held from the folder's creation until the write is over (or handed on).
    R7FolderLock folderLock;
    R7FolderWriteMark mark;
    const R7DeviceFolderSteps::NewFolder made = R7DeviceFolderSteps::createNewFolder(
        d->dataPath, item.uniq, R7FolderWriteMark::Writer::Import, &folderLock, &mark);
    if (!made.ok()) {
        if (refusal)
            *refusal = made.message;
        return false;
    }
    // Until its description is written the folder is no device: a failure
    // removes it here, a cut-off run at the next rescan.
    R7DirRemovalWatcher removal(made.path);
    const QDir target(made.path);
    const QFileInfo source(item.path);
    const QString sourceFile = source.isDir() ? QDir(item.path).filePath(kCache) : item.path;
    if (!R7DeviceFolderSteps::copyFileSynced(sourceFile, target.filePath(kCache), nullptr, abort)) {
        if (abort && abort->load(std::memory_order_relaxed))
            R7LOG(4) << "Copy cancelled: " << sourceFile;
        else
            R7LOG(-10) << "Cannot copy file: " << QDir(item.path).filePath(kCache) << " to " << target.filePath(kCache);
        return false;
    }
    const QString original = item.path;
    item.path = target.absolutePath();
    if (!saveJson(item, item.path)) {
        item.path = original;
        return false;
    }
    removal.setPath(QString());
    if (indexFollows)
        mark.release();
    else
        mark.clear();
    if (heldLock)
        *heldLock = std::move(folderLock);
    std::lock_guard<std::mutex> lock(d->shared->mutex);
    d->shared->items.append(item);
    return true;
}

bool R7KELDiskCache::updateDeviceInfo(R7KELDiskCacheItem &item)
{
    if (!saveJson(item, item.path))
        return false;
    std::lock_guard<std::mutex> lock(d->shared->mutex);
    const int i = d->indexOfPath(item.path);
    if (i >= 0)
        d->shared->items[i] = item;
    return true;
}

bool R7KELDiskCache::remove(const QString &path, QString *notice)
{
    {
        std::lock_guard<std::mutex> lock(d->shared->mutex);
        if (d->indexOfPath(path) < 0) {
            R7LOG(10) << "Cannot find in cache?. Strange." << path;
            d->lastError = tr("Oczekiwany element nie istnieje w pamięci podręcznej, ścieżka: %1.").arg(path);
            return false;
        }
        // A folder being written stays, and so does its device in the list.
        if (d->isBusy(path)) {
            R7LOG(10) << "Cannot remove from disk." << path;
            d->lastError = tr("Nie można usunąć plików z dysku, ścieżka: %1.").arg(path);
            return false;
        }
    }
    // Nor does one that another copy of the program is writing.
    R7FolderLock folderLock;
    const R7FolderLock::Result locked = folderLock.tryLock(path);
    if (locked == R7FolderLock::Result::HeldElsewhere || locked == R7FolderLock::Result::HeldHere) {
        d->lastError = R7FolderRecovery::lockRefusal(locked, path, QString());
        return false;
    }
    const bool linked = d->isLinkInCache(path);
    const QString target = linked ? QFileInfo(path).canonicalFilePath() : QString();
    // A link left in place would bring the device back at the next scan.
    if (linked && ::unlink(QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        R7LOG(-10) << "Cannot remove the link " << path << ": " << std::strerror(error);
        d->lastError = tr("Nie można usunąć dowiązania do katalogu urządzenia (%1), ścieżka: %2.")
                           .arg(QString::fromLocal8Bit(std::strerror(error)), path);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(d->shared->mutex);
        auto &items = d->shared->items;
        items.erase(std::remove_if(items.begin(), items.end(),
                                   [&](const R7KELDiskCacheItem &item) { return item.path == path; }),
                    items.end());
    }
    if (linked) {
        R7LOG(4) << "Removed the link " << path << "; the device's files stay in " << target;
        if (notice)
            *notice = tr("Urządzenie usunięto z listy razem z dowiązaniem do jego katalogu. Pliki urządzenia nie "
                         "zostały usunięte i pozostają w katalogu: %1")
                          .arg(QDir::toNativeSeparators(target));
        return true;
    }
    if (verifyPathForRemoval(path) && !QDir(path).removeRecursively()) {
        R7LOG(10) << "Cannot remove from disk." << path;
        d->lastError = tr("Nie można usunąć plików z dysku, ścieżka: %1.").arg(path);
        return false;
    }
    return true;
}

bool R7KELDiskCache::verifyPathForRemoval(const QString &path) const
{
    const QString relative = QDir(d->dataPath).relativeFilePath(path);
    if (relative.isEmpty() || relative == QLatin1String(".") || relative.contains(QLatin1String(".."))) {
        R7LOG(10) << "Wrong path for removal!";
        return false;
    }
    // A link is never followed, and only what truly lies inside the cache goes.
    const QFileInfo info(path);
    const QString root = QFileInfo(d->cacheRoot()).canonicalFilePath();
    const QString canonical = info.canonicalFilePath();
    if (info.isSymLink() || root.isEmpty() || canonical.isEmpty() || !canonical.startsWith(root + QLatin1Char('/'))) {
        R7LOG(10) << "Wrong path for removal!";
        return false;
    }
    R7LOG(10) << "Removal accepted. Relative: " << relative;
    return true;
}

R7fm *R7KELDiskCache::getFiscalMemory(const QString &uniq, bool withSales)
{
    // An error of an earlier read must never be shown for this one.
    d->lastError.clear();
    return readFiscalMemory(getPathByUniq(uniq), &d->catalog, withSales, &d->lastError);
}

R7fm *R7KELDiskCache::readFiscalMemory(const QString &folder, R7DeviceDescriptionCatalog *catalog, bool withSales,
                                       QString *error)
{
    error->clear();
    if (folder.isEmpty())
        return new R7fm(nullptr);
    R7CacheArchive archive;
    if (!archive.open(QDir(folder).filePath(kCache))) {
        R7LOG(10) << "Cannot open zip: " << archive.errorCode();
        *error = tr("Nie można otworzyć archiwum w pliku %1").arg(archive.errorCode());
        return new R7fm(nullptr);
    }
    // An entry that is absent, cannot be opened, is too large or fails its CRC
    // counts as missing.
    const auto read = [&](const char *file, QByteArray *out) {
        const auto bytes = archive.read(QStringLiteral("FMEM/") + QLatin1String(file),
                                        R7CacheArchive::kMaxFiscalMemoryEntryBytes);
        if (bytes)
            *out = *bytes;
        return bool(bytes);
    };
    const auto missing = [&](const char *log, const char *file) {
        R7LOG(10) << log;
        *error = tr("Brakuje pliku %1 w archiwum").arg(QLatin1String(file));
        return new R7fm(nullptr);
    };
    QByteArray recidx, recdata, cert, ecr;
    if (!read("RECIDX.DAT", &recidx))
        return missing("Missing RECIDX ", "RECIDX.DAT");
    if (!read("RECDATA.DAT", &recdata))
        return missing("Missing RECDATA ", "RECDATA.DAT");
    if (!read("CERT.DAT", &cert))
        return missing("Missing CERT ", "CERT.DAT");
    if (!read("ECR_DATA.DAT", &ecr))
        return missing("Missing ECR_DATA ", "ECR_DATA.DAT");
    std::unique_ptr<R7fm> model = std::make_unique<R7fm>(recidx, recdata, cert, ecr, catalog);
    if (withSales) {
        QByteArray sale;
        if (!read("SALE.DAT", &sale))
            return missing("Missing SALE.DAT ", "SALE.DAT");
        model->addSale(sale);
    }
    std::vector<QByteArray> tickets(4);
    if (!read("TMDAYREP.DAT", &tickets[0]))
        return model.release();
    if (!read("TMREDGRP.DAT", &tickets[1]))
        return missing("Missing TMREDGRP.DAT ", "TMREDGRP.DAT");
    if (!read("TMREDUCT.DAT", &tickets[2]))
        return missing("Missing TMREDUCT.DAT ", "TMREDUCT.DAT");
    if (!read("TMSALE.DAT", &tickets[3]))
        return missing("Missing TMSALE.DAT ", "TMSALE.DAT");
    model->addTickets(tickets);
    return model.release();
}

R7KELDiskCache::BusyFolder R7KELDiskCache::markBusy(const QString &folder)
{
    const QString key = normalised(folder);
    std::lock_guard<std::mutex> lock(d->shared->mutex);
    d->shared->busy.insert(key, 1);
    return BusyFolder(d->shared, key);
}

bool R7KELDiskCache::recoverFolder(const QString &folder, bool atStartOfWrite)
{
    return R7FolderRecovery::settled(R7FolderRecovery::recover(folder, atStartOfWrite));
}
