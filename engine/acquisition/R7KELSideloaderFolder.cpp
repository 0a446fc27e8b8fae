// The folder loads: a journal volume or a fiscal-memory folder copied from a
// device goes into the device's cache folder.
#include "R7CacheArchive.h"
#include "R7CopyBackWatcher.h"
#include "R7DeviceFileCheck.h"
#include "R7DeviceFolderSteps.h"
#include "R7DirRemovalWatcher.h"
#include "R7FolderLock.h"
#include "R7FolderRecovery.h"
#include "R7FolderWriteMark.h"
#include "R7EcrData.h"
#include "R7IndexTransaction.h"
#include "R7KELDiskCache.h"
#include "R7KELSideloader.h"
#include "R7KELSideloaderPrivate.h"
#include "R7Log.h"

#include <R7KELTravekDat.h>
#include <R7ProtMem.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// Identification files are a few hundred bytes.
constexpr qint64 kMaxIdentificationBytes = qint64(1) << 20;

struct Identity
{
    QString uniq;
    quint32 type = 0;
    int volume = -1;
};

// One name of a copied folder as one lstat() saw it: what the load decides
// by (skip, time, size) is what that look said, never a second look.
struct SourceFile
{
    QString path;
    QString relative; // below the loaded folder, with "/"
    bool regular = false;
    qint64 size = 0;
    QDateTime modified;
};

// Every name of `folder` but its sub-folders, and with `recursive` every name
// below them, in name order. A listing or a look that fails (a failing
// stick) ends the walk, *unreadable naming the folder or the file: a name
// it could not judge would be a file the load leaves out in silence.
// False, with nothing to report, once `abort` is set: a folder of millions
// of files takes a minute to list.
bool walkSource(const QString &folder, const QString &relative, bool recursive, QVector<SourceFile> *files,
    R7DeviceFileCheck *unreadable, bool *folderFailed, const std::atomic<bool> &abort)
{
    QStringList names;
    QStringList folders;
    const R7DeviceFileCheck listed = R7DeviceFileCheck::listing(folder, &names, &folders);
    if (!listed.sound()) {
        // Missing too: a folder that was there a moment ago went away.
        *unreadable = listed;
        *folderFailed = true;
        return false;
    }
    // Files and folders in one order, each judged by its own look below.
    names += folders;
    names.sort();
    for (const QString &name : qAsConst(names)) {
        if (abort.load(std::memory_order_relaxed))
            return false;
        SourceFile file;
        file.path = folder + QLatin1Char('/') + name;
        file.relative = relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
        struct stat st {};
        if (::lstat(QFile::encodeName(file.path).constData(), &st) != 0) {
            unreadable->state = R7DeviceFileCheck::State::Unreadable;
            unreadable->path = file.path;
            unreadable->error = errno;
            *folderFailed = false;
            R7LOG(-10) << "Cannot look at " << file.path << ": " << std::strerror(unreadable->error);
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            if (recursive && !walkSource(file.path, file.relative, true, files, unreadable, folderFailed, abort))
                return false;
            continue;
        }
        file.regular = S_ISREG(st.st_mode);
        file.size = qint64(st.st_size);
        file.modified = QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
        files->append(file);
    }
    return true;
}

} // namespace

namespace sideload {

// The one folder-load procedure; `fiscal` selects the fiscal-memory variant.
class FolderLoad
{
public:
    FolderLoad(R7KELSideloader *owner, R7KELSideloader::Private *d, bool fiscal)
        : q(owner)
        , d(d)
        , m_fiscal(fiscal)
    {
    }
    bool run(const QString &folder);

private:
    bool identify(const QString &folder, Identity *id);
    bool identifyJournal(const QString &folder, Identity *id);
    bool identifyFiscal(const QString &folder, Identity *id);
    bool sourceFiles(const QString &folder, QVector<SourceFile> *files);
    void progressAt(int counter, const Identity &id);
    void fail(const QString &message) { d->errors.append(message); }

