#pragma once

// What the tests of the device folder's writers look at after a run: the
// journal documents of an archive and of its index, the files a folder holds
// besides its three and their digests, the item a helper program is handed,
// a later start in a process of its own, the text that refuses a write
// because a file cannot be read now; and the set-ups of an import and of a
// folder load over a known device.
#include "R7KELDiskCacheItem.h"

#include "DeviceBuilder.h"
#include "Files.h"
#include "LogCapture.h"
#include "SideloadTestRig.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>

namespace writertest {

// What a failing disk leaves of a page of the index: no database at all.
inline const QByteArray kJunk(4096, 'x');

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

// An import over a known device: `known` cached and indexed in the data
// folder, an export of `exported` beside it, and sideload_runner's arguments
// in *args, its item named anew so that the description the import writes
// differs from the device's. The device's folder; empty when it cannot be
// set up.
inline QString importOverKnown(sideloadtest::DataFolder &data, const testkit::DeviceBuilder &known,
                               const testkit::DeviceBuilder &exported, QStringList *args)
{
    const QString folder = data.addDevice(known, true);
    const QString zip = data.source("export.zip");
    if (folder.isEmpty() || !QDir().mkpath(data.source(QString())) || !exported.writeExportZip(zip))
        return QString();
    R7KELDiskCacheItem item = itemOf(exported);
    item.name = QStringLiteral("Po imporcie");
    *args = QStringList { data.dir.path(), "1", zip, writeItem(data.source("item.json"), item) };
    return folder;
}

// A folder load over a known device: `known` cached and indexed, the files of
// volume 1 of `loaded` in a folder beside it with a newer time (each is
// written anew), and sideload_runner's arguments in *args. The device's
// folder; empty when it cannot be set up.
inline QString folderLoadOverKnown(sideloadtest::DataFolder &data, const testkit::DeviceBuilder &known,
                                   const testkit::DeviceBuilder &loaded, QStringList *args)
{
    const QString folder = data.addDevice(known, true);
    const QString source = data.source("vol1");
    if (folder.isEmpty() || !loaded.writeTree(source, testkit::VolumeFolder(1)))
        return QString();
    const QDateTime later = QDateTime::currentDateTime().addDays(1);
    for (QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadWrite) || !file.setFileTime(later, QFileDevice::FileModificationTime))
            return QString();
    }
    // A file of the folder names it.
    *args = QStringList { data.dir.path(), "2", source + "/MEDIUM.DAT" };
    return folder;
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

// Names joined for a message: "nothing" for none.
inline QString listed(const QStringList &names)
{
    return names.isEmpty() ? QStringLiteral("nothing") : names.join(", ");
}

// What sqlite3's own check says of a folder's index; "ok" when it is whole.
inline QString integrity(const QString &folder)
{
    if (!QFileInfo::exists(folder + "/documents.db"))
        return QStringLiteral("(no index)");
    return sideloadtest::sql(folder, "PRAGMA integrity_check;");
}

// The files a folder holds, by name.
inline QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// A copy of a folder's files (not its sub-folders).
inline bool copyFolder(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    for (const QFileInfo &info : QDir(from).entryInfoList(QDir::Files | QDir::Hidden)) {
        if (!QFile::copy(info.filePath(), to + "/" + info.fileName()))
            return false;
    }
    return true;
}

// The result text of a helper run: readout_runner's "<status> <message>",
// sideload_runner's errors.
inline QString outputOf(const testkit::ProcessResult &r)
{
    return QString::fromUtf8(r.out + r.err).trimmed();
}

// The program started again on the data folder, in this process: what it
// listed, and the lines it logged (level 4) that `lines` matches.
inline QList<R7KELDiskCacheItem> startAgain(const QString &data, const QRegularExpression &lines, QStringList *said)
{
    testkit::LogCapture log(4);
    R7KELDiskCache cache;
    cache.setDataPath(data);
    const QList<R7KELDiskCacheItem> items = cache.query();
    *said = log.messages().filter(lines);
    return items;
}

// The lines a start logs about a cut-off write.
inline const QRegularExpression &cutOffWriteLines()
{
    static const QRegularExpression lines(
        QStringLiteral("^(Undoing|Finishing|Leaving|Settling|Setting aside|Dropping|The index in|The cut-off) "));
    return lines;
}

// The program started again on the data folder, in this process: what it
// listed and what it said about cut-off writes.
struct NextStart
{
    QList<R7KELDiskCacheItem> items;
    QStringList said;

    static NextStart of(const QString &data)
    {
        NextStart s;
        s.items = startAgain(data, cutOffWriteLines(), &s.said);
        return s;
    }
    bool lists(const QString &folder) const { return items.size() == 1 && items.first().path == folder; }
    QString saidText() const { return said.isEmpty() ? QStringLiteral("nothing") : said.join(" | "); }
};

