/*
 * Packs rows of QVariants into one byte array and reads single cells back without decoding the
 * rest of the row. A row is a table of positions, one for each column but the first, followed by
 * the values, each a tag byte and its content. Writing goes startRow, append once per column,
 * endRow; only endRow makes the row readable, by recording its start and the width of its
 * positions. Values of types without a tag of their own are kept whole in m_others.
 */
#include "MSqlChunk_p.h"

#include "R7Latin1.h"

#include <QtEndian>

#include <cstring>

namespace {

// Null and empty have separate tags so that value gives back the same kind that was appended.
enum Tag : quint8 {
    Invalid,
    NullString,
    EmptyString,
    Latin1String,
    Utf16String,
    LongLong,
    Int,
    Double,
    NullBytes,
    Bytes,
    Other, // an index into the chunk's QVariants
};

// A row's entry holds its start in the low 30 bits and a width code in the top two: 0, 1 or 2 for
// positions of 1, 2 or 4 bytes.
constexpr quint32 kStartMask = 0x3FFFFFFF;
constexpr int kWidthShift = 30;

// Signed numbers zigzagged, so that small negative ones stay short.
quint64 zigzag(qint64 v)
{
    // The sign moves to the lowest bit: 0, -1, 1, -2 become 0, 1, 2, 3.
    return (quint64(v) << 1) ^ quint64(v >> 63);
}

qint64 unzigzag(quint64 n)
{
    return qint64(n >> 1) ^ -qint64(n & 1);
}

// Reads seven bits a byte, lowest group first, until a byte without the high bit: AC 02 is 300. It
// leaves the pointer at the content behind the number and checks no end, so it may only be used on
// what put wrote.
quint64 number(const uchar *&at)
{
    quint64 n = 0;
    for (int shift = 0;; shift += 7) {
        const uchar b = *at++;
        n |= quint64(b & 0x7F) << shift;
        if (!(b & 0x80))
            return n;
    }
}

quint32 position(const uchar *at, int width)
{
    switch (width) {
    case 1:
        return *at;
    case 2:
        return qFromLittleEndian<quint16>(at);
    default:
        return qFromLittleEndian<quint32>(at);
    }
}

// A tag, a number, then room for `extra` bytes of content (returned).
char *put(QByteArray &to, Tag tag, quint64 n, int extra)
{
    // One tag byte and at most ten groups of seven bits for a 64-bit number.
    char head[11];
    int length = 0;
    head[length++] = char(tag);
    while (n >= 0x80) {
        head[length++] = char(n | 0x80);
        n >>= 7;
    }
    head[length++] = char(n);
    const int at = to.size();
    // The new bytes are uninitialised and the caller must fill them at once: the returned pointer
    // is good only until the array is resized again.
    to.resize(at + length + extra);
    char *out = to.data() + at;
    std::memcpy(out, head, size_t(length));
    return out + length;
}

void putTag(QByteArray &to, Tag tag)
{
    to.append(char(tag));
}

} // namespace

MSqlChunk::MSqlChunk(int columns)
    : m_columns(qMax(0, columns))
{
}

void MSqlChunk::startRow()
{
    Q_ASSERT(m_rowStart < 0);
    m_rowStart = m_bytes.size();
    m_appended = 0;
    // Room for the widest positions; endRow narrows them.
    m_bytes.resize(m_rowStart + 4 * qMax(0, m_columns - 1));
}

void MSqlChunk::append(const QVariant &value)
{
    Q_ASSERT(m_rowStart >= 0 && m_appended < m_columns);
    if (m_rowStart < 0 || m_appended >= m_columns)
        return;
    const int table = m_rowStart;
    const int valuesStart = table + 4 * (m_columns - 1);
    // Notes where this value starts, counted from the row's first value, which needs no entry. Int
    // 1, Int 300 and a null take 2, 3 and 1 bytes, so the table holds 2 and 5.
    if (m_appended > 0)
        qToLittleEndian<quint32>(quint32(m_bytes.size() - valuesStart), m_bytes.data() + table + 4 * (m_appended - 1));
    ++m_appended;

    switch (int(value.userType())) {
    case QMetaType::UnknownType:
        putTag(m_bytes, Invalid);
        return;
    case QMetaType::QString: {
        const QString text = value.toString();
        // A null string also counts as empty, so null has to be tested first.
        if (text.isNull()) {
            putTag(m_bytes, NullString);
        } else if (text.isEmpty()) {
            putTag(m_bytes, EmptyString);
        } else if (r7FitsLatin1(text)) {
            char *out = put(m_bytes, Latin1String, quint64(text.size()), text.size());
            for (const QChar c : text)
                *out++ = char(c.unicode());
        } else {
            char *out = put(m_bytes, Utf16String, quint64(text.size()), 2 * text.size());
            std::memcpy(out, text.utf16(), size_t(2 * text.size()));
        }
        return;
    }
    case QMetaType::LongLong:
        put(m_bytes, LongLong, zigzag(value.toLongLong()), 0);
        return;
    case QMetaType::Int:
        put(m_bytes, Int, zigzag(value.toInt()), 0);
        return;
    case QMetaType::Double: {
        const double d = value.toDouble();
        putTag(m_bytes, Double);
        m_bytes.append(reinterpret_cast<const char *>(&d), int(sizeof d));
        return;
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        if (bytes.isNull()) {
            putTag(m_bytes, NullBytes);
        } else {
            char *out = put(m_bytes, Bytes, quint64(bytes.size()), bytes.size());
            if (!bytes.isEmpty())
                std::memcpy(out, bytes.constData(), size_t(bytes.size()));
        }
        return;
    }
    default:
        // The index is written before the value is appended, when the list's size is still the
        // place it will get.
        put(m_bytes, Other, quint64(m_others.size()), 0);
        m_others.append(value);
        return;
    }
}

