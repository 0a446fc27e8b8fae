#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// One FSP v2 packet: a 12-byte big-endian header and up to 1024 bytes of data
// plus extra data. Requests and replies are checksummed differently (a request
// adds its length to the sum, a device's reply does not), so encoding always
// writes a request and decoding always checks a reply.
class FSPPacket
{
public:
    static constexpr int HeaderSize = 12;
    static constexpr int MaxSpace = 1024;
    static constexpr int MaxPacket = HeaderSize + MaxSpace;

    quint8 command = 0;
    quint8 checksum = 0;
    quint16 key = 0;
    quint16 sequence = 0;
    quint16 dataLength = 0;
    quint32 position = 0;
    quint16 extraLength = 0;
    QByteArray buffer; // data bytes, then extra bytes

    // Appends the text (Latin-1, one byte a character) and a zero byte as data;
    // 3 when text length plus the data already held is over 1024.
    int setName(const QString &text);
    // The request on the wire, checksum filled in; 3 when data plus extra data is over 1024.
    int toBytes(QByteArray &out) const;
    int appendTo(QByteArray &out) const;
    // Decodes a received reply: 0, 1 (length out of range) or 2 (checksum).
    int fromBytes(const char *bytes, int count);

    // Big-endian number at that offset of the buffer; 0 when fewer than four bytes remain there.
    quint32 readU32(int offset) const;
    QByteArray data() const { return buffer.left(dataLength); }

    static quint8 foldSum(quint32 sum) { return static_cast<quint8>((sum + (sum >> 8)) & 0xFF); }
};

namespace r7fsp {
// The same reading rule over any byte array.
quint32 readU32(const QByteArray &bytes, int offset);
// Lower-case hex of the bytes, for trace lines.
QString hexText(const QByteArray &bytes);
} // namespace r7fsp

namespace r7fsp {
// The reply carries the request's sequence number (its low three bits are the device's).
bool sameSequence(const FSPPacket &request, const FSPPacket &reply);
// The whole acceptance test: sequence, command (or an error reply), and the
// position for the commands that name one.
bool acceptsReply(const FSPPacket &request, const FSPPacket &reply);
} // namespace r7fsp
