/*
 * Converts packets to and from bytes, with a fixed header followed by data and then extra data,
 * and decides whether a reply belongs to a request. dataLength and extraLength say how the one
 * buffer is split. Numbers go high byte first, unlike in the device frames that carry them.
 */
#include "FSPPacket.h"

#include "FspResult.h"

namespace {

void putU16(char *p, quint16 v)
{
    p[0] = static_cast<char>(v >> 8);
    p[1] = static_cast<char>(v);
}

void putU32(char *p, quint32 v)
{
    p[0] = static_cast<char>(v >> 24);
    p[1] = static_cast<char>(v >> 16);
    p[2] = static_cast<char>(v >> 8);
    p[3] = static_cast<char>(v);
}

quint16 getU16(const uchar *p)
{
    return static_cast<quint16>((p[0] << 8) | p[1]);
}

quint32 getU32(const uchar *p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

} // namespace

int FSPPacket::setName(const QString &text)
{
    if (text.size() + int(dataLength) > MaxSpace)
        return r7fsp::DataTooLong;
    QByteArray bytes = text.toLatin1();
    bytes.append('\0');
    // Inserting at dataLength puts the name after existing data but ahead of any extra data.
    buffer.insert(qMin(int(dataLength), buffer.size()), bytes);
    dataLength = static_cast<quint16>(dataLength + bytes.size());
    return r7fsp::Ok;
}

int FSPPacket::toBytes(QByteArray &out) const
{
    out.clear();
    return appendTo(out);
}

// Writes after whatever out already holds, and leaves out untouched when the payload is too long.
int FSPPacket::appendTo(QByteArray &out) const
{
    const int payload = int(dataLength) + int(extraLength);
    if (payload > MaxSpace)
        return r7fsp::DataTooLong;
    const int start = out.size();
    out.resize(start + HeaderSize + payload);
    char *p = out.data() + start;
    p[0] = static_cast<char>(command);
    p[1] = 0;
    putU16(p + 2, key);
    putU16(p + 4, sequence);
    putU16(p + 6, dataLength);
    putU32(p + 8, position);
    // A buffer shorter than its stated lengths goes out zero-filled rather than
    // reading past it.
    const int have = qMin(payload, buffer.size());
    memcpy(p + HeaderSize, buffer.constData(), size_t(have));
    memset(p + HeaderSize + have, 0, size_t(payload - have));

    // The sum starts from the packet size and is taken while the checksum byte is still 0.
    // fromBytes starts its sum from 0 instead.
    quint32 sum = quint32(HeaderSize + payload);
    for (int i = 0; i < HeaderSize + payload; ++i)
        sum += static_cast<uchar>(p[i]);
    p[1] = static_cast<char>(foldSum(sum));
    return r7fsp::Ok;
}

int FSPPacket::fromBytes(const char *bytes, int count)
{
    const unsigned payload = static_cast<unsigned>(count - HeaderSize);
    if (count < HeaderSize || payload > unsigned(MaxSpace))
        return r7fsp::MalformedFrame;
    const auto *u = reinterpret_cast<const uchar *>(bytes);
    quint32 sum = 0;
    for (int i = 0; i < count; ++i) {
        if (i != 1)
            sum += u[i];
    }
    if (foldSum(sum) != u[1])
        return r7fsp::BadChecksum;
    const quint16 len = getU16(u + 6);
    // The members are set only after this last check, so a rejected packet leaves the object as it
    // was.
    if (len > payload)
        return r7fsp::MalformedFrame;
    command = u[0];
    checksum = u[1];
    key = getU16(u + 2);
    sequence = getU16(u + 4);
    dataLength = len;
    position = getU32(u + 8);
    // Whatever follows the stated data counts as extra: a payload of 10 with a length of 6 leaves
    // 4.
    extraLength = static_cast<quint16>(payload - len);
    buffer = QByteArray(bytes + HeaderSize, int(payload));
    return r7fsp::Ok;
}

quint32 FSPPacket::readU32(int offset) const
{
    return r7fsp::readU32(buffer, offset);
}

namespace r7fsp {

quint32 readU32(const QByteArray &bytes, int offset)
{
    // Comparing with size - 4 avoids the overflow that offset + 4 could cause. A result of 0 may
    // also be a stored zero.
    if (offset < 0 || bytes.size() < 4 || offset > bytes.size() - 4)
        return 0;
    return getU32(reinterpret_cast<const uchar *>(bytes.constData()) + offset);
}

QString hexText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

} // namespace r7fsp

namespace r7fsp {

bool sameSequence(const FSPPacket &request, const FSPPacket &reply)
{
    // The reply's low three bits are ignored: 0x1233 answers 0x1230. The request's own low bits
    // must be clear to match.
    return (reply.sequence & 0xFFF8) == request.sequence;
}

bool acceptsReply(const FSPPacket &request, const FSPPacket &reply)
{
    if (!sameSequence(request, reply))
        return false;
    if (reply.command != request.command && reply.command != CmdError)
        return false;
    // Only the commands listed here need the same position back, and for them this applies to an
    // error reply too.
    if (reply.position != request.position) {
        switch (request.command) {
        case 0x11:
        case 0x41:
        case 0x42:
        case 0x43:
        case 0x4B:
            return false;
        default:
            break;
        }
    }
    return true;
}

} // namespace r7fsp
