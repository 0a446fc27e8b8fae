// The program's start-up as a whole, run in child processes through the
// start-up probe: folders and the -d option, "debug.ini" and the three logging
// states with the log file, the console and the UDP copy, the two editions,
// temporary files, the crash writer, the command line and its failures.
#include "Files.h"
#include "Process.h"
#include "UserRoot.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <csignal>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces its sanitizers through predefined macros and Clang through __has_feature, so both
// spellings feed one name. The feature test sits in a nested #if because a compiler without
// __has_feature could not parse the call on the same line as the defined() check. crashLeavesADump
// uses the result to skip itself.
#define R7_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define R7_SANITIZED_BUILD 1
#endif
#endif

namespace {

// Passed to waitForFinished in run(); the failure message there spells the limit out as 30 s, so
// the two have to change together.
const int kRunMilliseconds = 30000;
// The line breaks are part of the value: the tests search for this text followed by " \nDB
// Version: 9" in the log file and by "\nArchitecture: 64-bit" on the console.
const char kLongBuild[] = "test-rev\nData: Tue Mar 24 16:50:20 2020\nTag: tag_test";

// One run of the probe in a fresh per-user root.
struct ProbeRun
{
    // Must stay the first member: workingFolder and environment below are initialised from it, and
    // members are initialised in the order of declaration.
    testkit::UserRoot root;
    QString program = testkit::buildProgram(QStringLiteral("startup_probe"));
    QStringList arguments;
    QString workingFolder = root.path(QStringLiteral("launch"));
    // A reference into root, not a copy, so whatever a test inserts here changes the environment
    // held by root, which run() then hands to the child.
    QProcessEnvironment &environment = root.environment;

    // Until run() gets to the end these keep failing values (-1 and CrashExit), so a child that
    // could not start or was killed cannot pass checkReachedLoop.
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    qint64 pid = 0;
    QByteArray out, err;
    QJsonObject report;

    ProbeRun()
    {
        // The folder has to exist before the start, since QProcess cannot start a child in a
        // missing working directory.
        QDir().mkpath(workingFolder);
        // The child gets the report's path through the environment; run() reads the same path back
        // once the child has ended.
        environment.insert(QStringLiteral("R7_PROBE_REPORT"), path(QStringLiteral("report.json")));
    }

    QString path(const QString &relative) const { return root.path(relative); }
    // The edition is the organisation and application pair as a relative path, so the default
    // gives "data/TRAVEK/TRAVEK KEL" under the root.
    QString userFolder(const char *edition = "TRAVEK/TRAVEK KEL") const
    {
        return path(QStringLiteral("data/") + QLatin1String(edition));
    }
    // Has to be called before run() to have an effect on the child. QVERIFY in a helper returns
    // from the helper only: the failure is recorded, but the calling test goes on.
    void writeUserFile(const QString &name, const QByteArray &bytes, const char *edition = "TRAVEK/TRAVEK KEL")
    {
        QVERIFY(testkit::writeWholeFile(userFolder(edition) + QLatin1Char('/') + name, bytes));
    }

    // Runs to the end, 30 s at most; a run past that is killed by its PID.
    void run()
    {
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        process.setWorkingDirectory(workingFolder);
        process.setProcessEnvironment(environment);
        process.start();
        QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
        // Taken while the child is alive, because QProcess gives 0 once it has ended. The log file
        // name and the UDP prefix are compared with it later.
        pid = process.processId();
        if (!process.waitForFinished(kRunMilliseconds)) {
            ::kill(pid_t(pid), SIGKILL);
            // Waits for the killed child to be collected, so that the QProcess is not destroyed
            // while its process still counts as running.
            process.waitForFinished();
            QFAIL("the probe ran past 30 s and was killed");
        }
        exitCode = process.exitCode();
        exitStatus = process.exitStatus();
        out = process.readAllStandardOutput();
        err = process.readAllStandardError();
        const QByteArray json = testkit::readWholeFile(path(QStringLiteral("report.json")));
        // Bytes that are not a JSON object give an empty report, not an error. Missing keys then
        // read as false, 0, an empty string or an empty array, so a comparison with such a value
        // proves nothing until some key has been seen to be true.
        report = QJsonDocument::fromJson(json).object();
    }

