#pragma once

// Shared set-up of the device-cache tests: the independent tools (python's
// zipfile, unzip, zipinfo, jq) and the hostile archives of testkit.
#include "Files.h"
#include "LogCapture.h"

#include <QDir>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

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

// One entry of spoiledZip(): its name, bytes and what is done to it.
struct SpoiledEntry
{
    QString name;
    QByteArray bytes;
    // "sound" (deflated), "stored", "flipped" (a byte in the middle of the
    // deflated data), "flipped-stored", "truncated" (the deflated stream cut
    // in half, the headers stating the whole entry), "stated-smaller" and
    // "stated-larger" (both headers state 10 bytes fewer or more).
    QString damage;
};

// The entries written by python's zipfile, then spoiled by byte edits.
inline bool spoiledZip(const QString &path, const QVector<SpoiledEntry> &entries)
{
    static const char script[] = R"py(
import os, struct, sys, zipfile, zlib
out, folder = sys.argv[1], sys.argv[2]
rows = [sys.argv[i:i + 3] for i in range(3, len(sys.argv), 3)]
with zipfile.ZipFile(out, 'w') as z:
    for name, damage, source in rows:
        data = open(os.path.join(folder, source), 'rb').read()
        i = zipfile.ZipInfo(name, (2024, 3, 4, 7, 30, 2))
        stored = damage in ('stored', 'flipped-stored', 'truncated')
        i.compress_type = zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED
        if damage == 'truncated':
            c = zlib.compressobj(9, zlib.DEFLATED, -15)
            stream = c.compress(data) + c.flush()
            data = stream[:len(stream) // 2]
        z.writestr(i, data)
b = bytearray(open(out, 'rb').read())
with zipfile.ZipFile(out) as z:
    at = z.start_dir
    for i in z.infolist():
        damage, source = [r[1:] for r in rows if r[0] == i.filename][0]
        n, e, c = struct.unpack('<HHH', b[at + 28:at + 34])
        central, at = at, at + 46 + n + e + c
        local = i.header_offset
        ln, le = struct.unpack('<HH', b[local + 26:local + 30])
        data = local + 30 + ln + le
        if damage.startswith('flipped'):
            b[data + i.compress_size // 2] ^= 0x5A
        whole = open(os.path.join(folder, source), 'rb').read()
        for h, off in ((local, 0), (central, 2)):
            if damage == 'truncated':
                struct.pack_into('<H', b, h + 8 + off, 8)
                struct.pack_into('<I', b, h + 14 + off, zlib.crc32(whole))
                struct.pack_into('<I', b, h + 22 + off, len(whole))
            if damage.startswith('stated'):
                struct.pack_into('<I', b, h + 22 + off, len(whole) + (10 if damage == 'stated-larger' else -10))
open(out, 'wb').write(bytes(b))
)py";
    QTemporaryDir sources;
    QStringList args { QStringLiteral("-c"), QString::fromUtf8(script), path, sources.path() };
    for (int i = 0; i < entries.size(); ++i) {
        const QString source = QString::number(i);
        if (!testkit::writeWholeFile(sources.filePath(source), entries[i].bytes))
            return false;
        args << entries[i].name << entries[i].damage << source;
    }
    return runTool(QStringLiteral("python3"), args).exitCode == 0;
}

// Per entry name, whether python's zipfile and unzip -t both read the entry
// whole. Each alone misses one kind of lying size: python takes data that
// ends early with the stated CRC, unzip data that runs on past its stated
// size.
inline QMap<QString, bool> soundByTools(const QString &zip)
{
    QMap<QString, bool> sound;
    const ToolResult python = runTool(QStringLiteral("python3"),
                                      { QStringLiteral("-c"),
                                        QStringLiteral("import sys, zipfile\n"
                                                       "z = zipfile.ZipFile(sys.argv[1])\n"
                                                       "for i in z.infolist():\n"
                                                       "    try:\n"
                                                       "        with z.open(i) as f:\n"
                                                       "            while f.read(1 << 20): pass\n"
                                                       "        print(1, i.filename)\n"
                                                       "    except Exception:\n"
                                                       "        print(0, i.filename)\n"),
                                        zip });
    for (const QByteArray &line : python.out.split('\n')) {
        if (line.size() < 3)
            continue;
        const QString name = QString::fromUtf8(line.mid(2));
        sound[name] = line.startsWith('1')
            && runTool(QStringLiteral("unzip"), { QStringLiteral("-tqq"), zip, name }).exitCode == 0;
    }
    return sound;
}

} // namespace cachetest
