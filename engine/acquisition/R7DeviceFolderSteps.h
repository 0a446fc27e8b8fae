#pragma once

#include "r7kengine_export.h"

#include <QString>

class R7FolderLock;

// The first steps of every writer of a device folder that the readout and
// the sideloader share: securing a known device's archive before it changes,
// and making the folder of a new device. Each step logs its own lines and
// reports what failed; the caller words the message for its user.
//
// Stateless; any thread, as long as the caller holds markBusy() and the
// folder's lock.
class R7KENGINE_EXPORT R7DeviceFolderSteps
{
public:
    // Copies "cache" to "cache.bak" with copyFileSynced, so that a
    // "cache.bak" on disk is always complete and is on the disk before
    // "cache" changes. The write has begun (R7FolderRecovery::beginWrite) and
    // its mark is on the disk. False when the backup is not made and synced;
    // "cache" is then as it was, and *reason says why, in Polish where the
    // disk is full.
    static bool backupArchive(const QString &folder, QString *reason = nullptr);

    enum class NewFolderStep {
        Done,
        EnterCache,   // "<data>/cache" is not there
        CreateFolder, // the new folder could not be made
        EnterFolder,  // the new folder could not be entered
    };
    struct NewFolder
    {
        NewFolderStep failedAt = NewFolderStep::Done;
        // The absolute path of the new folder; on failure, the path for the
        // message ("cache" for EnterCache).
        QString path;
        bool ok() const { return failedAt == NewFolderStep::Done; }
    };
    // Makes "<data>/cache/<uuid without braces>", locked into *lock from
    // the moment it exists (another program's scan would take an empty
    // folder for an orphan), and syncs "cache".
    static NewFolder createNewFolder(const QString &dataDirectory, R7FolderLock *lock);

    // Copies a file through a sibling "<to>.part", synced, renames it into
    // place and syncs the folder (R7DiskSync), refusing nothing the rename
    // would replace. On failure the part goes, and so does the copy when the
    // folder could not be synced after its rename; *reason says why (a full
    // disk as "brak miejsca na dysku").
    static bool copyFileSynced(const QString &from, const QString &to, QString *reason = nullptr);
};
