#pragma once

#include "MSqlDatabase.h"
#include "r7kengine_export.h"

#include <QList>
#include <QObject>
#include <QSqlError>
#include <QSqlRecord>
#include <QVariant>
#include <QtSql/qtsqlglobal.h>

#include <memory>

class MSqlRowSet;

// A statement on an MSqlDatabase, used in the thread that created it (the
// GUI thread) and executed in the connection's thread, in one of two ways:
// - exec(text): synchronously, the caller waits; nothing is emitted;
// - execAsync(): the caller goes on at once; rows arrive in chunks
//   (rowsAvailable, the first with first = 0), then resultsReady(true) or
//   resultsReady(false), then busyToggled(false).
//
// Only the newest request of a query is ever published. A newer request, or
// the query's deletion, cancels an older one wherever it is: waiting, inside
// SQLite, or between two chunks. Deleting a query never waits for its
// connection thread. Requests of one query run one after another, in order;
// a synchronous exec replaces a running asynchronous one, which then
// publishes nothing (and busy ends).
//
// Statements beginning with "CREATE" or "DROP" (any case) run as written,
// without bound values and not forward-only. Callers put outside values into
// statements only through bindValue.
//
// The rows of the last result are held compactly and shared with the models
// that show them; next(), record() and results() build records on demand.
// A failed request holds no rows.
class R7KENGINE_EXPORT MSqlQuery : public QObject
{
    Q_OBJECT
public:
    MSqlQuery(QObject *parent, const MSqlDatabase &db);
    ~MSqlQuery() override;

    // Store the statement and its values for the next execution; they do no
    // database work (errors show at execution) and drop a request that has
    // been queued but not started.
    void prepare(const QString &text);
    void bindValue(const QString &placeholder, const QVariant &value, QSql::ParamType type = QSql::In);

    bool exec(const QString &text);
    void execAsync(const QString &text);
    void execAsync();

    // The rows of the last result (during streaming, the rows so far).
    bool next();
    QSqlRecord record() const;
    QList<QSqlRecord> results() const;
    int rowCount() const;
    QVariant value(int row, int column) const;
    // The result's column names; empty before the first rows.
    QSqlRecord fields() const;

    QSqlError lastError() const;
    bool isBusy() const;

signals:
    void resultsReady(bool success);
    void busyToggled(bool isBusy);
    void rowsAvailable(int first, int count);

private slots:
    void workerPublished(int queryId);

private:
    void dropPendingRequest();

    friend class MSqlQueryModel;
    // The row store of the last request, shared with a model that shows it.
    std::shared_ptr<const MSqlRowSet> rowSet() const;

    struct Private;
    std::unique_ptr<Private> d;
};