    // A missing "logs" folder gives an empty list just like an empty one, so tests that need the
    // folder itself check it separately with isDir().
    QStringList logFiles(const QString &folder) const
    {
        return QDir(folder + QStringLiteral("/logs")).entryList(QDir::Files, QDir::Name);
    }
    // Reads the first file by name, which is enough because the tests expect one log file per run.
    // Without a file the text is empty and contains() is false, which handWrittenDebugIni relies
    // on for its row without a log.
    QString logText(const QString &folder) const
    {
        const QStringList files = logFiles(folder);
        return files.isEmpty() ? QString()
                               : QString::fromUtf8(testkit::readWholeFile(folder + QStringLiteral("/logs/") + files.first()));
    }
    QString errText() const { return QString::fromUtf8(err); }
};

// Keeps the last 4000 bytes of the error output, where the reason for a failure is most likely to
// be. That text goes in as the last argument, so a percent sign with a digit in it is not taken
// for a place marker by a later arg().
QString failureText(const ProbeRun &run)
{
    return QStringLiteral("exit %1 (%2)\nstderr:\n%3")
        .arg(run.exitCode)
        .arg(run.exitStatus == QProcess::NormalExit ? QStringLiteral("normal") : QStringLiteral("crash"))
        .arg(QString::fromUtf8(run.err.right(4000)));
}

// What every run that reached the event loop must show.
void checkReachedLoop(const ProbeRun &run)
{
    QVERIFY2(run.exitStatus == QProcess::NormalExit && run.exitCode == 0, qPrintable(failureText(run)));
    // This check gives the following ones their weight: with an empty report "result" would still
    // read as 0 and "trap" and "prompts" as empty arrays, but "reachedLoop" would read as false.
    QVERIFY2(run.report.value(QLatin1String("reachedLoop")).toBool(), qPrintable(failureText(run)));
    QCOMPARE(run.report.value(QLatin1String("result")).toInt(), 0);
    QCOMPARE(run.report.value(QLatin1String("trap")).toArray(), QJsonArray());
    QCOMPARE(run.report.value(QLatin1String("prompts")).toArray(), QJsonArray());
    QCOMPARE(run.report.value(QLatin1String("sigpipe")).toString(), QStringLiteral("ignored"));
    // "Anuluj" is Polish for "Cancel", so this shows that the Polish texts are in use.
    QCOMPARE(run.report.value(QLatin1String("cancel")).toString(), QStringLiteral("Anuluj"));
    QVERIFY(run.report.value(QLatin1String("mainWindowVisible")).toBool());
    // The list set-up made the documents page current.
    QCOMPARE(run.report.value(QLatin1String("stackIndex")).toInt(), 0);
}

QString objcopy()
{
    // R7_OBJCOPY has to be defined by the build as a quoted string, because QStringLiteral accepts
    // only a literal.
    return QStringLiteral(R7_OBJCOPY);
}

} // namespace

// Each test slot builds its own ProbeRun, so no files or settings pass from one test to the next
// and their order does not matter. The usual course is to prepare files, arguments and
// environment, call run(), check that the loop was reached, and then compare the report with what
// is left on disk. A slot ending in _data supplies the rows for the slot of the same name without
// that ending.
class StartupTest : public QObject
{
    Q_OBJECT
private slots:
    // The baseline: without -d the user folder, the data directory and the current folder are one
    // and the same, and logging to a file is off.
    void withoutDebugIni()
    {
        ProbeRun run;
        run.run();
        checkReachedLoop(run);
        const QString user = run.userFolder();
        QCOMPARE(run.report.value(QLatin1String("organisation")).toString(), QStringLiteral("TRAVEK"));
        QCOMPARE(run.report.value(QLatin1String("application")).toString(), QStringLiteral("TRAVEK KEL"));
        QCOMPARE(run.report.value(QLatin1String("userFolder")).toString(), user);
        QCOMPARE(run.report.value(QLatin1String("dataDirectory")).toString(), user);
        QCOMPARE(run.report.value(QLatin1String("currentFolder")).toString(), user);
        QCOMPARE(run.report.value(QLatin1String("splash")).toString(), QStringLiteral("travek"));
        QVERIFY(run.report.value(QLatin1String("fileLoggingSuppressed")).toBool());
        QCOMPARE(run.report.value(QLatin1String("logFileName")).toString(), QString());
        QVERIFY(!run.report.value(QLatin1String("maintainer")).toBool());
        // The folder for logs is made even though nothing is logged into it; crashLeavesADump
        // finds its dump there.
        QVERIFY(QFileInfo(user + QStringLiteral("/logs")).isDir());
        QCOMPARE(run.logFiles(user), QStringList());
        QVERIFY(QFileInfo(user + QStringLiteral("/cache")).isDir());
        // Written at quit; the start-up lines of level 4 went nowhere.
        const auto settings = testkit::runProcess(QStringLiteral("jq"),
                                                  {QStringLiteral("-e"), QStringLiteral(".okno_glowne"),
                                                   user + QStringLiteral("/ustawienia.json")});
        // With -e, jq exits with a non-zero code when the result is null or false, so code 0 shows
        // both that the file is valid JSON and that "okno_glowne" is present in it.
        QVERIFY2(settings.exitCode == 0, settings.err.constData());
        // emptyDebugIni finds this same line on the console, so its absence here comes from the
        // missing "debug.ini".
        QVERIFY(!run.errText().contains(QStringLiteral("DB Version: 9")));
        QVERIFY(!run.errText().contains(QStringLiteral("Pushed missing Liberation Mono Fonts")));
    }

