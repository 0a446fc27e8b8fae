/*
 * Keeps the record type that subclasses set on construction and carries it to and from JSON.
 */
#include "R7fmRecordBase.h"

#include "R7fmIo.h"

R7fmRecordBase::R7fmRecordBase()
    : m_type(R7fm::recNone)
{
}

R7fmRecordBase::R7fmRecordBase(R7fm::recTypes type)
    : m_type(type)
{
}

R7fmRecordBase::~R7fmRecordBase() = default;

R7fm::recTypes R7fmRecordBase::type() const
{
    return m_type;
}

QJsonObject R7fmRecordBase::toJson() const
{
    QJsonObject obj;
    obj.insert(QStringLiteral("type"), int(m_type));
    return obj;
}

bool R7fmRecordBase::fromJson(const QJsonObject &obj)
{
    if (!obj.contains(QStringLiteral("type")))
        return false;
    // The stored type replaces the constructor's, so a loaded record reports what the JSON says.
    m_type = static_cast<R7fm::recTypes>(r7fm::jsonInt(obj, QStringLiteral("type"), R7fm::recNone));
    return true;
}