// A later start in a process of its own (scan_runner): what it logged about
// the device folder, and whether it changed any file of the data folder;
// empty when it did nothing.
inline QString laterStart(const QString &data, const QString &root, const QString &folder)
{
    const QString before = sideloadtest::everyFileDigest(root);
    const testkit::ProcessResult scan = testkit::runProcess(testkit::buildProgram("scan_runner"), { data });
    const QStringList logged
        = QString::fromUtf8(scan.err).split('\n', Qt::SkipEmptyParts).filter(QFileInfo(folder).fileName());
    QStringList found;
    if (scan.exitCode != 0)
        found << QStringLiteral("exit %1").arg(scan.exitCode);
    if (!logged.isEmpty())
        found << "logged: " + logged.join(" | ");
    if (sideloadtest::everyFileDigest(root) != before)
        found << QStringLiteral("changed the data folder");
    return found.join("; ");
}

// SHA-256 of every file below the folder, by relative path, in the text
// sideloadtest::everyFileDigest makes with python for files without holes
// ("<path> <size> <hex>" lines, the data hashed after its offset "0:",
// folders in the order of their paths, files by name), made here: a table
// that looks at a folder after every step of every row would otherwise
// start hundreds of interpreters. With `blankReadoutTime`, the time of the
// last readout ("lastrd") of a description ("device.json" and its backups)
// is blanked first: each readout writes the time it ran, so what two runs of
// the same writers leave on two copies of one folder is then the same text.
inline QString everyFileSha256(const QString &folder, bool blankReadoutTime = false)
{
    static const QRegularExpression readoutTime(QStringLiteral("\"lastrd\": *\"[^\"]*\""));
    QMap<QString, QStringList> byFolder; // folder -> the lines of its files
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        QFile file(path);
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        else
            bytes = "(cannot be read: " + file.errorString().toUtf8() + ")";
        if (blankReadoutTime && it.fileName().startsWith(QLatin1String("device.json")))
            bytes = QString::fromUtf8(bytes).replace(readoutTime, QStringLiteral("\"lastrd\": \"\"")).toUtf8();
        const QString relative = QDir(folder).relativeFilePath(path);
        const QByteArray hashed = bytes.isEmpty() ? bytes : "0:" + bytes;
        byFolder[QFileInfo(path).absolutePath()] << relative + ' ' + QString::number(bytes.size()) + ' '
                + QCryptographicHash::hash(hashed, QCryptographicHash::Sha256).toHex();
    }
    QString text;
    for (QStringList &lines : byFolder) {
        lines.sort();
        for (const QString &line : lines)
            text += line + '\n';
    }
    return text;
}

// What two runs of the same writers on two copies of one folder leave the
// same: everyFileSha256 with the readout's time blanked.
inline QString contentDigest(const QString &folder)
{
    return everyFileSha256(folder, true);
}

// Adds an entry to a ZIP archive with python's zipfile (appended after the
// others, the directory written anew); false when python failed.
inline bool addZipEntry(const QString &zip, const QString &name, const QByteArray &bytes)
{
    return testkit::runProcess("python3",
               { "-c",
                   "import sys, zipfile\n"
                   "with zipfile.ZipFile(sys.argv[1], 'a') as z:\n"
                   "    z.writestr(sys.argv[2], sys.stdin.buffer.read())\n",
                   zip, name },
               bytes)
               .exitCode
        == 0;
}

// The reason a refusal gives for a file the system refused to read (EACCES)
// or failed to (EIO).
inline QString unreadableReason(const QString &error)
{
    if (error == QLatin1String("EACCES"))
        return QStringLiteral("brak dostępu");
    if (error == QLatin1String("EIO"))
        return QStringLiteral("błąd wejścia-wyjścia");
    return QStringLiteral("(no reason known for %1)").arg(error);
}

// Empty when `text` (a writer's refusal, or what opening a device says) tells
// that `file` of `folder` cannot be read now because of `error`: it contains
// "odczytać pliku „FILE” (REASON)" (for the index, whose errors SQLite words,
// "odczytać pliku „documents.db”" alone), and "dane pozostają bez zmian", and
// ends with " Katalog: " and the folder. Else what it lacks.
inline QString unreadableRefusalProblem(
    const QString &text, const QString &folder, const QString &file, const QString &error)
{
    QStringList lacks;
    const bool index = file.startsWith(QLatin1String("documents.db"));
    // An empty `file`: the folder itself.
    const QString names = (file.isEmpty() ? QStringLiteral("odczytać katalogu urządzenia")
                                          : QStringLiteral("odczytać pliku „%1”").arg(file))
        + (index ? QString() : QStringLiteral(" (%1)").arg(unreadableReason(error)));
    if (!text.contains(names))
        lacks << "\"" + names + "\"";
    if (!text.contains(QStringLiteral("dane pozostają bez zmian")))
        lacks << QStringLiteral("\"dane pozostają bez zmian\"");
    if (!text.endsWith(" Katalog: " + folder))
        lacks << QStringLiteral("the folder at its end");
    return lacks.isEmpty() ? QString() : "it lacks " + lacks.join(", ");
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
