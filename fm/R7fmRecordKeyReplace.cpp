/*
 * Moves a certificate offset, a certificate type and a key value between a binary device, JSON and
 * a readable dump. Both JSON methods run the base class first and add their own fields to its
 * result. The stream reader fills the offset and the type through the setters, so the key value
 * reaches a record by JSON or by its setter.
 */
#include "R7fmRecordKeyReplace.h"

#include "R7fmIo.h"

#include <QIODevice>
#include <QTextStream>

R7fmRecordKeyReplace::R7fmRecordKeyReplace()
    : R7fmRecordBase(R7fm::recKeyReplace)
{
}

unsigned int R7fmRecordKeyReplace::offset() const
{
    return m_offset;
}

R7fmCertificatesDatabase::certTypes R7fmRecordKeyReplace::certType() const
{
    return m_certType;
}

QByteArray R7fmRecordKeyReplace::keyValue() const
{
    return m_keyValue;
}

void R7fmRecordKeyReplace::setOffset(const unsigned int &offset)
{
    m_offset = offset;
}

void R7fmRecordKeyReplace::setCertType(const R7fmCertificatesDatabase::certTypes &type)
{
    m_certType = type;
}

void R7fmRecordKeyReplace::setKeyValue(const QByteArray &value)
{
    m_keyValue = value;
}

QJsonObject R7fmRecordKeyReplace::toJson() const
{
    QJsonObject obj = R7fmRecordBase::toJson();
    obj.insert(QStringLiteral("class"), QStringLiteral("8434839e"));
    obj.insert(QStringLiteral("cert_type"), int(m_certType));
    // JSON gets the offset as a signed 32-bit number: the default 0xFFFFFFFF is written as -1, and
    // the unsigned cast in fromJson turns -1 back into 0xFFFFFFFF.
    obj.insert(QStringLiteral("offset"), qint32(m_offset));
    obj.insert(QStringLiteral("key_value"), QString::fromLatin1(m_keyValue.toBase64()));
    return obj;
}

bool R7fmRecordKeyReplace::fromJson(const QJsonObject &obj)
{
    // Both checks come before the first assignment, so a failed call leaves the three fields of
    // this class as they were.
    if (!R7fmRecordBase::fromJson(obj) || !r7fm::hasKeys(obj, { "cert_type", "offset", "key_value" }))
        return false;
    // Narrowed to eight bits first, the width the type has in the stored form.
    m_certType = static_cast<R7fmCertificatesDatabase::certTypes>(
        static_cast<quint8>(r7fm::jsonInt(obj, QStringLiteral("cert_type"))));
    m_offset = static_cast<unsigned int>(r7fm::jsonInt(obj, QStringLiteral("offset")));
    m_keyValue = QByteArray::fromBase64(r7fm::jsonText(obj, QStringLiteral("key_value")).toLatin1());
    return true;
}

QIODevice &operator>>(QIODevice &device, R7fmRecordKeyReplace &record)
{
    record.setOffset(static_cast<unsigned int>(r7fm::readNumber(device, 4)));
    record.setCertType(static_cast<R7fmCertificatesDatabase::certTypes>(r7fm::readNumber(device, 1)));
    return device;
}

QTextStream &operator<<(QTextStream &stream, const R7fmRecordKeyReplace &record)
{
    stream << ">>BEGIN R7fmRecordKeyReplace\n"
           << "  Offset   : 0x" << QString::number(record.offset(), 16) << "\n"
           << "  Type     : " << int(record.certType()) << "\n"
           << "<<END R7fmRecordKeyReplace";
    return stream;
}
