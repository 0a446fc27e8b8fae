// The SQL layer under seeded random interleavings: two connections with three
// queries each and a model; bursts of asynchronous and synchronous requests,
// deleted and re-created queries, model replacements and close / set name /
// open, each burst drained and checked (only the newest request of a query
// is published, with its own rows; busy ends false; the model shows the
// newest result; no Qt warning). R7_MSQL_STRESS_SEED repeats a run,
// R7_MSQL_STRESS_STEPS changes its length.
#include "DocumentIndex.h"
#include "MSqlQuery.h"
#include "MSqlQueryModel.h"
#include "SqlRig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <random>
#include <vector>

namespace {

constexpr int kConnections = 2;
// With 2 connections this makes 6 slots. Slot i belongs to connection i / 3, so slots 0 to 2 use
// stress0 and slots 3 to 5 use stress1.
constexpr int kQueriesPerConnection = 3;
// The tag is the third column of (x, slept, tag), in the bound statement and in the text given to
// exec() alike, so one index serves both.
constexpr int kTagColumn = 2;
// Looked at only between steps: a step that has begun still drains and is checked, so a run can
// end later than this.
constexpr qint64 kTimeBudgetMs = 120000;

// A copy of what a query held when it signalled. It has to be taken in the handler, because by the
// time of the check the query may already hold the rows of a later request.
struct Publication
{
    bool ok = false;
    QString tag;
    int rows = 0;
    bool tagsUniform = true;
};

// One query slot: the query and what the test expects of it.
struct Slot
{
    int connection = 0;
    std::unique_ptr<MSqlQuery> query;
    QVector<Publication> published; // since the last check
    // Not emptied by checkSlots(), so last() is the query's latest state even when it did not
    // toggle in the current step.
    QVector<bool> busy;             // since the query was made
    bool awaiting = false;          // an asynchronous request is outstanding
    // Set by asynchronous requests only. After a synchronous one it still names the older request
    // and serves just the failure text.
    QString newestTag;
    int newestRows = 0;
};

// The first row's tag stands for the whole result, and a row that differs clears tagsUniform. An
// empty result has an empty tag and stays uniform; the row count check catches it, since a request
// asks for at least one row.
Publication publicationOf(const MSqlQuery &q, bool ok)
{
    Publication p;
    p.ok = ok;
    p.rows = q.rowCount();
    if (p.rows > 0)
        p.tag = q.value(0, kTagColumn).toString();
    for (int r = 0; r < p.rows; ++r) {
        if (q.value(r, kTagColumn).toString() != p.tag)
            p.tagsUniform = false;
    }
    return p;
}

} // namespace

