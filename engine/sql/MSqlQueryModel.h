#pragma once

#include "MSqlDatabase.h"
#include "r7kengine_export.h"

#include <QAbstractTableModel>

#include <memory>

class MSqlQuery;

// A read-only table over the rows of one MSqlQuery, the base of the list
// models. It owns its query (Qt parent) and deletes it when given the next;
// the rows of a replaced query stay shown until the next query's first
// rows, and a replaced query never adds a row.
//
// Rows stream in: the first chunk of a query replaces the rows inside a
// model reset, each later chunk is appended as an insertion. The columns are
// fixed at that reset: the result's fields, or the header labels while
// there are no rows. After the last rows queryFinished(true) follows; a
// failure keeps the rows already shown and emits queryFailed, then
// queryFinished(false), after the reset (never inside it). queryFinished
// comes once for each query handed over; handlers that need the whole result
// connect to it, not to modelReset.
//
// Header labels and per-section background brushes are kept here; the
// vertical header numbers rows from 1. GUI thread only.
class R7KENGINE_EXPORT MSqlQueryModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit MSqlQueryModel(QObject *parent = nullptr);
    ~MSqlQueryModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;

    // A query handed over has not finished yet.
    bool isFetching() const;

    // Takes an executed query (the model becomes its parent) and shows its rows.
    Q_INVOKABLE void setQuery(MSqlQuery *query);
    // Executes the text synchronously on the connection and shows the result.
    Q_INVOKABLE void setQuery(const QString &query,
                              const QString &dbConnectionName = MSqlDatabase::defaultConnectionName());
    // Takes a query the caller then starts with execAsync.
    Q_INVOKABLE void setQueryAsync(MSqlQuery *query);
    // Starts the text asynchronously on the connection.
    Q_INVOKABLE void setQueryAsync(const QString &query,
                                   const QString &dbConnectionName = MSqlDatabase::defaultConnectionName());

public slots:
    void queryGotResults(bool success);

signals:
    void queryFailed(QString error);
    void queryFinished(bool success);

private slots:
    void queryRowsAvailable(int first, int count);

private:
    void adopt(MSqlQuery *query, bool streaming);
    bool showRowsOf(MSqlQuery *query);

    struct Private;
    std::unique_ptr<Private> d;
};
