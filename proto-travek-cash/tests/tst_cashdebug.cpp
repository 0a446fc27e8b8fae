/*
 * Tests the debug log and the helpers around it: file name suffixes, the date put into the name,
 * the level mask, the line format, the hex dump and the error texts read from language files. A
 * debug channel takes a file name and a mask in either order, and writes to the file once it has
 * both. The tests therefore work through temporary folders and read the resulting files back. The
 * last test changes name and mask while another thread writes, because the channel is shared
 * between threads.
 */
#include "CashDebugChannel.h"
#include "CashErrorText.h"
#include "CashNumbers.h"
#include "DebugFileName.h"
#include "HexDump.h"
#include "ProtoTime.h"
#include "StderrCapture.h"

#include <QtTest>

#include <atomic>
#include <thread>

using namespace travek_cash;

namespace {

// Builds the date part as it appears in a log's name, with month and day padded to two digits, as
// in "-2024-03-01".
QString today()
{
    int y, m, d;
    travek_proto::LocalDate(y, m, d);
    return QString::asprintf("-%04d-%02d-%02d", y, m, d);
}

// A file that cannot be opened reads as empty, so a missing log shows up as a failed content
// check.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY returns from this helper alone: a failed open marks the test as failed, but the caller
// runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

class TestCashDebug : public QObject
{
    Q_OBJECT

private slots:
    // The suffix is read from the end: a last '+' is taken first, and then one '@' or '^'. So
    // "x@+" loses both characters and gives "x", while in "x+@" the last character is '@', and the
    // plus before it stays part of the name.
    void suffixes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stripped");
        QTest::addColumn<bool>("append");
        QTest::addColumn<bool>("noDate");
        QTest::newRow("plain") << "log.txt" << "log.txt" << false << false;
        QTest::newRow("+ append") << "log.txt+" << "log.txt" << true << false;
        QTest::newRow("@ no date") << "log.txt@" << "log.txt" << false << true;
        QTest::newRow("^ both") << "log.txt^" << "log.txt" << true << true;
        QTest::newRow("@+ both meanings") << "x@+" << "x" << true << true;
        QTest::newRow("+@ keeps its plus") << "x+@" << "x+" << false << true;
        QTest::newRow("^+ append, no date") << "x^+" << "x" << true << true;
        QTest::newRow("+^ keeps its plus") << "x+^" << "x+" << true << true;
    }

    void suffixes()
    {
        QFETCH(QString, name);
        QFETCH(QString, stripped);
        QFETCH(bool, append);
        QFETCH(bool, noDate);
        const auto spec = travek_proto::ParseDebugFileName(name.toStdString());
        QCOMPARE(QString::fromStdString(spec.name), stripped);
        QCOMPARE(spec.append, append);
        QCOMPARE(spec.noDate, noDate);
    }

