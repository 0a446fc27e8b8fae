#pragma once

// Shared set-up of the device-cache tests: the independent tools (python's
// zipfile, unzip, zipinfo, jq) and the hostile archives of testkit.
#include "Files.h"
#include "LogCapture.h"

#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace cachetest {

struct ToolResult
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline ToolResult runTool(const QString &program, const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    p.start(program, args);
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    ToolResult r;
    if (!p.waitForFinished(600000))
        return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// python's zipfile: the entries' names, modes, makers and UT times, and a full test.
inline ToolResult pythonZipList(const QString &zip)
{
    return runTool(QStringLiteral("python3"),
                   { QStringLiteral("-c"),
                     QStringLiteral("import sys, zipfile, struct\n"
                                    "z = zipfile.ZipFile(sys.argv[1])\n"
                                    "bad = z.testzip()\n"
                                    "if bad: sys.exit('bad entry ' + bad)\n"
                                    "for i in z.infolist():\n"
                                    "    x = i.extra; t = None\n"
                                    "    while len(x) >= 4:\n"
                                    "        tag, n = struct.unpack('<HH', x[:4])\n"
                                    "        if tag == 0x5455: t = struct.unpack('<I', x[5:9])[0]\n"
                                    "        x = x[4 + n:]\n"
                                    "    print(i.filename, oct(i.external_attr >> 16), i.create_system, t, i.file_size)\n"),
                     zip });
}

inline int pythonZipCount(const QString &zip)
{
    const ToolResult r = runTool(QStringLiteral("python3"),
                                 { QStringLiteral("-c"),
                                   QStringLiteral("import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).infolist()))"),
                                   zip });
    return r.exitCode == 0 ? r.out.trimmed().toInt() : -1;
}

inline bool unzipTests(const QString &zip)
{
    return runTool(QStringLiteral("unzip"), { QStringLiteral("-tqq"), zip }).exitCode == 0;
}

// Every line of `zipinfo -l` for the entries: "-rw-r--r--" and made by unix.
inline bool zipinfoModesAreRegular(const QString &zip, int expectedEntries)
{
    const ToolResult r = runTool(QStringLiteral("zipinfo"), { QStringLiteral("-l"), zip });
    if (r.exitCode != 0)
        return false;
    int entries = 0;
    for (const QByteArray &line : r.out.split('\n')) {
        if (line.startsWith('-') || line.startsWith('d') || line.startsWith('?')) {
            if (!line.startsWith("-rw-r--r--") || !line.contains(" unx "))
                return false;
            ++entries;
        }
    }
    return entries == expectedEntries;
}

// For each logged line holding the text, the line from that text on.
inline QStringList linesContaining(const testkit::LogCapture &capture, const QString &needle)
{
    QStringList found;
    for (const QString &line : capture.text().split(QLatin1Char('\n'))) {
        const int at = line.indexOf(needle);
        if (at >= 0)
            found << line.mid(at);
    }
    return found;
}

// testkit/tools/make_hostile_zips.py, once per test program.
inline QString hostileArchives()
{
    static QTemporaryDir dir;
    static bool made = runTool(QStringLiteral("python3"),
                               { testkit::sourceDir() + QStringLiteral("/testkit/tools/make_hostile_zips.py"), dir.path() })
                           .exitCode
        == 0;
    return made ? dir.path() : QString();
}

} // namespace cachetest
