/*
 * Turns a command and its fields into the bytes of a text or cash-register frame, and turns reply
 * frames back into fields. The variant given at construction picks the format for both directions,
 * and both formats use the same CRC. Received bytes first go through extractCashFrame or
 * extractTextFrame, which cut one whole frame out of the buffer for decode() to read. A decode
 * overwrites the token and command that encode() would send, so one object should serve one
 * exchange.
 */
#include "DeviceFrame.h"

#include "R7Log.h"

namespace {

// In a cash frame DLE introduces the control pairs, so a DLE within the data is sent twice. Text
// frames use STX and ETX alone and separate their parts with TAB.
constexpr char DLE = 0x10;
constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char CAN = 0x18;
constexpr char TAB = 0x09;

// Low byte first: 0x1234 becomes 34 12.
void putU16(QByteArray &out, quint16 v)
{
    out += char(v & 0xFF);
    out += char(v >> 8);
}

// toULongLong accepts a leading plus sign, so that is refused separately. The value is written
// even when the result is false, so callers must check the result first.
bool decimal(const QString &text, quint64 max, quint64 &value)
{
    bool ok = false;
    value = text.toULongLong(&ok, 10);
    return ok && !text.startsWith(QLatin1Char('+')) && value <= max;
}

QByteArray stuffed(const QByteArray &raw)
{
    QByteArray out;
    out.reserve(raw.size() + 8);
    for (char c : raw) {
        out += c;
        if (c == DLE)
            out += DLE;
    }
    return out;
}

// Gives the number of value bytes after the type letter. -1 covers unknown letters and also 'S',
// whose length is set by its NUL, so callers handle 'S' before asking.
int fieldSize(char type)
{
    switch (type) {
    case 'B': return 1;
    case 'V': return 2;
    case 'L': return 4;
    case 'K':
    case 'N': return 6;
    case 'Q': return 7;
    default: return -1;
    }
}

} // namespace

namespace r7fsp {

namespace {

// A reply chunk frame is about 2 KB: a byte at a time instead of a bit.
struct CrcTable
{
    quint16 t[256];
    CrcTable()
    {
        // Entry i is what the register holds after byte i has been shifted through eight steps
        // from the top. For i = 1, seven shifts bring 0x0100 to 0x8000, and the eighth drops the
        // top bit and leaves 0x1021.
        for (int i = 0; i < 256; ++i) {
            quint16 crc = quint16(i << 8);
            for (int b = 0; b < 8; ++b)
                crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
            t[i] = crc;
        }
    }
};

} // namespace

quint16 crc16Xmodem(const char *data, int size)
{
    // Built once, on the first call, and shared by later ones.
    static const CrcTable table;
    quint16 crc = 0;
    // The register's top byte combined with the data byte picks the table entry, which replaces
    // eight single-bit steps. No data gives 0, and the single byte 01 gives 0x1021.
    for (int i = 0; i < size; ++i)
        crc = quint16((crc << 8) ^ table.t[((crc >> 8) ^ quint8(data[i])) & 0xFF]);
    return crc;
}

// QByteArray::fromHex skips characters that are not hex, which would hide a bad value; here they
// fail the call. After such a failure bytes may be partly filled. Empty text succeeds and gives
// empty bytes.
bool strictFromHex(const QByteArray &text, QByteArray &bytes)
{
    if (text.size() % 2)
        return false;
    bytes.resize(text.size() / 2);
    for (int i = 0; i < text.size(); i += 2) {
        int v = 0;
        for (int k = 0; k < 2; ++k) {
            const char c = text.at(i + k);
            int n;
            if (c >= '0' && c <= '9')
                n = c - '0';
            else if (c >= 'a' && c <= 'f')
                n = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                n = c - 'A' + 10;
            else
                return false;
            v = v * 16 + n;
        }
        bytes[i / 2] = char(v);
    }
    return true;
}

} // namespace r7fsp

DeviceFrame::DeviceFrame(int variant, quint16 token, const QString &command)
    : m_variant(variant), m_token(token), m_command(command)
{
}

// For reading replies: the command stays empty until decode() fills it.
DeviceFrame::DeviceFrame(int variant) : m_variant(variant)
{
}

