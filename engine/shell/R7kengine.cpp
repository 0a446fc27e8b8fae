#include "R7kengine.h"

#include "DumpGenerator.h"
#include "R7DebugIni.h"
#include "R7FileVersion.h"
#include "R7KelApp.h"
#include "R7Log.h"
#include "R7ProtMem.h"
#include "R7Settings.h"
#include "R7UserPrompts.h"
#include "r7shdata.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTranslator>

#include <csignal>
#include <memory>

namespace {

// Console only, everything, until "debug.ini" and the settings have spoken.
void startEarlyLogging(CGlobalDebugFileHandler &sink)
{
    QMap<QString, QString> sources{{QStringLiteral("main.cpp"), QStringLiteral("main")}};
    sink.InitializeHashes(sources);
    sink.SetLogLevel(99);
    sink.setConsoleOutStatus(1);
    sink.SetLogSystems(QStringLiteral("all"));
    sink.suppressFileLogging(true);
}

// What "debug.ini" of the per-user folder asks of the log sink and the
// application. The file is the maintainer's: without it the log stays quiet
// (level 0, no file) unless the settings enable tracing later.
R7DebugIni applyDebugIni(CGlobalDebugFileHandler &sink, R7KelApp &app)
{
    const R7DebugIni ini = R7DebugIni::read(QStringLiteral("debug.ini"));
    if (!ini.present) {
        sink.suppressFileLogging(true);
        sink.SetLogLevel(0);
        return ini;
    }
    if (ini.noFile) {
        sink.suppressFileLogging(true);
        app.setDebugNoFile(true);
    }
    sink.Initialize(QStringLiteral("logs"));
    ini.applyLogSettings(sink);
    app.setDebugLevel(ini.level);
    if (ini.port != 0) {
        R7LOG(4) << "[MASTER] enabling UDP target: port=" << ini.port << " ip=" << ini.ip;
        sink.enableUDP(ini.ip, ini.port);
    }
    return ini;
}

// The data folder: the option's value, taken relative to the folder the
// program was started in, or the per-user folder.
QString dataFolder(const QCommandLineParser &parser, const QCommandLineOption &option, const QString &startFolder,
                   const QString &userFolder)
{
    const QString value = parser.value(option);
    if (value.isEmpty())
        return userFolder;
    return QDir::cleanPath(QDir(startFolder).absoluteFilePath(value));
}

} // namespace

int runApp(int argc, char *argv[], R7BuildTextFunction buildText, R7FileVersion *versionRecord)
{
    R7kengine engine;
    return engine.run(argc, argv, buildText, versionRecord);
}

int R7kengine::run(int argc, char *argv[], R7BuildTextFunction buildText, R7FileVersion *versionRecord)
{
    // A caller without a record gets the maker's edition; the application
    // object keeps the pointer, so the stand-in lives as long as it does.
    R7FileVersion emptyRecord = R7FileVersion::fromBlockText({});
    if (!versionRecord)
        versionRecord = &emptyRecord;

    // A peer closing a socket must end a write with an error, not the program.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    CGlobalDebugFileHandler::GlobalInitialize();
    CGlobalDebugFileHandler &sink = *CGlobalDebugFileHandler::instance();
    DumpGenerator dumpGenerator;
    startEarlyLogging(sink);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);

    // Destroyed in the reverse order: parser, folder, translator, application.
    // The application keeps a reference to argc, this frame's own variable.
    auto app = std::make_unique<R7KelApp>(argc, argv);
    app->setBuildTextCallback(buildText);
    app->setBrandNames(versionRecord);
    r7shdata_init();
    auto translator = std::make_unique<QTranslator>();
    (void)translator->load(QStringLiteral("qt_") + QLocale::system().name(),
                           QLibraryInfo::location(QLibraryInfo::TranslationsPath));
    app->installTranslator(translator.get());

    const QString startFolder = QDir::currentPath();
    const QString userFolder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    auto folder = std::make_unique<QDir>(userFolder);
    if (!folder->exists() && !folder->mkpath(QStringLiteral("."))) {
        R7LOG(-100) << "[MASTER] Cannot create application data path";
        R7UserPrompts::critical(nullptr, QObject::tr("Błąd"),
                                QObject::tr("Nie można utworzyć katalogu danych aplikacji '%1'. Aplikacja zostanie "
                                            "zakończona.")
                                    .arg(userFolder));
        sink.flushLogs();
        CGlobalDebugFileHandler::Finalize();
        folder.reset();
        translator.reset();
        app.reset();
        return 1;
    }
    QDir::setCurrent(userFolder);

    auto parser = std::make_unique<QCommandLineParser>();
    parser->addHelpOption();
    const QCommandLineOption dataOption({QStringLiteral("d"), QStringLiteral("data-directory")},
                                        QStringLiteral("Data directory location."), QStringLiteral("directory"));
    parser->addOption(dataOption);
    parser->process(*app);
    app->setDataDirectory(dataFolder(*parser, dataOption, startFolder, userFolder));

    QDir().mkdir(QStringLiteral("logs"));
    dumpGenerator.oneStopInit(QCoreApplication::applicationDirPath(),
                              QDir(userFolder).absoluteFilePath(QStringLiteral("logs/kel_")));
    sink.setLogNamePrefix(QCoreApplication::organizationName().toLower() + QStringLiteral("-kel"),
                          QStringLiteral("srv"));
    const R7DebugIni ini = applyDebugIni(sink, *app);

    R7LOG(4) << versionRecord->getProductName();
    R7LOG(4) << app->buildText(false) << "\nArchitecture: " << app->architectureBits() << "-bit";
    R7LOG(4) << "DB Version: " << R7ProtMem::dbVersion();

    app->prepare(ini.maintainer);
    app->settings().setDebugGraphics(ini.debugGraphics);
    const int result = app->exec();

    QFontDatabase::removeAllApplicationFonts();
    sink.flushLogs();
    CGlobalDebugFileHandler::Finalize();
    CGlobalDebugFileHandler::GlobalFinalize();
    dumpGenerator.unSetHandler();
    parser.reset();
    folder.reset();
    translator.reset();
    app.reset();
    return result;
}
