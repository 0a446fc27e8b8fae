#pragma once

#include "r7kengine_export.h"

#include <QString>

class CGlobalDebugFileHandler;

// The logging switches of "debug.ini", the hand-written file a maintainer puts
// into the per-user folder. Every key is optional; a missing key keeps its
// default, and a value that is not a number reads as 0 (QString::toInt), so
// any bytes in the file still start the program.
//
// Exported for the tests and the fuzz target. A value type; any thread, but
// QSettings caches an INI file per path for the life of the process, so a
// reader of changing contents uses a fresh file name each time.
struct R7KENGINE_EXPORT R7DebugIni
{
    bool present = false;     // the file exists
    bool maintainer = false;  // "maintainer"
    bool debugGraphics = false; // "debug_graphics"
    bool noFile = false;      // "debugnofile": no log file for the whole run
    int level = 99;           // "debuglevel"
    int console = 1;          // "debugconsole"
    QString systems = QStringLiteral("all"); // "debugsystems": comma list for SetLogSystems
    int port = 0;             // "debugport": nonzero sends a UDP copy of the log
    QString ip = QStringLiteral("127.0.0.1"); // "debugip": read only with a port

    static R7DebugIni read(const QString &path);

    // Level, console echo and subsystem mask, in the start-up's order. The
    // UDP copy and the log file are the start-up's own steps.
    void applyLogSettings(CGlobalDebugFileHandler &sink) const;
};
