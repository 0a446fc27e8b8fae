/*
 * Builds the application object and carries the second half of the start-up and the shutdown. The
 * launcher first hands in what the rest depends on: the version record fixes the edition names and
 * with them the log folder and the splash picture, the data folder locates settings and cache, and
 * the debug values steer logging. prepare() then sets up fonts, settings, cache and logging before
 * it shows the splash and the main window. When the event loop ends the settings are saved; the
 * destructor removes temporary files, splash and window.
 */
#include "R7KelApp.h"

#include "DialogScreenFit.h"
#include "MainWindow.h"
#include "R7FileVersion.h"
#include "R7KELArchiveTracker.h"
#include "R7KELDiskCache.h"
#include "R7Log.h"
#include "R7ProtMem.h"
#include "R7Settings.h"
#include "r7shdata.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QPointer>
#include <QScreen>
#include <QSplashScreen>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>
#include <QUuid>

namespace {

// Registered in this order. The JetBrains Mono files stand where the seven
// monospaced faces of the document fonts belong, and the tight italic Monoid
// joins them so every family the renderer asks for resolves.
const char *const kApplicationFonts[] = {
    ":/fonts/Go-Mono-Bold.ttf",
    ":/fonts/monoid-regular.ttf",
    ":/fonts/monoid-bold.ttf",
    ":/fonts/monoid-italic.ttf",
    ":/fonts/monoid-tight.ttf",
    ":/fonts/OpenSans-Regular.ttf",
    ":/fonts/OpenSans-Bold.ttf",
    ":/fonts/OpenSans-Light.ttf",
    ":/fonts/OpenSans-LightItalic.ttf",
    ":/fonts/OpenSans-BoldItalic.ttf",
    ":/fonts/OpenSans-ExtraBold.ttf",
    ":/fonts/OpenSans-ExtraBoldItalic.ttf",
    ":/fonts/OpenSans-SemiBoldItalic.ttf",
    ":/fonts/OpenSans-SemiBold.ttf",
    ":/fonts/OpenSans-Italic.ttf",
    ":/fonts/JetBrainsMono-Regular.ttf",
    ":/fonts/JetBrainsMono-Light.ttf",
    ":/fonts/JetBrainsMono-ExtraBold.ttf",
    ":/fonts/JetBrainsMono-Medium.ttf",
    ":/fonts/JetBrainsMono-Bold.ttf",
    ":/fonts/JetBrainsMono-ExtraLight.ttf",
    ":/fonts/JetBrainsMono-SemiBold.ttf",
    ":/fonts/monoid-italic-tight.ttf",
};

// The default report and document font, carried for systems without it.
const char *const kLiberationMono[] = {
    ":/fonts/LiberationMono-BoldItalic.ttf",
    ":/fonts/LiberationMono-Italic.ttf",
    ":/fonts/LiberationMono-Bold.ttf",
    ":/fonts/LiberationMono-Regular.ttf",
};

const int kSplashMilliseconds = 1500;

// Relative: the start-up made the per-user folder the current one, and the
// log file names the start-up reports stay short.
QString logsFolder()
{
    return QStringLiteral("logs");
}

} // namespace

struct R7KelApp::Private
{
    // An empty record stands in until (or instead of) the launcher's: no
    // product name, every number 0. Written out in full, so that making it
    // logs no failed read.
    R7FileVersion emptyRecord
        = R7FileVersion::fromBlockText(QByteArrayLiteral("ProductName=\nProductVersion=0\nFileVersion=0.0.0.0\n"));
    // Points into this same struct by default, which holds because the struct stays at one heap
    // address for its whole life.
    R7FileVersion *version = &emptyRecord;
    MainWindow *mainWindow = nullptr;
    R7KELDiskCache *diskCache = nullptr;
    R7Settings settings;
    QString dataDirectory;
    QStringList temporaryFiles;
    // Zero and above overrides the level from the settings; below zero leaves the choice to them.
    int debugLevel = -1;
    bool debugNoFile = false;
    R7BuildTextFunction buildText = nullptr;
    // Becomes null by itself when the splash deletes itself after its timer, so the destructor can
    // delete it in either case.
    QPointer<QSplashScreen> splash;
    QString connectionName; // braced QUuid, empty until the first use
};

