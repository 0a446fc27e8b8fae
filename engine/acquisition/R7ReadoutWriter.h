#pragma once

#include "r7kengine_export.h"

#include "R7CacheArchive.h"

#include <QByteArray>
#include <QString>

#include <memory>

class R7DeviceDescription;
class R7ProtMem;

// The files a readout fetches, written into the device's index and archive
// while the next ones are fetched. The readout's thread fetches (the device
// session never leaves it) and hands each file over; worker threads make what
// depends on that file alone (its index rows, its deflated bytes); the
// writer's thread inserts the rows and appends the entries one file at a time
// in the order they were handed over, so the index and the archive come out
// as a readout that wrote each file before fetching the next leaves them.
//
// Memory: at most kWindow files wait between handed over and written, and
// a hand-over waits while more than kQueuedBytes of them do (fiscal-memory
// files are large), unless nothing waits at all.
//
// Threads: the object, the index and the archive writer belong to the thread
// that makes the object. From the construction to finish() or abandon() the
// writer's thread alone uses the index and the archive writer; both return
// only once every thread of the object has been joined. When a thread cannot
// start, the log says so and the object writes each file in push() itself,
// as a serial readout does.
//
// Lock order: one mutex guards the hand-over; no index or archive work runs
// under it.
class R7KENGINE_EXPORT R7ReadoutWriter
{
public:
    static constexpr int kWindow = 256;
    static constexpr qint64 kQueuedBytes = qint64(32) << 20;

    struct File
    {
        QString entry;  // the archive entry, also the index's path
        qint64 mtime = 0; // seconds since 1970 UTC
        bool indexed = false; // a journal document the index lists
        QByteArray bytes;
    };

    // `workers` threads for the per-file work (at least one).
    R7ReadoutWriter(R7ProtMem &index, R7CacheArchive::Writer &archive, const R7DeviceDescription &device, int volume,
                    int workers);
    // Abandons what is still queued.
    ~R7ReadoutWriter();
    R7ReadoutWriter(const R7ReadoutWriter &) = delete;
    R7ReadoutWriter &operator=(const R7ReadoutWriter &) = delete;

    // Hands a file over; waits while the queue is full. False once a write
    // has failed: the file is not taken, and none after it.
    bool push(File file);
    // No more files: returns once every file handed over is written (true)
    // or a write failed (false): the index refused a file's rows
    // (indexFailed(), the index's lastError() says why) or the archive its
    // entry (errorCode()).
    bool finish();
    // Stops after the file being written; the files still queued are
    // dropped. Returns once every thread has ended.
    void abandon();

    // The minizip code of the failed archive write, else 0.
    int errorCode() const;
    // Whether the write that failed was the index's.
    bool indexFailed() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
