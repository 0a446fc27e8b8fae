/*
 * Holds seven VAT rate codes and converts them between a binary device, JSON and a text dump. The
 * JSON methods leave the table itself to two static helpers, which take a plain array and so need
 * no record. In JSON the codes are hex texts, on the device two-byte numbers.
 */
#include "R7fmRecordPTU.h"

#include "R7fmIo.h"

#include "bcdCalculus.h"

#include <QIODevice>
#include <QTextStream>

#include <algorithm>

R7fmRecordPTU::R7fmRecordPTU()
    : R7fmRecordBase(R7fm::recPTU)
{
}

R7fmRecordPTU::R7fmRecordPTU(const R7fmRecordPTU &other)
    : R7fmRecordBase(other)
{
    // The base copy above brings the record type along, whereas the assignment operator below
    // copies the codes and nothing else.
    std::copy(std::begin(other.m_vat), std::end(other.m_vat), std::begin(m_vat));
}

R7fmRecordPTU &R7fmRecordPTU::operator=(const R7fmRecordPTU &other)
{
    std::copy(std::begin(other.m_vat), std::end(other.m_vat), std::begin(m_vat));
    return *this;
}

unsigned short R7fmRecordPTU::vat(int i) const
{
    return m_vat[i];
}

void R7fmRecordPTU::setVat(int i, const unsigned short &code)
{
    m_vat[i] = code;
}

QJsonObject R7fmRecordPTU::toJson() const
{
    QJsonObject obj = R7fmRecordBase::toJson();
    obj.insert(QStringLiteral("class"), QStringLiteral("b4b29d80"));
    QJsonArray ptu;
    // The hex text shows the BCD digits as they are: 0x2300 becomes "2300" and 0x0800 becomes
    // "800".
    serializePTUTable(m_vat, 7, ptu);
    obj.insert(QStringLiteral("ptu"), ptu);
    return obj;
}

bool R7fmRecordPTU::fromJson(const QJsonObject &obj)
{
    if (!R7fmRecordBase::fromJson(obj) || !r7fm::hasKeys(obj, { "ptu" }))
        return false;
    const QJsonValue ptu = obj.value(QStringLiteral("ptu"));
    if (!ptu.isArray())
        return false;
    // The result is true even when the array is short or holds a bad element; letters not reached
    // keep their earlier codes.
    deserializePTUTable(m_vat, 7, ptu.toArray());
    return true;
}

void R7fmRecordPTU::serializePTUTable(const unsigned short *codes, int count, QJsonArray &out)
{
    Q_UNUSED(count) // every table has seven letters
    for (int i = 0; i < 7; ++i)
        out.append(QString::number(codes[i], 16));
}

void R7fmRecordPTU::deserializePTUTable(unsigned short *codes, int count, const QJsonArray &in)
{
    const int n = std::min(count, int(in.size()));
    for (int i = 0; i < n; ++i) {
        bool ok = false;
        // A JSON number yields an empty text here and fails to parse, as does a value above ffff,
        // so the codes must be given as strings.
        const unsigned short code = in.at(i).toString().toUShort(&ok, 16);
        if (!ok)
            return;
        codes[i] = code;
    }
}

QIODevice &operator>>(QIODevice &device, R7fmRecordPTU &record)
{
    for (int i = 0; i < 7; ++i)
        record.setVat(i, static_cast<unsigned short>(r7fm::readNumber(device, 2)));
    return device;
}

QTextStream &operator<<(QTextStream &stream, const R7fmRecordPTU &record)
{
    stream << ">>BEGIN R7fmRecordPTU\n";
    for (int i = 0; i < 7; ++i) {
        stream << "  PTU " << QChar(QLatin1Char(char('A' + i))) << "       : "
               << bcdCalculus::Vat2Str(record.vat(i), false) << "\n";
    }
    stream << "<<END R7fmRecordPTU";
    return stream;
}
