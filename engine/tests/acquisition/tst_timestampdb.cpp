// The time-stamp table of a cache archive: its shape, the elements taken and
// skipped (times past 2038 included), look-ups without regard to letter case.
#include "R7KELTimestampDB.h"

#include "CacheTestRig.h"


#include <QtTest>

using namespace cachetest;

class TimestampDbTest : public QObject
{
    Q_OBJECT
private slots:
    void shapeOfTheFile_data();
    void shapeOfTheFile();
    void elements_data();
    void elements();
    void aSecondLoadReplacesTheFirst();
};

void TimestampDbTest::shapeOfTheFile_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QString>("log");
    QTest::newRow("empty table") << QByteArray("{\"timestampdb\": []}") << true << "Timestampdb size: 0";
    QTest::newRow("table an object") << QByteArray("{\"timestampdb\": {}}") << false
                                     << "Root is not a timestampdb or is not an array";
    QTest::newRow("no table") << QByteArray("{\"other\": []}") << false << "Root is not a timestampdb or is not an array";
    QTest::newRow("empty root") << QByteArray("{}") << false << "Empty JSON root object!";
    QTest::newRow("array root") << QByteArray("[1]") << false << "Empty JSON root object!";
    QTest::newRow("not JSON") << QByteArray("[1,2") << false << "Invalid json value - err: ";
    QTest::newRow("nothing") << QByteArray() << false << "Invalid json value - err: ";
}

void TimestampDbTest::shapeOfTheFile()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, loads);
    QFETCH(QString, log);
    testkit::LogCapture capture(10);
    R7KELTimestampDB db;
    QVERIFY(db.load("{\"timestampdb\":[{\"f\":\"A\",\"t\":5}]}"));
    QCOMPARE(db.load(json), loads);
    QCOMPARE(db.size(), 0);
    QCOMPARE(db.lookup(QStringLiteral("A")), 0);
    QCOMPARE(linesContaining(capture, log).size(), 1);
}

void TimestampDbTest::elements_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("time");
    QTest::newRow("taken") << QByteArray("{\"f\":\"1/EJ0/DOC/0/00/00/00000001.BIN\",\"t\":1700000000}")
                           << "1/ej0/doc/0/00/00/00000001.bin" << qint64(1700000000);
    QTest::newRow("other keys ignored") << QByteArray("{\"f\":\"A\",\"t\":7,\"x\":1}") << "a" << qint64(7);
    QTest::newRow("2^31, after 2038") << QByteArray("{\"f\":\"A\",\"t\":2147483648}") << "A" << qint64(2147483648);
    QTest::newRow("year 2100") << QByteArray("{\"f\":\"A\",\"t\":4102444800}") << "A" << qint64(4102444800);
    QTest::newRow("2^53") << QByteArray("{\"f\":\"A\",\"t\":9007199254740992}") << "A" << qint64(9007199254740992);
    QTest::newRow("past 2^53") << QByteArray("{\"f\":\"A\",\"t\":18014398509481984}") << "A" << qint64(0);
    QTest::newRow("zero") << QByteArray("{\"f\":\"A\",\"t\":0}") << "A" << qint64(0);
    QTest::newRow("negative") << QByteArray("{\"f\":\"A\",\"t\":-1}") << "A" << qint64(0);
    QTest::newRow("a fraction") << QByteArray("{\"f\":\"A\",\"t\":1.5}") << "A" << qint64(0);
    QTest::newRow("a string") << QByteArray("{\"f\":\"A\",\"t\":\"5\"}") << "A" << qint64(0);
    QTest::newRow("no f") << QByteArray("{\"t\":5}") << "" << qint64(0);
    QTest::newRow("no t") << QByteArray("{\"f\":\"A\"}") << "A" << qint64(0);
    QTest::newRow("not an object") << QByteArray("7") << "A" << qint64(0);
    QTest::newRow("later element wins") << QByteArray("{\"f\":\"1/ej0/doc/0/00/00/00000001.bin\",\"t\":10},"
                                                      "{\"f\":\"1/EJ0/DOC/0/00/00/00000001.BIN\",\"t\":20}")
                                        << "1/Ej0/Doc/0/00/00/00000001.Bin" << qint64(20);
    QTest::newRow("absent name") << QByteArray("{\"f\":\"A\",\"t\":7}") << "B" << qint64(0);
}

void TimestampDbTest::elements()
{
    QFETCH(QByteArray, element);
    QFETCH(QString, name);
    QFETCH(qint64, time);
    R7KELTimestampDB db;
    QVERIFY(db.load("{\"timestampdb\": [" + element + "]}"));
    QCOMPARE(db.lookup(name), time);
}

void TimestampDbTest::aSecondLoadReplacesTheFirst()
{
    R7KELTimestampDB db;
    QVERIFY(db.load("{\"timestampdb\":[{\"f\":\"A\",\"t\":5},{\"f\":\"B\",\"t\":6}]}"));
    QVERIFY(db.load("{\"timestampdb\":[{\"f\":\"C\",\"t\":7}]}"));
    QCOMPARE(db.size(), 1);
    QCOMPARE(db.lookup(QStringLiteral("A")), 0);
    QCOMPARE(db.lookup(QStringLiteral("c")), 7);
}

QTEST_GUILESS_MAIN(TimestampDbTest)
#include "tst_timestampdb.moc"
