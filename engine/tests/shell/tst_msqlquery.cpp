// The asynchronous SQL layer: connections in their own threads, synchronous
// and asynchronous queries, ordering and cancellation of requests, errors on
// unknown connections and damaged files, and the rows checked against
// python3's sqlite3 module (documents.db files from testkit and from the
// index library itself).
#include "DocumentIndex.h"
#include "DocumentListStatements.h"
#include "Files.h"
#include "MSqlDatabase.h"
#include "MSqlQuery.h"
#include "MSqlQueryModel.h"
#include "R7DeviceDescription.h"
#include "R7ProtMem.h"
#include "SaleDocument.h"
#include "SqlRig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTest>

using sqltest::counters;

namespace {

// The name shared by the tests' connections. It also appears in the error text that
// queriesOutliveTheirConnection() expects.
const QString kName = QStringLiteral("q");

// Five documents with ids 1 to 5, whose count, order and gaps the tests below rely on: the first
// is the one in volume 0, the third is cancelled and the fourth has no date. A change here has to
// be followed in the expected numbers there.
QVector<testkit::IndexDocument> smallIndex()
{
    auto doc = [](int volume, int docid, int type, const QString &date) {
        testkit::IndexDocument d;
        d.volume = volume;
        d.docid = docid;
        d.doctype = type;
        d.filepath = QStringLiteral("%1/EJ0/DOC/0/00/00/%2.BIN").arg(volume).arg(docid);
        d.docdate = date;
        d.filedate = date;
        return d;
    };
    QVector<testkit::IndexDocument> docs;
    testkit::IndexDocument a = doc(0, 1, 259, QStringLiteral("2024-03-01 09:00:00"));
    a.cashier = QStringLiteral("Łucja Źdźbło");
    docs << a;
    testkit::IndexDocument b = doc(1, 2, 258, QStringLiteral("2024-03-01 09:05:00"));
    b.docnumber = 10;
    b.fiscalnumber = 100;
    b.totalvalue = 1250;
    b.cashier = QStringLiteral("Józef Gęś");
    b.payments = {{0, QStringLiteral("GOTÓWKA")}};
    docs << b;
    testkit::IndexDocument c = doc(1, 3, 258, QStringLiteral("2024-03-01 09:07:30"));
    c.cancelled = true;
    c.docnumber = 11;
    c.fiscalnumber = 101;
    c.totalvalue = 999;
    // Two payments on one document give the joined list statement more than one payment row to
    // deal with.
    c.payments = {{0, QStringLiteral("GOTÓWKA")}, {2, QStringLiteral("KARTA")}};
    docs << c;
    // An empty date ends up as NULL in the table; syncExecReadsTheRows() checks that at row 3.
    testkit::IndexDocument d = doc(1, 4, 261, QString());
    d.docnumber = 12;
    docs << d;
    testkit::IndexDocument e = doc(1, 5, 257, QStringLiteral("2024-03-02 18:00:00"));
    e.docnumber = 13;
    e.fiscalnumber = 102;
    e.totalvalue = 123456;
    e.nip = QStringLiteral("5252525252");
    e.sysnum = QStringLiteral("S/5");
    e.transactno = QStringLiteral("T-5");
    e.cashier = QStringLiteral("Ewa Żak");
    e.payments = {{2, QStringLiteral("KARTA")}};
    docs << e;
    return docs;
}

// An index written by the index library itself, as a readout leaves it.
bool writeLibraryIndex(const QString &folder)
{
    R7ProtMem index;
    index.SetPath(folder);
    if (!index.OpenDB())
        return false;
    R7DeviceDescription device;
    device.setEclayout(1);
    // The four files are added inside one transaction. A failing AddFile() returns false before
    // the commit, and the caller's check then fails.
    index.startTransaction();
    for (int i = 0; i < 4; ++i) {
        testkit::SaleDocumentSpec spec;
        // The third document differs from the others in type and is the one with a buyer's NIP.
        spec.type = i == 2 ? 257 : 258;
        spec.number = quint32(20 + i);
        // The minutes are i * 7, so the documents are dated 10:00, 10:07, 10:14 and 10:21 and can
        // be ordered by time.
        spec.date = QDateTime(QDate(2024, 5, 6), QTime(10, i * 7), Qt::UTC);
        spec.cashier = i % 2 ? QStringLiteral("Ąna") : QStringLiteral("Żaneta");
        spec.buyerNip = i == 2 ? QStringLiteral("5252525252") : QString();
        spec.lines = {{'a', QStringLiteral("Chleb żytni"), 0, 420, 1000, 3, 420, 0, QStringLiteral("szt")}};
        spec.payments = {{0, 420, QStringLiteral("GOTÓWKA")}};
        // The last document gets a second payment of 0, so its payments still add up to the total
        // of 420.
        if (i == 3)
            spec.payments.push_back({2, 0, QStringLiteral("Visa")});
        spec.total = 420;
        const QString path = QStringLiteral("1/EJ0/DOC/0/00/00/%1.BIN").arg(i + 1);
        if (!index.AddFile(testkit::saleDocument(spec), path, 1, QDateTime(QDate(2024, 5, 6), QTime(12, 0)), device))
            return false;
    }
    return index.commitTransaction();
}

} // namespace

