#pragma once

#include "r7kengine_export.h"

#include <QString>

// The first steps of every writer of a device folder that the readout and
// the sideloader share: securing a known device's archive before it changes,
// and making the folder of a new device. Each step logs its own lines and
// reports what failed; the caller words the message for its user.
//
// Stateless; any thread, as long as the caller holds markBusy() on the folder.
class R7KENGINE_EXPORT R7DeviceFolderSteps
{
public:
    // Puts a backup left by an interrupted write back (or drops a stale one)
    // through R7KELDiskCache::recoverFolder, then copies "cache" through
    // "cache.bak.part" to "cache.bak", synced before the rename, so that a
    // "cache.bak" on disk is always complete. False when no backup exists
    // afterwards; the folder then holds what it held before.
    static bool backupArchive(const QString &folder);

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
    // Makes "<data>/cache/<uuid without braces>".
    static NewFolder createNewFolder(const QString &dataDirectory);

    // Copies a file through a sibling "<to>.part" and renames it into place,
    // refusing nothing the rename would replace; the part goes on failure.
    static bool copyFileSynced(const QString &from, const QString &to);
};
