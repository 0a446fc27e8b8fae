#include "MSqlConnectionRegistry_p.h"

#include "MSqlThread_p.h"
#include "R7Log.h"

#include <QCoreApplication>
#include <QSqlDatabase>

namespace {

void exitRoutine()
{
    MSqlConnectionRegistry::instance().shutDownAll();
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
    thread->runWaiting([type, name] { QSqlDatabase::addDatabase(type, name); });
    if (!m_exitRoutineRegistered) {
        qAddPostRoutine(exitRoutine);
        m_exitRoutineRegistered = true;
    }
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
