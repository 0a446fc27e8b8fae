// Dating undated documents from their dated neighbours. Rows are written
// straight into the file with the sqlite3 tool, so each case shows exactly
// the neighbourhood it is about. Registered under two host time zones with
// the same expectations: the host's zone must play no part.

#include "IndexTestSupport.h"
#include "R7DeviceDescription.h"
#include "R7ProtMem.h"

#include <QTemporaryDir>
#include <QTest>

using namespace indextest;

namespace {

// One documents row; an empty docdate is stored as NULL.
QString doc(int docid, int type, const QString &docdate, const QString &filedate, int volume = 1)
{
    // The volume fills both volumeno and the start of filepath, so doc(100, 261, "", "2024-01-15
    // 09:00:00") gives 1/EJ0/DOC/0/00/00/100.BIN. The docdate marker has no quotes of its own:
    // quotes come with a real date, since a quoted NULL would be stored as text.
    return QStringLiteral("INSERT INTO documents(volumeno,filepath,docid,doctype,docdate,filedate) "
                          "VALUES (%1,'%1/EJ0/DOC/0/00/00/%2.BIN',%2,%3,%4,'%5');")
        .arg(volume)
        .arg(docid)
        .arg(type)
        .arg(docdate.isEmpty() ? QStringLiteral("NULL") : QStringLiteral("'%1'").arg(docdate))
        .arg(filedate);
}

// Type 261 with no docdate is what fixTime counts and fills in here; docdateOf reads back the same
// type.
QString undated(int docid, const QString &filedate, int volume = 1)
{
    return doc(docid, 261, QString(), filedate, volume);
}

// Type 258 is outside the list that kNeighbourQuery excludes, so such a row can serve as a dated
// neighbour.
QString receipt(int docid, const QString &docdate, const QString &filedate, int volume = 1)
{
    return doc(docid, 258, docdate, filedate, volume);
}

// The type filter matters because one case also stores a receipt under docid 100. ifnull prints
// the word NULL, so a row left undated differs from a missing row, which prints nothing.
QString docdateOf(const QString &folder, int docid, int volume = 1)
{
    return cli(dbPath(folder),
               QStringLiteral("SELECT ifnull(docdate,'NULL') FROM documents WHERE docid=%1 AND volumeno=%2 AND "
                              "doctype=261;")
                   .arg(docid)
                   .arg(volume));
}

// The lookup for docid 100 in volume 1: ten numbers either way, both ends included. It is used
// here for its query plan, not for its rows.
const QString kNeighbourQuery = QStringLiteral(
    "SELECT docid, docdate, filedate FROM documents WHERE docid BETWEEN 90 AND 110  AND doctype NOT IN "
    "(261,262,103,143)  AND docdate IS NOT NULL  AND volumeno = 1;");

} // namespace

class TestProtMemDating : public QObject
{
    Q_OBJECT

private:
    // One folder serves the whole class, so init has to remove the file left by the case before.
    QTemporaryDir m_dir;
    // Stays open while the sqlite3 tool writes rows to the same file through a connection of its
    // own.
    std::unique_ptr<R7ProtMem> m_index;

    QString file() const { return dbPath(m_dir.path()); }

private slots:
    void init()
    {
        // The result is ignored because there is no file yet before the first case.
        QFile::remove(file());
        m_index = std::make_unique<R7ProtMem>();
        m_index->SetPath(m_dir.path());
        // Opening creates the tables, which the inserts made through the tool depend on.
        QVERIFY(m_index->OpenDB());
    }

    // Runs after a failed check too, so the database is closed before the next init deletes its
    // file.
    void cleanup() { m_index.reset(); }

    void nothingToDate()
    {
        // A dated receipt on its own: there are rows in the table, but none that needs a date.
        QVERIFY(cli(file(), receipt(5, QStringLiteral("2024-01-15 10:00:00"), QStringLiteral("2024-01-15 09:00:00")))
                    .isEmpty());
        LogCapture log(16);
        QVERIFY(m_index->fixTime(R7DeviceDescription()));
        QCOMPARE(log.linesContaining(QStringLiteral("Found 0 files to fix date ")).size(), 1);
        QCOMPARE(cli(file(), QStringLiteral("SELECT docdate FROM documents;")), QStringLiteral("2024-01-15 10:00:00"));
    }

    void neighbourhoods_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("expected"); // docdate of the undated docid 100 in volume 1

        const QString file = QStringLiteral("2024-01-15 09:00:00");
        const QString oneHourLater = QStringLiteral("2024-01-15 10:00:00");

