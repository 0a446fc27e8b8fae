#pragma once

#include <QHash>
#include <QString>

#include <shared_mutex>

class MSqlThread;

// The process's connection threads by connection name. Made on first use.
//
// The lock is taken for writing to add a connection and by the exit routine
// (both wait for connection threads while holding it), for reading by every
// lookup. Code running in a connection thread never blocks on it: a lookup of
// its own connection needs no lock, any other one only tries.
class MSqlConnectionRegistry
{
public:
    static MSqlConnectionRegistry &instance();

    // The connection's thread, valid while the lookup lives (it holds the
    // read lock); thread() is null for a name that was not added.
    class Lookup
    {
    public:
        MSqlThread *thread() const { return m_thread; }

    private:
        friend class MSqlConnectionRegistry;
        std::shared_lock<std::shared_mutex> m_lock;
        MSqlThread *m_thread = nullptr;
    };

    Lookup find(const QString &name);

    // Creates the connection's thread and adds the Qt connection in it,
    // ending an earlier connection of the same name first.
    void add(const QString &type, const QString &name);

    // The exit routine: cancels every request, ends every connection in its
    // own thread, then quits and waits for the threads.
    void shutDownAll();

private:
    MSqlConnectionRegistry() = default;
    ~MSqlConnectionRegistry() = default;

    std::shared_mutex m_lock;
    QHash<QString, MSqlThread *> m_threads; // owned
    bool m_exitRoutineRegistered = false;
};
