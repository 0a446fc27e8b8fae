#include "R7DeviceFolderSteps.h"

#include "R7DeviceFileCheck.h"
#include "R7DeviceFolderContent.h"
#include "R7DiskSync.h"
#include "R7FolderLock.h"
#include "R7FolderRecovery.h"
#include "R7KELDiskCacheItem.h"
#include "R7Log.h"
#include "R7RegularFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QThread>
#include <QUuid>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

constexpr size_t kCopyBlock = size_t(1) << 20;
constexpr int kNewFolderAttempts = 5;
// The lock of "<data>/cache" is held only while a new device folder is made
// (a small read or two per cached device): a holder that keeps it longer is
// stopped or stuck, and the new folder is not made.
constexpr int kCacheLockWaitMs = 20000;
constexpr unsigned long kCacheLockPollMs = 10;

QString tr(const char *text)
{
    return QCoreApplication::translate("R7DeviceFolderSteps", text);
}

class Fd
{
public:
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

bool writeAll(int fd, const char *data, ssize_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// *error gets errno of the call that failed, or ECANCELED once `abort` is
// set: it is looked at before every block, so that a copy of any size stops
// within one (the sync, which may take as long, is never started then).
// `from` is a regular file (a pipe is refused without waiting on it); a link
// there is refused unless `throughLink`. *reading tells a failure of the
// source from one of the copy.
bool copyContent(const QString &from, const QString &to, int *error, bool *reading, const std::atomic<bool> *abort,
    bool throughLink = false)
{
    const auto failed = [error](int code) {
        *error = code;
        return false;
    };
    *reading = true;
    Fd in(R7RegularFile::open(from, O_RDONLY | (throughLink ? 0 : O_NOFOLLOW)));
    if (in.get() < 0)
        return failed(errno);
    *reading = false;
    Fd out(::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (out.get() < 0)
        return failed(errno);
    std::vector<char> buffer(kCopyBlock);
    for (;;) {
        if (abort && abort->load(std::memory_order_relaxed))
            return failed(ECANCELED);
        const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *reading = true;
            return failed(errno);
        }
        if (n == 0)
            break;
        if (!writeAll(out.get(), buffer.data(), n))
            return failed(errno);
    }
    if (::fdatasync(out.get()) != 0) {
        const int code = errno;
        R7LOG(-10) << "Cannot sync " << to << ": " << std::strerror(code);
        return failed(code);
    }
    return out.close() || failed(errno);
}

// A failed copy's reason for the user: a full disk in so many words.
QString reasonOf(int error)
{
    if (error == ENOSPC || error == EDQUOT)
        return tr("brak miejsca na dysku");
    return QString::fromLocal8Bit(std::strerror(error));
}

// The lock of "<data>/cache" (flock(2) on a descriptor of the folder's own):
// each holder opens the folder itself, so two threads of one process keep
// each other out as two processes do. Dropped when the object goes.
class CacheLock
{
public:
    CacheLock() = default;
    ~CacheLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CacheLock(const CacheLock &) = delete;
    CacheLock &operator=(const CacheLock &) = delete;

    // Empty once it is held, or where the file system keeps no locks (then
    // logged); else the user's text. Waits a bounded time, never for ever.
    QString take(const QString &folder)
    {
        m_fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0)
            return failed(folder, errno);
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
                return QString();
            const int error = errno;
            if (error == EINTR)
                continue;
            if (error == ENOLCK || error == EOPNOTSUPP) {
                R7LOG(-10) << "The file system of " << folder << " keeps no locks (" << std::strerror(error)
                           << "): a new device folder is made without one";
                return QString();
            }
            if (error != EWOULDBLOCK)
                return failed(folder, error);
            if (waited.elapsed() >= kCacheLockWaitMs) {
                R7LOG(-10) << "Another writer has held " << folder << " for " << waited.elapsed() << " ms";
                return tr("Katalog pamięci podręcznej jest zajęty przez inny zapis dłużej niż %1 s. Spróbuj ponownie "
                          "później. Katalog: %2")
                    .arg(kCacheLockWaitMs / 1000)
                    .arg(folder);
            }
            QThread::msleep(kCacheLockPollMs);
        }
    }

private:
    static QString failed(const QString &folder, int error)
    {
        R7LOG(-10) << "Cannot lock " << folder << ": " << std::strerror(error);
        return tr("Nie można zablokować katalogu pamięci podręcznej (%1). Katalog: %2")
            .arg(QString::fromLocal8Bit(std::strerror(error)), folder);
    }

