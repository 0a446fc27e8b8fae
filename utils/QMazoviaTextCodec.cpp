/*
 * Decodes through a table of 256 characters filled once in the constructor, so that each input
 * byte becomes exactly one character.
 */
#include "QMazoviaTextCodec.h"

namespace {

struct PolishLetter
{
    unsigned char byte;
    char16_t letter;
};

constexpr PolishLetter kPolishLetters[] = {
    { 0x86, 0x0105 }, { 0x8F, 0x0104 }, // ą Ą
    { 0x8D, 0x0107 }, { 0x95, 0x0106 }, // ć Ć
    { 0x91, 0x0119 }, { 0x90, 0x0118 }, // ę Ę
    { 0x92, 0x0142 }, { 0x9C, 0x0141 }, // ł Ł
    { 0xA4, 0x0144 }, { 0xA5, 0x0143 }, // ń Ń
    { 0xA2, 0x00F3 }, { 0xA3, 0x00D3 }, // ó Ó
    { 0x9E, 0x015B }, { 0x98, 0x015A }, // ś Ś
    { 0xA6, 0x017A }, { 0xA0, 0x0179 }, // ź Ź
    { 0xA7, 0x017C }, { 0xA1, 0x017B }, // ż Ż
};

} // namespace

QMazoviaTextCodec::QMazoviaTextCodec()
{
    // The Latin-1 values go in first and the Polish letters afterwards, replacing their slots:
    // 0x86 ends as U+0105. Byte 0xFF is set apart and decodes to U+0000.
    for (int i = 0; i < 0xFF; ++i)
        m_table[i] = QChar(char16_t(i));
    m_table[0xFF] = QChar(char16_t(0));
    for (const PolishLetter &p : kPolishLetters)
        m_table[p.byte] = QChar(p.letter);
}

QMazoviaTextCodec::~QMazoviaTextCodec() = default;

QByteArray QMazoviaTextCodec::name() const
{
    return QByteArrayLiteral("Mazovia");
}

int QMazoviaTextCodec::mibEnum() const
{
    return 0;
}

// No state passes between calls, so text may be split at any byte. Null or empty input gives an
// empty string.
QString QMazoviaTextCodec::convertToUnicode(const char *in, int length, ConverterState *) const
{
    QString out;
    if (!in || length <= 0)
        return out;
    out.resize(length);
    QChar *dst = out.data();
    // The cast matters where char is signed: 0x86 would otherwise index the table at -122.
    for (int i = 0; i < length; ++i)
        dst[i] = m_table[static_cast<unsigned char>(in[i])];
    return out;
}

QByteArray QMazoviaTextCodec::convertFromUnicode(const QChar *, int, ConverterState *) const
{
    return QByteArray();
}
