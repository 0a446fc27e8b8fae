#pragma once

#include "MSqlRows_p.h"

#include <QSqlError>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <QVector>
#include <QtSql/qtsqlglobal.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class MSqlQueryWorker;

struct MSqlBinding
{
    QString placeholder;
    QVariant value;
    QSql::ParamType type = QSql::In;
};

// One execution of a query's statement, as the GUI thread queued it. Its
// text and values never change after queueing; `cancelled` is the one field
// written from another thread (by a newer request, the query's destruction
// or the exit routine) and read by the worker and by SQLite's progress
// handler while the statement runs.
struct MSqlRequest
{
    int id = -1;
    QString text;
    QVector<MSqlBinding> bindings;
    bool synchronous = false;
    std::atomic<bool> cancelled {false};
};

// What the worker has published of the newest request and the query has not
// taken yet.
struct MSqlOutbox
{
    int requestId = -1;
    bool fieldsTaken = false; // the fields go to the query once per request
    bool haveFields = false;
    QSqlRecord fields;
    std::vector<MSqlChunk> chunks;
    bool finished = false;
    bool success = false;
    QSqlError error;
};

// The state an MSqlQuery (GUI thread) and its MSqlQueryWorker (connection
// thread) share. Each holds it by shared_ptr, so it outlives whichever of
// them goes first: a query whose worker died with its connection thread
// fails cleanly instead of touching a deleted object.
//
// Everything below `mutex` is guarded by it. Nobody holds it while a
// statement runs or rows are fetched; it is taken only to queue a request,
// to hand a slice over and to take it. Lock order: a connection thread's
// worker list (MSqlThread), then this mutex.
struct MSqlQueryState
{
    explicit MSqlQueryState(const QString &name)
        : connectionName(name)
    {
    }

    const QString connectionName;

    std::mutex mutex;
    std::shared_ptr<MSqlRequest> pending; // queued, not started
    std::shared_ptr<MSqlRequest> running; // started, not finished
    MSqlOutbox outbox;
    MSqlQueryWorker *worker = nullptr; // set while the worker lives; events are posted to it under the mutex
    bool queryGone = false;            // the MSqlQuery has been destroyed
    int awaitedId = -1;                // the asynchronous request whose end the query waits for
    // Posts "something was published of this request" to the query; called
    // by the worker under the mutex while the query lives. The query's
    // destructor takes the mutex first, so every post either lands before
    // it (and goes with the query's posted events) or never happens. A
    // signal connection from the worker would race the query's destruction
    // in another thread: Qt 5 can then lose a reference to the connection's
    // slot object in the queued activation, and leak it.
    std::function<void(int requestId)> notifyQuery;

    // Under the mutex.
    void notifyQueryLocked(int requestId) const
    {
        if (!queryGone && notifyQuery)
            notifyQuery(requestId);
    }
};

// Hands stale or replaced chunks to the releasing thread (they can be big).
inline void msqlReleaseChunks(std::vector<MSqlChunk> &&chunks)
{
    msqlReleaseChunksElsewhere(std::move(chunks));
}
