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