// Nothing is checked here; a bad value or type shows up as an empty result from encode(). The text
// variant does not use the type.
void DeviceFrame::addField(const QString &name, const QString &value, QChar type)
{
    m_request.append({name, value, type});
}

QByteArray DeviceFrame::encode() const
{
    switch (m_variant) {
    case TextVariant: return encodeText();
    case CashVariant: return encodeCash();
    default: return {};
    }
}

QByteArray DeviceFrame::encodeCash() const
{
    // The cash variant sends the command as a 16-bit number, so its text must be a decimal from 0
    // to 65535.
    quint64 command = 0;
    if (!decimal(m_command, 0xFFFF, command))
        return {};
    QByteArray fields;
    for (const DeviceFrameField &f : m_request) {
        const char type = f.type.toLatin1();
        fields += type;
        quint64 v = 0;
        switch (type) {
        case 'B':
        case 'V':
        case 'L': {
            const int size = fieldSize(type);
            if (!decimal(f.value, size == 4 ? 0xFFFFFFFFull : (1ull << (8 * size)) - 1, v))
                return {};
            // Low byte first, so a 'V' field of 300 goes out as 2C 01.
            for (int i = 0; i < size; ++i)
                fields += char((v >> (8 * i)) & 0xFF);
            break;
        }
        case 'S':
            fields += f.value.toLatin1();
            // The NUL is what tells the reader where the text ends, as no length is sent.
            fields += '\0';
            break;
        case 'K':
        case 'N':
        case 'Q': {
            QByteArray packed;
            if (!r7fsp::strictFromHex(f.value.toLatin1(), packed))
                return {};
            fields += packed;
            break;
        }
        default:
            return {};
        }
    }
    if (m_request.size() > 0xFFFF)
        return {};
    // The length word counts field bytes after doubling. A 'B' field of 16 is 42 10 10 on the
    // wire, three bytes, which gives 16 + 3 = 19. The sum has to fit in 16 bits.
    const int sentFieldBytes = stuffed(fields).size();
    if (16 + sentFieldBytes > 0xFFFF)
        return {};
    QByteArray body;
    // Six words make up the 12-byte header: flags, token, zero, length, field count and command.
    // decodeCash reads them by fixed offset, so their order must not change.
    putU16(body, m_flags);
    putU16(body, m_token);
    putU16(body, 0);
    putU16(body, quint16(16 + sentFieldBytes));
    putU16(body, quint16(m_request.size()));
    putU16(body, quint16(command));
    body += fields;
    // The CRC covers the bytes before doubling and is then doubled with them, so a reader has to
    // undo the doubling before checking it.
    putU16(body, r7fsp::crc16Xmodem(body.constData(), body.size()));
    // Starting from an empty QByteArray makes the plus signs append; DLE + STX alone would add two
    // numbers. The control pairs stay outside stuffed(), which would otherwise double their DLE.
    return QByteArray() + DLE + STX + stuffed(body) + DLE + ETX;
}

QByteArray DeviceFrame::encodeText() const
{
    QByteArray text = m_command.toLatin1();
    text += TAB;
    // Pads to at least four digits: token 7 becomes "@0007".
    text += '@' + QByteArray::number(m_token).rightJustified(4, '0');
    for (const DeviceFrameField &f : m_request) {
        text += TAB;
        text += f.name.toLatin1() + f.value.toLatin1();
    }
    text += TAB;
    // The TAB just added is covered too, so the CRC runs over everything between STX and '#'.
    const quint16 crc = r7fsp::crc16Xmodem(text.constData(), text.size());
    text += '#' + QByteArray::number(crc, 16).toUpper().rightJustified(4, '0');
    return STX + text + ETX;
}

// Results of the previous reply are cleared first. On failure the fields read so far are dropped,
// but token, flags, command and error code may already hold values from the bad frame.
int DeviceFrame::decode(const QByteArray &frame)
{
    m_reply.clear();
    m_error = 0;
    m_answered = false;
    int rc = 3;
    if (m_variant == CashVariant)
        rc = decodeCash(frame);
    else if (m_variant == TextVariant)
        rc = decodeText(frame);
    m_answered = rc == 0;
    if (rc != 0)
        m_reply.clear();
    return rc;
}

