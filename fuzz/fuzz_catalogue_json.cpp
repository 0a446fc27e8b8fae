// Any JSON text loaded into a fresh catalogue: the built-in rows never change
// and every loaded identifier stays below the base.
#include "R7DeviceDescriptionCatalog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr quint64 Base = R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE;

bool sameRow(const R7DeviceDescription &a, const R7DeviceDescription &b)
{
    return a.flags() == b.flags() && a.deviceType() == b.deviceType() && a.eclayout() == b.eclayout()
        && a.fmlayout() == b.fmlayout() && a.isOnline() == b.isOnline() && a.isVirtual() == b.isVirtual()
        && a.trivialType() == b.trivialType() && a.brand() == b.brand() && a.comment() == b.comment()
        && a.displayName() == b.displayName() && a.key().validKey() == b.key().validKey();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    static const R7DeviceDescriptionCatalog reference;
    QJsonDocument doc = QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char *>(bytes), int(size)));
    R7DeviceDescriptionCatalog catalog;
    catalog.loadFromJson(&doc);

    for (quint64 type = 0; type <= 256; ++type) {
        if (catalog.contains(Base + type) != reference.contains(Base + type))
            abort();
        if (reference.contains(Base + type) && !sameRow(catalog.value(Base + type), reference.value(Base + type)))
            abort();
    }
    // Identifiers a loaded entry could reach by a careless conversion.
    for (quint64 id : { Base + 0xFFFFFFFFULL, ~quint64(0), quint64(-1) - Base + 1, Base * 2 }) {
        if (catalog.contains(id))
            abort();
    }
    // Every loaded entry is stored under its own type, below the base.
    for (const QJsonValue &entry : doc.object().value(QLatin1String("ejournals")).toArray()) {
        const double type = entry.toObject().value(QLatin1String("deviceType")).toDouble(-1);
        if (type >= 0 && type <= 4294967295.0 && quint64(type) == type && catalog.contains(quint64(type))
            && catalog.value(quint64(type)).deviceType() != quint32(type))
            abort();
    }
    return 0;
}
