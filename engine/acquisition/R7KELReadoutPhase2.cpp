// Phase 2 of the readout: the device's cache folder brought up to date from
// the device, so that every way the run ends leaves a folder the rest of the
// program can trust (the cache writer protocol of R7KELDiskCache).
#include "R7CacheArchive.h"
#include "R7CachedCopyCheck.h"
#include "R7CopyBackWatcher.h"
#include "R7DeviceFileCheck.h"
#include "R7DeviceFolderSteps.h"
#include "R7DirRemovalWatcher.h"
#include "R7FolderLock.h"
#include "R7FolderRecovery.h"
#include "R7FolderWriteMark.h"
#include "R7IndexTransaction.h"
#include "R7KELDiskCache.h"
#include "R7KELReadout.h"
#include "R7KELReadoutFetchList.h"
#include "R7KELReadoutPrivate.h"
#include "R7KELSideloaderPrivate.h"
#include "R7Log.h"
#include "R7ReadoutWriter.h"

#include <FSPSession.h>
#include <R7ProtMem.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQueue>
#include <QThread>

#include <cmath>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <vector>

namespace {

constexpr int kListingAttempts = 5;
constexpr int kFileAttempts = 5;
// Threads that read the cached copies back while the device is listed.
constexpr int kCopyCheckThreads = 2;
// Threads that parse and deflate the fetched files while the next are fetched.
constexpr int kWriterThreads = 2;

const QStringList &fixedFiscalMemoryList()
{
    static const QStringList names { QStringLiteral("FMEM/CERT.DAT"), QStringLiteral("FMEM/CERT.DAT.SIG"),
                                     QStringLiteral("FMEM/ECR_DATA.DAT"), QStringLiteral("FMEM/ECR_DATA.DAT.SIG") };
    return names;
}

enum class DownloadEnd { Done, FileFailed, Cancelled, ArchiveFailed, IndexFailed };

} // namespace

namespace readout {

class Phase2
{
public:
    Phase2(R7KELReadout *owner, R7KELReadout::Private *d)
        : q(owner)
        , d(d)
    {
    }
    void run();

private:
    bool prepareFolder();
    bool openArchive();
    bool openIndex();
    bool scan();
    bool listDirectory(const QString &directory, std::vector<FSPEntry> *listing, int *result);
    void takeEntry(const QString &directory, const FSPEntry &entry);
    void addFixedList();
    DownloadEnd download(R7KELReadoutFetchList &list, QString *failedPath);
    bool fetch(const ToRead &file, const QString &cachePath, QByteArray *bytes);
    bool finishFiles(bool journalFailed, const QString &failedPath);
    void fail(int status, const QString &message, int code = 0);
    QString archivePath() const { return QDir(d->item.path).filePath(QStringLiteral("cache")); }
    R7DeviceDescription description() const
    {
        return d->catalog.value(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + quint64(quint32(d->devType)));
    }

    R7KELReadout *q;
    R7KELReadout::Private *d;

    // Destroyed in reverse order: session, index, writer, then the guards
    // (which therefore see a closed archive and a closed database), the
    // write mark once they have put the folder back, the replacement (which
    // undoes a write over what did not open that did not commit), the busy
    // mark, and the folder's lock last.
    R7FolderLock m_lock;
    R7KELDiskCache::BusyFolder m_busy;
    // Over a folder where nothing opens: the old state, set aside until the
    // commit; back once the write mark is left, when the run ends before.
    R7FolderRecovery::Replacement m_replacement;
    R7FolderWriteMark m_mark;
    R7CopyBackWatcher m_copyBack;
    R7DirRemovalWatcher m_removal;
    std::unique_ptr<R7CacheArchive::Writer> m_writer;
    std::unique_ptr<R7IndexTransaction> m_index;
    std::unique_ptr<FSPSession> m_session;

    // Reads the cached copies back during the scan; gone before the first
    // file is written.
    std::unique_ptr<R7CachedCopyCheck> m_copies;
    R7KELReadoutScan::CopyReadable m_readable;
    bool m_copyUnreadable = false; // set by m_readable for the entry in hand
    qint64 m_unreadableCopies = 0;
    QString copiesUncheckedText(int error) const;

