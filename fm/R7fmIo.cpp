/*
 * Turns bytes from a QIODevice and values from a QJsonObject into the fields of the fiscal-memory
 * records. The byte readers go through readAtMost and consume from the device's current position,
 * so callers must use them in stored order. None of them reports a short device: missing bytes
 * turn into zeros or a shorter text.
 */
#include "R7fmIo.h"

#include "R7fmText.h"

#include "BcdCore.h"

#include <QIODevice>
#include <QJsonValue>
#include <QTextStream>

#include <cstring>

namespace r7fm {

QByteArray readAtMost(QIODevice &device, qint64 width)
{
    QByteArray out;
    if (width <= 0)
        return out;
    // Read in bounded chunks: QIODevice::read(n) reserves n bytes up front, and a
    // width can come from an edited JSON file.
    constexpr qint64 chunk = 4096;
    while (out.size() < width) {
        // A width of 5000 asks for 4096 bytes and then 904. A partial delivery does not end the
        // loop, only an empty one does.
        const QByteArray part = device.read(qMin(chunk, width - out.size()));
        if (part.isEmpty())
            break;
        out.append(part);
    }
    return out;
}

quint64 readNumber(QIODevice &device, int width)
{
    const QByteArray bytes = readAtMost(device, width);
    if (bytes.size() != width)
        return 0;
    quint64 value = 0;
    // Most significant byte first: 01 2C gives 1 * 256 + 44 = 300.
    for (char c : bytes)
        value = (value << 8) | static_cast<quint8>(c);
    return value;
}

QString readText(QIODevice &device, int width)
{
    return textFrom1250(readAtMost(device, width));
}

QString readDigest(QIODevice &device, int width)
{
    QByteArray bytes = readAtMost(device, width);
    bytes.append(QByteArray(width - bytes.size(), '\0'));
    return QString::fromLatin1(bytes.toHex());
}

void readAmount(QIODevice &device, tBcdVal &amount)
{
    QByteArray bytes = readAtMost(device, sizeof(tBcdVal));
    bytes.append(QByteArray(int(sizeof(tBcdVal)) - bytes.size(), '\0'));
    tBcdVal stored;
    std::memcpy(&stored, bytes.constData(), sizeof(tBcdVal));
    assignAmount(amount, stored);
}

AddressTexts readAddress(QIODevice &device)
{
    AddressTexts a;
    a.postalCode = readText(device, 6);
    a.city = readText(device, 70);
    a.post = readText(device, 70);
    a.street = readText(device, 70);
    a.number = readText(device, 15);
    a.room = readText(device, 15);
    return a;
}

void dumpAddress(QTextStream &stream, const AddressTexts &a)
{
    stream << "  Postal code : " << a.postalCode << "\n"
           << "  Post        : " << a.post << "\n"
           << "  City        : " << a.city << "\n"
           << "  Street      : " << a.street << "\n"
           << "  Number      : " << a.number << "\n"
           << "  Room        : " << a.room << "\n";
}

void assignAmount(tBcdVal &field, const tBcdVal &value)
{
    // field and value must be different objects, because the clear comes before value is read.
    BcdClear(&field);
    BcdAdd(&field, &value);
}

int jsonInt(const QJsonObject &obj, const QString &key, int fallback)
{
    return obj.value(key).toInt(fallback);
}

QString jsonText(const QJsonObject &obj, const QString &key)
{
    return obj.value(key).toString();
}

quint64 jsonDecimal(const QJsonObject &obj, const QString &key)
{
    bool ok = false;
    // 64-bit values travel as text because a JSON number, held as a double, is exact only up to
    // 2^53.
    const quint64 value = obj.value(key).toString().toULongLong(&ok, 10);
    return ok ? value : 0;
}

bool hasKeys(const QJsonObject &obj, std::initializer_list<const char *> keys)
{
    // Presence is enough: a key holding null or the wrong type passes here and gets its default
    // when read.
    for (const char *key : keys) {
        if (!obj.contains(QLatin1String(key)))
            return false;
    }
    return true;
}

} // namespace r7fm
