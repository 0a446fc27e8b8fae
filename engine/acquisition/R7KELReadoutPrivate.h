#pragma once

// Members of the readout shared by its two phases (one source file each).
#include "R7KELReadout.h"

#include <R7DeviceDescriptionCatalog.h>

#include <QByteArray>
#include <QIODevice>

#include <atomic>
#include <memory>

class FSPSession;
class R7KELDiskCache;

struct R7KELReadout::Private
{
    R7KELDiskCacheItem item;
    // A copy taken in the GUI thread: the phases only read it with value().
    R7DeviceDescriptionCatalog catalog;
    std::atomic<bool> cancelled { false };
    int timeout = 0;
    qint32 devType = 0;
    bool skipFm = false;
    QString debugFileName;
    QString dataDirectory;
    R7KELDiskCache *diskCache = nullptr;

    bool isCancelled() const { return cancelled.load(std::memory_order_relaxed); }
};

namespace readout {

// A write-only device over a byte array that refuses bytes past a cap, so a
// device that sends more than the archive's reader would take fails the file
// instead of filling memory.
class CappedBuffer : public QIODevice
{
public:
    CappedBuffer(QByteArray *bytes, qint64 cap)
        : m_bytes(bytes)
        , m_cap(cap)
    {
    }
    // Empties the array and opens for a new attempt.
    void restart();

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override;

private:
    QByteArray *m_bytes;
    qint64 m_cap;
};

// A session opened the way both phases open it; null with the result code
// when the open failed (logged).
std::unique_ptr<FSPSession> openSession(const R7KELReadout::Private &d, int *result);

} // namespace readout