    // Scan state.
    R7KELReadoutFetchList m_fiscal;
    R7KELReadoutFetchList m_journal;
    qint64 m_examined = 0;
    qint64 m_skipped = 0;
    qint64 m_directories = 0;
    bool m_scanOk = true;
    bool m_fixedListUsed = false;
    bool m_indexSeen = false;
    QQueue<QString> m_queue;
};

QString Phase2::copiesUncheckedText(int error) const
{
    QString why = R7KELReadout::tr("nie można uruchomić sprawdzania");
    if (error != 0) {
        R7DeviceFileCheck check;
        check.error = error;
        why = check.reason();
    }
    return R7KELReadout::tr("Nie można sprawdzić kopii plików zapisanych w pamięci podręcznej (%1); dane pozostają "
                            "bez zmian. Spróbuj ponownie. Plik: %2")
        .arg(why, archivePath());
}

void Phase2::fail(int status, const QString &message, int code)
{
    m_session->close_session();
    emit q->finished(R7KELReadoutResult(status, code, message));
}

bool Phase2::prepareFolder()
{
    if (!d->item.path.isEmpty()) {
        emit q->progress(0, R7KELReadout::tr("Wykonywanie kopii bezpieczeństwa danych..."));
        if (d->diskCache)
            m_busy = d->diskCache->markBusy(d->item.path);
        QString refusal;
        if (!R7FolderRecovery::beginWrite(d->item.path, &m_lock, &refusal, &m_replacement)) {
            fail(4, refusal);
            return false;
        }
        // The mark before the backup: a backup is never left without one.
        // What replaces an archive that does not open needs none. A backup of
        // any size stops within a block on a cancel: its part goes, and
        // "cache" was not touched.
        QString reason;
        R7DeviceFileCheck unreadable;
        if (!m_mark.put(d->item.path, R7FolderWriteMark::Writer::Readout, false)
            || (!m_replacement.active()
                && !R7DeviceFolderSteps::backupArchive(d->item.path, &reason, &d->cancelled, &unreadable))) {
            if (d->isCancelled()) {
                fail(8, R7KELReadout::tr("Odczyt przerwany przez użytkownika"));
                return false;
            }
            // An archive that a look cannot tell of now is named, with why.
            if (unreadable.unreadable()) {
                fail(4, R7FolderRecovery::unsettledMessage(R7FolderRecovery::Outcome::Undecided, d->item.path, unreadable));
                return false;
            }
            fail(4, R7KELReadout::tr("Wykonanie kopii bezpieczeństwa pliku pamięci podręcznej nie powiodło się. Plik: %1")
                            .arg(archivePath())
                        + (reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason)));
            return false;
        }
        m_copyBack.setPath(d->item.path);
        // A new archive describes only what it holds.
        if (m_replacement.active())
            d->item.volids.clear();
        // Listed after the recovery, which may have put a good backup back.
        d->item.scanCache(archivePath(), &d->cancelled);
        if (d->isCancelled()) {
            fail(8, R7KELReadout::tr("Odczyt przerwany przez użytkownika"));
            return false;
        }
        if (!d->item.entries.isEmpty()) {
            m_copies = std::make_unique<R7CachedCopyCheck>(archivePath(), kCopyCheckThreads, &d->cancelled);
            if (!m_copies->running()) {
                // Unchecked, a damaged copy would be skipped and the run
                // would end as if the archive were whole: nothing changes.
                const int error = m_copies->systemError();
                m_copies.reset();
                fail(6, copiesUncheckedText(error));
                return false;
            }
            m_readable = [this](int index) {
                m_copyUnreadable = m_copies->verdict(index) == R7CachedCopyCheck::Verdict::Unreadable;
                return !m_copyUnreadable;
            };
        }
        return true;
    }
    QString dataDirectory = d->dataDirectory;
    if (dataDirectory.isEmpty() && d->diskCache)
        dataDirectory = d->diskCache->dataPath();
    // Another copy of the program may be reading the same device now, or
    // have read it since the dialog looked: the device gets one folder.
    const R7DeviceFolderSteps::NewFolder made = R7DeviceFolderSteps::createNewFolder(
        dataDirectory, d->item.uniq, R7FolderWriteMark::Writer::Readout, &m_lock, &m_mark);
    if (!made.ok()) {
        fail(6, made.failureText());
        return false;
    }
    d->item.path = made.path;
    d->item.entries.clear();
    m_removal.setPath(made.path);
    if (d->diskCache)
        m_busy = d->diskCache->markBusy(made.path);
    return true;
}

