// Which volumes hold documents, and which cache paths name journal files.

#include "IndexTestSupport.h"
#include "R7ProtMem.h"

#include <QTemporaryDir>
#include <QTest>

using namespace indextest;

// Runs R7ProtMem against real temporary databases and against plain path strings. Qt Test calls
// each slot ending in _data first, then runs the slot of the same base name once per row, so the
// QFETCH names and types must match the columns. The query tests open a database through the
// index, change its contents with SQL through cli, then call queryContent. The path test needs no
// database and puts each string through three validators.
class TestProtMemPaths : public QObject
{
    Q_OBJECT

private slots:
    void volumesWithMoreThanOneDocument_data()
    {
        QTest::addColumn<QList<int>>("documentsPerVolume"); // index = volume number
        QTest::addColumn<QList<int>>("volumes");
        QTest::newRow("empty") << QList<int>{} << QList<int>{};
        // Volume 0 has no documents, volume 1 has five and volume 2 has one, so only 1 is
        // expected: a single document is not enough.
        QTest::newRow("5 and 1") << QList<int>{0, 5, 1} << QList<int>{1};
        QTest::newRow("several") << QList<int>{2, 0, 3, 1, 7} << QList<int>{0, 2, 4};
    }

    void volumesWithMoreThanOneDocument()
    {
        QFETCH(QList<int>, documentsPerVolume);
        QFETCH(QList<int>, volumes);
        QTemporaryDir dir;
        R7ProtMem index;
        index.SetPath(dir.path());
        QVERIFY(index.OpenDB());
        QString sql;
        for (int volume = 0; volume < documentsPerVolume.size(); ++volume) {
            // docid restarts at 0 in each volume, so the same docid occurs under several volumes
            // and only the pair tells the rows apart.
            for (int n = 0; n < documentsPerVolume.at(volume); ++n)
                sql += QStringLiteral("INSERT INTO documents(volumeno,docid) VALUES (%1,%2);").arg(volume).arg(n);
        }
        QVERIFY(cli(dbPath(dir.path()), sql).isEmpty());

        R7ProtMem::R7QResult result;
        result.volumes = {99}; // stale content goes
        QVERIFY(index.queryContent(result));
        // The set iterates in ascending order, so the expected lists in the data rows must be
        // ascending too.
        QCOMPARE(QList<int>(result.volumes.begin(), result.volumes.end()), volumes);
    }

    void failedQueryLeavesTheResult()
    {
        QTemporaryDir dir;
        R7ProtMem index;
        index.SetPath(dir.path());
        QVERIFY(index.OpenDB());
        // The table is dropped after OpenDB has succeeded, so the failure comes from the query and
        // not from opening.
        QVERIFY(cli(dbPath(dir.path()), QStringLiteral("DROP TABLE documents;")).isEmpty());
        LogCapture log(16);
        R7ProtMem::R7QResult result;
        result.volumes = {3};
        QVERIFY(!index.queryContent(result));
        QCOMPARE(result.volumes, std::set<int>{3});
        QCOMPARE(log.linesContaining(QStringLiteral("Query failed: ")).size(), 1);

        // Neither SetPath nor OpenDB is called here. The result still holds 3 from the check
        // above, which shows that this failure leaves it alone as well.
        R7ProtMem unopened;
        QVERIFY(!unopened.queryContent(result));
        QCOMPARE(result.volumes, std::set<int>{3});
    }

    // A row expects at most one of the three flags to be true, so a path accepted by two
    // validators fails.
    void pathRules_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("document");
        QTest::addColumn<bool>("key");
        QTest::addColumn<bool>("medium");
        QTest::newRow("document in a volume") << "3/EJ0/DOC/0/00/01/00000123.BIN" << true << false << false;
        QTest::newRow("document, no volume") << "EJ0/DOC/0/00/01/00000123.BIN" << true << false << false;
        QTest::newRow("anything may follow") << "3/EJ0/DOC/0/00/01/00000123.BIN.bak" << true << false << false;
        QTest::newRow("lower-case doc") << "3/EJ0/doc/0/00/01/00000123.BIN" << false << false << false;
        QTest::newRow("lower-case bin") << "3/EJ0/DOC/0/00/01/00000123.bin" << false << false << false;
        // Extra text is refused in front of the volume number, though the row with .bak accepts it
        // after the extension.
        QTest::newRow("leading folder") << "x/3/EJ0/DOC/0/00/01/00000123.BIN" << false << false << false;
        QTest::newRow("one-digit middle") << "3/EJ0/DOC/0/0/01/00000123.BIN" << false << false << false;
        QTest::newRow("two-digit first") << "3/EJ0/DOC/00/00/01/00000123.BIN" << false << false << false;
        QTest::newRow("no file number") << "3/EJ0/DOC/0/00/01/.BIN" << false << false << false;
        QTest::newRow("key") << "3/EJ0/KEY.DER" << false << true << false;
        QTest::newRow("key signature") << "3/EJ0/KEY.SIG" << false << true << false;
        QTest::newRow("key PEM") << "3/EJ0/KEY.PEM" << false << false << false;
        QTest::newRow("medium") << "12/EJ0/MEDIUM.DAT" << false << false << true;
        QTest::newRow("travek") << "EJ0/TRAVEK.DAT" << false << false << true;
        QTest::newRow("other dat") << "EJ0/OTHER.DAT" << false << false << false;
        QTest::newRow("empty") << "" << false << false << false;
    }

    // One object for all rows: the rules are compiled once and reused.
    void pathRules()
    {
        static R7ProtMem index;
        QFETCH(QString, path);
        QFETCH(bool, document);
        QFETCH(bool, key);
        QFETCH(bool, medium);
        // QCOMPARE returns from the slot on a mismatch, so the later validators are not checked
        // for that row.
        QCOMPARE(index.validatePMFilePath(path), document);
        QCOMPARE(index.validatePMKeyFilePath(path), key);
        QCOMPARE(index.validatePMMediumFilePath(path), medium);
    }
};

QTEST_GUILESS_MAIN(TestProtMemPaths)
#include "tst_protmempaths.moc"
