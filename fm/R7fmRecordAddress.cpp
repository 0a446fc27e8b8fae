/*
 * Holds the six address texts of a point of sale and moves them between three forms: the
 * fixed-width bytes of the device, a JSON object and a text dump. The byte layout and the dump
 * format live in the shared r7fm helpers, so this code only maps their fields to the record's. The
 * setters store any text; the stored widths are not enforced on them.
 */
#include "R7fmRecordAddress.h"

#include "R7fmIo.h"

#include <QIODevice>
#include <QTextStream>

R7fmRecordAddress::R7fmRecordAddress()
    : R7fmRecordBase(R7fm::recAddress)
{
}

QString R7fmRecordAddress::postalCode() const
{
    return m_postalCode;
}

QString R7fmRecordAddress::city() const
{
    return m_city;
}

QString R7fmRecordAddress::street() const
{
    return m_street;
}

QString R7fmRecordAddress::number() const
{
    return m_number;
}

QString R7fmRecordAddress::room() const
{
    return m_room;
}

QString R7fmRecordAddress::post() const
{
    return m_post;
}

void R7fmRecordAddress::setPostalCode(const QString &value)
{
    m_postalCode = value;
}

void R7fmRecordAddress::setCity(const QString &value)
{
    m_city = value;
}

void R7fmRecordAddress::setStreet(const QString &value)
{
    m_street = value;
}

void R7fmRecordAddress::setNumber(const QString &value)
{
    m_number = value;
}

void R7fmRecordAddress::setRoom(const QString &value)
{
    m_room = value;
}

void R7fmRecordAddress::setPost(const QString &value)
{
    m_post = value;
}

QJsonObject R7fmRecordAddress::toJson() const
{
    QJsonObject obj = R7fmRecordBase::toJson();
    // A fixed tag for this kind of record; fromJson below does not look at it.
    obj.insert(QStringLiteral("class"), QStringLiteral("b79d2a37"));
    obj.insert(QStringLiteral("postal_code"), m_postalCode);
    obj.insert(QStringLiteral("city"), m_city);
    obj.insert(QStringLiteral("street"), m_street);
    obj.insert(QStringLiteral("number"), m_number);
    obj.insert(QStringLiteral("room"), m_room);
    obj.insert(QStringLiteral("post"), m_post);
    return obj;
}

// All six keys must be present before any text is changed. When it returns false the texts are as
// before, but the base may already have taken the type from obj.
bool R7fmRecordAddress::fromJson(const QJsonObject &obj)
{
    if (!R7fmRecordBase::fromJson(obj)
        || !r7fm::hasKeys(obj, { "postal_code", "city", "street", "number", "room", "post" }))
        return false;
    m_postalCode = r7fm::jsonText(obj, QStringLiteral("postal_code"));
    m_city = r7fm::jsonText(obj, QStringLiteral("city"));
    m_street = r7fm::jsonText(obj, QStringLiteral("street"));
    m_number = r7fm::jsonText(obj, QStringLiteral("number"));
    m_room = r7fm::jsonText(obj, QStringLiteral("room"));
    m_post = r7fm::jsonText(obj, QStringLiteral("post"));
    return true;
}

QIODevice &operator>>(QIODevice &device, R7fmRecordAddress &record)
{
    // Consumes up to 246 bytes: 6 + 3 * 70 + 2 * 15.
    const r7fm::AddressTexts a = r7fm::readAddress(device);
    record.setPostalCode(a.postalCode);
    record.setCity(a.city);
    record.setPost(a.post);
    record.setStreet(a.street);
    record.setNumber(a.number);
    record.setRoom(a.room);
    return device;
}

QTextStream &operator<<(QTextStream &stream, const R7fmRecordAddress &record)
{
    stream << ">>BEGIN R7fmRecordAddress\n";
    // Filled by position, in the member order of AddressTexts. All six are strings, so a swapped
    // pair would still compile and print under the wrong label.
    r7fm::dumpAddress(stream,
        { record.postalCode(), record.city(), record.post(), record.street(), record.number(), record.room() });
    stream << "<<END R7fmRecordAddress";
    return stream;
}
