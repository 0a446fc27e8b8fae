#include "R7DiskSync.h"

#include "R7Log.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Logs the failure with errno's text, hands the text on and returns false.
bool failed(const QString &what, QString *error)
{
    const QString reason = QString::fromLocal8Bit(std::strerror(errno));
    R7LOG(-10) << what << ": " << reason;
    if (error)
        *error = reason;
    return false;
}

} // namespace

namespace R7DiskSync {

bool syncFile(int fd, const QString &path, QString *error)
{
    return ::fdatasync(fd) == 0 || failed(QStringLiteral("Cannot sync ") + path, error);
}

bool syncFolder(const QString &folder, QString *error)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return failed(QStringLiteral("Cannot open the folder to sync it: ") + folder, error);
    const bool synced = ::fsync(fd) == 0 || failed(QStringLiteral("Cannot sync the folder ") + folder, error);
    ::close(fd);
    return synced;
}

bool renameInto(const QString &from, const QString &to, QString *error)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return failed(QStringLiteral("Cannot rename %1 to %2").arg(from, to), error);
    return syncFolder(QFileInfo(to).absolutePath(), error);
}

int renameAlone(const QString &from, const QString &to, QString *failed)
{
    if (failed)
        *failed = from;
    // Looks, not RENAME_NOREPLACE: the caller holds the folder's lock, and
    // some file systems (network shares) refuse the flag. A look that fails
    // refuses with its errno; only ENOENT of `from` says it is not there.
    const QByteArray fromName = QFile::encodeName(from);
    const QByteArray toName = QFile::encodeName(to);
    struct stat st;
    if (::lstat(fromName.constData(), &st) != 0)
        return errno == ENOTDIR ? ENOENT : errno;
    if (failed)
        *failed = to;
    if (::lstat(toName.constData(), &st) == 0)
        return EEXIST;
    if (errno != ENOENT && errno != ENOTDIR)
        return errno;
    if (failed)
        *failed = from;
    return ::rename(fromName.constData(), toName.constData()) == 0 ? 0 : errno;
}

bool replaceFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile save(path);
    // commit() would rename a file cut by a full disk over the old one:
    // flush() first makes that failure show here.
    if (!save.open(QIODevice::WriteOnly) || save.write(bytes) != bytes.size() || !save.flush()) {
        R7LOG(-10) << "Cannot write " << path << ": " << save.errorString();
        if (error)
            *error = save.errorString();
        return false;
    }
    // Not committed, the temporary goes with `save`.
    if (!syncFile(save.handle(), path, error))
        return false;
    if (!save.commit()) {
        R7LOG(-10) << "Cannot put " << path << " in place: " << save.errorString();
        if (error)
            *error = save.errorString();
        return false;
    }
    return syncFolder(QFileInfo(path).absolutePath(), error);
}

} // namespace R7DiskSync
