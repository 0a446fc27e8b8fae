#include "R7RegularFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int notRegularError(const struct stat &st)
{
    return S_ISDIR(st.st_mode) ? EISDIR : R7RegularFile::kNotRegular;
}

} // namespace

int R7RegularFile::open(const QString &path, int flags, struct stat *st, unsigned mode)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: an open of a pipe returns at once. A regular file's reads
    // and writes do not heed it; it goes again from a descriptor that may
    // write, so that nothing a writer does with it differs from a plain
    // open, and stays on one that only reads: a system call less on each of
    // the reads that opening a device makes.
    const int fd = ::open(name.constData(), flags | O_CLOEXEC | O_NONBLOCK, mode_t(mode));
    if (fd < 0) {
        const int error = errno;
        // An open that fails on what is no regular file (a socket: ENXIO, a
        // folder opened for writing: EISDIR, another owner's pipe: EACCES)
        // says what it is; any other failure keeps the system's reason.
        struct stat there {};
        errno = error != ENOENT && error != ENOTDIR && ::stat(name.constData(), &there) == 0 && !S_ISREG(there.st_mode)
            ? notRegularError(there)
            : error;
        return -1;
    }
    struct stat own {};
    struct stat *const info = st ? st : &own;
    const int error = ::fstat(fd, info) != 0 ? errno : S_ISREG(info->st_mode) ? 0 : notRegularError(*info);
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    if ((flags & O_ACCMODE) != O_RDONLY && !(flags & O_NONBLOCK) && ::fcntl(fd, F_SETFL, flags) != 0) {
        const int failed = errno;
        ::close(fd);
        errno = failed;
        return -1;
    }
    return fd;
}

int R7RegularFile::kindOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return errno;
    return S_ISREG(st.st_mode) ? 0 : notRegularError(st);
}