    // The mere presence of the file turns logging on, at a level high enough for "Saved config.",
    // which is a level-10 line.
    void emptyDebugIni()
    {
        ProbeRun run;
        run.writeUserFile(QStringLiteral("debug.ini"), QByteArray());
        run.run();
        checkReachedLoop(run);
        const QString user = run.userFolder();
        const QStringList files = run.logFiles(user);
        QCOMPARE(files.size(), 1);
        // A run with PID 4321 would match "travek-kel-2020-03-24T16-50-20_4321.log". The time uses
        // hyphens instead of colons, and the PID must be that of this very child.
        const QRegularExpression name(QStringLiteral("^travek-kel-(\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\d)_%1\\.log$")
                                          .arg(run.pid));
        const QRegularExpressionMatch match = name.match(files.first());
        QVERIFY2(match.hasMatch(), qPrintable(files.first()));
        // The pattern checks digits only: "2020-13-40T16-50-20" would match it, and only the
        // conversion to a date turns it down.
        QVERIFY(QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-ddThh-mm-ss")).isValid());
        // The name is reported relative to the user folder, with a forward slash, not as a full
        // path.
        QCOMPARE(run.report.value(QLatin1String("logFileName")).toString(), QStringLiteral("logs/") + files.first());
        QVERIFY(!run.report.value(QLatin1String("fileLoggingSuppressed")).toBool());

        const QString log = run.logText(user);
        QVERIFY(log.contains(QStringLiteral("-------------------------------NEW RUN-------------------------------------")));
        // The space before the line break belongs to the logged format; nullArguments shows the
        // same line with an empty build text.
        QVERIFY(log.contains(QStringLiteral("Restarted logging: ") + QLatin1String(kLongBuild)
                             + QStringLiteral(" \nDB Version: 9")));
        QVERIFY(log.contains(QStringLiteral("Saved config.")));
        // The start-up lines came before the file was open: console only.
        QVERIFY(!log.contains(QStringLiteral("Architecture: 64-bit")));
        const QString err = run.errText();
        // On the console the message text follows ":: ", so searching with these marks ties the
        // text to the start of a message.
        QVERIFY(err.contains(QStringLiteral(":: TRAVEK KEL\n")));
        QVERIFY(err.contains(QLatin1String(kLongBuild) + QStringLiteral("\nArchitecture: 64-bit")));
        QVERIFY(err.contains(QStringLiteral(":: DB Version: 9")));
        QVERIFY(!run.report.value(QLatin1String("maintainer")).toBool());
        QVERIFY(!run.report.value(QLatin1String("debugGraphics")).toBool());
    }

    void tracingFromSettings_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("savedLine"); // "Saved config." is a level-10 line
        QTest::newRow("level 10") << 10 << true;
        QTest::newRow("level 4") << 4 << false;
    }

