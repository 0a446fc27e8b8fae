/*
 * Keeps device descriptions by 64-bit identifier and public keys by name, and answers lookups from
 * these two maps. Construction puts in the built-in rows; a JSON document then adds its keys and
 * after them its journal entries, each of which takes a copy of its key while it is read. The two
 * kinds of entry cannot collide, since loaded identifiers fit in 32 bits and built-in ones start
 * at 0x100000000. A signed file goes through the same JSON path once its loader has accepted it.
 */
#include "R7DeviceDescriptionCatalog.h"

#include "CSignedJsonLoader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

// Used for an entry without a "publickey" field. The key itself has to come from a document;
// nothing built in supplies it.
const QString DefaultKeyName = QStringLiteral("travek");

struct FlagName
{
    const char *name;
    quint64 value;
};

// Each name stands for one bit of its own, so flags combine with OR. The bits set in the built-in
// rows lie above these and have no name here, so a document cannot set them.
const FlagName FlagNames[] = {
    { "FLAG_DEV_HOMOL_2015", 0x01 },
    { "FLAG_DEV_BILET_ZAGRAN", 0x02 },
    { "FLAG_DEV_SHORT_ELEKTRON", 0x04 },
    { "FLAG_PRINT_DATA_FISK", 0x08 },
    { "FLAG_NO_VAT_CHANGE_BEFORE_SUMMARY", 0x10 },
    { "FLAG_UNIQ_ENCODED", 0x20 },
    { "FLAG_PERIOD_PODSUMOWANIE", 0x40 },
    { "FLAG_PHARMACY_EX", 0x80 },
};

// Names must match exactly, case included. Unknown names and elements that are not strings add
// nothing, and a repeated name does no harm: "FLAG_PHARMACY_EX" with "FLAG_DEV_HOMOL_2015" gives
// 0x80 | 0x01 = 0x81.
quint64 flagsOf(const QJsonArray &names)
{
    quint64 flags = 0;
    for (const QJsonValue &value : names) {
        if (!value.isString())
            continue;
        const QString name = value.toString();
        for (const FlagName &flag : FlagNames) {
            if (name == QLatin1String(flag.name))
                flags |= flag.value;
        }
    }
    return flags;
}

// A device type is a whole number 0..4294967295. Anything else (negative,
// fractional, larger, not a number) would land on a wrong identifier, above
// the base among the built-in models or on type 0, so the entry is skipped.
bool deviceTypeOf(const QJsonValue &value, quint32 &type)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    // The range is tested before the conversion below, because converting an out-of-range double
    // to an integer is undefined. Written as a negated range, the test also refuses NaN. 104.0
    // passes; 1.5 fails, as its floor is 1.
    if (!(number >= 0.0 && number <= 4294967295.0) || std::floor(number) != number)
        return false;
    type = quint32(number);
    return true;
}

QString withNoBreakSpaces(QString text)
{
    return text.replace(QLatin1Char(' '), QChar(0x00A0));
}

} // namespace

R7DeviceDescriptionCatalog::R7DeviceDescriptionCatalog()
{
    populateOnlineDevices();
}

R7DeviceDescriptionCatalog::R7DeviceDescriptionCatalog(const R7DeviceDescriptionCatalog &other) = default;
R7DeviceDescriptionCatalog::R7DeviceDescriptionCatalog(R7DeviceDescriptionCatalog &&other) noexcept = default;
R7DeviceDescriptionCatalog &R7DeviceDescriptionCatalog::operator=(const R7DeviceDescriptionCatalog &other) = default;
R7DeviceDescriptionCatalog &
R7DeviceDescriptionCatalog::operator=(R7DeviceDescriptionCatalog &&other) noexcept = default;
R7DeviceDescriptionCatalog::~R7DeviceDescriptionCatalog() = default;

