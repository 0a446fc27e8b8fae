// The time-stamp table of a cache archive: its shape, the elements taken and
// skipped (times past 2038 included), look-ups without regard to letter case,
// JSON read as QJsonDocument reads it, and a table streamed from an archive
// entry: of any size, its damage found at the entry's end, and only the names
// the caller asks for kept.
#include "R7CacheArchive.h"
#include "R7KELTimestampDB.h"

#include "CacheTestRig.h"

#include <QtTest>

#include <clocale>
#include <memory>

using namespace cachetest;

// Lets the enum travel through a QVariant, which the "read" test column and its QFETCH need. It
// has to stand at global scope, ahead of that use.
Q_DECLARE_METATYPE(R7KELTimestampDB::Read)

namespace {

// A table of `count` elements: document n of volume 1 at 1700000000 + n.
QByteArray tableOf(int count)
{
    QByteArray json = "{\"timestampdb\":[";
    // An element takes up to 55 bytes with its separator, so 60 apiece covers the table without
    // growing the buffer again.
    json.reserve(count * 60);
    // Names are written in upper case, while documentName() gives them in lower case, so look-ups
    // that pair the two also test that case is ignored. The comma is left off after the last
    // element, as JSON allows none there.
    for (int n = 1; n <= count; ++n) {
        json += "{\"f\":\"1/EJ0/DOC/0/00/00/" + QByteArray::number(n).rightJustified(8, '0') + ".BIN\",\"t\":"
            + QByteArray::number(1700000000 + n) + "}" + (n < count ? ",\n" : "");
    }
    return json + "]}";
}

QString documentName(int n)
{
    // Zero-padded to eight digits, as in tableOf(): 20 becomes 00000020.
    return QStringLiteral("1/ej0/doc/0/00/00/%1.bin").arg(n, 8, 10, QLatin1Char('0'));
}

} // namespace

// Qt Test runs each slot once per row that the slot of the same name with "_data" adds. The tests
// mostly load a table and check it through size() and lookup(), where 0 stands for a name without
// a time.
class TimestampDbTest : public QObject
{
    Q_OBJECT
private slots:
    void shapeOfTheFile_data();
    void shapeOfTheFile();
    void elements_data();
    void elements();
    void numbersAsQtJudgesThem_data();
    void numbersAsQtJudgesThem();
    void aSecondLoadReplacesTheFirst();
    void streamedFromAnArchiveEntry_data();
    void streamedFromAnArchiveEntry();
    void keepsOnlyNamesWithASlot();
};

void TimestampDbTest::shapeOfTheFile_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("loads");
    // Part of a log line that must turn up exactly once for the row.
    QTest::addColumn<QString>("log");
    QTest::newRow("empty table") << QByteArray("{\"timestampdb\": []}") << true << "Timestampdb size: 0";
    QTest::newRow("table an object") << QByteArray("{\"timestampdb\": {}}") << false
                                     << "Root is not a timestampdb or is not an array";
    QTest::newRow("no table") << QByteArray("{\"other\": []}") << false << "Root is not a timestampdb or is not an array";
    // An empty object and an array root share one message, unlike an object that merely lacks the
    // table.
    QTest::newRow("empty root") << QByteArray("{}") << false << "Empty JSON root object!";
    QTest::newRow("array root") << QByteArray("[1]") << false << "Empty JSON root object!";
    QTest::newRow("not JSON") << QByteArray("[1,2") << false << "Invalid json value - err: ";
    QTest::newRow("nothing") << QByteArray() << false << "Invalid json value - err: ";
    // As QJsonDocument reads them.
    QTest::newRow("a number as the root") << QByteArray("7") << false << "Invalid json value - err: ";
    // The root object is itself one level, so levels - 1 arrays go inside it: nested(1024) is the
    // object and 1023 arrays, the deepest input accepted.
    const auto nested = [](int levels) {
        return "{\"timestampdb\": [], \"x\": " + QByteArray(levels - 1, '[') + QByteArray(levels - 1, ']') + "}";
    };
    QTest::newRow("garbage after the root")
        << QByteArray("{\"timestampdb\": []} x") << false << "Invalid json value - err: ";
    // The explicit length of 20 takes in the NUL after the 19 characters of JSON; without it the
    // byte array would end before the NUL and the row would test a sound file.
    QTest::newRow("a NUL after the root")
        << QByteArray("{\"timestampdb\": []}\0", 20) << false << "Invalid json value - err: ";
    QTest::newRow("1025 levels") << nested(1025) << false << "Invalid json value - err: ";
    QTest::newRow("1024 levels") << nested(1024) << true << "Timestampdb size: 0";
    QTest::newRow("a byte order mark")
        << QByteArray("\xEF\xBB\xBF{\"timestampdb\": []}") << true << "Timestampdb size: 0";
    // The last of the two keys counts, so the valid empty array before it does not save the file.
    QTest::newRow("the table twice, the last an object")
        << QByteArray("{\"timestampdb\": [], \"timestampdb\": {}}") << false
        << "Root is not a timestampdb or is not an array";
}

