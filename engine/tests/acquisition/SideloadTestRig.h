#pragma once

// Shared set-up of the sideloader's tests: small files and archives, SHA-256
// snapshots of a device folder's three files, and the leftovers a failed run
// must not leave.
#include "R7CacheArchive.h"
#include "R7KELDiskCache.h"
#include "R7KELSideloader.h"

#include "DeviceBuilder.h"

#include "LogCapture.h"
#include "Process.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

namespace sideloadtest {

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A readable cache archive holding one entry.
inline QByteArray smallArchive(const QString &entry, const QByteArray &bytes = QByteArray("data"))
{
    QTemporaryDir dir;
    const QString path = dir.filePath("zip");
    R7CacheArchive::Writer writer;
    if (!writer.create(path) || !writer.add(entry, bytes, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC))
        || !writer.close())
        return QByteArray();
    return readFile(path);
}

// SHA-256 by python's hashlib of "device.json", "cache" and "documents.db"
// ("-" for a missing file), as one text.
inline QString folderDigest(const QString &folder)
{
    const testkit::ProcessResult r = testkit::runProcess(
        "python3",
        { "-c",
          "import sys, hashlib, os\n"
          "for n in ('device.json', 'cache', 'documents.db'):\n"
          "    p = os.path.join(sys.argv[1], n)\n"
          "    print(n, hashlib.sha256(open(p, 'rb').read()).hexdigest() if os.path.isfile(p) else '-')\n",
          folder });
    return r.exitCode == 0 ? QString::fromUtf8(r.out) : QStringLiteral("python failed: ") + QString::fromUtf8(r.err);
}

// What `find <root> -name '*.bak' -o -name '*.part'` finds.
inline QStringList leftovers(const QString &root)
{
    const testkit::ProcessResult r
        = testkit::runProcess("find", { root, "-name", "*.bak", "-o", "-name", "*.part" });
    return QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
}

// SHA-256 by python's hashlib of every file below the folder, by relative path:
// its size and its data, each run of data with its offset. Holes are skipped,
// so that a sparse file of many GiB costs what its data does (a hole filled
// with written zeros counts as a change).
inline QString everyFileDigest(const QString &folder)
{
    const testkit::ProcessResult r = testkit::runProcess(
        "python3",
        { "-c",
          "import sys, hashlib, os\n"
          "def digest(p):\n"
          "    h = hashlib.sha256()\n"
          "    with open(p, 'rb') as f:\n"
          "        size = os.fstat(f.fileno()).st_size\n"
          "        at = 0\n"
          "        while at < size:\n"
          "            try:\n"
          "                at = os.lseek(f.fileno(), at, os.SEEK_DATA)\n"
          "            except OSError:\n"
          "                break\n"
          "            end = os.lseek(f.fileno(), at, os.SEEK_HOLE)\n"
          "            f.seek(at)\n"
          "            h.update(b'%d:' % at)\n"
          "            while at < end:\n"
          "                block = f.read(min(end - at, 1 << 20))\n"
          "                if not block:\n"
          "                    return 'changed while read'\n"
          "                h.update(block)\n"
          "                at += len(block)\n"
          "    return '%d %s' % (size, h.hexdigest())\n"
          "for d, _, files in sorted(os.walk(sys.argv[1])):\n"
          "    for n in sorted(files):\n"
          "        p = os.path.join(d, n)\n"
          "        print(os.path.relpath(p, sys.argv[1]), digest(p))\n",
          folder });
    return r.exitCode == 0 ? QString::fromUtf8(r.out) : QStringLiteral("python failed: ") + QString::fromUtf8(r.err);
}

// python: unreadable(path, names) exits with an error when one of the
// entries still reads back.
inline QString pythonUnreadable()
{
    return QStringLiteral("import sys, zipfile\n"
                          "def unreadable(path, names):\n"
                          "    with zipfile.ZipFile(path) as z:\n"
                          "        for v in names:\n"
                          "            try:\n"
                          "                z.read(v)\n"
                          "                sys.exit('still readable: ' + v)\n"
                          "            except Exception:\n"
                          "                pass\n");
}

// One byte of an entry's compressed data flipped in place: the archive keeps
// its size, and the file its time, so nothing but reading the entry back
// tells.
inline bool damageInPlace(const QString &archive, const QString &entry)
{
    static const char script[] = R"py(
import os, struct
path, name = sys.argv[1], sys.argv[2]
st = os.stat(path)
with zipfile.ZipFile(path) as z:
    info = z.getinfo(name)
b = bytearray(open(path, 'rb').read())
n, e = struct.unpack('<HH', b[info.header_offset + 26:info.header_offset + 30])
b[info.header_offset + 30 + n + e + info.compress_size // 2] ^= 0x5A
open(path, 'r+b').write(bytes(b))
os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns))
unreadable(path, [name])
)py";
    return testkit::runProcess("python3", { "-c", pythonUnreadable() + QString::fromUtf8(script), archive, entry })
               .exitCode
        == 0;
}

