/*
 * Runs a query's statements in the connection thread and brings their results back to the query's
 * own thread. A request is a snapshot of text and bindings; it is placed in a state object shared
 * with the worker, and the worker is then told to run. Results return through the outbox in that
 * state, taken directly by exec or by workerPublished from the event loop. Pending request,
 * running request and outbox are touched only under the state's mutex, while rows, cursor, error
 * and busy belong to the query's thread. Request ids decide whether an outbox is still wanted.
 */
#include "MSqlQuery.h"

#include "MSqlConnectionRegistry_p.h"
#include "MSqlQueryWorker_p.h"
#include "MSqlThread_p.h"
#include "R7Log.h"

#include <QPointer>
#include <QThread>

struct MSqlQuery::Private
{
    MSqlDatabase db;
    std::shared_ptr<MSqlQueryState> state;
    QString text;
    QVector<MSqlBinding> bindings;
    bool busy = false;
    // Raised by one for each request, so the first has id 0; an outbox with a different id is
    // stale.
    int currentId = -1;
    std::shared_ptr<MSqlRowSet> rows = std::make_shared<MSqlRowSet>();
    int cursor = -1;
    QSqlError error;

    explicit Private(const MSqlDatabase &database)
        : db(database)
        , state(std::make_shared<MSqlQueryState>(database.connectionName()))
    {
    }

    // Makes a new store instead of emptying the old one, because a model may still be showing the
    // old one through rowSet(). The changed pointer is also how the model recognises a new result.
    void replaceRows()
    {
        std::shared_ptr<const MSqlRowSet> old = std::move(rows);
        rows = std::make_shared<MSqlRowSet>();
        cursor = -1;
        msqlReleaseRowsElsewhere(std::move(old));
    }

    // Copies text and bindings, so a later prepare or bindValue cannot change a request already
    // handed to the worker. Both stay in the query too, so execAsync() can run the same statement
    // again.
    std::shared_ptr<MSqlRequest> newRequest(bool synchronous)
    {
        auto request = std::make_shared<MSqlRequest>();
        request->id = ++currentId;
        request->text = text;
        request->bindings = bindings;
        request->synchronous = synchronous;
        replaceRows();
        error = QSqlError();
        return request;
    }

    // Under the state's lock: the request becomes the one pending, every
    // older one is cancelled, unpublished rows of older ones are dropped.
    // Returns the worker to post to (null when it is gone).
    MSqlQueryWorker *queueLocked(const std::shared_ptr<MSqlRequest> &request, MSqlOutbox &stale)
    {
        if (state->pending)
            state->pending->cancelled = true;
        if (state->running)
            state->running->cancelled = true;
        state->pending = state->worker ? request : nullptr;
        state->awaitedId = request->synchronous ? -1 : request->id;
        // The old outbox is handed to the caller, which frees its chunks once the mutex is
        // released, so the worker is not held up by that. The fresh outbox carries the new id at
        // once: if request 3 is running when 4 is queued, takeOutbox then accepts only what is
        // marked 4.
        stale = std::move(state->outbox);
        state->outbox = MSqlOutbox();
        state->outbox.requestId = request->id;
        return state->worker;
    }

    // Takes what the worker published of the current request.
    bool takeOutbox(MSqlOutbox &box)
    {
        std::vector<MSqlChunk> stale;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            MSqlOutbox &o = state->outbox;
            if (o.requestId != currentId) {
                stale = std::move(o.chunks);
                o.chunks.clear();
            } else {
                box.requestId = o.requestId;
                box.haveFields = o.haveFields;
                // The field list is handed over once per request; later chunks of the same result
                // come without it.
                if (o.haveFields) {
                    box.fields = o.fields;
                    o.fields = QSqlRecord();
                    o.haveFields = false;
                    o.fieldsTaken = true;
                }
                box.chunks.swap(o.chunks);
                box.finished = o.finished;
                box.success = o.success;
                box.error = o.error;
                // Cleared so the end of a request is reported once. A further notification for the
                // same request then finds no chunks and no finish, and workerPublished returns
                // without emitting.
                o.finished = false;
            }
        }
        msqlReleaseChunks(std::move(stale));
        // Before the first request currentId is -1, so equality alone would accept an outbox
        // marked -1; the second test rules that out.
        return box.requestId == currentId && box.requestId >= 0;
    }

    // Dropping a request that never started ends busy: an older running
    // one was cancelled when this one was queued, so nothing will publish.
    bool dropPending()
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (!state->pending)
            return false;
        state->pending->cancelled = true;
        const bool wasAsync = !state->pending->synchronous;
        state->pending.reset();
        state->awaitedId = -1;
        return wasAsync;
    }
};

