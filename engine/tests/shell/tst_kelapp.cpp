// The application object: edition names from the launcher's record, the
// accessors other work relies on, the logging rules of loggingEnable (with
// the "debugnofile" switch that keeps file logging off for the whole run), and
// the splash that neither keeps the program alive nor outlives its time.
#include "CGlobalDebugFileHandler.h"
#include "MainWindow.h"
#include "R7FileVersion.h"
#include "R7KELDiskCache.h"
#include "R7KelApp.h"
#include "R7KelAppTestMain.h"
#include "R7Log.h"
#include "R7Settings.h"

#include <QDir>
#include <QPointer>
#include <QSplashScreen>
#include <QTemporaryDir>
#include <QTimer>

namespace {

R7KelApp *app()
{
    return r7guitest::kelApp();
}

const char kRestarted[] = "Restarted logging: test-rev\nData: Tue Mar 24 16:50:20 2020\nTag: tag_test \nDB Version: 9";

// A sink of its own for one case: ready, console-only, at a level nothing
// sets by accident.
CGlobalDebugFileHandler &freshSink(bool fileLoggingOn)
{
    CGlobalDebugFileHandler::GlobalInitialize();
    CGlobalDebugFileHandler &sink = *CGlobalDebugFileHandler::instance();
    QMap<QString, QString> sources{{QStringLiteral("main.cpp"), QStringLiteral("main")}};
    sink.InitializeHashes(sources);
    sink.setConsoleOutStatus(0);
    sink.SetLogLevel(55);
    sink.suppressFileLogging(!fileLoggingOn);
    return sink;
}

QSplashScreen *splashScreen()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *splash = qobject_cast<QSplashScreen *>(w))
            return splash;
    }
    return nullptr;
}

MainWindow *mainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<MainWindow *>(w))
            return window;
    }
    return nullptr;
}

} // namespace

class KelAppTest : public R7GuiTestCase
{
    Q_OBJECT
private:
    void cleanupEach() override { r7guitest::restoreKelApp(); }

private slots:
    void brandNames_data()
    {
        QTest::addColumn<QByteArray>("product");
        QTest::addColumn<QString>("application");
        QTest::addColumn<QString>("organisation");
        QTest::newRow("empty") << QByteArray("") << QStringLiteral("TRAVEK KEL") << QStringLiteral("TRAVEK");
        QTest::newRow("maker") << QByteArray("TRAVEK KEL") << QStringLiteral("TRAVEK KEL") << QStringLiteral("TRAVEK");
        // The maker's word is matched case-sensitively.
        QTest::newRow("mixed case") << QByteArray("Travek KEL") << QStringLiteral("BRENZ KEL") << QStringLiteral("BRENZ");
        QTest::newRow("branded") << QByteArray("BRENZ KEL") << QStringLiteral("BRENZ KEL") << QStringLiteral("BRENZ");
    }

    void brandNames()
    {
        QFETCH(QByteArray, product);
        QFETCH(QString, application);
        QFETCH(QString, organisation);
        R7FileVersion version
            = R7FileVersion::fromBlockText("ProductName=" + product + "\nProductVersion=1.0\nFileVersion=1.0.0.0\n");
        QCOMPARE(version.getProductName(), QString::fromUtf8(product));
        app()->setBrandNames(&version);
        QCOMPARE(app()->versionInfo(), &version);
        QCOMPARE(QCoreApplication::applicationName(), application);
        QCOMPARE(QCoreApplication::organizationName(), organisation);
    }

