#pragma once

#include "r7kengine_export.h"

#include <R7ProtMem.h>

#include <QString>

// The index ("documents.db") of one run that writes a device folder. Every
// exit before the commit rolls the open transaction back, so the rows never
// outlive the archive they describe.
//
// The commit also records which archive the rows describe (its size and the
// digest of its end, where the ZIP directory lies), inside the same
// transaction: after a write was cut off, the index says by itself whether
// that write committed (the writer protocol of R7KELDiskCache.h).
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
    // record or the commit was refused; the transaction is rolled back then.
    bool commit(const QString &archive);

    // The archive's size and the digest of its last 64 KiB, as one text; an
    // empty text when the file cannot be read.
    static QString archiveStamp(const QString &archive);
    // Whether the committed index of the folder records its "cache" as it is
    // now. Opening the index rolls back what a cut-off writer left in it.
    // False when either file is missing or cannot be read.
    static bool describesArchive(const QString &folder);

private:
    R7ProtMem m_index;
    bool m_open = false;
};
