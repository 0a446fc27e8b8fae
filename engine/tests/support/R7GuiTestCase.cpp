#include "R7GuiTestCase.h"

#include "R7QtMessageTrap.h"
#include "R7ScriptedPrompts.h"
#include "R7TestEnvironment.h"
#include "R7Xvfb.h"
#include "WaiterDialog.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPixmap>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

const int kDefaultWatchdogSeconds = 30;

// The schemes whose URLs the desktop would open; every one is caught.
const char *const kUrlSchemes[] = {"file", "http", "https", "mailto"};

// Set by runGuiTest for the life of the test object.
struct Harness
{
    R7TestEnvironment *environment = nullptr;
    R7QtMessageTrap *messages = nullptr;
    R7ScriptedPrompts *prompts = nullptr;
};
Harness g_harness;

bool isStandardDialog(const QObject *o)
{
    return o->inherits("QMessageBox") || o->inherits("QFileDialog") || o->inherits("QInputDialog")
        || o->inherits("QColorDialog") || o->inherits("QFontDialog");
}

QString describe(const QWidget *w)
{
    QString text = QStringLiteral("%1 \"%2\" (%3)").arg(QLatin1String(w->metaObject()->className()),
                                                      w->objectName(), w->windowTitle());
    if (const auto *box = qobject_cast<const QMessageBox *>(w))
        text += QStringLiteral(": ") + box->text();
    return text;
}

} // namespace

namespace r7guitest {

// Watches the whole application for what must not happen in a test: standard
// dialogs shown past the prompt seam, URLs handed to the desktop, and modal
// dialogs left running.
class Guard : public QObject
{
    Q_OBJECT
public:
    Guard()
    {
        m_watchdog.setSingleShot(true);
        connect(&m_watchdog, &QTimer::timeout, this, &Guard::endModalDialogs);
        qApp->installEventFilter(this);
        for (const char *scheme : kUrlSchemes)
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "urlPastSeam");
    }
    ~Guard() override
    {
        for (const char *scheme : kUrlSchemes)
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
        qApp->removeEventFilter(this);
    }

    void startWatchdog(int seconds)
    {
        m_seconds = seconds;
        m_watchdog.start(seconds * 1000);
    }
    void stopWatchdog() { m_watchdog.stop(); }

    QStringList takeReports()
    {
        QStringList reports = m_reports;
        m_reports.clear();
        return reports;
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType() && isStandardDialog(watched)
            && !watched->property(R7UserPrompts::throughSeamProperty).toBool()) {
            m_reports << QStringLiteral("standard dialog shown past the prompt seam, rejected: ")
                    + describe(static_cast<QWidget *>(watched));
            // Queued, so the dialog's own exec() loop ends it right away.
            QMetaObject::invokeMethod(watched, "reject", Qt::QueuedConnection);
        }
        return false;
    }

public slots:
    void urlPastSeam(const QUrl &url)
    {
        m_reports << QStringLiteral("URL opened past the prompt seam: ") + url.toString();
    }

private:
    void endModalDialogs()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QDialog *>(w);
            if (!dialog || !dialog->isVisible() || (!dialog->isModal() && dialog->windowModality() == Qt::NonModal))
                continue;
            // A background job's waiting dialog is shown, never run with
            // exec(): it holds nothing up. The test waits for the job itself,
            // as long as the job takes on a busy machine; ending the dialog
            // would only cut that wait short.
            if (qobject_cast<WaiterDialog *>(dialog))
                continue;
            m_reports << QStringLiteral("modal dialog still open after %1 s, rejected: %2")
                             .arg(m_seconds)
                             .arg(describe(dialog));
            dialog->reject();
        }
    }

    QTimer m_watchdog;
    int m_seconds = kDefaultWatchdogSeconds;
    QStringList m_reports;
};

} // namespace r7guitest

struct R7GuiTestCase::Private
{
    std::unique_ptr<r7guitest::Guard> guard;
};

R7GuiTestCase::R7GuiTestCase(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
}

R7GuiTestCase::~R7GuiTestCase() = default;

R7TestEnvironment &R7GuiTestCase::environment() const
{
    return *g_harness.environment;
}

R7QtMessageTrap &R7GuiTestCase::messages() const
{
    return *g_harness.messages;
}

R7ScriptedPrompts &R7GuiTestCase::prompts() const
{
    return *g_harness.prompts;
}

QString R7GuiTestCase::saveArtefact(QWidget *widget, const QString &name)
{
    QString root = qEnvironmentVariable("R7_ARTEFACT_DIR");
    if (root.isEmpty())
        root = QDir::currentPath() + QStringLiteral("/artefacts");
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    const QString folder = root + QLatin1Char('/') + program;
    const QString path = QStringLiteral("%1/%2-%3.png").arg(folder, QLatin1String(QTest::currentTestFunction()), name);
    if (!widget || !QDir().mkpath(folder) || !widget->grab().save(path, "PNG")) {
        qWarning("saveArtefact: cannot write %s", qPrintable(path));
        return QString();
    }
    return path;
}

