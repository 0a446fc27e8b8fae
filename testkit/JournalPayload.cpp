/*
 * Turns typed values into bytes appended to m_data, so the order of calls is the order of the
 * fields and nothing records an offset. Methods return the object for chaining. Texts are encoded
 * first and measured afterwards, so widths count bytes. Range checks sit in front of conversions
 * that would otherwise lose digits or characters unnoticed.
 */
#include "JournalPayload.h"

#include "BcdAmounts.h"

#include <QProcess>
#include <QTextCodec>
#include <QtGlobal>

namespace testkit {

namespace {

void putBigEndian(QByteArray &out, quint64 value, int width)
{
    for (int i = width - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// An exact fit gets no terminating NUL, and an empty text becomes a field of NULs. The text
// parameter serves only the error message.
QByteArray padded(const QByteArray &bytes, int width, const QString &text)
{
    if (width < 0 || bytes.size() > width)
        qFatal("testkit: text \"%s\" (%d bytes) does not fit a field of %d bytes", qPrintable(text),
               int(bytes.size()), width);
    return bytes + QByteArray(width - bytes.size(), '\0');
}

} // namespace

QByteArray encode1250(const QString &text)
{
    // Looked up once and kept; Qt owns codec objects, so it must not be deleted.
    static QTextCodec *const codec = QTextCodec::codecForName("Windows-1250");
    if (!codec)
        qFatal("testkit: the Windows-1250 text codec is not available");
    // Passing a state makes Qt count the characters it cannot convert. The check relies on that
    // count, as the output alone would not show a replacement.
    QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
    const QByteArray bytes = codec->fromUnicode(text.constData(), text.size(), &state);
    if (state.invalidChars != 0)
        qFatal("testkit: \"%s\" has a character outside Windows-1250", qPrintable(text));
    return bytes;
}

// An empty result is ambiguous for an empty text, because a successful run returns no bytes
// either.
QByteArray iconvTo1250(const QString &text)
{
    QProcess iconv;
    iconv.start(QStringLiteral("iconv"),
                { QStringLiteral("-f"), QStringLiteral("UTF-8"), QStringLiteral("-t"), QStringLiteral("WINDOWS-1250") });
    if (!iconv.waitForStarted())
        return {};
    iconv.write(text.toUtf8());
    // iconv reads until end of input; without closing the channel it would not exit and
    // waitForFinished() would run into its timeout.
    iconv.closeWriteChannel();
    if (!iconv.waitForFinished() || iconv.exitStatus() != QProcess::NormalExit || iconv.exitCode() != 0)
        return {};
    return iconv.readAllStandardOutput();
}

JournalPayload &JournalPayload::u8(quint8 value)
{
    m_data.append(char(value));
    return *this;
}

JournalPayload &JournalPayload::u16(quint16 value)
{
    putBigEndian(m_data, value, 2);
    return *this;
}

JournalPayload &JournalPayload::u32(quint32 value)
{
    putBigEndian(m_data, value, 4);
    return *this;
}

// Lowest byte first, unlike u32(): 0x12345678 becomes 78 56 34 12.
JournalPayload &JournalPayload::u32le(quint32 value)
{
    for (int i = 0; i < 4; ++i)
        m_data.append(char((value >> (8 * i)) & 0xFF));
    return *this;
}

JournalPayload &JournalPayload::date(quint32 seconds)
{
    return u32(seconds);
}

JournalPayload &JournalPayload::bcd6(qint64 units)
{
    // The qualification is needed: inside the class the plain name finds this member, not the free
    // function.
    m_data.append(testkit::bcd6(units));
    return *this;
}

JournalPayload &JournalPayload::bcd4(qint64 units)
{
    // Checked before the cut to four bytes, which would drop higher digits silently. Within the
    // range the cut is exact: -1 is 999999999999 in twelve digits and 99999999 in eight.
    if (units < -50000000 || units > 49999999)
        qFatal("testkit: %lld does not fit an 8-digit packed-BCD field", static_cast<long long>(units));
    // The low eight digits of the 12-digit ten's complement are the 8-digit one.
    m_data.append(testkit::bcd6(units).right(4));
    return *this;
}

JournalPayload &JournalPayload::bcd12(__int128 units)
{
    m_data.append(testkit::bcd12(units));
    return *this;
}

JournalPayload &JournalPayload::rateCode(int hundredthsOfPercent)
{
    if (hundredthsOfPercent < 0 || hundredthsOfPercent > 9999)
        qFatal("testkit: %d is not a VAT rate in hundredths of a percent", hundredthsOfPercent);
    quint16 code = 0;
    int rest = hundredthsOfPercent;
    // Takes decimal digits from the right and puts each into the next higher nibble: 525 gives 5,
    // 2, 5, 0 and so 0x0525. Codes with non-decimal nibbles, such as 0xEEEE, have to go through
    // u16().
    for (int shift = 0; shift < 16; shift += 4) {
        code |= quint16((rest % 10) << shift);
        rest /= 10;
    }
    return u16(code);
}

JournalPayload &JournalPayload::text1250(const QString &text, int width)
{
    m_data.append(padded(encode1250(text), width, text));
    return *this;
}

JournalPayload &JournalPayload::latin1(const QString &text, int width)
{
    // Has to come before toLatin1(), which replaces such characters instead of failing.
    for (const QChar c : text) {
        if (c.unicode() > 0xFF)
            qFatal("testkit: \"%s\" has a character outside Latin-1", qPrintable(text));
    }
    m_data.append(padded(text.toLatin1(), width, text));
    return *this;
}

JournalPayload &JournalPayload::bytes(const QByteArray &raw)
{
    m_data.append(raw);
    return *this;
}

JournalPayload &JournalPayload::zeros(int count)
{
    if (count < 0)
        qFatal("testkit: a negative count of zero bytes (%d)", count);
    m_data.append(QByteArray(count, '\0'));
    return *this;
}

} // namespace testkit
