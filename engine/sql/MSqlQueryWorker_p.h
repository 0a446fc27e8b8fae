#pragma once

#include "MSqlQueryState_p.h"

#include <QObject>

#include <memory>

class MSqlThread;
class QSqlQuery;

// The connection-thread half of an MSqlQuery: it owns the QSqlQuery, runs
// the queued requests one at a time and hands their rows over in slices
// through the shared state.
//
// A request is executed, then fetched in slices (at most kSliceRows rows or
// kSliceTime each, the first one at most kFirstRows rows or what the
// execution left of kSliceTime, but always its first row; when SQLite takes
// long for a row past that time, the rows before it are handed over from
// inside the step, so they never wait for it); after each slice
// the worker re-posts its continuation, so that waiting operations and the
// other queries of the connection run in between. A request whose cancel
// flag is set stops at the next slice, or inside SQLite through the progress
// handler installed around every step, and publishes nothing.
//
// Created in the GUI thread by MSqlQuery, then moved to the connection
// thread; deleted there (by the query's deleteLater or at the thread's end).
class MSqlQueryWorker : public QObject
{
    Q_OBJECT
public:
    static constexpr int kFirstRows = 256;
    static constexpr int kSliceRows = 10000;
    static constexpr qint64 kSliceTimeNs = 20 * 1000 * 1000;

    MSqlQueryWorker(std::shared_ptr<MSqlQueryState> state, MSqlThread *thread);
    ~MSqlQueryWorker() override;

    // Makes the QSqlQuery on the connection (opening it when closed).
    void createQuery();
    // Runs the pending request, if one is still pending.
    void execNextQuery();
    // Drops the statement and the QSqlQuery before the connection goes away;
    // later requests fail as if the connection had never been added.
    void releaseQuery();

    const std::shared_ptr<MSqlQueryState> &state() const { return m_state; }

private:
    enum class Fetched { More, Done, Failed, Cancelled };
    enum class End { No, Success, Failure };

    bool execute(MSqlRequest &request);
    // Fetches into the chunk until it has maxRows rows or maxNs passed (0:
    // no limit). With handOver, a step still running past that time hands
    // the rows so far over through it from inside SQLite (true: taken, the
    // chunk goes on empty).
    Fetched fetch(MSqlRequest &request, int maxRows, qint64 maxNs, MSqlChunk &chunk,
                  const std::function<bool(MSqlChunk &&)> &handOver = {});
    void fetchSlice(int requestId);
    void runToEnd(const std::shared_ptr<MSqlRequest> &request);
    bool publish(const std::shared_ptr<MSqlRequest> &request, MSqlChunk &&chunk, End end,
                 const QSqlError &error = QSqlError());
    void abandon(const std::shared_ptr<MSqlRequest> &request);
    void dropActive();

    const std::shared_ptr<MSqlQueryState> m_state;
    MSqlThread *const m_thread;
    QSqlQuery *m_query = nullptr;
    bool m_released = false;
    std::shared_ptr<MSqlRequest> m_active; // the asynchronous request being fetched across slices
    bool m_firstSlice = false;             // its next slice is the first (published as soon as it has a few rows)
    qint64 m_firstSliceNs = 0;             // the first slice's time: what the execution left of kSliceTimeNs
    QSqlRecord m_fields;
};

// The error of every operation on a connection name that was never added
// (or whose connection has ended).
QSqlError msqlNotAddedError(const QString &connectionName);
