#pragma once

// Shared set-up of the sideloader's tests: small files and archives, SHA-256
// snapshots of a device folder's three files, and the leftovers a failed run
// must not leave.
#include "R7CacheArchive.h"

#include "LogCapture.h"
#include "Process.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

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

} // namespace sideloadtest