MSqlQuery::MSqlQuery(QObject *parent, const MSqlDatabase &db)
    : QObject(parent)
    , d(std::make_unique<Private>(db))
{
    // Held to the end of the constructor, so the thread cannot be ended from elsewhere while the
    // worker is being moved to it and connected. For an unknown name the query is still usable,
    // but it has no worker and its executions fail.
    const MSqlConnectionRegistry::Lookup lookup = MSqlConnectionRegistry::instance().find(db.connectionName());
    if (!lookup.thread()) {
        R7LOG(-10) << "Connection '" << db.connectionName() << "' was not added";
        return;
    }
    auto *worker = new MSqlQueryWorker(d->state, lookup.thread());
    worker->moveToThread(lookup.thread());
    // The worker goes when its thread finishes, even if the query lives on.
    connect(lookup.thread(), &QThread::finished, worker, &QObject::deleteLater);
    {
        std::lock_guard<std::mutex> lock(d->state->mutex);
        d->state->worker = worker;
        // Queued delivery makes workerPublished run in the query's thread whichever thread calls
        // this. The closure holds a bare this, which is why the destructor clears it under the
        // mutex.
        d->state->notifyQuery = [this](int requestId) {
            QMetaObject::invokeMethod(
                this, [this, requestId] { workerPublished(requestId); }, Qt::QueuedConnection);
        };
    }
    // Queued before any request, so a query may run right after construction.
    QMetaObject::invokeMethod(
        worker, [worker] { worker->createQuery(); }, Qt::QueuedConnection);
}

MSqlQuery::~MSqlQuery()
{
    MSqlOutbox stale;
    {
        std::lock_guard<std::mutex> lock(d->state->mutex);
        d->state->queryGone = true;
        d->state->notifyQuery = nullptr;
        for (const auto &request : {d->state->pending, d->state->running}) {
            if (request)
                request->cancelled = true;
        }
        d->state->pending.reset();
        stale = std::move(d->state->outbox);
        d->state->outbox = MSqlOutbox();
        // deleteLater only posts to the worker's thread, so the destructor returns even while a
        // long statement is still running there.
        if (d->state->worker)
            d->state->worker->deleteLater();
    }
    msqlReleaseChunks(std::move(stale.chunks));
    std::shared_ptr<const MSqlRowSet> rows = std::move(d->rows);
    msqlReleaseRowsElsewhere(std::move(rows));
}

// Also forgets the bound values, so bindValue must come after prepare. Both exec(text) and
// execAsync(text) call this first and therefore run without bindings; a statement with bound
// values is started by prepare, bindValue and then execAsync().
void MSqlQuery::prepare(const QString &text)
{
    d->text = text;
    d->bindings.clear();
    dropPendingRequest();
}

void MSqlQuery::bindValue(const QString &placeholder, const QVariant &value, QSql::ParamType type)
{
    // Values are appended, not replaced: binding the same placeholder twice leaves two entries, in
    // call order.
    d->bindings.append({placeholder, value, type});
    dropPendingRequest();
}

void MSqlQuery::dropPendingRequest()
{
    if (!d->dropPending() || !d->busy)
        return;
    // Nothing will publish for the dropped request. Usually the caller
    // queues the next one at once; if not, busy ends on the next turn of the
    // event loop, and the busy signals keep their usual order meanwhile.
    const int id = d->currentId;
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            // If request 4 was dropped and 5 has been queued since, the ids differ and busy is
            // left to request 5.
            if (d->currentId == id && d->busy) {
                d->busy = false;
                emit busyToggled(false);
            }
        },
        Qt::QueuedConnection);
}

bool MSqlQuery::exec(const QString &text)
{
    prepare(text);
    const std::shared_ptr<MSqlRequest> request = d->newRequest(true);
    MSqlOutbox stale;
    MSqlQueryWorker *direct = nullptr;
    std::future<bool> ran;
    {
        std::lock_guard<std::mutex> lock(d->state->mutex);
        if (MSqlQueryWorker *worker = d->queueLocked(request, stale)) {
            // Waiting for a task posted to the current thread would never end, so in the
            // connection thread the worker is called directly. Both the direct call and the wait
            // come after this block, when the mutex is free again.
            if (worker->thread() == QThread::currentThread())
                direct = worker;
            else
                ran = msqlPostWithCompletion(worker, [worker] { worker->execNextQuery(); });
        }
    }
    msqlReleaseChunks(std::move(stale.chunks));
    if (direct)
        direct->execNextQuery();
    else if (ran.valid())
        ran.get();

    MSqlOutbox box;
    const bool published = d->takeOutbox(box) && box.finished;
    if (published) {
        if (box.haveFields)
            d->rows->setFields(box.fields);
        for (MSqlChunk &chunk : box.chunks)
            d->rows->append(std::move(chunk));
        d->error = box.error;
        // Rows fetched before the error are thrown away with the store.
        if (!box.success)
            d->replaceRows();
    } else {
        d->error = request->cancelled && (direct || ran.valid())
            ? QSqlError(QStringLiteral("Statement cancelled"), QString(), QSqlError::StatementError)
            : msqlNotAddedError(d->db.connectionName());
    }
    if (d->busy) {
        // This execution replaced a running asynchronous one, which will
        // never publish: its busy state ends here.
        d->busy = false;
        emit busyToggled(false);
    }
    return published && box.success;
}

