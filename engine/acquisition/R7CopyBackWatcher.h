#pragma once

#include "r7kengine_export.h"

#include <QString>

// Scope guard of a device folder whose archive is being rewritten: armed right
// after "cache" was copied to "cache.bak", it puts the backup back when the
// scope ends before the writer cleared it. The backup goes back with one
// atomic rename over "cache", so there is never a moment without an archive,
// and the folder is synced after it; when the rename fails, both files stay
// for the disk cache's recovery.
//
// Used by the thread that owns the write; holds no lock.
class R7KENGINE_EXPORT R7CopyBackWatcher
{
public:
    // An empty path means disarmed.
    explicit R7CopyBackWatcher(const QString &path = QString());
    ~R7CopyBackWatcher();
    R7CopyBackWatcher(const R7CopyBackWatcher &) = delete;
    R7CopyBackWatcher &operator=(const R7CopyBackWatcher &) = delete;

    // An empty path disarms.
    void setPath(const QString &path) { m_path = path; }
    QString path() const { return m_path; }

private:
    QString m_path;
};