void TimestampDbTest::shapeOfTheFile()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, loads);
    QFETCH(QString, log);
    testkit::LogCapture capture(10);
    R7KELTimestampDB db;
    // Puts one element in first, so that the checks below show that the load under test drops it
    // even when it fails. A size line from this load would say 1 and so cannot match the "size: 0"
    // that some rows look for.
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
    // A time of 0 means that the look-up finds nothing, whether the element was skipped or the
    // name is absent.
    QTest::addColumn<qint64>("time");
    QTest::newRow("taken") << QByteArray("{\"f\":\"1/EJ0/DOC/0/00/00/00000001.BIN\",\"t\":1700000000}")
                           << "1/ej0/doc/0/00/00/00000001.bin" << qint64(1700000000);
    QTest::newRow("other keys ignored") << QByteArray("{\"f\":\"A\",\"t\":7,\"x\":1}") << "a" << qint64(7);
    // One more than a signed 32-bit integer can hold.
    QTest::newRow("2^31, after 2038") << QByteArray("{\"f\":\"A\",\"t\":2147483648}") << "A" << qint64(2147483648);
    QTest::newRow("year 2100") << QByteArray("{\"f\":\"A\",\"t\":4102444800}") << "A" << qint64(4102444800);
    // The largest time taken. Up to 2^53 a double holds each whole number exactly; beyond it
    // neighbours fall together, and the next row, 2^54, is skipped.
    QTest::newRow("2^53") << QByteArray("{\"f\":\"A\",\"t\":9007199254740992}") << "A" << qint64(9007199254740992);
    QTest::newRow("past 2^53") << QByteArray("{\"f\":\"A\",\"t\":18014398509481984}") << "A" << qint64(0);
    QTest::newRow("zero") << QByteArray("{\"f\":\"A\",\"t\":0}") << "A" << qint64(0);
    QTest::newRow("negative") << QByteArray("{\"f\":\"A\",\"t\":-1}") << "A" << qint64(0);
    QTest::newRow("a fraction") << QByteArray("{\"f\":\"A\",\"t\":1.5}") << "A" << qint64(0);
    QTest::newRow("a string") << QByteArray("{\"f\":\"A\",\"t\":\"5\"}") << "A" << qint64(0);
    // An element without "f" is skipped, while one whose "f" is not text is stored under the empty
    // name, as the row "f a number" shows.
    QTest::newRow("no f") << QByteArray("{\"t\":5}") << "" << qint64(0);
    QTest::newRow("no t") << QByteArray("{\"f\":\"A\"}") << "A" << qint64(0);
    QTest::newRow("not an object") << QByteArray("7") << "A" << qint64(0);
    // Two elements in one row, which works because elements() only puts brackets round the text.
    // The look-up uses a third spelling, so all three must meet in one place.
    QTest::newRow("later element wins") << QByteArray("{\"f\":\"1/ej0/doc/0/00/00/00000001.bin\",\"t\":10},"
                                                      "{\"f\":\"1/EJ0/DOC/0/00/00/00000001.BIN\",\"t\":20}")
                                        << "1/Ej0/Doc/0/00/00/00000001.Bin" << qint64(20);
    QTest::newRow("absent name") << QByteArray("{\"f\":\"A\",\"t\":7}") << "B" << qint64(0);
    // As QJsonDocument hands them over: the last of duplicate keys counts, an
    // "f" that is no text names nothing, nested values are no elements.
    QTest::newRow("f twice, the last counts") << QByteArray("{\"f\":\"A\",\"t\":7,\"f\":\"B\"}") << "B" << qint64(7);
    // The earlier, valid 7 is not used as a fallback: the last value decides, and a string is no
    // time.
    QTest::newRow("t twice, the last a string") << QByteArray("{\"f\":\"A\",\"t\":7,\"t\":\"7\"}") << "A" << qint64(0);
    QTest::newRow("f a number: the empty name") << QByteArray("{\"f\":5,\"t\":7}") << "" << qint64(7);
    // The inner object belongs to the ignored key "x", so its name must not become findable.
    QTest::newRow("an element inside an element")
        << QByteArray("{\"f\":\"A\",\"x\":{\"f\":\"B\",\"t\":9},\"t\":7}") << "B" << qint64(0);
    QTest::newRow("a nested value beside f and t")
        << QByteArray("{\"f\":\"A\",\"x\":[{\"f\":\"B\",\"t\":9}],\"t\":7}") << "A" << qint64(7);
    // Decoded as an archive's entry names are, whether escaped or not.
    QTest::newRow("a leading byte-order mark, a text with an escape")
        << QByteArray("{\"f\":\"\xEF\xBB\xBF" "1\\/A.BIN\",\"t\":7}") << "1/a.bin" << qint64(7);
    // Only one mark goes, as in Qt's reading of a text without an escape.
    QTest::newRow("two leading byte-order marks")
        << QByteArray("{\"f\":\"\xEF\xBB\xBF\xEF\xBB\xBF\",\"t\":2}") << QString(QChar(0xFEFF)) << qint64(2);
    // The JSON holds the escape for NUL, not the byte itself. The expected name needs its length
    // of 9 stated, or it would end at the NUL.
    QTest::newRow("a NUL inside a name") << QByteArray("{\"f\":\"1/A\\u0000B.BIN\",\"t\":7}")
                                         << QString::fromLatin1("1/a\0b.bin", 9) << qint64(7);
    // The first letter is a JSON escape and the next two are plain characters, so both ways of
    // writing must decode alike. The upper-case look-up then needs case folding beyond ASCII.
    QTest::newRow("letters beyond ASCII") << QByteArray("{\"f\":\"1/EJ0/\\u017c\u00f3\u0142w.BIN\",\"t\":7}")
                                          << "1/ej0/ŻÓŁW.bin" << qint64(7);
}

