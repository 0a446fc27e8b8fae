#pragma once

// What the document renderer's fuzz targets stand on: an offscreen
// application with the fonts registered as the program registers them.
// Made once, on the first call (the replay driver has no initialiser).

#include "r7shdata.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>

#include <cstdlib>

namespace documentfuzz {

inline void ensureApplication()
{
    static QApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz_document";
        static char *argv[] = {name, nullptr};
        auto *application = new QApplication(argc, argv);
        r7shdata_init();
        for (const QString &file : QDir(QStringLiteral(":/fonts")).entryList(QDir::Files))
            QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/") + file);
        r7shdata_installSubstitutes();
        // Ends with the process, before Qt's own globals: the font caches it
        // holds are released rather than reported as leaks.
        std::atexit([] { delete app; });
        return application;
    }();
    (void)app;
}

} // namespace documentfuzz
