#pragma once

#include "r7kengine_export.h"

#include <QString>
#include <QVariant>

// How a sale line's VAT rate and quantity read, wherever a line is shown:
// the sale-line list (its delegate and proxy) and the sale-lines report must
// print the same text for the same stored value.
namespace SaleLineTexts {

// The largest divisor exponent shown; device data may carry anything.
constexpr int kMaxQuantityDiv = 9;

// A VAT rate index as its letter ('A' + n), -1 as "TF"; a number outside
// -1..6 as the number itself; a null value as an empty text.
R7KENGINE_EXPORT QString vatText(const QVariant &value);

// quantity / 10^div with max(3, div) decimals and a point; div outside
// 0-9 counts as 9 (*clamped tells so).
R7KENGINE_EXPORT QString quantityText(qint32 quantity, int div, bool *clamped = nullptr);

// The divisor exponent the texts use for a stored one.
constexpr int shownQuantityDiv(int div)
{
    return div < 0 || div > kMaxQuantityDiv ? kMaxQuantityDiv : div;
}

} // namespace SaleLineTexts
