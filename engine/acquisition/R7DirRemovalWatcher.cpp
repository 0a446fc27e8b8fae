#include "R7DirRemovalWatcher.h"

#include "R7Log.h"

#include <QDir>
#include <QFileInfo>

R7DirRemovalWatcher::R7DirRemovalWatcher(const QString &path)
    : m_path(path)
{
}

R7DirRemovalWatcher::~R7DirRemovalWatcher()
{
    if (m_path.isEmpty())
        return;
    const QFileInfo info(m_path);
    // A link in its place is not the folder that was made: leave it.
    if (!info.exists() || info.isSymLink() || !info.isDir())
        return;
    if (QDir(m_path).removeRecursively())
        R7LOG(10) << "Automatic dangling folder removal success: " << m_path;
    else
        R7LOG(10) << "Automatic dangling folder removal failed: " << m_path;
}
