#pragma once

#include "R7FolderWriteMark.h"
#include "r7kengine_export.h"

#include <QString>

#include <atomic>

class R7DeviceFileCheck;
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
    // disk is full. Stopped as copyFileSynced() is. Where "cache" could not
    // be looked at (EIO), *unreadable says so, for the user's text that
    // names it.
    static bool backupArchive(const QString &folder, QString *reason = nullptr,
        const std::atomic<bool> *abort = nullptr, R7DeviceFileCheck *unreadable = nullptr);

    // The one rule for a link in place of a device file ("cache",
    // "device.json", "documents.db" linked to a file on another disk): it is
    // read as the file it names, and a write puts a regular file in its
    // place, so that no writer ever writes or removes the linked file (nor
    // puts SQLite's journal beside it, outside the folder). Each that is a
    // link to a regular file is copied through the link into "<name>.part",
    // synced, renamed over the link, and the folder synced: cut off at any
    // point, the folder holds the link or its copy, which read the same.
    // Run by R7FolderRecovery::beginWrite once the folder is settled and
    // its files judged. False, with the Polish text in *message, when a copy
    // failed (a full disk, or stopped as copyFileSynced() is): that link
    // stays, and the write must not start. A link to nothing, or to what is
    // no regular file, stays: it was judged so already.
    static bool replaceLinks(const QString &folder, QString *message, const std::atomic<bool> *abort = nullptr);

    enum class NewFolderStep {
        Done,
        EnterCache, // "<data>/cache" is not there
        LockCache, // "<data>/cache" could not be locked (message)
        SameDevice, // the device has a folder already, or one is being made (message)
        CreateFolder, // the new folder could not be made
        EnterFolder, // the new folder could not be entered
        MarkFolder, // the write mark could not be put in the new folder (which is gone again)
    };
    struct NewFolder
    {
        NewFolderStep failedAt = NewFolderStep::Done;
        // The absolute path of the new folder; on failure, the path for the
        // message ("cache" for EnterCache, the device's folder for SameDevice).
        QString path;
        // The Polish text for the user of LockCache and SameDevice.
        QString message;
        bool ok() const { return failedAt == NewFolderStep::Done; }
        // The user's text of a failure, whichever step it was.
        QString failureText() const;
    };
    // Makes "<data>/cache/<uuid without braces>" for the new device `uniq`,
    // locked into *lock from the moment it exists (another program's scan
    // would take an empty folder for an orphan), syncs "cache", and puts
    // *mark, `writer`'s mark of a new device naming the device.
    //
    // Two writers of one new device, in two copies of the program or in one,
    // must not make two folders for it: the whole step runs under the lock
    // of "<data>/cache" itself (waited for a bounded time), and refuses
    // (SameDevice) when the cache holds a folder that describes the device,
    // one whose mark names it and whose writer is alive, or one whose
    // description cannot be read now, or when "<data>/cache" cannot be
    // listed now. Only a device's folder counts, by the rule the start-up
    // scan lists folders by (R7DeviceFolderContent): whatever refuses is in
    // the list. Without a number (`uniq` empty) nothing is looked for.
    static NewFolder createNewFolder(const QString &dataDirectory, const QString &uniq,
        R7FolderWriteMark::Writer writer, R7FolderLock *lock, R7FolderWriteMark *mark);

    // Copies a file through a sibling "<to>.part", synced, renames it into
    // place and syncs the folder (R7DiskSync), refusing nothing the rename
    // would replace. On failure the part goes, and so does the copy when the
    // folder could not be synced after its rename; *reason says why (a full
    // disk as "brak miejsca na dysku"). Once `abort` (when given) is set, the
    // copy stops before its next block of 1 MiB and fails as any other does:
    // the caller, which knows the flag, tells a cancel from a failure.
    static bool copyFileSynced(
        const QString &from, const QString &to, QString *reason = nullptr, const std::atomic<bool> *abort = nullptr);
};
