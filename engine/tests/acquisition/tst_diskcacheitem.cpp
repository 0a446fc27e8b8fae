// The description file of a device folder: reading "device.json" by its key
// rules (hand-written rows, checked field by field), writing it (checked with
// jq), loading it bounded, and listing an archive's entries with exact times.
#include "R7KELDiskCache.h"
#include "R7KELDiskCacheItem.h"

#include "CacheTestRig.h"
#include "DeviceBuilder.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace cachetest;

namespace {

// Checks how a device description goes from JSON to an R7KELDiskCacheItem and back, and what a
// scan of a cache archive reports. In the reading test, a row's text passes through parse into
// fromJson, and describe flattens the filled item to one line, so a single string comparison
// covers the fields. Writing is judged by jq, a reader independent of Qt, before the object is
// read back. Loading and scanning are judged by return value, result and captured log lines
// together. The tests share no state, since each builds its own items, so their order does not
// matter.
QJsonObject parse(const QByteArray &json)
{
    // Malformed text gives an empty object here without an error, so a typo in a row shows up as
    // fields that were not read.
    return QJsonDocument::fromJson(json).object();
}

QString describe(const R7KELDiskCacheItem &i)
{
    // The ids come out of a std::set in ascending order, so expected texts list them sorted,
    // whatever their order in the JSON.
    QStringList ids;
    for (qint32 id : i.volids)
        ids << QString::number(id);
    // Each arg call fills the lowest markers still open, so the calls must stay in the order of
    // the markers. Flags print as 0 or 1, and an invalid time as "unset", to keep it apart from an
    // empty text.
    return QStringLiteral("uniq=%1 fm=%2 pm=%3 type=%4 name=%5 lastrd=%6 comm=%7/%8/%9/%10/%11 volids=%12")
        .arg(i.uniq)
        .arg(i.fm)
        .arg(i.pm)
        .arg(i.type)
        .arg(i.name, i.lastrd.isValid() ? i.lastrd.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("unset"))
        .arg(i.commType)
        .arg(i.ip)
        .arg(i.port)
        .arg(i.bezFm)
        .arg(i.proto)
        .arg(ids.join(QLatin1Char(',')));
}

} // namespace

// Qt Test pairs a slot ending in _data with its namesake and runs the namesake once per row, so
// the two names must change together.
class DiskCacheItemTest : public QObject
{
    Q_OBJECT
private slots:
    void readingFollowsTheKeyRules_data();
    void readingFollowsTheKeyRules();
    void volidsAddToTheSetHeld();
    void writtenJsonHasTheKeysAndTypes_data();
    void writtenJsonHasTheKeysAndTypes();
    void loadJsonRejectsWhatIsNotADescription_data();
    void loadJsonRejectsWhatIsNotADescription();
    void scanListsEntriesAsStoredWithExactTimes();
    void scanReportsMissingAndBrokenArchives();
};

