/*
 * Turns a rate code into its Polish report label: toStringShort settles 0xFFFF first, then
 * rateLabel handles 0xEEEE and reads the high byte as whole percent, the low byte as the fraction.
 */
#include "VatRate.h"

namespace {

// The value of one packed-BCD byte as the rate label reads it.
int byteValue(quint8 byte)
{
    const int high = byte >> 4;
    const int low = byte & 0x0F;
    // 0x1C reads as 0, yet 0xA5 reads as 105.
    if (byte < 0xA0 && low > 9)
        return 0;
    return 10 * high + low;
}

} // namespace

VatRate::VatRate() = default;

VatRate::VatRate(quint16 code)
    : code(code)
{
}

QString VatRate::toStringShort(bool withPercent, bool compact) const
{
    Q_UNUSED(withPercent)
    Q_UNUSED(compact)
    if (code == notInUse)
        return QStringLiteral("Nieaktywna");
    return rateLabel(code);
}

QString VatRate::rateLabel(quint16 code)
{
    if (code == exempt)
        return QStringLiteral("Zwolniona");
    const auto low = quint8(code & 0xFF);
    QString label = QString::number(byteValue(quint8(code >> 8)));
    // 0x2300 gives "23%", 0x0805 gives "8,05%".
    if (low != 0)
        label += QLatin1Char(',') + QStringLiteral("%1").arg(byteValue(low), 2, 10, QLatin1Char('0'));
    return label + QLatin1Char('%');
}
