#pragma once

#include "r7utils_export.h"

#include <QString>

// Turns a crash anywhere in the process into a private report file named by a
// prefix and the local time ("<prefix>2024-03-01 14-25-03.dmp", mode 0600),
// writes "Blad krytyczny aplikacji (exception):XXXXXXXX" to standard error,
// and lets the process end by its signal.
//
// The state is process-wide; objects of the class hold nothing. Arm it once
// the folder of the prefix exists, before worker threads start: only the
// arming thread can report its own stack overflow.
class R7UTILS_EXPORT DumpGenerator
{
public:
    DumpGenerator();
    DumpGenerator(const DumpGenerator &) = default;
    DumpGenerator &operator=(const DumpGenerator &);
    DumpGenerator &operator=(DumpGenerator &&);

    // Nothing has to be loaded on this platform: always true.
    bool initializeLibrary(const QString &dir);
    // The report path prefix (UTF-8, cut to the longest path the system allows).
    void setPath(const QString &prefix);
    // initializeLibrary, setPath and setHandler in one.
    void oneStopInit(const QString &dir, const QString &prefix);
    // Installs the crash handler, remembering the actions it replaces.
    void setHandler();
    // Puts the remembered actions back.
    void unSetHandler();
};
