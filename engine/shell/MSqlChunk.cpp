/*
 * Packs values into one byte buffer and decodes a single one on request. startRow notes the byte
 * offset where the next row begins, so it must come before that row's append calls. value jumps to
 * that offset, steps over the earlier columns with skip and decodes the one asked for, so later
 * columns cost more to read. append, skip and value must agree on the content behind each tag.
 */
#include "MSqlChunk_p.h"

#include <cstring>

namespace {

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

// Writes seven bits per byte, lowest group first, with the top bit set on all but the last byte:
// 300 becomes 0xAC 0x02.
void putNumber(QByteArray &to, quint64 n)
{
    while (n >= 0x80) {
        to.append(char(n | 0x80));
        n >>= 7;
    }
    to.append(char(n));
}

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

// Signed numbers zigzagged, so that small negative ones stay short.
quint64 zigzag(qint64 v)
{
    // v >> 63 is all ones for a negative v, so 0, -1, 1, -2 become 0, 1, 2, 3.
    return (quint64(v) << 1) ^ quint64(v >> 63);
}

qint64 unzigzag(quint64 n)
{
    return qint64(n >> 1) ^ -qint64(n & 1);
}

bool isLatin1(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0xFF)
            return false;
    }
    return true;
}

// Past one value.
void skip(const uchar *&at)
{
    switch (*at++) {
    case LongLong:
    case Int:
    case Other:
        number(at);
        break;
    case Double:
        at += sizeof(double);
        break;
    case Latin1String:
    case Bytes:
        // number() moves at past the length before the addition, because C++17 evaluates the right
        // side of += first.
        at += number(at);
        break;
    case Utf16String:
        // The stored length counts UTF-16 units, two bytes each.
        at += 2 * number(at);
        break;
    // Tags without content end here; a new tag with content needs its own case, or later columns
    // are misread.
    default:
        break;
    }
}

} // namespace

void MSqlChunk::startRow()
{
    m_rowStarts.push_back(quint32(m_bytes.size()));
}

void MSqlChunk::append(const QVariant &value)
{
    switch (int(value.userType())) {
    case QMetaType::UnknownType:
        m_bytes.append(char(Invalid));
        return;
    case QMetaType::QString: {
        const QString text = value.toString();
        // Null is tested first because a null QString is also empty.
        if (text.isNull()) {
            m_bytes.append(char(NullString));
        } else if (text.isEmpty()) {
            m_bytes.append(char(EmptyString));
        } else if (isLatin1(text)) {
            m_bytes.append(char(Latin1String));
            putNumber(m_bytes, quint64(text.size()));
            m_bytes.append(text.toLatin1());
        } else {
            m_bytes.append(char(Utf16String));
            putNumber(m_bytes, quint64(text.size()));
            m_bytes.append(reinterpret_cast<const char *>(text.utf16()), 2 * text.size());
        }
        return;
    }
    case QMetaType::LongLong:
        m_bytes.append(char(LongLong));
        putNumber(m_bytes, zigzag(value.toLongLong()));
        return;
    case QMetaType::Int:
        m_bytes.append(char(Int));
        putNumber(m_bytes, zigzag(value.toInt()));
        return;
    case QMetaType::Double: {
        const double d = value.toDouble();
        m_bytes.append(char(Double));
        m_bytes.append(reinterpret_cast<const char *>(&d), sizeof d);
        return;
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        if (bytes.isNull()) {
            m_bytes.append(char(NullBytes));
        } else {
            m_bytes.append(char(Bytes));
            putNumber(m_bytes, quint64(bytes.size()));
            m_bytes.append(bytes);
        }
        return;
    }
    default:
        m_bytes.append(char(Other));
        // This is the index the value is about to get, so it is written before m_others grows.
        putNumber(m_bytes, quint64(m_others.size()));
        m_others.append(value);
        return;
    }
}

void MSqlChunk::squeeze()
{
    m_bytes.squeeze();
    m_rowStarts.shrink_to_fit();
}

QVariant MSqlChunk::value(int row, int column) const
{
    // column must be below the number of values appended to the row, as skip does not notice where
    // a row ends.
    if (row < 0 || size_t(row) >= m_rowStarts.size() || column < 0)
        return QVariant();
    const auto *at = reinterpret_cast<const uchar *>(m_bytes.constData()) + m_rowStarts[size_t(row)];
    for (int c = 0; c < column; ++c)
        skip(at);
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
        // Copied bytewise because the packed text may start at an odd address.
        std::memcpy(text.data(), at, size_t(2 * length));
        return text;
    }
    case LongLong:
        return qint64(unzigzag(number(at)));
    case Int:
        return int(unzigzag(number(at)));
    case Double: {
        double d;
        std::memcpy(&d, at, sizeof d);
        return d;
    }
    case NullBytes:
        return QVariant(QVariant::ByteArray);
    case Bytes: {
        // A length of 0 gives an empty, non-null array, so empty bytes need no tag of their own.
        const int length = int(number(at));
        return QByteArray(reinterpret_cast<const char *>(at), length);
    }
    case Other:
        return m_others.value(int(number(at)));
    default:
        return QVariant();
    }
}