    // The date goes before the first dot of the last path element, or at its end if it has no dot.
    // Both '/' and '\' end a directory, so the dots in "/tmp/a.b/" and "C:\x.y\" do not count.
    void dateInsertion_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("before first dot") << "POS_DBG.txt" << "POS_DBG-2024-03-01.txt";
        QTest::newRow("first dot of file part") << "kel.log.device" << "kel-2024-03-01.log.device";
        QTest::newRow("no dot") << "trace" << "trace-2024-03-01";
        QTest::newRow("dot in directory") << "/tmp/a.b/trace" << "/tmp/a.b/trace-2024-03-01";
        QTest::newRow("backslash directory") << "C:\\x.y\\log.txt" << "C:\\x.y\\log-2024-03-01.txt";
    }

    void dateInsertion()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(travek_proto::InsertDateIntoFileName(name.toStdString(), 2024, 3, 1)),
                 expected);
    }

    // The suffixes decide the file's name and whether earlier content stays.
    void fileOpening_data()
    {
        // The file column holds the name expected on disk, with today's date where the suffix does
        // not turn it off.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("kept");
        QTest::newRow("dated, truncated") << "d.log" << "d" + today() + ".log" << false;
        QTest::newRow("dated, appended") << "a.log+" << "a" + today() + ".log" << true;
        QTest::newRow("no date, appended") << "x@+" << "x" << true;
        QTest::newRow("no date, truncated") << "y.log@" << "y.log" << false;
        QTest::newRow("caret") << "c.log^" << "c.log" << true;
        QTest::newRow("dot in directory") << "dir.d/t" << "dir.d/t" + today() << false;
    }

    void fileOpening()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        QFETCH(bool, kept);
        QTemporaryDir dir;
        // Needed by the row "dir.d/t", whose file lies in a subfolder.
        QVERIFY(QDir(dir.path()).mkpath("dir.d"));
        const QString path = dir.path() + "/" + file;
        // Fills the expected file beforehand, so that its first line later tells appending from
        // truncating.
        writeFile(path, "EARLIER\n");
        CashDebugChannel ch;
        ch.OpenDebugFile((dir.path() + "/" + name).toStdString()); // mask 0: stored, not opened
        QCOMPARE(readFile(path), QByteArray("EARLIER\n"));
        // Setting a mask is what opens the stored name; until then the earlier content must be
        // untouched, even for a name that truncates.
        ch.SetDebugLevel(DEBUG_CHANNEL_ENGINE | 14);
        ch.Line(DEBUG_CHANNEL_ENGINE, 10, 1187, "POS_Device::ProcessFrame", "DEVICE: CRC Error detected.");
        const QByteArray content = readFile(path);
        QCOMPARE(content.startsWith("EARLIER\n"), kept);
        QVERIFY(content.contains("---------------------NEW RUN---------------------------- "));
        QVERIFY(content.contains("1187@POS_Device::ProcessFrame  DEVICE: CRC Error detected.\n"));
    }

    // The mask combines channel bits with the highest level to write. With the engine channel and
    // 10, the engine line of level 10 passes, the one of level 11 does not, and the ether line
    // fails whatever its level.
    void lineFormatAndFilter()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/f.txt";
        CashDebugChannel ch;
        ch.SetDebugLevel(DEBUG_CHANNEL_ENGINE | 10);
        ch.OpenDebugFile((path + "@").toStdString());
        ch.Line(DEBUG_CHANNEL_ENGINE, 10, 42, "POS_Device::post", "shown");
        ch.Line(DEBUG_CHANNEL_ENGINE, 11, 43, "POS_Device::post", "level too high");
        ch.Line(DEBUG_CHANNEL_ETHER, 4, 44, "POS_EtherDevice::Run", "channel off");
        const QStringList lines = QString::fromUtf8(readFile(path)).split('\n', Qt::SkipEmptyParts);
        // The two lines are the run header and the one message that passed the filter.
        QCOMPARE(lines.size(), 2);
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ---------------------NEW RUN"
                                   "---------------------------- $")
                    .match(lines[0])
                    .hasMatch());
        // The source line and function stand between double spaces, as in "  42@POS_Device::post
        // shown".
        QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  42@POS_Device::post  shown$")
                     .match(lines[1])
                     .hasMatch(),
                 qPrintable(lines[1]));
    }

    void maskChanges()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/m.txt";
        CashDebugChannel ch;
        // The '^' suffix gives an undated name that is appended to, so the path is known exactly
        // and the headers of both runs can be counted in one file.
        ch.OpenDebugFile((path + "^").toStdString());
        QVERIFY(!QFile::exists(path)); // the file opens only with a mask
        ch.SetDebugLevel(DEBUG_CHANNEL_ENGINE | 14);
        ch.SetDebugLevel(DEBUG_CHANNEL_ETHER | 14); // non-zero to non-zero: no reopen
        ch.Line(DEBUG_CHANNEL_ETHER, 1, 1, "X::y", "a");
        QCOMPARE(readFile(path).count("NEW RUN"), 1);
        // A zero mask stops the output, and leaving zero again starts a new run with its own
        // header.
        ch.SetDebugLevel(0);
        ch.Line(DEBUG_CHANNEL_ETHER, 1, 1, "X::y", "not written");
        ch.SetDebugLevel(DEBUG_CHANNEL_ETHER | 14); // zero to non-zero: reopened, appending
        const QByteArray content = readFile(path);
        QCOMPARE(content.count("NEW RUN"), 2);
        QVERIFY(!content.contains("not written"));
    }

    void unopenableFileGoesToStderr()
    {
        QTemporaryDir dir;
        const QString name = dir.path() + "/missing/dir/x.txt@";
        // The capture starts before the channel is used, so the message about the failed open is
        // caught too.
        testkit::StderrCapture capture;
        CashDebugChannel ch;
        ch.SetDebugLevel(DEBUG_CHANNEL_ENGINE | 14);
        ch.OpenDebugFile(name.toStdString());
        ch.Line(DEBUG_CHANNEL_ENGINE, 1, 7, "POS_Device::post", "to stderr");
        const QByteArray err = capture.text();
        // The failure is reported once, with the suffix already removed from the name, and the log
        // line itself still comes out on stderr.
        QCOMPARE(err.count("TRAVEK_LIB: Error opening logfile: "), 1);
        QVERIFY(err.contains((dir.path() + "/missing/dir/x.txt\n").toUtf8()));
        QVERIFY(err.contains("7@POS_Device::post  to stderr"));
    }

    void hexDump()
    {
        // Seventeen bytes force a second row after sixteen. The values run 0a, 1a up to fa, and
        // the last is 16 * 16 + 10 = 266, which is cut to 8 bits and gives 0a again.
        std::vector<uint8_t> b(17);
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<uint8_t>(i * 16 + 10);
        const std::string dump = travek_proto::HexDump(b.data(), b.size(), travek_proto::DumpStyle::Received);
        QCOMPARE(QString::fromStdString(dump),
                 QString("\n$$I 0000 0a 1a 2a 3a 4a 5a 6a 7a 8a 9a aa ba ca da ea fa \n$$I 0010 0a "));
        const std::string sent = travek_proto::HexDump(b.data(), 1, travek_proto::DumpStyle::Sent);
        QCOMPARE(QString::fromStdString(sent), QString("\n$$O 0000 0a "));
        QCOMPARE(QString::fromStdString(travek_proto::HexDump(b.data(), 1, travek_proto::DumpStyle::Plain)),
                 QString("\n    0000 0a "));
    }

    // Each line of the file probes one reading rule: a tab or the first space ends the code, the
    // first of two equal codes wins, and a code without digits counts as 0.
    void languageFiles()
    {
        QTemporaryDir dir;
        writeFile(dir.path() + "/travek_t1.lng",
                  "1001\tText\r\n"
                  "1002 Two words\r\n"
                  "1001\tSecond\n"
                  "NoSeparatorLine\n"
                  "abc\tzero code\n"
                  "1003\t\n"
                  + QByteArray("1004\t") + QByteArray(5000, 'z') + "\n"
                  "1005\tafter long\n");
        qputenv("TRAVEK_LIB_SHARE_DIR", (dir.path() + "/").toUtf8());
        QCOMPARE(QString::fromStdString(GetErrorString(1001, "t1")), QString("Text"));
        QCOMPARE(QString::fromStdString(GetErrorString(1002, "t1")), QString("Two words"));
        QCOMPARE(QString::fromStdString(GetErrorString(0, "t1")), QString("zero code"));
        QCOMPARE(QString::fromStdString(GetErrorString(1003, "t1")), QString(""));
        // The overlong line yields no text, and the lookup of 1005 shows that reading picks up
        // correctly at the line after it.
        QCOMPARE(QString::fromStdString(GetErrorString(1004, "t1")), QString(""));
        QCOMPARE(QString::fromStdString(GetErrorString(1005, "t1")), QString("after long"));
        QCOMPARE(QString::fromStdString(GetErrorString(9999, "t1")), QString(""));

        // Without a trailing '/', the last element of the path is dropped.
        QVERIFY(QDir(dir.path()).mkpath("sub"));
        writeFile(dir.path() + "/travek_t2.lng", "7\tparent\n");
        writeFile(dir.path() + "/sub/travek_t2.lng", "7\tsub\n");
        // Both folders hold code 7 with different texts, so the answer "parent" tells which of the
        // two files was read.
        qputenv("TRAVEK_LIB_SHARE_DIR", (dir.path() + "/sub").toUtf8());
        QCOMPARE(QString::fromStdString(GetErrorString(7, "t2")), QString("parent"));

        // A missing file is tried again at the next lookup.
        qputenv("TRAVEK_LIB_SHARE_DIR", (dir.path() + "/").toUtf8());
        QCOMPARE(QString::fromStdString(GetErrorString(8, "t3")), QString(""));
        writeFile(dir.path() + "/travek_t3.lng", "8\tlate\n");
        QCOMPARE(QString::fromStdString(GetErrorString(8, "t3")), QString("late"));

        // Names that could leave the folder open nothing.
        writeFile(dir.path() + "/travek_.lng", "8\tempty name\n");
        // The file travek_.lng exists and contains code 8, so the empty result comes from refusing
        // the name and not from a missing file.
        QCOMPARE(QString::fromStdString(GetErrorString(8, "")), QString(""));
        QCOMPARE(QString::fromStdString(GetErrorString(8, "t3/../t3")), QString(""));
        QCOMPARE(QString::fromStdString(GetErrorString(8, "t3 ")), QString(""));
        // The variable belongs to the whole process and would otherwise reach the tests that run
        // later.
        qunsetenv("TRAVEK_LIB_SHARE_DIR");
    }

    // One thread writes while another switches the mask and the file name.
    void switchingWhileWriting()
    {
        QTemporaryDir dir;
        CashDebugChannel ch;
        ch.SetDebugLevel(DEBUG_CHANNEL_ENGINE | 14);
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            while (!stop.load())
                ch.Line(DEBUG_CHANNEL_ENGINE, 1, 1, "POS_Device::post", "line");
        });
        // The rounds cycle through three names and switch the mask on in even rounds and off in
        // odd ones. This gives the writer opening, closing and renaming to collide with.
        for (int i = 0; i < 200; ++i) {
            ch.OpenDebugFile((dir.path() + QString("/s%1.txt@").arg(i % 3)).toStdString());
            ch.SetDebugLevel(i % 2 ? 0 : (DEBUG_CHANNEL_ENGINE | 14));
        }
        // The writer must be stopped and joined before the check below, because a failing check
        // returns at once, and destroying a thread that is still joinable ends the program.
        stop.store(true);
        writer.join();
        // Round 0 names s0.txt and sets a non-zero mask, so this file is certain to have been
        // opened.
        QVERIFY(QFile::exists(dir.path() + "/s0.txt"));
    }
};

QTEST_GUILESS_MAIN(TestCashDebug)
#include "tst_cashdebug.moc"