bool Phase2::openArchive()
{
    const QString path = archivePath();
    // Only an archive the system says is not there is made anew: one that a
    // look cannot tell of may hold every document the index lists.
    const R7DeviceFileCheck archive = R7DeviceFileCheck::look(path);
    if (archive.unreadable()) {
        fail(6, R7FolderRecovery::unsettledMessage(R7FolderRecovery::Outcome::Undecided, d->item.path, archive));
        return false;
    }
    if (archive.missing()) {
        R7CacheArchive::Writer first;
        if (!first.create(path)
            || !first.add(QStringLiteral("mark"), QByteArrayLiteral(".mark"), QDateTime::currentDateTimeUtc())
            || !first.close(R7CacheArchive::Writer::Sync::ToDisk)) {
            R7LOG(10) << "Cannot open zip: " << sideload::zipErrorText(first.errorCode());
            fail(6, R7KELReadout::tr("Nie można utworzyć pliku pamięci podręcznej. Plik: %1").arg(path));
            return false;
        }
    }
    m_writer = std::make_unique<R7CacheArchive::Writer>();
    if (!m_writer->append(path)) {
        R7LOG(10) << "Cannot open tar: " << sideload::zipErrorText(m_writer->errorCode());
        m_writer.reset();
        fail(6, R7KELReadout::tr("Nie można otworzyć pliku pamięci podręcznej. Plik: %1").arg(path));
        return false;
    }
    return true;
}

bool Phase2::openIndex()
{
    m_index = std::make_unique<R7IndexTransaction>(d->item.path);
    R7ProtMem &index = m_index->index();
    if (!index.OpenDB()) {
        R7LOG(10) << "Cannot open db: " << index.lastError();
        fail(9, R7KELReadout::tr("Nie można otworzyć pliku bazy danych w lokalizacji: %1. %2")
                    .arg(d->item.path, index.lastError()));
        return false;
    }
    return true;
}

void Phase2::addFixedList()
{
    const quint32 now = quint32(QDateTime::currentSecsSinceEpoch());
    for (const QString &name : fixedFiscalMemoryList())
        m_fiscal.append(ToRead { name, now, -1 });
    m_fixedListUsed = true;
}

bool Phase2::listDirectory(const QString &directory, std::vector<FSPEntry> *listing, int *result)
{
    for (int attempt = 0; attempt < kListingAttempts; ++attempt) {
        // The session appends to what the vector holds.
        listing->clear();
        *result = m_session->fsp_get_dirlisting(directory, *listing);
        if (*result != FSPSession::fspTimeout)
            break;
        R7LOG(10) << "Timeout, retry (rd dir)";
    }
    return *result == FSPSession::fspOk;
}

void Phase2::takeEntry(const QString &directory, const FSPEntry &entry)
{
    using Decision = R7KELReadoutScan::Decision;
    m_copyUnreadable = false;
    const R7KELReadoutScan::Outcome out = R7KELReadoutScan::classify(
        directory, entry, d->item.volid, d->item.entries, R7KELReadoutScan::firmwareNames(), m_readable);
    switch (out.decision) {
    case Decision::Dots:
    case Decision::Other:
        return;
    case Decision::Invalid:
        R7LOG(10) << "Skipped invalid name: " << entry.name();
        return;
    case Decision::TooDeep:
        ++m_examined;
        R7LOG(10) << "Skipped deep directory: " << out.devicePath;
        return;
    case Decision::Descend:
        ++m_examined;
        R7LOG(10) << "Directory: " << entry.name();
        if (++m_directories > R7KELReadoutScan::kMaxDirectories) {
            R7LOG(-10) << "Dir scan failed: more than " << R7KELReadoutScan::kMaxDirectories << " directories";
            m_scanOk = false;
            return;
        }
        m_queue.enqueue(out.devicePath);
        return;
    case Decision::Journal:
    case Decision::FiscalMemory:
    case Decision::SkipSame:
    case Decision::Blacklisted:
        break;
    }
    ++m_examined;
    R7LOG(10) << "File: " << entry.name() << " Size: " << entry.size();
    if (out.decision == Decision::Blacklisted) {
        R7LOG(10) << "Skipped blacklisted file: " << out.devicePath;
    } else if (out.decision == Decision::SkipSame) {
        R7LOG(10) << "Skipped same file: " << out.devicePath;
        ++m_skipped;
    } else {
        if (m_copyUnreadable) {
            R7LOG(10) << "Cached copy unreadable, fetched again: " << out.devicePath;
            ++m_unreadableCopies;
        }
        const ToRead file { out.devicePath, entry.rawTime(), qint64(entry.size()) };
        (out.decision == Decision::Journal ? m_journal : m_fiscal).append(file);
    }
    if (out.cachePath.contains(QLatin1String("RECIDX.DAT")))
        m_indexSeen = true;
}

