#include "MSqlQueryWorker_p.h"

#include "MSqlThread_p.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>

#include <sqlite3.h>

#include <chrono>
#include <climits>

namespace {

// SQLite calls the handler every this many virtual-machine steps: often
// enough to stop a sort or a scan within milliseconds, rarely enough to cost
// nothing measurable.
constexpr int kProgressSteps = 1000;

// A step that has run this long past the end of its slice hands the rows
// fetched before it over from inside SQLite. Ordinary steps take
// microseconds, so a slice that ends among them is not split in two.
constexpr std::chrono::milliseconds kLongStep(5);

using Clock = std::chrono::steady_clock;

// What the progress handler watches during a step: the request's cancel
// flag and, while a slice is fetched, the slice's end. When SQLite needs long
// for the next row (it sorts the next group of equal keys, or scans far for
// the next match) the rows it found before are not held back behind it.
struct StepWatch
{
    explicit StepWatch(std::atomic<bool> &flag)
        : cancelled(flag)
    {
    }
    std::atomic<bool> &cancelled;
    Clock::time_point sliceEnd = Clock::time_point::max();
    Clock::time_point stepStart;
    // Called at most once, from inside the step; empty when nothing waits.
    std::function<void()> handOver;
};

int watchStep(void *context)
{
    auto *watch = static_cast<StepWatch *>(context);
    if (watch->cancelled.load(std::memory_order_relaxed))
        return 1;
    if (watch->handOver) {
        const Clock::time_point now = Clock::now();
        if (now >= watch->sliceEnd && now - watch->stepStart >= kLongStep) {
            const std::function<void()> handOver = std::move(watch->handOver);
            watch->handOver = nullptr;
            handOver();
        }
    }
    return 0;
}

// Lets a cancelled request stop inside SQLite (SQLITE_INTERRUPT) for as long
// as the guard lives. Installed around every step of the layer's own
// statements and removed after, because the handler belongs to the whole
// connection, which other queries share; sqlite3_interrupt would hit
// whatever statement the connection runs at that moment.
class ProgressGuard
{
public:
    ProgressGuard(const QSqlQuery &query, StepWatch &watch)
    {
        const QSqlDriver *driver = query.driver();
        const QVariant handle = driver ? driver->handle() : QVariant();
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
            m_db = *static_cast<sqlite3 *const *>(handle.constData());
        if (m_db)
            sqlite3_progress_handler(m_db, kProgressSteps, &watchStep, &watch);
    }
    ~ProgressGuard()
    {
        if (m_db)
            sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
    }
    ProgressGuard(const ProgressGuard &) = delete;
    ProgressGuard &operator=(const ProgressGuard &) = delete;

private:
    sqlite3 *m_db = nullptr;
};

bool isSchemaStatement(const QString &text)
{
    return text.startsWith(QLatin1String("CREATE"), Qt::CaseInsensitive)
        || text.startsWith(QLatin1String("DROP"), Qt::CaseInsensitive);
}

} // namespace

QSqlError msqlNotAddedError(const QString &connectionName)
{
    return QSqlError(QStringLiteral("Connection '%1' was not added").arg(connectionName), QString(),
                     QSqlError::ConnectionError);
}

MSqlQueryWorker::MSqlQueryWorker(std::shared_ptr<MSqlQueryState> state, MSqlThread *thread)
    : m_state(std::move(state))
    , m_thread(thread)
{
    m_thread->addWorker(this);
}

MSqlQueryWorker::~MSqlQueryWorker()
{
    m_active.reset();
    delete m_query;
    // When the connection ends under a query that still waits for a result,
    // that result is a failure: the query's busy state must end.
    MSqlOutbox stale;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->worker = nullptr;
        if (m_state->awaitedId >= 0 && !m_state->queryGone) {
            stale = std::move(m_state->outbox);
            m_state->outbox = MSqlOutbox();
            m_state->outbox.requestId = m_state->awaitedId;
            m_state->awaitedId = -1;
            m_state->outbox.finished = true;
            m_state->outbox.error = msqlNotAddedError(m_state->connectionName);
            m_state->notifyQueryLocked(m_state->outbox.requestId);
        }
        for (const auto &request : {m_state->pending, m_state->running}) {
            if (request)
                request->cancelled = true;
        }
        m_state->pending.reset();
        m_state->running.reset();
    }
    m_thread->removeWorker(this);
    msqlReleaseChunks(std::move(stale.chunks));
}

