/*
 * Holds what a device is fiscalized with: tax number, serial numbers, modes, VAT codes, service
 * URLs and the owner's address. The stream operator fills a record from fixed-width fields through
 * the setters, and toJson and fromJson exchange the same fields with a JSON object. R7fmRecordPTU
 * converts the VAT table in both directions, and the r7fm helpers read and print the address. The
 * getters and setters pass values through unchecked, so limits on them are the caller's concern.
 */
#include "R7fmRecordFiscalize.h"

#include "R7fmIo.h"
#include "R7fmRecordPTU.h"

#include "bcdCalculus.h"

#include <QIODevice>
#include <QJsonArray>
#include <QTextStream>

#include <algorithm>

R7fmRecordFiscalize::R7fmRecordFiscalize()
    : R7fmRecordBase(R7fm::recFiscalize)
{
}

// Has no earlier record type to keep, unlike the assignment below, so the type comes from the base
// class copy.
R7fmRecordFiscalize::R7fmRecordFiscalize(const R7fmRecordFiscalize &other) = default;

R7fmRecordFiscalize &R7fmRecordFiscalize::operator=(const R7fmRecordFiscalize &other)
{
    if (this == &other)
        return *this;
    // Saved before the base assignment, which may overwrite it, and put back afterwards, so that
    // the target keeps its own record type.
    const R7fm::recTypes ownType = m_type;
    R7fmRecordBase::operator=(other);
    m_type = ownType;
    // A field added to the class must be added to this list too, or assignment would leave the old
    // value in place; the defaulted copy constructor picks it up by itself.
    m_nip = other.m_nip;
    m_inventoryNo = other.m_inventoryNo;
    m_serialNo = other.m_serialNo;
    m_currency = other.m_currency;
    m_checksum = other.m_checksum;
    m_postalCode = other.m_postalCode;
    m_city = other.m_city;
    m_street = other.m_street;
    m_number = other.m_number;
    m_room = other.m_room;
    m_post = other.m_post;
    m_name = other.m_name;
    m_cpdUrl = other.m_cpdUrl;
    m_updateUrl = other.m_updateUrl;
    m_tlsOffset = other.m_tlsOffset;
    m_jsonOffset = other.m_jsonOffset;
    m_workMode = other.m_workMode;
    m_counterMode = other.m_counterMode;
    // A built-in array can't be assigned with =, so the VAT codes are copied element by element.
    std::copy(std::begin(other.m_vat), std::end(other.m_vat), std::begin(m_vat));
    return *this;
}

R7fmRecordFiscalize::~R7fmRecordFiscalize() = default;

QString R7fmRecordFiscalize::nip() const
{
    return m_nip;
}

QString R7fmRecordFiscalize::inventoryNo() const
{
    return m_inventoryNo;
}

QString R7fmRecordFiscalize::serialNo() const
{
    return m_serialNo;
}

QString R7fmRecordFiscalize::currency() const
{
    return m_currency;
}

QString R7fmRecordFiscalize::checksum() const
{
    return m_checksum;
}

QString R7fmRecordFiscalize::postalCode() const
{
    return m_postalCode;
}

QString R7fmRecordFiscalize::city() const
{
    return m_city;
}

QString R7fmRecordFiscalize::street() const
{
    return m_street;
}

QString R7fmRecordFiscalize::number() const
{
    return m_number;
}

QString R7fmRecordFiscalize::room() const
{
    return m_room;
}

QString R7fmRecordFiscalize::post() const
{
    return m_post;
}

QString R7fmRecordFiscalize::name() const
{
    return m_name;
}

QString R7fmRecordFiscalize::cpdUrl() const
{
    return m_cpdUrl;
}

QString R7fmRecordFiscalize::updateUrl() const
{
    return m_updateUrl;
}

unsigned int R7fmRecordFiscalize::tlsOffset() const
{
    return m_tlsOffset;
}

unsigned int R7fmRecordFiscalize::jsonOffset() const
{
    return m_jsonOffset;
}

unsigned short R7fmRecordFiscalize::workMode() const
{
    return m_workMode;
}

unsigned short R7fmRecordFiscalize::counterMode() const
{
    return m_counterMode;
}

// Index 0 is letter A and 6 is letter G, as in the text dump; the index isn't checked.
unsigned short R7fmRecordFiscalize::vat(int i) const
{
    return m_vat[i];
}

// Returns a separate copy, so changing the vector doesn't alter the record.
std::vector<unsigned short> R7fmRecordFiscalize::vatTab() const
{
    return std::vector<unsigned short>(std::begin(m_vat), std::end(m_vat));
}

void R7fmRecordFiscalize::setNip(const QString &value)
{
    m_nip = value;
}

void R7fmRecordFiscalize::setInventoryNo(const QString &value)
{
    m_inventoryNo = value;
}

void R7fmRecordFiscalize::setSerialNo(const QString &value)
{
    m_serialNo = value;
}

