/*
 * Drives the log sink through its public calls and checks what arrives in the log file, on
 * standard error and at a local UDP socket. Qt Test calls init() and cleanup() around every test
 * function and data row, so each starts with a fresh temp folder and a newly initialized sink.
 * Tests that read the file mostly go through openFileSink(), which fixes the file name, and then
 * search the lines by a marker text. Settings come before Initialize() where they shape the
 * opening itself, such as name, mode and UDP target. Standard error is captured in narrow scopes,
 * so that start-up messages stay out of the text being checked.
 */
#include "R7Log.h"
#include "StderrCapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

namespace {

// The stamp is 22 characters long with its closing blank: brackets 2, date 8, blank 1, time 6, dot
// 1, milliseconds 3, blank 1. The mid(22) in exampleLineThroughPrettyLog() relies on that length.
const QRegularExpression kTimeStamp(QStringLiteral("^\\[\\d{8} \\d{6}\\.\\d{3}\\] "));

// Every line of the file with its time stamp removed; raw lines stay as they are.
QStringList linesOf(const QString &path)
{
    QFile file(path);
    // An unreadable file gives the same empty list as a file without lines, so a check that some
    // text is absent proves something only if the path is right.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (QString line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        line.remove(kTimeStamp);
        lines << line;
    }
    return lines;
}

QStringList logFilesIn(const QString &dir)
{
    return QDir(dir).entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name);
}

} // namespace

class LogHandlerTest : public QObject
{
    Q_OBJECT

private:
    // Owned by the running test: created in init(), deleted in cleanup().
    QTemporaryDir *m_dir = nullptr;
    // Asks for the instance on each call instead of keeping a pointer, because the instance is
    // null between GlobalFinalize() and the next GlobalInitialize().
    CGlobalDebugFileHandler *sink() const { return CGlobalDebugFileHandler::instance(); }

    // A ready sink writing to one fixed file in the temp folder, echo only for problems.
    QString openFileSink(int level = 99)
    {
        // Mode 1 gives the file a fixed name, which is why the path can be worked out below
        // without asking the sink. It has to be set before Initialize() opens the file.
        sink()->setLogfileMode(1);
        sink()->setConsoleOutStatus(0);
        sink()->SetLogLevel(level);
        const QString path = m_dir->filePath(QStringLiteral("logfile.log"));
        testkit::StderrCapture quiet;
        // An empty path tells the caller that the sink did not start.
        if (!sink()->Initialize(m_dir->path()))
            return {};
        return path;
    }

    // The statements of the test's own lines, without the sink's own messages.
    static QStringList statements(const QString &path, const QString &marker)
    {
        QStringList out;
        for (const QString &line : linesOf(path)) {
            // The marker may match anywhere in the line, function and file name included, so
            // callers choose texts that the sink's own messages don't contain; a leading ":: "
            // ties the match to the start of the message.
            if (line.contains(marker))
                out << line;
        }
        return out;
    }

private slots:
    void init()
    {
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
        CGlobalDebugFileHandler::GlobalInitialize();
    }

    void cleanup()
    {
        // Logging ends before the folder is deleted, since the sink may still have its log file
        // open in there.
        CGlobalDebugFileHandler::Finalize();
        CGlobalDebugFileHandler::GlobalFinalize();
        delete m_dir;
        m_dir = nullptr;
    }

