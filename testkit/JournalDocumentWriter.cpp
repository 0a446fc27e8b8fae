/*
 * Appends records to one growing buffer in call order and returns the writer itself, so calls can
 * be chained.
 */
#include "JournalDocumentWriter.h"

#include <QtGlobal>

namespace testkit {

namespace {

void putU16(QByteArray &out, quint16 value)
{
    out.append(char(value >> 8));
    out.append(char(value & 0xFF));
}

} // namespace

JournalDocumentWriter &JournalDocumentWriter::record(quint16 code, const QByteArray &payload, quint16 skipped)
{
    // The 16-bit length also counts the 6 header bytes, which leaves 65529 for the payload.
    if (payload.size() > 0xFFFF - 6)
        qFatal("testkit: a payload of %d bytes does not fit a journal record", int(payload.size()));
    header(skipped, code, quint16(payload.size() + 6));
    m_bytes.append(payload);
    return *this;
}

// The length is written as given, without comparing it to what follows.
JournalDocumentWriter &JournalDocumentWriter::header(quint16 skipped, quint16 code, quint16 length)
{
    putU16(m_bytes, skipped);
    putU16(m_bytes, code);
    putU16(m_bytes, length);
    return *this;
}

JournalDocumentWriter &JournalDocumentWriter::raw(const QByteArray &bytes)
{
    m_bytes.append(bytes);
    return *this;
}

} // namespace testkit