bool Phase2::scan()
{
    QStringList roots;
    if (d->skipFm)
        m_fixedListUsed = true;
    else if (d->item.bezFm != 0)
        addFixedList();
    else
        roots << QStringLiteral("FMEM");
    roots << QStringLiteral("EJ0");

    std::vector<FSPEntry> listing;
    for (const QString &root : qAsConst(roots)) {
        if (!m_scanOk || d->isCancelled())
            break;
        m_queue.clear();
        m_queue.enqueue(root);
        while (!m_queue.isEmpty() && m_scanOk && !d->isCancelled()) {
            const QString directory = m_queue.head();
            R7LOG(10) << "Scanning directory: " << directory;
            int result = 0;
            if (!listDirectory(directory, &listing, &result)) {
                R7LOG(10) << "Dir scan failed: " << result;
                if (directory == QLatin1String("FMEM") && result == FSPSession::fspDirListError)
                    addFixedList();
                else
                    m_scanOk = false;
                break;
            }
            if (directory == QLatin1String("FMEM") && listing.empty())
                addFixedList();
            for (const FSPEntry &entry : listing) {
                if (!m_scanOk || d->isCancelled())
                    break;
                takeEntry(directory, entry);
                if (m_examined % 10 == 0)
                    emit q->progress(0, R7KELReadout::tr("Sprawdzono %1 obiektów, do odczytania %2 plików, %3 zostanie pominiętych")
                                            .arg(m_examined)
                                            .arg(m_fiscal.count() + m_journal.count())
                                            .arg(m_skipped));
            }
            m_queue.dequeue();
        }
    }
    // Nothing reads the archive while the download writes to it.
    m_readable = nullptr;
    m_copies.reset();
    if (d->isCancelled()) {
        fail(8, R7KELReadout::tr("Odczyt przerwany przez użytkownika"));
        return false;
    }
    if (!m_scanOk) {
        fail(5, R7KELReadout::tr("Wystąpił błąd w trakcie skanowania katalogów."));
        return false;
    }
    return true;
}

// Up to five attempts; a further one only after a time-out or a file that
// came shorter than listed (a stream-mode read ends "successfully" at a short
// block, so the size is the only sign of a cut file).
bool Phase2::fetch(const ToRead &file, const QString &cachePath, QByteArray *bytes)
{
    const bool stream = file.devicePath.startsWith(QLatin1String("FMEM"));
    const qint64 cap = cachePath.toUpper().startsWith(QLatin1String("FMEM/"))
                           ? R7CacheArchive::kMaxFiscalMemoryEntryBytes
                           : R7CacheArchive::kMaxEntryBytes;
    CappedBuffer buffer(bytes, cap);
    for (int attempt = 0; attempt < kFileAttempts; ++attempt) {
        buffer.restart();
        const int result = m_session->fsp_get_file(file.devicePath, &buffer, stream, 0);
        R7LOG(10) << "Result: " << result;
        if (result == FSPSession::fspOk && file.size >= 0 && bytes->size() < file.size) {
            R7LOG(10) << "Size mismatch: " << file.devicePath << " " << bytes->size() << " " << file.size;
            continue;
        }
        if (result == FSPSession::fspOk)
            return true;
        if (result != FSPSession::fspTimeout)
            return false;
    }
    return false;
}

