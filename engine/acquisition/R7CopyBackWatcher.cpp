#include "R7CopyBackWatcher.h"

#include "R7Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

R7CopyBackWatcher::R7CopyBackWatcher(const QString &path)
    : m_path(path)
{
}

R7CopyBackWatcher::~R7CopyBackWatcher()
{
    if (m_path.isEmpty())
        return;
    const QDir dir(m_path);
    const QString backup = dir.filePath(QStringLiteral("cache.bak"));
    const QFileInfo info(backup);
    if (!info.exists() || !info.isFile())
        return;
    // rename(2) replaces "cache" in one step; removing it first would leave a
    // window in which a crash loses both copies.
    const QString cache = dir.filePath(QStringLiteral("cache"));
    if (::rename(QFile::encodeName(backup).constData(), QFile::encodeName(cache).constData()) == 0) {
        R7LOG(10) << "Automatic backup copy restoration";
        return;
    }
    R7LOG(-10) << "Automatic backup copy restoration failed: " << backup << ": "
               << QString::fromLocal8Bit(std::strerror(errno));
}
