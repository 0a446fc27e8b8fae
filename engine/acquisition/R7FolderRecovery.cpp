#include "R7FolderRecovery.h"

#include "R7CacheArchive.h"
#include "R7DiskSync.h"
#include "R7FolderLock.h"
#include "R7FolderWriteMark.h"
#include "R7IndexTransaction.h"
#include "R7JsonRoot.h"
#include "R7Log.h"

#include <R7ProtMem.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace {

constexpr qint64 kMaxDeviceJsonBytes = qint64(1) << 20;

const QString kCache = QStringLiteral("cache");
const QString kCacheBak = QStringLiteral("cache.bak");
const QString kCacheBakPart = QStringLiteral("cache.bak.part");
const QString kCachePart = QStringLiteral("cache.part");
const QString kCacheCompactPart = QStringLiteral("cache.compact.part");
const QString kDeviceJson = QStringLiteral("device.json");
const QString kDeviceJsonBak = QStringLiteral("device.json.bak");
const QString kDocumentsDb = QStringLiteral("documents.db");
const QString kDocumentsDbBak = QStringLiteral("documents.db.bak");

using Outcome = R7FolderRecovery::Outcome;

bool opens(const QString &zip)
{
    R7CacheArchive archive;
    return archive.open(zip);
}

bool loadable(const QString &json)
{
    QJsonObject object;
    return QFileInfo::exists(json) && R7JsonRoot::load(json, object, kMaxDeviceJsonBytes);
}

bool removeIfThere(const QString &path)
{
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return true;
    if (QFile::remove(path))
        return true;
    R7LOG(-10) << "Cannot remove " << path;
    return false;
}

bool putBack(const QString &backup, const QString &file)
{
    if (!QFileInfo::exists(backup))
        return true;
    QString error;
    if (R7DiskSync::renameInto(backup, file, &error))
        return true;
    R7LOG(-10) << "Cannot put " << backup << " back: " << error;
    return false;
}

// The index of a folder whose write is undone: "documents.db" goes back to
// its backup, or goes when the folder had none. Nothing is renamed while a
// journal of the dropped file could not go.
bool undoIndex(const QDir &dir, bool indexWasAbsent)
{
    const bool backedUp = QFileInfo::exists(dir.filePath(kDocumentsDbBak));
    if (!backedUp && !indexWasAbsent)
        return true;
    if (!R7FolderRecovery::removeJournalsOf(dir.filePath(kDocumentsDb)))
        return false;
    if (backedUp)
        return putBack(dir.filePath(kDocumentsDbBak), dir.filePath(kDocumentsDb));
    return removeIfThere(dir.filePath(kDocumentsDb));
}

// SQLite writes the magic of its rollback journal only once the journal is
// synced, before the database changes; a journal without it is never played
// back (nor removed by SQLite until the next write).
bool removeDeadJournal(const QDir &dir)
{
    static const QByteArray magic = QByteArray::fromHex("d9d505f920a163d7");
    QFile journal(dir.filePath(kDocumentsDb + QStringLiteral("-journal")));
    if (!journal.exists() || (journal.open(QIODevice::ReadOnly) && journal.read(magic.size()) == magic))
        return true;
    journal.close();
    return journal.remove();
}

bool removeTemporaries(const QString &folder)
{
    const QDir dir(folder);
    bool ok = true;
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (R7FolderRecovery::isTemporary(name)) {
            R7LOG(4) << "Removing " << name << " left by a cut-off write in " << folder;
            ok = removeIfThere(dir.filePath(name)) && ok;
        }
    }
    return ok;
}

bool finish(const QDir &dir, const R7FolderWriteMark::Found &mark)
{
    // A write that failed and put its files back before it was cut off also
    // ends here: its index records the archive it restored.
    R7LOG(4) << "Finishing the cut-off " << mark.writer << " in " << dir.path()
             << ": its index records the archive there";
    bool ok = true;
    // An import writes its description before the commit; a readout keeps
    // the old one when it was cut off before writing its own.
    if (!loadable(dir.filePath(kDeviceJson)) && loadable(dir.filePath(kDeviceJsonBak)))
        ok = putBack(dir.filePath(kDeviceJsonBak), dir.filePath(kDeviceJson));
    for (const QString &stale : { kCacheBak, kDeviceJsonBak, kDocumentsDbBak })
        ok = ok && removeIfThere(dir.filePath(stale));
    return ok;
}

