#pragma once

#include "r7kengine_export.h"

#include <QString>

#include <functional>

class QSqlDatabase;

// A named SQL connection whose every operation runs in the connection's own
// thread (Qt lets a connection be used only where it was added). A value
// type: it holds only the name, so copies are cheap and equal.
//
// addDatabase, open, close, isOpen and runInConnectionThread wait for the
// connection thread (running directly when called from it); setDatabaseName
// is queued without waiting, and a later waiting operation on the same
// connection runs after it. So close, setDatabaseName, open from one thread
// opens the new file.
//
// A name that was never added (or whose connection has ended) makes every
// operation fail, with a log line at -10.
class R7KENGINE_EXPORT MSqlDatabase
{
public:
    // Creates the connection's thread and adds a Qt connection of the driver
    // type (for example "QSQLITE") there. Adding a name again first ends the
    // old connection: its queries then fail as if the name were unknown.
    static MSqlDatabase addDatabase(const QString &type, const QString &connectionName);

    // The name the query model uses when it is given none: Qt's default
    // connection name followed by "_msqlquery_default".
    static QString defaultConnectionName();

    explicit MSqlDatabase(const QString &connectionName);

    QString connectionName() const { return m_name; }

    bool open() const;
    void close() const;
    bool isOpen() const;
    void setDatabaseName(const QString &name) const;

    // Runs the work on QSqlDatabase::database(name, false) in the connection
    // thread and waits for it; false for a name that was not added. For
    // connection set-up that needs the raw handle (SQL functions).
    bool runInConnectionThread(const std::function<void(QSqlDatabase &)> &work) const;

private:
    QString m_name;
};