    // There is no "debug.ini" here: the settings file alone must open the log file and set the
    // level.
    void tracingFromSettings()
    {
        QFETCH(int, level);
        QFETCH(bool, savedLine);
        ProbeRun run;
        run.writeUserFile(QStringLiteral("ustawienia.json"),
                          QStringLiteral("{\"sledzenie_wlaczone\": true, \"sledzenie_poziom\": %1}").arg(level).toUtf8());
        run.run();
        checkReachedLoop(run);
        QCOMPARE(run.logFiles(run.userFolder()).size(), 1);
        const QString log = run.logText(run.userFolder());
        // The restart line is expected at both levels, so the check below depends on the level
        // alone and not on whether logging ran at all.
        QVERIFY(log.contains(QStringLiteral("Restarted logging: ") + QLatin1String(kLongBuild)));
        QCOMPARE(log.contains(QStringLiteral("Saved config.")), savedLine);
    }

    // The settings here ask for a log at level 10, which by tracingFromSettings is enough to open
    // a file. "debugnofile" must win over them until the run ends, while the console stays
    // unaffected.
    void noFileSwitchHoldsForTheRun()
    {
        ProbeRun run;
        run.writeUserFile(QStringLiteral("debug.ini"), "debugnofile=1\n");
        run.writeUserFile(QStringLiteral("ustawienia.json"), "{\"sledzenie_wlaczone\": true, \"sledzenie_poziom\": 10}");
        run.run();
        checkReachedLoop(run);
        QCOMPARE(run.logFiles(run.userFolder()), QStringList());
        QVERIFY(run.report.value(QLatin1String("fileLoggingSuppressed")).toBool());
        // The console still has every line.
        QVERIFY(run.errText().contains(QStringLiteral(":: DB Version: 9")));
        QVERIFY(run.errText().contains(QStringLiteral("Saved config.")));
    }

    // The value 2 for "debug_graphics" must also count as on, since the report holds a plain yes
    // or no.
    void maintainerSwitches()
    {
        ProbeRun run;
        run.writeUserFile(QStringLiteral("debug.ini"), "maintainer=1\ndebug_graphics=2\ndebugnofile=1\n");
        run.run();
        checkReachedLoop(run);
        QVERIFY(run.report.value(QLatin1String("maintainer")).toBool());
        QVERIFY(run.report.value(QLatin1String("debugGraphics")).toBool());
    }

    void handWrittenDebugIni_data()
    {
        QTest::addColumn<QByteArray>("ini");
        // Also gives the expected number of log files: 1 when true, 0 when false.
        QTest::addColumn<bool>("restarted"); // a log file with the restart line
        QTest::addColumn<bool>("savedLine");
        QTest::addColumn<QString>("errContains");
        QTest::newRow("level abc reads as 0") << QByteArray("debuglevel=abc\n") << true << false << QString();
        QTest::newRow("negative level: as without the file")
            << QByteArray("debuglevel=-5\n") << false << false << QString();
        QTest::newRow("comma list of subsystems")
            << QByteArray("debugsystems=all,-main,nosuchsystem\n") << true << true
            << QStringLiteral("Seting debugging to : 'all,-main,nosuchsystem'");
        // 70000 lies above 65535, the highest UDP port. Only the copy is refused; the log file and
        // its level stay as with an empty "debug.ini".
        QTest::newRow("port out of range") << QByteArray("debugport=70000\n") << true << true
                                           << QStringLiteral("UDP log copy refused: port 70000 is out of range");
        // The length is given because the data begins with a zero byte, at which a plain string
        // constructor would stop. The literal is split after \x02 because the letters d, e and b
        // that follow are hex digits and would be drawn into the escape.
        QTest::newRow("binary junk") << QByteArray("\x00\xff\xfe[\n=\x01\x02" "debuglevel\n\x80", 16) << true << true
                                     << QString();
        // Level 4 must take effect despite the three leading bytes and the group header. Had the
        // key been missed, the level would be that of an empty file and "Saved config." would
        // appear.
        QTest::newRow("utf-8 bom and group") << QByteArray("\xef\xbb\xbf[General]\ndebuglevel=4\n") << true << false
                                             << QString();
    }

    void handWrittenDebugIni()
    {
        QFETCH(QByteArray, ini);
        QFETCH(bool, restarted);
        QFETCH(bool, savedLine);
        QFETCH(QString, errContains);
        ProbeRun run;
        run.writeUserFile(QStringLiteral("debug.ini"), ini);
        run.run();
        checkReachedLoop(run);
        QCOMPARE(run.logFiles(run.userFolder()).size(), restarted ? 1 : 0);
        const QString log = run.logText(run.userFolder());
        QCOMPARE(log.contains(QStringLiteral("Restarted logging: ")), restarted);
        QCOMPARE(log.contains(QStringLiteral("Saved config.")), savedLine);
        // An empty text means that the row expects nothing particular on the console.
        if (!errContains.isEmpty())
            QVERIFY2(run.errText().contains(errContains), qPrintable(run.errText().right(3000)));
    }