// Each test starts with a rig, an index file and an open connection of its own. Tests that depend
// on timing steer the connection thread with SQL functions from the rig: r7_gate holds a statement
// until openGate(), and the counters tell how often a function was called, which shows whether a
// request ran, stopped early or never started.
class MSqlQueryTest : public SqlTestCase
{
    Q_OBJECT

private:
    // Owns the directory with the index file, so it must outlive the use of the connection.
    std::unique_ptr<ShellRig> m_rig;
    MSqlDatabase m_db {kName};

    QString file() const { return m_rig->path(QStringLiteral("documents.db")); }

    void initEach() override
    {
        // The order matters: the rig provides the directory, the index is written into it, and the
        // connection is opened on the finished file.
        m_rig = std::make_unique<ShellRig>();
        QString error;
        QVERIFY2(testkit::writeDocumentIndex(m_rig->dir.path(), smallIndex(), &error), qPrintable(error));
        m_db = sqltest::openConnection(kName, file());
    }

    void cleanupEach() override
    {
        // Nothing of a test may run into the next one's connection.
        MSqlDatabase(kName).close();
        // The rig goes after the connection is closed, because its directory holds the file that
        // the connection had open.
        m_rig.reset();
    }

    // Blocks the connection thread inside r7_gate until openGate().
    std::unique_ptr<MSqlQuery> blockConnection()
    {
        // The gate is closed before the statement is queued, or the statement could run through
        // it. The caller must keep the returned query, since deleting a query cancels its request,
        // and must wait with waitGateEntered() before relying on the thread being held.
        sqltest::closeGate();
        auto blocker = std::make_unique<MSqlQuery>(nullptr, m_db);
        blocker->execAsync(QStringLiteral("SELECT r7_gate('blocker')"));
        return blocker;
    }

private slots:
    void syncExecReadsTheRows()
    {
        MSqlQuery q(nullptr, m_db);
        QVERIFY(q.exec(QStringLiteral("SELECT docid, cashier, docdate FROM documents ORDER BY id")));
        QCOMPARE(q.lastError().type(), QSqlError::NoError);
        QCOMPARE(q.fields().count(), 3);
        QCOMPARE(q.fields().fieldName(1), QStringLiteral("cashier"));
        QCOMPARE(q.rowCount(), 5);
        QVERIFY(q.record().isEmpty()); // before next()
        QVERIFY(q.next());
        QCOMPARE(q.record().value(QStringLiteral("cashier")).toString(), QStringLiteral("Łucja Źdźbło"));
        QVERIFY(q.next());
        QCOMPARE(q.record().value(0).toInt(), 2);
        // value() takes a row number and does not depend on next(): the current row is the second
        // here, while the fourth is read.
        QVERIFY(q.value(3, 2).isNull()); // NULL date of the undated document
        QVERIFY(!q.value(2, 2).isNull());
        // results() gives all five rows, although next() has already gone past the first.
        const QList<QSqlRecord> all = q.results();
        QCOMPARE(all.size(), 5);
        QCOMPARE(all.at(4).value(QStringLiteral("cashier")).toString(), QStringLiteral("Ewa Żak"));
        while (q.next()) {
        }
        // Asking again after the end keeps giving false and does not start over.
        QVERIFY(!q.next());
    }

