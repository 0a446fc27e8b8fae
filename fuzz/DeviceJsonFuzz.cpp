// Any bytes as a "device.json": load, read into an item, write it out and read
// that into a fresh item; the two items must hold the same fields.
#include "R7KELDiskCache.h"
#include "R7KELDiskCacheItem.h"

#include <QBuffer>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>

namespace {

// A name with characters that are neither printable nor blank cannot come
// back from its encoded form: the codec then keeps the stored text as the name.
bool printable(const QString &name)
{
    for (uint c : name.toUcs4()) {
        if (!QChar::isPrint(c) && !QChar::isSpace(c))
            return false;
    }
    return true;
}

bool same(const R7KELDiskCacheItem &a, const R7KELDiskCacheItem &b)
{
    return a.uniq == b.uniq && a.fm == b.fm && a.pm == b.pm && a.type == b.type
        && (a.name == b.name || !printable(a.name))
        && a.lastrd == b.lastrd && a.commType == b.commType && a.ip == b.ip && a.port == b.port && a.bezFm == b.bezFm
        && a.proto == b.proto && a.volids == b.volids;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QJsonObject object;
    if (!R7KELDiskCache::loadJson(&buffer, object))
        return 0;
    R7KELDiskCacheItem first;
    first.fromJson(object);
    // A written commType other than 0 or 1 reads back as 0.
    if (first.commType != 0 && first.commType != 1)
        first.commType = 0;
    QJsonObject written;
    first.toJson(written);
    R7KELDiskCacheItem second;
    second.fromJson(written);
    if (!same(first, second))
        std::abort();
    return 0;
}