void R7DeviceDescriptionCatalog::populateOnlineDevices()
{
    struct Row
    {
        // The bare type, without the base. It must be unique in the table, or the later row would
        // overwrite the earlier one.
        quint32 type;
        const char *name;
        quint64 flags;
        quint32 eclayout;
        quint32 fmlayout;
        int trivialType;
        quint32 brand;
    };
    static const Row rows[] = {
        { 0, "ZORVA Online 1.01", 0x80000, 0, 0, 1, 0 },
        { 1, "ZORVA Online", 0x80000, 0, 0, 1, 0 },
        { 2, "Mintar Online 1.01", 0x80000, 0, 0, 1, 0 },
        { 3, "BRENZ Lite Online 1.01", 0, 0, 0, 1, 1 },
        { 4, "Dorsa Online 1.01", 0, 0, 0, 1, 0 },
        { 5, "Pelora Online", 0x80000, 0, 0, 1, 0 },
        { 6, "Kuvo Online 1.01", 0x80000, 0, 0, 1, 0 },
        { 7, "Dorsa Max Online 1.01", 0, 0, 0, 1, 0 },
        { 8, "BRENZ Lite Online 2.01", 0, 0, 0, 1, 1 },
        { 102, "Ostrel PQ Online", 0x53d000, 1, 1, 3, 0 },
        { 103, "Ostrel R5 Online", 0x57d000, 1, 1, 3, 0 },
        { 104, "Kavel Online 1.01", 0x3d000, 1, 1, 3, 0 },
        { 105, "Selka Online 1.01", 0x3d000, 1, 1, 3, 0 },
        { 106, "MURAVO Online 1.01", 0x13d000, 1, 1, 3, 0 },
        { 107, "Nivra", 0x53d000, 1, 1, 3, 0 },
        { 108, "Ostrel PZ Online 1.01", 0x53d000, 1, 1, 3, 0 },
        { 109, "Ostrel R5 Online S 2.01", 0x53d000, 1, 1, 3, 0 },
        { 110, "Ostrel PZ Online S 1.01", 0x53d000, 1, 1, 3, 0 },
        { 200, "Q-TALLY RZ", 0x33c000, 2, 2, 3, 0 },
    };
    for (const Row &row : rows) {
        // Type 104 is stored under 0x100000068, while the description itself keeps 104. Only the
        // row with fmlayout 2, type 200, comes out virtual. The key map is not consulted, so
        // built-in rows have an empty key.
        device(ONLINE_DEVICE_BASE + row.type)
            = R7DeviceDescription(row.flags, row.type, row.eclayout, row.fmlayout, true, row.trivialType, QString(),
                                  QString::fromLatin1(row.name), row.brand);
    }
}

bool R7DeviceDescriptionCatalog::contains(quint64 id) const
{
    return m_devices.contains(id);
}

R7DeviceDescription &R7DeviceDescriptionCatalog::device(quint64 id)
{
    // The operator first detaches storage shared with a copy, so a write through the reference
    // does not reach copies made earlier. Do not hold the reference across a later copy of the
    // catalogue.
    return m_devices[id];
}

R7DeviceDescription R7DeviceDescriptionCatalog::value(quint64 id) const
{
    return m_devices.value(id);
}

QString R7DeviceDescriptionCatalog::formatDeviceString(QString name, quint64 deviceType) const
{
    const QString label = withNoBreakSpaces(std::move(name));
    // constFind looks up without inserting, which keeps the method const.
    const auto it = m_devices.constFind(ONLINE_DEVICE_BASE + deviceType);
    if (it == m_devices.constEnd())
        return label;
    // Both texts go into one arg() call, so a "%2" inside the name is not taken for a placeholder.
    // The space before the bracket is an ordinary one, so a line can still break there.
    return QStringLiteral("%1 (%2)").arg(label, withNoBreakSpaces(it->displayName()));
}

const PublicKey &R7DeviceDescriptionCatalog::publicKey(QString name)
{
    return m_keys[name];
}

