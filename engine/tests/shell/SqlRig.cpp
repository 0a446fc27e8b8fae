/*
 * Gives SQL tests control over how long a statement runs, when it blocks and where it fails, by
 * adding C functions to a SQLite connection. The functions run in whichever thread steps the
 * statement, while the test steers them from its own thread through one gate guarded by a mutex
 * and a set of atomic counters; both are shared by the whole process. Result rows from the model,
 * the query and python3 are brought into one JSON form so they can be compared directly. The test
 * base class resets this shared state around each test function.
 */
#include "SqlRig.h"

#include "MSqlQuery.h"
#include "MSqlQueryModel.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QTest>

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace sqltest {
namespace {

// The mutex guards the fields below it, and the one condition variable serves both directions:
// statements wait for open, tests wait for entered. The gate starts open, so r7_gate blocks only
// after a test has closed it.
struct GateState
{
    std::mutex mutex;
    std::condition_variable changed;
    bool open = true;
    int entered = 0;
    int timeouts = 0;
};

GateState &gate()
{
    static GateState state;
    return state;
}

// Counts before sleeping, so a test can see that a call has begun. A NULL argument reads as 0 and,
// like a negative one, does not sleep.
void sleepMs(sqlite3_context *context, int, sqlite3_value **argv)
{
    ++counters().sleep;
    const int ms = sqlite3_value_int(argv[0]);
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    sqlite3_result_int(context, ms);
}

void gateFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    ++counters().gate;
    GateState &g = gate();
    {
        std::unique_lock<std::mutex> lock(g.mutex);
        // The entry is announced before the wait, or a test waiting for it could never know when
        // to open the gate. The wait releases the mutex, so other threads can change the state
        // meanwhile.
        ++g.entered;
        g.changed.notify_all();
        // An open gate passes at once because the condition is tested first. After 30 seconds the
        // time-out is only counted and the statement goes on, so a forgotten gate cannot hang the
        // run.
        if (!g.changed.wait_for(lock, std::chrono::seconds(30), [&g] { return g.open; }))
            ++g.timeouts;
    }
    sqlite3_result_value(context, argv[0]);
}

void gateClosedFunction(sqlite3_context *context, int, sqlite3_value **)
{
    std::lock_guard<std::mutex> lock(gate().mutex);
    sqlite3_result_int(context, gate().open ? 0 : 1);
}

void failAt(sqlite3_context *context, int, sqlite3_value **argv)
{
    // The test is for equality, so just one call fails: with r7_fail_at(3), calls 1 and 2 return
    // 0, call 3 raises the error and call 4 would return 0 again. The count is shared by all
    // connections.
    if (++counters().fail == sqlite3_value_int(argv[0])) {
        sqlite3_result_error(context, "r7_fail_at: failing as asked", -1);
        return;
    }
    sqlite3_result_int(context, 0);
}

// Maps nulls first, because a typed null would otherwise turn into 0 or an empty string and no
// longer match the null that python3 prints for None.
QJsonValue jsonOf(const QVariant &v)
{
    if (v.isNull())
        return QJsonValue::Null;
    switch (v.type()) {
    case QVariant::Int:
    case QVariant::LongLong:
    case QVariant::UInt:
    case QVariant::ULongLong:
        return QJsonValue(v.toLongLong());
    case QVariant::Double:
        return QJsonValue(v.toDouble());
    default:
        return QJsonValue(v.toString());
    }
}

} // namespace

Counters &counters()
{
    static Counters c;
    return c;
}

// Leaves the gate's position and its time-out count alone: the first belongs to openGate and
// closeGate, the second stays until takeGateTimeouts collects it.
void resetCounters()
{
    counters().sleep = 0;
    counters().gate = 0;
    counters().fail = 0;
    std::lock_guard<std::mutex> lock(gate().mutex);
    gate().entered = 0;
}

// Nobody waits for the gate to close, so no notification is needed. Calls that have already passed
// are not affected.
void closeGate()
{
    std::lock_guard<std::mutex> lock(gate().mutex);
    gate().open = false;
}

void openGate()
{
    {
        std::lock_guard<std::mutex> lock(gate().mutex);
        gate().open = true;
    }
    // Notifies after the lock is released, so that woken statements can take the mutex straight
    // away.
    gate().changed.notify_all();
}

bool waitGateEntered(int calls, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(gate().mutex);
    // Entries are counted since the last reset and compared with >=, so extra calls also satisfy
    // the wait. A time-out gives false.
    return gate().changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [calls] { return gate().entered >= calls; });
}

int takeGateTimeouts()
{
    std::lock_guard<std::mutex> lock(gate().mutex);
    const int n = gate().timeouts;
    gate().timeouts = 0;
    return n;
}

