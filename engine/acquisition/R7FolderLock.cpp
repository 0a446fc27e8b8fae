#include "R7FolderLock.h"

#include "R7Log.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

using FolderId = std::pair<unsigned long long, unsigned long long>;

// The folders this process holds. flock(2) tells a second open of a folder
// from another process's only by failing both alike, so the process keeps
// its own list; and where the file system keeps no locks, this list is all
// that keeps the process's writers apart. Taking and dropping a lock both
// happen under the mutex, so that a look-up never sees a lock that is gone
// from the list but still held by the kernel.
struct Held
{
    std::mutex mutex;
    std::set<FolderId> folders;
};

Held &held()
{
    static Held instance;
    return instance;
}

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

R7FolderLock::~R7FolderLock()
{
    unlock();
}

R7FolderLock::R7FolderLock(R7FolderLock &&other) noexcept
    : m_fd(other.m_fd)
    , m_device(other.m_device)
    , m_inode(other.m_inode)
    , m_folder(std::move(other.m_folder))
    , m_error(std::move(other.m_error))
{
    other.m_fd = -1;
}

R7FolderLock &R7FolderLock::operator=(R7FolderLock &&other) noexcept
{
    if (this != &other) {
        unlock();
        m_fd = other.m_fd;
        m_device = other.m_device;
        m_inode = other.m_inode;
        m_folder = std::move(other.m_folder);
        m_error = std::move(other.m_error);
        other.m_fd = -1;
    }
    return *this;
}

R7FolderLock::Result R7FolderLock::tryLock(const QString &folder)
{
    unlock();
    m_error.clear();
    const QByteArray path = QFile::encodeName(folder);
    // A link is followed: a device folder moved to another disk and linked
    // back is written where it lies.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        m_error = systemText(error);
        R7LOG(10) << "Cannot open the folder to lock it: " << folder << ": " << std::strerror(error);
        return Result::Failed;
    }
    struct stat locked {};
    if (::fstat(fd, &locked) != 0) {
        const int error = errno;
        ::close(fd);
        m_error = systemText(error);
        R7LOG(-10) << "Cannot lock the folder " << folder << ": " << std::strerror(error);
        return Result::Failed;
    }
    const FolderId id { static_cast<unsigned long long>(locked.st_dev),
                        static_cast<unsigned long long>(locked.st_ino) };
    Held &registry = held();
    std::lock_guard<std::mutex> guard(registry.mutex);
    if (registry.folders.count(id) != 0) {
        ::close(fd);
        return Result::HeldHere;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    Result result = Result::Locked;
    if (rc != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            ::close(fd);
            return Result::HeldElsewhere;
        }
        if (error != ENOLCK && error != EOPNOTSUPP) {
            ::close(fd);
            m_error = systemText(error);
            R7LOG(-10) << "Cannot lock the folder " << folder << ": " << std::strerror(error);
            return Result::Failed;
        }
        R7LOG(-10) << "The file system of " << folder << " keeps no locks (" << std::strerror(error)
                   << "): it is written without one, and another copy of the program is not kept away from it";
        result = Result::Unsupported;
    }
    // Whoever held the lock before may have removed the folder, and another
    // may have made one of the same name since. A link is compared by the
    // folder it names.
    struct stat named {};
    if (::stat(path.constData(), &named) != 0 || locked.st_dev != named.st_dev || locked.st_ino != named.st_ino) {
        ::close(fd);
        m_error = systemText(ENOENT);
        R7LOG(10) << "The folder went while it was being locked: " << folder;
        return Result::Failed;
    }
    registry.folders.insert(id);
    m_fd = fd;
    m_device = id.first;
    m_inode = id.second;
    m_folder = folder;
    return result;
}

void R7FolderLock::unlock()
{
    if (m_fd < 0)
        return;
    Held &registry = held();
    std::lock_guard<std::mutex> guard(registry.mutex);
    registry.folders.erase(FolderId { m_device, m_inode });
    // Closing the only descriptor of the open file drops the lock.
    ::close(m_fd);
    m_fd = -1;
    m_folder.clear();
}

R7FolderLock::Result R7FolderLock::probe(const QString &folder)
{
    R7FolderLock lock;
    return lock.tryLock(folder);
}
