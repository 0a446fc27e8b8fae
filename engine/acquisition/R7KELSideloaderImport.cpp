// The archive import and the index rebuild: an exported archive becomes a
// device's "cache", and "documents.db" is rebuilt from a device's archive.
#include "R7CacheArchive.h"
#include "R7DeviceFileCheck.h"
#include "R7DeviceFolderSteps.h"
#include "R7DiskSync.h"
#include "R7FolderLock.h"
#include "R7FolderRecovery.h"
#include "R7FolderWriteMark.h"
#include "R7IndexTransaction.h"
#include "R7KELDiskCache.h"
#include "R7KELReadoutScan.h"
#include "R7KELSideloader.h"
#include "R7KELSideloaderPrivate.h"
#include "R7KELTimestampDB.h"
#include "R7Log.h"

#include <R7ProtMem.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

const QString kCache = QStringLiteral("cache");
const QString kDeviceJson = QStringLiteral("device.json");
const QString kDocumentsDb = QStringLiteral("documents.db");

// A file moved aside while an import or a rebuild replaces it. Each rename
// is followed by a sync of the folder, so that the backup is on the disk
// before the new file is written, and the restored file after a failure.
class FileBackup
{
public:
    // Renames the file to "<file>.bak", refusing an existing target, so
    // that a backup that recovery could not clear is never replaced. False
    // when the rename failed (nothing changed) or the folder could not be
    // synced after it (restore() puts the file back). Whether the file was
    // there is the rename's own answer, never a look: only the system's "no
    // such file" records it as absent, and restoring then removes the file
    // this write made in its place. A look or a rename that failed otherwise
    // (EIO) refuses the write.
    bool make(const QString &file)
    {
        m_file = file;
        m_backup = file + QStringLiteral(".bak");
        m_absent = false;
        m_unreadable = R7DeviceFileCheck();
        // rename(2) itself: QFile::rename falls back to an unsynced copy
        // when the rename fails, and a backup is never the file's only copy
        // unless it is on the disk.
        QString failed;
        if (const int error = R7DiskSync::renameAlone(file, m_backup, &failed)) {
            if (error == ENOENT) {
                m_absent = true;
                return true;
            }
            R7LOG(-10) << "Cannot rename " << file << " to " << m_backup << ": " << std::strerror(error);
            if (error != EEXIST) {
                m_unreadable.state = R7DeviceFileCheck::State::Unreadable;
                m_unreadable.path = failed;
                m_unreadable.error = error;
            }
            m_file.clear();
            return false;
        }
        return R7DiskSync::syncFolder(QFileInfo(file).absolutePath());
    }
    // The backup comes back with one rename over the new version, so that
    // the folder never lacks the file; a file that was not there goes. The
    // journals of the new version go first: SQLite would play them back over
    // the file that comes back. A backup that cannot go back stays for
    // recovery, and so does the write mark with it: false then.
    bool restore()
    {
        if (m_file.isEmpty())
            return true;
        const QString file = m_file;
        m_file.clear();
        if (!R7FolderRecovery::removeJournalsOf(file)) {
            R7LOG(-10) << file << " is left for recovery";
            return false;
        }
        if (m_absent) {
            // The write made it: only a file that is no longer there is gone.
            if (::unlink(QFile::encodeName(file).constData()) != 0 && errno != ENOENT) {
                const int error = errno;
                R7LOG(-10) << "Cannot remove " << file << ": " << std::strerror(error);
                return false;
            }
        } else if (!R7DiskSync::renameInto(m_backup, file)) {
            R7LOG(-10) << "Cannot restore " << file << " from " << m_backup;
            return false;
        }
        return true;
    }
    // After the commit the backups go through R7FolderRecovery::dropBackups,
    // in recovery's order: this one is no longer the write's to restore.
    void release() { m_file.clear(); }
    QString backup() const { return m_backup; }
    // Where make() failed on a file it could not look at or rename (EIO),
    // that file, for the user's text; else nothing.
    const R7DeviceFileCheck &unreadable() const { return m_unreadable; }

private:
    QString m_file;
    QString m_backup;
    bool m_absent = false;
    R7DeviceFileCheck m_unreadable;
};

