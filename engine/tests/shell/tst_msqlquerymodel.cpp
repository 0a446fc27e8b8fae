// The query table model: header labels and brushes, rows streaming in as one
// reset and then insertions, the order of the failure signals, a replaced
// query that never adds a row, a slow first row shown without waiting for
// the next, replaced rows freed after the next statement's first rows, and
// unknown connections.
#include "DocumentIndex.h"
#include "DocumentListStatements.h"
#include "MSqlQuery.h"
#include "MSqlQueryModel.h"
#include "MSqlRows_p.h"
#include "SqlRig.h"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using sqltest::counters;

namespace {

const QString kName = QStringLiteral("m");

// Records the model's signals in the order they came, with whether a reset
// was in progress at the time.
class SignalLog : public QObject
{
public:
    explicit SignalLog(MSqlQueryModel &model)
    {
        connect(&model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
            m_inReset = true;
            m_events << QStringLiteral("aboutToReset");
        });
        connect(&model, &QAbstractItemModel::modelReset, this, [this] {
            m_inReset = false;
            m_events << QStringLiteral("reset");
        });
        connect(&model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int first, int last) { m_events << QStringLiteral("inserted %1-%2").arg(first).arg(last); });
        connect(&model, &MSqlQueryModel::queryFailed, this, [this](const QString &) {
            m_events << (m_inReset ? QStringLiteral("failed inside reset") : QStringLiteral("failed"));
        });
        connect(&model, &MSqlQueryModel::queryFinished, this,
                [this](bool ok) { m_events << QStringLiteral("finished %1").arg(ok); });
    }
    QStringList take()
    {
        const QStringList events = m_events;
        m_events.clear();
        return events;
    }

private:
    QStringList m_events;
    bool m_inReset = false;
};

QStringList withoutInsertions(const QStringList &events)
{
    QStringList kept;
    for (const QString &e : events) {
        if (!e.startsWith(QLatin1String("inserted")))
            kept << e;
    }
    return kept;
}

} // namespace

class MSqlQueryModelTest : public SqlTestCase
{
    Q_OBJECT

private:
    std::unique_ptr<ShellRig> m_rig;
    std::unique_ptr<QTemporaryDir> m_scaleFolder;
    QString m_scaleIndex;
    MSqlDatabase m_db {kName};
    std::unique_ptr<MSqlQueryModel> m_model;
    std::unique_ptr<QAbstractItemModelTester> m_tester;

    QString file() const { return m_rig->path(QStringLiteral("documents.db")); }