    // The address column holds the text as it is logged, not the address in use. The receiver
    // listens on the loopback address only and must get the datagrams in both rows, so an address
    // that cannot be parsed has to end up there too.
    void udpCopy_data()
    {
        QTest::addColumn<QByteArray>("ipLine");
        QTest::addColumn<QString>("loggedIp");
        QTest::newRow("no debugip") << QByteArray() << QStringLiteral("127.0.0.1");
        QTest::newRow("unparsable debugip") << QByteArray("debugip=not-an-address\n")
                                            << QStringLiteral("not-an-address");
    }

    void udpCopy()
    {
        QFETCH(QByteArray, ipLine);
        QFETCH(QString, loggedIp);
        QUdpSocket receiver;
        // Port 0 lets the system pick a free one. The socket must be bound before the child
        // starts, because run() blocks until the child has ended and the datagrams wait in the
        // socket's buffer meanwhile.
        QVERIFY(receiver.bind(QHostAddress(QHostAddress::LocalHost), 0));
        const quint16 port = receiver.localPort();
        ProbeRun run;
        // With port 40123 the first row writes just "debugport=40123", and the second adds the
        // "debugip" line below it.
        run.writeUserFile(QStringLiteral("debug.ini"), "debugport=" + QByteArray::number(port) + '\n' + ipLine);
        run.run();
        checkReachedLoop(run);
        QVERIFY(run.errText().contains(
            QStringLiteral("[MASTER] enabling UDP target: port=%1 ip=%2").arg(port).arg(loggedIp)));

        QStringList datagrams;
        // Goes on until 200 ms pass without news and nothing is queued. The second condition is
        // needed because datagrams that came during the run may already be waiting when the wait
        // gives up.
        while (receiver.waitForReadyRead(200) || receiver.hasPendingDatagrams()) {
            while (receiver.hasPendingDatagrams()) {
                // Sized to the datagram first, because reading into a smaller buffer loses the
                // rest of it.
                QByteArray datagram(int(receiver.pendingDatagramSize()), '\0');
                receiver.readDatagram(datagram.data(), datagram.size());
                datagrams << QString::fromUtf8(datagram);
            }
        }
        // Without this an empty list would pass the prefix loop below unnoticed.
        QVERIFY(!datagrams.isEmpty());
        const QString prefix = QStringLiteral("[srv-PID=%1]").arg(run.pid);
        for (const QString &d : qAsConst(datagrams))
            QVERIFY2(d.startsWith(prefix), qPrintable(d));
        // Joined so that a line is found whichever datagram carried it.
        const QString all = datagrams.join(QString());
        QVERIFY(all.contains(QStringLiteral("DB Version: 9")));
        QVERIFY(all.contains(QStringLiteral("Restarted logging: ")));
        // Logged before the copy was switched on.
        QVERIFY(!all.contains(QStringLiteral("[MASTER] enabling UDP target")));
    }

    // The log prefix is the product name in lower case with a hyphen for the space: "BRENZ KEL"
    // gives "brenz-kel-". Without the block the names fall back to TRAVEK.
    void editions_data()
    {
        QTest::addColumn<QByteArray>("block"); // empty: the copy has no version block
        QTest::addColumn<QString>("edition");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("splash");
        QTest::newRow("branded") << QByteArray("ProductName=BRENZ KEL\nProductVersion=1.9.9.0\nFileVersion=1.9.9.0\n")
                                 << QStringLiteral("BRENZ/BRENZ KEL") << QStringLiteral("brenz-kel-")
                                 << QStringLiteral("brenz");
        QTest::newRow("no version block") << QByteArray() << QStringLiteral("TRAVEK/TRAVEK KEL")
                                          << QStringLiteral("travek-kel-") << QStringLiteral("travek");
    }

