/*
 * Decodes a big-endian medium description from a device and converts it to and from JSON. The
 * byte-array constructor wraps its input in a buffer and hands it to the stream operator, so both
 * binary routes share one decoder. That decoder takes a fixed head first, and the version found
 * there decides which further blocks are read. On the JSON side the small helpers turn absent or
 * mistyped members into defaults.
 */
#include "R7KELTravekDat.h"

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QJsonValue>
#include <QtEndian>

#include <cmath>

namespace {

// Reads exactly size bytes, zero-filling what the device no longer has.
QByteArray readPadded(QIODevice &device, int size)
{
    QByteArray bytes = device.read(size);
    // A failed read also gives an empty array, so it is padded like an early end: with 10 of 26
    // bytes left, 16 zeros are added.
    if (bytes.size() < size)
        bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

QString latin1(const QByteArray &bytes, int offset, int size)
{
    // The explicit size carries the conversion past NULs; the caller must keep offset + size
    // within the array.
    return QString::fromLatin1(bytes.constData() + offset, size);
}

// The whole-number value of a JSON member, or the fallback when it is
// missing or not a whole number.
bool wholeNumber(const QJsonObject &object, const QString &key, qint64 *value)
{
    const QJsonValue member = object.value(key);
    if (!member.isDouble())
        return false;
    const double number = member.toDouble();
    // Below this bound, just under 2^53, a double holds whole numbers exactly and the cast cannot
    // overflow: 12.0 passes, 12.5 does not.
    if (!std::isfinite(number) || std::floor(number) != number || std::fabs(number) > 9.0e15)
        return false;
    *value = qint64(number);
    return true;
}

qint64 wholeNumberOr(const QJsonObject &object, const QString &key, qint64 fallback)
{
    qint64 value = fallback;
    return wholeNumber(object, key, &value) ? value : fallback;
}

QString stringOf(const QJsonObject &object, const QString &key)
{
    const QJsonValue member = object.value(key);
    return member.isString() ? member.toString() : QString();
}

} // namespace

R7KELTravekDat::R7KELTravekDat(const QByteArray &bytes)
{
    if (bytes.size() < minimumSize)
        return;
    QBuffer buffer;
    // QBuffer ignores setData while open, so the data goes in first.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    buffer >> *this;
}

QIODevice &operator>>(QIODevice &device, R7KELTravekDat &description)
{
    // A description cut below the part every version has is no description:
    // reading zeros there would make a volume identifier 0 look valid.
    const QByteArray head = device.read(R7KELTravekDat::minimumSize);
    if (head.size() < R7KELTravekDat::minimumSize)
        return device;
    // The fields are packed as 2 + 4 + 4 + 14 + 4 = 28 bytes; qFromBigEndian accepts their
    // unaligned addresses.
    const auto *bytes = reinterpret_cast<const uchar *>(head.constData());
    description.version = qFromBigEndian<quint16>(bytes);
    description.devtype = qFromBigEndian<qint32>(bytes + 2);
    description.volid = qFromBigEndian<qint32>(bytes + 6);
    description.uniq = latin1(head, 10, 14);
    description.firstdoc = qFromBigEndian<qint32>(bytes + 24);
    // For lower versions these members keep their earlier values, which matters when an object is
    // reused.
    if (description.version >= 4) {
        const QByteArray more = readPadded(device, 26);
        description.no_ewid = latin1(more, 0, 14);
        description.nip = latin1(more, 14, 10);
        description.workmode = qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(more.constData()) + 24);
    }
    // Version 5 has passed the branch above too, so its 64 bytes start at offset 28 + 26 = 54.
    if (description.version >= 5)
        description.soft_version = latin1(readPadded(device, 64), 0, 64);
    return device;
}

QJsonObject R7KELTravekDat::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("workmode"), int(workmode));
    // An unset volid goes out as -1 and comes back as -1, so an invalid description stays invalid.
    object.insert(QStringLiteral("volid"), volid);
    object.insert(QStringLiteral("version"), int(version));
    object.insert(QStringLiteral("devtype"), devtype);
    object.insert(QStringLiteral("firstdoc"), firstdoc);
    object.insert(QStringLiteral("soft_version"), soft_version);
    object.insert(QStringLiteral("no_ewid"), no_ewid);
    object.insert(QStringLiteral("uniq"), uniq);
    object.insert(QStringLiteral("nip"), nip);
    return object;
}

bool R7KELTravekDat::fromJson(const QJsonObject &object)
{
    // Only presence is tested: a version stored as text passes and becomes 0, and success does not
    // imply isValid().
    if (!object.contains(QStringLiteral("version")) || !object.contains(QStringLiteral("workmode")))
        return false;
    workmode = quint16(wholeNumberOr(object, QStringLiteral("workmode"), 0));
    // Without a volume identifier this is not the description of a volume.
    volid = qint32(wholeNumberOr(object, QStringLiteral("volid"), -1));
    version = quint16(wholeNumberOr(object, QStringLiteral("version"), 0));
    devtype = qint32(wholeNumberOr(object, QStringLiteral("devtype"), 0));
    firstdoc = qint32(wholeNumberOr(object, QStringLiteral("firstdoc"), 0));
    // A missing or non-string member clears the old text.
    soft_version = stringOf(object, QStringLiteral("soft_version"));
    no_ewid = stringOf(object, QStringLiteral("no_ewid"));
    uniq = stringOf(object, QStringLiteral("uniq"));
    nip = stringOf(object, QStringLiteral("nip"));
    return true;
}
