#include "FspFloor.h"

#include "R7KELReadoutScan.h"

#include <FSPSession.h>

#include <QBuffer>
#include <QStringList>

#include <vector>

namespace bench {

bool fspOnly(const QString &address, int kind, FspFloorCount *count)
{
    FSPSession session;
    session.set_timeouts(2, 600);
    if (session.open_session(kind, address, QString()) != 0)
        return false;
    QStringList queue { QStringLiteral("FMEM"), QStringLiteral("EJ0") };
    QStringList files;
    std::vector<FSPEntry> listing;
    while (!queue.isEmpty()) {
        const QString dir = queue.takeFirst();
        listing.clear();
        if (session.fsp_get_dirlisting(dir, listing) != 0)
            return false;
        for (const FSPEntry &e : listing) {
            if (e.type() == 2 && e.name() != QLatin1String(".") && e.name() != QLatin1String(".."))
                queue << dir + QLatin1Char('/') + e.name();
            else if (e.type() == 1 && !R7KELReadoutScan::firmwareNames().contains(e.name().toUpper()))
                files << dir + QLatin1Char('/') + e.name();
        }
    }
    QByteArray bytes;
    for (const QString &file : files) {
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

} // namespace bench