    R7KELSideloader *q;
    R7KELSideloader::Private *d;
    bool m_fiscal;
};

bool FolderLoad::identifyJournal(const QString &folder, Identity *id)
{
    QString file = findCaseInsensitive(folder, QStringLiteral("TRAVEK.DAT"));
    QByteArray bytes;
    if (file.isEmpty() || readRegularFile(file, kMaxIdentificationBytes, &bytes) != ReadResult::Ok) {
        file = findCaseInsensitive(folder, QStringLiteral("MEDIUM.DAT"));
        if (file.isEmpty() || readRegularFile(file, kMaxIdentificationBytes, &bytes) != ReadResult::Ok) {
            fail(R7KELSideloader::tr("Nie można otworzyć do odczytu pliku: %1")
                     .arg(QDir(folder).filePath(QStringLiteral("MEDIUM.DAT"))));
            return false;
        }
    }
    const R7KELTravekDat medium(bytes);
    if (!medium.isValid()) {
        fail(R7KELSideloader::tr("Błąd odczytu pliku: %1").arg(QFileInfo(file).fileName()));
        return false;
    }
    id->uniq = medium.uniq;
    id->type = quint32(medium.devtype);
    id->volume = medium.volid;
    return true;
}

bool FolderLoad::identifyFiscal(const QString &folder, Identity *id)
{
    QString file = findCaseInsensitive(folder, QStringLiteral("ECR_DATA.DAT"));
    if (file.isEmpty())
        file = QDir(folder).filePath(QStringLiteral("ECR_DATA.DAT"));
    QByteArray bytes;
    if (readRegularFile(file, kMaxIdentificationBytes, &bytes) != ReadResult::Ok) {
        fail(R7KELSideloader::tr("Nie można otworzyć do odczytu pliku: %1").arg(file));
        return false;
    }
    const R7EcrData ecr = R7EcrData::decode(bytes);
    if (ecr.outcome != R7EcrData::Outcome::Ok) {
        fail(ecr.message());
        return false;
    }
    id->uniq = ecr.uniq;
    id->type = ecr.unsignedType();
    return true;
}

bool FolderLoad::identify(const QString &folder, Identity *id)
{
    if (!(m_fiscal ? identifyFiscal(folder, id) : identifyJournal(folder, id)))
        return false;
    // An empty number would match any device that lacks one.
    if (id->uniq.trimmed().isEmpty()) {
        R7LOG(-10) << "Missing uniq number!";
        fail(R7KELSideloader::tr("Brak danych opisujących urządzenie. Kod: 3"));
        return false;
    }
    return true;
}

bool FolderLoad::sourceFiles(const QString &folder, QVector<SourceFile> *files)
{
    // Links are listed, never followed: each is refused below like any
    // other file that is not regular.
    R7DeviceFileCheck unreadable;
    bool folderFailed = false;
    if (walkSource(folder, QString(), !m_fiscal, files, &unreadable, &folderFailed, d->abort))
        return true;
    if (d->aborted())
        return false;
    fail((folderFailed ? R7KELSideloader::tr("Nie można odczytać katalogu: %1 (%2)")
                       : R7KELSideloader::tr("Nie można odczytać pliku: %1 (%2)"))
             .arg(unreadable.path, unreadable.reason()));
    return false;
}

void FolderLoad::progressAt(int counter, const Identity &id)
{
    if (m_fiscal) {
        emit q->progress(R7KELSideloader::tr("Numer unikatowy: %1 plików %3").arg(id.uniq, QString::number(counter)));
    } else if ((counter - 1) % 20 == 0 && counter > 1) {
        emit q->progress(R7KELSideloader::tr("Numer unikatowy: %1 numer pamięci: %2, plików %3")
                             .arg(id.uniq, QString::number(id.volume), QString::number(counter)));
    }
}

bool FolderLoad::run(const QString &folder)
{
    Identity id;
    if (!identify(folder, &id))
        return true;
    // Walked before anything changes: a source that cannot be read whole
    // leaves the device as it was.
    QVector<SourceFile> files;
    if (!sourceFiles(folder, &files))
        return !d->aborted();
    R7KELDiskCacheItem item = d->cache->getItemByUniq(id.uniq);
    // Released last: the folder is the load's until its mark is gone.
    R7FolderLock lock;
    R7KELDiskCache::BusyFolder busy;
    // Declared before the index, so that the index is closed before either
    // guard touches the folder, and the mark after the guards, so that it
    // goes only once they have put the folder back.
    R7FolderWriteMark mark;
    R7CopyBackWatcher copyBack;
    R7DirRemovalWatcher removal;
    const bool known = !item.path.isEmpty();
    if (known) {
        busy = d->cache->markBusy(item.path);
        QString refusal;
        if (!R7FolderRecovery::beginWrite(item.path, &lock, &refusal)) {
            fail(refusal);
            return true;
        }
        // The mark before the backup: a backup is never left without one.
        QString reason;
        R7DeviceFileCheck unreadable;
        if (!mark.put(item.path, R7FolderWriteMark::Writer::FolderLoad, false)
            || !R7DeviceFolderSteps::backupArchive(item.path, &reason, &d->abort, &unreadable)) {
            // The backup's part is gone; "cache" was not touched.
            if (d->aborted())
                return false;
            if (unreadable.unreadable()) {
                fail(R7FolderRecovery::unsettledMessage(R7FolderRecovery::Outcome::Undecided, item.path, unreadable));
                return true;
            }
            fail(R7KELSideloader::tr("Wykonanie kopii bezpieczeństwa pliku pamięci podręcznej nie powiodło się. Plik: %1")
                     .arg(QDir(item.path).filePath(QStringLiteral("cache")))
                 + (reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason)));
            return true;
        }
        copyBack.setPath(item.path);
        // Listed after the recovery, which may have put the backup back.
        if (!item.scanCache(QDir(item.path).filePath(QStringLiteral("cache")), &d->abort) && d->aborted())
            return false;
    } else {
        const R7DeviceFolderSteps::NewFolder made = R7DeviceFolderSteps::createNewFolder(
            d->dataDirectory, id.uniq, R7FolderWriteMark::Writer::FolderLoad, &lock, &mark);
        if (!made.ok()) {
            fail(made.failureText());
            return true;
        }
        item = R7KELDiskCacheItem();
        item.uniq = id.uniq;
        item.path = made.path;
        removal.setPath(made.path);
        busy = d->cache->markBusy(made.path);
    }
    const QString archivePath = QDir(item.path).filePath(QStringLiteral("cache"));
    const R7DeviceDescription description
        = d->catalog.value(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + quint64(id.type));