void R7GuiTestCase::setModalWatchdog(int seconds)
{
    d->guard->startWatchdog(seconds);
}

QStringList R7GuiTestCase::takeGuardReports()
{
    return d->guard->takeReports();
}

void R7GuiTestCase::initTestCase()
{
    // QtTest installed its own handler when qExec started; go back in front
    // of it, keeping what was recorded while the application was built.
    messages().install();
    const QStringList early = messages().takeUnexpected();
    if (!early.isEmpty())
        QFAIL(qPrintable(QStringLiteral("before the first test:\n") + early.join(QLatin1Char('\n'))));
    d->guard = std::make_unique<r7guitest::Guard>();
    initCase();
}

void R7GuiTestCase::init()
{
    prompts().clear();
    d->guard->startWatchdog(kDefaultWatchdogSeconds);
    initEach();
}

void R7GuiTestCase::cleanup()
{
    cleanupEach();
    d->guard->stopWatchdog();
    QStringList failures;
    if (!messages().isInstalled()) {
        failures << QStringLiteral("the Qt message trap was replaced as the message handler");
        messages().install();
    }
    failures << messages().takeUnexpected() << prompts().takeFailures() << d->guard->takeReports();
    prompts().clear();
    if (!failures.isEmpty())
        QFAIL(qPrintable(failures.join(QLatin1Char('\n'))));
}

void R7GuiTestCase::cleanupTestCase()
{
    cleanupCase();
    d->guard.reset();
    messages().uninstall();
}

namespace r7guitest {

QString refusalFor(const QObject &test)
{
    static const char *const hidden[] = {"initTestCase()", "init()", "cleanup()", "cleanupTestCase()"};
    QStringList found;
    for (const QMetaObject *mo = test.metaObject(); mo && mo != &R7GuiTestCase::staticMetaObject;
         mo = mo->superClass()) {
        for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
            const QByteArray signature = mo->method(i).methodSignature();
            for (const char *name : hidden) {
                if (signature == name)
                    found << QStringLiteral("%1 declares %2; use the R7GuiTestCase hooks instead")
                                 .arg(QLatin1String(mo->className()), QLatin1String(name));
            }
        }
    }
    return found.join(QLatin1Char('\n'));
}

int runGuiTest(int argc, char **argv, const std::function<std::unique_ptr<R7GuiTestCase>()> &make,
               const AppHooks &hooks)
{
    // A test that needs a screen larger than the offscreen one runs itself
    // again on an X server with a screen of R7_XVFB_SCREEN ("1920x1200").
    const QByteArray screen = qgetenv("R7_XVFB_SCREEN");
    if (!screen.isEmpty() && !r7xvfb::isChild()) {
        const QList<QByteArray> size = screen.split('x');
        QStringList arguments;
        for (int i = 1; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        // Ended a little before the test's own time-out (CTest's, which
        // r7_add_test hands QtTest), so that nothing of it outlives the test.
        const int testMs = qEnvironmentVariableIntValue("QTEST_FUNCTION_TIMEOUT");
        const int limit = testMs > 0 ? qMax(60, testMs / 1000 - 10) : 1200;
        const int code = r7xvfb::run(QSize(size.value(0).toInt(), size.value(1).toInt()),
                                     QFile::decodeName(argv[0]), arguments, {}, QString(), limit);
        if (code < 0)
            std::fprintf(stderr, "Widget test: the run on an X server of its own failed or took longer than %d s\n",
                         limit);
        return code < 0 ? 1 : code;
    }
    R7TestEnvironment environment;
    if (!environment.isReady()) {
        std::fprintf(stderr, "Widget test refused: %s\n", qPrintable(environment.problem()));
        return 1;
    }
    R7QtMessageTrap messages;
    messages.install(); // also catches what the application prints while it is built

    std::unique_ptr<QApplication> app = hooks.make ? hooks.make(argc, argv)
                                                   : std::make_unique<QApplication>(argc, argv);
    app->setAttribute(Qt::AA_Use96Dpi, true);
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    R7ScriptedPrompts prompts;
    R7UserPrompts *previous = R7UserPrompts::install(&prompts);
    g_harness = {&environment, &messages, &prompts};
    if (hooks.prepare)
        hooks.prepare(*app);

    int result = 1;
    {
        std::unique_ptr<R7GuiTestCase> test = make();
        const QString refusal = refusalFor(*test);
        if (!refusal.isEmpty())
            std::fprintf(stderr, "Widget test refused:\n%s\n", qPrintable(refusal));
        else
            result = QTest::qExec(test.get(), argc, argv);
    }
    g_harness = {};
    R7UserPrompts::install(previous);
    return result;
}

} // namespace r7guitest

#include "R7GuiTestCase.moc"
