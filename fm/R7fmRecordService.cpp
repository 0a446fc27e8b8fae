/*
 * Carries a single int between a one-byte device form, JSON and a text dump, with the base class
 * handling the shared part of the JSON.
 */
#include "R7fmRecordService.h"

#include "R7fmIo.h"

#include <QIODevice>
#include <QTextStream>

R7fmRecordService::R7fmRecordService()
    : R7fmRecordBase(R7fm::recService)
{
}

int R7fmRecordService::val() const
{
    return m_val;
}

void R7fmRecordService::setVal(int val)
{
    m_val = val;
}

QJsonObject R7fmRecordService::toJson() const
{
    QJsonObject obj = R7fmRecordBase::toJson();
    obj.insert(QStringLiteral("class"), QStringLiteral("205250d6"));
    obj.insert(QStringLiteral("value"), m_val);
    return obj;
}

bool R7fmRecordService::fromJson(const QJsonObject &obj)
{
    // On a false result m_val is unchanged, because both checks come before the assignment.
    if (!R7fmRecordBase::fromJson(obj) || !r7fm::hasKeys(obj, { "value" }))
        return false;
    m_val = r7fm::jsonInt(obj, QStringLiteral("value"));
    return true;
}

QIODevice &operator>>(QIODevice &device, R7fmRecordService &record)
{
    // One byte is consumed, while JSON and setVal() take a full int without a range check.
    record.setVal(int(r7fm::readNumber(device, 1)));
    return device;
}

QTextStream &operator<<(QTextStream &stream, const R7fmRecordService &record)
{
    stream << ">>BEGIN R7fmRecordService\n"
           << "  Value   : " << record.val() << "\n"
           << "<<END R7fmRecordService";
    return stream;
}