    // The rows sit on both sides of each limit: above 15 is PARANOID, 6 to 15 DEBUG, 4 and 5 INFO,
    // -10 to 3 WARNING, -50 to -11 ERROR, -100 to -51 CRITICAL, and anything lower has no label of
    // its own.
    void levelLabels_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("label");
        QTest::newRow("16") << 16 << "[PARANOID]";
        QTest::newRow("15") << 15 << "[DEBUG   ]";
        QTest::newRow("6") << 6 << "[DEBUG   ]";
        QTest::newRow("5") << 5 << "[INFO    ]";
        QTest::newRow("4") << 4 << "[INFO    ]";
        QTest::newRow("3") << 3 << "[WARNING ]";
        QTest::newRow("0") << 0 << "[WARNING ]";
        QTest::newRow("-10") << -10 << "[WARNING ]";
        QTest::newRow("-11") << -11 << "[ERROR   ]";
        QTest::newRow("-50") << -50 << "[ERROR   ]";
        QTest::newRow("-51") << -51 << "[CRITICAL]";
        QTest::newRow("-100") << -100 << "[CRITICAL]";
        QTest::newRow("-101") << -101 << "[UNKNOWN!]";
    }
    void levelLabels()
    {
        QFETCH(int, level);
        QFETCH(QString, label);
        QCOMPARE(sink()->levelToText(level), label);
        // Eight characters padded with blanks plus two brackets, so the text after the label
        // starts in the same column at every level.
        QCOMPARE(label.size(), 10);
    }

    // A larger number means a less important statement, and one at exactly the current level still
    // passes. Negative levels are written whatever the current level is, as the last row shows.
    void levelFilter_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("written");
        QTest::newRow("99 at 99") << 99 << 99 << true;
        QTest::newRow("100 at 99") << 99 << 100 << false;
        QTest::newRow("0 at 0") << 0 << 0 << true;
        QTest::newRow("1 at 0") << 0 << 1 << false;
        QTest::newRow("-1 at 0") << 0 << -1 << true;
        QTest::newRow("-100 at -200") << -200 << -100 << true;
    }
    void levelFilter()
    {
        QFETCH(int, current);
        QFETCH(int, level);
        QFETCH(bool, written);
        const QString path = openFileSink(current);
        QVERIFY(!path.isEmpty());
        testkit::StderrCapture quiet;
        R7LOG(level) << "probe";
        QCOMPARE(statements(path, QStringLiteral(":: probe")).size(), written ? 1 : 0);
        // Enough() is the plain comparison without the exception for negative levels. With current
        // -200 and level -100 it returns false, yet the statement is written, because R7LOG skips
        // Enough() below zero and the sink lets problems through.
        QCOMPARE(CGlobalDebugFileHandler::Enough(level), level <= current);
    }

    void exampleLineThroughPrettyLog()
    {
        const QString path = openFileSink();
        QVERIFY(!path.isEmpty());
        // The thread id is printed as lower-case hex without padding, 0x2F1C becoming 2f1c, and
        // the source path is cut after its last separator, backslash or slash.
        sink()->prettyLog(0x2F1C, 4, QStringLiteral("int f(void)"), QStringLiteral("C:\\src\\main.cpp"), 154,
                          QStringLiteral("Starting"));
        // Placeholders in the texts are plain text, not further arguments.
        sink()->prettyLog(0x1, -1, QStringLiteral("g %6"), QStringLiteral("x/%5.cpp"), 1, QStringLiteral("%1 %2"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Split by hand because linesOf() would remove the time stamp that is checked here.
        const QStringList raw = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        const QStringList starting = raw.filter(QStringLiteral(":: Starting"));
        QCOMPARE(starting.size(), 1);
        QVERIFY(kTimeStamp.match(starting.first()).hasMatch());
        QCOMPARE(starting.first().mid(22),
                 QStringLiteral("[INFO    ] #2f1c# <main.cpp|154@int f(void)> :: Starting"));
        QCOMPARE(statements(path, QStringLiteral("#1#")),
                 QStringList{QStringLiteral("[WARNING ] #1# <%5.cpp|1@g %6> :: %1 %2")});
    }

    // The mask has one digit for main and, before it, one that "-main" leaves at 1. Files absent
    // from the map, like other.cpp, are still logged.
    void subsystemMask()
    {
        const QString path = openFileSink();
        QVERIFY(!path.isEmpty());
        QMap<QString, QString> map{{QStringLiteral("main.cpp"), QStringLiteral("main")}};
        testkit::StderrCapture quiet;
        sink()->InitializeHashes(map);
        sink()->SetLogSystems(QStringLiteral("-main"));
        const QStringList lines = linesOf(path);
        QVERIFY(!lines.filter(QRegularExpression(QStringLiteral(":: Seting debugging mask to : '10'$"))).isEmpty());

        sink()->prettyLog(1, 4, QStringLiteral("f"), QStringLiteral("a/b/main.cpp"), 1, QStringLiteral("masked info"));
        // A negative level gets past the mask: -10 from main.cpp is written although the info
        // statement from the same file is dropped.
        sink()->prettyLog(1, -10, QStringLiteral("f"), QStringLiteral("a/b/main.cpp"), 2, QStringLiteral("problem"));
        sink()->prettyLog(1, 4, QStringLiteral("f"), QStringLiteral("other.cpp"), 3, QStringLiteral("other info"));
        QVERIFY(statements(path, QStringLiteral("masked info")).isEmpty());
        QCOMPARE(statements(path, QStringLiteral(":: problem")).size(), 1);
        QCOMPARE(statements(path, QStringLiteral("other info")).size(), 1);

        // EnoughFile() applies the mask to negative levels as well, so it answers false here for
        // the same file and level that prettyLog() has just written. The last check fails on the
        // level alone, 100 being above 99.
        QVERIFY(!sink()->EnoughFile(QStringLiteral("x\\main.cpp"), -10));
        QVERIFY(sink()->EnoughFile(QStringLiteral("other.cpp"), 4));
        QVERIFY(!sink()->EnoughFile(QStringLiteral("other.cpp"), 100));
    }

    // Entries are separated by commas and applied from left to right on a mask that starts with
    // every digit at 1. A minus clears, a plus or no sign sets, and "all" covers the whole mask:
    // "-all,+main" goes from 11 to 00 to 01.
    void logSystemsSpecs_data()
    {
        QTest::addColumn<QString>("spec");
        QTest::addColumn<QString>("mask");
        QTest::newRow("all,-main") << "all,-main" << "10";
        // The blank counts as part of the name, so " main" matches no subsystem and the mask stays
        // at 00.
        QTest::newRow("blank before name") << "-all, main" << "00";
        QTest::newRow("plus") << "-all,+main" << "01";
        QTest::newRow("unknown ignored") << "nosuch,-nosuch" << "11";
        QTest::newRow("empty") << "" << "11";
        QTest::newRow("commas only") << ",,," << "11";
    }
    void logSystemsSpecs()
    {
        QFETCH(QString, spec);
        QFETCH(QString, mask);
        const QString path = openFileSink();
        QMap<QString, QString> map{{QStringLiteral("main.cpp"), QStringLiteral("main")}};
        testkit::StderrCapture quiet;
        sink()->InitializeHashes(map);
        sink()->SetLogSystems(spec);
        const QStringList lines = linesOf(path);
        QVERIFY(!lines.isEmpty());
        // SetLogSystems() reports the spec first and the resulting mask last. Both checks count
        // from the end of the file, so another message logged after these two would break them.
        QVERIFY(lines.last().endsWith(QStringLiteral(":: Seting debugging mask to : '%1'").arg(mask)));
        QVERIFY(lines.at(lines.size() - 2).endsWith(QStringLiteral(":: Seting debugging to : '%1'").arg(spec)));
    }

    void severalFilesPerSubsystem()
    {
        const QString path = openFileSink();
        QMap<QString, QString> map{{QStringLiteral("a.cpp"), QStringLiteral("net")},
                                   {QStringLiteral("b.cpp"), QStringLiteral("db")},
                                   {QStringLiteral("c.cpp"), QStringLiteral("net")},
                                   {QStringLiteral("d.cpp"), QStringLiteral("net")}};
        testkit::StderrCapture quiet;
        sink()->InitializeHashes(map);
        sink()->SetLogSystems(QStringLiteral("-net"));
        // Four files but only two subsystems: the three net files share the middle digit, so
        // clearing it gives 101 and silences all of them, while b.cpp keeps its own digit.
        QVERIFY(linesOf(path).last().endsWith(QStringLiteral("'101'")));
        for (const char *file : {"a.cpp", "c.cpp", "d.cpp"})
            sink()->prettyLog(1, 4, QStringLiteral("f"), QString::fromLatin1(file), 1, QStringLiteral("net line"));
        sink()->prettyLog(1, 4, QStringLiteral("f"), QStringLiteral("b.cpp"), 1, QStringLiteral("db line"));
        QVERIFY(statements(path, QStringLiteral("net line")).isEmpty());
        QCOMPARE(statements(path, QStringLiteral("db line")).size(), 1);
    }

    // Without setLogfileMode(1) the name carries the opening time and the process id. With it, the
    // name is just the prefix plus ".log".
    void fileNames()
    {
        sink()->setConsoleOutStatus(0);
        testkit::StderrCapture quiet;
        // Time-stamped names: each opening starts a file of its own.
        QVERIFY(sink()->Initialize(m_dir->path()));
        const QString timed = sink()->logFileName();
        QVERIFY2(QRegularExpression(QStringLiteral("/logfile-\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\d_%1\\.log$")
                                        .arg(QCoreApplication::applicationPid()))
                     .match(timed)
                     .hasMatch(),
                 qPrintable(timed));
        QVERIFY(timed.startsWith(m_dir->path() + QLatin1Char('/')));

        // Fixed names append across runs.
        const QString prefix = QStringLiteral("srv-kel");
        const QString udpName;
        sink()->setLogNamePrefix(prefix, udpName);
        sink()->setLogfileMode(1);
        // Two openings of the same fixed name must leave two banners in one file, which shows that
        // the second run appends and doesn't truncate.
        QVERIFY(sink()->Initialize(m_dir->path()));
        QVERIFY(sink()->Initialize(m_dir->path()));
        QCOMPARE(sink()->logFileName(), m_dir->filePath(QStringLiteral("srv-kel.log")));
        QFile fixed(m_dir->filePath(QStringLiteral("srv-kel.log")));
        QVERIFY(fixed.open(QIODevice::ReadOnly));
        const QByteArray content = fixed.readAll();
        const QByteArray banner("-------------------------------NEW RUN-------------------------------------\n");
        // 31 dashes, 7 characters of text, 37 dashes and the line break make 76. In the file the
        // banner has no time stamp, unlike in the UDP copy.
        QCOMPARE(banner.size(), 76);
        QVERIFY(content.startsWith(banner));
        QCOMPARE(content.count(banner), 2);
        // The banner first, then the line naming the file.
        const QStringList lines = linesOf(fixed.fileName());
        QVERIFY(lines.at(1).endsWith(QStringLiteral(":: Openned log file : ") + fixed.fileName()));

        sink()->hupHandler();
        QVERIFY(testkit::StderrCapture().text().isEmpty());
        // The handle opened before hupHandler() still sees the new banner after rewinding, because
        // the reopened log is the same file, appended to.
        fixed.seek(0);
        QVERIFY(fixed.readAll().contains(
            "-------------------------------LOG REOPEN-------------------------------------\n"));

        sink()->suppressFileLogging(true);
        QVERIFY(sink()->fileLoggingSuppressed());
        QVERIFY(sink()->logFileName().isEmpty());
    }

    // Initialize() reports failure and doesn't create the missing folder. With no log file to
    // write to, the reason has to show up on standard error.
    void missingFolder()
    {
        testkit::StderrCapture capture;
        const QString missing = m_dir->filePath(QStringLiteral("no/such/dir"));
        QVERIFY(!sink()->Initialize(missing));
        QVERIFY(!QDir(missing).exists());
        QVERIFY(capture.text().contains("[CRITICAL]"));
        QVERIFY(capture.text().contains("Could not open log file name: " + missing.toUtf8()));
    }

    void nothingBeforeReady()
    {
        sink()->setLogfileMode(1);
        sink()->setConsoleOutStatus(1);
        testkit::StderrCapture capture;
        // A negative level skips the macro's own pre-check, so it is the sink's start-up gate that
        // drops this statement, as it does the direct prettyLog() call below.
        R7LOG(-100) << "too early";
        sink()->prettyLog(1, -100, QString(), QString(), 0, QStringLiteral("too early"));
        QVERIFY(capture.text().isEmpty());
        QVERIFY(logFilesIn(m_dir->path()).isEmpty());
    }

    // Status 1 echoes whatever passes the filter, status 0 only problems. Level 100 stays silent
    // even with status 1, since it is above the default level.
    void echoRules_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("echoed");
        QTest::newRow("all: info") << 1 << 4 << true;
        QTest::newRow("all: problem") << 1 << -1 << true;
        QTest::newRow("all: dropped") << 1 << 100 << false;
        QTest::newRow("problems: info") << 0 << 4 << false;
        QTest::newRow("problems: problem") << 0 << -10 << true;
    }
    void echoRules()
    {
        QFETCH(int, status);
        QFETCH(int, level);
        QFETCH(bool, echoed);
        {
            // Start-up messages end up in this inner capture. Otherwise they would add to the line
            // count checked further down.
            testkit::StderrCapture quiet;
            sink()->suppressFileLogging(true);
            QVERIFY(sink()->Initialize(m_dir->path()));
        }
        sink()->setConsoleOutStatus(status);
        testkit::StderrCapture capture;
        R7LOG(level) << "echo probe";
        const QByteArray text = capture.text();
        QCOMPARE(text.contains(":: echo probe\n"), echoed);
        if (echoed)
            QCOMPARE(text.count('\n'), 1);
        QVERIFY(logFilesIn(m_dir->path()).isEmpty());
    }

    void udpCopy()
    {
        QUdpSocket receiver;
        // Port 0 lets the system pick a free port, which localPort() then reports to enableUDP().
        QVERIFY(receiver.bind(QHostAddress(QHostAddress::LocalHost), 0));
        const QString prefix = QStringLiteral("logfile");
        const QString name = QStringLiteral("srv");
        sink()->setLogNamePrefix(prefix, name);
        sink()->setConsoleOutStatus(0);
        sink()->suppressFileLogging(true);
        // Not an address: the copy goes to the local host.
        sink()->enableUDP(QStringLiteral("nohost"), receiver.localPort());
        QVERIFY(sink()->Initialize(m_dir->path()));

        const QString pid = QString::number(QCoreApplication::applicationPid());
        QVERIFY(receiver.waitForReadyRead(5000));
        QByteArray datagram(int(receiver.pendingDatagramSize()), '\0');
        receiver.readDatagram(datagram.data(), datagram.size());
        // The copy starts with the name and process id, then a time stamp even for the banner. The
        // banner ends in two line breaks, its own and the one added to each datagram; an ordinary
        // line ends in one.
        const QRegularExpression bannerForm(QStringLiteral(
            "^\\[srv-PID=%1\\]\\[\\d{8} \\d{6}\\.\\d{3}\\] -{31}NEW RUN-{37}\\n\\n$").arg(pid));
        QVERIFY2(bannerForm.match(QString::fromUtf8(datagram)).hasMatch(), datagram.constData());
        QVERIFY(logFilesIn(m_dir->path()).isEmpty());

        R7LOG(4) << "over the wire";
        // The datagram may have arrived already, and waitForReadyRead() only waits for new data,
        // so pending data is checked first.
        QVERIFY(receiver.hasPendingDatagrams() || receiver.waitForReadyRead(5000));
        datagram.resize(int(receiver.pendingDatagramSize()));
        receiver.readDatagram(datagram.data(), datagram.size());
        const QRegularExpression lineForm(
            QStringLiteral("^\\[srv-PID=%1\\]\\[\\d{8} \\d{6}\\.\\d{3}\\] \\[INFO    \\] #[0-9a-f]+# "
                           "<tst_loghandler\\.cpp\\|\\d+@void LogHandlerTest::udpCopy\\(\\)> :: over the wire\\n$")
                .arg(pid));
        QVERIFY2(lineForm.match(QString::fromUtf8(datagram)).hasMatch(), datagram.constData());
    }

    void udpPortOutOfRange()
    {
        QUdpSocket receiver;
        QVERIFY(receiver.bind(QHostAddress(QHostAddress::LocalHost), 0));
        {
            testkit::StderrCapture quiet;
            sink()->suppressFileLogging(true);
            QVERIFY(sink()->Initialize(m_dir->path()));
        }
        testkit::StderrCapture capture;
        // 65536 + port would reach the receiver if the port were wrapped to 16 bits.
        sink()->enableUDP(QStringLiteral("127.0.0.1"), 65536 + receiver.localPort());
        QVERIFY(capture.text().contains("[WARNING ]"));
        R7LOG(-1) << "not sent";
        // Success here means silence, so the test always spends the full 200 ms.
        QVERIFY(!receiver.waitForReadyRead(200));
    }

    void nullSinkWriter()
    {
        openFileSink();
        testkit::StderrCapture capture;
        {
            // The level would pass any filter and the sink is ready, so only the null pointer can
            // explain the missing text. The inner scope matters because the hand-over happens in
            // the destructor.
            CLogWriter writer(nullptr, -100, QStringLiteral("f"), QStringLiteral("x.cpp"), 1);
            writer.logger() << "lost";
        }
        QVERIFY(capture.text().isEmpty());
        QVERIFY(statements(sink()->logFileName(), QStringLiteral("lost")).isEmpty());
    }

    void jsonDump()
    {
        const QJsonObject object{{QStringLiteral("a"), 1}};
        const QString dump = CGlobalDebugFileHandler::debugDumpJsonObject(QStringLiteral("T"), object);
        // Every line of the indented JSON gets the title as prefix. The last entry is a prefix
        // alone, since the JSON text ends with a line break.
        QCOMPARE(dump.split(QLatin1Char('\n')),
                 QStringList({QStringLiteral("T #JSON# {"), QStringLiteral("T #JSON#     \"a\": 1"),
                              QStringLiteral("T #JSON# }"), QStringLiteral("T #JSON# ")}));
    }

    void qtMessages()
    {
        // Current level 0 shows that a qDebug() message is logged at 0 or lower: it is still
        // written, and labelled as a warning.
        const QString path = openFileSink(0);
        sink()->installAsGlobalHandler();
        {
            testkit::StderrCapture capture;
            qDebug("routed %d", 1);
            QMessageLogger(nullptr, 0, nullptr).warning("no context");
            QVERIFY(capture.text().contains("routed 1"));
        }
        const QStringList routed = statements(path, QStringLiteral("routed 1"));
        QCOMPARE(routed.size(), 1);
        QVERIFY(routed.first().startsWith(QStringLiteral("[WARNING ]")));
        const QStringList bare = statements(path, QStringLiteral("no context"));
        QCOMPARE(bare.size(), 1);
        QVERIFY(bare.first().contains(QStringLiteral("# <|0@> :: no context")));

        // Messages sent through Qt no longer reach the log file after Finalize(), even though the
        // sink was installed as the handler.
        CGlobalDebugFileHandler::Finalize();
        testkit::StderrCapture capture;
        qDebug("after finalize");
        QVERIFY(statements(path, QStringLiteral("after finalize")).isEmpty());
    }

    void statementsAfterShutdownAreDropped()
    {
        const QString path = openFileSink();
        // Fetched before the shutdown, because instance() returns null afterwards. The prettyLog()
        // call on it further down needs the object to outlive GlobalFinalize().
        CGlobalDebugFileHandler *old = sink();
        CGlobalDebugFileHandler::GlobalFinalize();
        QVERIFY(!CGlobalDebugFileHandler::instance());
        QVERIFY(!CGlobalDebugFileHandler::Enough(-100));
        testkit::StderrCapture capture;
        // Passes the pre-check because it is negative, so a CLogWriter is built with a null sink
        // and discards the text.
        R7LOG(-100) << "after shutdown";
        // A writer made before the shutdown may still hold the old sink.
        old->prettyLog(1, -100, QString(), QString(), 0, QStringLiteral("after shutdown"));
        QVERIFY(capture.text().isEmpty());
        QVERIFY(statements(path, QStringLiteral("after shutdown")).isEmpty());
        // Brings an instance back, so cleanup() finds the same state as after the other tests.
        CGlobalDebugFileHandler::GlobalInitialize();
    }
};

// Creates a QCoreApplication without any GUI, which is enough for the process id and the UDP
// sockets.
QTEST_GUILESS_MAIN(LogHandlerTest)
#include "tst_loghandler.moc"