void MSqlQueryWorker::createQuery()
{
    if (m_query || m_released)
        return;
    // Opens a closed connection, as callers that switch files rely on.
    m_query = new QSqlQuery(QSqlDatabase::database(m_state->connectionName, true));
}

void MSqlQueryWorker::releaseQuery()
{
    m_released = true;
    m_active.reset();
    delete m_query;
    m_query = nullptr;
}

void MSqlQueryWorker::dropActive()
{
    if (!m_active)
        return;
    m_active.reset();
    if (m_query)
        m_query->finish();
}

void MSqlQueryWorker::abandon(const std::shared_ptr<MSqlRequest> &request)
{
    if (m_active == request)
        dropActive();
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (m_state->running == request)
        m_state->running.reset();
}

void MSqlQueryWorker::execNextQuery()
{
    std::shared_ptr<MSqlRequest> request;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        request = std::move(m_state->pending);
        m_state->pending.reset();
        if (!request)
            return; // an earlier call ran it already
        m_state->running = request;
    }
    const MSqlStatementStart starting;
    dropActive(); // an older request still streaming gives way
    createQuery();
    if (request->cancelled) {
        abandon(request);
        return;
    }
    if (!m_query) {
        publish(request, MSqlChunk(), End::Failure, msqlNotAddedError(m_state->connectionName));
        return;
    }
    QElapsedTimer executing;
    executing.start();
    const bool executed = execute(*request);
    if (request->cancelled) {
        m_query->finish();
        abandon(request);
        return;
    }
    if (!executed) {
        publish(request, MSqlChunk(), End::Failure, m_query->lastError());
        return;
    }
    m_fields = m_query->record();
    if (request->synchronous) {
        runToEnd(request);
        return;
    }
    m_active = request;
    m_firstSlice = true;
    // The execution has found the first row. When that took long, the row is
    // handed over as it is: the next ones may be as far away (a filter whose
    // matches are sparse), and the list has waited long enough.
    m_firstSliceNs = qMax<qint64>(1, kSliceTimeNs - executing.nsecsElapsed());
    fetchSlice(request->id);
}

bool MSqlQueryWorker::execute(MSqlRequest &request)
{
    m_query->clear();
    StepWatch watch(request.cancelled);
    ProgressGuard guard(*m_query, watch);
    if (isSchemaStatement(request.text)) {
        // Schema statements run as given: no values, not forward-only.
        m_query->setForwardOnly(false);
        return m_query->exec(request.text);
    }
    m_query->setForwardOnly(true);
    if (!m_query->prepare(request.text))
        return false;
    for (const MSqlBinding &b : request.bindings)
        m_query->bindValue(b.placeholder, b.value, b.type);
    return m_query->exec();
}

MSqlQueryWorker::Fetched MSqlQueryWorker::fetch(MSqlRequest &request, int maxRows, qint64 maxNs, MSqlChunk &chunk,
                                                const std::function<bool(MSqlChunk &&)> &handOver)
{
    const int columns = m_fields.count();
    StepWatch watch(request.cancelled);
    QElapsedTimer timer;
    timer.start();
    if (maxNs > 0 && handOver) {
        watch.sliceEnd = Clock::now() + std::chrono::nanoseconds(maxNs);
        watch.handOver = [&chunk, &handOver, columns] {
            // Kept for the slice's own end when the list no longer takes it.
            if (chunk.rows() > 0 && handOver(std::move(chunk)))
                chunk = MSqlChunk(columns);
        };
    }
    ProgressGuard guard(*m_query, watch);
    while (chunk.rows() < maxRows && !chunk.isFull()) {
        if (request.cancelled.load(std::memory_order_relaxed))
            return Fetched::Cancelled;
        if (watch.handOver)
            watch.stepStart = Clock::now();
        if (!m_query->next()) {
            if (request.cancelled.load(std::memory_order_relaxed))
                return Fetched::Cancelled;
            // A statement that fails after some rows (a corrupt page, a
            // function raising an error) is a failure, not a short result.
            return m_query->lastError().type() == QSqlError::NoError ? Fetched::Done : Fetched::Failed;
        }
        chunk.startRow();
        for (int c = 0; c < columns; ++c)
            chunk.append(m_query->value(c));
        chunk.endRow();
        if (maxNs > 0 && timer.nsecsElapsed() > maxNs)
            break;
    }
    return Fetched::More;
}