// The archive `from` written again by python's zipfile with the entries
// `victims` damaged by byte edits as `damage` says:
//   "crc"         stored, one data byte flipped (a bad CRC);
//   "encrypted"   marked encrypted;
//   "cut-deflate" a deflate stream cut in half, headers stating the whole entry;
//   "lying-size"  17 MiB of zeros (over the 16 MiB cap) whose headers state 100 bytes;
//   "lzma"        compressed by LZMA, which python reads and the cache's reader lacks.
// False when python failed or a damaged entry still reads back (python's
// reader, except for "lzma").
inline bool damagedRepack(const QString &from, const QString &to, const QStringList &victims, const QString &damage)
{
    static const char script[] = R"py(
import struct, sys, zipfile, zlib
src, out, damage, victims = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
whole = {}
with zipfile.ZipFile(src) as s, zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
    for i in s.infolist():
        data = s.read(i)
        n = zipfile.ZipInfo(i.filename, i.date_time)
        n.external_attr = i.external_attr
        n.compress_type = zipfile.ZIP_DEFLATED
        if i.filename in victims:
            whole[i.filename] = data
            if damage == 'lzma':
                n.compress_type = zipfile.ZIP_LZMA
            if damage in ('crc', 'cut-deflate'):
                n.compress_type = zipfile.ZIP_STORED
            if damage == 'cut-deflate':
                c = zlib.compressobj(9, zlib.DEFLATED, -15)
                stream = c.compress(data) + c.flush()
                data = stream[:len(stream) // 2]
            if damage == 'lying-size':
                data = bytes(17 << 20)
        z.writestr(n, data)
b = bytearray(open(out, 'rb').read())
def headers(name):
    for sig, central in ((b'PK', False), (b'PK', True)):
        at = b.find(sig)
        while at >= 0:
            base = at + (46 if central else 30)
            n = struct.unpack('<H', b[at + (28 if central else 26):][:2])[0]
            if b[base:base + n] == name:
                yield at, central
            at = b.find(sig, at + 4)
for v in victims:
    for at, central in headers(v.encode()):
        c = 2 if central else 0
        if damage == 'crc' and not central:
            n, e = struct.unpack('<HH', b[at + 26:at + 30])
            b[at + 30 + n + e + 5] ^= 0x55
        if damage == 'encrypted':
            b[at + 6 + c] |= 1
        if damage == 'cut-deflate':
            struct.pack_into('<H', b, at + 8 + c, 8)
            struct.pack_into('<I', b, at + 14 + c, zlib.crc32(whole[v]))
            struct.pack_into('<I', b, at + 22 + c, len(whole[v]))
        if damage == 'lying-size':
            struct.pack_into('<I', b, at + 22 + c, 100)
open(out, 'wb').write(bytes(b))
if damage != 'lzma':
    unreadable(out, victims)
)py";
    QStringList args { "-c", pythonUnreadable() + QString::fromUtf8(script), from, to, damage };
    args << victims;
    return testkit::runProcess("python3", args).exitCode == 0;
}

// "timestamps.json" for the device's documents, each at its archive time +
// 600 s (as the builder's own table), grown past `bytes` with elements of
// documents the archive lacks (about 58 bytes each). `times` gets the
// table's time of each document of the device.
inline QByteArray largeTimestamps(const testkit::DeviceBuilder &device, int bytes, QHash<QString, qint64> *times)
{
    QHash<QString, qint64> fileTimes;
    for (const testkit::BuiltFile &f : device.files())
        fileTimes[f.name] = f.time.toSecsSinceEpoch();
    QByteArray json = "{\"timestampdb\":[";
    json.reserve(bytes + 4096);
    for (const testkit::BuiltDocument &doc : device.documents()) {
        if (doc.dropped)
            continue;
        const qint64 time = fileTimes.value(doc.entry) + 600;
        (*times)[doc.entry] = time;
        json += "{\"f\":\"" + doc.entry.toLatin1() + "\",\"t\":" + QByteArray::number(time) + "},\n";
    }
    for (int n = 1; json.size() < bytes; ++n)
        json += "{\"f\":\"9/EJ0/DOC/0/00/00/" + QByteArray::number(n).rightJustified(8, '0')
            + ".BIN\",\"t\":1700000000},\n";
    json.chop(2);
    return json + "]}";
}

// "timestamps.json" of two elements: `document` at 1700000000, then a name
// no archive holds at `number`, a number's JSON text.
inline QByteArray tableWithNumber(const QString &document, const QByteArray &number)
{
    return "{\"timestampdb\": [{\"f\": \"" + document.toLatin1() + "\", \"t\": 1700000000}, {\"f\": \"X/Y.BIN\", \"t\": "
        + number + "}]}";
}