// SQLite names its rollback journal after the database: a hot journal left by
// a crash would be applied to whatever file next bears that name. Opening the
// old database once rolls it back.
bool settleJournal(const QString &folder)
{
    const QDir dir(folder);
    // A journal that a look cannot tell of counts as pending: the write
    // does not start over it.
    const auto pending = [&] {
        return !R7DeviceFileCheck::look(dir.filePath(QStringLiteral("documents.db-journal"))).missing()
            || !R7DeviceFileCheck::look(dir.filePath(QStringLiteral("documents.db-wal"))).missing();
    };
    if (!pending())
        return true;
    {
        R7ProtMem old;
        old.SetPath(folder);
        old.OpenDB();
    }
    return !pending();
}

// An entry's stream that fails its next read once the run is cancelled: the
// time-stamp table's reader, which knows nothing of a cancel, then stops
// within a block, however much the entry would still inflate to.
class CancellableStream : public QIODevice
{
public:
    CancellableStream(QIODevice &stream, const std::atomic<bool> *abort)
        : m_stream(stream)
        , m_abort(abort)
    {
        QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    bool cancelled() const { return m_cancelled; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_abort && m_abort->load(std::memory_order_relaxed)) {
            m_cancelled = true;
            return -1;
        }
        return m_stream.read(data, maxSize);
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QIODevice &m_stream;
    const std::atomic<bool> *m_abort;
    bool m_cancelled = false;
};

// What a check that may take long shows: the file Cancel would stop.
QString checkingText(const QString &uniq, const QString &name)
{
    return R7KELSideloader::tr("Numer unikatowy: %1, sprawdzanie pliku %2").arg(uniq, sideload::shownNames({ name }));
}

} // namespace