void TimestampDbTest::elements()
{
    QFETCH(QByteArray, element);
    QFETCH(QString, name);
    QFETCH(qint64, time);
    R7KELTimestampDB db;
    // The load must succeed for skipped elements too: a bad element costs only itself, not the
    // table.
    QVERIFY(db.load("{\"timestampdb\": [" + element + "]}"));
    QCOMPARE(db.lookup(name), time);
}

// Numbers at the edges of their conversion, each judged as QJsonDocument
// judges it: one that overflows, or whose digits are not all zero but that
// comes out as zero, makes the file invalid; any other is a number, and a
// time when it is whole. Qt's own reading of each file is checked too.
void TimestampDbTest::numbersAsQtJudgesThem_data()
{
    QTest::addColumn<QByteArray>("number");
    // Separates two outcomes that both give time 0: an invalid file, and a valid number that is no
    // usable time.
    QTest::addColumn<bool>("loads");
    QTest::addColumn<qint64>("time");
    const QByteArray zeros = "0." + QByteArray(349, '0');
    // The value is 1e-350, too small for a double. It comes out as zero although it has a digit
    // other than zero, so the file is invalid; the next row has zeros only and is valid.
    QTest::newRow("349 zeros, then 1") << zeros + "1" << false << qint64(0);
    QTest::newRow("349 zeros") << zeros << true << qint64(0);
    QTest::newRow("1e-2147483648") << QByteArray("1e-2147483648") << false << qint64(0);
    QTest::newRow("1e-2147483649") << QByteArray("1e-2147483649") << false << qint64(0);
    // With only zero digits the size of the exponent does not matter, even past the 32-bit range.
    QTest::newRow("0e-2147483649") << QByteArray("0e-2147483649") << true << qint64(0);
    QTest::newRow("1e2147483647") << QByteArray("1e2147483647") << false << qint64(0);
    QTest::newRow("1e2147483648") << QByteArray("1e2147483648") << false << qint64(0);
    QTest::newRow("0e400") << QByteArray("0e400") << true << qint64(0);
    QTest::newRow("1e400") << QByteArray("1e400") << false << qint64(0);
    QTest::newRow("a long fraction, exponent near -2^31")
        << "1." + QByteArray(400, '7') + "e-2147483000" << false << qint64(0);
    QTest::newRow("a long fraction of zeros, exponent near -2^31")
        << "0." + QByteArray(400, '0') + "e-2147483000" << true << qint64(0);
    // This is 1e308, a valid double but far above 2^53, so the file loads and the element has no
    // time. One more zero overflows.
    QTest::newRow("309 digits, below the largest double") << "1" + QByteArray(308, '0') << true << qint64(0);
    QTest::newRow("310 digits") << "1" + QByteArray(309, '0') << false << qint64(0);
    QTest::newRow("the largest double") << QByteArray("1.7976931348623157e308") << true << qint64(0);
    QTest::newRow("just past the largest double") << QByteArray("1.7976931348623159e308") << false << qint64(0);
    // The smallest subnormal is about 4.94e-324 and half of it about 2.47e-324. So 3e-324 rounds
    // up to it and is valid, while 2e-324 rounds to zero and makes the file invalid.
    QTest::newRow("the smallest subnormal") << QByteArray("4.9406564584124654e-324") << true << qint64(0);
    QTest::newRow("rounds up to the smallest subnormal") << QByteArray("3e-324") << true << qint64(0);
    QTest::newRow("rounds down to zero") << QByteArray("2e-324") << false << qint64(0);
    QTest::newRow("-0") << QByteArray("-0") << true << qint64(0);
    QTest::newRow("-0.0") << QByteArray("-0.0") << true << qint64(0);
    // Valid as a double although no 64-bit integer holds it; a conversion to an integer must not
    // be tried before the range is known.
    QTest::newRow("2^64, past 64 bits") << QByteArray("18446744073709551616") << true << qint64(0);
    QTest::newRow("below -2^63") << QByteArray("-9223372036854775809") << true << qint64(0);
    // Whole is judged by value and not by spelling: 1.7e9 is 1700000000 and is taken.
    QTest::newRow("a whole number with an exponent") << QByteArray("1.7e9") << true << qint64(1700000000);
    QTest::newRow("a whole number with a fraction of zeros")
        << QByteArray("1700000000.000") << true << qint64(1700000000);
    // 9007199254740993 has no double of its own and rounds to 9007199254740992, which is still
    // within the limit and is therefore the time returned.
    QTest::newRow("2^53 + 1 as a double") << QByteArray("9007199254740993") << true << qint64(9007199254740992);
}