// The list gives back what was fetched as it goes: the archive writer's
// directory grows by about as much meanwhile. The session fetches here while
// the writer indexes and archives the files before (R7ReadoutWriter).
DownloadEnd Phase2::download(R7KELReadoutFetchList &list, QString *failedPath)
{
    R7ProtMem &index = m_index->index();
    // A new device's index takes its rows first and the readers' indexes at
    // fixTime, in the same transaction, as a rebuild does; refused (and the
    // indexes kept) when the index already lists documents.
    index.deferIndexes();
    const qint64 total = list.count();
    qint64 done = 0;
    const auto report = [&] {
        emit q->progress(done * 100.0 / total, R7KELReadout::tr("Odczytano %1 z %2 plików.").arg(done).arg(total));
    };
    R7ReadoutWriter writer(index, *m_writer, description(), d->item.volid, kWriterThreads);
    const auto archiveFailed = [&] {
        if (writer.indexFailed()) {
            R7LOG(-10) << "Index write failed: " << index.lastError();
            *failedPath = index.lastError();
            return DownloadEnd::IndexFailed;
        }
        const QString text = sideload::writerErrorText(*m_writer, writer.errorCode());
        R7LOG(10) << "Zip write failed." << text;
        *failedPath = text;
        return DownloadEnd::ArchiveFailed;
    };
    for (qint64 i = 0; i < total; ++i) {
        if (d->isCancelled()) {
            writer.abandon();
            return DownloadEnd::Cancelled;
        }
        list.releaseBefore(i);
        const ToRead file = list.at(i);
        R7LOG(10) << "Downloading : " << file.devicePath;
        const QString cachePath = R7KELReadoutScan::cachePath(file.devicePath, d->item.volid);
        R7ReadoutWriter::File fetched;
        if (!fetch(file, cachePath, &fetched.bytes)) {
            // What came before is written first: a failed journal file keeps it.
            if (!writer.finish())
                return archiveFailed();
            *failedPath = file.devicePath;
            return DownloadEnd::FileFailed;
        }
        // One spelling per document: the index path is the archive entry.
        // The path rule reads nothing the writer's thread uses.
        fetched.entry = sideload::upperName(cachePath);
        fetched.mtime = file.mtime;
        fetched.indexed = index.validatePMFilePath(sideload::upperName(file.devicePath));
        if (!writer.push(std::move(fetched)))
            return archiveFailed();
        ++done;
        if (total < 100 || done % 10 == 0)
            report();
    }
    if (!writer.finish())
        return archiveFailed();
    report();
    return DownloadEnd::Done;
}

// Close, compact, commit, describe, then let go of the backups (the writer
// protocol of R7KELDiskCache). Returns false when the run already ended (its
// result emitted).
bool Phase2::finishFiles(bool journalFailed, const QString &failedPath)
{
    const bool closed = m_writer->close(R7CacheArchive::Writer::Sync::ToDisk);
    const int zipError = m_writer->errorCode();
    const QString zipErrorText = sideload::writerErrorText(*m_writer, zipError);
    m_writer.reset();
#ifdef __GLIBC__
    // The writer's directory (about 100 bytes a file) is free now, in small
    // blocks glibc would keep; the archive is read again below into large
    // new ones. Giving the free pages back keeps the two from adding up.
    ::malloc_trim(0);
#endif
    if (!closed) {
        R7LOG(10) << "Zip write failed." << zipErrorText;
        fail(6, R7KELReadout::tr("Nie można zapisać do pliku cache. Błąd: %1").arg(zipErrorText));
        return false;
    }
    // A copy fetched again hides an unreadable one, which a reader that
    // walks every entry would still stumble on. Before the commit, so that
    // a compaction the disk did not take rolls back like any failed write,
    // and so does one stopped within a block by a cancel.
    QString compactError;
    if (!sideload::compactIfWorthIt(archivePath(), m_unreadableCopies > 0, &compactError, &d->cancelled)) {
        if (d->isCancelled()) {
            fail(8, R7KELReadout::tr("Odczyt przerwany przez użytkownika."));
            return false;
        }
        fail(6, R7KELReadout::tr("Nie można zapisać do pliku cache. Błąd: %1").arg(compactError));
        return false;
    }
    R7ProtMem &index = m_index->index();
    index.fixTime(description());
    if (!m_index->commit(archivePath())) {
        R7LOG(-10) << "Cannot commit db: " << m_index->lastError();
        fail(9, m_index->lastError());
        return false;
    }
    // What it replaced goes now: the data kept from here on is the run's,
    // whether its description is written or not. A file that would not go
    // keeps the mark, for recovery to finish.
    m_replacement.drop();

    R7ProtMem::R7QResult content;
    if (index.queryContent(content)) {
        for (int volume : content.volumes)
            d->item.volids.insert(volume);
        d->item.pm = !d->item.volids.empty();
        R7CacheArchive archive;
        if (archive.open(archivePath()))
            d->item.fm = archive.contains(QStringLiteral("FMEM/RECDATA.DAT"));
        else
            R7LOG(10) << "Cannot open zip: " << archive.errorCode();
    }
    m_index.reset();
    if (!q->writeDeviceJson()) {
        // The archive and the committed index agree, and the old description
        // is whole (the write is atomic): keep the data of a known device. A
        // new device without a description is removed by its guard.
        if (m_removal.path().isEmpty()) {
            m_copyBack.setPath(QString());
            R7FolderRecovery::dropBackups(d->item.path);
        }
        m_session->close_session();
        return false;
    }
    m_copyBack.setPath(QString());
    m_removal.setPath(QString());
    // A backup that would not go keeps the mark: the next start finds the
    // write committed and removes it.
    R7FolderRecovery::dropBackups(d->item.path);
    m_mark.settle();
    if (journalFailed) {
        fail(5, R7KELReadout::tr("Błąd odczytu pliku: %1. Dane już odczytane zostaną zachowane.").arg(failedPath));
        return false;
    }
    return true;
}

