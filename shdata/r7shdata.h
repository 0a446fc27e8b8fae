#pragma once

#include "r7shdata_export.h"

// The fonts documents and reports are drawn with, as a Qt resource tree under
// ":/fonts/". The tree is registered as soon as the library is loaded and
// unregistered when it is unloaded.

// Registers the tree again (a no-op when it is registered). The start-up
// calls it, which also keeps the library linked.
R7SHDATA_EXPORT void r7shdata_init();

// Makes the family names the document renderer asks for resolve to the
// packaged Monoid files, whose family names differ: "Monoid Italic" becomes
// "Monoid" and "Monoid Tight Italic" becomes "Monoid Tight" (the caller also
// sets the italic style). Idempotent; needs a QGuiApplication.
R7SHDATA_EXPORT void r7shdata_installSubstitutes();
