#pragma once

#include <QSqlRecord>
#include <QVariant>
#include <QVector>

#include <memory>
#include <vector>

// One slice of a result as the connection thread fetched it: the values row
// after row, a fixed number of columns per row.
struct MSqlChunk
{
    QVector<QVariant> values;
    int rows = 0;
};

// The rows of one request of an MSqlQuery as the GUI thread sees them: the
// result's field names once, then the chunks the worker handed over, kept as
// they came (no copy, no per-row record). Appended and read in the GUI thread
// only, so reads take no lock. Shared by the query and the models that show
// it: a model keeps the rows of a replaced query until its own next reset.
class MSqlRowSet
{
public:
    MSqlRowSet() = default;
    MSqlRowSet(const MSqlRowSet &) = delete;
    MSqlRowSet &operator=(const MSqlRowSet &) = delete;

    const QSqlRecord &fields() const { return m_fields; }
    int columnCount() const { return m_columns; }
    int rowCount() const { return m_rows; }
    QVariant value(int row, int column) const;
    // The fields with the row's values; empty for a row out of range.
    QSqlRecord record(int row) const;

    void setFields(const QSqlRecord &fields);
    void append(MSqlChunk &&chunk);

private:
    const MSqlChunk *chunkOf(int row, int *first) const;

    QSqlRecord m_fields;
    int m_columns = 0;
    int m_rows = 0;
    std::vector<MSqlChunk> m_chunks;
    std::vector<int> m_firstRows;   // first row of each chunk
    mutable std::size_t m_last = 0; // chunk of the last lookup: views read row after row
};

// Drops the reference on a thread of its own when it is the last one, so
// that freeing millions of values never stalls the calling (GUI) thread.
// After the process has begun to end, the reference is dropped in place.
void msqlReleaseElsewhere(std::shared_ptr<const void> data);
