#include "MSqlConnectionRegistry_p.h"

#include "MSqlThread_p.h"
#include "R7Log.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

void exitRoutine()
{
    MSqlConnectionRegistry::instance().shutDownAll();
}

// Ends every connection when the process ends with connections still
// running: an application object that outlives main (a static one, as in a
// fuzzing harness) is destroyed after Qt's list of post routines, so the
// exit routine never runs there. Made once Qt's SQL module has made its own
// process-wide objects, it is destroyed before them (static objects end in
// the reverse order of their making): the connection threads must not run
// on while Qt frees the connection list, the driver plugin and the null
// result every query starts from, or the last query's statement is never
// freed and its driver is deleted under the connection's thread.
struct ProcessEnd
{
    ~ProcessEnd() { MSqlConnectionRegistry::instance().shutDownAll(); }
};

// Makes Qt's SQL objects that live until the process ends and that ending
// a connection uses. Runs in the connection's thread, after the connection
// was added.
void makeQtSqlProcessObjects(const QString &name)
{
    const QSqlDatabase none;                                // the null connection
    const QSqlQuery statement(QSqlDatabase::database(name, false)); // the null query and result
    Q_UNUSED(none);
    Q_UNUSED(statement);
}

} // namespace

MSqlConnectionRegistry &MSqlConnectionRegistry::instance()
{
    // Never destroyed: the exit routine ends the threads while Qt still
    // runs; a static destructor after main would be too late for that.
    static MSqlConnectionRegistry *registry = new MSqlConnectionRegistry;
    return *registry;
}

MSqlConnectionRegistry::Lookup MSqlConnectionRegistry::find(const QString &name)
{
    Lookup lookup;
    MSqlThread *here = MSqlThread::current();
    if (here && here->connectionName() == name) {
        lookup.m_thread = here;
        return lookup;
    }
    if (here) {
        // A connection thread must not wait for a lock whose writer may be
        // waiting for this very thread.
        lookup.m_lock = std::shared_lock<std::shared_mutex>(m_lock, std::try_to_lock);
        if (!lookup.m_lock.owns_lock()) {
            R7LOG(-10) << "Connection '" << name << "' is being added or ended; lookup refused";
            return lookup;
        }
    } else {
        lookup.m_lock = std::shared_lock<std::shared_mutex>(m_lock);
    }
    lookup.m_thread = m_threads.value(name, nullptr);
    return lookup;
}

void MSqlConnectionRegistry::add(const QString &type, const QString &name)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    if (MSqlThread *old = m_threads.take(name)) {
        old->shutDown();
        delete old;
    }
    auto *thread = new MSqlThread(name);
    m_threads.insert(name, thread);
    thread->runWaiting([type, name] {
        QSqlDatabase::addDatabase(type, name);
        makeQtSqlProcessObjects(name);
    });
    if (!m_exitRoutineRegistered) {
        qAddPostRoutine(exitRoutine);
        m_exitRoutineRegistered = true;
    }
    // After Qt's list of post routines and its SQL objects exist.
    static const ProcessEnd processEnd;
    Q_UNUSED(processEnd);
}

void MSqlConnectionRegistry::shutDownAll()
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    // Every running statement is told to stop before any thread is waited
    // for, so the connections end together rather than one after another.
    for (MSqlThread *thread : qAsConst(m_threads))
        thread->cancelAll();
    for (MSqlThread *thread : qAsConst(m_threads)) {
        thread->shutDown();
        delete thread;
    }
    m_threads.clear();
    // Qt forgets a post routine once it has run; a later application
    // object needs it registered again.
    m_exitRoutineRegistered = false;
}