R7KelApp::R7KelApp(int &argc, char **argv)
    : QApplication(argc, argv)
    , d(std::make_unique<Private>())
{
    connect(this, &QCoreApplication::aboutToQuit, this, &R7KelApp::cleanupOnQuit);
    registerAcquisitionMetaTypes();
    // A filter on the application object sees the events of all objects in the GUI thread, hence
    // dialogs need no registration of their own.
    installEventFilter(new DialogScreenFit(this));
}

R7KelApp::~R7KelApp()
{
    // The result of the removal is ignored: a path that was added twice or is already gone does no
    // harm.
    for (const QString &path : qAsConst(d->temporaryFiles))
        QFile::remove(path);
    // A run that ends before the splash's own timer would otherwise leave it.
    delete d->splash.data();
    // Widgets must go while the QApplication base still exists. The settings in d and the disk
    // cache, a child object, also outlive the window this way.
    delete d->mainWindow;
    d->mainWindow = nullptr;
}

R7KelApp *R7KelApp::current()
{
    return qobject_cast<R7KelApp *>(QCoreApplication::instance());
}

void R7KelApp::setBuildTextCallback(R7BuildTextFunction buildText)
{
    d->buildText = buildText;
}

QString R7KelApp::buildText(bool shortForm) const
{
    return d->buildText ? d->buildText(shortForm) : QString();
}

void R7KelApp::setBrandNames(R7FileVersion *versionRecord)
{
    d->version = versionRecord ? versionRecord : &d->emptyRecord;
    const QString product = d->version->getProductName();
    if (product.isEmpty() || product.contains(QLatin1String("TRAVEK"))) {
        setApplicationName(QStringLiteral("TRAVEK KEL"));
        setOrganizationName(QStringLiteral("TRAVEK"));
    } else {
        setApplicationName(QStringLiteral("BRENZ KEL"));
        setOrganizationName(QStringLiteral("BRENZ"));
    }
}

R7FileVersion *R7KelApp::versionInfo() const
{
    return d->version;
}

void R7KelApp::setDataDirectory(const QString &folder)
{
    d->dataDirectory = folder;
}

QString R7KelApp::dataDirectory() const
{
    return d->dataDirectory;
}

QString R7KelApp::logDirectory()
{
    // AppLocalDataLocation contains the organisation and application names, so the result follows
    // setBrandNames(): it ends in "TRAVEK/TRAVEK KEL/logs" for one edition and "BRENZ/BRENZ
    // KEL/logs" for the other.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).absoluteFilePath(logsFolder());
}

void R7KelApp::setDebugLevel(int level)
{
    d->debugLevel = level;
}

void R7KelApp::setDebugNoFile(bool noFile)
{
    d->debugNoFile = noFile;
}

R7Settings &R7KelApp::settings()
{
    return d->settings;
}

R7KELDiskCache *R7KelApp::diskCache() const
{
    return d->diskCache;
}

MSqlDatabase R7KelApp::openUniqueConnection()
{
    // The stored name also marks that the connection was added; later calls reuse it and add
    // nothing.
    if (d->connectionName.isEmpty()) {
        d->connectionName = QUuid::createUuid().toString();
        MSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), d->connectionName);
    }
    return MSqlDatabase(d->connectionName);
}

QString R7KelApp::architectureBits() const
{
    // The word size of this build, not of the machine: a 32-bit build gives "32" on a 64-bit
    // system too.
    return QString::number(QSysInfo::WordSize);
}

void R7KelApp::addTemporaryFile(const QString &path)
{
    d->temporaryFiles << path;
}

void R7KelApp::prepare(bool maintainer)
{
    prepareServices(maintainer);
    prepareWindows();
}

