#pragma once

#include "MSqlDatabase.h"
#include "R7kengine.h"
#include "r7kengine_export.h"

#include <QApplication>

#include <memory>

class MainWindow;
class R7FileVersion;
class R7KELDiskCache;
class R7Settings;

// The one application object, reached from anywhere through current(). It owns the settings,
// the device cache and the main window, and keeps the launcher's version
// record and build texts, the data folder and the start-up log level of
// "debug.ini".
//
// GUI thread. Workers started by the main window read settings() and
// dataDirectory() while they run; nothing changes those meanwhile.
class R7KENGINE_EXPORT R7KelApp : public QApplication
{
    Q_OBJECT
public:
    // argc is kept by reference for the life of the object.
    R7KelApp(int &argc, char **argv);
    ~R7KelApp() override;

    // The running application object; null where the process runs a plain
    // QApplication (widget tests of single dialogs).
    static R7KelApp *current();

    void setBuildTextCallback(R7BuildTextFunction buildText);
    // Empty without a callback.
    QString buildText(bool shortForm) const;

    // Keeps the record (not owned; null stands for an empty record) and sets
    // the application and organisation names of its edition: "TRAVEK KEL" /
    // "TRAVEK" for an empty product name or one containing "TRAVEK", else
    // "BRENZ KEL" / "BRENZ".
    void setBrandNames(R7FileVersion *versionRecord);
    // Never null.
    R7FileVersion *versionInfo() const;

    // Root of "ustawienia.json" and of the device cache.
    void setDataDirectory(const QString &folder);
    QString dataDirectory() const;

    // The per-user folder's "logs", where the start-up creates it and the log
    // sink and the crash writer write, whatever the data folder is.
    static QString logDirectory();

    // "debuglevel" of "debug.ini"; -1 (the default) means there was no file.
    void setDebugLevel(int level);
    // "debugnofile" of "debug.ini": loggingEnable() never opens a log file.
    void setDebugNoFile(bool noFile);

    R7Settings &settings();
    R7KELDiskCache *diskCache() const;

    // The application's one SQL connection (SQLite), added on the first
    // call under a name of its own; the main window points it at the open
    // device's "documents.db".
    MSqlDatabase openUniqueConnection();

    QString architectureBits() const; // "64"
    bool protectedMemoryOnly() const { return true; }

    // Deleted from disk when the application object goes.
    void addTemporaryFile(const QString &path);

    // The second half of the start-up: prepareServices(), then prepareWindows().
    void prepare(bool maintainer);
    // Fonts, settings file, device cache and logging.
    void prepareServices(bool maintainer);
    // Splash screen and main window.
    void prepareWindows();

    // Applies the log level and opens or stops the log file, from "debug.ini"
    // and the tracing settings; again after the user changed them.
    void loggingEnable();

public slots:
    // Saves the settings; connected to aboutToQuit.
    void cleanupOnQuit();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
