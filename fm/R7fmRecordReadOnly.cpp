/*
 * Carries a single int between a one-byte device form, JSON and a text dump, with the base class
 * handling the shared part of the JSON.
 */
#include "R7fmRecordReadOnly.h"

#include "R7fmIo.h"

#include <QIODevice>
#include <QTextStream>

R7fmRecordReadOnly::R7fmRecordReadOnly()
    : R7fmRecordBase(R7fm::recReadOnly)
{
}

int R7fmRecordReadOnly::val() const
{
    return m_val;
}

void R7fmRecordReadOnly::setVal(int val)
{
    m_val = val;
}

QJsonObject R7fmRecordReadOnly::toJson() const
{
    QJsonObject obj = R7fmRecordBase::toJson();
    obj.insert(QStringLiteral("class"), QStringLiteral("8dd32769"));
    obj.insert(QStringLiteral("value"), m_val);
    return obj;
}

bool R7fmRecordReadOnly::fromJson(const QJsonObject &obj)
{
    // The base must accept the object and "value" must be present before m_val changes.
    if (!R7fmRecordBase::fromJson(obj) || !r7fm::hasKeys(obj, { "value" }))
        return false;
    m_val = r7fm::jsonInt(obj, QStringLiteral("value"));
    return true;
}

QIODevice &operator>>(QIODevice &device, R7fmRecordReadOnly &record)
{
    // The stored form is one byte, while JSON and setVal() take a full int without a range check.
    record.setVal(int(r7fm::readNumber(device, 1)));
    return device;
}

QTextStream &operator<<(QTextStream &stream, const R7fmRecordReadOnly &record)
{
    stream << ">>BEGIN R7fmRecordReadOnly\n"
           << "  Value   : " << record.val() << "\n"
           << "<<END R7fmRecordReadOnly";
    return stream;
}