    int m_fd = -1;
};

// The file the link `path` names, copied through the link into
// "<path>.part" (a temporary recovery removes), synced, renamed over the
// link, the folder synced. False with *reason when it failed: the link
// stays, or after a rename whose folder could not be synced, the copy,
// which reads the same.
bool copyOverLink(const QString &path, QString *reason, const std::atomic<bool> *abort)
{
    const QString part = path + QStringLiteral(".part");
    QFile::remove(part);
    int error = 0;
    bool reading = false;
    if (!copyContent(path, part, &error, &reading, abort, true)) {
        *reason = reasonOf(error);
        QFile::remove(part);
        return false;
    }
    if (R7DiskSync::renameInto(part, path, reason))
        return true;
    // Still there only when the rename failed.
    QFile::remove(part);
    return false;
}

// The user's text when the cache already has a folder of the device `uniq`:
// one being written now whose mark names the device (a new device's write,
// before it has a description), or one that describes it, or one whose
// description (or whose files) cannot be read now. Only a device's folder
// counts (R7DeviceFolderContent), as the start-up scan lists it: a user's
// own folder refuses nothing. Empty when none.
QString sameDeviceIn(const QDir &cache, const QString &uniq, QString *found)
{
    // The device folders; a file there is no device's.
    QStringList files;
    QStringList names;
    const R7DeviceFileCheck listed = R7DeviceFileCheck::listing(cache.absolutePath(), &files, &names);
    if (listed.unreadable()) {
        *found = cache.absolutePath();
        return tr("Nie można teraz odczytać zawartości katalogu pamięci podręcznej programu (%1); może on już "
                  "zawierać to samo urządzenie, więc drugi katalog urządzenia nie powstanie; dane pozostają bez "
                  "zmian. Sprawdź, czy program może czytać ten katalog, i spróbuj ponownie. Katalog: %2")
            .arg(listed.reason(), cache.absolutePath());
    }
    for (const QString &name : qAsConst(names)) {
        const QString folder = cache.absoluteFilePath(name);
        QStringList files;
        const R7DeviceFileCheck content = R7DeviceFolderContent::listNames(folder, &files);
        // No folder, or none of a device; one that cannot be listed may be.
        if (content.missing() || (content.sound() && !R7DeviceFolderContent::holdsDevice(name, files)))
            continue;
        *found = folder;
        // What it holds cannot be told now: it may be this device's.
        if (content.unreadable())
            return R7FolderRecovery::unsettledMessage(R7FolderRecovery::Outcome::Undecided, folder, content);
        const R7FolderWriteMark::Found mark = R7FolderWriteMark::read(folder);
        if (mark.present && mark.uniq == uniq) {
            // A mark whose writer is gone is a cut-off write: recovery's.
            const R7FolderLock::Result holder = R7FolderLock::probe(folder);
            if (holder == R7FolderLock::Result::HeldElsewhere)
                return tr("Inna kopia programu zapisuje teraz dane tego samego urządzenia (numer unikatowy %1). "
                          "Spróbuj ponownie, gdy skończy.")
                    .arg(uniq);
            if (holder == R7FolderLock::Result::HeldHere)
                return tr("Dane tego samego urządzenia (numer unikatowy %1) są teraz zapisywane. Spróbuj ponownie, "
                          "gdy zapis się zakończy.")
                    .arg(uniq);
        }
        QJsonObject object;
        const R7DeviceFileCheck description = R7DeviceFileCheck::folderDescription(folder, &object);
        // Whose folder it is cannot be told now: it may be this device's.
        if (description.unreadable())
            return tr("Nie można teraz odczytać pliku „%1” (%2) urządzenia z pamięci podręcznej programu; może to "
                      "być to samo urządzenie, więc drugi katalog urządzenia nie powstanie; dane pozostają bez zmian. "
                      "Sprawdź, czy program może czytać pliki katalogu urządzenia, i spróbuj ponownie. Katalog: %3")
                .arg(description.fileName(), description.reason(), folder);
        if (!description.sound())
            continue;
        R7KELDiskCacheItem item;
        item.fromJson(object);
        if (item.uniq == uniq)
            return tr("Urządzenie o numerze unikatowym %1 jest już w pamięci podręcznej programu. Wybierz je z "
                      "odświeżonej listy urządzeń i spróbuj ponownie.")
                .arg(uniq);
    }
    found->clear();
    return QString();
}

} // namespace

