#pragma once

#include <QFont>
#include <QFontInfo>
#include <QStringList>
#include <QTest>

// Qt silently substitutes a missing font family, and every measurement of a
// report page (lines per column, centring, column count) changes with it. Tests
// that measure geometry or write a PDF check the report fonts first.
//
// Empty when "Open Sans" and "Liberation Mono" resolve to themselves and
// "Monospace" (the debug colouring) to a fixed-pitch family; otherwise what is
// missing and the Debian package that brings it.
inline QString missingReportFonts()
{
    struct Needed
    {
        const char *family;
        const char *package;
    };
    QStringList missing;
    for (const Needed &needed : {Needed{"Open Sans", "fonts-open-sans"}, Needed{"Liberation Mono", "fonts-liberation2"}}) {
        const QString family = QString::fromLatin1(needed.family);
        const QString found = QFontInfo(QFont(family)).family();
        if (found != family)
            missing << QStringLiteral("\"%1\" resolves to \"%2\": install the Debian package %3")
                           .arg(family, found, QString::fromLatin1(needed.package));
    }
    const QFontInfo mono(QFont(QStringLiteral("Monospace")));
    if (!mono.fixedPitch())
        missing << QStringLiteral("\"Monospace\" resolves to \"%1\", not a fixed-pitch family: install the Debian "
                                  "package fonts-dejavu-core")
                       .arg(mono.family());
    return missing.join(QStringLiteral("; "));
}

#define R7_REQUIRE_REPORT_FONTS()                                                                                      \
    do {                                                                                                               \
        const QString r7MissingFonts_ = missingReportFonts();                                                          \
        QVERIFY2(r7MissingFonts_.isEmpty(), qPrintable(r7MissingFonts_));                                              \
    } while (0)