    // The edition is read from the section ".r7version" of the executable, so the test changes
    // that section in a copy and leaves the built probe as it is for the other tests.
    void editions()
    {
        QFETCH(QByteArray, block);
        QFETCH(QString, edition);
        QFETCH(QString, prefix);
        QFETCH(QString, splash);
        ProbeRun run;
        const QString copy = run.path(QStringLiteral("probe-copy"));
        QStringList arguments;
        if (block.isEmpty()) {
            arguments << QStringLiteral("--remove-section") << QStringLiteral(".r7version");
        } else {
            // The new section content is the block closed by a zero byte.
            QVERIFY(testkit::writeWholeFile(run.path(QStringLiteral("block")), block + '\0'));
            arguments << QStringLiteral("--update-section") << QStringLiteral(".r7version=") + run.path(QStringLiteral("block"));
        }
        // objcopy takes the options first, then the input and the output file. As an output is
        // named, the input is not rewritten.
        const auto copied = testkit::runProcess(objcopy(), arguments << run.program << copy);
        QVERIFY2(copied.exitCode == 0, copied.err.constData());
        run.program = copy;
        // The file has to lie in the folder of the edition under test; in the default folder it
        // would not switch on the log whose name is checked below.
        run.writeUserFile(QStringLiteral("debug.ini"), QByteArray(), edition.toUtf8().constData());
        run.run();
        checkReachedLoop(run);
        const QString user = run.path(QStringLiteral("data/") + edition);
        QCOMPARE(run.report.value(QLatin1String("userFolder")).toString(), user);
        QCOMPARE(run.report.value(QLatin1String("splash")).toString(), splash);
        const QStringList files = run.logFiles(user);
        QCOMPARE(files.size(), 1);
        QVERIFY2(files.first().startsWith(prefix), qPrintable(files.first()));
        QVERIFY(QFile::exists(user + QStringLiteral("/ustawienia.json")));
    }

    void dataDirectoryOption_data()
    {
        QTest::addColumn<QString>("option");
        QTest::newRow("-d") << QStringLiteral("-d");
        QTest::newRow("--data-directory") << QStringLiteral("--data-directory");
    }

    // The option moves the settings and the cache but not the logs: those stay in the per-user
    // folder, and so does the only "debug.ini" that counts.
    void dataDirectoryOption()
    {
        QFETCH(QString, option);
        ProbeRun run;
        const QString data = run.path(QStringLiteral("elsewhere"));
        // A "debug.ini" there is not the maintainer's file: it is ignored.
        QVERIFY(testkit::writeWholeFile(data + QStringLiteral("/debug.ini"), "debuglevel=10\n"));
        run.arguments << option << data;
        run.run();
        checkReachedLoop(run);
        const QString user = run.userFolder();
        QCOMPARE(run.report.value(QLatin1String("dataDirectory")).toString(), data);
        QCOMPARE(run.report.value(QLatin1String("settingsFile")).toString(), data + QStringLiteral("/ustawienia.json"));
        QVERIFY(QFile::exists(data + QStringLiteral("/ustawienia.json")));
        QVERIFY(QFileInfo(data + QStringLiteral("/cache")).isDir());
        // Both sides are checked, so a program that wrote to the old and the new place alike would
        // fail.
        QVERIFY(!QFile::exists(user + QStringLiteral("/ustawienia.json")));
        QVERIFY(!QFile::exists(user + QStringLiteral("/cache")));
        QVERIFY(QFileInfo(user + QStringLiteral("/logs")).isDir());
        QVERIFY(!QFile::exists(data + QStringLiteral("/logs")));
        QCOMPARE(run.logFiles(user), QStringList());
        QVERIFY(run.report.value(QLatin1String("fileLoggingSuppressed")).toBool());
    }

    // The path is meant relative to the folder the program was started from. Start-up makes the
    // user folder current, so the path has to be resolved before that; "rel/data" must become
    // "launch/rel/data" under the root and not a folder inside the user folder.
    void relativeDataDirectory()
    {
        ProbeRun run;
        run.arguments << QStringLiteral("-d") << QStringLiteral("rel/data");
        run.run();
        checkReachedLoop(run);
        const QString data = run.path(QStringLiteral("launch/rel/data"));
        QCOMPARE(run.report.value(QLatin1String("dataDirectory")).toString(), data);
        QVERIFY(QFile::exists(data + QStringLiteral("/ustawienia.json")));
        QVERIFY(QFileInfo(data + QStringLiteral("/cache")).isDir());
        QVERIFY(!QFile::exists(run.userFolder() + QStringLiteral("/rel")));
    }