namespace sideload {

bool checkImport(const QString &archivePath, const R7KELDiskCacheItem &item, QStringList *errors)
{
    R7CacheArchive archive;
    if (!archive.open(archivePath)) {
        errors->append(R7KELSideloader::tr("Nie można otworzyć pliku pamięci podręcznej. Plik: %1").arg(archivePath));
        return false;
    }
    if (item.uniq.trimmed().isEmpty()) {
        R7LOG(-10) << "Missing uniq number!";
        errors->append(R7KELSideloader::tr("Brak danych opisujących urządzenie. Kod: 3"));
        return false;
    }
    bool deviceData = false;
    for (int i = 0; i < archive.count(); ++i) {
        const R7CacheArchive::Entry entry = archive.entry(i);
        const bool directory = entry.name.endsWith(QLatin1Char('/'));
        if (!R7CacheArchive::isImportableEntry(entry)) {
            errors->append(
                R7KELSideloader::tr("Archiwum zawiera niedozwoloną nazwę pliku: %1").arg(shownNames({ entry.name })));
            return false;
        }
        deviceData = deviceData
            || (!directory
                && (volumeOf(entry.name) >= 0 || entry.name.startsWith(QLatin1String("FMEM/"), Qt::CaseInsensitive)));
    }
    // An empty or description-only archive would make a device without data.
    if (!deviceData) {
        R7LOG(10) << "No device files in " << archivePath;
        errors->append(R7KELSideloader::tr("Archiwum nie zawiera danych urządzenia: %1").arg(archivePath));
        return false;
    }
    return true;
}

std::optional<Timestamps> loadTimestamps(const R7CacheArchive &archive, const std::atomic<bool> *abort)
{
    Timestamps stamps;
    // An archive opened for reading in order finds a name by a walk.
    R7KELTimestampDB::SlotOf slotOf;
    if (archive.indexesNames())
        slotOf = [&archive](const QString &name) { return archive.indexOf(name); };
    for (int i = 0; i < archive.count(); ++i) {
        const QString name = archive.entry(i).name;
        if (name != QLatin1String("timestamps.json"))
            continue;
        // The table of a copy that cannot be read is not taken: the one
        // before it stays.
        R7KELTimestampDB table;
        const std::unique_ptr<QIODevice> entry = archive.openEntry(i);
        std::optional<CancellableStream> stream;
        if (entry)
            stream.emplace(*entry, abort);
        const R7KELTimestampDB::Read read
            = stream ? table.load(*stream, slotOf, archive.count()) : R7KELTimestampDB::Read::Unreadable;
        // Stopped part-way: the entry was not judged, and the run ends.
        if (stream && stream->cancelled())
            return std::nullopt;
        if (stream)
            stamps.checked.insert(i, read != R7KELTimestampDB::Read::Unreadable);
        if (read == R7KELTimestampDB::Read::Unreadable) {
            R7LOG(10) << "In ZIP File open failed: " << name;
            break;
        }
        stamps.table = std::move(table);
    }
    return stamps;
}

bool indexArchive(const R7CacheArchive &archive, R7ProtMem &index, const R7DeviceDescription &description,
                  R7KELDiskCacheItem &item, const std::atomic<bool> *abort,
                  const std::function<void(const QString &)> &progress, LeftOut *leftOut,
                  const Timestamps *given)
{
    std::optional<Timestamps> loaded;
    if (!given) {
        loaded = loadTimestamps(archive, abort);
        if (!loaded)
            return false;
    }
    const R7KELTimestampDB &stamps = given ? given->table : loaded->table;
    int counter = 1;
    for (int i = 0; i < archive.count(); ++i) {
        if (abort && abort->load(std::memory_order_relaxed))
            return false;
        const R7CacheArchive::Entry entry = archive.entry(i);
        const int volume = volumeOf(entry.name);
        if (volume >= 0) {
            const QString upper = upperName(entry.name);
            if (index.validatePMFilePath(upper)) {
                std::optional<QByteArray> bytes;
                if (R7CacheArchive::isSafeEntryName(entry.name))
                    bytes = archive.read(i, R7CacheArchive::kMaxEntryBytes);
                if (!bytes) {
                    // The bound keeps an outside archive from filling the
                    // memory; data that is sound past it is not damaged.
                    bool tooLarge = false;
                    if (entry.size > R7CacheArchive::kMaxEntryBytes && R7CacheArchive::isSafeEntryName(entry.name)) {
                        if (progress)
                            progress(checkingText(item.uniq, entry.name));
                        const R7CacheArchive::Check verdict = archive.check(i, abort);
                        if (verdict == R7CacheArchive::Check::Stopped)
                            return false;
                        tooLarge = verdict == R7CacheArchive::Check::Sound;
                    }
                    R7LOG(10) << "In ZIP File open failed: " << entry.name;
                    if (tooLarge)
                        R7LOG(10) << "Sound, but larger than a journal document may be: " << entry.name;
                    // An earlier copy that a later one of the name hides
                    // loses nothing.
                    if (leftOut && archive.indexOf(entry.name) == i)
                        (tooLarge ? leftOut->tooLarge : leftOut->unreadable).append(entry.name);
                    continue;
                }
                // Seconds, not a local date: the index converts only what it needs.
                const qint64 seconds = documentSeconds(entry.mtime, stamps.lookup(entry.name), entry.name);
                if (!index.AddFile(*bytes, upper, volume, seconds, description) && index.transactionFailed())
                    return false;
                item.volids.insert(volume);
            }
        }
        const int taken = counter++;
        if (taken % 20 == 0 && progress)
            progress(R7KELSideloader::tr("Numer unikatowy: %1, plików %3").arg(item.uniq, QString::number(counter)));
    }
    // A cancel during the last entry ends the run as one at any other.
    return !(abort && abort->load(std::memory_order_relaxed));
}

std::optional<qint64> indexMissingDocuments(const QString &archivePath, const QMap<QString, CacheEntryInfo> &entries,
    R7ProtMem &index, const R7DeviceDescription &description, const std::atomic<bool> *abort)
{
    qint64 journal = 0;
    qint64 seen = 0;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        // Seconds at millions of entries.
        if (abort && (++seen & 1023) == 0 && abort->load(std::memory_order_relaxed))
            return std::nullopt;
        if (volumeOf(it.key()) >= 0 && index.validatePMFilePath(upperName(it.key())))
            ++journal;
    }
    const qint64 indexed = index.documentPathCount();
    if (indexed < 0 || indexed >= journal)
        return 0;
    QSet<QString> known;
    R7CacheArchive archive;
    if (!index.documentPaths(&known) || !archive.open(archivePath)) {
        R7LOG(-10) << "Cannot compare the index with the archive " << archivePath;
        return 0;
    }
    const std::optional<Timestamps> loaded = loadTimestamps(archive, abort);
    if (!loaded)
        return std::nullopt;
    const R7KELTimestampDB &stamps = loaded->table;
    qint64 added = 0;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (abort && abort->load(std::memory_order_relaxed))
            return std::nullopt;
        const QString upper = upperName(it.key());
        const int volume = volumeOf(it.key());
        if (volume < 0 || known.contains(upper) || !index.validatePMFilePath(upper))
            continue;
        // The last copy of the name is the one the archive holds.
        const int at = archive.indexOf(it.key());
        std::optional<QByteArray> bytes;
        if (at >= 0 && R7CacheArchive::isSafeEntryName(it.key()))
            bytes = archive.read(at, R7CacheArchive::kMaxEntryBytes);
        // An unreadable copy is fetched again by the readout's own rule.
        if (!bytes)
            continue;
        const qint64 seconds = documentSeconds(archive.entry(at).mtime, stamps.lookup(it.key()), it.key());
        if (index.AddFile(*bytes, upper, volume, seconds, description)) {
            known.insert(upper);
            ++added;
        } else if (index.transactionFailed()) {
            // The caller's write fails with it.
            return added;
        }
    }
    R7LOG(4) << "Indexed " << added << " documents that " << archivePath << " held and its index lacked";
    return added;
}