bool R7DeviceFolderSteps::copyFileSynced(
    const QString &from, const QString &to, QString *reason, const std::atomic<bool> *abort)
{
    const QString part = to + QStringLiteral(".part");
    QFile::remove(part);
    int error = 0;
    bool reading = false;
    if (copyContent(from, part, &error, &reading, abort)) {
        QString renameError;
        if (R7DiskSync::renameInto(part, to, &renameError))
            return true;
        if (reason)
            *reason = renameError;
        // Renamed, but the folder could not be synced: a copy that may not
        // be there after a power cut is no copy. Only where the system says
        // the part is gone: a look that failed tells nothing.
        if (R7DeviceFileCheck::look(part).missing())
            QFile::remove(to);
    } else if (reason && reading && error != ECANCELED) {
        // What could not be read is named: the copy's source, not its target.
        R7DeviceFileCheck check;
        check.error = error;
        *reason = tr("nie można odczytać pliku %1: %2").arg(from, check.reason());
    } else if (reason) {
        *reason = reasonOf(error);
    }
    QFile::remove(part);
    return false;
}

bool R7DeviceFolderSteps::replaceLinks(const QString &folder, QString *message, const std::atomic<bool> *abort)
{
    const QDir dir(folder);
    for (const QString &name :
        { QStringLiteral("cache"), QStringLiteral("device.json"), QStringLiteral("documents.db") }) {
        const QString path = dir.filePath(name);
        struct stat st {};
        int error = ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? 0 : errno;
        if (error == ENOENT || (error == 0 && !S_ISLNK(st.st_mode)))
            continue;
        if (error == 0)
            error = R7RegularFile::kindOf(path);
        // A link to nothing, or to what is no regular file, was judged so
        // already: nothing is copied from it.
        if (error == ENOENT || R7RegularFile::notAFile(error))
            continue;
        QString reason = error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : QString();
        const QString named = QFileInfo(path).symLinkTarget();
        if (error == 0 && copyOverLink(path, &reason, abort)) {
            R7LOG(4) << "Put a copy of " << named << " in place of the link " << path;
            continue;
        }
        R7LOG(-10) << "Cannot put a copy of " << named << " in place of the link " << path << ": " << reason;
        *message = tr("Nie można zastąpić dowiązania symbolicznego „%1” kopią pliku, na który wskazuje (%2); dane "
                      "pozostają bez zmian. Katalog: %3")
                       .arg(name, reason, folder);
        return false;
    }
    return true;
}

bool R7DeviceFolderSteps::backupArchive(
    const QString &folder, QString *reason, const std::atomic<bool> *abort, R7DeviceFileCheck *unreadable)
{
    const QDir dir(folder);
    const QString cache = dir.filePath(QStringLiteral("cache"));
    const QString backup = dir.filePath(QStringLiteral("cache.bak"));
    const R7DeviceFileCheck archive = R7DeviceFileCheck::file(cache);
    if (archive.unreadable() && unreadable)
        *unreadable = archive;
    if (archive.state != R7DeviceFileCheck::State::Present || !copyFileSynced(cache, backup, reason, abort)) {
        R7LOG(10) << "Copy to backup failed: " << backup;
        return false;
    }
    return true;
}