    // An empty value after -d must act as if the option had been left out, and not as the current
    // folder or an error.
    void emptyDataDirectoryIsNotGiven()
    {
        ProbeRun run;
        run.arguments << QStringLiteral("-d") << QString();
        run.run();
        checkReachedLoop(run);
        QCOMPARE(run.report.value(QLatin1String("dataDirectory")).toString(), run.userFolder());
        QVERIFY(QFile::exists(run.userFolder() + QStringLiteral("/ustawienia.json")));
    }

    // An unusable data directory does not stop the start-up: the loop is reached, the failed save
    // is reported on the console, and the file in the way keeps its content.
    void dataDirectoryThatIsAFile()
    {
        ProbeRun run;
        const QString file = run.path(QStringLiteral("plain-file"));
        QVERIFY(testkit::writeWholeFile(file, "not a folder"));
        run.arguments << QStringLiteral("-d") << file;
        run.run();
        checkReachedLoop(run);
        QVERIFY(run.errText().contains(QStringLiteral("Cannot save to: ") + file + QStringLiteral("/ustawienia.json")));
        QCOMPARE(testkit::readWholeFile(file), QByteArray("not a folder"));
    }

    void userFolderCannotBeMade()
    {
        ProbeRun run;
        const QString notAFolder = run.path(QStringLiteral("xdg-data-file"));
        QVERIFY(testkit::writeWholeFile(notAFolder, "x"));
        // Qt takes the per-user data folder from XDG_DATA_HOME. No folder can be made below a
        // plain file, whatever rights the user running the tests has.
        run.environment.insert(QStringLiteral("XDG_DATA_HOME"), notAFolder);
        // A wrong option that would be reported if the command line were read. Its absence from
        // the console shows that the folder check comes first; commandLine shows the message it
        // would otherwise cause.
        run.arguments << QStringLiteral("--bogus");
        run.run();
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.report.value(QLatin1String("result")).toInt(), 1);
        QVERIFY(!run.report.value(QLatin1String("reachedLoop")).toBool());
        // Exactly one message box is expected, and the report holds its icon, title and text for
        // comparison.
        const QJsonArray prompts = run.report.value(QLatin1String("prompts")).toArray();
        QCOMPARE(prompts.size(), 1);
        const QJsonObject box = prompts.first().toObject();
        QCOMPARE(box.value(QLatin1String("icon")).toInt(), int(QMessageBox::Critical));
        QCOMPARE(box.value(QLatin1String("title")).toString(), QStringLiteral("Błąd"));
        QCOMPARE(box.value(QLatin1String("text")).toString(),
                 QStringLiteral("Nie można utworzyć katalogu danych aplikacji '%1/TRAVEK/TRAVEK KEL'. Aplikacja "
                                "zostanie zakończona.")
                     .arg(notAFolder));
        QVERIFY(run.errText().contains(QStringLiteral("[MASTER] Cannot create application data path")));
        QVERIFY(!run.errText().contains(QStringLiteral("bogus"))); // the command line was never parsed
        // The program must give up before it changes the current folder, and the check on the
        // launch folder below shows that it left nothing there.
        QCOMPARE(run.report.value(QLatin1String("currentFolder")).toString(), run.workingFolder);
        QCOMPARE(run.report.value(QLatin1String("trap")).toArray(), QJsonArray());
        QCOMPARE(QDir(run.workingFolder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    void temporaryFilesGoAtExit()
    {
        ProbeRun run;
        const QString existing = run.path(QStringLiteral("kel_report_a1B2c3.pdf"));
        const QString missing = run.path(QStringLiteral("kel_report_XXXXXX.pdf"));
        QVERIFY(testkit::writeWholeFile(existing, "%PDF-1.4\n"));
        // The two paths are passed as one value joined by a colon. One file exists and one does
        // not, so a single run covers both the removal and the missing file.
        run.environment.insert(QStringLiteral("R7_PROBE_TEMPFILES"), existing + QLatin1Char(':') + missing);
        run.run();
        checkReachedLoop(run);
        QVERIFY(!QFile::exists(existing));
        // The missing file must be passed over in silence: a complaint naming either file would
        // contain this part of the name.
        QVERIFY(!run.errText().contains(QStringLiteral("kel_report_")));
    }

    void commandLine_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("text");
        QTest::newRow("--help") << QStringLiteral("--help") << 0 << QStringLiteral("Data directory location.");
        QTest::newRow("--bogus") << QStringLiteral("--bogus") << 1 << QStringLiteral("bogus");
    }

    // Does not call checkReachedLoop, because here the expected result is the exit code and the
    // printed text, and one of the rows expects code 1.
    void commandLine()
    {
        QFETCH(QString, argument);
        QFETCH(int, exitCode);
        QFETCH(QString, text);
        ProbeRun run;
        run.arguments << argument;
        run.run();
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, exitCode);
        // Both streams are searched together, so the test does not depend on which one carries the
        // text.
        QVERIFY2(QString::fromUtf8(run.out + run.err).contains(text), qPrintable(failureText(run)));
    }

