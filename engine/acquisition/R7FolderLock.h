#pragma once

#include "r7kengine_export.h"

#include <QString>

// An operating-system lock on one device folder (flock(2) on the folder's own
// descriptor), held by the process that writes the folder from before its
// write mark until after the mark goes, and by the start-up scan while it
// recovers or removes a folder. The kernel drops it when the process dies,
// so a folder whose lock another process holds is one a live program is
// writing: its mark is no cut-off write, and nothing may touch it. A second
// copy of the program on the same data folder, on the same computer, is
// thereby kept apart from the first.
//
// Not kept apart: programs on several computers that share one data folder
// over the network (NFS, SMB). Such a lock is held by one computer only, or
// (where the file system keeps no locks at all) by nobody: the write then
// goes on as it did before the lock existed, and the log says so.
//
// A device folder may be a link to a folder elsewhere (moved to another
// disk): the lock is taken on the folder the link names.
//
// Within one process the lock is taken once per folder: a second tryLock()
// of a folder this process holds reports HeldHere, so that the user is told
// that the device is being written now rather than that another program
// writes it. markBusy() keeps the process's own threads apart.
//
// Used by one thread at a time; movable, not copyable. The descriptor is not
// inherited by programs the process starts.
class R7KENGINE_EXPORT R7FolderLock
{
public:
    enum class Result {
        Locked,
        // The file system keeps no locks (ENOLCK, EOPNOTSUPP): the folder
        // is held against this process's other writers only (logged).
        Unsupported,
        HeldHere,      // this process holds it: another of its writers
        HeldElsewhere, // another live process holds it
        Failed,        // the folder is gone, cannot be opened or cannot be locked (errorText())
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
    // Held, by a lock or (Unsupported) by this process alone.
    bool isLocked() const { return m_fd >= 0; }
    QString folder() const { return m_folder; }
    // The system's reason of the last Failed, for the user.
    QString errorText() const { return m_error; }

    // Whether a write may go on after tryLock() gave `result`.
    static bool mayWrite(Result result) { return result == Result::Locked || result == Result::Unsupported; }
    // Who holds the folder now: the lock is taken and dropped at once.
    // Locked or Unsupported: nobody.
    static Result probe(const QString &folder);

private:
    int m_fd = -1;
    // The folder's identity while it is held (device, inode).
    unsigned long long m_device = 0;
    unsigned long long m_inode = 0;
    QString m_folder;
    QString m_error;
};