void TimestampDbTest::numbersAsQtJudgesThem()
{
    QFETCH(QByteArray, number);
    QFETCH(bool, loads);
    QFETCH(qint64, time);
    // The sound first element shows how far a bad number reaches: it must load beside a valid
    // number and be lost with an invalid one.
    const QByteArray json = "{\"timestampdb\": [{\"f\": \"1/EJ0/DOC/0/00/00/00000001.BIN\", \"t\": 1700000000}, "
                            "{\"f\": \"X/Y.BIN\", \"t\": "
        + number + "}]}";
    QJsonParseError error;
    // Only the error is of interest; it checks the row's own expectation against Qt before the
    // table is tested.
    QJsonDocument::fromJson(json, &error);
    QCOMPARE(error.error == QJsonParseError::NoError, loads);
    // The program runs in the user's locale, whose decimal point may be a comma.
    for (const char *locale : { "C", "pl_PL.UTF-8" }) {
        // setlocale() returns null where the locale is not installed, so the test fails there
        // rather than passing without having tried the decimal comma.
        QVERIFY(std::setlocale(LC_NUMERIC, locale));
        testkit::LogCapture capture(10);
        R7KELTimestampDB db;
        const bool loaded = db.load(json);
        // Set back before the comparisons, because a failing QCOMPARE returns from the function at
        // once and would leave the Polish locale to the tests that follow.
        std::setlocale(LC_NUMERIC, "C");
        QCOMPARE(loaded, loads);
        QCOMPARE(db.lookup(QStringLiteral("X/Y.BIN")), time);
        QCOMPARE(db.lookup(documentName(1)), loads ? 1700000000 : 0);
        QCOMPARE(linesContaining(capture, QStringLiteral("Invalid json value - err: illegal number")).size(),
                 loads ? 0 : 1);
    }
}

