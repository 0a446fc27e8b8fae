#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QVector>
#include <QtGlobal>

// One field of a device frame: a name, a value as text, and its type letter
// ('B', 'V', 'L' numbers, 'S' text, 'K', 'N', 'Q' packed values as hex text).
// Printer text-frame fields are all 'S'.
struct DeviceFrameField
{
    QString name;
    QString value;
    QChar type;
};

// A request frame of the device's own protocol that carries FSP over TCP, and
// the reply fields that answer it: variant 0 the printer text frame, variant 1
// the cash-register frame. The FSP client keeps its own codec of both so that
// it depends on neither protocol library; fields always travel unscrambled.
class DeviceFrame
{
public:
    static constexpr int TextVariant = 0;
    static constexpr int CashVariant = 1;

    DeviceFrame(int variant, quint16 token, const QString &command);
    explicit DeviceFrame(int variant);

    void addField(const QString &name, const QString &value, QChar type);
    // The frame's bytes; empty when it cannot be built (a number that does not
    // convert or is out of range, a bad hex value, an unknown variant).
    QByteArray encode() const;
    // Reads one whole frame into the reply fields: 0, 2 (short), 3 (unknown
    // field type or malformed) or 6 (checksum).
    int decode(const QByteArray &frame);

    bool hasReplyField(const QString &name) const;
    QString replyField(const QString &name) const;
    const QVector<DeviceFrameField> &replyFields() const { return m_reply; }
    void setReplyFields(const QVector<DeviceFrameField> &fields) { m_reply = fields; m_answered = true; }
    bool answered() const { return m_answered; }

    int variant() const { return m_variant; }
    quint16 token() const { return m_token; }
    quint16 flags() const { return m_flags; }
    // The command name, or in variant 1 the code word as decimal text.
    QString command() const { return m_command; }
    // Variant 0: the error number of a "?n" field (0 when none).
    int errorCode() const { return m_error; }

private:
    QByteArray encodeCash() const;
    QByteArray encodeText() const;
    int decodeCash(const QByteArray &frame);
    int decodeText(const QByteArray &frame);

    int m_variant;
    quint16 m_token = 0;
    quint16 m_flags = 0;
    QString m_command;
    int m_error = 0;
    QVector<DeviceFrameField> m_request;
    QVector<DeviceFrameField> m_reply;
    bool m_answered = false;
};

namespace r7fsp {

// A frame start held this long without its end is dropped: the largest FSP
// chunk frame is about 2.1 KB, so no real frame comes near it.
constexpr int MaxHeldFrame = 16 * 1024;
// Without a frame start, more than this many bytes are noise and dropped.
constexpr int MaxNoise = 0x8000;

quint16 crc16Xmodem(const char *data, int size);
// Decodes hex text of either case; false for an odd count or any other character.
bool strictFromHex(const QByteArray &text, QByteArray &bytes);

} // namespace r7fsp

// Each takes the next complete frame out of the receive buffer, or returns
// nothing and leaves what may still become one.
QByteArray extractCashFrame(QByteArray &buffer);
QByteArray extractTextFrame(QByteArray &buffer);
