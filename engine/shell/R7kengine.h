#pragma once

#include "r7kengine_export.h"

#include <QString>

class R7FileVersion;

// The launcher's build texts: the short one-line form with true, the long
// multi-line form with false.
using R7BuildTextFunction = QString (*)(bool shortForm);

// The whole program: start-up, event loop and shutdown. Returns the event
// loop's exit code, or 1 when the per-user folder cannot be created.
//
// `versionRecord` must outlive the call: the application object keeps the
// pointer. Either pointer may be null: no build texts, and the maker's
// edition from an empty record.
R7KENGINE_EXPORT int runApp(int argc, char *argv[], R7BuildTextFunction buildText, R7FileVersion *versionRecord);

// Holds the start-up sequence; runApp makes one on its stack.
class R7KENGINE_EXPORT R7kengine
{
public:
    int run(int argc, char *argv[], R7BuildTextFunction buildText, R7FileVersion *versionRecord);
};
