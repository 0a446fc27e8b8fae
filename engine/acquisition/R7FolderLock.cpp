#include "R7FolderLock.h"

#include "R7Log.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

R7FolderLock::~R7FolderLock()
{
    unlock();
}

R7FolderLock::R7FolderLock(R7FolderLock &&other) noexcept
    : m_fd(other.m_fd)
    , m_folder(std::move(other.m_folder))
{
    other.m_fd = -1;
}

R7FolderLock &R7FolderLock::operator=(R7FolderLock &&other) noexcept
{
    if (this != &other) {
        unlock();
        m_fd = other.m_fd;
        m_folder = std::move(other.m_folder);
        other.m_fd = -1;
    }
    return *this;
}

R7FolderLock::Result R7FolderLock::tryLock(const QString &folder)
{
    unlock();
    const QByteArray path = QFile::encodeName(folder);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        R7LOG(10) << "Cannot open the folder to lock it: " << folder << ": " << std::strerror(errno);
        return Result::Failed;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Result::HeldElsewhere;
        R7LOG(-10) << "Cannot lock the folder " << folder << ": " << std::strerror(error);
        return Result::Failed;
    }
    // Whoever held the lock before may have removed the folder, and another
    // may have made one of the same name since.
    struct stat locked {};
    struct stat named {};
    if (::fstat(fd, &locked) != 0 || ::lstat(path.constData(), &named) != 0 || locked.st_dev != named.st_dev
        || locked.st_ino != named.st_ino) {
        ::close(fd);
        R7LOG(10) << "The folder went while it was being locked: " << folder;
        return Result::Failed;
    }
    m_fd = fd;
    m_folder = folder;
    return Result::Locked;
}

void R7FolderLock::unlock()
{
    if (m_fd < 0)
        return;
    // Closing the only descriptor of the open file drops the lock.
    ::close(m_fd);
    m_fd = -1;
    m_folder.clear();
}
