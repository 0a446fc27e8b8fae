/*
 * Each function lays out the payload of one record on a temporary JournalPayload, which turns into
 * a QByteArray on return. The 6-byte record header is not included.
 */
#include "JournalConfigRecords.h"

#include "JournalPayload.h"

namespace testkit {
namespace config {

QByteArray vatRates(const std::array<quint16, 7> &codes)
{
    JournalPayload p;
    for (quint16 code : codes)
        p.u16(code);
    return p;
}

QByteArray currency(const QString &code)
{
    return JournalPayload().text1250(code, 3);
}

QByteArray programUpdate(const QString &nameAndVersion, const QByteArray &digest)
{
    // bytes() appends whatever length it gets, so a wrong digest size has to be caught here.
    if (digest.size() != 32)
        qFatal("testkit: a program digest is 32 bytes");
    return JournalPayload().text1250(nameAndVersion, 64).bytes(digest);
}

QByteArray address(const QStringList &fields)
{
    static const int widths[6] = {6, 70, 70, 70, 15, 15};
    JournalPayload p;
    // value(i) yields an empty string for a missing entry, which becomes a field of NULs, so the
    // payload is 246 bytes for a short list too.
    for (int i = 0; i < 6; ++i)
        p.text1250(fields.value(i), widths[i]);
    return p;
}

QByteArray sendSettings(const QString &command, quint32 first, quint32 second, quint8 last)
{
    return JournalPayload().text1250(command, 42).u32(first).u32(second).u8(last);
}

QByteArray qrCodes(quint8 enabled, qint64 amount)
{
    return JournalPayload().u8(enabled).bcd6(amount);
}

} // namespace config
} // namespace testkit