void MSqlQueryWorker::runToEnd(const std::shared_ptr<MSqlRequest> &request)
{
    MSqlChunk chunk(m_fields.count());
    Fetched result = fetch(*request, INT_MAX, 0, chunk);
    // A long result comes in several chunks, each handed over when full.
    while (result == Fetched::More) {
        if (!publish(request, std::move(chunk), End::No)) {
            m_query->finish();
            abandon(request);
            return;
        }
        chunk = MSqlChunk(m_fields.count());
        result = fetch(*request, INT_MAX, 0, chunk);
    }
    if (result == Fetched::Cancelled) {
        m_query->finish();
        abandon(request);
        return;
    }
    const QSqlError error = m_query->lastError();
    m_query->finish();
    if (result == Fetched::Done)
        publish(request, std::move(chunk), End::Success);
    else
        publish(request, MSqlChunk(), End::Failure, error);
}

void MSqlQueryWorker::fetchSlice(int requestId)
{
    const std::shared_ptr<MSqlRequest> request = m_active;
    if (!request || request->id != requestId || !m_query)
        return; // replaced meanwhile
    MSqlChunk chunk(m_fields.count());
    const Fetched result = fetch(*request, m_firstSlice ? kFirstRows : kSliceRows,
                                 m_firstSlice ? m_firstSliceNs : kSliceTimeNs, chunk,
                                 [this, &request](MSqlChunk &&rows) { return publish(request, std::move(rows), End::No); });
    m_firstSlice = false;
    switch (result) {
    case Fetched::Cancelled:
        abandon(request);
        return;
    case Fetched::Failed: {
        const QSqlError error = m_query->lastError();
        m_active.reset();
        m_query->finish();
        publish(request, MSqlChunk(), End::Failure, error);
        return;
    }
    case Fetched::Done:
        m_active.reset();
        m_query->finish();
        publish(request, std::move(chunk), End::Success);
        return;
    case Fetched::More:
        if (!publish(request, std::move(chunk), End::No)) {
            abandon(request);
            return;
        }
        QMetaObject::invokeMethod(
            this, [this, requestId] { fetchSlice(requestId); }, Qt::QueuedConnection);
        return;
    }
}

bool MSqlQueryWorker::publish(const std::shared_ptr<MSqlRequest> &request, MSqlChunk &&chunk, End end,
                              const QSqlError &error)
{
    chunk.squeeze();
    MSqlOutbox stale;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (request->cancelled || m_state->running != request)
            return false; // superseded: dropped without a word
        MSqlOutbox &box = m_state->outbox;
        if (box.requestId != request->id) {
            stale = std::move(box);
            box = MSqlOutbox();
            box.requestId = request->id;
        }
        if (!box.haveFields && !box.fieldsTaken) {
            box.fields = m_fields;
            box.haveFields = true;
        }
        if (end == End::Failure) {
            box.chunks.clear(); // a failed request hands over no rows
        } else if (chunk.rows() > 0) {
            box.chunks.push_back(std::move(chunk));
        }
        if (end != End::No) {
            if (m_state->awaitedId == request->id)
                m_state->awaitedId = -1;
            box.finished = true;
            box.success = end == End::Success;
            box.error = error;
            m_state->running.reset();
        }
        if (!request->synchronous)
            m_state->notifyQueryLocked(request->id);
    }
    return true;
}