    void failuresHoldNoRows_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("sqliteText");
        QTest::addColumn<bool>("async");
        // Each faulty statement runs both ways, since the two ways report a failure differently:
        // exec() by its return value, execAsync() by the argument of resultsReady.
        for (bool async : {false, true}) {
            const char *mode = async ? "async" : "sync";
            QTest::addRow("missing table, %s", mode) << QStringLiteral("SELECT * FROM nosuchtable") << "no such table"
                                                      << async;
            QTest::addRow("syntax, %s", mode) << QStringLiteral("SELEKT 1") << "syntax error" << async;
            QTest::addRow("missing column, %s", mode) << QStringLiteral("SELECT nocolumn FROM documents")
                                                       << "no such column" << async;
        }
    }

    void failuresHoldNoRows()
    {
        QFETCH(QString, sql);
        QFETCH(QString, sqliteText);
        QFETCH(bool, async);
        MSqlQuery q(nullptr, m_db);
        // A successful query comes first so that there is a row to lose: the failure must clear it
        // and not leave it readable.
        QVERIFY(q.exec(QStringLiteral("SELECT 1")));
        QCOMPARE(q.rowCount(), 1);
        if (async) {
            // The spy is set up before the request starts, so that the signal cannot be missed.
            QSignalSpy results(&q, &MSqlQuery::resultsReady);
            q.execAsync(sql);
            QVERIFY(results.wait(10000));
            QCOMPARE(results.takeFirst().at(0).toBool(), false);
        } else {
            QVERIFY(!q.exec(sql));
        }
        QVERIFY2(q.lastError().text().contains(sqliteText), qPrintable(q.lastError().text()));
        QVERIFY(q.lastError().type() != QSqlError::NoError);
        QVERIFY(!q.next());
        QCOMPARE(q.rowCount(), 0);
        QVERIFY(q.results().isEmpty());
    }

    void schemaStatementsIgnoreBoundValues_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QString>("check");
        // A schema statement runs as written: the bound value never reaches
        // it, so one that needs it fails for want of it.
        QTest::newRow("lower-case create table")
            << QStringLiteral("create table t1 (a INTEGER)") << true
            << QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name='t1'");
        QTest::newRow("CREATE TEMP TABLE") << QStringLiteral("CREATE TEMP TABLE t2 (a)") << true
                                           << QStringLiteral("SELECT count(*) FROM sqlite_temp_master WHERE "
                                                             "name='t2'");
        // One minus the count turns "the table is absent" into 1, so each check in this table can
        // expect the same number.
        QTest::newRow("Drop") << QStringLiteral("Drop table kel") << true
                              << QStringLiteral("SELECT 1 - count(*) FROM sqlite_master WHERE name='kel'");
        QTest::newRow("create needing the value")
            << QStringLiteral("create table t3 as select :v as a") << false
            << QStringLiteral("SELECT 1 - count(*) FROM sqlite_master WHERE name='t3'");
        // An empty check means that the statement's own row is read: it compares the bound value
        // with 7 and yields 1 if the value arrived.
        QTest::newRow("an ordinary statement gets it") << QStringLiteral("SELECT :v = 7") << true << QString();
    }

    void schemaStatementsIgnoreBoundValues()
    {
        QFETCH(QString, sql);
        QFETCH(bool, succeeds);
        QFETCH(QString, check);
        MSqlQuery q(nullptr, m_db);
        QSignalSpy results(&q, &MSqlQuery::resultsReady);
        q.prepare(sql);
        // The value is bound in each case, also where the statement names no such placeholder;
        // that alone must not make a schema statement fail.
        q.bindValue(QStringLiteral(":v"), 7);
        q.execAsync();
        QVERIFY(results.wait(10000));
        QCOMPARE(results.takeFirst().at(0).toBool(), succeeds);
        if (!check.isEmpty())
            QVERIFY(q.exec(check));
        // The row comes from the check if there was one, otherwise from the statement itself; both
        // must hold 1.
        QVERIFY(q.next());
        QCOMPARE(q.record().value(0).toInt(), 1);
    }

    void boundValuesReachOnlyTheirPlaceholders()
    {
        MSqlQuery q(nullptr, m_db);
        q.prepare(QStringLiteral("SELECT docid FROM documents WHERE cashier = :c OR nip = :n ORDER BY docid"));
        q.bindValue(QStringLiteral(":c"), QStringLiteral("Józef Gęś"));
        // The value contains quotes and an OR. Pasted into the statement it would make the
        // condition true for all rows; as a bound value it is plain text that equals no NIP, so
        // the cashier's document 2 is the one row found.
        q.bindValue(QStringLiteral(":n"), QStringLiteral("x' OR '1'='1"));
        QSignalSpy results(&q, &MSqlQuery::resultsReady);
        q.execAsync();
        QVERIFY(results.wait(10000));
        // The row goes in as a QJsonValue: braces around a bare QJsonArray
        // may be taken for a copy of it, which would drop the outer level.
        QCOMPARE(sqltest::queryRows(q), QJsonArray({QJsonValue(QJsonArray({2}))}));
    }

    void twoQuickRequestsPublishOnlyTheSecond()
    {
        // With the connection thread held in the gate, both requests are made before either can
        // start. Without that the first might already be running, which is the case of the next
        // test.
        const auto blocker = blockConnection();
        QVERIFY(sqltest::waitGateEntered(1));
        MSqlQuery q(nullptr, m_db);
        QSignalSpy results(&q, &MSqlQuery::resultsReady);
        QSignalSpy busy(&q, &MSqlQuery::busyToggled);
        q.prepare(sqltest::slowRowsSql(QStringLiteral("first")));
        // The two requests ask for different numbers of rows, 7 and 5, so the row count and the
        // call counter tell which of them ran.
        sqltest::bindSlowRows(q, 7, 0);
        q.execAsync();
        q.prepare(sqltest::slowRowsSql(QStringLiteral("second")));
        sqltest::bindSlowRows(q, 5, 0);
        q.execAsync();
        sqltest::openGate();
        QVERIFY(results.wait(10000));
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.at(0).at(0).toBool(), true);
        QCOMPARE(q.rowCount(), 5);
        QCOMPARE(q.value(4, 2).toString(), QStringLiteral("second"));
        // The first request never ran: the function saw only the second's rows.
        QCOMPARE(counters().sleep.load(), 5);
        // Each execAsync() reports busy, the replaced request reports no end of its own, and one
        // false closes the pair. The count is waited for because that false may come after
        // resultsReady.
        QTRY_COMPARE(busy.size(), 3);
        QCOMPARE(busy.at(0).at(0).toBool(), true);
        QCOMPARE(busy.at(1).at(0).toBool(), true);
        QCOMPARE(busy.at(2).at(0).toBool(), false);
    }

    void newerRequestCancelsARunningOne()
    {
        MSqlQuery q(nullptr, m_db);
        QSignalSpy rows(&q, &MSqlQuery::rowsAvailable);
        QSignalSpy results(&q, &MSqlQuery::resultsReady);
        QSignalSpy busy(&q, &MSqlQuery::busyToggled);
        q.prepare(sqltest::slowRowsSql(QStringLiteral("long")));
        // With 10000 slow rows the request is still far from its end when the next one arrives.
        sqltest::bindSlowRows(q, 10000, 1);
        q.execAsync();
        // Waiting for the first rows proves that the request is running and not just queued when
        // it is replaced.
        QVERIFY(rows.wait(10000));
        QCOMPARE(rows.at(0).at(0).toInt(), 0);
        q.execAsync(QStringLiteral("SELECT 'short' AS tag, 42"));
        QVERIFY(results.wait(10000));
        QCOMPARE(results.size(), 1);
        QVERIFY(results.at(0).at(0).toBool());
        // The rows already handed over by the long request are gone; the one row left belongs to
        // the short one.
        QCOMPARE(q.rowCount(), 1);
        QCOMPARE(q.value(0, 0).toString(), QStringLiteral("short"));
        QCOMPARE(busy.size(), 3); // true, true, false
        QCOMPARE(busy.at(0).at(0).toBool(), true);
        QCOMPARE(busy.at(1).at(0).toBool(), true);
        QCOMPARE(busy.at(2).at(0).toBool(), false);
        const int calls = counters().sleep.load();
        // Far fewer than 10000 calls show that the running statement was broken off. The bound is
        // generous because the number of rows fetched before the cancellation depends on the
        // machine.
        QVERIFY2(calls < 1000, qPrintable(QString::number(calls)));
    }

    void deletingAQueryNeverWaits()
    {
        sqltest::closeGate();
        auto q = std::make_unique<MSqlQuery>(nullptr, m_db);
        // The statement calls the gate once for each of its two rows, so the counter shows whether
        // it went on after the first.
        q->execAsync(QStringLiteral("SELECT r7_gate('inside'), x FROM (SELECT 1 AS x UNION ALL SELECT 2)"));
        QVERIFY(sqltest::waitGateEntered(1));
        // The worker sits inside SQLite, in the gate. Deleting returns at
        // once; if it waited for the statement, it would wait for the gate's
        // own time-out, which fails the test.
        q.reset();
        sqltest::openGate();
        // The cancelled statement stops at once: the gate is not entered for
        // the second row, and the connection is free for the next query.
        MSqlQuery next(nullptr, m_db);
        // A synchronous query on the same connection returns after the cancelled statement has
        // left the thread, so the counter is final when it is read.
        QVERIFY(next.exec(QStringLiteral("SELECT 1")));
        QCOMPARE(counters().gate.load(), 1);
    }

    void aQueryDeletedBeforeItsRequestStartsNeverRunsIt()
    {
        const auto blocker = blockConnection();
        QVERIFY(sqltest::waitGateEntered(1));
        auto q = std::make_unique<MSqlQuery>(nullptr, m_db);
        q->prepare(sqltest::slowRowsSql());
        sqltest::bindSlowRows(*q, 3, 0);
        q->execAsync();
        // The request is still waiting behind the blocker when its query is deleted.
        q.reset();
        sqltest::openGate();
        MSqlQuery after(nullptr, m_db);
        // When this returns, the connection thread is past the blocker; a counter still at 0 then
        // shows that the deleted query's request was dropped.
        QVERIFY(after.exec(QStringLiteral("SELECT 1")));
        QCOMPARE(counters().sleep.load(), 0);
    }

    void waitingOperationsRunBetweenSlices()
    {
        MSqlQuery slow(nullptr, m_db);
        QSignalSpy rows(&slow, &MSqlQuery::rowsAvailable);
        slow.prepare(sqltest::slowRowsSql());
        sqltest::bindSlowRows(slow, 2000, 1);
        slow.execAsync();
        // The slow request must have begun to deliver rows, or the query below could simply run
        // before it.
        QVERIFY(rows.wait(10000));
        MSqlQuery other(nullptr, m_db);
        QVERIFY(other.exec(QStringLiteral("SELECT count(*) FROM documents")));
        QVERIFY(m_db.isOpen());
        const int fetched = counters().sleep.load();
        // Fewer than 1000 of the 2000 rows were fetched by the time both calls returned, so they
        // did not wait for the slow statement to finish.
        QVERIFY2(fetched < 1000, qPrintable(QString::number(fetched)));
        QVERIFY(other.next());
        QCOMPARE(other.record().value(0).toInt(), 5);
    }

    // SQLite finds two rows at once, then steps on for the third until the
    // gate opens (as it does sorting the next group of equal keys, or
    // scanning far for a sparse match): the two are handed over while it
    // steps, not held back until the third is found. Whether they come
    // together or the first alone (when executing took most of the first
    // slice) is the worker's choice.
    void rowsFoundBeforeALongStepDoNotWaitForIt()
    {
        sqltest::closeGate(); // opened again by cleanup, whatever fails here
        MSqlQuery q(nullptr, m_db);
        QSignalSpy rows(&q, &MSqlQuery::rowsAvailable);
        QSignalSpy results(&q, &MSqlQuery::resultsReady);
        // While the gate is closed the recursion goes on without end, but the outer WHERE lets
        // just 1 and 2 through, so SQLite steps on without finding a third row. Once the gate
        // opens, x < 2 no longer holds for the later numbers and the recursion stops.
        q.execAsync(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<2 OR "
                                   "r7_gate_closed()) SELECT x FROM c WHERE x<=2 OR NOT r7_gate_closed()"));
        // The rows are summed over the signals, so one hand-over of two and two of one both pass.
        QTRY_COMPARE_WITH_TIMEOUT(sqltest::rowsHandedOver(rows), 2, 10000);
        // Rows are there but the request is not finished: no result has been announced and the
        // query is still busy.
        QVERIFY(results.isEmpty());
        QVERIFY(q.isBusy());
        sqltest::openGate();
        QVERIFY(results.wait(10000));
        QVERIFY(results.at(0).at(0).toBool());
        // The count is not exact: numbers beyond 2 that SQLite still has in hand when the gate
        // opens pass the WHERE and are added to the result.
        QVERIFY(q.rowCount() >= 2);
        QCOMPARE(q.value(0, 0).toInt(), 1);
        QCOMPARE(q.value(1, 0).toInt(), 2);
    }

    void aFailureInTheMiddleIsAFailure()
    {
        MSqlQuery q(nullptr, m_db);
        QSignalSpy rows(&q, &MSqlQuery::rowsAvailable);
        QSignalSpy results(&q, &MSqlQuery::resultsReady);
        // Held at row 1000 until the first rows are handed over, so that the
        // error comes after them on any machine.
        sqltest::closeGate();
        // The statement counts to 20000, stops in the gate at x = 1000 and fails later in
        // r7_fail_at(5000). The CASE keeps the gate from being entered for the other rows.
        q.prepare(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<20000) "
                                 "SELECT x, r7_fail_at(5000), CASE WHEN x=1000 THEN r7_gate('mid') END FROM c"));
        q.execAsync();
        QVERIFY(rows.wait(20000));
        sqltest::openGate();
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, 20000);
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.at(0).at(0).toBool(), false);
        QVERIFY2(q.lastError().text().contains(QStringLiteral("r7_fail_at: failing as asked")),
                 qPrintable(q.lastError().text()));
        // Rows that were already handed over are withdrawn when the statement fails later: a
        // failed query holds none, not a part of the result.
        QCOMPARE(q.rowCount(), 0);
        QVERIFY(!q.next());
        QVERIFY(q.results().isEmpty());
        // The same statement synchronously.
        sqltest::resetCounters();
        // The gate is left out here: exec() blocks this thread, the one that would have to open
        // it.
        QVERIFY(!q.exec(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE "
                                       "x<20000) SELECT x, r7_fail_at(5000) FROM c")));
        QCOMPARE(q.rowCount(), 0);
    }

    void syncExecOvertakingAnAsyncOneEndsBusy()
    {
        MSqlQuery q(nullptr, m_db);
        QSignalSpy rows(&q, &MSqlQuery::rowsAvailable);
        QSignalSpy results(&q, &MSqlQuery::resultsReady);
        QSignalSpy busy(&q, &MSqlQuery::busyToggled);
        q.prepare(sqltest::slowRowsSql());
        sqltest::bindSlowRows(q, 5000, 1);
        q.execAsync();
        QVERIFY(rows.wait(10000));
        // The asynchronous request is still running when the same query object is used
        // synchronously.
        QVERIFY(q.isBusy());
        QVERIFY(q.exec(QStringLiteral("SELECT 3")));
        // The synchronous call ends the busy state before it returns, without waiting for the
        // event loop.
        QVERIFY(!q.isBusy());
        QCOMPARE(q.rowCount(), 1);
        // Whatever the overtaken request had queued is delivered now, and
        // none of it may publish.
        MSqlQuery(nullptr, m_db).exec(QStringLiteral("SELECT 1"));
        // Signals from the connection thread are delivered by this thread's event loop, so it has
        // to run once before their absence means anything.
        QCoreApplication::processEvents();
        QCOMPARE(results.size(), 0);
        // One true from execAsync() and one false from exec(): the synchronous query adds no true
        // of its own, and the overtaken request adds no second false.
        QCOMPARE(busy.size(), 2);
        QCOMPARE(busy.at(0).at(0).toBool(), true);
        QCOMPARE(busy.at(1).at(0).toBool(), false);
        QCOMPARE(q.rowCount(), 1);
    }

    void unknownConnectionsFail()
    {
        const QString name = QStringLiteral("never-added");
        // A handle can be made for a name that no connection has; it is its operations that report
        // the failure.
        const MSqlDatabase db(name);
        QVERIFY(!db.open());
        QVERIFY(!db.isOpen());
        QVERIFY(!db.runInConnectionThread([](QSqlDatabase &) {}));
        // These two return nothing that could be checked. They are called to show that on an
        // unknown name they come back without harm.
        db.setDatabaseName(file());
        db.close();

        MSqlQuery q(nullptr, db);
        QVERIFY(!q.exec(QStringLiteral("SELECT 1")));
        QCOMPARE(q.lastError().type(), QSqlError::ConnectionError);
        QCOMPARE(q.lastError().text(), QStringLiteral("Connection 'never-added' was not added"));
        QSignalSpy results(&q, &MSqlQuery::resultsReady);
        QSignalSpy busy(&q, &MSqlQuery::busyToggled);
        q.execAsync(QStringLiteral("SELECT 1"));
        // The spy's wait() counts signals that arrive while it waits, so the failure must be
        // reported from the event loop, after execAsync() has returned, and not from inside the
        // call.
        QVERIFY(results.wait(5000));
        QCOMPARE(results.at(0).at(0).toBool(), false);
        // Even a request that cannot run reports busy and then not busy, so a display that follows
        // the signal does not stay busy.
        QCOMPARE(busy.size(), 2);
        QCOMPARE(busy.at(1).at(0).toBool(), false);
        QVERIFY(m_rig->takeLog().contains(QStringLiteral("Connection 'never-added' was not added")));
    }

    void queriesOutliveTheirConnection()
    {
        // One query has finished its work and the other is in the middle of it when their
        // connection is replaced; both objects stay alive beyond it.
        MSqlQuery kept(nullptr, m_db);
        QVERIFY(kept.exec(QStringLiteral("SELECT 1")));
        MSqlQuery waiting(nullptr, m_db);
        QSignalSpy results(&waiting, &MSqlQuery::resultsReady);
        QSignalSpy busy(&waiting, &MSqlQuery::busyToggled);
        waiting.prepare(sqltest::slowRowsSql());
        // With 100000 slow rows the request cannot end by itself before the connection is
        // replaced.
        sqltest::bindSlowRows(waiting, 100000, 1);
        waiting.execAsync();

        // Adding the name again ends the old connection and its workers.
        m_db = sqltest::openConnection(kName, file());
        // The query stays bound to the connection it was made on. Although the name q exists
        // again, it does not move over to the new one but fails as if the name were unknown.
        QVERIFY(!kept.exec(QStringLiteral("SELECT 1")));
        QCOMPARE(kept.lastError().text(), QStringLiteral("Connection 'q' was not added"));
        QVERIFY(results.wait(10000));
        // The interrupted request still gets its end: a failed result and a closing false, so
        // whoever waits for it is not left waiting.
        QCOMPARE(results.at(0).at(0).toBool(), false);
        QCOMPARE(busy.last().at(0).toBool(), false);
        // A new query on the new connection works.
        MSqlQuery fresh(nullptr, m_db);
        QVERIFY(fresh.exec(QStringLiteral("SELECT count(*) FROM documents")));
    }

    void closeSetNameOpenSwitchesTheFile()
    {
        QTemporaryDir other;
        // This file has two documents and the first one has five, so the count below tells which
        // of them is open.
        QVERIFY(testkit::writeDocumentIndex(other.path(), smallIndex().mid(0, 2)));
        // No waiting in between: the open runs after the posted name.
        m_db.close();
        m_db.setDatabaseName(QDir(other.path()).filePath(QStringLiteral("documents.db")));
        QVERIFY(m_db.open());
        MSqlQuery q(nullptr, m_db);
        QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM documents")));
        QVERIFY(q.next());
        QCOMPARE(q.record().value(0).toInt(), 2);
        // A query made on a closed connection opens it.
        m_db.close();
        // isOpen() is asked first, to be sure that the query below finds the connection closed and
        // has to open it itself.
        QVERIFY(!m_db.isOpen());
        MSqlQuery reopening(nullptr, m_db);
        QVERIFY(reopening.exec(QStringLiteral("SELECT 1")));
        QVERIFY(m_db.isOpen());
    }

    void rowsEqualPythonsSqlite_data()
    {
        QTest::addColumn<QString>("index");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantMap>("binds");
        // Each row names the kind of index to build, the statement and its bound values; the test
        // runs the statement through the model and through Python on the same file.
        QTest::newRow("all documents by id")
            << "small" << QStringLiteral("SELECT * FROM documents ORDER BY id") << QVariantMap();
        QTest::newRow("cashiers by value, bound volume")
            << "small"
            << QStringLiteral("SELECT cashier, count(*), sum(totalvalue) FROM documents WHERE volumeno=:vol GROUP "
                              "BY cashier ORDER BY cashier")
            << QVariantMap {{QStringLiteral(":vol"), 1}};
        // The date drops document 1, from 09:00:00, and document 4, whose NULL date compares as
        // not true; cancelled = 0 drops document 3. Documents 2 and 5 remain.
        QTest::newRow("payments joined, date range")
            << "small"
            << doclist::documentsSql(QStringLiteral("datetime(docdate) >= datetime(:dfrom) AND cancelled = :c"),
                                     doclist::sortTerms(4, true))
            << QVariantMap {{QStringLiteral(":dfrom"), QStringLiteral("2024-03-01 09:01:00")},
                            {QStringLiteral(":c"), 0}};
        QTest::newRow("index library's own file")
            << "library" << doclist::documentsSql(QString(), doclist::sortTerms(0, false)) << QVariantMap();
        QTest::newRow("20000 documents, list statement by type")
            << "scale" << doclist::documentsSql(QString(), doclist::sortTerms(2, true)) << QVariantMap();
    }

    void rowsEqualPythonsSqlite()
    {
        QFETCH(QString, index);
        QFETCH(QString, sql);
        QFETCH(QVariantMap, binds);
        QTemporaryDir dir;
        if (index == QLatin1String("small")) {
            QVERIFY(testkit::writeDocumentIndex(dir.path(), smallIndex()));
        } else if (index == QLatin1String("library")) {
            QVERIFY(writeLibraryIndex(dir.path()));
        } else {
            testkit::ScaleIndexSpec spec;
            spec.documents = 20000;
            QVERIFY(testkit::writeScaleDocumentIndex(dir.path(), spec));
        }
        const QString path = QDir(dir.path()).filePath(QStringLiteral("documents.db"));
        // The connection opened for each test points at the rig's file, so it is closed and opened
        // again on the file built here.
        m_db.close();
        m_db.setDatabaseName(path);
        QVERIFY(m_db.open());

        MSqlQueryModel model;
        auto *q = new MSqlQuery(nullptr, m_db);
        q->prepare(sql);
        for (auto it = binds.constBegin(); it != binds.constEnd(); ++it)
            q->bindValue(it.key(), it.value());
        QSignalSpy finished(&model, &MSqlQueryModel::queryFinished);
        // The model gets the query before the request starts, so it is already listening when the
        // first rows are handed over.
        model.setQueryAsync(q);
        q->execAsync();
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        const QJsonArray expected = sqltest::pythonRows(path, sql, binds);
        // Two empty results would be equal, so an empty one is ruled out first.
        QVERIFY(!expected.isEmpty());
        // The number of rows is compared first, which gives a short message when rows are missing
        // instead of a difference between two large arrays.
        QCOMPARE(model.rowCount(), expected.size());
        QCOMPARE(sqltest::modelRows(model), expected);
    }

    void damagedFilesFailWithSqlitesText_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("sqliteText");
        // The four kinds fail at different points: the file is no database at all, it lacks the
        // table, it is shorter than its header says, or it breaks in the middle of reading rows.
        QTest::newRow("not a database") << "garbage" << "file is not a database";
        QTest::newRow("no tables") << "empty" << "no such table";
        QTest::newRow("cut in half") << "cut" << "malformed";
        QTest::newRow("zeroed table page, met while fetching") << "zeroed" << "malformed";
    }

    void damagedFilesFailWithSqlitesText()
    {
        QFETCH(QString, damage);
        QFETCH(QString, sqliteText);
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("documents.db"));
        if (damage == QLatin1String("garbage")) {
            // Two pages' worth of one repeated byte: the file does not begin with SQLite's header
            // text, so SQLite refuses it.
            QVERIFY(testkit::writeWholeFile(path, QByteArray(8192, '\x5a')));
        } else if (damage == QLatin1String("empty")) {
            // SQLite takes a file of no bytes for a new, empty database. Opening it succeeds, and
            // the failure comes from the statement that names the table.
            QVERIFY(testkit::writeWholeFile(path, QByteArray()));
        } else {
            testkit::ScaleIndexSpec spec;
            spec.documents = 20000;
            QVERIFY(testkit::writeScaleDocumentIndex(dir.path(), spec));
            QByteArray bytes = testkit::readWholeFile(path);
            if (damage == QLatin1String("cut")) {
                // The header at the start survives and still counts the pages of the whole file,
                // half of which are now gone.
                bytes.truncate(bytes.size() / 2);
            } else {
                // A leaf page of the documents table in the middle of the
                // scan, found by the sqlite3 tool's page statistics.
                const testkit::ProcessResult pages = ShellRig::run(
                    QStringLiteral("sqlite3"),
                    {path, QStringLiteral("SELECT pageno FROM dbstat WHERE name='documents' AND pagetype='leaf' "
                                          "ORDER BY pageno LIMIT 1 OFFSET 100;")});
                const int page = pages.out.trimmed().toInt();
                // Page 1 holds the header and the schema, and zeroing it would be another kind of
                // damage. The check also catches a failed run of the tool, since output that is no
                // number converts to 0; its error text is then shown.
                QVERIFY2(page > 1, pages.err.constData());
                // Pages are numbered from 1 and taken to be 4096 bytes long, so page 500 starts at
                // byte 499 * 4096 = 2043904. The length of the file does not change.
                bytes.replace((page - 1) * 4096, 4096, QByteArray(4096, '\0'));
            }
            QVERIFY(testkit::writeWholeFile(path, bytes));
        }
        m_db.close();
        m_db.setDatabaseName(path);
        // The result of open() is left unchecked because it differs between the kinds of damage:
        // the empty file, for one, opens well. What must fail is the statement.
        m_db.open();

        MSqlQueryModel model;
        QSignalSpy failed(&model, &MSqlQueryModel::queryFailed);
        QSignalSpy finished(&model, &MSqlQueryModel::queryFinished);
        model.setQueryAsync(QStringLiteral("SELECT * FROM documents ORDER BY id"), kName);
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        // The error text is announced once, and the request also ends with queryFinished(false),
        // as the line above shows.
        QCOMPARE(failed.size(), 1);
        QVERIFY2(failed.at(0).at(0).toString().contains(sqliteText), qPrintable(failed.at(0).at(0).toString()));
        MSqlQuery q(nullptr, m_db);
        // The synchronous way must report the same text. NOT INDEXED makes SQLite read the table
        // itself; the sum could otherwise be taken from an index without meeting the zeroed page.
        QVERIFY(!q.exec(QStringLiteral("SELECT sum(docid) FROM documents NOT INDEXED")));
        QVERIFY2(q.lastError().text().contains(sqliteText), qPrintable(q.lastError().text()));
    }

    void exitEndsEveryConnectionQuietly_data()
    {
        // The mode is a list of extra arguments for the probe program, empty for the plain case.
        QTest::addColumn<QStringList>("mode");
        QTest::newRow("application in main") << QStringList();
        // Ended with the static objects, after Qt's SQL module has begun to
        // free its own (the null result every query starts from, the list
        // of connections, the driver plugin): the connections must be ended
        // before that, or the last query's statement is never freed and the
        // driver is deleted under the connection thread.
        QTest::newRow("application outlives main") << QStringList {QStringLiteral("static")};
    }

    void exitEndsEveryConnectionQuietly()
    {
        // The probe returns from main while a long query runs; its standard
        // error must stay empty (no Qt warning about connections still in
        // use or threads destroyed while running, no sanitizer report).
        QFETCH(QStringList, mode);
        // The behaviour at exit can be seen only from outside, so a separate program is run and
        // judged by its exit code and its output.
        const testkit::ProcessResult r =
            ShellRig::run(testkit::buildProgram(QStringLiteral("msql_exit_probe")),
                          QStringList {m_rig->dir.path()} + mode);
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.isEmpty(), r.err.constData());
        QVERIFY2(r.out.contains("first rows: "), r.out.constData());
        const int at = r.out.indexOf("r7_sleep_ms calls: ");
        QVERIFY2(at >= 0, r.out.constData());
        // The number starts 19 characters after the found place, which is the length of
        // "r7_sleep_ms calls: ", and runs to the end of that line.
        const int calls = r.out.mid(at + 19).split('\n').value(0).trimmed().toInt();
        // More than 0 calls show that the query had really started when main returned; fewer than
        // 2000 show that it was broken off and not run to its end.
        QVERIFY2(calls > 0 && calls < 2000, r.out.constData());
        // The probe itself reports how many connection threads remain; none may be left.
        QVERIFY2(r.out.contains("connection threads left: 0\n"), r.out.constData());
    }
};

QTEST_GUILESS_MAIN(MSqlQueryTest)
#include "tst_msqlquery.moc"