void MSqlChunk::endRow()
{
    Q_ASSERT(m_rowStart >= 0 && m_appended == m_columns);
    if (m_rowStart < 0)
        return;
    // Where asserts are compiled out, a short row is filled with invalid values, so every position
    // is set before the table is read.
    while (m_appended < m_columns)
        append(QVariant());
    const int positions = m_columns - 1;
    int code = 0;
    if (positions > 0) {
        auto *table = reinterpret_cast<uchar *>(m_bytes.data() + m_rowStart);
        // Positions only grow along the row, so the last one decides the width for all: 255 still
        // fits one byte, 256 needs two.
        const quint32 last = qFromLittleEndian<quint32>(table + 4 * (positions - 1));
        code = last <= 0xFF ? 0 : last <= 0xFFFF ? 1 : 2;
        const int width = 1 << code;
        if (width < 4) {
            // In place from the front: entry i is read before anything is
            // written over it.
            for (int i = 0; i < positions; ++i) {
                const quint32 p = qFromLittleEndian<quint32>(table + 4 * i);
                if (width == 1)
                    table[width * i] = uchar(p);
                else
                    qToLittleEndian<quint16>(quint16(p), table + width * i);
            }
            const int valuesStart = m_rowStart + 4 * positions;
            const int length = m_bytes.size() - valuesStart;
            // The ranges can overlap, hence memmove. The positions stay right because they count
            // from the first value, not from the row's start.
            std::memmove(table + width * positions, table + 4 * positions, size_t(length));
            m_bytes.resize(m_rowStart + width * positions + length);
        }
    }
    // A larger start would run into the bits of the width code.
    Q_ASSERT(quint32(m_rowStart) <= kStartMask);
    m_rowStarts.push_back(quint32(m_rowStart) | (quint32(code) << kWidthShift));
    m_rowStart = -1;
}

void MSqlChunk::squeeze()
{
    m_bytes.squeeze();
    m_rowStarts.shrink_to_fit();
    m_others.squeeze();
}

QVariant MSqlChunk::value(int row, int column) const
{
    if (row < 0 || size_t(row) >= m_rowStarts.size() || column < 0 || column >= m_columns)
        return QVariant();
    const quint32 packed = m_rowStarts[size_t(row)];
    const int width = 1 << (packed >> kWidthShift);
    const auto *start = reinterpret_cast<const uchar *>(m_bytes.constData()) + (packed & kStartMask);
    // The values begin right behind the narrowed table; column 0 is there, the others are reached
    // by their position.
    const uchar *at = start + width * (m_columns - 1);
    if (column > 0)
        at += position(start + width * (column - 1), width);
    switch (*at++) {
    case NullString:
        return QVariant(QVariant::String);
    case EmptyString:
        return QString(QLatin1String(""));
    case Latin1String: {
        const int length = int(number(at));
        return QString::fromLatin1(reinterpret_cast<const char *>(at), length);
    }
    case Utf16String: {
        const int length = int(number(at));
        QString text(length, Qt::Uninitialized);
        std::memcpy(text.data(), at, size_t(2 * length));
        return text;
    }
    case LongLong:
        return qint64(unzigzag(number(at)));
    case Int:
        return int(unzigzag(number(at)));
    case Double: {
        double d;
        // Copied out because a value can lie at any address, not just one aligned for a double.
        std::memcpy(&d, at, sizeof d);
        return d;
    }
    case NullBytes:
        return QVariant(QVariant::ByteArray);
    case Bytes: {
        const int length = int(number(at));
        return QByteArray(reinterpret_cast<const char *>(at), length);
    }
    case Other:
        return m_others.value(int(number(at)));
    default:
        return QVariant();
    }
}