// Every ".bak" back over its file; the index last, so that an index that
// records the old archive never stands beside another archive.
bool putEverythingBack(const QDir &dir, const R7FolderWriteMark::Found &mark)
{
    bool ok = putBack(dir.filePath(kDeviceJsonBak), dir.filePath(kDeviceJson));
    ok = putBack(dir.filePath(kCacheBak), dir.filePath(kCache)) && ok;
    return ok && undoIndex(dir, mark.indexWasAbsent);
}

bool undo(const QDir &dir, const R7FolderWriteMark::Found &mark)
{
    R7LOG(4) << "Undoing the cut-off " << mark.writer << " in " << dir.path()
             << ": the files from before it are back";
    return putEverythingBack(dir, mark);
}

// An index that can never be read again goes, with its journals: the
// archive holds every document it listed, and a rebuild (or the next write)
// makes it again from there.
bool dropDamagedIndex(const QDir &dir)
{
    QString value;
    QString error;
    if (R7ProtMem::readCommittedParam(dir.path(), QStringLiteral("dbversion"), &value, &error)
        != R7ProtMem::ParamRead::Broken)
        return true;
    R7LOG(4) << "The index in " << dir.path() << " is damaged (" << error
             << "); it goes, to be rebuilt from the archive";
    return R7FolderRecovery::removeJournalsOf(dir.filePath(kDocumentsDb)) && removeIfThere(dir.filePath(kDocumentsDb));
}

// The parts and temporaries of the write go, then the mark, each on the disk
// before the next step.
Outcome clearMark(const QString &folder, const R7FolderWriteMark::Found &mark, bool ok, Outcome outcome)
{
    ok = removeTemporaries(folder) && ok;
    if (!ok) {
        R7LOG(-10) << "The cut-off " << mark.writer << " in " << folder
                   << " could not be put in order; its mark stays for the next start";
        return Outcome::Failed;
    }
    // What went is gone on the disk before the mark that explains it goes.
    if (!R7DiskSync::syncFolder(folder) || !QFile::remove(QDir(folder).filePath(R7FolderWriteMark::fileName()))) {
        R7LOG(-10) << "Cannot remove the write mark in " << folder;
        return Outcome::Failed;
    }
    R7DiskSync::syncFolder(folder);
    return outcome;
}

Outcome leave(const QString &folder, const R7FolderWriteMark::Found &mark, Outcome outcome, const QString &why)
{
    R7LOG(-10) << "Leaving the cut-off " << mark.writer << " in " << folder << " as it is: " << why;
    return outcome;
}

// A cut-off write whose index is damaged: the index can never say whether
// the write committed, so the archives decide. An import over a known device
// kept every file it replaces, and is undone. Any other write of a known
// device left an archive that holds every document the old one held: it is
// kept when it opens, else its backup is; the index goes and is rebuilt from
// the archive kept.
Outcome settleByArchive(const QString &folder, const R7FolderWriteMark::Found &mark, const QString &why)
{
    const QDir dir(folder);
    const QString cache = dir.filePath(kCache);
    const QString cacheBak = dir.filePath(kCacheBak);
    bool ok = true;
    Outcome outcome = Outcome::SettledByArchive;
    if (mark.newDevice && !loadable(dir.filePath(kDeviceJson))) {
        // Without its description the folder is no device: the scan removes it.
        R7LOG(4) << "Undoing the cut-off " << mark.writer << " of a new device in " << folder << ": " << why;
        ok = removeIfThere(dir.filePath(kDeviceJson));
        outcome = Outcome::NewDeviceDropped;
    } else if (mark.writerKnown && mark.kind == R7FolderWriteMark::Writer::Import && !mark.newDevice) {
        R7LOG(4) << "Undoing the cut-off " << mark.writer << " in " << folder << " (" << why
                 << "): the files from before it are back";
        ok = putEverythingBack(dir, mark);
        outcome = Outcome::Undone;
    } else {
        if (opens(cache)) {
            R7LOG(4) << "Settling the cut-off " << mark.writer << " in " << folder << " by its archive (" << why
                     << "): the archive it left is kept";
            ok = removeIfThere(cacheBak);
        } else if (QFileInfo::exists(cacheBak) && opens(cacheBak)) {
            R7LOG(4) << "Settling the cut-off " << mark.writer << " in " << folder << " by its archive (" << why
                     << "): the archive it left does not open, its backup is back";
            ok = putBack(cacheBak, cache);
        } else {
            return leave(folder, mark, Outcome::NothingOpens,
                         why + QStringLiteral("; neither the archive nor its backup opens"));
        }
        const QString json = dir.filePath(kDeviceJson);
        const QString jsonBak = dir.filePath(kDeviceJsonBak);
        if (!loadable(json) && loadable(jsonBak))
            ok = putBack(jsonBak, json) && ok;
        else
            ok = removeIfThere(jsonBak) && ok;
        // An index rebuild kept the old index, made from this very archive.
        if (QFileInfo::exists(dir.filePath(kDocumentsDbBak)))
            ok = ok && undoIndex(dir, false);
    }
    ok = ok && dropDamagedIndex(dir);
    return clearMark(folder, mark, ok, outcome);
}

