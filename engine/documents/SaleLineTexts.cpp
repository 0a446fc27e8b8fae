/*
 * Turns stored VAT codes and scaled integer quantities into display text.
 */
#include "SaleLineTexts.h"

#include <cmath>

namespace SaleLineTexts {

QString vatText(const QVariant &value)
{
    if (value.isNull())
        return QString();
    const qlonglong vat = value.toLongLong();
    if (vat == -1)
        return QStringLiteral("TF");
    if (vat >= 0 && vat <= 6)
        return QString(QChar(char16_t(u'A' + vat)));
    return QString::number(vat);
}

QString quantityText(qint32 quantity, int div, bool *clamped)
{
    const int shown = shownQuantityDiv(div);
    if (clamped)
        *clamped = shown != div;
    // 1500 with exponent 3 reads "1.500"; 12345 with exponent 4 reads "1.2345", since decimals
    // grow beyond three when the exponent does.
    const double value = double(quantity) / std::pow(10.0, shown);
    return QStringLiteral("%1").arg(value, 0, 'f', qMax(3, shown));
}

} // namespace SaleLineTexts