// What an import finds in the entries besides the journal documents.
struct OtherEntries
{
    QStringList damaged; // the last copy of each name whose data is damaged, in archive order
    int readableDeviceData = 0; // entries of a volume or of the fiscal memory that read
};

// Every file entry of the archive that is not a journal document (those are
// read as they are indexed): the fiscal memory's files and signatures, a
// volume's key, signature and medium description, and whatever else the
// archive holds. Each is streamed through its CRC once, whatever its size,
// unless the time-stamp table's loading already did (`checked`). A copy that
// a later one of its name hides is checked only when it is the device's (it
// may be all a new device has). `checking` is told the name of an entry
// whose check may take long before it starts. Nothing on abort, which each
// check looks at between its blocks.
std::optional<OtherEntries> checkOtherEntries(const R7CacheArchive &archive, R7ProtMem &index,
                                              const std::atomic<bool> *abort, const QHash<int, bool> &checked,
                                              const std::function<void(const QString &)> &checking)
{
    OtherEntries found;
    for (int i = 0; i < archive.count(); ++i) {
        if (abort && abort->load(std::memory_order_relaxed))
            return std::nullopt;
        const R7CacheArchive::Entry entry = archive.entry(i);
        if (entry.name.endsWith(QLatin1Char('/')))
            continue;
        const int volume = sideload::volumeOf(entry.name);
        if (volume >= 0 && index.validatePMFilePath(sideload::upperName(entry.name)))
            continue;
        const bool deviceData = volume >= 0 || entry.name.startsWith(QLatin1String("FMEM/"), Qt::CaseInsensitive);
        const bool last = archive.indexOf(entry.name) == i;
        if (!last && !deviceData)
            continue;
        const auto known = checked.constFind(i);
        bool sound = false;
        if (known != checked.cend()) {
            sound = *known;
        } else {
            if (entry.size > R7CacheArchive::kMaxEntryBytes && checking)
                checking(entry.name);
            const R7CacheArchive::Check verdict = archive.check(i, abort);
            if (verdict == R7CacheArchive::Check::Stopped)
                return std::nullopt;
            sound = verdict == R7CacheArchive::Check::Sound;
        }
        if (sound) {
            if (deviceData)
                ++found.readableDeviceData;
        } else if (last) {
            // An earlier copy that a later one of the name hides loses nothing.
            R7LOG(10) << "Damaged entry: " << entry.name;
            found.damaged.append(entry.name);
        }
    }
    if (abort && abort->load(std::memory_order_relaxed))
        return std::nullopt;
    return found;
}

// Names of the archive's entries in the order the archive holds them.
QStringList inArchiveOrder(const R7CacheArchive &archive, QStringList names)
{
    std::stable_sort(names.begin(), names.end(),
                     [&](const QString &a, const QString &b) { return archive.indexOf(a) < archive.indexOf(b); });
    return names;
}

// The newest journal volume the archive holds; -1 when it holds none.
int newestVolumeOf(const R7CacheArchive &archive)
{
    int newest = -1;
    for (const QString &folder : archive.rootFolders())
        newest = std::max(newest, volumeOf(folder + QLatin1Char('/')));
    return newest;
}

// Whether a re-read of the device fetches the file again. It fetches every
// file the device lists whose copy does not read back (R7CachedCopyCheck):
// the fiscal memory's ("FMEM/…") and those of the journal medium in the
// device ("EJ0/…", kept as "<volume>/EJ0/…"; of the volumes an archive holds
// only the newest can still be there), firmware never. Nothing else an
// archive holds comes from a device's listing.
bool fetchedByReread(const QString &name, int newest)
{
    if (R7KELReadoutScan::firmwareNames().contains(name.section(QLatin1Char('/'), -1).toUpper()))
        return false;
    if (name.startsWith(QLatin1String("FMEM/"), Qt::CaseInsensitive))
        return true;
    return newest >= 0 && volumeOf(name) == newest
        && name.section(QLatin1Char('/'), 1, 1).compare(QLatin1String("EJ0"), Qt::CaseInsensitive) == 0
        && !name.section(QLatin1Char('/'), 2).isEmpty();
}

