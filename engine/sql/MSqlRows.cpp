#include "MSqlRows_p.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <pthread.h>

QVariant MSqlRowSet::value(int row, int column) const
{
    int first = 0;
    const MSqlChunk *chunk = chunkOf(row, &first);
    if (!chunk || column < 0 || column >= m_columns)
        return QVariant();
    return chunk->value(row - first, column);
}

QSqlRecord MSqlRowSet::record(int row) const
{
    int first = 0;
    const MSqlChunk *chunk = chunkOf(row, &first);
    if (!chunk)
        return QSqlRecord();
    QSqlRecord r = m_fields;
    for (int c = 0; c < m_columns; ++c)
        r.setValue(c, chunk->value(row - first, c));
    return r;
}

void MSqlRowSet::setFields(const QSqlRecord &fields)
{
    m_fields = fields;
    m_columns = fields.count();
}

void MSqlRowSet::append(MSqlChunk &&chunk)
{
    if (chunk.rows() <= 0)
        return;
    m_firstRows.push_back(m_rows);
    m_rows += chunk.rows();
    m_chunks.push_back(std::move(chunk));
}

const MSqlChunk *MSqlRowSet::chunkOf(int row, int *first) const
{
    if (row < 0 || row >= m_rows)
        return nullptr;
    std::size_t i = m_last < m_chunks.size() ? m_last : 0;
    const auto inChunk = [&](std::size_t k) {
        return row >= m_firstRows[k] && row < m_firstRows[k] + m_chunks[k].rows();
    };
    if (!inChunk(i)) {
        if (i + 1 < m_chunks.size() && inChunk(i + 1)) {
            ++i;
        } else {
            const auto after = std::upper_bound(m_firstRows.begin(), m_firstRows.end(), row);
            i = std::size_t(after - m_firstRows.begin()) - 1;
        }
    }
    m_last = i;
    *first = m_firstRows[i];
    return &m_chunks[i];
}

std::vector<MSqlChunk> MSqlRowSet::takeChunks()
{
    std::vector<MSqlChunk> chunks = std::move(m_chunks);
    m_chunks.clear();
    m_firstRows.clear();
    m_rows = 0;
    m_last = 0;
    return chunks;
}

namespace {

// Statements between taking their request and handing over their first rows,
// over all connection threads. Plain atomics (no destructor to run), so a
// connection thread may still count while the process ends.
std::atomic<int> g_statementsStarting {0};
std::atomic<int> g_chunksAwaiting {0};

// One thread that frees what it is handed, a chunk at a time. Started on
// first use, ended with the process (static destruction): everything queued
// is freed before the leak check runs.
class Releaser
{
public:
    ~Releaser()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    void post(std::vector<MSqlChunk> &&chunks)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_stopping) {
                if (!m_thread.joinable())
                    m_thread = std::thread([this] { run(); });
                g_chunksAwaiting += int(chunks.size());
                m_queue.push_back(std::move(chunks));
            }
        }
        m_wake.notify_one();
        chunks.clear(); // only when the releaser has ended
    }

private:
    void run()
    {
        // Started from whichever thread released first, often a connection
        // thread: without a name of its own it would pass for one.
        pthread_setname_np(pthread_self(), "MSqlReleaser");
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            std::vector<MSqlChunk> chunks = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            while (!chunks.empty()) {
                waitForStatementsStarted();
                chunks.pop_back();
                --g_chunksAwaiting;
            }
            lock.lock();
        }
    }

    // Polled: a statement's start must not wait on this thread, and the wait
    // is short (a statement's first rows) and only while rows are queued.
    void waitForStatementsStarted()
    {
        while (g_statementsStarting.load(std::memory_order_acquire) > 0) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_stopping)
                    return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::vector<MSqlChunk>> m_queue;
    bool m_stopping = false;
    std::thread m_thread;
};

Releaser &releaser()
{
    static Releaser instance;
    return instance;
}

} // namespace

void msqlReleaseRowsElsewhere(std::shared_ptr<const MSqlRowSet> rows)
{
    // Every other holder of row data lives in the same (GUI) thread, so the
    // count is exact here; a shared copy is only a reference to drop.
    if (!rows || rows.use_count() > 1)
        return;
    // The last holder: the set was made non-const (make_shared) and nobody
    // else reads it any more.
    msqlReleaseChunksElsewhere(const_cast<MSqlRowSet &>(*rows).takeChunks());
}

void msqlReleaseChunksElsewhere(std::vector<MSqlChunk> &&chunks)
{
    if (!chunks.empty())
        releaser().post(std::move(chunks));
}

MSqlStatementStart::MSqlStatementStart()
{
    g_statementsStarting.fetch_add(1, std::memory_order_acq_rel);
}

MSqlStatementStart::~MSqlStatementStart()
{
    g_statementsStarting.fetch_sub(1, std::memory_order_acq_rel);
}

int msqlChunksAwaitingRelease()
{
    return g_chunksAwaiting.load();
}
