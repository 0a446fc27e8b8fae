/*
 * Builds the program's own application object for a test and brings it to a known state.
 * runGuiTest calls the two hooks from kelAppHooks() in turn: make constructs the R7KelApp, and
 * prepare starts the log, sets the record and build texts, creates the data folder and only then
 * starts the services. restoreKelApp() repeats the record and text step after a test has changed
 * them.
 */
#include "R7KelAppTestMain.h"

#include "CGlobalDebugFileHandler.h"
#include "R7FileVersion.h"
#include "R7KelApp.h"

#include <QDir>
#include <QStandardPaths>

namespace r7guitest {

const char kTestBuildShort[] = "v=test-rev,d=Tue Mar 24 16:50:20 2020";
const char kTestBuildLong[] = "test-rev\nData: Tue Mar 24 16:50:20 2020\nTag: tag_test";

namespace {

QString testBuildText(bool shortForm)
{
    return QString::fromLatin1(shortForm ? kTestBuildShort : kTestBuildLong);
}

R7FileVersion &testRecord()
{
    // Static, so that the address given to setBrandNames stays valid after restoreKelApp() has
    // returned.
    static R7FileVersion record = R7FileVersion::fromBlockText(
        QByteArrayLiteral("ProductName=TRAVEK KEL\nProductVersion=1.9.9.0\nFileVersion=1.9.9.0\n"));
    return record;
}

void startConsoleLog()
{
    CGlobalDebugFileHandler::GlobalInitialize();
    CGlobalDebugFileHandler *sink = CGlobalDebugFileHandler::instance();
    QMap<QString, QString> sources{{QStringLiteral("main.cpp"), QStringLiteral("main")}};
    sink->InitializeHashes(sources);
    sink->suppressFileLogging(true);
    sink->SetLogLevel(0);
    sink->setConsoleOutStatus(1);
}

} // namespace

R7KelApp *kelApp()
{
    // The cast is unchecked: it holds only when the application was made by kelAppHooks(). Before
    // that object exists the result is null.
    return static_cast<R7KelApp *>(QCoreApplication::instance());
}

void restoreKelApp()
{
    kelApp()->setBrandNames(&testRecord());
    kelApp()->setBuildTextCallback(&testBuildText);
}

AppHooks kelAppHooks()
{
    AppHooks hooks;
    hooks.make = [](int &argc, char **argv) -> std::unique_ptr<QApplication> {
        return std::make_unique<R7KelApp>(argc, argv);
    };
    hooks.prepare = [](QApplication &application) {
        auto &app = static_cast<R7KelApp &>(application);
        startConsoleLog();
        restoreKelApp();
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/data");
        QDir().mkpath(data);
        app.setDataDirectory(data);
        app.prepareServices(false);
    };
    return hooks;
}

} // namespace r7guitest
