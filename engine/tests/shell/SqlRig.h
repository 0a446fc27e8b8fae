#pragma once

#include "MSqlDatabase.h"
#include "R7QtMessageTrap.h"
#include "ShellRig.h"

#include <QJsonArray>
#include <QObject>
#include <QVariantMap>

#include <atomic>

class MSqlQuery;
class MSqlQueryModel;
class QSignalSpy;

// What the SQL layer's tests share on top of ShellRig: SQL functions that
// make statements long, blocking or failing on any machine, connections on
// files of the test's own folder, rows read independently with python3's
// sqlite3 module, and a trap for Qt warnings from any thread.
namespace sqltest {

// Registered on a connection's raw handle (lost when it is closed: register
// again after each open). Each counts its calls:
// - r7_sleep_ms(ms): sleeps, returns ms; one per row makes a statement long
//   for a known number of rows;
// - r7_gate(tag): counts itself as entered, then blocks until the gate opens
//   (30 s at most, then it records a failure and returns); returns tag;
// - r7_gate_closed(): 1 while the gate is closed, else 0, without blocking
//   (not counted): a recursion on it keeps SQLite stepping until it opens;
// - r7_fail_at(n): raises an SQL error on its n-th call since resetCounters().
struct Counters
{
    std::atomic<int> sleep {0};
    std::atomic<int> gate {0};
    std::atomic<int> fail {0};
};
Counters &counters();
void resetCounters();

void closeGate();
void openGate();
// Waits until r7_gate has been entered `calls` times in total.
bool waitGateEntered(int calls, int timeoutMs = 30000);
// How often r7_gate gave up waiting since the last call.
int takeGateTimeouts();

bool registerFunctions(const MSqlDatabase &db);

// Adds the connection (again), points it at the file, opens it and
// registers the functions.
MSqlDatabase openConnection(const QString &name, const QString &file);

// n rows of (x, r7_sleep_ms(ms)) for x = 1..n, with :n and :ms bound.
QString slowRowsSql(const QString &tag = QString());
void bindSlowRows(MSqlQuery &query, int rows, int ms);

// The rows of the statement run by python3's sqlite3 module on the file,
// with the values bound by name (":n" -> "n"); [] with a warning on failure.
QJsonArray pythonRows(const QString &file, const QString &sql, const QVariantMap &binds = {});

// How many rows a query's rowsAvailable signals have handed over so far, in
// however many signals the worker and the event loop split them; -1 when a
// signal does not start where the one before it ended.
int rowsHandedOver(const QSignalSpy &rowsAvailable);

// The rows the model holds, in the same JSON form.
QJsonArray modelRows(const MSqlQueryModel &model);
QJsonArray queryRows(const MSqlQuery &query);

} // namespace sqltest

// Base of the SQL layer's non-widget tests: each test function fails on a Qt
// warning it did not expect (from any thread). Derived classes use the hooks
// instead of declaring init or cleanup slots.
class SqlTestCase : public QObject
{
    Q_OBJECT
protected:
    R7QtMessageTrap &messages() { return m_trap; }
    virtual void initEach() {}
    virtual void cleanupEach() {}

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

private:
    R7QtMessageTrap m_trap;
};
