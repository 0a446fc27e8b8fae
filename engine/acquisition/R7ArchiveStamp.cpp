/*
 * Takes a file's identity and state from one stat() call and compares two such snapshots field by
 * field. No descriptor stays open, so a stamp speaks only for the moment it was taken.
 */
#include "R7ArchiveStamp.h"

#include <QFile>

#include <sys/stat.h>

R7ArchiveStamp R7ArchiveStamp::of(const QString &path)
{
    R7ArchiveStamp stamp;
    struct stat st
    {
    };
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return stamp;
    stamp.m_valid = true;
    stamp.m_device = static_cast<unsigned long long>(st.st_dev);
    stamp.m_inode = static_cast<unsigned long long>(st.st_ino);
    stamp.m_size = static_cast<long long>(st.st_size);
    stamp.m_modifiedNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return stamp;
}

bool R7ArchiveStamp::operator==(const R7ArchiveStamp &other) const
{
    // Two invalid stamps differ too, so a file missing both times never passes for unchanged.
    return m_valid && other.m_valid && m_device == other.m_device && m_inode == other.m_inode && m_size == other.m_size
        && m_modifiedNs == other.m_modifiedNs;
}
