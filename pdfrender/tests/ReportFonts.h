#pragma once

#include "R7DebugColorizerEffect.h"

#include <QFont>
#include <QFontInfo>
#include <QStringList>
#include <QTest>

// Qt silently substitutes a missing font family, and every measurement of a
// report page (lines per column, centring, column count) changes with it. Tests
// that measure geometry or write a PDF check the report fonts first.
//
// Empty when every family the report pages ask for resolves to itself, and the
// fixed-pitch ones are fixed pitch; otherwise what is wrong and the Debian
// package that brings the family.
inline QString missingReportFonts()
{
    struct Needed
    {
        QString family;
        const char *package;
        bool fixedPitch;
    };
    const Needed needed[] = {
        {QStringLiteral("Open Sans"), "fonts-open-sans", false},
        {QStringLiteral("Liberation Mono"), "fonts-liberation2", true},
        // The debug colouring's labels.
        {R7DebugColorizerEffect::labelFontFamily(), "fonts-liberation2", true},
    };
    QStringList missing;
    for (const Needed &n : needed) {
        const QFontInfo info{QFont(n.family)};
        const QString package = QString::fromLatin1(n.package);
        if (info.family() != n.family)
            missing << QStringLiteral("\"%1\" resolves to \"%2\": install the Debian package %3")
                           .arg(n.family, info.family(), package);
        else if (n.fixedPitch && !info.fixedPitch())
            missing << QStringLiteral("\"%1\" is not fixed pitch: reinstall the Debian package %2").arg(n.family, package);
    }
    missing.removeDuplicates();
    return missing.join(QStringLiteral("; "));
}

#define R7_REQUIRE_REPORT_FONTS()                                                                                      \
    do {                                                                                                               \
        const QString r7MissingFonts_ = missingReportFonts();                                                          \
        QVERIFY2(r7MissingFonts_.isEmpty(), qPrintable(r7MissingFonts_));                                              \
    } while (0)
