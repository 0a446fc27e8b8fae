#pragma once

#include "R7DeviceFileCheck.h"
#include "r7kengine_export.h"

#include <R7ProtMem.h>

#include <QString>

// The index ("documents.db") of one run that writes a device folder. Every
// exit before the commit rolls the open transaction back, so the rows never
// outlive the archive they describe.
//
// The commit also records which archive the rows describe (the archive's
// seal, R7CacheArchive::seal), inside the same transaction: after a write
// was cut off, the index says by itself whether that write committed (the
// writer protocol of R7KELDiskCache.h, applied by R7FolderRecovery).
class R7KENGINE_EXPORT R7IndexTransaction
{
public:
    explicit R7IndexTransaction(const QString &folder);
    ~R7IndexTransaction();
    R7IndexTransaction(const R7IndexTransaction &) = delete;
    R7IndexTransaction &operator=(const R7IndexTransaction &) = delete;

    R7ProtMem &index() { return m_index; }
    void start();
    // Records `archive` as it is on the disk now and commits. False when the
    // archive cannot be sealed, a statement of the transaction failed, or the
    // record or the commit was refused; the transaction is rolled back then
    // and lastError() says why.
    bool commit(const QString &archive);
    // Why the commit failed, for the user: the archive that could not be
    // read, else the index's own error.
    QString lastError() const;

    // What the committed index of the folder records of its archive.
    enum class Recorded {
        Matches,     // the archive on the disk is the one the index was committed with
        Differs,     // the index records another archive, none, or there is no index
        Broken,      // the index is no database, or is damaged: it can never tell
        Unreadable,  // the index or the archive cannot be read now: nothing can be said
    };
    // Opening the index rolls back what a cut-off writer left in it. *why
    // says what could not be read, and *unreadable which file it is.
    static Recorded recordedArchive(const QString &folder, QString *why, R7DeviceFileCheck *unreadable = nullptr);

private:
    R7ProtMem m_index;
    bool m_open = false;
    QString m_archiveError;
};
