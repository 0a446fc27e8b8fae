/*
 * Carries an unsigned 32-bit cause code between a four-byte device form, JSON and a text dump. The
 * code takes a different shape in each: a binary number, a decimal string and a hexadecimal text.
 */
#include "R7fmRecordUpdateFailed.h"

#include "R7fmIo.h"

#include <QIODevice>
#include <QTextStream>

R7fmRecordUpdateFailed::R7fmRecordUpdateFailed()
    : R7fmRecordBase(R7fm::recUpdateFailed)
{
}

unsigned int R7fmRecordUpdateFailed::cause() const
{
    return m_cause;
}

void R7fmRecordUpdateFailed::setCause(const unsigned int &cause)
{
    m_cause = cause;
}

QJsonObject R7fmRecordUpdateFailed::toJson() const
{
    QJsonObject obj = R7fmRecordBase::toJson();
    obj.insert(QStringLiteral("class"), QStringLiteral("a96aedda"));
    // Sent as a decimal string, which holds the full unsigned range without a sign change:
    // 0xFFFFFFFF becomes "4294967295".
    obj.insert(QStringLiteral("cause"), QString::number(m_cause));
    return obj;
}

bool R7fmRecordUpdateFailed::fromJson(const QJsonObject &obj)
{
    // m_cause keeps its value when the base rejects the object or "cause" is absent.
    if (!R7fmRecordBase::fromJson(obj) || !r7fm::hasKeys(obj, { "cause" }))
        return false;
    m_cause = static_cast<unsigned int>(r7fm::jsonDecimal(obj, QStringLiteral("cause")));
    return true;
}

QIODevice &operator>>(QIODevice &device, R7fmRecordUpdateFailed &record)
{
    record.setCause(static_cast<unsigned int>(r7fm::readNumber(device, 4)));
    return device;
}

QTextStream &operator<<(QTextStream &stream, const R7fmRecordUpdateFailed &record)
{
    stream << ">>BEGIN R7fmRecordUpdateFailed\n"
           << "  Cause   : 0x" << QString::number(record.cause(), 16) << "\n"
           << "<<END R7fmRecordUpdateFailed";
    return stream;
}
