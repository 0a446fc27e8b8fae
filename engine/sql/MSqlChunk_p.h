#pragma once

#include "r7kengine_export.h"

#include <QByteArray>
#include <QVariant>
#include <QVector>

#include <vector>

// One slice of a result as the connection thread fetched it: the rows one
// after another, a fixed number of columns per row.
//
// A list holds every row of its result, millions for a device's documents. A
// QVariant per value with a heap block per text took 564 bytes per documents
// row; here a row is packed into the chunk's one byte array instead: its
// values one after another, each a type byte and its content (integers in as
// few bytes as they need, text as Latin-1 when every character fits and as
// UTF-16 otherwise, byte arrays as they are), preceded by where each value
// starts, one to four bytes per column as the row's length needs. A value is
// found without reading the values before it, and reads back as the QVariant
// that went in: the same type, the same value, null and empty apart. Types
// the SQLite driver never gives are kept as QVariants beside the bytes.
//
// Filled by one thread, then handed over whole; reading needs no lock.
class R7KENGINE_EXPORT MSqlChunk
{
public:
    // A chunk stops taking rows once it holds this much (see isFull): row
    // positions must stay small, and a synchronous result of millions of rows
    // is better held as several blocks than as one that doubles as it grows.
    static constexpr int kFullBytes = 64 * 1024 * 1024;

    explicit MSqlChunk(int columns = 0);

    // A row is its `columns` values given in order between startRow and
    // endRow.
    void startRow();
    void append(const QVariant &value);
    void endRow();
    // Gives back what the chunk reserved and will not use: when it is
    // complete.
    void squeeze();

    int rows() const { return int(m_rowStarts.size()); }
    int columns() const { return m_columns; }
    bool isFull() const { return m_bytes.size() >= kFullBytes; }
    // The value at a column of a row of this chunk (row 0 its first);
    // invalid outside the chunk.
    QVariant value(int row, int column) const;

private:
    QByteArray m_bytes;
    // Where each row starts in m_bytes; the top two bits tell the width of
    // its value positions (1, 2 or 4 bytes).
    std::vector<quint32> m_rowStarts;
    QVector<QVariant> m_others;
    int m_columns = 0;
    int m_rowStart = -1; // of the row being appended
    int m_appended = 0;  // its values so far
};
