/*
 * Builds payloads for text, mark and settings records, mostly as one chain of JournalPayload calls
 * whose order is the file order. Fixed-width fields keep later offsets constant even when a text
 * is empty, while textBlock grows with its input. Nothing is shared between the functions, and the
 * record code isn't part of what they return.
 */
#include "JournalTextRecords.h"

#include "JournalPayload.h"

namespace testkit {
namespace records {

QByteArray freeLine(const QString &text, const QString &second, quint32 number)
{
    return JournalPayload().text1250(text, 57).text1250(second, 57).u32(number);
}

QByteArray taxNumber(const QString &nip)
{
    return JournalPayload().text1250(nip, 10);
}

QByteArray byteMark(quint8 value)
{
    return JournalPayload().u8(value);
}

QByteArray setHeader(const QString &name, const QString &code)
{
    return JournalPayload().text1250(name, 40).text1250(code, 13);
}

QByteArray cardNumber(const QString &number)
{
    return JournalPayload().text1250(number, 41);
}

QByteArray separator()
{
    return QByteArray();
}

QByteArray number32(quint32 value)
{
    return JournalPayload().u32(value);
}

// The mark is used in layouts 1 and 2 only. For the texts "AB" and "C", layout 0 gives 2 + 3 + 2 =
// 7 bytes and the other layouts 1 + 3 + 2 = 6.
QByteArray textBlock(const QStringList &texts, int layout, quint8 mark)
{
    JournalPayload p;
    if (layout == 0)
        p.u16(quint16(texts.size()));
    else
        p.u8(mark);
    for (const QString &text : texts)
        p.bytes(encode1250(text)).u8(0);
    return p;
}

QByteArray route(quint16 code, const QString &text, quint8 first)
{
    // The code only selects the width and isn't written. A code other than 0xE0 and 0xE3 gets 244,
    // so 0xE1 gives 1 + 244 = 245 bytes.
    const int width = code == 0xE0 ? 560 : code == 0xE3 ? 120 : 244;
    return JournalPayload().u8(first).text1250(text, width);
}

QByteArray port(const QString &name, const QString &text)
{
    return JournalPayload().text1250(name, 20).text1250(text, 300);
}

QByteArray signature(const QByteArray &bytes)
{
    // Cutting comes first, so the padding length below can't go negative; empty input gives 256
    // zeros.
    QByteArray out = bytes.left(256);
    out.append(QByteArray(256 - out.size(), '\0'));
    return out;
}

QByteArray vatRates(const std::array<quint16, 7> &codes)
{
    JournalPayload p;
    for (quint16 code : codes)
        p.u16(code);
    return p;
}

QByteArray dateChange(quint32 oldSeconds, quint32 newSeconds)
{
    return JournalPayload().date(oldSeconds).date(newSeconds);
}

QByteArray fixedText(const QString &text, int width)
{
    return JournalPayload().text1250(text, width);
}

QByteArray program(const QString &name, const QByteArray &sum32)
{
    // The sum is forced to 32 bytes, which keeps the payload at 64 + 32 = 96.
    QByteArray sum = sum32.left(32);
    sum.append(QByteArray(32 - sum.size(), '\0'));
    return JournalPayload().text1250(name, 64).bytes(sum);
}

QByteArray address(const QStringList &six)
{
    static const int widths[] = {6, 70, 70, 70, 15, 15};
    JournalPayload p;
    // Missing entries are written as empty fields, so a short list still gives 6 + 3 * 70 + 2 * 15
    // = 246 bytes. Entries past the sixth are ignored.
    for (int k = 0; k < 6; ++k)
        p.text1250(k < six.size() ? six.at(k) : QString(), widths[k]);
    return p;
}

QByteArray sendSettings(const QString &command, quint32 state, quint32 webApi, quint8 mask)
{
    return JournalPayload().text1250(command, 42).u32(state).u32(webApi).u8(mask);
}

} // namespace records
} // namespace testkit