    void nullRecordStandsForAnEmptyOne()
    {
        R7FileVersion branded = R7FileVersion::fromBlockText(
            QByteArrayLiteral("ProductName=BRENZ KEL\nProductVersion=2.0\nFileVersion=2.0.0.0\n"));
        app()->setBrandNames(&branded);
        app()->setBrandNames(nullptr);
        QVERIFY(app()->versionInfo());
        QCOMPARE(app()->versionInfo()->getProductName(), QString());
        QCOMPARE(app()->versionInfo()->productVersion().major, quint16(0));
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("TRAVEK"));
    }

    void accessors()
    {
        QCOMPARE(app()->architectureBits(), QStringLiteral("64"));
        QVERIFY(app()->protectedMemoryOnly());
        QCOMPARE(app()->dataDirectory(), environment().dataHome() + QStringLiteral("/data"));
        QCOMPARE(app()->buildText(true), QString::fromLatin1(r7guitest::kTestBuildShort));
        QCOMPARE(app()->buildText(false), QString::fromLatin1(r7guitest::kTestBuildLong));
        QCOMPARE(app()->settings().filePath(), environment().dataHome() + QStringLiteral("/data/ustawienia.json"));
        QVERIFY(!app()->settings().maintainer());
        QVERIFY(app()->diskCache());
        QCOMPARE(app()->diskCache()->parent(), app());
        QCOMPARE(app()->diskCache()->dataPath(), app()->dataDirectory());
        QVERIFY(QFileInfo(app()->dataDirectory() + QStringLiteral("/cache")).isDir());
        // The types workers hand to the main window travel queued.
        QVERIFY(QMetaType::type("R7KELArchiveTracker") != QMetaType::UnknownType);
        app()->setBuildTextCallback(nullptr);
        QCOMPARE(app()->buildText(true), QString());
        QCOMPARE(app()->buildText(false), QString());
    }

    void loggingEnable_data()
    {
        QTest::addColumn<bool>("tracing");   // "sledzenie_wlaczone" of the settings
        QTest::addColumn<int>("startLevel"); // "debuglevel"; -1: no "debug.ini"
        QTest::addColumn<bool>("fileOn");    // file logging before the call
        QTest::addColumn<bool>("noFile");    // "debugnofile"
        QTest::addColumn<bool>("suppressed");
        QTest::addColumn<int>("level");      // 55: left as it was
        QTest::addColumn<bool>("restarted"); // a new log file with the restart line
        auto row = [](const char *name, bool tracing, int startLevel, bool fileOn, bool noFile, bool suppressed,
                      int level, bool restarted) {
            QTest::newRow(name) << tracing << startLevel << fileOn << noFile << suppressed << level << restarted;
        };
        // No "debug.ini" and tracing off: file logging stops, nothing else.
        row("off, no ini, file off", false, -1, false, false, true, 55, false);
        row("off, no ini, file on", false, -1, true, false, true, 55, false);
        row("off, no ini, file off, nofile", false, -1, false, true, true, 55, false);
        row("off, no ini, file on, nofile", false, -1, true, true, true, 55, false);
        // "debug.ini" levels win over the settings' trace level (7).
        row("off, ini 0, file off", false, 0, false, false, false, 0, true);
        row("off, ini 0, file on", false, 0, true, false, false, 0, false);
        row("off, ini 0, file off, nofile", false, 0, false, true, true, 0, false);
        row("off, ini 0, file on, nofile", false, 0, true, true, false, 0, false);
        row("off, ini 99, file off", false, 99, false, false, false, 99, true);
        row("off, ini 99, file on", false, 99, true, false, false, 99, false);
        row("off, ini 99, file off, nofile", false, 99, false, true, true, 99, false);
        row("off, ini 99, file on, nofile", false, 99, true, true, false, 99, false);
        // Tracing on: the settings' level without "debug.ini".
        row("on, no ini, file off", true, -1, false, false, false, 7, true);
        row("on, no ini, file on", true, -1, true, false, false, 7, false);
        row("on, no ini, file off, nofile", true, -1, false, true, true, 7, false);
        row("on, no ini, file on, nofile", true, -1, true, true, false, 7, false);
        row("on, ini 0, file off", true, 0, false, false, false, 0, true);
        row("on, ini 0, file on", true, 0, true, false, false, 0, false);
        row("on, ini 0, file off, nofile", true, 0, false, true, true, 0, false);
        row("on, ini 0, file on, nofile", true, 0, true, true, false, 0, false);
        row("on, ini 99, file off", true, 99, false, false, false, 99, true);
        row("on, ini 99, file on", true, 99, true, false, false, 99, false);
        row("on, ini 99, file off, nofile", true, 99, false, true, true, 99, false);
        row("on, ini 99, file on, nofile", true, 99, true, true, false, 99, false);
    }

    void loggingEnable()
    {
        QFETCH(bool, tracing);
        QFETCH(int, startLevel);
        QFETCH(bool, fileOn);
        QFETCH(bool, noFile);
        QFETCH(bool, suppressed);
        QFETCH(int, level);
        QFETCH(bool, restarted);

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder.path()));
        QVERIFY(QDir().mkdir(QStringLiteral("logs")));
        CGlobalDebugFileHandler &sink = freshSink(fileOn);
        R7Settings &settings = app()->settings();
        settings.setTracingEnabled(tracing);
        settings.setTraceLevel(7);
        app()->setDebugLevel(startLevel);
        app()->setDebugNoFile(noFile);

        // Twice, as the settings dialog calls it again: the second call never
        // opens another file, and never the first one when "debugnofile" says no.
        app()->loggingEnable();
        app()->loggingEnable();
        const bool gotSuppressed = sink.fileLoggingSuppressed();
        const bool levelOk = CGlobalDebugFileHandler::Enough(level) && !CGlobalDebugFileHandler::Enough(level + 1);
        sink.flushLogs();
        const QStringList files = QDir(folder.filePath(QStringLiteral("logs"))).entryList(QDir::Files);
        QString text;
        if (!files.isEmpty()) {
            QFile file(folder.filePath(QStringLiteral("logs/") + files.first()));
            QVERIFY(file.open(QIODevice::ReadOnly));
            text = QString::fromUtf8(file.readAll());
        }

        app()->setDebugLevel(-1);
        app()->setDebugNoFile(false);
        settings.setTracingEnabled(false);
        CGlobalDebugFileHandler &console = freshSink(false); // back to the harness's console-only log
        console.SetLogLevel(0);
        console.setConsoleOutStatus(1);
        QVERIFY(QDir::setCurrent(previous));

        QCOMPARE(gotSuppressed, suppressed);
        QVERIFY2(levelOk, qPrintable(QStringLiteral("expected level %1").arg(level)));
        QCOMPARE(files.size(), restarted ? 1 : 0);
        if (restarted) {
            QVERIFY(text.contains(QStringLiteral("-------------------------------NEW RUN---")));
            QVERIFY(text.contains(QString::fromLatin1(kRestarted)));
            QCOMPARE(text.count(QStringLiteral("Restarted logging: ")), 1);
        }
    }

    // Last: it makes the application's windows.
    void splashAndMainWindow()
    {
        QSignalSpy lastClosed(app(), &QGuiApplication::lastWindowClosed);
        app()->prepareWindows();
        QPointer<QSplashScreen> splash = splashScreen();
        QVERIFY(splash);
        QVERIFY(splash->isVisible());
        QVERIFY(splash->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(splash->message(), QStringLiteral("Ładowanie aplikacji ..."));
        QCOMPARE(splash->pixmap().toImage(), QPixmap(QStringLiteral(":/images/logosplash.png")).toImage());
        saveArtefact(splash, QStringLiteral("splash"));
        MainWindow *window = mainWindow();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QVERIFY(!window->parent());
        // Set up after it was shown: no stored placement gives the minimum
        // size, and the documents page is current.
        QCOMPARE(window->size(), window->minimumSize());
        QCOMPARE(window->findChild<QWidget *>(QStringLiteral("m_stack"))->property("currentIndex").toInt(), 0);

        prompts().answerMessage(QMessageBox::Yes, QStringLiteral("Pytanie"));
        // Closed while the splash is still up, the window is the last one:
        // the event loop ends at once, the splash keeps nothing running.
        QTimer::singleShot(0, window, [window] { window->close(); });
        bool forced = false;
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, [&forced] {
            forced = true;
            QCoreApplication::exit(2);
        });
        guard.start(1000);
        R7KelApp *application = app();
        QCOMPARE(application->exec(), 0);
        QVERIFY(!forced);
        QVERIFY(splash);
        QCOMPARE(lastClosed.count(), 1);
        // Quitting saved the settings.
        QVERIFY(QFile::exists(app()->settings().filePath()));

        // The splash goes by itself after its time.
        QTRY_VERIFY_WITH_TIMEOUT(splash.isNull(), 10000);
    }
};

R7_KELAPP_TEST_MAIN(KelAppTest)
#include "tst_kelapp.moc"
