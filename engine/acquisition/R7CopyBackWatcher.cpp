#include "R7CopyBackWatcher.h"

#include "R7DiskSync.h"
#include "R7Log.h"

#include <QDir>
#include <QFileInfo>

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
    // window in which a crash loses both copies. The folder is synced after
    // it, so that the disk, too, holds the archive from before the write.
    const QString cache = dir.filePath(QStringLiteral("cache"));
    if (R7DiskSync::renameInto(backup, cache)) {
        R7LOG(10) << "Automatic backup copy restoration";
        return;
    }
    // The reason is logged by the rename or the sync.
    R7LOG(-10) << "Automatic backup copy restoration failed: " << backup;
}