    void initEach() override
    {
        qRegisterMetaType<Qt::Orientation>();
        m_rig = std::make_unique<ShellRig>();
        if (m_scaleIndex.isEmpty()) {
            // Written once per program (it takes long under the sanitizers);
            // each test function gets its own copy.
            m_scaleFolder = std::make_unique<QTemporaryDir>();
            testkit::ScaleIndexSpec spec;
            spec.documents = 20000;
            QString error;
            QVERIFY2(testkit::writeScaleDocumentIndex(m_scaleFolder->path(), spec, &error), qPrintable(error));
            m_scaleIndex = m_scaleFolder->filePath(QStringLiteral("documents.db"));
        }
        QVERIFY(QFile::copy(m_scaleIndex, file()));
        m_db = sqltest::openConnection(kName, file());
        m_model = std::make_unique<MSqlQueryModel>();
        m_tester = std::make_unique<QAbstractItemModelTester>(m_model.get(),
                                                              QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    void cleanupEach() override
    {
        m_tester.reset();
        m_model.reset();
        m_db.close();
        m_rig.reset();
    }

    // Starts the statement on the model as the main window does.
    MSqlQuery *startAsync(const QString &sql, int rows = -1, int ms = 0)
    {
        auto *q = new MSqlQuery(nullptr, m_db);
        q->prepare(sql);
        if (rows >= 0)
            sqltest::bindSlowRows(*q, rows, ms);
        m_model->setQueryAsync(q);
        q->execAsync();
        return q;
    }

private slots:
    void headerLabelsAndBrushes()
    {
        QSignalSpy header(m_model.get(), &QAbstractItemModel::headerDataChanged);
        QCOMPARE(m_model->columnCount(), 0);
        QVERIFY(m_model->setHeaderData(3, Qt::Horizontal, QStringLiteral("Numer"), Qt::EditRole));
        QCOMPARE(header.size(), 1);
        QCOMPARE(header.at(0).at(1).toInt(), 3);
        // Without rows the labels are the columns; 0 to 2 are empty labels.
        QCOMPARE(m_model->columnCount(), 4);
        QCOMPARE(m_model->headerData(3, Qt::Horizontal), QVariant(QStringLiteral("Numer")));
        QVERIFY(!m_model->headerData(1, Qt::Horizontal).isValid());
        QCOMPARE(m_model->headerData(0, Qt::Vertical), QVariant(QStringLiteral("1")));

        m_model->setQuery(QStringLiteral("SELECT volumeno, docid, doctype, docnumber FROM documents ORDER BY id "
                                         "LIMIT 3"),
                          kName);
        QCOMPARE(m_model->rowCount(), 3);
        QCOMPARE(m_model->headerData(1, Qt::Horizontal), QVariant(QStringLiteral("docid")));
        QCOMPARE(m_model->headerData(3, Qt::Horizontal), QVariant(QStringLiteral("Numer")));
        QCOMPARE(m_model->headerData(2, Qt::Vertical), QVariant(QStringLiteral("3")));
    }

    void setHeaderDataRoles_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QVariant>("stored");
        const QBrush blue(QColor(51, 204, 255));
        QTest::newRow("brush") << int(Qt::BackgroundRole) << int(Qt::Horizontal) << QVariant(blue) << true
                               << QVariant(blue);
        QTest::newRow("colour as brush") << int(Qt::BackgroundRole) << int(Qt::Horizontal)
                                         << QVariant(QColor(Qt::red)) << true << QVariant(QBrush(Qt::red));
        QTest::newRow("transparent") << int(Qt::BackgroundRole) << int(Qt::Horizontal)
                                     << QVariant(QBrush(Qt::transparent)) << true
                                     << QVariant(QBrush(Qt::transparent));
        QTest::newRow("brush, vertical") << int(Qt::BackgroundRole) << int(Qt::Vertical) << QVariant(blue) << false
                                         << QVariant();
        QTest::newRow("display role") << int(Qt::DisplayRole) << int(Qt::Horizontal) << QVariant(QStringLiteral("x"))
                                      << false << QVariant();
        QTest::newRow("label, vertical") << int(Qt::EditRole) << int(Qt::Vertical) << QVariant(QStringLiteral("x"))
                                         << false << QVariant();
        QTest::newRow("tool tip") << int(Qt::ToolTipRole) << int(Qt::Horizontal) << QVariant(QStringLiteral("x"))
                                  << false << QVariant();
    }

    void setHeaderDataRoles()
    {
        QFETCH(int, role);
        QFETCH(int, orientation);
        QFETCH(QVariant, value);
        QFETCH(bool, accepted);
        QFETCH(QVariant, stored);
        m_model->setQuery(QStringLiteral("SELECT 1 AS a, 2 AS b"), kName);
        QSignalSpy header(m_model.get(), &QAbstractItemModel::headerDataChanged);
        QCOMPARE(m_model->setHeaderData(1, Qt::Orientation(orientation), value, role), accepted);
        QCOMPARE(header.size(), accepted ? 1 : 0);
        if (role == Qt::BackgroundRole && accepted)
            QCOMPARE(m_model->headerData(1, Qt::Horizontal, Qt::BackgroundRole), stored);
        QCOMPARE(m_model->headerData(1, Qt::Horizontal), QVariant(QStringLiteral("b")));
        QVERIFY(!m_model->headerData(0, Qt::Horizontal, Qt::BackgroundRole).isValid());
    }

    void dataGivesDisplayAndEditOnly()
    {
        QSignalSpy failed(m_model.get(), &MSqlQueryModel::queryFailed);
        m_model->setQuery(QStringLiteral("SELECT 'Łódź' AS city, NULL AS absent"), kName);
        QVERIFY2(failed.isEmpty(), failed.isEmpty() ? "" : qPrintable(failed.at(0).at(0).toString()));
        QCOMPARE(m_model->rowCount(), 1);
        QCOMPARE(m_model->columnCount(), 2);
        const QModelIndex city = m_model->index(0, 0);
        QCOMPARE(m_model->data(city), QVariant(QStringLiteral("Łódź")));
        QCOMPARE(m_model->data(city, Qt::EditRole), QVariant(QStringLiteral("Łódź")));
        QVERIFY(!m_model->data(city, Qt::ToolTipRole).isValid());
        QVERIFY(m_model->data(m_model->index(0, 1)).isNull());
        QVERIFY(!m_model->data(m_model->index(1, 0)).isValid());
    }

    // One reset with the first rows, insertions for the rest, then the end.
    // How the rows are split into deliveries depends on the machine: a busy
    // one can take them all at once, so the statement is held at row 1000
    // until the first rows are shown (the first slice holds at most 256),
    // and the rest comes after them. The list's own statement then goes
    // through the same way, split however this machine splits it.
    void rowsStreamInAsOneResetThenInsertions()
    {
        SignalLog log(*m_model);
        QSignalSpy finished(m_model.get(), &MSqlQueryModel::queryFinished);
        const QStringList resetThenEnd{QStringLiteral("aboutToReset"), QStringLiteral("reset"),
                                       QStringLiteral("finished 1")};
        sqltest::closeGate();
        startAsync(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<20000) "
                                  "SELECT x, CASE WHEN x=1000 THEN r7_gate('mid') END FROM c"));
        QVERIFY(m_model->isFetching());
        QTRY_VERIFY_WITH_TIMEOUT(m_model->rowCount() > 0, 30000);
        QVERIFY(m_model->rowCount() < 1000);
        sqltest::openGate();
        QVERIFY(finished.wait(60000));
        QVERIFY(!m_model->isFetching());
        QStringList events = log.take();
        QCOMPARE(withoutInsertions(events), resetThenEnd);
        QVERIFY2(events.size() >= 4, qPrintable(events.join(QLatin1Char(','))));
        QCOMPARE(events.at(2).left(9), QStringLiteral("inserted "));
        QCOMPARE(events.at(events.size() - 2).section(QLatin1Char('-'), 1).toInt(), 19999);
        QCOMPARE(m_model->rowCount(), 20000);
        QCOMPARE(m_model->data(m_model->index(19999, 0)).toInt(), 20000);

