/*
 * Runs a list of loads one after another on the object's own thread and supplies the helpers the
 * load procedures share. The setters fill the private state first; do_process() then picks a
 * procedure by mode for each load and stops at the first one that leaves an error. Procedures
 * report back through their return value and the shared errors, notices and rebuilt data, from
 * which the closing signals are made. Cancelling is a flag that the long steps poll, so a run
 * stops at its next check.
 */
#include "R7KELSideloader.h"

#include "R7CacheArchive.h"
#include "R7DeviceFileCheck.h"
#include "R7DiskSync.h"
#include "R7FolderRecovery.h"
#include "R7KELArchiveTracker.h"
#include "R7KELDiskCache.h"
#include "R7KELFiscalDumpHandler.h"
#include "R7KELSideloaderPrivate.h"
#include "R7Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sideload {

// Type and size are checked on the open descriptor, not the path, so the file judged is the file
// read. *bytes is written only on Ok. Lengths are narrowed to int, so the cap must fit one.
ReadResult readRegularFile(const QString &path, qint64 cap, QByteArray *bytes)
{
    // O_NONBLOCK: a FIFO put in place of the file must not hang the open.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    // With O_NOFOLLOW a link as the last part of the path fails with ELOOP, which is why that code
    // counts as not regular.
    if (fd < 0)
        return errno == ELOOP ? ReadResult::NotRegular : ReadResult::Unreadable;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return ReadResult::Unreadable;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadResult::NotRegular;
    }
    if (st.st_size > cap) {
        ::close(fd);
        return ReadResult::Unreadable;
    }
    QFile file;
    // Once this succeeds the QFile owns the descriptor, so the returns below need no close of
    // their own.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return ReadResult::Unreadable;
    }
    // Sized by the stat, never by the cap (QIODevice::read(n) would allocate
    // all n bytes first); a file that grows past the cap meanwhile is refused.
    QByteArray out;
    out.reserve(int(st.st_size));
    char block[1 << 16];
    for (;;) {
        const qint64 n = file.read(block, sizeof block);
        if (n < 0)
            return ReadResult::Unreadable;
        if (n == 0)
            break;
        // Tested before the append, so the buffer never passes the cap; a file of exactly cap
        // bytes is accepted.
        if (out.size() + n > cap)
            return ReadResult::Unreadable;
        out.append(block, int(n));
    }
    *bytes = out;
    return ReadResult::Ok;
}

// An exact spelling wins; otherwise the first match in name order is taken, so the choice is
// repeatable when names differ only by case. Empty when nothing matches.
QString findCaseInsensitive(const QString &folder, const QString &name)
{
    const QDir dir(folder);
    if (QFileInfo::exists(dir.filePath(name)))
        return dir.filePath(name);
    const QStringList all = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                          QDir::Name);
    for (const QString &candidate : all) {
        if (candidate.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(candidate);
    }
    return QString();
}

// Reads the number before the first slash: "12/EJ0/A" gives 12, while "FMEM/A", "/A" and a name
// with no slash give -1.
int volumeOf(const QString &entryName)
{
    const int slash = entryName.indexOf(QLatin1Char('/'));
    // At most nine digits, so the largest value, 999999999, fits an int without an overflow check.
    if (slash <= 0 || slash > 9)
        return -1;
    int value = 0;
    for (int i = 0; i < slash; ++i) {
        const ushort c = entryName.at(i).unicode();
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Skips the conversion for names already in upper-case ASCII; a character from 0x80 up goes to
// toUpper() to decide.
QString upperName(const QString &name)
{
    for (const QChar c : name) {
        if (c.unicode() >= 0x80 || (c >= QLatin1Char('a') && c <= QLatin1Char('z')))
            return name.toUpper();
    }
    return name;
}

// A stamp of zero or less means none was found, and the archive entry's own time stands in.
qint64 documentSeconds(qint64 entryTime, qint64 stamp, const QString &name)
{
    if (stamp >= 1)
        return stamp;
    R7LOG(10) << "NO HIT: " << name;
    return entryTime;
}

QDateTime documentTime(qint64 entryTime, qint64 stamp, const QString &name)
{
    return QDateTime::fromSecsSinceEpoch(documentSeconds(entryTime, stamp, name), Qt::LocalTime);
}

// A folder that is not listed is not looked at on disk. An unreadable archive gets a message of
// its own, since it may still exist.
bool archiveThere(bool listed, const QString &folder, QStringList *errors)
{
    const QString archivePath = QDir(folder).filePath(QStringLiteral("cache"));
    const R7DeviceFileCheck archive = listed ? R7DeviceFileCheck::look(archivePath) : R7DeviceFileCheck();
    if (archive.unreadable()) {
        errors->append(R7FolderRecovery::unsettledMessage(R7FolderRecovery::Outcome::Undecided, folder, archive));
        return false;
    }
    if (!archive.there()) {
        R7LOG(10) << "Cache does not exist: " << archivePath;
        errors->append(R7KELSideloader::tr("Plik archiwum nie istnieje. Plik: %1").arg(archivePath));
        return false;
    }
    return true;
}

// False means a cancel or a replacement that could not be confirmed; callers tell them apart by
// the abort flag. An archive that cannot be opened or compacted is no failure here.
bool compactIfWorthIt(const QString &archivePath, bool always, QString *error, const std::atomic<bool> *abort)
{
    const auto aborted = [abort] { return abort && abort->load(std::memory_order_relaxed); };
    R7CacheArchive archive;
    if (!archive.open(archivePath))
        return !aborted();
    const qint64 size = QFileInfo(archivePath).size();
    // Without `always`, more than a quarter must be dead: of 1000 bytes, 250 dead are left alone
    // and 251 start a compaction.
    if (archive.deadBytes() == 0 || (!always && archive.deadBytes() * 4 <= size))
        return !aborted();
    const QString part = archivePath + QStringLiteral(".compact.part");
    QFile::remove(part);
    // The flag is read again after the copy, so a cancel that comes as it finishes still keeps the
    // old archive.
    if (!archive.compactTo(part, abort) || aborted()) {
        // The archive as it is stays valid; only its dead copies remain.
        QFile::remove(part);
        if (aborted()) {
            R7LOG(10) << "Compaction stopped on cancel: " << archivePath;
            return false;
        }
        R7LOG(-10) << "Cannot compact " << archivePath;
        return true;
    }
    archive.close();
    if (R7DiskSync::renameInto(part, archivePath, error)) {
        R7LOG(10) << "Compacted " << archivePath;
        return true;
    }
    // Both archives are whole and synced, but after the rename which of them
    // the folder names after a power cut is not known until it is synced.
    if (!QFileInfo::exists(part))
        return false;
    // The part still exists, so the rename did not happen and the old archive remains in use.
    QFile::remove(part);
    R7LOG(-10) << "Cannot compact " << archivePath;
    return true;
}

QString zipErrorText(int code)
{
    return code == 0 ? QString() : QStringLiteral("kod %1").arg(code);
}

QString writerErrorText(const R7CacheArchive::Writer &writer, int code)
{
    if (writer.diskFull())
        return R7KELSideloader::tr("brak miejsca na dysku (%1)").arg(zipErrorText(code));
    return zipErrorText(code);
}

// Seven names give the first five and an ellipsis. Control characters become "?", so a line break
// in a name cannot split the message.
QString shownNames(const QStringList &names)
{
    constexpr int kShown = 5;
    QStringList shown = names.mid(0, kShown);
    for (QString &name : shown) {
        for (QChar &c : name) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                c = QLatin1Char('?');
        }
    }
    QString text = shown.join(QStringLiteral(", "));
    if (names.size() > kShown)
        text += QStringLiteral(", \u2026");
    return text;
}

} // namespace sideload