void DiskCacheItemTest::readingFollowsTheKeyRules_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");
    // What a fresh item holds when "comm" is absent: kind 1, no address, port 2121. A "comm" that
    // is present replaces all of this, even when it is empty.
    const QString defaults = QStringLiteral("comm=1//2121/0/0");
    QTest::newRow("full") << QByteArray("{\"uniq\":\"ABC12345678901\",\"fm\":true,\"pm\":true,\"type\":104,"
                                        "\"name\":\"S2FzYSAx\",\"lastrd\":\"2024-03-05 10:11:12\",\"comm\":{\"type\":\"ip\","
                                        "\"ip\":\"127.0.0.1\",\"port\":2121,\"bez_fm\":1,\"proto\":2},\"volids\":[0,1]}")
                          << "uniq=ABC12345678901 fm=1 pm=1 type=104 name=Kasa 1 lastrd=2024-03-05 10:11:12 "
                             "comm=1/127.0.0.1/2121/1/2 volids=0,1";
    QTest::newRow("no comm keeps the defaults")
        << QByteArray("{\"uniq\":\"A\",\"type\":200}") << "uniq=A fm=0 pm=0 type=200 name= lastrd=unset " + defaults + " volids=";
    // The presence of the key decides: with an empty object the port becomes 0 and does not stay
    // at 2121, and the kind drops from 1 to 0.
    QTest::newRow("comm empty: serial line")
        << QByteArray("{\"uniq\":\"A\",\"comm\":{}}") << "uniq=A fm=0 pm=0 type=0 name= lastrd=unset comm=0//0/0/0 volids=";
    QTest::newRow("comm null: serial line")
        << QByteArray("{\"uniq\":\"A\",\"comm\":null}") << "uniq=A fm=0 pm=0 type=0 name= lastrd=unset comm=0//0/0/0 volids=";
    // The kind is matched with case, so "IP" gives 0, yet the port beside it is still read as
    // 1000.
    QTest::newRow("comm type IP in other case") << QByteArray("{\"comm\":{\"type\":\"IP\",\"port\":1000}}")
                                                << "uniq= fm=0 pm=0 type=0 name= lastrd=unset comm=0//1000/0/0 volids=";
    QTest::newRow("comm type tcp") << QByteArray("{\"comm\":{\"type\":\"tcp\"}}")
                                   << "uniq= fm=0 pm=0 type=0 name= lastrd=unset comm=0//0/0/0 volids=";
    QTest::newRow("volids a number") << QByteArray("{\"volids\":3}")
                                     << "uniq= fm=0 pm=0 type=0 name= lastrd=unset " + defaults + " volids=";
    QTest::newRow("volids a string") << QByteArray("{\"volids\":\"3\"}")
                                     << "uniq= fm=0 pm=0 type=0 name= lastrd=unset " + defaults + " volids=";
    QTest::newRow("volids repeated") << QByteArray("{\"volids\":[3,1,3]}")
                                     << "uniq= fm=0 pm=0 type=0 name= lastrd=unset " + defaults + " volids=1,3";
    // Gives the same name as the base64 form in the first row: a name that is not base64 is taken
    // as it stands.
    QTest::newRow("plain-text name") << QByteArray("{\"name\":\"Kasa 1\"}")
                                     << "uniq= fm=0 pm=0 type=0 name=Kasa 1 lastrd=unset " + defaults + " volids=";
    // The base64 holds UTF-8: six letters and signs, three of them two bytes long, make nine bytes
    // and so twelve base64 characters.
    QTest::newRow("Polish name in base64") << QByteArray("{\"name\":\"xYHDs2TFui0x\"}")
                                           << "uniq= fm=0 pm=0 type=0 name=Łódź-1 lastrd=unset " + defaults + " volids=";
    QTest::newRow("lastrd in another format") << QByteArray("{\"lastrd\":\"05.03.2024 10:11\"}")
                                              << "uniq= fm=0 pm=0 type=0 name= lastrd=unset " + defaults + " volids=";
    // A value of the wrong type is not converted: the text "2121" gives port 0, and the number 1
    // does not count as true. In "volids", true, "2" and 3.5 each become 0, which the set merges
    // into one, leaving 0 and 7.
    QTest::newRow("wrong types give the bracketed values")
        << QByteArray("{\"uniq\":5,\"fm\":\"yes\",\"pm\":1,\"type\":\"104\",\"name\":7,\"lastrd\":3,"
                      "\"comm\":{\"type\":1,\"ip\":2,\"port\":\"2121\",\"bez_fm\":true,\"proto\":\"1\"},"
                      "\"volids\":[true,\"2\",3.5,7]}")
        << "uniq= fm=0 pm=0 type=0 name= lastrd=unset comm=0//0/0/0 volids=0,7";
    // A fraction is neither rounded nor cut to 104; the whole value falls back to 0.
    QTest::newRow("type not integral") << QByteArray("{\"type\":104.5}")
                                       << "uniq= fm=0 pm=0 type=0 name= lastrd=unset " + defaults + " volids=";
}

void DiskCacheItemTest::readingFollowsTheKeyRules()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    R7KELDiskCacheItem item;
    // Reading reports success for every row, wrong types included, so a caller cannot learn of a
    // bad field from the return value.
    QVERIFY(item.fromJson(parse(json)));
    QCOMPARE(describe(item), expected);
}

// Reading merges into the item: 5 held and 1 read give {1, 5}, and members without a key in the
// JSON stay untouched. Whoever wants only the ids of the file must start from a fresh item.
void DiskCacheItemTest::volidsAddToTheSetHeld()
{
    R7KELDiskCacheItem item;
    item.volids = { 5 };
    item.path = QStringLiteral("/somewhere");
    item.flag = true;
    item.volid = 9;
    item.fromJson(parse("{\"volids\":[1]}"));
    QCOMPARE(item.volids, (std::set<qint32> { 1, 5 }));
    QCOMPARE(item.path, QStringLiteral("/somewhere"));
    QVERIFY(item.flag);
    QCOMPARE(item.volid, 9);
}

