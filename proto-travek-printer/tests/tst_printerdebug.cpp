/*
 * Checks the debug channel from the outside: each test sets flags and a file name on a
 * PrinterDebugChannel, writes through TRAVEK_DEBUG, and reads back the dated file or the captured
 * error stream. The flags carry channel bits and a level, and together with the name they decide
 * whether a file is open. The order of the two setters varies between tests, because either call
 * can be the one that opens the file. File names are relative, so the tests that write create
 * their own TestFolder first.
 */
#include "DebugFileName.h"
#include "PrinterDebugChannel.h"
#include "PrinterNumbers.h"
#include "PrinterTestUtil.h"
#include "ProtoTime.h"
#include "StderrCapture.h"

#include <QRegularExpression>
#include <unistd.h>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace printertest;
using namespace travek_printer;

namespace {

// Empty lines are skipped, so sizes and indexes taken from the result count only lines with text.
QStringList linesOf(const QString &path)
{
    return QString::fromUtf8(readAll(path)).split('\n', Qt::SkipEmptyParts);
}

// The fraction is either a single 0 or up to nine digits with no leading zero, so it matches an
// unpadded number such as 5000 and rejects 000005000. The pattern has no anchors, which lets
// callers put "^" in front or search inside longer text.
const char *kTimeAndThread = "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.(0|[1-9]\\d{0,8})  \\[TID=0x[0-9a-f]{8}\\]  ";

} // namespace

class TestPrinterDebug : public QObject
{
    Q_OBJECT

