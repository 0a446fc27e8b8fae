#pragma once

// Byte and JSON field helpers shared by the record classes: internal to r7fm.
// Device bytes are untrusted: every read is bounded by what the device holds.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <initializer_list>

class QIODevice;
class QTextStream;
struct tBcdVal;

namespace r7fm {

// Up to `width` bytes from the device; fewer when it ends. Never reserves more
// than the bytes actually delivered, whatever `width` is.
QByteArray readAtMost(QIODevice &device, qint64 width);

// A big-endian unsigned number of 1 to 8 bytes; 0 when not all bytes are present
// (the bytes that are present are consumed all the same).
quint64 readNumber(QIODevice &device, int width);

// A fixed-width text field: consumes `width` bytes (or what is left) and decodes
// them up to the first 0x00.
QString readText(QIODevice &device, int width);

// A raw digest of `width` bytes as lower-case hex; missing bytes read as zeros,
// so the text always has 2 * width digits.
QString readDigest(QIODevice &device, int width);

// A 6-byte amount: the field is cleared and the stored bytes (missing ones zero)
// are added to it with the packed-BCD addition.
void readAmount(QIODevice &device, tBcdVal &amount);

// The point-of-sale address as stored in the address and fiscalisation records:
// postal code 6, city 70, post-office town 70, street 70, number 15, room 15 bytes.
struct AddressTexts
{
    QString postalCode;
    QString city;
    QString post;
    QString street;
    QString number;
    QString room;
};
AddressTexts readAddress(QIODevice &device);
// Its dump lines, in the order postal code, post, city, street, number, room.
void dumpAddress(QTextStream &stream, const AddressTexts &address);

// Clears `field` and adds `value`: the one way every BCD field is set.
void assignAmount(tBcdVal &field, const tBcdVal &value);

// JSON values: an integer key whose value is not a number reads 0, a text key
// whose value is not a string reads empty, a decimal-text key that does not
// parse reads 0.
int jsonInt(const QJsonObject &obj, const QString &key, int fallback = 0);
QString jsonText(const QJsonObject &obj, const QString &key);
quint64 jsonDecimal(const QJsonObject &obj, const QString &key);
// True when every key is present.
bool hasKeys(const QJsonObject &obj, std::initializer_list<const char *> keys);

} // namespace r7fm
