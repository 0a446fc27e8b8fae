/*
 * Starts a child program once per data row, lets it end in the way the row names, and checks its
 * exit status, its standard error and the report file in a temporary folder. The expected code
 * drives the checks: with one, standard error must carry the report line exactly once; without
 * one, neither line nor file may appear. When a file is expected, its name, time, permissions and
 * contents are checked in turn. Each row has a fresh folder, so a file found there comes from that
 * row's child.
 */
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC defines these macros itself; the branch below asks through Clang's __has_feature instead.
#define R7_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The test is nested because a compiler without __has_feature could not parse the call if it
// shared one condition with defined().
#define R7_SANITIZED_BUILD 1
#endif
#endif

// Runs the crashing child program and checks what it leaves behind. TZ is
// pinned by CTest, so the child's and this process's local times agree.
class DumpGeneratorTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
#ifdef R7_SANITIZED_BUILD
        // A skip in initTestCase() skips all test functions, not just this one.
        QSKIP("sanitizers install their own crash handlers");
#endif
        QVERIFY(QFile::exists(childPath()));
    }

    void crashes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("crashes");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("signalName");
        QTest::addColumn<bool>("folderExists");

        QTest::newRow("null pointer") << "null" << true << "C0000005" << "SIGSEGV" << true;
        QTest::newRow("abort") << "abort" << true << "40000015" << "SIGABRT" << true;
        QTest::newRow("division by zero") << "divzero" << true << "C0000094" << "SIGFPE" << true;
        QTest::newRow("stack overflow") << "overflow" << true << "C0000005" << "SIGSEGV" << true;
        // The process still crashes, but with no handler left nothing may be reported.
        QTest::newRow("handler removed") << "unset" << true << "" << "" << true;
        // The report line still has to reach standard error although no file can be created. The
        // signal name stays empty because the test returns before using it.
        QTest::newRow("missing folder") << "nofolder" << true << "C0000005" << "" << false;
        QTest::newRow("threads crash together") << "threads" << true << "C0000005" << "SIGSEGV" << true;
        QTest::newRow("no crash") << "exit" << false << "" << "" << true;
    }

    void crashes()
    {
        QFETCH(QString, mode);
        QFETCH(bool, crashes);
        QFETCH(QString, code);
        QFETCH(QString, signalName);
        QFETCH(bool, folderExists);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString prefix = folderExists ? dir.filePath(QStringLiteral("kel_"))
                                            : dir.filePath(QStringLiteral("missing/kel_"));

        const QDateTime started = QDateTime::currentDateTime();
        QProcess child;
        child.start(childPath(), { mode, prefix });
        QVERIFY(child.waitForFinished(30000));
        const QDateTime finished = QDateTime::currentDateTime();
        const QByteArray stdErr = child.readAllStandardError();

        QCOMPARE(child.exitStatus(), crashes ? QProcess::CrashExit : QProcess::NormalExit);
        const QByteArray message = "Blad krytyczny aplikacji (exception):" + code.toLatin1() + "\n";
        if (code.isEmpty())
            QVERIFY2(!stdErr.contains("Blad krytyczny"), stdErr.constData());
        else
            QVERIFY2(stdErr.count(message) == 1, stdErr.constData()); // one report, whatever crashed

        const QStringList files = QDir(dir.path()).entryList(QDir::Files);
        if (code.isEmpty() || !folderExists) {
            QVERIFY2(files.isEmpty(), qPrintable(files.join(QLatin1Char(' '))));
            return;
        }
        QCOMPARE(files.size(), 1);
        const QRegularExpressionMatch match
            = QRegularExpression(QStringLiteral("^kel_(\\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d)\\.dmp$"))
                  .match(files.first());
        QVERIFY2(match.hasMatch(), qPrintable(files.first()));

        const QDateTime named = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd HH-mm-ss"));
        QVERIFY(named.isValid());
        // The name holds whole seconds, so it may lie slightly before started: a start at
        // 12:00:05.8 and a name of 12-00-05 differ by 0.8 s, which secsTo() cuts to 0. Two seconds
        // are allowed at either end.
        QVERIFY2(named.secsTo(started) <= 2 && finished.secsTo(named) <= 2, qPrintable(match.captured(1)));

        const QString path = dir.filePath(files.first());
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        // The mask drops the file type and keeps the permission bits, including set-user-ID and
        // sticky. Only the owner may read or write the report.
        QCOMPARE(info.st_mode & 07777, mode_t(0600));

        QFile report(path);
        QVERIFY(report.open(QIODevice::ReadOnly));
        const QByteArray content = report.readAll();
        QVERIFY(content.startsWith(message));
        QCOMPARE(content.count("Blad krytyczny"), 1); // threads crashing together write one report
        QVERIFY(content.contains("signal: "));
        QVERIFY(content.contains("(" + signalName.toLatin1() + ")"));
        QVERIFY(content.contains("\nbacktrace:\n"));
        QVERIFY(content.contains("\nmemory map:\n"));
        QVERIFY(content.contains("crashchild")); // the maps name the program
    }

private:
    static QString childPath() { return QCoreApplication::applicationDirPath() + QStringLiteral("/crashchild"); }
};

QTEST_GUILESS_MAIN(DumpGeneratorTest)
#include "tst_dumpgenerator.moc"