void R7KelApp::prepareServices(bool maintainer)
{
    const QScreen *screen = primaryScreen();
    R7LOG(10) << "PPI: " << (screen ? qRound(screen->logicalDotsPerInchX()) : 0);

    for (const char *font : kApplicationFonts)
        QFontDatabase::addApplicationFont(QLatin1String(font));
    r7shdata_installSubstitutes();
    // families() lists the system's fonts and those added above, so the bundled files are loaded
    // only when neither supplies the family.
    if (!QFontDatabase().families().contains(QStringLiteral("Liberation Mono"))) {
        for (const char *font : kLiberationMono)
            QFontDatabase::addApplicationFont(QLatin1String(font));
        R7LOG(10) << "Pushed missing Liberation Mono Fonts";
    }

    // Needs setDataDirectory() first; with an empty folder the path would resolve against the
    // current directory.
    d->settings.loadSettings(QDir(d->dataDirectory).absoluteFilePath(QStringLiteral("ustawienia.json")));
    d->settings.setMaintainer(maintainer);

    // A child: it goes with the application object, after the main window.
    d->diskCache = new R7KELDiskCache(this);
    d->diskCache->setDataPath(d->dataDirectory);

    // Comes after the settings are loaded, because it reads the tracing switch and level from
    // them.
    loggingEnable();
}

void R7KelApp::prepareWindows()
{
    // An organisation name without "TRAVEK", an empty one included, selects the second picture, so
    // setBrandNames() has to run earlier.
    const QString picture = organizationName().contains(QLatin1String("TRAVEK"))
        ? QStringLiteral(":/images/logosplash.png")
        : QStringLiteral(":/images/logosplashbrenz.png");
    d->splash = new QSplashScreen(QPixmap(picture), Qt::WindowStaysOnTopHint);
    d->splash->show();
    // The main event loop is not running yet; without these calls the splash would not be painted
    // while the window is being built.
    processEvents();
    d->splash->showMessage(QStringLiteral("Ładowanie aplikacji ..."), Qt::AlignLeft | Qt::AlignBottom, Qt::white);
    processEvents();

    d->mainWindow = new MainWindow;
    processEvents();
    d->mainWindow->show();
    d->mainWindow->setupViews();

    // The splash is the timer's context: once it is gone, so is the timer.
    QSplashScreen *splash = d->splash;
    MainWindow *window = d->mainWindow;
    // The raw window pointer is good for as long as the timer can fire, since the destructor
    // deletes the splash, and the timer with it, before the window. deleteLater() keeps the splash
    // alive until its own callback has returned.
    QTimer::singleShot(kSplashMilliseconds, splash, [splash, window] {
        splash->finish(window);
        splash->deleteLater();
    });
}

void R7KelApp::loggingEnable()
{
    CGlobalDebugFileHandler *sink = CGlobalDebugFileHandler::instance();
    if (!sink)
        return;
    // Logging to file stops only when both sources are silent: tracing off in the settings and no
    // level from "debug.ini".
    if (!d->settings.tracingEnabled() && d->debugLevel < 0) {
        sink->suppressFileLogging(true);
        return;
    }
    // With a debug level of 0 and a trace level of 5 the sink gets 0; with -1 and 5 it gets 5.
    sink->SetLogLevel(d->debugLevel >= 0 ? d->debugLevel : d->settings.traceLevel());
    // A log that is already being written just takes the new level and is not opened again. With
    // debugNoFile the suppression stays as it is.
    if (!sink->fileLoggingSuppressed() || d->debugNoFile)
        return;
    sink->suppressFileLogging(false);
    sink->Initialize(logsFolder());
    R7LOG(-10) << "Restarted logging: " << buildText(false) << " \nDB Version: " << R7ProtMem::dbVersion();
}

void R7KelApp::cleanupOnQuit()
{
    // aboutToQuit is emitted as the main event loop ends, while window, cache and settings all
    // still exist.
    d->settings.save();
    R7LOG(10) << "Saved config.";
}
