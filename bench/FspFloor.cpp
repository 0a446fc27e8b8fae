/*
 * Walks a device's two folder trees over one FSP session and counts what it finds. The listing
 * runs to its end before the first fetch, so the fetch loop works from a complete list of paths.
 * Both entry points share this path and differ in one flag, which also decides whether listed
 * sizes or received bytes are counted.
 */
#include "FspFloor.h"

#include "R7KELReadoutScan.h"

#include <FSPSession.h>

#include <QBuffer>
#include <QStringList>

#include <vector>

namespace bench {

namespace {

// Every file below "FMEM" and "EJ0" that is not firmware, as listed.
bool listFiles(FSPSession &session, QStringList *files, FspFloorCount *listed)
{
    QStringList queue { QStringLiteral("FMEM"), QStringLiteral("EJ0") };
    std::vector<FSPEntry> listing;
    while (!queue.isEmpty()) {
        const QString dir = queue.takeFirst();
        listing.clear();
        if (session.fsp_get_dirlisting(dir, listing) != 0)
            return false;
        for (const FSPEntry &e : listing) {
            // Both dot entries must be skipped, or the queue would refill with the same folders
            // and never run empty.
            if (e.type() == 2 && e.name() != QLatin1String(".") && e.name() != QLatin1String("..")) {
                queue << dir + QLatin1Char('/') + e.name();
            } else if (e.type() == 1 && !R7KELReadoutScan::firmwareNames().contains(e.name().toUpper())) {
                *files << dir + QLatin1Char('/') + e.name();
                if (listed) {
                    ++listed->files;
                    listed->bytes += qint64(e.size());
                }
            }
        }
    }
    return true;
}

// Lists the device at `address` and then, with `fetch`, fetches every file
// listed; counts what the caller's step counts.
bool listAndFetch(const QString &address, int kind, bool fetch, FspFloorCount *count)
{
    FSPSession session;
    session.set_timeouts(2, 600);
    if (session.open_session(kind, address, QString()) != 0)
        return false;
    QStringList files;
    // With `fetch` the walk gets no counter, since the loop below counts each file itself;
    // otherwise files would be counted twice.
    if (!listFiles(session, &files, fetch ? nullptr : count))
        return false;
    QByteArray bytes;
    for (const QString &file : fetch ? files : QStringList()) {
        // A write-only QBuffer overwrites from the start without shortening the array: after a
        // 100-byte file, a 40-byte one would still measure 100.
        bytes.clear();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (session.fsp_get_file(file, &buffer, file.startsWith(QLatin1String("FMEM")), 0) != 0)
            return false;
        count->bytes += bytes.size();
        ++count->files;
    }
    session.close_session();
    return true;
}

} // namespace

bool fspListingsOnly(const QString &address, int kind, FspFloorCount *count)
{
    return listAndFetch(address, kind, false, count);
}

bool fspOnly(const QString &address, int kind, FspFloorCount *count)
{
    return listAndFetch(address, kind, true, count);
}

} // namespace bench