Outcome recoverMarked(const QString &folder, const R7FolderWriteMark::Found &mark)
{
    const QDir dir(folder);
    if (!mark.readable)
        return leave(folder, mark, Outcome::MarkUnreadable, QStringLiteral("its mark cannot be read"));
    QString why;
    // Asking the index rolls back what SQLite can; what it cannot is no journal.
    const R7IndexTransaction::Recorded recorded = R7IndexTransaction::recordedArchive(folder, &why);
    if (recorded == R7IndexTransaction::Recorded::Unreadable)
        return leave(folder, mark, Outcome::Undecided, why);
    if (recorded == R7IndexTransaction::Recorded::Broken)
        return settleByArchive(folder, mark, why);
    if (recorded == R7IndexTransaction::Recorded::Matches && !opens(dir.filePath(kCache)))
        return leave(folder, mark, Outcome::Undecided, QStringLiteral("the archive the index records does not open"));
    bool ok = removeDeadJournal(dir);
    Outcome outcome;
    if (recorded == R7IndexTransaction::Recorded::Matches && !(mark.newDevice && !loadable(dir.filePath(kDeviceJson)))) {
        ok = finish(dir, mark) && ok;
        outcome = Outcome::Finished;
    } else if (mark.newDevice) {
        // Nothing to go back to: without its description the folder is
        // removed as an orphan by the scan.
        if (recorded == R7IndexTransaction::Recorded::Matches)
            R7LOG(4) << "Undoing the cut-off " << mark.writer << " of a new device in " << folder
                     << ": it had committed, but its description was never written";
        else
            R7LOG(4) << "Undoing the cut-off " << mark.writer << " of a new device in " << folder;
        ok = removeIfThere(dir.filePath(kDeviceJson)) && ok;
        outcome = Outcome::NewDeviceDropped;
    } else {
        ok = undo(dir, mark) && ok;
        outcome = Outcome::Undone;
    }
    return clearMark(folder, mark, ok, outcome);
}

// A folder written before writes were marked: each file is judged alone.
bool recoverUnmarked(const QString &folder)
{
    const QDir dir(folder);
    const QString cache = dir.filePath(kCache);
    const QString cacheBak = dir.filePath(kCacheBak);
    bool ok = removeTemporaries(folder);
    if (QFileInfo::exists(cacheBak)) {
        if (!QFileInfo::exists(cache)) {
            R7LOG(4) << "Restoring the archive from its backup in " << folder;
            ok = putBack(cacheBak, cache) && ok;
        } else if (!opens(cache) && opens(cacheBak)) {
            R7LOG(4) << "Archive unreadable, restoring its backup in " << folder;
            ok = putBack(cacheBak, cache) && ok;
        }
    }
    const QString json = dir.filePath(kDeviceJson);
    const QString jsonBak = dir.filePath(kDeviceJsonBak);
    if (QFileInfo::exists(jsonBak) && !loadable(json) && loadable(jsonBak)) {
        R7LOG(4) << "Restoring device.json from its backup in " << folder;
        ok = putBack(jsonBak, json) && ok;
    }
    const QString db = dir.filePath(kDocumentsDb);
    const QString dbBak = dir.filePath(kDocumentsDbBak);
    if (QFileInfo::exists(dbBak) && !QFileInfo::exists(db)) {
        R7LOG(4) << "Restoring documents.db from its backup in " << folder;
        ok = R7FolderRecovery::removeJournalsOf(db) && putBack(dbBak, db) && ok;
    }
    return ok;
}

QString tr(const char *text)
{
    return QCoreApplication::translate("R7FolderRecovery", text);
}

} // namespace

Outcome R7FolderRecovery::recover(const QString &folder, bool atStartOfWrite)
{
    const R7FolderWriteMark::Found mark = R7FolderWriteMark::read(folder);
    if (mark.present)
        return recoverMarked(folder, mark);
    const QDir dir(folder);
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    const bool settledFiles = std::all_of(files.cbegin(), files.cend(), [](const QString &name) {
        return name == kCache || name == kDeviceJson || name == kDocumentsDb;
    });
    if (settledFiles)
        return Outcome::Clean;
    if (!recoverUnmarked(folder))
        return Outcome::Failed;
    if (atStartOfWrite) {
        for (const QString &stale : { kCacheBak, kDeviceJsonBak, kDocumentsDbBak }) {
            const QString path = dir.filePath(stale);
            if (QFileInfo::exists(path)) {
                if (stale == kCacheBak)
                    R7LOG(-10) << "Backup file (cache.bak) exists. Removing.";
                else
                    R7LOG(4) << "Removing the stale backup " << path;
                if (!removeIfThere(path))
                    return Outcome::Failed;
            }
        }
    }
    return Outcome::Unmarked;
}