void Phase2::run()
{
    d->devType = d->item.type;
    d->cancelled.store(false, std::memory_order_relaxed);
    int result = 0;
    m_session = openSession(*d, &result);
    if (result != 0)
        return fail(1, R7KELReadout::tr("Inicjalizacja sesji nie powiodła się."), result);
    if (!prepareFolder() || !openArchive() || !openIndex())
        return;
    emit q->progress(0, R7KELReadout::tr("Wyszukiwanie plików do pobrania..."));
    m_index->start();
    // What the archive holds and the index lacks is indexed from the archive,
    // not fetched again: the same-file rule below skips it.
    if (!d->item.entries.isEmpty()
        && !sideload::indexMissingDocuments(
            archivePath(), d->item.entries, m_index->index(), description(), &d->cancelled))
        return fail(8, R7KELReadout::tr("Odczyt przerwany przez użytkownika."));
    if (m_index->index().transactionFailed())
        return fail(9, m_index->index().lastError());
    if (!scan())
        return;
    // The description is written once, when the data is in.
    d->item.fm = !m_fixedListUsed && m_indexSeen;
    d->item.pm = !m_journal.isEmpty();
    d->item.volids.insert(d->item.volid);

    emit q->nextPart(2, R7KELReadout::tr("Odczytuję pamięć fiskalną..."));
    emit q->progress(0, QString());
    QString failed;
    switch (download(m_fiscal, &failed)) {
    case DownloadEnd::Done:
        break;
    case DownloadEnd::FileFailed:
        return fail(5, R7KELReadout::tr("Błąd odczytu pliku: %1").arg(failed));
    case DownloadEnd::Cancelled:
        return fail(8, R7KELReadout::tr("Odczyt przerwany przez użytkownika"));
    case DownloadEnd::ArchiveFailed:
        return fail(6, R7KELReadout::tr("Nie można zapisać do pliku cache. Błąd: %1").arg(failed));
    case DownloadEnd::IndexFailed:
        return fail(9, failed);
    }

    emit q->nextPart(3, m_indexSeen ? R7KELReadout::tr("Odczytuję pamięć chronioną...")
                                    : R7KELReadout::tr("Odczytuję bazę danych..."));
    emit q->progress(0, QString());
    bool journalFailed = false;
    switch (download(m_journal, &failed)) {
    case DownloadEnd::Done:
        break;
    case DownloadEnd::FileFailed:
        journalFailed = true;
        break;
    case DownloadEnd::Cancelled:
        return fail(8, R7KELReadout::tr("Odczyt przerwany przez użytkownika."));
    case DownloadEnd::ArchiveFailed:
        return fail(6, R7KELReadout::tr("Nie można zapisać do pliku cache. Błąd: %1").arg(failed));
    case DownloadEnd::IndexFailed:
        return fail(9, failed);
    }
    // Gone before finishing reopens the archive, which lists every entry again.
    m_fiscal.clear();
    m_journal.clear();
    if (!finishFiles(journalFailed, failed))
        return;
    QThread::sleep(1);
    m_session->close_session();
    emit q->finished(R7KELReadoutResult(0, 0, QString()));
}

} // namespace readout

void R7KELReadout::onPhase2()
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "onPhase2", Qt::QueuedConnection);
        return;
    }
    readout::Phase2(this, d.get()).run();
}
