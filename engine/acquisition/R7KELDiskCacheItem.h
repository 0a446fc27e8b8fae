#pragma once

#include "r7kengine_export.h"

#include <QDateTime>
#include <QMap>
#include <QString>

#include <atomic>
#include <set>

class QJsonObject;

// One entry of a cache archive as the readout and the sideloader compare it
// with a device file: the low 32 bits of its size and its time in seconds since
// 1970 UTC (the exact UT time, else the DOS time read as local time), and its
// place in the archive (the last copy of its name), where the readout reads
// the copy back before it trusts it.
struct CacheEntryInfo
{
    qint32 size = 0;
    qint64 date = 0;
    int index = -1;
};

// The description of one cached device, as kept in its folder's
// "device.json": a plain value, copied member by member. The readout, the
// sideloader, the main window's list and the import all pass it around.
class R7KENGINE_EXPORT R7KELDiskCacheItem
{
public:
    R7KELDiskCacheItem();

    // Sets the described fields from the object; missing or mistyped keys give
    // their defaults. "volids" adds to the set already held, and the
    // communication fields change only when "comm" is present. Always true.
    bool fromJson(const QJsonObject &object);
    void toJson(QJsonObject &object) const;
    // Rebuilds `entries` from the archive's directory; false (and no entries)
    // when the archive is missing or cannot be opened, and once `abort` (when
    // given) is set: a directory of millions of entries takes many seconds,
    // and the flag is looked at between them.
    bool scanCache(const QString &zipPath, const std::atomic<bool> *abort = nullptr);

    bool flag = false;
    QString uniq;
    bool fm = false;
    bool pm = false;
    QString name;
    QString path;
    qint32 type = 0;
    qint32 commType = 1;
    qint32 proto = 0;
    QString ip;
    qint32 port = 2121;
    qint32 bezFm = 0;
    std::set<qint32> volids;
    qint32 volid = 0;
    QDateTime lastrd;
    // By entry name as stored.
    QMap<QString, CacheEntryInfo> entries;
};
