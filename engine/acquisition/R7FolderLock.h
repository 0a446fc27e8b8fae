#pragma once

#include "r7kengine_export.h"

#include <QString>

// An operating-system lock on one device folder (flock(2) on the folder's own
// descriptor), held by the process that writes the folder from before its
// write mark until after the mark goes, and by the start-up scan while it
// recovers or removes a folder. The kernel drops it when the process dies,
// so a folder whose lock another process holds is one a live program is
// writing: its mark is no cut-off write, and nothing may touch it. A second
// copy of the program on the same data folder is thereby harmless.
//
// Within one process the lock is taken once per folder (a second tryLock()
// of the same folder fails like another process's): markBusy() keeps the
// process's own threads apart.
//
// Used by one thread at a time; movable, not copyable. The descriptor is not
// inherited by programs the process starts.
class R7KENGINE_EXPORT R7FolderLock
{
public:
    enum class Result {
        Locked,
        HeldElsewhere, // another live process (or another lock of this one) holds it
        Failed,        // the folder is gone or cannot be opened (logged)
    };

    R7FolderLock() = default;
    ~R7FolderLock();
    R7FolderLock(R7FolderLock &&other) noexcept;
    R7FolderLock &operator=(R7FolderLock &&other) noexcept;
    R7FolderLock(const R7FolderLock &) = delete;
    R7FolderLock &operator=(const R7FolderLock &) = delete;

    // Never waits. Locked only while the path still names the folder that
    // was locked: a folder removed or replaced meanwhile is Failed.
    Result tryLock(const QString &folder);
    void unlock();
    bool isLocked() const { return m_fd >= 0; }
    QString folder() const { return m_folder; }

private:
    int m_fd = -1;
    QString m_folder;
};
