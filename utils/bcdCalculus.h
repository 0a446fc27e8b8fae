#pragma once

// Money functions on packed-BCD amounts: sums, the VAT contained in a gross
// amount, scaled multiplication and division with rounding, the text forms of
// amounts and VAT rates, and an amount in Polish words for invoices.
//
// Amounts carry two decimals (hundredths of the currency unit). A VAT rate code
// holds four BCD digits of the rate in hundredths of a percent (0x2300 is
// 23,00 %); 0xEEEE marks an exempt letter and 0xFFFF a letter not available.

#include "BcdCore.h"
#include "r7utils_export.h"

#include <QString>

namespace bcdCalculus {

// sum += amount (sign-extended); always 0.
R7UTILS_EXPORT int AmtExAddAmt(tBcdValEx *sum, const tBcdVal *amount);

// The VAT contained in a gross amount at a rate code, rounded half up to the
// hundredth (halves away from zero for negative grosses), and net = gross - VAT.
// Exempt, 0 % and codes that are not four BCD digits give VAT 0 and net = gross.
// Either output may be null.
R7UTILS_EXPORT void BFCalcVat2(tBcdVal *vat, tBcdVal *net, const tBcdVal &gross, quint16 code);
// The same for a 24-digit gross; both outputs become zero when the gross does
// not fit 12 digits.
R7UTILS_EXPORT void BFCalcVat2Ex(tBcdVal *vat, tBcdVal *net, const tBcdValEx &gross, quint16 code);
R7UTILS_EXPORT void BFCalcVat(tBcdVal *vat, tBcdVal *gross, quint16 code);
R7UTILS_EXPORT void BFCalcVatEx(tBcdVal *vat, tBcdValEx *gross, quint16 code);

// Rounded quotient (halves up). 1, with out untouched, when the division is
// refused (zero or negative operands) or the quotient does not fit 12 digits.
R7UTILS_EXPORT int ValDivRound(tBcdVal *out, const tBcdValEx *dividend, const tBcdValEx *divisor);
// a * b / 10^decimals rounded (halves toward plus infinity); a decimals of 24 or
// more leaves the product unscaled. 1, with out untouched, when it does not fit.
R7UTILS_EXPORT int ValMulRound(tBcdVal *out, const tBcdVal *a, const tBcdVal *b, quint8 decimals);

// The rate code as an amount with two decimals (0x2300 reads as 23,00).
R7UTILS_EXPORT void Vat2BCD(tBcdVal *out, quint16 code);
// "23,00", "N.A." or "ZW."; with strip set a trailing ",00" is dropped.
R7UTILS_EXPORT QString Vat2Str(quint16 code, bool strip);

// Text of an amount with the given decimals (low 8 bits, at most the digits of
// the value), a comma and no grouping: "-1234,50".
R7UTILS_EXPORT QString Bcd2AscStr(const tBcdVal *value, int decimals);
R7UTILS_EXPORT QString Bcd2AscExStr(const tBcdValEx *value, int decimals);
// Text of an amount with two decimals.
R7UTILS_EXPORT QString Val2Str(tBcdVal &value);

// True when the amount has no hundredths.
R7UTILS_EXPORT bool IsRound(tBcdVal *value);

// The amount in Polish words followed by the hundredths:
// "sto dwadzieścia trzy zł 45/100", "minus jeden zł 50/100".
R7UTILS_EXPORT QString BFAmtToVerbaly(const tBcdVal &amount, const QString &currency);

} // namespace bcdCalculus
