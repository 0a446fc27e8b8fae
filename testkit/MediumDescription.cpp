/*
 * Writes a medium description as big-endian integers and fixed-width text fields, one after
 * another. The version decides which trailing fields are appended, so a newer layout extends the
 * older one without moving its fields.
 */
#include "MediumDescription.h"

#include <QtEndian>

namespace testkit {

namespace {

void appendText(QByteArray &out, const QByteArray &text, int width)
{
    out.append(text.left(width));
    out.append(QByteArray(width - qMin(width, text.size()), '\0'));
}

// The argument's type sets the field width, so changing a parameter type changes the layout.
template<typename T>
void appendBigEndian(QByteArray &out, T value)
{
    uchar bytes[sizeof(T)];
    qToBigEndian(value, bytes);
    out.append(reinterpret_cast<const char *>(bytes), int(sizeof(T)));
}

} // namespace

QByteArray mediumDescription(quint16 version, qint32 devtype, qint32 volid, const QByteArray &uniq, qint32 firstdoc,
                             const QByteArray &noEwid, const QByteArray &nip, quint16 workmode,
                             const QByteArray &softVersion)
{
    QByteArray out;
    appendBigEndian(out, version);
    appendBigEndian(out, devtype);
    appendBigEndian(out, volid);
    appendText(out, uniq, 14);
    appendBigEndian(out, firstdoc);
    // The base part is 2 + 4 + 4 + 14 + 4 = 28 bytes. This block adds 26, and the one for version
    // 5 another 64.
    if (version >= 4) {
        appendText(out, noEwid, 14);
        appendText(out, nip, 10);
        appendBigEndian(out, workmode);
    }
    if (version >= 5)
        appendText(out, softVersion, 64);
    return out;
}

} // namespace testkit