        const QString sql = doclist::documentsSql(QString(), doclist::sortTerms(0, false));
        startAsync(sql);
        QVERIFY(finished.wait(60000));
        QCOMPARE(withoutInsertions(log.take()), resetThenEnd);
        QCOMPARE(m_model->columnCount(), 15);
        QCOMPARE(m_model->headerData(7, Qt::Horizontal), QVariant(QStringLiteral("filepath")));

        const QJsonArray expected = sqltest::pythonRows(file(), sql);
        QCOMPARE(m_model->rowCount(), expected.size());
        QCOMPARE(sqltest::modelRows(*m_model), expected);

        // Nothing more comes for that query.
        MSqlQuery(nullptr, m_db).exec(QStringLiteral("SELECT 1"));
        QCoreApplication::processEvents();
        QCOMPARE(finished.size(), 2);
        QVERIFY(log.take().isEmpty());
    }

    void failuresComeAfterTheReset_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("midFetch");
        QTest::newRow("before any row") << QStringLiteral("SELECT * FROM nosuchtable") << false;
        // Held at row 1000 until the first rows are shown, so that the error
        // comes after them on any machine.
        QTest::newRow("in the middle of fetching")
            << QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<20000) "
                              "SELECT x, r7_fail_at(5000), CASE WHEN x=1000 THEN r7_gate('mid') END FROM c")
            << true;
    }

    void failuresComeAfterTheReset()
    {
        QFETCH(QString, sql);
        QFETCH(bool, midFetch);
        m_model->setQuery(QStringLiteral("SELECT 'old' AS a, 1 AS b UNION ALL SELECT 'old', 2"), kName);
        QCOMPARE(m_model->rowCount(), 2);
        SignalLog log(*m_model);
        QSignalSpy failed(m_model.get(), &MSqlQueryModel::queryFailed);
        QSignalSpy finished(m_model.get(), &MSqlQueryModel::queryFinished);
        QSignalSpy reset(m_model.get(), &QAbstractItemModel::modelReset);
        sqltest::closeGate();
        startAsync(sql);
        // However many rows came before the gate: the first slice holds one
        // row when executing took most of it, and the rows fetched after it
        // wait with the step held in the gate.
        int shownBefore = 0;
        if (midFetch) {
            QTRY_COMPARE_WITH_TIMEOUT(reset.size(), 1, 30000);
            shownBefore = m_model->rowCount();
            QVERIFY(shownBefore > 0);
            sqltest::openGate();
        }
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        sqltest::openGate();
        QCOMPARE(failed.size(), 1);
        QVERIFY(!failed.at(0).at(0).toString().isEmpty());
        // One reset per query, then the error, then the end: never the error
        // while the views are between the two halves of a reset.
        QCOMPARE(withoutInsertions(log.take()),
                 QStringList({QStringLiteral("aboutToReset"), QStringLiteral("reset"), QStringLiteral("failed"),
                              QStringLiteral("finished 0")}));
        if (midFetch) {
            // The rows shown before the error stay; the list is incomplete
            // and the error says so.
            QVERIFY(m_model->rowCount() >= shownBefore && m_model->rowCount() < 5000);
            QCOMPARE(m_model->data(m_model->index(0, 0)).toInt(), 1);
            QVERIFY2(failed.at(0).at(0).toString().contains(QStringLiteral("r7_fail_at")),
                     qPrintable(failed.at(0).at(0).toString()));
        } else {
            QCOMPARE(m_model->rowCount(), 2);
            QCOMPARE(m_model->data(m_model->index(1, 1)).toInt(), 2);
            QVERIFY(failed.at(0).at(0).toString().contains(QStringLiteral("no such table")));
        }
    }

    void aReplacedQueryNeverAddsARow()
    {
        QStringList tagsInserted;
        connect(m_model.get(), &QAbstractItemModel::rowsInserted, this,
                [&](const QModelIndex &, int first, int) {
                    tagsInserted << m_model->data(m_model->index(first, 2)).toString();
                });
        QSignalSpy finished(m_model.get(), &MSqlQueryModel::queryFinished);
        QSignalSpy reset(m_model.get(), &QAbstractItemModel::modelReset);
        startAsync(sqltest::slowRowsSql(QStringLiteral("A")), 10000, 1);
        QVERIFY(reset.wait(10000));
        const int shownOfA = m_model->rowCount();
        QVERIFY(shownOfA > 0);
        QCOMPARE(m_model->data(m_model->index(0, 2)).toString(), QStringLiteral("A"));

        tagsInserted.clear();
        reset.clear();
        // The model deletes the first query when it takes the second.
        QPointer<MSqlQuery> second = startAsync(sqltest::slowRowsSql(QStringLiteral("B")), 3000, 0);
        // Until the second query's first rows, the first one's stay as they were.
        QCOMPARE(m_model->rowCount(), shownOfA);
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(reset.size(), 1);
        QCOMPARE(m_model->rowCount(), 3000);
        QCOMPARE(m_model->data(m_model->index(2999, 2)).toString(), QStringLiteral("B"));
        QVERIFY(!tagsInserted.contains(QStringLiteral("A")));
        QVERIFY(second);
        const int ofA = counters().sleep.load() - 3000; // B calls it once per row too
        QVERIFY2(ofA < 10000 / 4, qPrintable(QString::number(ofA)));
    }

    // A filter whose matches are far apart: once the first row has taken
    // long, it is shown without a scan for the second.
    void aSlowFirstRowIsShownWithoutWaitingForTheNext()
    {
        QSignalSpy finished(m_model.get(), &MSqlQueryModel::queryFinished);
        sqltest::closeGate();
        startAsync(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<3) "
                                  "SELECT x, CASE WHEN x=1 THEN r7_sleep_ms(50) WHEN x=2 THEN r7_gate('second') END "
                                  "AS y FROM c"));
        QTRY_COMPARE_WITH_TIMEOUT(m_model->rowCount(), 1, 10000);
        QCOMPARE(m_model->data(m_model->index(0, 0)).toInt(), 1);
        QVERIFY(sqltest::waitGateEntered(1));
        sqltest::openGate();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QVERIFY(finished.at(0).at(0).toBool());
        QCOMPARE(m_model->rowCount(), 3);
    }

    // A re-sort of a long list: its old rows go as the new statement starts,
    // and freeing them meanwhile would take the allocator and a core from it.
    void replacedRowsWaitForTheNextStatementsFirstRows()
    {
        QSignalSpy finished(m_model.get(), &MSqlQueryModel::queryFinished);
        startAsync(sqltest::slowRowsSql(QStringLiteral("A")), 30000, 0);
        QVERIFY(finished.wait(30000));
        QCOMPARE(m_model->rowCount(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(msqlChunksAwaitingRelease(), 0, 30000);

        // Held inside its first step, on a connection of its own so that the
        // placeholder does not queue behind it.
        sqltest::closeGate();
        const MSqlDatabase other = sqltest::openConnection(QStringLiteral("other"), file());
        MSqlQuery starting(nullptr, other);
        QSignalSpy startingDone(&starting, &MSqlQuery::resultsReady);
        starting.execAsync(QStringLiteral("SELECT r7_gate('first') AS g"));
        QVERIFY(sqltest::waitGateEntered(1));
        auto *placeholder = new MSqlQuery(nullptr, m_db);
        QVERIFY(placeholder->exec(doclist::placeholderSql()));
        m_model->setQuery(placeholder);
        QCOMPARE(m_model->rowCount(), 0);
        QTest::qWait(200);
        QVERIFY(msqlChunksAwaitingRelease() > 0);

        sqltest::openGate();
        QTRY_COMPARE_WITH_TIMEOUT(startingDone.size(), 1, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(msqlChunksAwaitingRelease(), 0, 30000);
        MSqlDatabase(QStringLiteral("other")).close();
    }

    void unknownDefaultConnectionFails()
    {
        QSignalSpy failed(m_model.get(), &MSqlQueryModel::queryFailed);
        QSignalSpy finished(m_model.get(), &MSqlQueryModel::queryFinished);
        const QString text = QStringLiteral("Connection 'qt_sql_default_connection_msqlquery_default' was not added");
        m_model->setQuery(QStringLiteral("SELECT 1"));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), text);
        QCOMPARE(finished.size(), 1);
        m_model->setQueryAsync(QStringLiteral("SELECT 1"));
        QVERIFY(finished.wait(5000));
        QCOMPARE(failed.size(), 2);
        QCOMPARE(failed.at(1).at(0).toString(), text);
        QCOMPARE(m_model->rowCount(), 0);
        QVERIFY(m_rig->takeLog().contains(QStringLiteral("Connection "
                                                         "'qt_sql_default_connection_msqlquery_default' was not "
                                                         "added")));
    }

    void placeholderThenListAsTheMainWindowDoes()
    {
        const QStringList labels = {QStringLiteral("PCh"), QStringLiteral("Nr pliku"), QStringLiteral("Typ")};
        for (int i = 0; i < labels.size(); ++i)
            m_model->setHeaderData(i, Qt::Horizontal, labels.at(i));
        auto *placeholder = new MSqlQuery(nullptr, m_db);
        QVERIFY(placeholder->exec(doclist::placeholderSql()));
        QSignalSpy finished(m_model.get(), &MSqlQueryModel::queryFinished);
        m_model->setQuery(placeholder);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(m_model->rowCount(), 0);
        QCOMPARE(m_model->columnCount(), 3);
        startAsync(doclist::documentsSql(QStringLiteral("doctype = 257"), doclist::sortTerms(3, true)));
        QVERIFY(finished.wait(30000));
        QCOMPARE(m_model->rowCount(), 20000 / 50 - 20000 / 100);
        QCOMPARE(m_model->headerData(1, Qt::Horizontal), QVariant(QStringLiteral("Nr pliku")));
        QCOMPARE(m_model->headerData(4, Qt::Horizontal), QVariant(QStringLiteral("docdate")));
    }

    void destroyingTheModelWhileFetching()
    {
        startAsync(sqltest::slowRowsSql(), 10000, 1);
        QSignalSpy reset(m_model.get(), &QAbstractItemModel::modelReset);
        QVERIFY(reset.wait(10000));
        m_tester.reset();
        m_model.reset();
        MSqlQuery after(nullptr, m_db);
        QVERIFY(after.exec(QStringLiteral("SELECT 1")));
        QVERIFY(counters().sleep.load() < 10000 / 4);
    }
};

QTEST_GUILESS_MAIN(MSqlQueryModelTest)
#include "tst_msqlquerymodel.moc"
