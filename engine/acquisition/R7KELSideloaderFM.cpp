// The fiscal-memory rebuild of a virtual device from the journal files in its
// cache archive.
#include "R7CacheArchive.h"
#include "R7DeviceFileCheck.h"
#include "R7FolderRecovery.h"
#include "R7KELDiskCache.h"
#include "R7KELFiscalDumpHandler.h"
#include "R7KELSideloader.h"
#include "R7KELSideloaderPrivate.h"
#include "R7KELTimestampDB.h"
#include "R7Log.h"

#include <R7ProtMem.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <optional>
#include <set>

namespace {

// Feeds the archive's key files, medium descriptions and journal documents to
// the handler, one entry at a time in archive order. Only the path tests of
// the index object are used: no database is opened.
class FiscalMemoryFeed
{
public:
    FiscalMemoryFeed(const QString &folder, R7KELFiscalDumpHandler &handler, const R7CacheArchive &archive,
        const R7KELTimestampDB &stamps)
        : m_handler(handler)
        , m_archive(archive)
        , m_stamps(stamps)
    {
        m_paths.SetPath(folder);
    }

    // False when the entry was selected but could not be read: it is not counted.
    bool push(int index);
    const std::set<int> &volumes() const { return m_volumes; }

private:
    std::optional<QByteArray> read(int index) const;

    R7KELFiscalDumpHandler &m_handler;
    const R7CacheArchive &m_archive;
    const R7KELTimestampDB &m_stamps;
    R7ProtMem m_paths;
    std::set<int> m_volumes;
};

std::optional<QByteArray> FiscalMemoryFeed::read(int index) const
{
    const QString name = m_archive.entry(index).name;
    std::optional<QByteArray> bytes;
    if (R7CacheArchive::isSafeEntryName(name))
        bytes = m_archive.read(index, R7CacheArchive::kMaxEntryBytes);
    if (!bytes)
        R7LOG(10) << "In ZIP File open failed: " << name;
    return bytes;
}

bool FiscalMemoryFeed::push(int index)
{
    const R7CacheArchive::Entry entry = m_archive.entry(index);
    const int volume = sideload::volumeOf(entry.name);
    if (volume < 0)
        return true;
    // Each test on its own: a name is not assumed to fit only one of them.
    const QString upper = sideload::upperName(entry.name);
    if (m_paths.validatePMKeyFilePath(upper)) {
        const std::optional<QByteArray> bytes = read(index);
        if (!bytes)
            return false;
        m_handler.pushKeyFile(*bytes, unsigned(volume), upper.endsWith(QLatin1String("DER")));
    }
    if (m_paths.validatePMMediumFilePath(upper)) {
        const std::optional<QByteArray> bytes = read(index);
        if (!bytes)
            return false;
        m_handler.pushMediumFile(*bytes);
    }
    if (m_paths.validatePMFilePath(upper)) {
        const std::optional<QByteArray> bytes = read(index);
        if (!bytes)
            return false;
        const QDateTime time = sideload::documentTime(entry.mtime, m_stamps.lookup(entry.name), entry.name);
        if (!m_handler.pushPMFile(*bytes, volume, time, entry.name))
            R7LOG(-10) << "Could not parse: " << entry.name << " file skipped";
        m_volumes.insert(volume);
    }
    return true;
}

} // namespace

bool R7KELSideloader::processFMBuild(const QString &folder)
{
    const R7KELDiskCacheItem item = d->cache->getItemByPath(folder);
    const QString archivePath = QDir(folder).filePath(QStringLiteral("cache"));
    if (!sideload::archiveThere(!item.path.isEmpty(), folder, &d->errors))
        return true;
    // Bound to the disk cache's catalogue, not to this run's copy: the
    // receiver keeps the handler after the sideloader is gone.
    auto handler = std::make_unique<R7KELFiscalDumpHandler>(d->sharedCatalog);
    handler->setUniq(item.uniq);
    handler->setDevice(d->catalog.value(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + quint64(quint32(item.type))));
    emit progress(tr("Numer unikatowy: %1").arg(item.uniq));

    R7CacheArchive archive;
    if (!archive.open(archivePath)) {
        R7LOG(10) << "Cannot open zip: " << archive.errorCode();
        d->errors.append(tr("Nie można otworzyć pliku pamięci podręcznej. Plik: %1").arg(archivePath));
        return true;
    }
    // A table of any size: the run ends within a block of it on a cancel.
    const std::optional<sideload::Timestamps> stamps = sideload::loadTimestamps(archive, &d->abort);
    if (!stamps)
        return false;
    FiscalMemoryFeed feed(folder, *handler, archive, stamps->table);
    int counter = 1;
    for (int i = 0; i < archive.count(); ++i) {
        if (d->aborted())
            return false;
        if (!feed.push(i))
            continue;
        const int taken = counter++;
        if (taken % 20 == 0)
            emit progress(tr("Numer unikatowy: %1, plików %2").arg(item.uniq, QString::number(counter)));
    }
    archive.close();
    handler->setVolumes(feed.volumes());
    handler->sortIndex();
    emit progress(tr("Numer unikatowy: %1, weryfikacja danych").arg(item.uniq));
    // What the checks find stays in the handler for the main window to show.
    handler->verify();
    d->userData = std::move(handler);
    return true;
}
