/*
 * Holds one text together with the width of its stored field, so that a single class can serve
 * several record types. The width drives the device read and travels through JSON as "maxlen".
 */
#include "R7fmRecordString.h"

#include "R7fmIo.h"

#include <QIODevice>
#include <QTextStream>

// Leaves the width at 0, so fromJson() has to supply one before a device read can ask for any
// bytes.
R7fmRecordString::R7fmRecordString() = default;

R7fmRecordString::R7fmRecordString(R7fm::recTypes type, int maxlen)
    : R7fmRecordBase(type)
    , m_strsize(maxlen)
{
}

QString R7fmRecordString::string() const
{
    return m_string;
}

int R7fmRecordString::strsize() const
{
    return m_strsize;
}

void R7fmRecordString::setString(const QString &string)
{
    // The text is kept whole, whatever the width.
    m_string = string;
}

QJsonObject R7fmRecordString::toJson() const
{
    QJsonObject obj = R7fmRecordBase::toJson();
    obj.insert(QStringLiteral("class"), QStringLiteral("ced549c3"));
    obj.insert(QStringLiteral("value"), m_string);
    obj.insert(QStringLiteral("maxlen"), m_strsize);
    return obj;
}

bool R7fmRecordString::fromJson(const QJsonObject &obj)
{
    if (!R7fmRecordBase::fromJson(obj) || !r7fm::hasKeys(obj, { "value", "maxlen" }))
        return false;
    m_string = r7fm::jsonText(obj, QStringLiteral("value"));
    m_strsize = r7fm::jsonInt(obj, QStringLiteral("maxlen"));
    return true;
}

QIODevice &operator>>(QIODevice &device, R7fmRecordString &record)
{
    // The width must match the record type being read, or the next read starts at the wrong byte.
    record.m_string = r7fm::readText(device, record.m_strsize);
    return device;
}

QTextStream &operator<<(QTextStream &stream, const R7fmRecordString &record)
{
    stream << ">>BEGIN R7fmRecordString (" << R7fm::recTypeToString(record.type()) << ")\n"
           << "  Value : " << record.string() << "\n"
           << "<<END R7fmRecordString";
    return stream;
}