// The work runs in the connection's own thread, and the result is captured by reference, so the
// call must not return before the lambda is done. The result stays false unless all four functions
// are accepted.
bool registerFunctions(const MSqlDatabase &db)
{
    bool registered = false;
    db.runInConnectionThread([&registered](QSqlDatabase &connection) {
        const QVariant handle = connection.driver() ? connection.driver()->handle() : QVariant();
        // The type name is checked before the cast, because another driver's handle would be read
        // as the wrong kind of pointer.
        if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
            return;
        sqlite3 *raw = *static_cast<sqlite3 *const *>(handle.constData());
        if (!raw)
            return;
        const int flags = SQLITE_UTF8; // not deterministic: called once per row
        registered = sqlite3_create_function_v2(raw, "r7_sleep_ms", 1, flags, nullptr, sleepMs, nullptr, nullptr,
                                                nullptr)
                == SQLITE_OK
            && sqlite3_create_function_v2(raw, "r7_gate", 1, flags, nullptr, gateFunction, nullptr, nullptr, nullptr)
                == SQLITE_OK
            && sqlite3_create_function_v2(raw, "r7_gate_closed", 0, flags, nullptr, gateClosedFunction, nullptr,
                                          nullptr, nullptr)
                == SQLITE_OK
            && sqlite3_create_function_v2(raw, "r7_fail_at", 1, flags, nullptr, failAt, nullptr, nullptr, nullptr)
                == SQLITE_OK;
    });
    return registered;
}

// A failure is only a warning and the connection is returned anyway; in a SqlTestCase the message
// trap turns that warning into a test failure.
MSqlDatabase openConnection(const QString &name, const QString &file)
{
    MSqlDatabase db = MSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(file);
    if (!db.open() || !registerFunctions(db))
        qWarning("cannot open %s on %s", qPrintable(name), qPrintable(file));
    return db;
}

QString slowRowsSql(const QString &tag)
{
    const QString tagColumn = tag.isEmpty() ? QString() : QStringLiteral(", '%1' AS tag").arg(tag);
    // The first row exists before x<:n is tested. With n = 3 the rows are 1, 2 and 3; with n = 0
    // there is still one row. The tag goes between quotes as it is, so it must not contain a
    // quote.
    return QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<:n) "
                          "SELECT x, r7_sleep_ms(:ms) AS slept%1 FROM c")
        .arg(tagColumn);
}

void bindSlowRows(MSqlQuery &query, int rows, int ms)
{
    query.bindValue(QStringLiteral(":n"), rows);
    query.bindValue(QStringLiteral(":ms"), ms);
}

QJsonArray pythonRows(const QString &file, const QString &sql, const QVariantMap &binds)
{
    static const char script[] = "import json, sqlite3, sys\n"
                                 "con = sqlite3.connect(sys.argv[1])\n"
                                 "rows = con.execute(sys.argv[2], json.loads(sys.argv[3])).fetchall()\n"
                                 "print(json.dumps([list(r) for r in rows], ensure_ascii=False))\n";
    QVariantMap named;
    // Python's named parameters carry no colon in the dictionary, so one leading colon is cut off:
    // ":n" and "n" both become "n".
    for (auto it = binds.constBegin(); it != binds.constEnd(); ++it)
        named.insert(it.key().mid(it.key().startsWith(QLatin1Char(':')) ? 1 : 0), it.value());
    const QByteArray params = QJsonDocument(QJsonObject::fromVariantMap(named)).toJson(QJsonDocument::Compact);
    const testkit::ProcessResult r = ShellRig::run(
        QStringLiteral("python3"),
        {QStringLiteral("-c"), QString::fromLatin1(script), file, sql, QString::fromUtf8(params)});
    if (r.exitCode != 0) {
        qWarning("python3 failed: %s", r.err.constData());
        return {};
    }
    return QJsonDocument::fromJson(r.out).array();
}

// Each signal carries a first row and a count. (0,100) followed by (100,50) gives 150, while
// (0,100) followed by (90,50) gives -1. No signals give 0.
int rowsHandedOver(const QSignalSpy &rowsAvailable)
{
    int rows = 0;
    for (const QList<QVariant> &signal : rowsAvailable) {
        if (signal.value(0).toInt() != rows)
            return -1;
        rows += signal.value(1).toInt();
    }
    return rows;
}

QJsonArray modelRows(const MSqlQueryModel &model)
{
    QJsonArray rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        QJsonArray row;
        for (int c = 0; c < model.columnCount(); ++c)
            row.append(jsonOf(model.data(model.index(r, c))));
        rows.append(row);
    }
    return rows;
}

QJsonArray queryRows(const MSqlQuery &query)
{
    QJsonArray rows;
    for (int r = 0; r < query.rowCount(); ++r) {
        QJsonArray row;
        for (int c = 0; c < query.fields().count(); ++c)
            row.append(jsonOf(query.value(r, c)));
        rows.append(row);
    }
    return rows;
}

} // namespace sqltest

void SqlTestCase::initTestCase()
{
    // QtTest installed its handler when it started; the trap goes in front.
    m_trap.install();
}

// The derived hook runs last, so it can close the gate or bind its own state without being
// overruled by the reset.
void SqlTestCase::init()
{
    sqltest::resetCounters();
    sqltest::openGate();
    initEach();
}

void SqlTestCase::cleanup()
{
    // Opened before the derived cleanup, since a statement still blocked in r7_gate could hold up
    // the closing of its connection.
    sqltest::openGate();
    cleanupEach();
    // Collected after the derived cleanup, so warnings raised during teardown count too. Taking
    // the time-outs also clears them, which keeps them out of the next test.
    QStringList failures = m_trap.takeUnexpected();
    if (const int timeouts = sqltest::takeGateTimeouts())
        failures << QStringLiteral("r7_gate gave up waiting %1 time(s)").arg(timeouts);
    if (!failures.isEmpty())
        QFAIL(qPrintable(failures.join(QLatin1Char('\n'))));
}

void SqlTestCase::cleanupTestCase()
{
    m_trap.uninstall();
}