    if (m_fiscal)
        emit q->progress(R7KELSideloader::tr("Numer unikatowy: %1").arg(id.uniq));
    // A known device whose index went (damaged, dropped by recovery) gets
    // it back from its archive inside this write, as a re-read would.
    const QString indexPath = QDir(item.path).filePath(QStringLiteral("documents.db"));
    const R7DeviceFileCheck indexThere = known ? R7DeviceFileCheck::look(indexPath) : R7DeviceFileCheck();
    if (indexThere.unreadable()) {
        fail(R7KELSideloader::tr("Nie można teraz odczytać pliku „%1” (%2); dane pozostają bez zmian. Spróbuj "
                                 "ponownie. Katalog: %3")
                 .arg(indexThere.fileName(), indexThere.reason(), item.path));
        return true;
    }
    const bool indexLost = known && indexThere.missing();
    R7IndexTransaction session(item.path);
    R7ProtMem &index = session.index();
    if (!index.OpenDB()) {
        R7LOG(10) << "Cannot open db: " << index.lastError();
        fail(R7KELSideloader::tr("Nie można otworzyć pliku bazy danych w lokalizacji: %1. %2")
                 .arg(item.path, index.lastError()));
        return true;
    }
    // A fiscal-memory load indexes nothing, but its commit records the archive.
    session.start();
    if (indexLost && !item.entries.isEmpty()) {
        // Rolled back with the session.
        if (!sideload::indexMissingDocuments(archivePath, item.entries, index, description, &d->abort))
            return false;
        if (index.transactionFailed()) {
            fail(index.lastError());
            return true;
        }
    }
    if (!m_fiscal) {
        emit q->progress(R7KELSideloader::tr("Numer unikatowy: %1 numer pamięci: %2")
                             .arg(id.uniq, QString::number(id.volume)));
    }

    // A known device's archive was there for its backup; a new folder holds
    // none. A look that failed must not make a new archive over the old.
    const bool existed = known;
    R7CacheArchive::Writer writer;
    if (!(existed ? writer.append(archivePath) : writer.create(archivePath))) {
        R7LOG(10) << "Cannot open zip: " << sideload::zipErrorText(writer.errorCode());
        fail(existed ? R7KELSideloader::tr("Nie można otworzyć pliku pamięci podręcznej. Plik: %1").arg(archivePath)
                     : R7KELSideloader::tr("Nie można utworzyć pliku pamięci podręcznej. Plik: %1").arg(archivePath));
        return true;
    }

