#pragma once

#include <QByteArray>
#include <QString>

namespace testkit {

// Builds the payload of a journal record field by field: big-endian numbers,
// ten's-complement packed-BCD amounts, NUL-padded fixed-width texts. A value
// that does not fit its field is a mistake in the test and stops it (qFatal);
// nothing is ever cut, wrapped or written as '?'.
//
// Deliberately independent of the journal parser: it includes nothing of
// protmem/, so a misread layout cannot agree with itself.
class JournalPayload
{
public:
    JournalPayload &u8(quint8 value);
    JournalPayload &u16(quint16 value);
    JournalPayload &u32(quint32 value);
    JournalPayload &u32le(quint32 value);
    // A point in time as seconds since 2000-01-01 00:00 UTC (see secondsSince2000).
    JournalPayload &date(quint32 seconds);

    // Amounts in units of the field's last digit (hundredths for money).
    JournalPayload &bcd6(qint64 units);   // 12 digits, -5*10^11 .. 5*10^11-1
    JournalPayload &bcd4(qint64 units);   // 8 digits, -5*10^7 .. 5*10^7-1
    JournalPayload &bcd12(__int128 units); // 24 digits
    // A VAT rate code: four packed-BCD digits of the rate, 2300 giving 0x2300.
    JournalPayload &rateCode(int hundredthsOfPercent);

    // Windows-1250 text padded with NULs to width bytes.
    JournalPayload &text1250(const QString &text, int width);
    // Latin-1 text padded with NULs to width bytes.
    JournalPayload &latin1(const QString &text, int width);
    JournalPayload &bytes(const QByteArray &raw);
    JournalPayload &zeros(int count);

    const QByteArray &data() const { return m_data; }
    int size() const { return int(m_data.size()); }
    operator QByteArray() const { return m_data; }

private:
    QByteArray m_data;
};

// The Windows-1250 bytes of a text; stops the test when a character has no
// Windows-1250 form.
QByteArray encode1250(const QString &text);

// The same bytes made by the iconv program instead of Qt, as an independent
// reference; empty when iconv failed.
QByteArray iconvTo1250(const QString &text);

} // namespace testkit