void DiskCacheItemTest::writtenJsonHasTheKeysAndTypes_data()
{
    QTest::addColumn<int>("commType");
    QTest::addColumn<bool>("lastReadSet");
    QTest::addColumn<QStringList>("checks");
    // The time is written as Polish wall time: 01:30:01 UTC falls after the clocks went back, so
    // it reads 02:30:01. The port is the item's default, as the test never sets it. The count of
    // eight keys shows that the path is not written.
    QTest::newRow("network device") << 1 << true
                                    << QStringList { ".uniq==\"ABC 1234567890\"", ".fm==true and .pm==false",
                                                     ".type==200", ".name==\"xYHDs2TFui0x\"",
                                                     ".lastrd==\"2024-10-27 02:30:01\"", ".comm.type==\"ip\"",
                                                     ".comm.ip==\"127.0.0.1\"", ".comm.port|type==\"number\"",
                                                     ".comm.port==2121", ".comm.bez_fm==1", ".comm.proto==2",
                                                     ".volids==[1,3]", "keys|length==8" };
    QTest::newRow("serial line, time unset") << 0 << false
                                             << QStringList { ".comm.type==\"rs232\"", ".lastrd==\"\"" };
    QTest::newRow("unknown line kind") << 2 << true << QStringList { ".comm.type==\"\"" };
}

void DiskCacheItemTest::writtenJsonHasTheKeysAndTypes()
{
    QFETCH(int, commType);
    QFETCH(bool, lastReadSet);
    QFETCH(QStringList, checks);
    R7KELDiskCacheItem item;
    item.uniq = QStringLiteral("ABC 1234567890");
    item.fm = true;
    item.type = 200;
    item.name = QStringLiteral("Łódź-1");
    // The second pass through the repeated autumn hour in Poland.
    item.lastrd = lastReadSet ? QDateTime(QDate(2024, 10, 27), QTime(1, 30, 1), Qt::UTC) : QDateTime();
    item.commType = commType;
    item.ip = QStringLiteral("127.0.0.1");
    item.bezFm = 1;
    item.proto = 2;
    item.volids = { 3, 1 };
    item.path = QStringLiteral("/not/written");
    QJsonObject object;
    item.toJson(object);
    const QByteArray json = QJsonDocument(object).toJson();
    // With -e, jq exits with 0 only if its last result is neither false nor null, so the exit
    // status is the outcome of the check.
    for (const QString &check : checks) {
        const ToolResult jq = runTool(QStringLiteral("jq"), { QStringLiteral("-e"), check }, json);
        QVERIFY2(jq.exitCode == 0, qPrintable(check + QStringLiteral(" on ") + QString::fromUtf8(json)));
    }
    R7KELDiskCacheItem back;
    back.fromJson(object);
    // Only kinds 0 and 1 survive the round trip; 2 is written as an empty type, which reads back
    // as 0.
    QCOMPARE(back.commType, commType == 1 ? 1 : 0);
    QCOMPARE(back.name, item.name);
}

void DiskCacheItemTest::loadJsonRejectsWhatIsNotADescription_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("loads");
    // Part of a line that must be logged exactly once; empty for rows that load.
    QTest::addColumn<QString>("log");
    QTest::newRow("object") << QByteArray("{\"uniq\":\"A\"}") << true << QString();
    QTest::newRow("array root") << QByteArray("[{\"uniq\":\"A\"}]") << false << "Empty JSON root object!";
    QTest::newRow("empty object") << QByteArray("{}") << false << "Empty JSON root object!";
    QTest::newRow("not JSON") << QByteArray("uniq=A") << false << "Invalid json value: uniq=A err: ";
    QTest::newRow("empty file") << QByteArray() << false << "Invalid json value:  err: ";
    // The text around the padding takes 21 bytes, so this document has 1048576 + 21 = 1048597
    // bytes. It is refused as invalid JSON, with no message about its size.
    QByteArray big = "{\"uniq\":\"A\",\"pad\":\"" + QByteArray(1 << 20, 'x') + "\"}";
    QTest::newRow("over 1 MiB") << big << false << "Invalid json value: ";
    // Here the total is 1048576 - 22 + 21 = 1048575 bytes, which still loads.
    QByteArray justFits = "{\"uniq\":\"A\",\"pad\":\"" + QByteArray((1 << 20) - 22, 'x') + "\"}";
    QTest::newRow("1 MiB") << justFits << true << QString();
}

