#pragma once

#include "r7kengine_export.h"

#include <QString>

// The mark of a write in progress in a device folder: the file "writing",
// on the disk before the writer changes the first file of the folder, and
// gone once the write is finished or undone. Recovery that finds it knows a
// write was cut off, which writer it was, whether the folder is a new
// device's and whether the folder had an index before; the index itself
// says whether the write committed (R7IndexTransaction). A new device's mark
// also names the device (its unique number), so that another writer of the
// same device finds the folder before it has a description. The rule is
// part of the writer protocol of R7KELDiskCache.h.
//
// Used by the thread that owns the write, which holds markBusy() and the
// folder's R7FolderLock; holds no lock itself.
class R7KENGINE_EXPORT R7FolderWriteMark
{
public:
    enum class Writer { Readout, FolderLoad, Import, IndexRebuild };

    struct Found
    {
        // There, or a look at it failed: a mark that cannot be told of may
        // be there, and is taken for one that cannot be read.
        bool present = false;
        bool readable = false; // its flags below are known
        QString writer; // its name for the log
        bool writerKnown = false; // `kind` names the writer
        Writer kind = Writer::Readout;
        bool newDevice = false;
        bool indexWasAbsent = false;
        QString uniq; // the device's unique number; empty when the mark names none
    };

    R7FolderWriteMark() = default;
    // Settles a mark still held (settle()).
    ~R7FolderWriteMark();
    R7FolderWriteMark(const R7FolderWriteMark &) = delete;
    R7FolderWriteMark &operator=(const R7FolderWriteMark &) = delete;

    // Writes the mark, synced, its folder synced, naming the device `uniq`
    // when one is given. False (logged) when it is not on the disk; the
    // write must not start then.
    bool put(const QString &folder, Writer writer, bool newDevice, const QString &uniq = QString());
    // The write is finished: the mark goes, and the folder is synced, so
    // that a power cut cannot bring it back over a finished new device.
    void clear();
    // At the end of a write: a mark still held goes when no backup, no
    // journal of the index and nothing a replacement set aside is left in
    // the folder, as the writer has put the folder in order; otherwise it
    // stays for recovery.
    void settle();
    // Leaves the mark on the disk for a writer that goes on with the folder.
    void release() { m_folder.clear(); }
    // Takes over the mark another guard released in the folder.
    void adopt(const QString &folder) { m_folder = folder; }

    static Found read(const QString &folder);
    // The file's name in the folder.
    static QString fileName();

private:
    QString m_folder;
};
