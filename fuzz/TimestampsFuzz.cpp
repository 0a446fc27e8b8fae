// Any bytes as "timestamps.json": load, then look a few names up. QJsonDocument
// is the oracle: a file it refuses is refused, and a table taken is the one
// Qt's reading of the same bytes gives, name for name.
#include "R7KELTimestampDB.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

// The elements Qt's reading keeps: a name and a whole time from 1 to 2^53,
// the later element of a name winning. Names as the program decodes them, as
// it decodes an archive's entry names: QString::fromUtf8, which drops a
// leading byte-order mark (Qt's reading keeps it in a text with an escape).
QHash<QString, qint64> qtTable(const QJsonArray &table)
{
    QHash<QString, qint64> rows;
    for (const QJsonValue &element : table) {
        const QJsonObject object = element.toObject();
        const QJsonValue t = object.value(QLatin1String("t"));
        const double seconds = t.toDouble();
        if (!object.contains(QLatin1String("f")) || !t.isDouble() || !(seconds >= 1 && seconds <= 9007199254740992.0)
            || std::floor(seconds) != seconds)
            continue;
        const QByteArray utf8 = object.value(QLatin1String("f")).toString().toUtf8();
        const QString name = QString::fromUtf8(utf8.constData(), utf8.size()); // past a NUL too
        rows.insert(name.toUpper(), qint64(seconds));
    }
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    R7KELTimestampDB db;
    const bool loaded = db.load(bytes);
    db.lookup(QStringLiteral("1/EJ0/DOC/0/00/00/00000001.BIN"));
    db.lookup(QString());

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (!loaded)
        return 0; // stricter than Qt by design, or a table of the wrong shape
    const QJsonValue table = document.object().value(QLatin1String("timestampdb"));
    if (error.error != QJsonParseError::NoError || !table.isArray())
        std::abort();
    const QHash<QString, qint64> rows = qtTable(table.toArray());
    if (db.size() != rows.size())
        std::abort();
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        if (db.lookup(it.key()) != it.value())
            std::abort();
    }
    return 0;
}
