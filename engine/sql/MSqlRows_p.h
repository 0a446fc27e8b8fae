#pragma once

#include "MSqlChunk_p.h"
#include "r7kengine_export.h"

#include <QSqlRecord>
#include <QVariant>

#include <memory>
#include <vector>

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
    // Leaves the set empty (no rows, fields kept).
    std::vector<MSqlChunk> takeChunks();

private:
    const MSqlChunk *chunkOf(int row, int *first) const;

    QSqlRecord m_fields;
    int m_columns = 0;
    int m_rows = 0;
    std::vector<MSqlChunk> m_chunks;
    std::vector<int> m_firstRows;   // first row of each chunk
    mutable std::size_t m_last = 0; // chunk of the last lookup: views read row after row
};

// Frees the rows on a thread of its own when the reference is the last one,
// so that freeing millions of values never stalls the calling (GUI) thread.
// That thread frees a chunk at a time and waits between chunks while any
// connection thread runs a statement to its first rows (MSqlStatementStart):
// the values were allocated in the connection threads, and freeing them
// there takes the allocator's locks and a core from the statement (a
// re-sort of a long list is the usual case: its old rows go as the new
// statement starts). After the process has begun to end, rows are freed in
// place.
void msqlReleaseRowsElsewhere(std::shared_ptr<const MSqlRowSet> rows);
void msqlReleaseChunksElsewhere(std::vector<MSqlChunk> &&chunks);

// Lives in a connection thread from taking a request until its first rows
// (or its end) are handed over: replaced rows wait meanwhile.
class MSqlStatementStart
{
public:
    MSqlStatementStart();
    ~MSqlStatementStart();
    MSqlStatementStart(const MSqlStatementStart &) = delete;
    MSqlStatementStart &operator=(const MSqlStatementStart &) = delete;
};

// Chunks handed to the releasing thread and not freed yet (for tests).
R7KENGINE_EXPORT int msqlChunksAwaitingRelease();
