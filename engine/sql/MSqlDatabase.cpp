/*
 * Carries each operation on a named connection over to the thread that owns it. The operations
 * that need an answer go through onConnection, which finds the thread in the registry, blocks
 * until the work has run there and fetches the Qt handle by name inside that thread. Results come
 * back through captured references, which start as false so that an unknown name reads as not
 * open.
 */
#include "MSqlDatabase.h"

#include "MSqlConnectionRegistry_p.h"
#include "MSqlThread_p.h"
#include "R7Log.h"

#include <QSqlDatabase>

namespace {

// Runs the work on the named connection in its thread, waiting; false for a
// name that was not added.
bool onConnection(const QString &name, const std::function<void(QSqlDatabase &)> &work)
{
    // The lookup stays alive until the work is done: from another thread it holds the registry's
    // read lock, so the connection cannot be ended during the wait.
    const MSqlConnectionRegistry::Lookup lookup = MSqlConnectionRegistry::instance().find(name);
    if (!lookup.thread()) {
        R7LOG(-10) << "Connection '" << name << "' was not added";
        return false;
    }
    return lookup.thread()->runWaiting([&name, &work] {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        work(db);
    });
}

} // namespace

MSqlDatabase MSqlDatabase::addDatabase(const QString &type, const QString &connectionName)
{
    MSqlConnectionRegistry::instance().add(type, connectionName);
    return MSqlDatabase(connectionName);
}

QString MSqlDatabase::defaultConnectionName()
{
    return QLatin1String(QSqlDatabase::defaultConnection) + QLatin1String("_msqlquery_default");
}

MSqlDatabase::MSqlDatabase(const QString &connectionName)
    : m_name(connectionName)
{
}

bool MSqlDatabase::open() const
{
    bool opened = false;
    onConnection(m_name, [&opened](QSqlDatabase &db) { opened = db.open(); });
    return opened;
}

void MSqlDatabase::close() const
{
    onConnection(m_name, [](QSqlDatabase &db) { db.close(); });
}

bool MSqlDatabase::isOpen() const
{
    bool open = false;
    onConnection(m_name, [&open](QSqlDatabase &db) { open = db.isOpen(); });
    return open;
}

void MSqlDatabase::setDatabaseName(const QString &name) const
{
    const MSqlConnectionRegistry::Lookup lookup = MSqlConnectionRegistry::instance().find(m_name);
    if (!lookup.thread()) {
        R7LOG(-10) << "Connection '" << m_name << "' was not added";
        return;
    }
    const QString connection = m_name;
    // The closure may run after this object is gone, so it captures copies of both names.
    lookup.thread()->post([connection, name] { QSqlDatabase::database(connection, false).setDatabaseName(name); });
}

bool MSqlDatabase::runInConnectionThread(const std::function<void(QSqlDatabase &)> &work) const
{
    return onConnection(m_name, work);
}
