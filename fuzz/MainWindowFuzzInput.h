#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <cstddef>
#include <cstdint>

// Reads typed values from fuzz input bytes; past the end everything reads
// as zero or empty.
class FuzzInput
{
public:
    FuzzInput(const uint8_t *data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool atEnd() const { return m_pos >= m_size; }
    quint8 byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    bool flag() { return byte() & 1; }
    qint32 int32()
    {
        quint32 v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | byte();
        return qint32(v);
    }
    // A text of up to 63 UTF-16 units, lone surrogates included.
    QString text()
    {
        const int length = byte() % 64;
        QString s;
        for (int i = 0; i < length; ++i)
            s += QChar(char16_t((byte() << 8) | byte()));
        return s;
    }
    // NULL, integer, real, text or blob.
    QVariant cell()
    {
        switch (byte() % 5) {
        case 0:
            return QVariant();
        case 1:
            return QVariant(qlonglong(int32()) * (flag() ? 1 : 65536));
        case 2:
            return QVariant(double(int32()) / 7.0);
        case 3:
            return QVariant(text());
        default:
            return QVariant(text().toUtf8());
        }
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};