    // The whole run happens in a temporary working folder.
    TestFolder m_folder;

private slots:
    void fileLinesAndBanner()
    {
        TestFolder folder;
        PrinterDebugChannel ch;
        ch.SetFileName("printer.log");
        // The level is or-ed into the same word as the channel bit; the message below uses
        // threshold 10, which level 10 just reaches.
        ch.SetFlags(DEBUG_CHANNEL_ENGINE | 10);
        TRAVEK_DEBUG(ch, DEBUG_CHANNEL_ENGINE, 10, "POS_Device::post") << "DEVICE: Posted request";
        QCOMPARE(QString::fromStdString(ch.OpenFileName()), dated("printer.log"));
        const QStringList lines = linesOf(dated("printer.log"));
        // Six lines are two opening lines without a time prefix, three banner lines with one, and
        // the message itself. Any extra banner line would shift the indexes used below.
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[0], QString("----------------- DEBUG CHANNEL OPEN ------------------"));
        QCOMPARE(lines[1], QString("Clock resolution is:1/1000000000"));
        const QString tt = kTimeAndThread;
        QVERIFY2(QRegularExpression("^" + tt + "---------------------NEW RUN---------------------------- $").match(lines[2]).hasMatch(), qPrintable(lines[2]));
        QVERIFY2(QRegularExpression("^" + tt + "\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}  Library version: 1\\.0\\.386$").match(lines[3]).hasMatch(), qPrintable(lines[3]));
        QVERIFY2(QRegularExpression("^" + tt + "-------------------------------------------------------- $").match(lines[4]).hasMatch(), qPrintable(lines[4]));
        QVERIFY2(QRegularExpression("^" + tt + "\\d+@POS_Device::post  DEVICE: Posted request$").match(lines[5]).hasMatch(), qPrintable(lines[5]));
        // The thread part is this thread's kernel id.
        QVERIFY(lines[5].contains(QString::asprintf("[TID=0x%08x]", unsigned(gettid()))));
    }

    void dateInsertion_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("extension") << "logs\\printer.log" << "logs\\printer-2024-03-01.log";
        // The only dot belongs to the folder, so the name counts as having no extension and the
        // date goes at the very end.
        QTest::newRow("dot before the separator") << "C:\\data.d\\trace" << "C:\\data.d\\trace-2024-03-01";
        // With several dots in the last part, the date goes before the first one: "c.d.e" becomes
        // "c-2024-03-01.d.e", while the dot in "a.b" is left alone.
        QTest::newRow("slash") << "a.b/c.d.e" << "a.b/c-2024-03-01.d.e";
    }

    void dateInsertion()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(travek_proto::InsertDateIntoFileName(name.toStdString(), 2024, 3, 1)), expected);
    }

    // The levels and channels that let a line through.
    void thresholds_data()
    {
        QTest::addColumn<uint>("flags");
        QTest::addColumn<uint>("channel");
        QTest::addColumn<uint>("threshold");
        QTest::addColumn<bool>("written");
        // QTestData checks the type of every value against its column, so the flag constants are
        // cast to uint to match what QFETCH reads.
        QTest::newRow("level reaches") << uint(DEBUG_CHANNEL_ENGINE | 10) << uint(DEBUG_CHANNEL_ENGINE) << 10u << true;
        QTest::newRow("level below") << uint(DEBUG_CHANNEL_ENGINE | 9) << uint(DEBUG_CHANNEL_ENGINE) << 10u << false;
        // Level 15 is well above threshold 4, so only the missing channel bit can block this line.
        QTest::newRow("other channel") << uint(DEBUG_CHANNEL_ETHER | 15) << uint(DEBUG_CHANNEL_ENGINE) << 4u << false;
        QTest::newRow("frames at 6") << uint(DEBUG_CHANNEL_FRAMES | 6) << uint(DEBUG_CHANNEL_FRAMES) << 6u << true;
        // Level 0 would reach threshold 0, so this row shows that a zero threshold does not bypass
        // the channel check.
        QTest::newRow("flags 0") << 0u << uint(DEBUG_CHANNEL_ENGINE) << 0u << false;
    }

    void thresholds()
    {
        QFETCH(uint, flags);
        QFETCH(uint, channel);
        QFETCH(uint, threshold);
        QFETCH(bool, written);
        PrinterDebugChannel ch;
        ch.SetFlags(flags);
        QCOMPARE(ch.Enabled(channel, threshold), written);
    }

    // One trailing "+" is removed, and the file is still written from the start.
    void plusStrippedAndTruncating()
    {
        TestFolder folder;
        {
            // The inner scope closes the file, and so flushes it, before the channel opens the
            // same path.
            QFile old(dated("trace.log"));
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("OLD CONTENT\n");
        }
        PrinterDebugChannel ch;
        // With the flags already on, SetFileName opens the file at once.
        ch.SetFlags(DEBUG_CHANNEL_ENGINE | 4);
        ch.SetFileName("trace.log+");
        QCOMPARE(QString::fromStdString(ch.OpenFileName()), dated("trace.log"));
        const QStringList lines = linesOf(dated("trace.log"));
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines[0], QString("----------------- DEBUG CHANNEL OPEN ------------------"));
        QVERIFY(!readAll(dated("trace.log")).contains("OLD CONTENT"));
        QVERIFY(!QFile::exists(dated("trace.log+")));
    }

    // A name set while the flags are 0 opens nothing; switching the flags on
    // opens it; switching them off drops the file, and on again starts it anew.
    void flagsOpenAndDropTheFile()
    {
        TestFolder folder;
        PrinterDebugChannel ch;
        ch.SetFileName("late.log");
        QVERIFY(QDir(folder.path()).entryList(QDir::Files).isEmpty());
        ch.SetFlags(DEBUG_CHANNEL_ENGINE | 4);
        QVERIFY(QFile::exists(dated("late.log")));
        TRAVEK_DEBUG(ch, DEBUG_CHANNEL_ENGINE, 4, "T::f") << "first run";
        ch.SetFlags(0);
        QVERIFY(ch.OpenFileName().empty());
        // Threshold 0 is the easiest to reach, yet with the flags at 0 the line must not appear.
        TRAVEK_DEBUG(ch, DEBUG_CHANNEL_ENGINE, 0, "T::f") << "never written";
        ch.SetFlags(DEBUG_CHANNEL_ENGINE | 4);
        TRAVEK_DEBUG(ch, DEBUG_CHANNEL_ENGINE, 4, "T::f") << "second run";
        const QByteArray text = readAll(dated("late.log"));
        QVERIFY(!text.contains("first run"));
        QVERIFY(!text.contains("never written"));
        QVERIFY(text.contains("second run"));
        // Two opens but one banner: the second open truncated the file, taking the first banner
        // and "first run" with it.
        QCOMPARE(text.count("NEW RUN"), 1);
        // An empty name keeps the stored one but writes to stderr until the flags open it again.
        ch.SetFileName("");
        QVERIFY(ch.OpenFileName().empty());
    }

    void stderrWithoutAFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("note");
        QTest::newRow("no name") << "" << "";
        // The folder is not created in the temporary folder, so the open fails and the output
        // falls back to stderr after a note.
        QTest::newRow("cannot open") << "missing-folder/x.log" << "TRAVEK_LIB: Error opening logfile: ";
    }

    void stderrWithoutAFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, note);
        TestFolder folder;
        testkit::StderrCapture capture;
        PrinterDebugChannel ch;
        ch.SetFileName(name.toStdString());
        ch.SetFlags(DEBUG_CHANNEL_ETHER | 8);
        TRAVEK_DEBUG(ch, DEBUG_CHANNEL_ETHER, 8, "POS_EtherDevice::Run") << "to the error stream";
        const QString err = QString::fromUtf8(capture.text());
        // The search is unanchored because the captured text can hold other output before the
        // message.
        QVERIFY2(QRegularExpression(QString(kTimeAndThread) + "\\d+@POS_EtherDevice::Run  to the error stream").match(err).hasMatch(), qPrintable(err));
        if (!note.isEmpty())
            QVERIFY(err.contains(note));
    }

    // Two devices with one file name on the same day: the second starts it anew.
    void secondOpenStartsAnew()
    {
        TestFolder folder;
        PrinterDebugChannel a, b;
        a.SetFlags(DEBUG_CHANNEL_ENGINE | 4);
        a.SetFileName("same.log");
        TRAVEK_DEBUG(a, DEBUG_CHANNEL_ENGINE, 4, "T::f") << "from a";
        // Channel a is still alive here, so b opens a file that another channel has been writing
        // to.
        b.SetFlags(DEBUG_CHANNEL_ENGINE | 4);
        b.SetFileName("same.log");
        TRAVEK_DEBUG(b, DEBUG_CHANNEL_ENGINE, 4, "T::f") << "from b";
        const QByteArray text = readAll(dated("same.log"));
        QVERIFY(text.contains("from b"));
        QVERIFY(text.startsWith("----------------- DEBUG CHANNEL OPEN"));
    }

    // Requirement 10: lines written while another thread switches the flags
    // and the file are never written through a closed stream.
    void switchWhileWriting()
    {
        TestFolder folder;
        // An empty name sends lines to stderr, so the capture keeps the writers' output out of the
        // test log.
        testkit::StderrCapture capture;
        PrinterDebugChannel ch;
        ch.SetFlags(DEBUG_CHANNEL_ENGINE | 10);
        std::atomic<bool> stop{false};
        std::atomic<int> written{0};
        std::vector<std::thread> writers;
        // The index w is captured by value because the loop changes it while the threads run; the
        // rest is shared by reference and outlives the joins below.
        for (int w = 0; w < 3; ++w)
            writers.emplace_back([&, w] {
                while (!stop) {
                    TRAVEK_DEBUG(ch, DEBUG_CHANNEL_ENGINE, 10, "T::write") << "writer " << w;
                    ++written;
                }
            });
        for (int i = 0; i < 200; ++i) {
            // The periods 3, 2 and 5 mix the cases: i = 1 selects a.log, 2 b.log, 3 stderr, 5
            // a.log with the flags off, and 15 stderr with the flags off.
            ch.SetFileName(i % 3 == 0 ? "" : (i % 2 ? "a.log" : "b.log"));
            ch.SetFlags(i % 5 == 0 ? 0 : DEBUG_CHANNEL_ENGINE | 10);
        }
        // The counter also rises for lines the flags filter out, so this shows that the writers
        // kept running, not how many lines were stored.
        QTRY_VERIFY(written.load() > 1000);
        stop = true;
        for (auto &t : writers)
            t.join();
        // The writers are joined by now, so nothing can follow "last line" in the file.
        ch.SetFlags(DEBUG_CHANNEL_ENGINE | 10);
        ch.SetFileName("final.log");
        TRAVEK_DEBUG(ch, DEBUG_CHANNEL_ENGINE, 10, "T::write") << "last line";
        const QStringList lines = linesOf(dated("final.log"));
        QVERIFY(lines.last().endsWith("T::write  last line"));
    }
};

QTEST_GUILESS_MAIN(TestPrinterDebug)
#include "tst_printerdebug.moc"