int DeviceFrame::decodeCash(const QByteArray &frame)
{
    if (frame.size() < 16)
        return 2;
    // The bytes between DLE STX and DLE ETX, each doubled DLE taken once.
    QByteArray body;
    body.reserve(frame.size());
    // The closing pair is optional here, while the first two bytes are skipped without being
    // compared.
    const int end = frame.endsWith(QByteArray("\x10\x03", 2)) ? frame.size() - 2 : frame.size();
    for (int i = 2; i < end; ++i) {
        body += frame.at(i);
        if (frame.at(i) == DLE && i + 1 < end && frame.at(i + 1) == DLE)
            ++i;
    }
    // The smallest body is the 12-byte header plus the 2-byte CRC.
    if (body.size() < 14)
        return 2;
    // The unsigned view prevents sign extension in word(). It points into body, which must
    // therefore not be changed from here on.
    const auto *u = reinterpret_cast<const uchar *>(body.constData());
    auto word = [u](int at) { return quint16(u[at] | (u[at + 1] << 8)); };
    m_flags = word(0);
    m_token = word(2);
    const int count = word(8);
    m_command = QString::number(word(10));
    const int crcAt = body.size() - 2;
    int at = 12;
    for (int i = 0; i < count; ++i) {
        // Fields must end before the CRC, so a field count that is too high fails here instead of
        // reading the CRC as a field.
        if (at >= crcAt)
            return 3;
        const char type = body.at(at++);
        // Cash fields carry no names, so their position serves as one: the first is found as "0".
        DeviceFrameField f{QString::number(i), QString(), QChar::fromLatin1(type)};
        if (type == 'S') {
            const int nul = body.indexOf('\0', at);
            if (nul < 0 || nul >= crcAt)
                return 3;
            f.value = QString::fromLatin1(body.mid(at, nul - at));
            at = nul + 1;
        } else {
            const int size = fieldSize(type);
            if (size < 0 || at + size > crcAt)
                return 3;
            if (type == 'B' || type == 'V' || type == 'L') {
                quint32 v = 0;
                for (int k = 0; k < size; ++k)
                    v |= quint32(u[at + k]) << (8 * k);
                f.value = QString::number(v);
            } else {
                // Packed values come back as lowercase hex text, a form that encodeCash accepts.
                f.value = QString::fromLatin1(body.mid(at, size).toHex());
            }
            at += size;
        }
        m_reply.append(f);
    }
    // Checked only after the fields have been walked, so a damaged frame may return 3 rather than
    // 6.
    if (word(crcAt) != r7fsp::crc16Xmodem(body.constData(), crcAt))
        return 6;
    return 0;
}

int DeviceFrame::decodeText(const QByteArray &frame)
{
    if (frame.size() < 9)
        return 2;
    QByteArray content = frame;
    if (content.startsWith(STX))
        content.remove(0, 1);
    if (content.endsWith(ETX))
        content.chop(1);
    // Anything from the first NUL on is ignored, including for the CRC.
    const int nul = content.indexOf('\0');
    if (nul >= 0)
        content.truncate(nul);

    // The last '#' is taken, since a field value may contain one as well. The CRC covers all that
    // stands before it, including the TAB.
    const int hash = content.lastIndexOf('#');
    quint16 expected = 0;
    QByteArray covered = content;
    if (hash >= 1) {
        covered = content.left(hash);
        bool ok = false;
        expected = quint16(content.mid(hash + 1, 4).toUInt(&ok, 16));
        if (!ok)
            return 6;
    }
    if (r7fsp::crc16Xmodem(covered.constData(), covered.size()) != expected)
        return 6;

    m_command.clear();
    bool haveCommand = false;
    // The first character decides what a part is. The first part without a known mark is the
    // command, and later ones are fields: "abXYZ" has the name "ab" and the value "XYZ".
    for (const QByteArray &part : content.split(TAB)) {
        if (part.isEmpty())
            continue;
        switch (part.at(0)) {
        case '@':
            m_token = quint16(part.mid(1).toUInt());
            break;
        case '?':
            // The cast keeps the number from 0 to 65535, so "?-1" becomes 65535 and still counts
            // as an error.
            m_error = int(quint16(part.mid(1).toInt()));
            break;
        case '#':
            break;
        default:
            if (!haveCommand) {
                m_command = QString::fromLatin1(part);
                haveCommand = true;
            } else {
                // A name takes two characters; a shorter field has no reading.
                if (part.size() < 2)
                    return 3;
                m_reply.append({QString::fromLatin1(part.left(2)), QString::fromLatin1(part.mid(2)), QLatin1Char('S')});
            }
        }
    }
    // Both error forms end up as the command "ERR" with an "!error" field. If the device answered
    // with another command, that name is kept in front as "cm" and the base is 0x430000, so error
    // 5 gives 4390917. A device's own ERR uses 0x440000, giving 4456453.
    if (m_error > 0) {
        if (m_command != QLatin1String("ERR")) {
            m_reply.prepend({QStringLiteral("cm"), m_command, QLatin1Char('S')});
            m_command = QStringLiteral("ERR");
            m_reply.append({QStringLiteral("!error"), QString::number(0x430000 + m_error), QLatin1Char('S')});
        } else {
            m_reply.append({QStringLiteral("!error"), QString::number(0x440000 + m_error), QLatin1Char('S')});
        }
    }
    return 0;
}