void DiskCacheItemTest::loadJsonRejectsWhatIsNotADescription()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, loads);
    QFETCH(QString, log);
    testkit::LogCapture capture(0);
    // The buffer reads straight from the fetched array, which must outlive it.
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QJsonObject out;
    QCOMPARE(R7KELDiskCache::loadJson(&buffer, out), loads);
    // The output must stay empty on failure. The reverse holds because every row that loads has at
    // least one key.
    QCOMPARE(out.isEmpty(), !loads);
    if (!log.isEmpty())
        QCOMPARE(linesContaining(capture, log).size(), 1);
    // The overload taking a path, with a file that cannot be opened: it fails too, and logs the
    // path.
    QJsonObject none;
    QVERIFY(!R7KELDiskCache::loadJson(QStringLiteral("/nonexistent/device.json"), none));
    QCOMPARE(linesContaining(capture, QStringLiteral("Cannot open setting file: /nonexistent/device.json")).size(), 1);
}

void DiskCacheItemTest::scanListsEntriesAsStoredWithExactTimes()
{
    const testkit::DeviceBuilder device(testkit::DeviceBuilder::standardVirtual());
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("cache"));
    testkit::ZipOptions options;
    // One name is stored twice in the archive, yet the list below must hold it once, with the size
    // and time the builder gave.
    options.duplicateNames = QStringList { testkit::documentEntryName(1, 30) };
    QVERIFY(device.writeCacheZip(zip, options));
    testkit::LogCapture capture(10);
    R7KELDiskCacheItem item;
    // A leftover from an earlier scan: unless the scan clears the list first, the count below is
    // one too high.
    item.entries.insert(QStringLiteral("stale"), {});
    QVERIFY(item.scanCache(zip));
    QCOMPARE(item.entries.size(), device.files().size());
    for (const testkit::BuiltFile &f : device.files()) {
        QVERIFY2(item.entries.contains(f.name), qPrintable(f.name));
        QCOMPARE(item.entries[f.name].size, qint32(f.bytes.size()));
        // Compared to the second, which is finer than the two-second steps of a zip entry's DOS
        // time.
        QCOMPARE(item.entries[f.name].date, f.time.toSecsSinceEpoch());
    }
    // value(0) yields an empty text when nothing was logged, so a missing line fails the
    // comparison and does not index out of range.
    QCOMPARE(linesContaining(capture, QStringLiteral("Cache file contains: ")).value(0),
             QStringLiteral("Cache file contains: %1 entries. ").arg(device.files().size()));

    // Names are kept as stored: a lower-case archive lists lower-case names.
    const QString lower = dir.filePath(QStringLiteral("lower"));
    testkit::ZipOptions lowerCase;
    lowerCase.lowerCaseNames = true;
    QVERIFY(device.writeCacheZip(lower, lowerCase));
    QVERIFY(item.scanCache(lower));
    QVERIFY(item.entries.contains(QStringLiteral("1/ej0/medium.dat")));
    QVERIFY(item.entries.contains(testkit::documentEntryName(1, 30).toLower()));
}

void DiskCacheItemTest::scanReportsMissingAndBrokenArchives()
{
    QTemporaryDir dir;
    testkit::LogCapture capture(10);
    R7KELDiskCacheItem item;
    // A failed scan must drop the old list as well, or a caller could take it for the contents of
    // the missing archive.
    item.entries.insert(QStringLiteral("stale"), {});
    QVERIFY(!item.scanCache(dir.filePath(QStringLiteral("none"))));
    QVERIFY(item.entries.isEmpty());
    QCOMPARE(linesContaining(capture, QStringLiteral("Zip missing: ")).size(), 1);
    // A file that is there but does not open as a zip gets a log line of its own, which tells it
    // apart from a missing one.
    QVERIFY(!item.scanCache(hostileArchives() + QStringLiteral("/cut-directory.zip")));
    QCOMPARE(linesContaining(capture, QStringLiteral("Cannot open zip: -")).size(), 1);
}

// Runs without a GUI application, so no display is needed. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(DiskCacheItemTest)
#include "tst_diskcacheitem.moc"
