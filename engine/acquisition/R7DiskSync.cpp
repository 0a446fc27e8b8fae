#include "R7DiskSync.h"

#include "R7Log.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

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

// `bytes` in place of the link `path` as a regular file of the link's own
// folder: QSaveFile would write the file the link names. Written under a
// temporary name recovery removes ("<name>.XXXXXX", as QSaveFile's), synced,
// renamed over the link, the folder synced; the linked file stays as it was.
bool replaceLink(const QString &path, const QByteArray &bytes, QString *error)
{
    QTemporaryFile temporary(path + QStringLiteral(".XXXXXX"));
    if (!temporary.open() || temporary.write(bytes) != bytes.size() || !temporary.flush()) {
        R7LOG(-10) << "Cannot write " << path << ": " << temporary.errorString();
        if (error)
            *error = temporary.errorString();
        return false;
    }
    temporary.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
        | QFileDevice::ReadOther);
    if (!R7DiskSync::syncFile(temporary.handle(), path, error))
        return false;
    temporary.close();
    if (::rename(QFile::encodeName(temporary.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return failed(QStringLiteral("Cannot put %1 in place of the link %2").arg(temporary.fileName(), path), error);
    temporary.setAutoRemove(false);
    return R7DiskSync::syncFolder(QFileInfo(path).absolutePath(), error);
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
    // The one rule for a link in place of a device file: a write puts a
    // regular file in its place (R7DeviceFolderSteps::replaceLinks).
    if (QFileInfo(path).isSymLink())
        return replaceLink(path, bytes, error);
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
