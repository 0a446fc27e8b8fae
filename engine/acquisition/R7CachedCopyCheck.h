#pragma once

#include "r7kengine_export.h"

#include <QString>

#include <atomic>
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
// The check only ever adds to the rule. A copy counts as unreadable when it
// was read and failed, never because the check itself could not work: when
// the archive does not open (a failing disk, a descriptor or memory limit),
// no thread gets a handle of its own, or no thread starts, the log says why
// and every verdict is Unchecked, which leaves the rule as it was before the
// check. Fetching the whole device again, and compacting the archive after
// it, would be a heavy price for a fault that may be gone by the next
// readout: the readout refuses instead, saying that its copies could not be
// checked, and changes nothing.
//
// Threads: verdict() and the destructor on the thread that made the object.
// The check's threads each read through a handle of their own and hand their
// verdicts over under one mutex. The destructor stops them (each ends its
// current block of entries) and joins them: destroy the check before anything
// writes to the archive.
class R7KENGINE_EXPORT R7CachedCopyCheck
{
public:
    enum class Verdict {
        Readable,
        // Read back and failed, or an index the archive does not hold: the
        // copy is fetched again, which loses nothing.
        Unreadable,
        // The check does not run, or the readout was cancelled while the
        // verdict was awaited: the same-file rule alone decides.
        Unchecked,
    };

    // Starts checking the archive at `archivePath` on up to `threads` threads
    // (at least one; fewer when some cannot get a handle or start).
    // `cancelled`, when given, is the readout's abort flag, set from another
    // thread: a wait for a verdict ends when it is set.
    R7CachedCopyCheck(const QString &archivePath, int threads, const std::atomic<bool> *cancelled = nullptr);
    ~R7CachedCopyCheck();
    R7CachedCopyCheck(const R7CachedCopyCheck &) = delete;
    R7CachedCopyCheck &operator=(const R7CachedCopyCheck &) = delete;

    // False when the check could not start (logged): every verdict is then
    // Unchecked.
    bool running() const;
    // Where it could not start: the errno of the open that failed, 0 where
    // none says why (a thread the system would not start).
    int systemError() const;
    // Whether entry `index` of the archive reads back whole; waits until the
    // check has read it, or until the readout is cancelled.
    Verdict verdict(int index);

    // For tests: asked before the check opens the archive (Open, on the
    // thread that makes the check), before it opens each thread's own handle
    // (Reopen, there too) and before a thread reads a block of entries
    // (Block, on that thread). False at Open or Reopen fails that open as a
    // descriptor limit would; at Block the hook may hold the thread. nullptr,
    // the default, for none.
    enum class TestStep { Open, Reopen, Block };
    static void setTestHook(bool (*hook)(TestStep step));

private:
    struct Private;
    std::unique_ptr<Private> d;
};