namespace {

// Shared by all instances and atomic, since it may be set on one thread and read on a run's
// thread.
std::atomic<void (*)(R7KELSideloader *)> g_runStartHook {nullptr};

} // namespace

R7KELSideloader::R7KELSideloader(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    registerAcquisitionMetaTypes();
}

// Defaulted here because the unique_ptr needs the complete Private to delete it.
R7KELSideloader::~R7KELSideloader() = default;

// `sharedCatalog` points into the cache itself, so the cache must outlive whatever keeps that
// pointer. A null cache gives an empty catalogue and a null pointer.
void R7KELSideloader::setDiskCache(R7KELDiskCache *cache)
{
    d->cache = cache;
    d->catalog = cache ? cache->catalog() : R7DeviceDescriptionCatalog();
    d->sharedCatalog = cache ? &cache->catalog() : nullptr;
}

void R7KELSideloader::setArchiveLoads(const std::vector<ArchiveLoad> &loads)
{
    if (&loads != &d->loads)
        d->loads = loads;
}

void R7KELSideloader::setDataDirectory(const QString &directory)
{
    d->dataDirectory = directory;
}

void R7KELSideloader::setProcessMode(const int &mode)
{
    d->mode = mode;
}

void R7KELSideloader::setFollowUpMode(const int &mode)
{
    d->followUp = mode;
}

QStringList R7KELSideloader::errors() const
{
    return d->errors;
}

void R7KELSideloader::setRunStartHook(void (*hook)(R7KELSideloader *))
{
    g_runStartHook.store(hook);
}

// Only raises the flag and returns without waiting. Relaxed order is enough, as no other data is
// published through it.
void R7KELSideloader::abortWork()
{
    d->abort.store(true, std::memory_order_relaxed);
}

void R7KELSideloader::do_process()
{
    // The queued call needs an event loop on the object's thread; the caller returns at once and
    // learns the result from the signals.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "do_process", Qt::QueuedConnection);
        return;
    }
    if (auto *hook = g_runStartHook.load())
        hook(this);
    // Cleared before enableAbort(true) goes out, so a cancel made in answer to that signal is not
    // wiped.
    d->abort.store(false, std::memory_order_relaxed);
    d->notices.clear();
    emit enableAbort(true);
    for (const ArchiveLoad &request : d->loads) {
        const ArchiveLoad load = request;
        bool result = true;
        switch (d->mode) {
        case 0:
            result = processSingleReload(load.path);
            break;
        case 1:
            result = processArchive(load);
            break;
        case 2: {
            const QString folder = QFileInfo(load.path).absolutePath();
            // Here the path names a file and its ending picks the variant: "/x/ecr_data.dat" loads
            // "/x" as fiscal memory, other names load their folder as a journal.
            if (load.path.toUpper().endsWith(QLatin1String("ECR_DATA.DAT")))
                result = processSingleFM(folder);
            else
                result = processSingle(folder);
            break;
        }
        case 3:
            result = processFMBuild(load.path);
            break;
        default:
            break;
        }
        // A cancel becomes an error text, so it leaves by the same exit as a failure.
        if (!result)
            d->errors.append(tr("Przerwano na żądanie użytkownika."));
        // Later loads are not started, and notices gathered so far are not sent.
        if (!d->errors.isEmpty()) {
            emit ready(d->errors.join(QLatin1Char('\n')), d->followUp);
            return;
        }
    }
    if (!d->notices.isEmpty())
        emit notice(d->notices.join(QLatin1Char('\n')));
    if (d->userData) {
        emit readyWithData(QString(), d->followUp, std::shared_ptr<R7KELFiscalDumpHandler>(std::move(d->userData)));
    } else {
        emit ready(QString(), d->followUp);
    }
}