QString R7DeviceFolderSteps::NewFolder::failureText() const
{
    switch (failedAt) {
    case NewFolderStep::Done:
        return QString();
    case NewFolderStep::LockCache:
    case NewFolderStep::SameDevice:
        return message;
    case NewFolderStep::EnterCache:
    case NewFolderStep::EnterFolder:
        return tr("Nie można otworzyć katalogu pamięci podręcznej. Katalog: %1").arg(path);
    case NewFolderStep::CreateFolder:
    case NewFolderStep::MarkFolder:
        break;
    }
    return tr("Nie można utworzyć katalogu pamięci podręcznej. Katalog: %1").arg(path);
}

R7DeviceFolderSteps::NewFolder R7DeviceFolderSteps::createNewFolder(const QString &dataDirectory, const QString &uniq,
    R7FolderWriteMark::Writer writer, R7FolderLock *lock, R7FolderWriteMark *mark)
{
    NewFolder result;
    QDir cache(dataDirectory);
    if (!cache.cd(QStringLiteral("cache"))) {
        R7LOG(-10) << "Cannot enter cache dir";
        result.failedAt = NewFolderStep::EnterCache;
        result.path = QDir(dataDirectory).absoluteFilePath(QStringLiteral("cache"));
        return result;
    }
    // Held until the new folder is locked and marked with the device's
    // number: a second writer of the device then finds it.
    CacheLock cacheLock;
    result.message = cacheLock.take(cache.absolutePath());
    if (!result.message.isEmpty()) {
        result.failedAt = NewFolderStep::LockCache;
        result.path = cache.absolutePath();
        return result;
    }
    if (!uniq.isEmpty()) {
        result.message = sameDeviceIn(cache, uniq, &result.path);
        if (!result.message.isEmpty()) {
            R7LOG(4) << "Not making a second folder of the device " << uniq << ": " << result.path << " is its";
            result.failedAt = NewFolderStep::SameDevice;
            return result;
        }
    }
    // Another program's scan may take the folder for an orphan and remove it
    // between its creation and its lock: a new name then.
    for (int attempt = 0; attempt < kNewFolderAttempts; ++attempt) {
        const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
        result.path = cache.absoluteFilePath(name);
        if (!cache.mkdir(name)) {
            R7LOG(-10) << "Cannot create target dir: " << name;
            result.failedAt = NewFolderStep::CreateFolder;
            return result;
        }
        if (!R7FolderLock::mayWrite(lock->tryLock(result.path))) {
            cache.rmdir(name);
            continue;
        }
        // Synced, or a power cut could take the whole device folder once its
        // writer has reported success.
        if (!R7DiskSync::syncFolder(cache.absolutePath())) {
            R7LOG(-10) << "Cannot create target dir: " << name;
            lock->unlock();
            cache.rmdir(name);
            result.failedAt = NewFolderStep::CreateFolder;
            return result;
        }
        QDir target(cache);
        if (!target.cd(name)) {
            R7LOG(-10) << "Cannot enter target dir: " << name;
            lock->unlock();
            result.failedAt = NewFolderStep::EnterFolder;
            return result;
        }
        result.path = target.absolutePath();
        // A folder without its mark is not left: nobody would know whose it is.
        if (!mark->put(result.path, writer, true, uniq)) {
            QDir(result.path).removeRecursively();
            lock->unlock();
            result.failedAt = NewFolderStep::MarkFolder;
        }
        return result;
    }
    R7LOG(-10) << "Cannot lock a new target dir in " << cache.absolutePath();
    result.failedAt = NewFolderStep::CreateFolder;
    return result;
}