void R7fmRecordFiscalize::setCurrency(const QString &value)
{
    m_currency = value;
}

void R7fmRecordFiscalize::setChecksum(const QString &value)
{
    m_checksum = value;
}

void R7fmRecordFiscalize::setPostalCode(const QString &value)
{
    m_postalCode = value;
}

void R7fmRecordFiscalize::setCity(const QString &value)
{
    m_city = value;
}

void R7fmRecordFiscalize::setStreet(const QString &value)
{
    m_street = value;
}

void R7fmRecordFiscalize::setNumber(const QString &value)
{
    m_number = value;
}

void R7fmRecordFiscalize::setRoom(const QString &value)
{
    m_room = value;
}

void R7fmRecordFiscalize::setPost(const QString &value)
{
    m_post = value;
}

void R7fmRecordFiscalize::setName(const QString &value)
{
    m_name = value;
}

void R7fmRecordFiscalize::setCpdUrl(const QString &value)
{
    m_cpdUrl = value;
}

void R7fmRecordFiscalize::setUpdateUrl(const QString &value)
{
    m_updateUrl = value;
}

void R7fmRecordFiscalize::setTlsOffset(const unsigned int &value)
{
    m_tlsOffset = value;
}

void R7fmRecordFiscalize::setJsonOffset(const unsigned int &value)
{
    m_jsonOffset = value;
}

void R7fmRecordFiscalize::setWorkMode(const unsigned short &value)
{
    m_workMode = value;
}

void R7fmRecordFiscalize::setCounterMode(const unsigned short &value)
{
    m_counterMode = value;
}

// Takes the same unchecked index as vat(); the code is stored raw.
void R7fmRecordFiscalize::setVat(int i, const unsigned short &code)
{
    m_vat[i] = code;
}

QJsonObject R7fmRecordFiscalize::toJson() const
{
    QJsonObject obj = R7fmRecordBase::toJson();
    obj.insert(QStringLiteral("class"), QStringLiteral("2634a730"));
    obj.insert(QStringLiteral("mode"), int(m_workMode));
    obj.insert(QStringLiteral("counter_mode"), int(m_counterMode));
    // QJsonValue has no unsigned constructor, hence the signed cast. Offsets from 0x80000000 up
    // are written as negative numbers: 0xFFFFFFFF becomes -1, which the unsigned cast in fromJson
    // turns back into 0xFFFFFFFF.
    obj.insert(QStringLiteral("tls_offset"), qint32(m_tlsOffset));
    obj.insert(QStringLiteral("json_offset"), qint32(m_jsonOffset));
    QJsonArray ptu;
    // The array is filled before it is inserted, because insert stores a copy and later additions
    // to ptu wouldn't reach obj.
    R7fmRecordPTU::serializePTUTable(m_vat, 7, ptu);
    obj.insert(QStringLiteral("ptu"), ptu);
    obj.insert(QStringLiteral("nip"), m_nip);
    obj.insert(QStringLiteral("inv_no"), m_inventoryNo);
    obj.insert(QStringLiteral("ser_no"), m_serialNo);
    obj.insert(QStringLiteral("currency"), m_currency);
    obj.insert(QStringLiteral("chksum"), m_checksum);
    obj.insert(QStringLiteral("postal_code"), m_postalCode);
    obj.insert(QStringLiteral("city"), m_city);
    obj.insert(QStringLiteral("street"), m_street);
    obj.insert(QStringLiteral("number"), m_number);
    obj.insert(QStringLiteral("room"), m_room);
    obj.insert(QStringLiteral("post"), m_post);
    obj.insert(QStringLiteral("name"), m_name);
    obj.insert(QStringLiteral("cpd"), m_cpdUrl);
    obj.insert(QStringLiteral("update"), m_updateUrl);
    return obj;
}

