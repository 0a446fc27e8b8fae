#include "R7DeviceFolderSteps.h"

#include "R7DiskSync.h"
#include "R7FolderLock.h"
#include "R7Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

constexpr size_t kCopyBlock = size_t(1) << 20;
constexpr int kNewFolderAttempts = 5;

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

// *error gets errno of the call that failed.
bool copyContent(const QString &from, const QString &to, int *error)
{
    const auto failed = [error](int code) {
        *error = code;
        return false;
    };
    Fd in(::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (in.get() < 0)
        return failed(errno);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0)
        return failed(errno);
    if (!S_ISREG(st.st_mode))
        return failed(EINVAL);
    Fd out(::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (out.get() < 0)
        return failed(errno);
    std::vector<char> buffer(kCopyBlock);
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failed(errno);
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
        return QCoreApplication::translate("R7DeviceFolderSteps", "brak miejsca na dysku");
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

bool R7DeviceFolderSteps::copyFileSynced(const QString &from, const QString &to, QString *reason)
{
    const QString part = to + QStringLiteral(".part");
    QFile::remove(part);
    int error = 0;
    if (copyContent(from, part, &error)) {
        QString renameError;
        if (R7DiskSync::renameInto(part, to, &renameError))
            return true;
        if (reason)
            *reason = renameError;
        // Renamed, but the folder could not be synced: a copy that may not
        // be there after a power cut is no copy.
        if (!QFileInfo::exists(part))
            QFile::remove(to);
    } else if (reason) {
        *reason = reasonOf(error);
    }
    QFile::remove(part);
    return false;
}

bool R7DeviceFolderSteps::backupArchive(const QString &folder, QString *reason)
{
    const QDir dir(folder);
    const QString cache = dir.filePath(QStringLiteral("cache"));
    const QString backup = dir.filePath(QStringLiteral("cache.bak"));
    if (!QFileInfo(cache).isFile() || !copyFileSynced(cache, backup, reason)) {
        R7LOG(10) << "Copy to backup failed: " << backup;
        return false;
    }
    return true;
}

R7DeviceFolderSteps::NewFolder R7DeviceFolderSteps::createNewFolder(const QString &dataDirectory, R7FolderLock *lock)
{
    NewFolder result;
    QDir cache(dataDirectory);
    if (!cache.cd(QStringLiteral("cache"))) {
        R7LOG(-10) << "Cannot enter cache dir";
        result.failedAt = NewFolderStep::EnterCache;
        result.path = QDir(dataDirectory).absoluteFilePath(QStringLiteral("cache"));
        return result;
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
        return result;
    }
    R7LOG(-10) << "Cannot lock a new target dir in " << cache.absolutePath();
    result.failedAt = NewFolderStep::CreateFolder;
    return result;
}
