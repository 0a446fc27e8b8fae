#pragma once

#include "r7kengine_export.h"

#include <QString>

// Scope guard of a device folder made for a new device: unless the writer
// cleared it after a complete load, the folder goes again with everything in
// it, so a failed or aborted load leaves no half-made device in the cache.
//
// Used by the thread that owns the write; holds no lock.
class R7KENGINE_EXPORT R7DirRemovalWatcher
{
public:
    // An empty path means disarmed.
    explicit R7DirRemovalWatcher(const QString &path = QString());
    ~R7DirRemovalWatcher();
    R7DirRemovalWatcher(const R7DirRemovalWatcher &) = delete;
    R7DirRemovalWatcher &operator=(const R7DirRemovalWatcher &) = delete;

    // An empty path disarms.
    void setPath(const QString &path) { m_path = path; }
    QString path() const { return m_path; }

private:
    QString m_path;
};