bool R7FolderRecovery::beginWrite(const QString &folder, R7FolderLock *lock, QString *message)
{
    const R7FolderLock::Result locked = lock->tryLock(folder);
    if (!R7FolderLock::mayWrite(locked)) {
        *message = lockRefusal(locked, folder, lock->errorText());
        if (locked == R7FolderLock::Result::HeldElsewhere || locked == R7FolderLock::Result::HeldHere)
            R7LOG(-10) << "Another writer holds " << folder;
        return false;
    }
    const Outcome outcome = recover(folder, true);
    if (!settled(outcome)) {
        lock->unlock();
        *message = unsettledMessage(outcome, folder);
        return false;
    }
    return true;
}

QString R7FolderRecovery::heldElsewhereMessage()
{
    return tr("Inna kopia programu zapisuje teraz dane tego urządzenia. Spróbuj ponownie, gdy skończy.");
}

QString R7FolderRecovery::heldHereMessage()
{
    return tr("Dane tego urządzenia są teraz zapisywane. Spróbuj ponownie, gdy zapis się zakończy.");
}

QString R7FolderRecovery::lockRefusal(R7FolderLock::Result result, const QString &folder, const QString &reason)
{
    switch (result) {
    case R7FolderLock::Result::Locked:
    case R7FolderLock::Result::Unsupported:
        break;
    case R7FolderLock::Result::HeldHere:
        return heldHereMessage();
    case R7FolderLock::Result::HeldElsewhere:
        return heldElsewhereMessage();
    case R7FolderLock::Result::Failed:
        return tr("Nie można zablokować katalogu urządzenia do zapisu (%1). Katalog: %2").arg(reason, folder);
    }
    return QString();
}

QString R7FolderRecovery::writerHoldingMessage(const QString &folder)
{
    const R7FolderLock::Result now = R7FolderLock::probe(folder);
    if (now == R7FolderLock::Result::HeldHere || now == R7FolderLock::Result::HeldElsewhere)
        return lockRefusal(now, folder, QString());
    return QString();
}

QString R7FolderRecovery::unsettledMessage(Outcome outcome, const QString &folder)
{
    const QString head = tr("Nie udało się uporządkować danych urządzenia po przerwanym zapisie");
    QString text;
    switch (outcome) {
    case Outcome::MarkUnreadable:
        text = tr("%1: nie można odczytać znacznika zapisu (plik „%2”); dane pozostają bez zmian. Sprawdź, czy "
                  "program może czytać pliki katalogu urządzenia.")
                   .arg(head, R7FolderWriteMark::fileName());
        break;
    case Outcome::NothingOpens:
        text = tr("%1: baza danych jest uszkodzona, a ani archiwum urządzenia, ani jego kopia zapasowa nie dają się "
                  "otworzyć; dane pozostają bez zmian. Zaimportuj dane urządzenia z eksportu lub odczytaj je z "
                  "urządzenia jako nowe.")
                   .arg(head);
        break;
    case Outcome::Failed:
        text = tr("%1: nie wszystkie pliki dało się przywrócić (przyczyna w dzienniku programu); kopie zapasowe "
                  "pozostają w katalogu. Uruchom program ponownie.")
                   .arg(head);
        break;
    default:
        text = tr("%1, bo jego plików nie można teraz odczytać; dane pozostają bez zmian. Uruchom program "
                  "ponownie.")
                   .arg(head);
        break;
    }
    return text + tr(" Katalog: %1").arg(folder);
}

bool R7FolderRecovery::removeJournalsOf(const QString &database)
{
    bool ok = true;
    for (const QString &suffix : { QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm") })
        ok = removeIfThere(database + suffix) && ok;
    return ok;
}

bool R7FolderRecovery::isTemporary(const QString &name)
{
    static const QRegularExpression saveFileTemporary(
        QStringLiteral("^(device\\.json|%1)\\.[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(R7FolderWriteMark::fileName())));
    return name == kCacheBakPart || name == kCachePart || name == kCacheCompactPart
        || saveFileTemporary.match(name).hasMatch();
}
