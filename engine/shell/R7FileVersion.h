#pragma once

#include "r7kengine_export.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Product name, file version and product version of a program, read from the
// version block that r7_add_version_block puts into it (the ELF section
// ".r7version": "Key=Value" lines). The default constructor reads the running
// program (/proc/self/exe), not the library holding this class: the launcher
// builds one before the engine starts and hands it over.
//
// Every failure is logged at level 10 and leaves the values read so far; all
// numbers start at 0. A value type; any thread.
class R7KENGINE_EXPORT R7FileVersion
{
public:
    struct v // most significant first: 3.0.6.850 is 3, 0, 6, 850
    {
        quint16 major = 0, minor = 0, third = 0, fourth = 0;
    };

    R7FileVersion();                                           // the running program
    explicit R7FileVersion(const QString &executable);         // the same steps on another file
    static R7FileVersion fromBlockText(const QByteArray &text); // the steps after the block was read

    QString getProductName() const { return m_productName; }
    const v &fileVersion() const { return m_fileVersion; }
    const v &productVersion() const { return m_productVersion; }

private:
    struct Blank
    {
    };
    explicit R7FileVersion(Blank) {}
    void readExecutable(const QString &path);
    void readBlock(const QByteArray &text);

    QString m_productName;
    v m_fileVersion;
    v m_productVersion;
};