// The lines of a notice that name the journal documents a rebuild left out
// of the index. A sound one too large to be a document is no damage; the
// readout refuses such a file too, so no re-read is promised for it.
QStringList leftOutLines(const LeftOut &leftOut)
{
    QStringList lines;
    if (!leftOut.unreadable.isEmpty())
        lines << R7KELSideloader::tr("Pominięto uszkodzone pliki archiwum (%1): %2")
                     .arg(QString::number(leftOut.unreadable.size()), shownNames(leftOut.unreadable));
    if (!leftOut.tooLarge.isEmpty())
        lines << R7KELSideloader::tr("Pominięto dokumenty większe niż %1 MiB, których program nie indeksuje; nie są "
                                     "uszkodzone (%2): %3")
                     .arg(QString::number(R7CacheArchive::kMaxEntryBytes >> 20),
                          QString::number(leftOut.tooLarge.size()), shownNames(leftOut.tooLarge));
    return lines;
}

// processSingleReload; `standalone` when not called by an import, which has
// already made its backups and recovered the folder.
class Reload
{
public:
    Reload(R7KELSideloader *owner, R7KELSideloader::Private *d)
        : q(owner)
        , d(d)
    {
    }
    bool run(const QString &folder, bool standalone);
    // An import keeps an index that lacks unreadable documents only for a
    // new device, and only with at least one document; otherwise it refuses
    // the archive, before the commit.
    void setAcceptsPartial(bool accepts) { m_acceptsPartial = accepts; }
    // An import's entries whose data is damaged, in archive order: the
    // journal documents left out of the index and every other entry.
    QStringList damaged() const { return m_damaged; }
    // Sound journal documents too large to be indexed: named, never damaged.
    QStringList tooLarge() const { return m_leftOut.tooLarge; }
    // A kept new device's notice of them: the documents its list lacks, the
    // other damaged files its archive keeps as they were, and which of them
    // all a re-read fetches again.
    QString partialImportNotice() const;
    // Whether the index holds at least one journal document.
    bool indexedDocuments() const { return m_indexedDocuments; }
    // An import's archive was refused: nothing was committed.
    bool refused() const { return m_refused; }

private:
    R7KELSideloader *q;
    R7KELSideloader::Private *d;
    LeftOut m_leftOut; // journal documents
    QStringList m_damagedOthers;
    QStringList m_damaged;
    int m_newestVolume = -1;
    bool m_indexedDocuments = false;
    bool m_acceptsPartial = false;
    bool m_refused = false;
};