    const QString prefix = m_fiscal ? QStringLiteral("FMEM/") : QStringLiteral("%1/EJ0/").arg(id.volume);
    int counter = 1;
    for (const SourceFile &file : qAsConst(files)) {
        if (d->aborted())
            return false;
        const int taken = counter++;
        const QString entry = (prefix + file.relative).toUpper();
        if (!file.regular) {
            R7LOG(10) << "Skipped non-regular file: " << file.path;
            progressAt(m_fiscal ? taken : counter, id);
            continue;
        }
        const auto listed = item.entries.constFind(entry);
        const bool inArchive = listed != item.entries.constEnd();
        if (inArchive && listed->size == qint32(quint32(file.size & 0xFFFFFFFF))
            && listed->date == file.modified.toSecsSinceEpoch()) {
            progressAt(m_fiscal ? taken : counter, id);
            continue;
        }
        R7LOG(10) << (inArchive ? "Updating file in cache: " : "Put new file in cache: ") << entry;
        const qint64 cap = m_fiscal ? R7CacheArchive::kMaxFiscalMemoryEntryBytes : R7CacheArchive::kMaxEntryBytes;
        QByteArray bytes;
        if (readRegularFile(file.path, cap, &bytes) != ReadResult::Ok) {
            fail(R7KELSideloader::tr("Nie można otworzyć do odczytu pliku: %1").arg(file.path));
            return true;
        }
        const QDateTime &time = file.modified;
        if (!m_fiscal && index.validatePMFilePath(entry) && !index.AddFile(bytes, entry, id.volume, time, description)
            && index.transactionFailed()) {
            fail(index.lastError());
            return true;
        }
        if (!writer.add(entry, bytes, time)) {
            R7LOG(10) << "Zip write failed." << sideload::zipErrorText(writer.errorCode());
            fail(R7KELSideloader::tr("Nie można zapisać do pliku cache. Błąd: %1")
                     .arg(sideload::writerErrorText(writer, writer.errorCode())));
            return true;
        }
        progressAt(m_fiscal ? taken : counter, id);
    }

    if (!writer.close(R7CacheArchive::Writer::Sync::ToDisk)) {
        R7LOG(10) << "Zip write failed." << sideload::zipErrorText(writer.errorCode());
        fail(R7KELSideloader::tr("Nie można zapisać do pliku cache. Błąd: %1")
                 .arg(sideload::writerErrorText(writer, writer.errorCode())));
        return true;
    }
    // Before the commit: a compaction the disk did not take rolls back.
    QString compactError;
    if (!compactIfWorthIt(archivePath, false, &compactError, &d->abort)) {
        // The part is gone and the archive is the one the guards put back.
        if (d->aborted())
            return false;
        fail(R7KELSideloader::tr("Nie można zapisać do pliku cache. Błąd: %1").arg(compactError));
        return true;
    }
    if (!m_fiscal)
        index.fixTime(description);
    if (!session.commit(archivePath)) {
        fail(session.lastError());
        return true;
    }

    if (m_fiscal) {
        item.fm = true;
    } else {
        item.pm = true;
        item.volids.insert(id.volume);
    }
    item.type = qint32(id.type);
    QString errorText;
    if (!R7KELDiskCache::saveJson(item, item.path, &errorText)) {
        fail(R7KELSideloader::tr("Błąd zapisu pliku opisu urządzenia: %1").arg(errorText));
        // The archive and the committed index agree; the old description
        // stays whole. A new device without a description is removed.
        if (known) {
            copyBack.setPath(QString());
            R7FolderRecovery::dropBackups(item.path);
        }
        return true;
    }
    copyBack.setPath(QString());
    removal.setPath(QString());
    // A backup that would not go keeps the mark for the next start.
    R7FolderRecovery::dropBackups(item.path);
    mark.settle();
    busy.release();
    lock.unlock();
    d->cache->query();
    return true;
}

} // namespace sideload

bool R7KELSideloader::processSingle(const QString &folder)
{
    return sideload::FolderLoad(this, d.get(), false).run(folder);
}

bool R7KELSideloader::processSingleFM(const QString &folder)
{
    return sideload::FolderLoad(this, d.get(), true).run(folder);
}
