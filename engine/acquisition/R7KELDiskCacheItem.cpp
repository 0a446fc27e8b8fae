/*
 * Holds the description of one cached device, turns it to and from a JSON object, and lists the
 * device's cache archive into a map keyed by entry name. fromJson() and toJson() mirror each other
 * key by key, so a key added to one belongs in the other too. scanCache() is independent of both
 * and changes only the entries map.
 */
#include "R7KELDiskCacheItem.h"

#include "R7CacheArchive.h"
#include "R7Log.h"
#include "R7Settings.h"

#include <QFileInfo>

#include <cerrno>
#include <QJsonArray>
#include <QJsonObject>

namespace {

// Local time to the second, with no zone. Reading and writing share this pattern, and a text in
// another form parses to an invalid time.
const QString kLastReadFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

} // namespace

R7KELDiskCacheItem::R7KELDiskCacheItem()
    : lastrd(QDateTime::currentDateTime())
{
}

bool R7KELDiskCacheItem::fromJson(const QJsonObject &object)
{
    uniq = object.value(QStringLiteral("uniq")).toString();
    fm = object.value(QStringLiteral("fm")).toBool(false);
    pm = object.value(QStringLiteral("pm")).toBool(false);
    type = object.value(QStringLiteral("type")).toInt(0);
    name = nameFromBase64(object.value(QStringLiteral("name")).toString());
    // A missing or unreadable time becomes an invalid QDateTime, which toJson() writes as an empty
    // text, so that state survives a round trip.
    lastrd = QDateTime::fromString(object.value(QStringLiteral("lastrd")).toString(), kLastReadFormat);
    if (object.contains(QStringLiteral("comm"))) {
        // A "comm" that is not an object counts as an empty one: a serial line.
        const QJsonObject comm = object.value(QStringLiteral("comm")).toObject();
        // Once the group is present, its absent keys read as 0: a missing port gives 0 here, not
        // the 2121 a new item starts with.
        commType = comm.value(QStringLiteral("type")).toString() == QLatin1String("ip") ? 1 : 0;
        ip = comm.value(QStringLiteral("ip")).toString();
        port = comm.value(QStringLiteral("port")).toInt(0);
        bezFm = comm.value(QStringLiteral("bez_fm")).toInt(0);
        proto = comm.value(QStringLiteral("proto")).toInt(0);
    }
    const QJsonValue ids = object.value(QStringLiteral("volids"));
    if (ids.isArray()) {
        for (const QJsonValue &id : ids.toArray())
            volids.insert(id.toInt(0));
    }
    return true;
}

void R7KELDiskCacheItem::toJson(QJsonObject &object) const
{
    object.insert(QStringLiteral("uniq"), uniq);
    object.insert(QStringLiteral("fm"), fm);
    object.insert(QStringLiteral("pm"), pm);
    object.insert(QStringLiteral("type"), type);
    object.insert(QStringLiteral("name"), nameToBase64(name));
    object.insert(QStringLiteral("lastrd"), lastrd.isValid() ? lastrd.toLocalTime().toString(kLastReadFormat) : QString());
    QJsonObject comm;
    // A commType other than 0 or 1 is written as an empty text, which fromJson() reads back as 0.
    comm.insert(QStringLiteral("type"),
                commType == 0 ? QStringLiteral("rs232") : (commType == 1 ? QStringLiteral("ip") : QString()));
    comm.insert(QStringLiteral("ip"), ip);
    comm.insert(QStringLiteral("port"), port);
    comm.insert(QStringLiteral("bez_fm"), bezFm);
    comm.insert(QStringLiteral("proto"), proto);
    object.insert(QStringLiteral("comm"), comm);
    QJsonArray ids;
    for (qint32 id : volids)
        ids.append(id);
    object.insert(QStringLiteral("volids"), ids);
}

bool R7KELDiskCacheItem::scanCache(const QString &zipPath, const std::atomic<bool> *abort)
{
    // Cleared before the open, so that a failure leaves no entries of an earlier scan.
    entries.clear();
    // No look first: the open's own failure says why (a missing file among
    // the rest).
    R7CacheArchive archive;
    if (!archive.open(zipPath)) {
        if (archive.systemError() == ENOENT)
            R7LOG(10) << "Zip missing: " << zipPath;
        else
            R7LOG(10) << "Cannot open zip: " << archive.errorCode() << " (" << zipPath << ")";
        return false;
    }
    for (int i = 0; i < archive.count(); ++i) {
        // The mask has the flag read at entries 0, 1024, 2048 and so on. An aborted scan gives no
        // partial list.
        if (abort && (i & 1023) == 0 && abort->load(std::memory_order_relaxed)) {
            entries.clear();
            return false;
        }
        // The size keeps its low 32 bits as a signed number: 3221225472 bytes become -1073741824,
        // so a comparison must cut the device's size the same way. A repeated name replaces the
        // earlier entry.
        const R7CacheArchive::Entry e = archive.entry(i);
        // Own archives list their names in order, so the hint makes each insert O(1).
        entries.insert(entries.constEnd(), e.name, CacheEntryInfo { qint32(quint32(e.size & 0xFFFFFFFF)), e.mtime, i });
    }
    R7LOG(10) << "Cache file contains: " << entries.size() << " entries. ";
    return true;
}