        // Docids 89 and 111 lie one step outside the range 90 to 110, and 101 is in range but in
        // volume 2. With nothing to compare, the file date itself becomes the docdate.
        QTest::newRow("no neighbour: own file date")
            << undated(100, file) + receipt(111, "2024-01-15 10:01:00", "2024-01-15 09:01:00")
                   + receipt(89, "2024-01-15 10:01:00", "2024-01-15 09:01:00")
                   + receipt(101, "2024-01-15 10:01:00", "2024-01-15 09:01:00", 2)
            << file;
        // Both neighbours have a docdate one hour after their file date, so 09:00 becomes 10:00.
        QTest::newRow("one-hour offsets")
            << undated(100, file) + receipt(99, "2024-01-15 09:59:00", "2024-01-15 08:59:00")
                   + receipt(101, "2024-01-15 10:02:00", "2024-01-15 09:02:00")
            << oneHourLater;
        // Docid 104 is off by exactly 3 h (12:30:00 less 09:30:00), which is still within the
        // limit. The offset applied is the 1 h of docid 99, whose file date is 1 minute away
        // against 30.
        QTest::newRow("three hours is still trusted")
            << undated(100, file) + receipt(99, "2024-01-15 09:59:00", "2024-01-15 08:59:00")
                   + receipt(104, "2024-01-15 12:30:00", "2024-01-15 09:30:00")
            << oneHourLater;
        // One second more on docid 104 discards the good neighbour 99 as well, and the document
        // falls back to its file date.
        QTest::newRow("3 h 1 s anywhere makes the set untrusted")
            << undated(100, file) + receipt(99, "2024-01-15 09:59:00", "2024-01-15 08:59:00")
                   + receipt(104, "2024-01-15 12:30:01", "2024-01-15 09:30:00")
            << file;
        // 06:29:59 less 09:30:00 is minus 3 h 1 s, so the limit applies to the size of the offset,
        // whatever its sign.
        QTest::newRow("a large negative offset also counts")
            << undated(100, file) + receipt(99, "2024-01-15 09:59:00", "2024-01-15 08:59:00")
                   + receipt(104, "2024-01-15 06:29:59", "2024-01-15 09:30:00")
            << file;
        // 4 298 568 000 ms would wrap to 3 600 704 ms in 32 bits and pass as about an hour.
        QTest::newRow("offset of 49 days is not an hour")
            << undated(100, file) + receipt(101, "2024-03-05 03:02:48", "2024-01-15 09:00:00") << file;
        // Equal number distance and equal file distance: the row the query gives first.
        QTest::newRow("tie keeps query order")
            << undated(100, file) + receipt(99, "2024-01-15 10:30:00", "2024-01-15 09:10:00")
                   + receipt(101, "2024-01-15 10:00:00", "2024-01-15 08:50:00")
            << "2024-01-15 10:20:00";
        // Docid 99 is one number away but its file date is an hour off; docid 106 is six numbers
        // away and one minute off. The offset of 106, 1 h 30 min, is applied: 09:00 becomes 10:30.
        QTest::newRow("nearer file time beats nearer number")
            << undated(100, file) + receipt(99, "2024-01-15 10:00:00", "2024-01-15 08:00:00")
                   + receipt(106, "2024-01-15 10:31:00", "2024-01-15 09:01:00")
            << "2024-01-15 10:30:00";
        // The receipt with docid 100 has the same file date and an offset of 2 h, so it would win
        // and give 11:00 if it counted. Docid 103 supplies 1 h instead.
        QTest::newRow("same docid is no neighbour")
            << undated(100, file) + receipt(100, "2024-01-15 11:00:00", "2024-01-15 09:00:00")
                   + receipt(103, "2024-01-15 10:03:00", "2024-01-15 09:03:00")
            << oneHourLater;
        // Types 262, 103 and 143 have the closest file dates and a 2 h offset, yet the 1 h of the
        // type 256 row is applied. Type 256 shows that neighbours need not be of type 258.
        QTest::newRow("undated types are no neighbours")
            << undated(100, file) + doc(101, 262, "2024-01-15 11:00:00", "2024-01-15 09:00:00")
                   + doc(102, 103, "2024-01-15 11:00:00", "2024-01-15 09:00:00")
                   + doc(103, 143, "2024-01-15 11:00:00", "2024-01-15 09:00:00")
                   + doc(104, 256, "2024-01-15 10:04:00", "2024-01-15 09:04:00")
            << oneHourLater;
        // Read as plain clock times, 03:30 less 01:30 is 2 h, and 01:45 plus 2 h is 03:45.
        QTest::newRow("neighbour across a DST change of the host")
            << undated(100, "2024-03-31 01:45:00") + receipt(99, "2024-03-31 03:30:00", "2024-03-31 01:30:00")
            << "2024-03-31 03:45:00";
        // In zones that jump from 02:00 to 03:00 on this date, 02:30 is no valid local time. It
        // must still be taken as written: plus 1 h gives 03:30.
        QTest::newRow("file date inside the host's spring gap")
            << undated(100, "2024-03-31 02:30:00") + receipt(101, "2024-03-31 03:40:00", "2024-03-31 02:40:00")
            << "2024-03-31 03:30:00";
        // Where clocks go back on this night, 02:30 occurs twice. Plain arithmetic has one answer:
        // the neighbour's 2 h gives 04:30.
        QTest::newRow("file date inside the host's autumn fold")
            << undated(100, "2024-10-27 02:30:00") + receipt(101, "2024-10-27 04:40:00", "2024-10-27 02:40:00")
            << "2024-10-27 04:30:00";
    }

    void neighbourhoods()
    {
        QFETCH(QString, rows);
        QFETCH(QString, expected);
        QVERIFY(cli(file(), rows).isEmpty());
        LogCapture log(16);
        QVERIFY(m_index->fixTime(R7DeviceDescription()));
        QCOMPARE(docdateOf(m_dir.path(), 100), expected);
        QCOMPARE(log.linesContaining(QStringLiteral("Found 1 files to fix date ")).size(), 1);
        // Falling back to the file date is a normal outcome and must not leave an error text.
        QVERIFY(m_index->lastError().isEmpty());
    }

    void eachVolumeAndEveryUndatedDocument()
    {
        // Docid 100 exists in both volumes with different neighbours: 1 h in volume 1, 2 h in
        // volume 2. Docid 120 is out of reach of 101 and takes the 30 s offset of 121, giving
        // 09:20:30.
        QVERIFY(cli(file(),
                    undated(100, "2024-01-15 09:00:00") + undated(100, "2024-01-15 09:00:00", 2)
                        + undated(120, "2024-01-15 09:20:00") + receipt(101, "2024-01-15 10:01:00", "2024-01-15 09:01:00")
                        + receipt(99, "2024-01-15 11:00:00", "2024-01-15 09:00:00", 2)
                        + receipt(121, "2024-01-15 09:21:30", "2024-01-15 09:21:00"))
                    .isEmpty());
        LogCapture log(16);
        QVERIFY(m_index->fixTime(R7DeviceDescription()));
        QCOMPARE(docdateOf(m_dir.path(), 100, 1), QStringLiteral("2024-01-15 10:00:00"));
        QCOMPARE(docdateOf(m_dir.path(), 100, 2), QStringLiteral("2024-01-15 11:00:00"));
        QCOMPARE(docdateOf(m_dir.path(), 120, 1), QStringLiteral("2024-01-15 09:20:30"));
        QCOMPARE(log.linesContaining(QStringLiteral("Found 3 files to fix date ")).size(), 1);
        // A document dated by this run is not a neighbour of the next one: a second run finds nothing.
        QVERIFY(m_index->fixTime(R7DeviceDescription()));
        // The same capture covers both runs; the differing counts, 3 and 0, tell their log lines
        // apart.
        QCOMPARE(log.linesContaining(QStringLiteral("Found 0 files to fix date ")).size(), 1);
    }

    void saleDatesStayAsImported()
    {
        QVERIFY(cli(file(),
                    undated(100, "2024-01-15 09:00:00") + receipt(101, "2024-01-15 10:01:00", "2024-01-15 09:01:00")
                        + QStringLiteral("INSERT INTO sale(docid,filepath,saledate,name) VALUES "
                                         "(1,'1/EJ0/DOC/0/00/00/100.BIN','2024-01-15 10:00:00','x');"))
                    .isEmpty());
        QVERIFY(m_index->fixTime(R7DeviceDescription()));
        QCOMPARE(cli(file(), QStringLiteral("SELECT saledate FROM sale;")), QStringLiteral("2024-01-15 10:00:00"));
    }

    void neighbourQueryUsesTheVolumeDocidIndex()
    {
        // The plan names the index SQLite picks for the lookup, so a change to the index or the
        // conditions that stops its use shows up here.
        const QString plan = cli(file(), QStringLiteral("EXPLAIN QUERY PLAN ") + kNeighbourQuery);
        QVERIFY2(plan.contains(QStringLiteral("idx_voldocid")), qPrintable(plan));
    }

    void olderFileGetsTheIndex()
    {
        // A newly created database already has the index, so dropping it imitates a file that
        // lacks it.
        QVERIFY(cli(file(), QStringLiteral("DROP INDEX idx_voldocid;")).isEmpty());
        // Confirms the starting point: without the index the plan cannot name it.
        QVERIFY(!cli(file(), QStringLiteral("EXPLAIN QUERY PLAN ") + kNeighbourQuery)
                     .contains(QStringLiteral("idx_voldocid")));
        // The index has to be created inside a transaction the caller already holds. The tool's
        // separate connection can see it after the commit.
        m_index->startTransaction();
        QVERIFY(m_index->fixTime(R7DeviceDescription()));
        QVERIFY(m_index->commitTransaction());
        QCOMPARE(cli(file(), QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name='idx_voldocid';")),
                 QStringLiteral("1"));
    }

    // The dating is part of the write: its failure says why, like any other.
    void failureStopsWithItsErrorText()
    {
        // The table goes after init has opened the index, so the open succeeds and the failure
        // arises inside fixTime.
        QVERIFY(cli(file(), QStringLiteral("DROP TABLE documents;")).isEmpty());
        LogCapture log(16);
        QVERIFY(!m_index->fixTime(R7DeviceDescription()));
        QVERIFY2(m_index->lastError().startsWith(QStringLiteral("Błąd bazy danych: ")), qPrintable(m_index->lastError()));
        QVERIFY(!log.linesContaining(QStringLiteral("Query failed: ")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestProtMemDating)
#include "tst_protmemdating.moc"
