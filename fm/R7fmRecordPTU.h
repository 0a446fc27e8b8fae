#pragma once

#include "R7fmRecordBase.h"

#include <QJsonArray>

class QIODevice;
class QTextStream;

// A change of the VAT rates: seven rate codes, letters A to G. A code holds the
// rate as four packed-BCD digits (0x2300 is 23,00 %); 0xEEEE is exempt, 0xFFFF
// a letter not available.
class R7FM_EXPORT R7fmRecordPTU : public R7fmRecordBase
{
public:
    R7fmRecordPTU();
    R7fmRecordPTU(const R7fmRecordPTU &other);
    // Copies the rate codes; the target keeps its own record type.
    R7fmRecordPTU &operator=(const R7fmRecordPTU &other);

    // Letter index 0..6, unchecked.
    unsigned short vat(int i) const;
    void setVat(int i, const unsigned short &code);

    QJsonObject toJson() const override;
    bool fromJson(const QJsonObject &obj) override;

    // Appends codes[0..6] as lower-case hex texts without leading zeros.
    static void serializePTUTable(const unsigned short *codes, int count, QJsonArray &out);
    // Parses the elements as hex into codes[0..count-1], stopping at the first one
    // that does not parse; codes without an element keep their values.
    static void deserializePTUTable(unsigned short *codes, int count, const QJsonArray &in);

private:
    unsigned short m_vat[7] = {};
};

R7FM_EXPORT QIODevice &operator>>(QIODevice &device, R7fmRecordPTU &record);
R7FM_EXPORT QTextStream &operator<<(QTextStream &stream, const R7fmRecordPTU &record);
