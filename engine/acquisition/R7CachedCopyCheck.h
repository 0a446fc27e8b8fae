#pragma once

#include "r7kengine_export.h"

#include <QString>

#include <memory>

// A re-read's check of the copies its device folder already holds. The
// same-file rule skips a file whose listed size and time match its cached
// copy; a copy that no longer reads back (damaged on the disk, or an entry an
// import could not read) would then be skipped on every readout and never
// come back. So each entry of the cache archive is read back here (bounds,
// inflate, CRC) on threads of the check's own, started before the device is
// listed, and the rule asks about an entry only when it is about to skip it.
// The listing waits on the device most of its time: the reading hides behind
// it, and the rule waits only for an entry the check has not reached yet.
//
// Threads: readable() and the destructor on the thread that made the object.
// The check's threads each read through a handle of their own and hand their
// verdicts over under one mutex. The destructor stops them (each ends its
// current block of entries) and joins them: destroy the check before anything
// writes to the archive.
class R7KENGINE_EXPORT R7CachedCopyCheck
{
public:
    // Starts checking the archive at `archivePath` on `threads` threads
    // (at least one).
    R7CachedCopyCheck(const QString &archivePath, int threads);
    ~R7CachedCopyCheck();
    R7CachedCopyCheck(const R7CachedCopyCheck &) = delete;
    R7CachedCopyCheck &operator=(const R7CachedCopyCheck &) = delete;

    // Whether entry `index` of the archive reads back whole; waits until the
    // check has read it. False for an index the archive does not hold, and
    // for every entry of an archive the check could not open: a copy that
    // cannot be read back is fetched again, which loses nothing.
    bool readable(int index);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