bool R7fmRecordFiscalize::fromJson(const QJsonObject &obj)
{
    // Of this class's own keys only "ptu" has to be present; for the others, a missing key yields
    // whatever jsonInt or jsonText returns for it.
    if (!R7fmRecordBase::fromJson(obj) || !r7fm::hasKeys(obj, { "ptu" }))
        return false;
    // The cast keeps the low 16 bits, so 65537 would be taken as 1.
    m_workMode = static_cast<unsigned short>(r7fm::jsonInt(obj, QStringLiteral("mode")));
    m_counterMode = static_cast<unsigned short>(r7fm::jsonInt(obj, QStringLiteral("counter_mode")));
    m_tlsOffset = static_cast<unsigned int>(r7fm::jsonInt(obj, QStringLiteral("tls_offset")));
    m_jsonOffset = static_cast<unsigned int>(r7fm::jsonInt(obj, QStringLiteral("json_offset")));
    m_nip = r7fm::jsonText(obj, QStringLiteral("nip"));
    m_inventoryNo = r7fm::jsonText(obj, QStringLiteral("inv_no"));
    m_serialNo = r7fm::jsonText(obj, QStringLiteral("ser_no"));
    m_currency = r7fm::jsonText(obj, QStringLiteral("currency"));
    m_checksum = r7fm::jsonText(obj, QStringLiteral("chksum"));
    m_postalCode = r7fm::jsonText(obj, QStringLiteral("postal_code"));
    m_city = r7fm::jsonText(obj, QStringLiteral("city"));
    m_street = r7fm::jsonText(obj, QStringLiteral("street"));
    m_number = r7fm::jsonText(obj, QStringLiteral("number"));
    m_room = r7fm::jsonText(obj, QStringLiteral("room"));
    m_post = r7fm::jsonText(obj, QStringLiteral("post"));
    m_name = r7fm::jsonText(obj, QStringLiteral("name"));
    m_cpdUrl = r7fm::jsonText(obj, QStringLiteral("cpd"));
    m_updateUrl = r7fm::jsonText(obj, QStringLiteral("update"));
    const QJsonValue ptu = obj.value(QStringLiteral("ptu"));
    // A "ptu" that isn't an array is refused with the VAT codes unchanged, but the fields above
    // have been replaced by then.
    if (!ptu.isArray())
        return false;
    R7fmRecordPTU::deserializePTUTable(m_vat, 7, ptu.toArray());
    return true;
}

QIODevice &operator>>(QIODevice &device, R7fmRecordFiscalize &record)
{
    using namespace r7fm;
    // The fields have fixed widths and no separators, so the reads must follow the stored order; a
    // changed width shifts every field after it.
    record.setNip(readText(device, 10));
    // The counter mode is stored ahead of the work mode. Both take one byte, so swapping them
    // would exchange the values without disturbing any later field.
    record.setCounterMode(static_cast<unsigned short>(readNumber(device, 1)));
    record.setWorkMode(static_cast<unsigned short>(readNumber(device, 1)));
    record.setInventoryNo(readText(device, 14));
    record.setSerialNo(readText(device, 11));
    record.setCurrency(readText(device, 3));
    // The table starts at byte 40 (10 + 1 + 1 + 14 + 11 + 3) and takes 7 * 2 = 14 bytes, which
    // puts the TLS offset at byte 54.
    for (int i = 0; i < 7; ++i)
        record.setVat(i, static_cast<unsigned short>(readNumber(device, 2)));
    record.setTlsOffset(static_cast<unsigned int>(readNumber(device, 4)));
    record.setJsonOffset(static_cast<unsigned int>(readNumber(device, 4)));
    // Follows the two 4-byte offsets, at byte 62.
    record.setChecksum(readDigest(device, 32));
    // The update URL comes before the CPD URL and has the wider field, 140 against 100. With the
    // 256 of the name, the address begins at 590.
    record.setUpdateUrl(readText(device, 140));
    record.setCpdUrl(readText(device, 100));
    record.setName(readText(device, 256));
    // The address is read in one call and must stay the last read. The setters after it only
    // distribute the texts, so their order is free.
    const AddressTexts a = readAddress(device);
    record.setPostalCode(a.postalCode);
    record.setCity(a.city);
    record.setPost(a.post);
    record.setStreet(a.street);
    record.setNumber(a.number);
    record.setRoom(a.room);
    return device;
}

QTextStream &operator<<(QTextStream &stream, const R7fmRecordFiscalize &record)
{
    stream << ">>BEGIN R7fmRecordFiscalize\n"
           << "  Work mode   : " << record.workMode() << "\n"
           << "  Currency    : " << record.currency() << "\n"
           << "  Bill counter: " << record.counterMode() << "\n"
           << "  NIP         : " << record.nip() << "\n"
           << "  Serial no   : " << record.serialNo() << "\n"
           << "  Inventory   : " << record.inventoryNo() << "\n"
           << "  Checksum    : " << record.checksum() << "\n";
    // The braces fill the address texts by position. They are all strings, so a swapped pair would
    // still compile and print under the wrong label.
    r7fm::dumpAddress(stream,
        { record.postalCode(), record.city(), record.post(), record.street(), record.number(), record.room() });
    stream << "  Name        : " << record.name() << "\n"
           << "  CPD URL     : " << record.cpdUrl() << "\n"
           << "  Update URL  : " << record.updateUrl() << "\n"
           << "  TLS Offset  : 0x" << QString::number(record.tlsOffset(), 16) << "\n"
           << "  JSON Offset : 0x" << QString::number(record.jsonOffset(), 16) << "\n";
    for (int i = 0; i < 7; ++i) {
        // 'A' + i is an int, which the stream would print as 65 for the first row; the conversion
        // to QChar makes it the letters A to G.
        stream << "  PTU " << QChar(QLatin1Char(char('A' + i))) << "       : "
               << bcdCalculus::Vat2Str(record.vat(i), false) << "\n";
    }
    // No line break follows the end mark, so the caller adds one before writing more.
    stream << "<<END R7fmRecordFiscalize";
    return stream;
}