bool DeviceFrame::hasReplyField(const QString &name) const
{
    for (const DeviceFrameField &f : m_reply)
        if (f.name == name)
            return true;
    return false;
}

// A missing field and an empty one look alike here; hasReplyField() tells them apart. The first
// match wins if a name repeats.
QString DeviceFrame::replyField(const QString &name) const
{
    for (const DeviceFrameField &f : m_reply)
        if (f.name == name)
            return f.value;
    return {};
}

namespace {

// What is left when no frame is complete: from the held start on, or nothing
// when the start has been held too long or there is only noise.
void keepFrom(QByteArray &buffer, int start)
{
    // Short noise is kept because its last byte may be the first half of a start pair.
    if (start < 0) {
        if (buffer.size() > r7fsp::MaxNoise) {
            R7LOG(10) << "Dropped noise: " << buffer.size();
            buffer.clear();
        }
        return;
    }
    buffer.remove(0, start);
    if (buffer.size() > r7fsp::MaxHeldFrame) {
        R7LOG(10) << "Frame start without end dropped: " << buffer.size();
        buffer.clear();
    }
}

} // namespace

// The scan begins anew at the front of the buffer on each call, so a pair split between two reads
// is recognised once its second byte arrives. A new DLE STX replaces an earlier start, and DLE CAN
// cancels it.
QByteArray extractCashFrame(QByteArray &buffer)
{
    for (;;) {
        bool escape = false;
        int start = -1;
        int end = -1;
        for (int i = 0; i < buffer.size() && end < 0; ++i) {
            const char c = buffer.at(i);
            if (escape) {
                escape = false;
                // Consuming both bytes keeps data such as 10 10 03 from being taken for the end of
                // the frame.
                if (c == DLE)
                    continue; // a doubled DLE
                if (c == STX)
                    start = i - 1;
                else if (c == CAN)
                    start = -1;
                else if (c == ETX)
                    end = i;
            } else if (c == DLE) {
                escape = true;
            }
        }
        if (end < 0) {
            keepFrom(buffer, start);
            return {};
        }
        if (start >= 0) {
            const QByteArray frame = buffer.mid(start, end + 1 - start);
            buffer.remove(0, end + 1);
            return frame;
        }
        // An end without a start belongs to no usable frame, so it is dropped with all before it
        // and the search goes on in the rest.
        buffer.remove(0, end + 1);
    }
}

QByteArray extractTextFrame(QByteArray &buffer)
{
    for (;;) {
        const int end = buffer.indexOf(ETX);
        if (end < 0) {
            keepFrom(buffer, buffer.lastIndexOf(STX));
            return {};
        }
        // The STX nearest before the ETX is used, so an unfinished frame ahead of it is dropped.
        // The test for end > 0 matters because lastIndexOf takes -1 as the end of the buffer and
        // would find a later STX.
        const int start = end > 0 ? buffer.lastIndexOf(STX, end - 1) : -1;
        if (start >= 0) {
            const QByteArray frame = buffer.mid(start, end + 1 - start);
            buffer.remove(0, end + 1);
            return frame;
        }
        buffer.remove(0, end + 1);
    }
}