bool R7DeviceDescriptionCatalog::loadFromJson(QJsonDocument *doc)
{
    if (!doc || doc->isNull() || doc->isEmpty())
        return false;
    // A document whose top level is an array gives an empty object here and is refused by the next
    // check.
    const QJsonObject root = doc->object();
    // Only the presence of the two names is tested. A value of another type becomes an empty array
    // below, and loading goes on without its elements.
    if (root.isEmpty() || !root.contains(QLatin1String("publickeys")) || !root.contains(QLatin1String("ejournals")))
        return false;

    // Keys first, so that entries can name keys of the same document.
    const QJsonArray keys = root.value(QLatin1String("publickeys")).toArray();
    for (const QJsonValue &value : keys) {
        // An element that is not an object turns into an empty one and is skipped for want of a
        // name. When a name repeats, the last key wins.
        const QJsonObject key = value.toObject();
        if (!key.contains(QLatin1String("name")) || !key.contains(QLatin1String("modulus"))
            || !key.contains(QLatin1String("exponent")))
            continue;
        m_keys.insert(key.value(QLatin1String("name")).toString(),
                      PublicKey(key.value(QLatin1String("modulus")).toString(),
                                key.value(QLatin1String("exponent")).toString()));
    }

    const QJsonArray journals = root.value(QLatin1String("ejournals")).toArray();
    for (const QJsonValue &value : journals) {
        const QJsonObject entry = value.toObject();
        if (!entry.contains(QLatin1String("deviceType")) || !entry.contains(QLatin1String("fmLayout")))
            continue;
        quint32 type = 0;
        if (!deviceTypeOf(entry.value(QLatin1String("deviceType")), type))
            continue;

        // A fractional "fmLayout" such as 1.5 makes toInt() return 0, so the entry is stored with
        // layout 0 and not skipped.
        R7DeviceDescription description;
        description.setDeviceType(type);
        // The document describes journal formats: its "fmLayout" is the
        // journal layout. The fiscal-memory layout of a loaded entry stays 0,
        // so a loaded entry is never virtual.
        description.setEclayout(quint32(entry.value(QLatin1String("fmLayout")).toInt()));
        const QString keyName = entry.contains(QLatin1String("publickey"))
            ? entry.value(QLatin1String("publickey")).toString()
            : DefaultKeyName;
        // An unknown key name does not reject the entry: the lookup inserts an empty key under
        // that name and the entry gets a copy of it.
        description.setKey(publicKey(keyName));
        if (entry.contains(QLatin1String("online")))
            description.setIsOnline(entry.value(QLatin1String("online")).toBool());
        if (entry.contains(QLatin1String("comment")))
            description.setComment(entry.value(QLatin1String("comment")).toString());
        const QJsonValue flags = entry.value(QLatin1String("flags"));
        if (flags.isArray())
            description.setFlags(flagsOf(flags.toArray()));
        // Stored under the bare type, below the base: a built-in row is
        // never replaced.
        m_devices.insert(quint64(type), description);
    }
    // True means the document was accepted, even if each of its elements was skipped.
    return true;
}

bool R7DeviceDescriptionCatalog::loadFromSignedJson(const QString &path, QString &error)
{
    // The loader has to live until loadFromJson returns, because the document is handed over by
    // reference to the loader's own.
    CSignedJsonLoader loader(path);
    if (!loader.load()) {
        error = QStringLiteral("Błąd weryfikacji sygnatur plików instalacji. Aplikacja zostanie zakończona. "
                               "Kod serwisowy: %1")
                    .arg(loader.getError());
        return false;
    }
    // Reached only after load() has succeeded, so a file that fails verification leaves the
    // catalogue unchanged.
    if (!loadFromJson(&loader.getDocument())) {
        error = QStringLiteral("Błąd ładowania plików danych aplikacji. Aplikacja zostanie zakończona. Zbiór: %1")
                    .arg(QStringLiteral("Katalog urządzeń"));
        return false;
    }
    return true;
}
