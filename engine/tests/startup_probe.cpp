// A test-only launcher: runs the program's real start-up through runApp and
// reports what it saw as JSON. runApp parses the command line itself, so the
// probe is steered by the environment:
//   R7_PROBE_REPORT=<file>     write the report there after runApp returns
//   R7_PROBE_TEMPFILES=<a>:<b> register these temporary files once the event loop runs
//   R7_PROBE_CRASH=1           raise SIGSEGV once the event loop runs (no core file)
//   R7_PROBE_NULLS=1           pass no build texts and no version record
// Once the event loop runs and the main window is shown and painted, the probe
// gathers its report and quits; it never closes the window.
#include "CGlobalDebugFileHandler.h"
#include "R7FileVersion.h"
#include "R7KelApp.h"
#include "R7KelAppTestMain.h"
#include "R7QtMessageTrap.h"
#include "R7Settings.h"
#include "R7UserPrompts.h"
#include "R7kengine.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSplashScreen>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <ctime>
#include <sys/resource.h>

namespace {

// The period of the probe's timer, and so the delay with which it notices the visible window.
const int kPollMilliseconds = 10;
// Without a paint event the report is gathered anyway after this long.
const int kPaintGraceMilliseconds = 3000;

// Milliseconds on a clock that does not jump when the system time is set: 12 s and 500000000 ns
// give 12500.0. Only differences between two readings have a meaning.
double monotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

// Answers each prompt at once without showing anything, so the start-up cannot stop at a dialog
// nobody will close. The records keep the order in which the prompts came.
class RecordingPrompts final : public R7UserPrompts
{
public:
    QJsonArray records;

    QMessageBox::StandardButton message(QWidget *, const Message &m) override
    {
        records.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("message")},
                                   {QStringLiteral("icon"), int(m.icon)},
                                   {QStringLiteral("title"), m.title},
                                   {QStringLiteral("text"), m.text}});
        return QMessageBox::Ok;
    }
    QString chooseFile(QWidget *, FileQuestion &q) override
    {
        records.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("file")}, {QStringLiteral("title"), q.caption}});
        // An empty name is the answer of a file dialog that was cancelled.
        return QString();
    }
    void openUrl(const QUrl &url, QObject *context, const Opened &done) override
    {
        records.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("url")}, {QStringLiteral("text"), url.toString()}});
        // The answer is queued, so done never runs inside openUrl itself. It is tied to the
        // context object: if that is destroyed first, Qt drops the call.
        if (done)
            QMetaObject::invokeMethod(context ? context : qApp, [done] { done(true); }, Qt::QueuedConnection);
    }
    int execDialog(QDialog &dialog) override
    {
        records.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("dialog")},
                                   {QStringLiteral("title"), dialog.windowTitle()}});
        // The dialog counts as accepted without having run, so its fields keep whatever the caller
        // put in them.
        return QDialog::Accepted;
    }
};

QWidget *topLevel(const char *objectName)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String(objectName))
            return w;
    }
    return nullptr;
}

// Tells the splash by its pixels. Hidden top-level widgets are searched too, so "none" means that
// the splash object no longer exists or was never made.
QString splashPicture()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *splash = qobject_cast<QSplashScreen *>(w);
        if (!splash)
            continue;
        const QImage shown = splash->pixmap().toImage();
        if (shown == QPixmap(QStringLiteral(":/images/logosplash.png")).toImage())
            return QStringLiteral("travek");
        if (shown == QPixmap(QStringLiteral(":/images/logosplashbrenz.png")).toImage())
            return QStringLiteral("brenz");
        return QStringLiteral("other");
    }
    return QStringLiteral("none");
}

QString sigpipeDisposition()
{
    // A null new action makes sigaction only read the current one, so looking does not change it.
    struct sigaction current{};
    ::sigaction(SIGPIPE, nullptr, &current);
    if (current.sa_handler == SIG_IGN)
        return QStringLiteral("ignored");
    return current.sa_handler == SIG_DFL ? QStringLiteral("default") : QStringLiteral("handled");
}

// Watches the start-up from inside the application: time stamps, and the
// moment the report can be gathered.
class Probe : public QObject
{
public:
    QJsonObject report;
    QJsonObject times;
    bool gathered = false;

    // Called both when the splash is shown and when the build text is asked for, since either may
    // come first or not at all. The first call starts the timer; later ones do nothing.
    void start()
    {
        if (m_timer >= 0)
            return;
        m_timer = startTimer(kPollMilliseconds);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QSplashScreen *>(watched)) {
            stamp("splashShown");
            start();
        } else if (event->type() == QEvent::Paint && watched->objectName() == QLatin1String("MainWindow")) {
            stamp("firstPaint");
        }
        // The probe only watches; returning true would keep the event from its receiver.
        return false;
    }

    void timerEvent(QTimerEvent *) override
    {
        // A processEvents call during the start-up can deliver a tick before exec() runs. quit()
        // would have no effect then, so the probe waits for a real event loop.
        if (gathered || QThread::currentThread()->loopLevel() == 0)
            return;
        QWidget *window = topLevel("MainWindow");
        if (!window || !window->isVisible())
            return;
        // Set on the first tick that finds the window visible; the grace period for the missing
        // paint counts from here. After it the report is gathered without a firstPaint time.
        if (m_visibleSince < 0)
            m_visibleSince = monotonicMs();
        if (!times.contains(QLatin1String("firstPaint")) && monotonicMs() - m_visibleSince < kPaintGraceMilliseconds)
            return;
        gathered = true;
        // m_timer keeps its old id, so a later start() does not set the timer going again.
        killTimer(m_timer);
        gather(window);
        // Comes after gather(), so the temporary files and the signal cannot affect what was
        // reported.
        actOnce();
        QCoreApplication::quit();
    }