// The operations write down what they expect (awaiting, newest tag, row count), the signal
// handlers append what arrives, and checkSlots() and checkModel() compare the two once all is
// idle, then clear both for the next step. An operation that changes an expectation must first
// settle what has already been delivered, or a good result would be held against the wrong
// request.
class MSqlStressTest : public SqlTestCase
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::mt19937 m_random;
    std::vector<Slot> m_slots; // never reallocated after set-up: the signal handlers hold their slot
    QStringList m_files;
    int m_nextTag = 0;
    // The operations of the current step as text, with the seed in front. Failure messages start
    // with it, so they show the order that led there.
    QString m_step;

    std::unique_ptr<MSqlQueryModel> m_model;
    int m_modelConnection = 0;
    QString m_modelTag;
    int m_modelRows = 0;
    bool m_modelAwaiting = false;
    QVector<bool> m_modelFinished; // since the last check
    // Taken at the start of a step and again when a model query finished in the middle of it,
    // because a later failure may leave those newer rows standing.
    QVector<QString> m_modelBefore; // the tags shown before the awaited query

    static QString connectionName(int i) { return QStringLiteral("stress%1").arg(i); }

    // The distribution includes both ends, hence below - 1: pick(3) gives 0, 1 or 2, and below
    // must be at least 1. The test's random choices all come through here, so a seed repeats them;
    // thread timing is not repeated.
    int pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(m_random); }

    // Counts up through the whole run and does not repeat, so a tag found in a row names exactly
    // one request.
    QString nextTag() { return QStringLiteral("t%1").arg(++m_nextTag); }

    // Also replaces an existing query, perhaps with a request still running. The assignment
    // destroys the old one, and its connections go with it; the lists are cleared after that, so
    // nothing from the old query is counted for the new one.
    void makeQuery(Slot &slot)
    {
        slot.query = std::make_unique<MSqlQuery>(nullptr, MSqlDatabase(connectionName(slot.connection)));
        slot.published.clear();
        slot.busy.clear();
        slot.awaiting = false;
        MSqlQuery *q = slot.query.get();
        Slot *s = &slot;
        // The raw pointers hold because q is the sender, so the connection ends with it, and
        // because the slots do not move.
        connect(q, &MSqlQuery::resultsReady, this, [q, s](bool ok) { s->published << publicationOf(*q, ok); });
        connect(q, &MSqlQuery::busyToggled, this, [s](bool busy) { s->busy << busy; });
    }

    // A statement of n rows (x, slept, tag), at ms per row.
    void prepareTagged(MSqlQuery &q, const QString &tag, int rows, int ms)
    {
        // Prepare first: the values are bound to the statement prepared here.
        q.prepare(sqltest::slowRowsSql(tag));
        sqltest::bindSlowRows(q, rows, ms);
    }

    void randomRows(int *rows, int *ms)
    {
        // One request in three is slow: 50 to 349 rows at 1 ms each, long enough to be overtaken.
        // The others have 1 to 600 rows without sleeping and may finish before the next operation.
        const bool slow = pick(3) == 0;
        *rows = slow ? 50 + pick(300) : 1 + pick(600);
        *ms = slow ? 1 : 0;
    }

    void asyncOnQuery()
    {
        Slot &slot = m_slots[std::size_t(pick(int(m_slots.size())))];
        // What came before this request was for the one before it (if that
        // was still awaited), delivered by an earlier turn of the loop.
        settleEarlier(slot);
        int rows = 0, ms = 0;
        randomRows(&rows, &ms);
        // The expectation changes only after settleEarlier(), which still compares with the old
        // tag and row count.
        slot.newestTag = nextTag();
        slot.newestRows = rows;
        slot.awaiting = true;
        prepareTagged(*slot.query, slot.newestTag, rows, ms);
        slot.query->execAsync();
        m_step += QStringLiteral(" async(%1,%2x%3ms)").arg(slot.newestTag).arg(rows).arg(ms);
    }

    // A failed QVERIFY2 returns from this helper only and the caller carries on; the loop in
    // randomInterleavings() stops the test after the operation.
    void settleEarlier(Slot &slot)
    {
        const QString where = m_step + QStringLiteral(" / before a new request after ") + slot.newestTag;
        // One result may have come if a request was awaited, none otherwise. None is fine as well,
        // as the new request may overtake the old one.
        QVERIFY2(slot.published.size() <= (slot.awaiting ? 1 : 0), qPrintable(where));
        if (!slot.published.isEmpty()) {
            const Publication &p = slot.published.first();
            // A failed result is accepted here without looking at its rows; a successful one must
            // be wholly that of the newest request.
            QVERIFY2(!p.ok || (p.tag == slot.newestTag && p.rows == slot.newestRows && p.tagsUniform),
                     qPrintable(where));
        }
        // From here the list holds only what arrives after the new request, which checkSlots()
        // counts.
        slot.published.clear();
    }

    void syncOnQuery()
    {
        Slot &slot = m_slots[std::size_t(pick(int(m_slots.size())))];
        settleEarlier(slot);
        const QString tag = nextTag();
        // The recursion starts at 1 and goes on while x < rows, so rows = 3 gives x = 1, 2, 3:
        // exactly that many rows.
        const int rows = 1 + pick(200);
        m_step += QStringLiteral(" sync(%1,%2)").arg(tag).arg(rows);
        // exec() takes the whole text: no values to bind.
        const bool ok = slot.query->exec(
            QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<%1) "
                           "SELECT x, r7_sleep_ms(0) AS slept, '%2' AS tag FROM c")
                .arg(rows)
                .arg(tag));
        QVERIFY2(ok, qPrintable(m_step + QStringLiteral(": ") + slot.query->lastError().text()));
        // Read directly from the query, not through the handler. With awaiting cleared below,
        // checkSlots() expects an empty list, so exec() must not announce its result through
        // resultsReady.
        const Publication p = publicationOf(*slot.query, ok);
        QCOMPARE(p.rows, rows);
        QCOMPARE(p.tag, tag);
        QVERIFY(p.tagsUniform);
        // It replaced any asynchronous request of the query.
        slot.awaiting = false;
    }

    // A request still running goes away with its query, and makeQuery() clears awaiting, so the
    // step's check expects no result from this slot unless a new request follows.
    void recreateQuery()
    {
        Slot &slot = m_slots[std::size_t(pick(int(m_slots.size())))];
        m_step += QStringLiteral(" recreate");
        makeQuery(slot);
    }

    void replaceModelQuery()
    {
        QVERIFY2(m_modelFinished.size() <= (m_modelAwaiting ? 1 : 0), qPrintable(m_step));
        // A query finished earlier in this step, so the rows shown now, not those from the start
        // of the step, are what a failure of the next query may leave.
        if (!m_modelFinished.isEmpty()) {
            m_modelBefore = modelTags();
            m_modelFinished.clear();
        }
        m_modelConnection = pick(kConnections);
        int rows = 0, ms = 0;
        randomRows(&rows, &ms);
        m_modelTag = nextTag();
        m_modelRows = rows;
        m_modelAwaiting = true;
        auto *q = new MSqlQuery(nullptr, MSqlDatabase(connectionName(m_modelConnection)));
        prepareTagged(*q, m_modelTag, rows, ms);
        // The model gets the query before it starts, so it is already attached when results
        // arrive.
        m_model->setQueryAsync(q);
        q->execAsync();
        m_step += QStringLiteral(" model(%1,%2x%3ms)").arg(m_modelTag).arg(rows).arg(ms);
    }

    // Closes the connection under whatever requests are running on it, which is why the checks
    // accept failed results. The file is one of three, so it may be the same one again or the one
    // the other connection uses.
    void switchFile()
    {
        const int c = pick(kConnections);
        const MSqlDatabase db(connectionName(c));
        db.close();
        db.setDatabaseName(m_files.at(pick(m_files.size())));
        QVERIFY(db.open());
        // SQL functions belong to the open SQLite connection and are lost on close. Without this
        // the next statement would fail on r7_sleep_ms.
        QVERIFY(sqltest::registerFunctions(db));
        m_step += QStringLiteral(" reopen(%1)").arg(c);
    }

    bool idle() const
    {
        for (const Slot &slot : m_slots) {
            if (slot.query->isBusy())
                return false;
        }
        return !m_model->isFetching();
    }

    // Expects that all queries are idle. A slot with an outstanding request must have published
    // exactly once, the others not at all, however many requests were overtaken in the burst.
    void checkSlots()
    {
        for (Slot &slot : m_slots) {
            const QString where = m_step + QStringLiteral(" / query with newest tag ") + slot.newestTag;
            if (slot.awaiting) {
                QStringList seen;
                for (const Publication &p : slot.published)
                    seen << QStringLiteral("%1 %2x%3").arg(p.ok).arg(p.tag).arg(p.rows);
                QVERIFY2(slot.published.size() == 1,
                         qPrintable(where + QStringLiteral(": published %1 times: ").arg(slot.published.size())
                                    + seen.join(QStringLiteral(", "))));
                const Publication &p = slot.published.first();
                if (p.ok) {
                    QVERIFY2(p.tag == slot.newestTag && p.rows == slot.newestRows && p.tagsUniform,
                             qPrintable(where + QStringLiteral(": got %1 rows of %2").arg(p.rows).arg(p.tag)));
                } else {
                    // A failure must leave no rows and must carry an error, so a result cut short
                    // cannot pass for a complete one.
                    QVERIFY2(p.rows == 0, qPrintable(where));
                    QVERIFY2(slot.query->lastError().type() != QSqlError::NoError, qPrintable(where));
                }
            } else {
                QVERIFY2(slot.published.isEmpty(), qPrintable(where + QStringLiteral(": an overtaken request published")));
            }
            // An empty list means the query has not toggled since it was made, which is fine for a
            // slot not used yet.
            if (!slot.busy.isEmpty())
                QVERIFY2(!slot.busy.last(), qPrintable(where + QStringLiteral(": busy did not end")));
            slot.published.clear();
            slot.awaiting = false;
        }
    }

    void checkModel(const QVector<QString> &modelBefore)
    {
        // Without a model query in this step, a finish signal could only be a stray one.
        if (!m_modelAwaiting) {
            QVERIFY2(m_modelFinished.isEmpty(), qPrintable(m_step + QStringLiteral(": model finished unasked")));
            return;
        }
        QVERIFY2(m_modelFinished.size() == 1,
                 qPrintable(m_step + QStringLiteral(": model finished %1 times").arg(m_modelFinished.size())));
        QVector<QString> tags;
        for (int r = 0; r < m_model->rowCount(); ++r)
            tags << m_model->data(m_model->index(r, kTagColumn)).toString();
        // all_of is true for an empty list. On success the row count, at least 1, rules that out;
        // after a failure an empty model is accepted.
        const bool allNewest = std::all_of(tags.begin(), tags.end(), [this](const QString &t) { return t == m_modelTag; });
        if (m_modelFinished.first()) {
            QVERIFY2(allNewest && tags.size() == m_modelRows,
                     qPrintable(m_step + QStringLiteral(": model holds %1 rows, not %2 of %3")
                                             .arg(tags.size())
                                             .arg(m_modelRows)
                                             .arg(m_modelTag)));
        } else {
            // A failure keeps what was shown: the rows before, or the rows
            // of the newest query that came before its error.
            QVERIFY2(tags == modelBefore || (allNewest && tags.size() <= m_modelRows),
                     qPrintable(m_step + QStringLiteral(": model rows after a failure")));
        }
        m_modelFinished.clear();
        m_modelAwaiting = false;
    }

    QVector<QString> modelTags() const
    {
        QVector<QString> tags;
        for (int r = 0; r < m_model->rowCount(); ++r)
            tags << m_model->data(m_model->index(r, kTagColumn)).toString();
        return tags;
    }

