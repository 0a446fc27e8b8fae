#pragma once

#include "r7utils_export.h"

#include <QByteArray>
#include <QString>

// Turning device data into display text.
namespace R7Utils {

// Packed digits, two per byte, high nibble first; nibble v gives the character
// v + 47 ("0"-"9" for 1-10) and nibble 0 is a filler that is skipped. Reads
// byte i / 2 for every digit i below `digits`: the caller vouches for the size.
R7UTILS_EXPORT QString BarcodetoAscii(const unsigned char *bytes, int digits);
// As above, but a digit whose byte lies beyond the array reads as a filler;
// a negative count gives an empty text.
R7UTILS_EXPORT QString BarcodetoAscii(const QByteArray &bytes, int digits);

// value / 10^power with a decimal comma (power clamped to 0-9). A whole number
// loses its decimals unless keepZeros is set: 5000, 3 gives "5", 5250, 3 "5,250".
R7UTILS_EXPORT QString QuantityToValue(quint32 value, bool keepZeros, int power);

// "<first>.<second>" becomes "<second> <first>", the first piece optionally as
// the decimal value of its base-32 digits; "INV ALID" without a dot.
R7UTILS_EXPORT QString ReformatUniq(const QString &uniq, bool convert);

// Removes printer escapes (ESC and the character after it) and line feeds,
// which are kept or turned into blanks as asked.
R7UTILS_EXPORT QString RemoveESCAndNL(QString text, bool keepLineFeeds, bool lineFeedToBlank);

// Whether the printout text is a SHA-1 digest in hexadecimal form: exactly
// 40 hexadecimal digits once escapes, line feeds and outer blanks are gone.
R7UTILS_EXPORT bool SHADetect(QString text);

} // namespace R7Utils