bool Reload::run(const QString &folder, bool standalone)
{
    R7KELDiskCacheItem item = d->cache->getItemByPath(folder);
    const QDir dir(folder);
    const QString archivePath = dir.filePath(kCache);
    if (!sideload::archiveThere(!item.path.isEmpty(), folder, &d->errors))
        return true;
    R7FolderLock lock;
    R7KELDiskCache::BusyFolder busy;
    // After the backup of the index, which it clears once that is back.
    R7FolderWriteMark mark;
    if (standalone) {
        busy = d->cache->markBusy(folder);
        QString refusal;
        if (!R7FolderRecovery::beginWrite(folder, &lock, &refusal)) {
            d->errors.append(refusal);
            return true;
        }
        // The description the rebuild rewrites is the folder's own as it is
        // now, not the listing's, which may be of a folder whose description
        // could not be read then (listed without it) or that recovery has
        // just put back from its backup.
        QJsonObject description;
        if (R7DeviceFileCheck::description(dir.filePath(kDeviceJson), &description).sound()) {
            item.fromJson(description);
        } else if (item.uniq.isEmpty()) {
            R7LOG(-10) << "No description to rebuild the index of " << folder << " by";
            d->errors.append(R7KELSideloader::tr("Błąd odczytu pliku opisu urządzenia. Plik: %1")
                                 .arg(dir.filePath(kDeviceJson)));
            return true;
        }
        if (!mark.put(folder, R7FolderWriteMark::Writer::IndexRebuild, false)) {
            d->errors.append(R7KELSideloader::tr("Nie można usunąć starej bazy danych. Plik: %1")
                                 .arg(dir.filePath(kDocumentsDb)));
            return true;
        }
    }
    const QString dbPath = dir.filePath(kDocumentsDb);
    FileBackup db;
    if (!settleJournal(folder) || !db.make(dbPath)) {
        R7LOG(10) << "Cannot remove old database: " << dbPath;
        d->errors.append(db.unreadable().unreadable()
                ? R7FolderRecovery::unsettledMessage(R7FolderRecovery::Outcome::Undecided, folder, db.unreadable())
                : R7KELSideloader::tr("Nie można usunąć starej bazy danych. Plik: %1").arg(dbPath));
        // Renamed but not synced: the old index goes back. The backup is
        // never removed here: when it could not go back, it is the index.
        db.restore();
        return true;
    }
    const R7DeviceDescription description
        = d->catalog.value(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + quint64(quint32(item.type)));
    bool result = true;
    bool indexed = false;
    {
        // Closed before the old database may come back over its file.
        R7IndexTransaction session(folder);
        R7ProtMem &index = session.index();
        if (!index.OpenDB()) {
            R7LOG(10) << "Cannot open db: " << index.lastError();
            d->errors.append(R7KELSideloader::tr("Nie można otworzyć pliku bazy danych w lokalizacji: %1. %2")
                                 .arg(folder, index.lastError()));
        } else {
            session.start();
            emit q->progress(R7KELSideloader::tr("Numer unikatowy: %1").arg(item.uniq));
            R7CacheArchive archive;
            if (!archive.open(archivePath)) {
                R7LOG(10) << "Cannot open zip: " << archive.errorCode();
                d->errors.append(R7KELSideloader::tr("Nie można otworzyć pliku pamięci podręcznej. Plik: %1").arg(archivePath));
            } else {
                index.clearAll();
                // A fresh index: its rows go in first, the readers' indexes
                // are made at fixTime, inside the same transaction.
                index.deferIndexes();
                item.volids.clear();
                // Nothing of a cancelled loading is taken: the run ends.
                const std::optional<Timestamps> stamps = loadTimestamps(archive, &d->abort);
                result = stamps
                    && indexArchive(archive, index, description, item, &d->abort,
                                    [this](const QString &text) { emit q->progress(text); }, &m_leftOut, &*stamps);
                // Every document indexed put its volume there.
                m_indexedDocuments = !item.volids.empty();
                // An outside archive is checked whole: a damaged entry of
                // any kind is named, and refuses it over a known device.
                bool keptData = m_indexedDocuments;
                if (result && !standalone && !index.transactionFailed()) {
                    const bool documents
                        = m_indexedDocuments || !m_leftOut.unreadable.isEmpty() || !m_leftOut.tooLarge.isEmpty();
                    const std::optional<OtherEntries> others = checkOtherEntries(
                        archive, index, &d->abort, stamps->checked,
                        [&](const QString &name) { emit q->progress(checkingText(item.uniq, name)); });
                    if (!others) {
                        result = false;
                    } else {
                        m_damagedOthers = others->damaged;
                        m_damaged = inArchiveOrder(archive, m_leftOut.unreadable + m_damagedOthers);
                        if (!m_damaged.isEmpty())
                            m_newestVolume = newestVolumeOf(archive);
                        // A new device of which no document reads is no
                        // partial import; one that holds no document at all
                        // needs some other file of the device that reads.
                        keptData = keptData || (!documents && others->readableDeviceData > 0);
                    }
                }
                if (index.transactionFailed()) {
                    d->errors.append(index.lastError());
                    result = true;
                } else if (result && !standalone && !m_damaged.isEmpty() && !(m_acceptsPartial && keptData)) {
                    // Decided before the commit: a cut-off run can then
                    // never leave a refused archive committed.
                    m_refused = true;
                } else if (result) {
                    index.fixTime(description);
                    if (session.commit(archivePath))
                        indexed = true;
                    else
                        d->errors.append(session.lastError());
                }
            }
        }
    }
    if (!indexed) {
        db.restore();
        return result;
    }
    item.pm = true;
    QString errorText;
    if (!R7KELDiskCache::saveJson(item, folder, &errorText)) {
        d->errors.append(R7KELSideloader::tr("Błąd zapisu pliku opisu urządzenia: %1").arg(errorText));
        // A standalone rebuild leaves the folder as it was; an import
        // restores all three files itself.
        db.restore();
        return true;
    }
    db.release();
    // A backup that would not go keeps the mark for the next start; an
    // import drops its own backups once it has kept what it wrote.
    if (standalone)
        R7FolderRecovery::dropBackups(folder);
    mark.settle();
    if (standalone) {
        // A rebuild of the device's own archive keeps what it could read;
        // the user learns that the list is not complete.
        const QStringList lines = leftOutLines(m_leftOut);
        if (!lines.isEmpty())
            d->notices.append(R7KELSideloader::tr("Przetwarzanie zakończone.") + QLatin1Char(' ')
                              + lines.join(QLatin1Char('\n')));
        busy.release();
        lock.unlock();
        d->cache->query();
    }
    return true;
}