private slots:
    void randomInterleavings()
    {
        const QByteArray seedText = qgetenv("R7_MSQL_STRESS_SEED");
        // Without the variable the clock gives the seed, cut to 32 bits. It is printed below so
        // that a failing run can be repeated.
        const quint32 seed = seedText.isEmpty() ? quint32(QDateTime::currentMSecsSinceEpoch()) : seedText.toUInt();
        const int steps = qEnvironmentVariableIsSet("R7_MSQL_STRESS_STEPS")
            ? qEnvironmentVariableIntValue("R7_MSQL_STRESS_STEPS")
            : 60;
        qInfo("seed %u (R7_MSQL_STRESS_SEED), %d steps", seed, steps);
        m_random.seed(seed);
        // Qt's model signal headerDataChanged carries this type, and a queued delivery of an
        // unregistered type makes Qt warn, which would fail the step.
        qRegisterMetaType<Qt::Orientation>();

        // Three files for two connections leave one spare to switch to. They hold 50, 51 and 52
        // documents.
        for (int i = 0; i < 3; ++i) {
            const QString folder = m_dir.filePath(QStringLiteral("dev%1").arg(i));
            testkit::ScaleIndexSpec spec;
            spec.documents = 50 + i;
            QVERIFY(testkit::writeScaleDocumentIndex(folder, spec));
            m_files << QDir(folder).filePath(QStringLiteral("documents.db"));
        }
        for (int c = 0; c < kConnections; ++c)
            sqltest::openConnection(connectionName(c), m_files.at(c));
        // Sized once, before the first makeQuery(): growing the vector later would move the slots
        // away from the pointers the handlers hold.
        m_slots.resize(kConnections * kQueriesPerConnection);
        for (std::size_t i = 0; i < m_slots.size(); ++i) {
            m_slots[i].connection = int(i) / kQueriesPerConnection;
            makeQuery(m_slots[i]);
        }
        m_model = std::make_unique<MSqlQueryModel>();
        connect(m_model.get(), &MSqlQueryModel::queryFinished, this, [this](bool ok) { m_modelFinished << ok; });

        QElapsedTimer budget;
        budget.start();
        int done = 0;
        for (; done < steps && budget.elapsed() < kTimeBudgetMs; ++done) {
            m_step = QStringLiteral("seed %1 step %2:").arg(seed).arg(done);
            m_modelBefore = modelTags();
            const int operations = 1 + pick(6);
            for (int op = 0; op < operations; ++op) {
                // Out of ten draws on average three are asynchronous requests, two replace the
                // model's query, two run the event loop, and one each goes to a synchronous
                // request, a new query and a reopened file.
                switch (pick(10)) {
                case 0:
                case 1:
                case 2:
                    asyncOnQuery();
                    break;
                case 3:
                    syncOnQuery();
                    break;
                case 4:
                    recreateQuery();
                    break;
                case 5:
                case 6:
                    replaceModelQuery();
                    break;
                case 7:
                    switchFile();
                    break;
                default:
                    // Let deliveries interleave with what comes next.
                    QCoreApplication::processEvents();
                    m_step += QStringLiteral(" events");
                    break;
                }
                // A failed check in a helper only returns from that helper, so the test has to
                // stop here itself.
                if (QTest::currentTestFailed())
                    return;
            }
            // Runs the event loop while it waits, so results are delivered meanwhile.
            QTRY_VERIFY2_WITH_TIMEOUT(idle(), qPrintable(m_step + QStringLiteral(" did not drain")), 30000);
            // One more turn for signals still queued when the last query stopped being busy;
            // otherwise a result could be missed here and counted in the next step.
            QCoreApplication::processEvents();
            checkSlots();
            if (QTest::currentTestFailed())
                return;
            checkModel(m_modelBefore);
            if (QTest::currentTestFailed())
                return;
            const QStringList warnings = messages().takeUnexpected();
            QVERIFY2(warnings.isEmpty(), qPrintable(m_step + QLatin1Char('\n') + warnings.join(QLatin1Char('\n'))));
        }
        qInfo("%d steps in %lld ms", done, budget.elapsed());
        // A step count of 0, which is also what text that is not a number gives, fails here
        // instead of passing with nothing tested.
        QVERIFY(done > 0);
        // The model and the queries go before the connections they use are closed.
        m_model.reset();
        m_slots.clear();
        for (int c = 0; c < kConnections; ++c)
            MSqlDatabase(connectionName(c)).close();
    }
};

QTEST_GUILESS_MAIN(MSqlStressTest)
#include "tst_msqlstress.moc"
