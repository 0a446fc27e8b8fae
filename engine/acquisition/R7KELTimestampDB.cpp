#include "R7KELTimestampDB.h"

#include "R7Log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

// A time as JSON carries it: a whole number from 1 to 2^53, beyond which a
// double no longer holds every integer.
bool wholeSeconds(const QJsonValue &value, qint64 *out)
{
    if (!value.isDouble())
        return false;
    const double t = value.toDouble();
    if (!(t >= 1.0 && t <= 9007199254740992.0) || std::floor(t) != t)
        return false;
    *out = qint64(t);
    return true;
}

} // namespace

bool R7KELTimestampDB::load(const QByteArray &bytes)
{
    m_table.clear();
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (document.isNull() || document.isEmpty()) {
        R7LOG(-10) << "Invalid json value - err: " << error.errorString();
        return false;
    }
    const QJsonObject root = document.object();
    if (root.isEmpty()) {
        R7LOG(-10) << "Empty JSON root object!";
        return false;
    }
    const QJsonValue table = root.value(QStringLiteral("timestampdb"));
    if (!table.isArray()) {
        R7LOG(-10) << "Root is not a timestampdb or is not an array";
        return false;
    }
    for (const QJsonValue &element : table.toArray()) {
        const QJsonObject row = element.toObject();
        if (!row.contains(QStringLiteral("f")) || !row.contains(QStringLiteral("t")))
            continue;
        const QString name = row.value(QStringLiteral("f")).toString();
        qint64 time = 0;
        if (wholeSeconds(row.value(QStringLiteral("t")), &time))
            m_table.insert(name.toUpper(), qMakePair(name, time));
    }
    R7LOG(10) << "Timestampdb size: " << m_table.size();
    return true;
}

qint64 R7KELTimestampDB::lookup(const QString &name) const
{
    return m_table.value(name.toUpper(), qMakePair(QString(), qint64(0))).second;
}