void TimestampDbTest::aSecondLoadReplacesTheFirst()
{
    R7KELTimestampDB db;
    QVERIFY(db.load("{\"timestampdb\":[{\"f\":\"A\",\"t\":5},{\"f\":\"B\",\"t\":6}]}"));
    QVERIFY(db.load("{\"timestampdb\":[{\"f\":\"C\",\"t\":7}]}"));
    // The size is 1 and not 3: a load replaces the table and does not add to it.
    QCOMPARE(db.size(), 1);
    QCOMPARE(db.lookup(QStringLiteral("A")), 0);
    QCOMPARE(db.lookup(QStringLiteral("c")), 7);
}

// The entry streamed as the sideloader streams it: a table over 16 MiB is
// read, and damage found only at the end (a bad CRC, a stream cut short, a
// stated size that lies) leaves no table and no JSON verdict, whatever the
// bytes before it held. One archive holds every row's entry.
void TimestampDbTest::streamedFromAnArchiveEntry_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<int>("index");
    QTest::addColumn<R7KELTimestampDB::Read>("read");
    QTest::addColumn<int>("size");
    using Read = R7KELTimestampDB::Read;
    const QByteArray large = tableOf(320000);
    // At 55 bytes an element the table comes to about 17.6 million bytes, against a limit of
    // 16777216. The check keeps the rows honest should the element format get shorter.
    QVERIFY(large.size() > (16 << 20));
    const QByteArray small = tableOf(20);
    const QByteArray shape("{\"other\": []}");
    // The JSON is held by reference, so the byte arrays above must outlive the rows; they do, as
    // locals of the same function.
    struct Row
    {
        const char *tag;
        const QByteArray &json;
        const char *damage;
        Read read;
        int size;
    };
    // The order matters: a row's position is also the index of its entry in the archive. The wrong
    // shape stands here sound and damaged, to show that damage takes precedence over the verdict
    // on the JSON.
    const Row rows[] = {
        { "a table over 16 MiB", large, "sound", Read::Table, 320000 },
        { "over 16 MiB, cut short", large, "truncated", Read::Unreadable, 0 },
        { "over 16 MiB, a flipped byte", large, "flipped", Read::Unreadable, 0 },
        { "stored, a flipped byte (bad CRC)", small, "flipped-stored", Read::Unreadable, 0 },
        { "its size stated larger", small, "stated-larger", Read::Unreadable, 0 },
        { "its size stated smaller", small, "stated-smaller", Read::Unreadable, 0 },
        { "the wrong shape", shape, "sound", Read::WrongShape, 0 },
        { "the wrong shape, a flipped byte", shape, "flipped-stored", Read::Unreadable, 0 },
    };
    // Static because the rows are run after this function has returned; a plain local would delete
    // the archive before the first test opens it.
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cache"));
    QVector<SpoiledEntry> entries;
    for (const Row &row : rows)
        entries.append({ QString::fromLatin1(row.tag), row.json, QString::fromLatin1(row.damage) });
    // Written only when absent, so a further call in the same process uses the archive already
    // there.
    if (!QFileInfo::exists(path))
        QVERIFY(spoiledZip(path, entries));
    for (int i = 0; i < int(std::size(rows)); ++i)
        QTest::newRow(rows[i].tag) << path << i << rows[i].read << rows[i].size;
}

