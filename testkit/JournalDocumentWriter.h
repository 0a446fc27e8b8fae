#pragma once

#include <QByteArray>

namespace testkit {

// Writes a journal document file record by record: a 6-byte big-endian header
// (a field the readers skip, the record code, the length counting the header)
// and the payload. header() and raw() write what no device should, so the
// readers can be shown broken files.
class JournalDocumentWriter
{
public:
    // A well-formed record: length = payload + 6.
    JournalDocumentWriter &record(quint16 code, const QByteArray &payload, quint16 skipped = 0);
    // A bare header with any length: 0 to 5, or longer than what follows.
    JournalDocumentWriter &header(quint16 skipped, quint16 code, quint16 length);
    // Stray bytes.
    JournalDocumentWriter &raw(const QByteArray &bytes);

    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

} // namespace testkit