// The numbers of a valid table that crashed the reader's number conversion,
// and whether QJsonDocument takes the file: not the first (its digits are not
// all zero, its value is), the second (the same without the 1).
struct EdgeNumber
{
    const char *tag;
    QByteArray number;
    bool taken;
};
inline QVector<EdgeNumber> edgeNumbers()
{
    const QByteArray zeros = "0." + QByteArray(349, '0');
    return { { "349 zeros, then 1", zeros + "1", false }, { "349 zeros", zeros, true } };
}

// "name|seconds" of each document of the device, sorted, at its entry's time
// but `document` (if any) at `seconds`: what indexedTimes() reads back.
inline QStringList documentTimes(const testkit::DeviceBuilder &device, const QString &document = {}, qint64 seconds = 0)
{
    QStringList times;
    for (const testkit::BuiltFile &f : device.files()) {
        if (f.name.contains("/DOC/"))
            times << f.name + "|" + QString::number(f.name == document ? seconds : f.time.toSecsSinceEpoch());
    }
    std::sort(times.begin(), times.end());
    return times;
}

// python's zipfile: "name size" per entry, in archive order.
inline QStringList zipEntries(const QString &zip)
{
    const testkit::ProcessResult r = testkit::runProcess(
        "python3", { "-c",
                     "import sys, zipfile\n"
                     "for i in zipfile.ZipFile(sys.argv[1]).infolist(): print(i.filename)\n",
                     zip });
    return QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
}

// One sqlite3 CLI query on a device folder's index; rows joined by "\n".
inline QString sql(const QString &folder, const QString &query)
{
    const testkit::ProcessResult r
        = testkit::runProcess("sqlite3", { QDir(folder).filePath("documents.db"), query });
    return QString::fromUtf8(r.out).trimmed();
}

// "name|seconds" of each document of a device folder's index, by name.
inline QStringList indexedTimes(const QString &folder)
{
    return sql(folder, "SELECT filepath, strftime('%s', filedate) FROM documents ORDER BY filepath").split('\n');
}

// A data folder with its disk cache, and a sideloader bound to both.
struct DataFolder
{
    QTemporaryDir dir;
    R7KELDiskCache cache;

    DataFolder()
    {
        cache.setDataPath(dir.path());
        cache.query();
    }
    QString cacheRoot() const { return dir.filePath("cache"); }
    QString source(const QString &name) const { return dir.filePath("src/" + name); }
    void bind(R7KELSideloader &s)
    {
        s.setDiskCache(&cache);
        s.setDataDirectory(dir.path());
    }
    // The folder of the only device, or empty.
    QString onlyDevice() const
    {
        const QList<R7KELDiskCacheItem> items = cache.items();
        return items.size() == 1 ? items.first().path : QString();
    }
    // A cached device; with `indexed` its "documents.db" rebuilt too.
    QString addDevice(const testkit::DeviceBuilder &device, bool indexed)
    {
        const QString folder = device.writeDeviceFolder(cacheRoot());
        cache.query();
        if (indexed) {
            R7KELSideloader s;
            bind(s);
            if (!s.processSingleReload(folder) || !s.errors().isEmpty())
                return QString();
        }
        return folder;
    }
    QStringList deviceFolders() const
    {
        return QDir(cacheRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    }
};

// The main window's wiring: a thread of its own, the result quits it, and
// finished deletes the sideloader (the pointer then turns null).
struct ThreadedRun
{
    QThread thread;
    QPointer<R7KELSideloader> loader = new R7KELSideloader;

    ThreadedRun()
    {
        QObject::connect(&thread, &QThread::finished, loader, &QObject::deleteLater);
        QObject::connect(loader, &R7KELSideloader::ready, &thread, &QThread::quit);
        QObject::connect(loader, &R7KELSideloader::readyWithData, &thread, &QThread::quit);
    }
    ~ThreadedRun()
    {
        thread.quit();
        thread.wait();
    }
    ThreadedRun(const ThreadedRun &) = delete;
    ThreadedRun &operator=(const ThreadedRun &) = delete;
    // The direct call returns at once; the work runs on the thread.
    void start()
    {
        loader->moveToThread(&thread);
        thread.start();
        loader->do_process();
    }
};

// Aborts the load from its own progress signal, as the dialog's button would
// between two files: at the first text that ends with `text`.
inline void abortAt(R7KELSideloader &s, const QString &text)
{
    QObject::connect(&s, &R7KELSideloader::progress, &s, [&s, text](const QString &shown) {
        if (shown.endsWith(text))
            s.abortWork();
    }, Qt::DirectConnection);
}

// A physical device whose only journal volume is `volume`.
inline testkit::DeviceSpec volumeDevice(int volume, int documents, testkit::MediumFiles medium)
{
    testkit::DeviceSpec spec = testkit::DeviceBuilder::standardPhysical();
    testkit::VolumeSpec v;
    v.number = volume;
    v.documents = documents;
    v.medium = medium;
    spec.volumes = { v };
    return spec;
}

} // namespace sideloadtest