void TimestampDbTest::streamedFromAnArchiveEntry()
{
    QFETCH(QString, archive);
    QFETCH(int, index);
    QFETCH(R7KELTimestampDB::Read, read);
    QFETCH(int, size);
    R7CacheArchive zip;
    QVERIFY(zip.open(archive));
    // Declared after the archive, so the stream is destroyed first.
    const std::unique_ptr<QIODevice> stream = zip.openEntry(index);
    QVERIFY(stream);
    testkit::LogCapture capture(10);
    R7KELTimestampDB db;
    // The element must be gone after the streamed load, whichever of the results it gives.
    QVERIFY(db.load("{\"timestampdb\":[{\"f\":\"A\",\"t\":5}]}"));
    QCOMPARE(db.load(*stream), read);
    QCOMPARE(db.size(), size);
    QCOMPARE(db.lookup(QStringLiteral("A")), 0);
    // The first and last documents stand for the rest: with 320000 elements the last has the time
    // 1700320000.
    if (size > 0) {
        QCOMPARE(db.lookup(documentName(1)), 1700000001);
        QCOMPARE(db.lookup(documentName(size)), 1700000000 + size);
    }
    // Only a sound entry gets a verdict on its JSON.
    QCOMPARE(linesContaining(capture, QStringLiteral("Root is not a timestampdb")).size(),
             read == R7KELTimestampDB::Read::WrongShape ? 1 : 0);
    // Holds for the truncated entry as well, whose JSON breaks off in the middle: it is reported
    // as unreadable and not as invalid JSON.
    QCOMPARE(linesContaining(capture, QStringLiteral("Invalid json value")).size(), 0);
}

// A caller's index keeps the table to the names it holds: the others are
// passed over, and repeats of a name, in any letter case, take one place.
void TimestampDbTest::keepsOnlyNamesWithASlot()
{
    const QMap<QString, int> index { { QStringLiteral("A"), 0 }, { QStringLiteral("\u017bUK"), 1 } };
    // Gives the place for a name, or -1 for one to pass over. The keys of the index are in upper
    // case, so the name is raised before the look-up. The index is captured by reference and must
    // outlive the function.
    const R7KELTimestampDB::SlotOf slotOf = [&](const QString &name) { return index.value(name.toUpper(), -1); };
    QByteArray json = "{\"timestampdb\":[{\"f\":\"a\",\"t\":1},{\"f\":\"C\",\"t\":2},{\"f\":\"\u017cuk\",\"t\":3}";
    // The times run from 10 to 1009 for one name that already had 1, so the last one, 1009, must
    // remain.
    for (int i = 0; i < 1000; ++i)
        json += ",{\"f\":\"A\",\"t\":" + QByteArray::number(10 + i) + "}";
    json += "]}";
    // QBuffer works on the byte array itself and makes no copy, so json must stay alive and
    // unchanged while it is read.
    QBuffer buffer(&json);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    testkit::LogCapture capture(10);
    R7KELTimestampDB db;
    // The 2 matches the number of slots the index hands out, 0 and 1.
    QCOMPARE(db.load(buffer, slotOf, 2), R7KELTimestampDB::Read::Table);
    // Of 1003 elements two places are left: 1001 share the name A, one is the second name, and C
    // has no slot.
    QCOMPARE(db.size(), 2);
    QCOMPARE(db.lookup(QStringLiteral("a")), 1009);
    QCOMPARE(db.lookup(QStringLiteral("\u017buk")), 3);
    QCOMPARE(db.lookup(QStringLiteral("C")), 0);
    // The logged size counts the names kept, not the elements read.
    QCOMPARE(linesContaining(capture, QStringLiteral("Timestampdb size: ")), QStringList { "Timestampdb size: 2" });
}

QTEST_GUILESS_MAIN(TimestampDbTest)
#include "tst_timestampdb.moc"
