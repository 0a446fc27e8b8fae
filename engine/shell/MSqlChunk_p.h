#pragma once

#include "r7kengine_export.h"

#include <QByteArray>
#include <QVariant>
#include <QVector>

#include <vector>

// One slice of a result as the connection thread fetched it: the values row
// after row, a fixed number of columns per row.
//
// A list holds every row of its result, millions for a device's documents. A
// QVariant per value with a heap block per text took about 600 bytes for a
// documents row; here the values are packed one after another into one byte
// array instead, each a type byte and its content: integers in as few bytes
// as they need, text as Latin-1 when every character fits and as UTF-16
// otherwise, byte arrays as they are. A value reads back as the QVariant that
// went in: the same type, the same value, null or empty alike. Types the
// SQLite driver never gives are kept as QVariants beside the bytes.
class R7KENGINE_EXPORT MSqlChunk
{
public:
    // Starts the next row; its values follow.
    void startRow();
    void append(const QVariant &value);
    // Gives back what the chunk reserved and will not use: when a chunk is
    // complete.
    void squeeze();

    int rows = 0;
    // The value at a column of a row of this chunk (row 0 its first).
    QVariant value(int row, int column) const;
    int bytes() const { return m_bytes.size(); }

private:
    QByteArray m_bytes;
    std::vector<quint32> m_rowStarts;
    QVector<QVariant> m_others;
};
