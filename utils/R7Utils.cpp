#include "R7Utils.h"

#include <QStringList>

namespace R7Utils {

namespace {

const QChar kEscape(27);
const QChar kLineFeed(10);

void appendDigit(QString &text, unsigned nibble)
{
    if (nibble != 0)
        text += QChar(char16_t(nibble + 47));
}

QString removeEscapes(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == kEscape) {
            ++i; // the escaped character goes too; a final escape goes alone
            continue;
        }
        out += text.at(i);
    }
    return out;
}

// Digit value of a base-32 character: "0"-"9", then "A"-"V"; anything else is 0.
quint64 base32Digit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'V')
        return u - 'A' + 10;
    return 0;
}

} // namespace

QString BarcodetoAscii(const unsigned char *bytes, int digits)
{
    QString text;
    if (!bytes || digits <= 0)
        return text;
    for (int i = 0; i < digits; ++i) {
        const unsigned char b = bytes[i / 2];
        appendDigit(text, i % 2 == 0 ? b >> 4 : b & 0x0F);
    }
    return text;
}

QString BarcodetoAscii(const QByteArray &bytes, int digits)
{
    QString text;
    if (digits <= 0)
        return text;
    // Digits past the last byte would read fillers only.
    const int available = qMin(digits, bytes.size() * 2);
    for (int i = 0; i < available; ++i) {
        const auto b = static_cast<unsigned char>(bytes.at(i / 2));
        appendDigit(text, i % 2 == 0 ? b >> 4 : b & 0x0F);
    }
    return text;
}

QString QuantityToValue(quint32 value, bool keepZeros, int power)
{
    power = qBound(0, power, 9);
    quint32 scale = 1;
    for (int i = 0; i < power; ++i)
        scale *= 10;
    const quint32 whole = value / scale;
    const quint32 fraction = value % scale;
    // A whole quantity drops its decimals and the comma, never digits before it.
    if (power == 0 || (fraction == 0 && !keepZeros))
        return QString::number(whole);
    return QString::number(whole) + QLatin1Char(',') + QStringLiteral("%1").arg(fraction, power, 10, QLatin1Char('0'));
}

QString ReformatUniq(const QString &uniq, bool convert)
{
    const QStringList pieces = uniq.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (pieces.size() < 2)
        return QStringLiteral("INV ALID");
    QString first = pieces.at(0);
    if (convert) {
        const QString digits = first.trimmed().left(8);
        quint64 sum = 0;
        for (int i = 0; i < 8; ++i) {
            const quint64 digit = i < digits.size() ? base32Digit(digits.at(i)) : 0;
            sum += digit << (5 * (7 - i));
        }
        first = QStringLiteral("%1").arg(sum, 10, 10, QLatin1Char('0'));
    }
    return pieces.at(1) + QLatin1Char(' ') + first;
}

QString RemoveESCAndNL(QString text, bool keepLineFeeds, bool lineFeedToBlank)
{
    text = removeEscapes(text);
    if (!keepLineFeeds) {
        if (lineFeedToBlank)
            text.replace(kLineFeed, QLatin1Char(' '));
        else
            text.remove(kLineFeed);
    }
    return text;
}

bool SHADetect(QString text)
{
    text = removeEscapes(text);
    text.remove(kLineFeed);
    const QByteArray latin1 = text.trimmed().toLatin1();
    // fromHex turns an odd digit count into a leading half byte, which would
    // let 39 digits pass as 20 bytes: the digits themselves must make 20 bytes.
    int digits = 0;
    for (const char c : latin1) {
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
            ++digits;
    }
    return digits == 40 && QByteArray::fromHex(latin1).size() == 20;
}

} // namespace R7Utils
