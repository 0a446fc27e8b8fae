#pragma once

// What the tests of the device folder's writers look at after a run: the
// journal documents of an archive and of its index, the files a folder holds
// besides its three, and the item a helper program is handed.
#include "R7KELDiskCacheItem.h"

#include "DeviceBuilder.h"
#include "SideloadTestRig.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

namespace writertest {

// "ITEM.json" of the helper programs.
inline QString writeItem(const QString &path, const R7KELDiskCacheItem &item)
{
    QJsonObject object;
    item.toJson(object);
    return sideloadtest::writeFile(path, QJsonDocument(object).toJson()) ? path : QString();
}

inline R7KELDiskCacheItem itemOf(const testkit::DeviceBuilder &device)
{
    R7KELDiskCacheItem item;
    item.fromJson(QJsonDocument::fromJson(device.deviceJson()).object());
    return item;
}

// The journal documents an archive holds, under the names the index gives
// them (upper case), once each and sorted; empty when python cannot read it.
inline QStringList archiveDocuments(const QString &folder)
{
    static const QRegularExpression journal(QStringLiteral("^([0-9]+/)?EJ0/DOC/[0-9]/[0-9]{2}/[0-9]{2}/[0-9]+\\.BIN"));
    QStringList names;
    for (const QString &name : sideloadtest::zipEntries(folder + "/cache")) {
        if (journal.match(name.toUpper()).hasMatch())
            names << name.toUpper();
    }
    names.removeDuplicates();
    names.sort();
    return names;
}

inline QStringList indexedDocuments(const QString &folder)
{
    return sideloadtest::sql(folder, "SELECT DISTINCT filepath FROM documents ORDER BY filepath;")
        .split('\n', Qt::SkipEmptyParts);
}

// A file's SHA-256 in hex, or "(missing)".
inline QByteArray fileSha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("(missing)");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

// Empty when python's zipfile reads the folder's archive, its whole
// directory and every entry back with its CRC; else what it found.
inline QString archiveProblem(const QString &folder)
{
    const testkit::ProcessResult r = testkit::runProcess(
        "python3", { "-c",
                     "import sys, zipfile\n"
                     "bad = zipfile.ZipFile(sys.argv[1]).testzip()\n"
                     "sys.exit('bad entry: ' + bad if bad else 0)\n",
                     folder + "/cache" });
    return r.exitCode == 0 ? QString() : QString::fromUtf8(r.out + r.err).trimmed();
}

// What the data folder's cache holds besides each device's three files, sorted.
inline QStringList strayFiles(const QString &root)
{
    QStringList stray;
    for (QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        const QString name = it.fileName();
        if (name != "cache" && name != "device.json" && name != "documents.db")
            stray << path.mid(root.size() + 1);
    }
    stray.sort();
    return stray;
}

} // namespace writertest