public:
    // Keeps the first time for each name, so repaints and repeated calls leave it alone.
    void stamp(const char *name)
    {
        if (!times.contains(QLatin1String(name)))
            times.insert(QLatin1String(name), monotonicMs());
    }

private:
    void gather(QWidget *window)
    {
        // The cast is unchecked: it relies on runApp creating an R7KelApp as the application
        // object.
        auto *app = static_cast<R7KelApp *>(QCoreApplication::instance());
        QWidget *stack = window->findChild<QWidget *>(QStringLiteral("m_stack"));
        CGlobalDebugFileHandler *sink = CGlobalDebugFileHandler::instance();
        report.insert(QStringLiteral("reachedLoop"), true);
        report.insert(QStringLiteral("dataDirectory"), app->dataDirectory());
        report.insert(QStringLiteral("mainWindowVisible"), window->isVisible());
        // -1 tells a missing stack widget from one that shows page 0.
        report.insert(QStringLiteral("stackIndex"), stack ? stack->property("currentIndex").toInt() : -1);
        report.insert(QStringLiteral("splash"), splashPicture());
        // Looks up one of Qt's own texts. Without a loaded translation, translate() returns the
        // source text "Cancel".
        report.insert(QStringLiteral("cancel"), QCoreApplication::translate("QPlatformTheme", "Cancel"));
        report.insert(QStringLiteral("sigpipe"), sigpipeDisposition());
        report.insert(QStringLiteral("logFileName"), sink ? sink->logFileName() : QString());
        report.insert(QStringLiteral("fileLoggingSuppressed"), sink ? sink->fileLoggingSuppressed() : true);
        report.insert(QStringLiteral("maintainer"), app->settings().maintainer());
        report.insert(QStringLiteral("debugGraphics"), app->settings().debugGraphics());
        report.insert(QStringLiteral("settingsFile"), app->settings().filePath());
        report.insert(QStringLiteral("productName"), app->versionInfo()->getProductName());
    }

    void actOnce()
    {
        auto *app = static_cast<R7KelApp *>(QCoreApplication::instance());
        const QString temporary = qEnvironmentVariable("R7_PROBE_TEMPFILES");
        // "/tmp/a:/tmp/b" registers two files. An unset variable gives an empty string, which
        // SkipEmptyParts turns into no paths at all.
        for (const QString &path : temporary.split(QLatin1Char(':'), Qt::SkipEmptyParts))
            app->addTemporaryFile(path);
        if (qEnvironmentVariableIntValue("R7_PROBE_CRASH") == 1) {
            // A core limit of zero has to be in force before the signal is raised.
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            std::raise(SIGSEGV);
        }
    }

    int m_timer = -1;
    double m_visibleSince = -1;
};

Probe *g_probe = nullptr;

// Runs inside the application object's construction: from then on the probe
// sees every event of the start-up.
void watchApplication()
{
    // Has no parent, so it outlives the application object and main can read its results after
    // runApp returns.
    g_probe = new Probe;
    QCoreApplication::instance()->installEventFilter(g_probe);
}

// Handed to runApp as the source of the build text, which makes the call itself a mark in the
// start-up. It also starts the timer for a run that shows no splash.
QString probeBuildText(bool shortForm)
{
    if (g_probe) {
        g_probe->stamp("step19");
        g_probe->start();
    }
    return QString::fromLatin1(shortForm ? r7guitest::kTestBuildShort : r7guitest::kTestBuildLong);
}

} // namespace

int main(int argc, char **argv)
{
    const double mainTime = monotonicMs();
    R7QtMessageTrap trap;
    trap.install();
    RecordingPrompts prompts;
    R7UserPrompts::install(&prompts);
    // Must be registered before runApp, because Qt calls such routines while the application
    // object is being constructed.
    qAddPreRoutine(&watchApplication);

    R7FileVersion record;
    const bool nulls = qEnvironmentVariableIntValue("R7_PROBE_NULLS") == 1;
    const int result = nulls ? runApp(argc, argv, nullptr, nullptr) : runApp(argc, argv, &probeBuildText, &record);

    // g_probe is still null if runApp returned without creating an application; the report then
    // lacks "reachedLoop" but is written all the same.
    QJsonObject report = g_probe ? g_probe->report : QJsonObject();
    QJsonObject times = g_probe ? g_probe->times : QJsonObject();
    times.insert(QStringLiteral("main"), mainTime);
    report.insert(QStringLiteral("times"), times);
    report.insert(QStringLiteral("result"), result);
    report.insert(QStringLiteral("organisation"), QCoreApplication::organizationName());
    report.insert(QStringLiteral("application"), QCoreApplication::applicationName());
    report.insert(QStringLiteral("userFolder"), QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    report.insert(QStringLiteral("currentFolder"), QDir::currentPath());
    report.insert(QStringLiteral("prompts"), prompts.records);
    report.insert(QStringLiteral("trap"), QJsonArray::fromStringList(trap.takeUnexpected()));
    delete g_probe;
    g_probe = nullptr;
    // prompts lives on main's stack, so it is taken out before main returns.
    R7UserPrompts::install(nullptr);

    const QString path = qEnvironmentVariable("R7_PROBE_REPORT");
    if (!path.isEmpty()) {
        QFile out(path);
        // 99 replaces runApp's result when the report cannot be opened or written.
        if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(report).toJson()) < 0)
            return 99;
    }
    return result;
}