    void crashLeavesADump()
    {
#ifdef R7_SANITIZED_BUILD
        // QSKIP leaves the test here, as the checks below need the program's own crash handling to
        // be in charge.
        QSKIP("sanitizers install their own crash handlers");
#endif
        ProbeRun run;
        const QString data = run.path(QStringLiteral("elsewhere"));
        run.arguments << QStringLiteral("-d") << data;
        run.environment.insert(QStringLiteral("R7_PROBE_CRASH"), QStringLiteral("1"));
        run.run();
        QCOMPARE(run.exitStatus, QProcess::CrashExit);
        // On Unix QProcess gives the signal number as the exit code of a crashed child. The crash
        // writer must therefore let the process die of the original signal after writing the dump,
        // and not end it with an ordinary exit.
        QCOMPARE(run.exitCode, int(SIGSEGV));
        QVERIFY(run.errText().contains(QStringLiteral("Blad krytyczny aplikacji (exception):")));
        const QStringList dumps = QDir(run.userFolder() + QStringLiteral("/logs"))
                                      .entryList({QStringLiteral("kel_*.dmp")}, QDir::Files);
        QCOMPARE(dumps.size(), 1);
        // Unlike the log file's name, this one has a space between date and time and no PID, as in
        // "kel_2020-03-24 16-50-20.dmp".
        QVERIFY(QRegularExpression(QStringLiteral("^kel_\\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\.dmp$"))
                    .match(dumps.first())
                    .hasMatch());
        // The data directory was moved with -d, but the dump has to stay with the logs in the
        // per-user folder.
        QVERIFY(!QFile::exists(data + QStringLiteral("/logs")));
    }

    void liberationMonoFromTheLibrary()
    {
        ProbeRun run;
        // Fontconfig reads this file in place of the system's configuration, so the outcome does
        // not hang on the fonts installed on the machine.
        run.environment.insert(QStringLiteral("FONTCONFIG_FILE"),
                               testkit::sourceDir() + QStringLiteral("/shdata/tests/data/fonts-dejavu-only.conf"));
        // Needed to make the message visible: without "debug.ini" the start-up lines do not reach
        // the console, as withoutDebugIni shows.
        run.writeUserFile(QStringLiteral("debug.ini"), QByteArray());
        run.run();
        checkReachedLoop(run);
        QVERIFY(run.errText().contains(QStringLiteral("Pushed missing Liberation Mono Fonts")));
    }

    // The names of the organisation, the application and the splash must fall back to the
    // defaults, while the product name is reported as empty.
    void nullArguments()
    {
        ProbeRun run;
        run.environment.insert(QStringLiteral("R7_PROBE_NULLS"), QStringLiteral("1"));
        run.writeUserFile(QStringLiteral("debug.ini"), QByteArray());
        run.run();
        checkReachedLoop(run);
        QCOMPARE(run.report.value(QLatin1String("organisation")).toString(), QStringLiteral("TRAVEK"));
        QCOMPARE(run.report.value(QLatin1String("application")).toString(), QStringLiteral("TRAVEK KEL"));
        QCOMPARE(run.report.value(QLatin1String("productName")).toString(), QString());
        QCOMPARE(run.report.value(QLatin1String("splash")).toString(), QStringLiteral("travek"));
        // The two spaces are what remains when the build text is empty: one follows the colon and
        // the other stands before the line break.
        QVERIFY(run.logText(run.userFolder()).contains(QStringLiteral("Restarted logging:  \nDB Version: 9")));
    }
};

// A test without a GUI application is enough, as the windows belong to the child processes and
// QMessageBox serves here only for the value of its icon. The .moc file has to be included after
// the class, because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(StartupTest)
#include "tst_startup.moc"
