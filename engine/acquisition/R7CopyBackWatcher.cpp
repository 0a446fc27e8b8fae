#include "R7CopyBackWatcher.h"

#include "R7DeviceFileCheck.h"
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
    const R7DeviceFileCheck there = R7DeviceFileCheck::look(backup);
    if (there.unreadable()) {
        // The write's mark stays beside it: the next start puts it back.
        R7LOG(-10) << "The backup " << backup << " is left for recovery: " << there.why;
        return;
    }
    if (there.missing() || !QFileInfo(backup).isFile())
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
