#pragma once
// The input layout of fuzz_config_reports, shared with its seed writer: one
// byte of switches (journal layout, program flag bits, virtual device), then
// up to 16 documents, each a big-endian 16-bit length and its bytes.

#include <QByteArray>
#include <QVector>

namespace configfuzz {

constexpr int kMaxDocuments = 16;

inline QByteArray encode(quint8 switches, const QVector<QByteArray> &documents)
{
    QByteArray out(1, char(switches));
    for (const QByteArray &doc : documents) {
        const QByteArray piece = doc.left(0xFFFF);
        out.append(char(piece.size() >> 8)).append(char(piece.size() & 0xFF)).append(piece);
    }
    return out;
}

inline QVector<QByteArray> decode(const QByteArray &input)
{
    QVector<QByteArray> docs;
    int at = 1;
    while (at + 2 <= input.size() && docs.size() < kMaxDocuments) {
        const int length = (quint8(input[at]) << 8) | quint8(input[at + 1]);
        at += 2;
        docs.append(input.mid(at, length));
        at += length;
    }
    return docs;
}

} // namespace configfuzz