QString Reload::partialImportNotice() const
{
    QStringList lines = leftOutLines(m_leftOut);
    if (!m_damagedOthers.isEmpty())
        lines << R7KELSideloader::tr("Uszkodzone pliki zachowano w archiwum urządzenia bez zmian (%1): %2")
                     .arg(QString::number(m_damagedOthers.size()), shownNames(m_damagedOthers));
    QStringList fetched;
    for (const QString &name : m_damaged) {
        if (fetchedByReread(name, m_newestVolume))
            fetched << name;
    }
    if (!m_damaged.isEmpty() && fetched.size() == m_damaged.size())
        lines << R7KELSideloader::tr("Ponowny odczyt urządzenia pobierze je z urządzenia.");
    else if (!fetched.isEmpty())
        lines << R7KELSideloader::tr("Ponowny odczyt urządzenia pobierze z urządzenia pliki (%1): %2")
                     .arg(QString::number(fetched.size()), shownNames(fetched));
    return R7KELSideloader::tr("Import zakończony częściowo.") + QLatin1Char(' ') + lines.join(QLatin1Char('\n'));
}

} // namespace sideload

bool R7KELSideloader::processSingleReload(const QString &folder)
{
    return sideload::Reload(this, d.get()).run(folder, true);
}

bool R7KELSideloader::processArchive(const ArchiveLoad &load)
{
    if (!sideload::checkImport(load.path, load.item, &d->errors))
        return true;
    R7KELDiskCacheItem item = load.item;
    QString folder = d->cache->getPathByUniq(item.uniq);
    // Released last: the folder is the import's until its mark is gone.
    R7FolderLock lock;
    R7KELDiskCache::BusyFolder busy;
    // Over a folder where nothing opens: what it replaces, set aside until
    // the commit, and back when the import ends without one.
    R7FolderRecovery::Replacement replacement;
    // Goes once the backups are dropped or back.
    R7FolderWriteMark mark;
    // Made in this order, and dropped in it after the commit.
    const QString backedUp[3] = { kDeviceJson, kCache, kDocumentsDb };
    FileBackup backups[3];
    // In recovery's order (R7FolderRecovery.h): what does not go back keeps
    // its backup and the mark, and so does everything after it.
    const auto restoreAll = [&] {
        R7FolderRecovery::putBackInOrder([&](const QString &name) {
            for (int i = 0; i < 3; ++i) {
                if (backedUp[i] == name)
                    return backups[i].restore();
            }
            return true;
        });
    };
    bool known = false;
    // A folder that a look cannot tell of may be this device's: no second
    // one is made beside it.
    const R7DeviceFileCheck there = folder.isEmpty() ? R7DeviceFileCheck() : R7DeviceFileCheck::look(folder);
    if (there.unreadable()) {
        d->errors.append(R7FolderRecovery::unsettledMessage(R7FolderRecovery::Outcome::Undecided, folder, there));
        return true;
    }
    if (there.there() && QFileInfo(folder).isDir()) {
        known = true;
        busy = d->cache->markBusy(folder);
        QString refusal;
        if (!R7FolderRecovery::beginWrite(folder, &lock, &refusal, &replacement)) {
            d->errors.append(refusal);
            return true;
        }
        const QDir dir(folder);
        // Its backup, gone, is what shows recovery the import's commit.
        const R7DeviceFileCheck described = R7DeviceFileCheck::file(dir.filePath(kDeviceJson));
        if (described.unreadable()) {
            d->errors.append(R7FolderRecovery::unsettledMessage(R7FolderRecovery::Outcome::Undecided, folder, described));
            return true;
        }
        if (described.state != R7DeviceFileCheck::State::Present) {
            R7LOG(-10) << "No description to back up in " << folder;
            d->errors.append(tr("Nie można wykonać kopii bezpieczeństwa pliku %1").arg(kDeviceJson));
            return true;
        }
        if (!settleJournal(folder)) {
            d->errors.append(tr("Nie można wykonać kopii bezpieczeństwa pliku %1").arg(kDocumentsDb));
            return true;
        }
        if (!mark.put(folder, R7FolderWriteMark::Writer::Import, false)) {
            d->errors.append(tr("Nie można wykonać kopii bezpieczeństwa pliku %1").arg(kCache));
            return true;
        }
        for (int i = 0; i < 3; ++i) {
            if (!backups[i].make(dir.filePath(backedUp[i]))) {
                const R7DeviceFileCheck &unreadable = backups[i].unreadable();
                d->errors.append(unreadable.unreadable()
                        ? R7FolderRecovery::unsettledMessage(R7FolderRecovery::Outcome::Undecided, folder, unreadable)
                        : tr("Nie można wykonać kopii bezpieczeństwa pliku %1").arg(backedUp[i]));
                restoreAll();
                return true;
            }
        }
    } else if (!folder.isEmpty()) {
        R7LOG(10) << "Directory does not exist: " << QFileInfo(folder).absoluteFilePath();
    }
    emit progress(tr("Kopiowanie pliku danych...."));
    if (known) {
        item.path = folder;
        const QString target = QDir(folder).filePath(kCache);
        QString reason;
        if (!R7DeviceFolderSteps::copyFileSynced(load.path, target, &reason, &d->abort)) {
            if (d->aborted()) {
                restoreAll();
                return false;
            }
            R7LOG(-10) << "Cannot copy file: " << load.path << " to " << target;
            d->errors.append(tr("Nie można skopiować pliku danych: ") + folder
                             + (reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason)));
            restoreAll();
            return true;
        }
        if (!d->cache->updateDeviceInfo(item)) {
            d->errors.append(tr("Nie można zaktualizować bazy (updateDeviceInfo): ") + folder);
            restoreAll();
            d->cache->query();
            return true;
        }
    } else {
        item.path = load.path;
        QString refusal;
        if (!d->cache->putToCache(item, true, &lock, &refusal, &d->abort)) {
            // The new folder is gone either way.
            if (d->aborted())
                return false;
            d->errors.append(
                refusal.isEmpty() ? tr("Nie można załadować plików do bazy (putToCache): ") + item.path : refusal);
            return true;
        }
        busy = d->cache->markBusy(item.path);
        mark.adopt(item.path);
    }
    sideload::Reload reload(this, d.get());
    reload.setAcceptsPartial(!known);
    const bool result = reload.run(item.path, false);
    const QStringList damaged = reload.damaged();
    // A known device gets its previous files back; a new one keeps the
    // documents that could be read (there is nothing to go back to) and its
    // archive as it was, and the run's notice says which documents its list
    // lacks, which damaged files its archive keeps, and which of them a
    // readout fetches again (every file the device lists whose cached copy
    // cannot be read). A new device of which no document could be read is no
    // partial import: it is not kept. A sound document too large to index
    // refuses nothing, but its device's list lacks it, and the notice says so.
    const bool keep = result && d->errors.isEmpty() && !reload.refused();
    if (result && keep && (!damaged.isEmpty() || !reload.tooLarge().isEmpty())) {
        d->notices.append(reload.partialImportNotice());
    } else if (result && !damaged.isEmpty()) {
        d->errors.append(tr("Archiwum zawiera uszkodzone pliki (%1): %2")
                             .arg(QString::number(damaged.size()), sideload::shownNames(damaged)));
    }
    if (keep) {
        // The description's backup first: its absence shows the commit. One
        // that would not go keeps the rest, what a replacement set aside and
        // the mark, for the next start to finish.
        for (FileBackup &b : backups)
            b.release();
        if (R7FolderRecovery::dropBackups(item.path))
            replacement.drop();
        mark.settle();
        replacement.settle();
        busy.release();
        lock.unlock();
        d->cache->query();
        return result;
    }
    if (known) {
        restoreAll();
        mark.settle();
        // What a replacement set aside comes back once its files are gone.
        replacement.settle();
        busy.release();
        lock.unlock();
        d->cache->query();
    } else {
        // remove() refuses a folder being written.
        busy.release();
        lock.unlock();
        d->cache->remove(item.path);
    }
    return result;
}