void MSqlQuery::execAsync(const QString &text)
{
    prepare(text);
    execAsync();
}

void MSqlQuery::execAsync()
{
    const std::shared_ptr<MSqlRequest> request = d->newRequest(false);
    MSqlOutbox stale;
    bool posted = false;
    {
        std::lock_guard<std::mutex> lock(d->state->mutex);
        if (MSqlQueryWorker *worker = d->queueLocked(request, stale)) {
            QMetaObject::invokeMethod(
                worker, [worker] { worker->execNextQuery(); }, Qt::QueuedConnection);
            posted = true;
        }
    }
    msqlReleaseChunks(std::move(stale.chunks));
    d->busy = true;
    emit busyToggled(true);
    if (!posted) {
        // Failing later keeps the asynchronous contract: the caller may
        // connect after starting.
        const int id = request->id;
        // The failure is written into the outbox and sent through workerPublished, so listeners
        // get the same resultsReady(false) and busyToggled(false) as for a statement that failed
        // in the worker.
        QMetaObject::invokeMethod(
            this,
            [this, id] {
                if (id != d->currentId)
                    return;
                {
                    std::lock_guard<std::mutex> lock(d->state->mutex);
                    d->state->outbox.requestId = id;
                    d->state->outbox.finished = true;
                    d->state->outbox.success = false;
                    d->state->outbox.error = msqlNotAddedError(d->db.connectionName());
                }
                workerPublished(id);
            },
            Qt::QueuedConnection);
    }
}

// Ignores the id it is given and takes all that the outbox holds, so one call may serve several
// notifications and the later ones find nothing new.
void MSqlQuery::workerPublished(int)
{
    MSqlOutbox box;
    if (!d->takeOutbox(box))
        return;
    const int id = box.requestId;
    QPointer<MSqlQuery> self(this);
    if (box.haveFields)
        d->rows->setFields(box.fields);
    // Counted before appending: with 200 rows held and chunks of 50 and 30 arriving, the signal is
    // rowsAvailable(200, 80). The rows are in the store before it is emitted, so a handler can
    // read them.
    const int first = d->rows->rowCount();
    int added = 0;
    for (MSqlChunk &chunk : box.chunks) {
        added += chunk.rows();
        d->rows->append(std::move(chunk));
    }
    if (added > 0) {
        emit rowsAvailable(first, added);
        // A handler may have deleted this query or started another request; in either case the
        // rest of this box no longer applies.
        if (!self || d->currentId != id)
            return;
    }
    if (!box.finished)
        return;
    d->error = box.error;
    if (!box.success)
        d->replaceRows();
    // Cleared before resultsReady, so a handler that calls execAsync sets it again and the test
    // below can tell.
    d->busy = false;
    emit resultsReady(box.success);
    // A handler may have started the next request; its busy state stands.
    if (self && !d->busy)
        emit busyToggled(false);
}

// At the end the cursor stays on the last row: with 3 rows it goes 0, 1, 2, then next() returns
// false with the cursor still at 2. Rows that arrive later in a stream are therefore picked up by
// calling next() again.
bool MSqlQuery::next()
{
    if (d->cursor + 1 >= d->rows->rowCount())
        return false;
    ++d->cursor;
    return true;
}

QSqlRecord MSqlQuery::record() const
{
    return d->rows->record(d->cursor);
}

QList<QSqlRecord> MSqlQuery::results() const
{
    // Builds a record for every row and leaves the cursor where it is.
    QList<QSqlRecord> all;
    all.reserve(d->rows->rowCount());
    for (int row = 0; row < d->rows->rowCount(); ++row)
        all.append(d->rows->record(row));
    return all;
}

int MSqlQuery::rowCount() const
{
    return d->rows->rowCount();
}

QVariant MSqlQuery::value(int row, int column) const
{
    return d->rows->value(row, column);
}

QSqlRecord MSqlQuery::fields() const
{
    return d->rows->fields();
}

QSqlError MSqlQuery::lastError() const
{
    return d->error;
}

bool MSqlQuery::isBusy() const
{
    return d->busy;
}

// Hands out the live store, not a copy: a holder sees rows appended later, until the next request
// or a failure gives the query a new store.
std::shared_ptr<const MSqlRowSet> MSqlQuery::rowSet() const
{
    return d->rows;
}
