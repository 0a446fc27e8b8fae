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
#include <utility>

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

// Read twice: a read that failed once is no archive that never opens.
bool neverOpens(const QString &zip)
{
    return !opens(zip) && !opens(zip);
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
    // In the import's own order, the description's backup first: once the
    // archive's backup is gone, an index damaged meanwhile must not leave
    // that backup to undo the import by (R7FolderRecovery.h).
    for (const QString &stale : { kDeviceJsonBak, kCacheBak, kDocumentsDbBak })
        ok = ok && removeIfThere(dir.filePath(stale));
    return ok;
}

// Every ".bak" back over its file, in the order of R7FolderRecovery.h.
bool putEverythingBack(const QDir &dir, const R7FolderWriteMark::Found &mark)
{
    return R7FolderRecovery::putBackInOrder([&](const QString &name) {
        if (name == kDocumentsDb)
            return undoIndex(dir, mark.indexWasAbsent);
        return putBack(dir.filePath(name + QStringLiteral(".bak")), dir.filePath(name));
    });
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

// What the index of a write settled by its archives is.
enum class IndexState {
    Damaged,           // it can never tell
    RecordsUnopenable, // it records the archive there, which does not open
};

// An import over a known device, settled by its archives: the backups that
// are left tell whether it had committed (R7FolderRecovery.h).
bool settleImportByArchive(const QDir &dir, const R7FolderWriteMark::Found &mark, const QString &why, Outcome *outcome)
{
    if (QFileInfo::exists(dir.filePath(kDeviceJsonBak))) {
        R7LOG(4) << "Undoing the cut-off " << mark.writer << " in " << dir.path() << " (" << why
                 << "): the files from before it are back";
        *outcome = Outcome::Undone;
        return putEverythingBack(dir, mark);
    }
    R7LOG(4) << "Settling the cut-off " << mark.writer << " in " << dir.path() << " by its archive (" << why
             << "): the archive and the description it left were made together and are kept";
    *outcome = Outcome::SettledByArchive;
    bool ok = removeIfThere(dir.filePath(kCacheBak));
    return removeIfThere(dir.filePath(kDocumentsDbBak)) && ok;
}

// Any other write of a known device: the archive it left when that opens,
// else its backup. An index rebuild kept the old index, made from this very
// archive; an index that records an archive that went goes with it.
bool settleOtherByArchive(const QDir &dir, const R7FolderWriteMark::Found &mark, const QString &why, IndexState index)
{
    const QString cache = dir.filePath(kCache);
    const QString cacheBak = dir.filePath(kCacheBak);
    const bool indexBackedUp = QFileInfo::exists(dir.filePath(kDocumentsDbBak));
    bool ok = true;
    if (opens(cache)) {
        R7LOG(4) << "Settling the cut-off " << mark.writer << " in " << dir.path() << " by its archive (" << why
                 << "): the archive it left is kept";
        ok = removeIfThere(cacheBak);
    } else {
        R7LOG(4) << "Settling the cut-off " << mark.writer << " in " << dir.path() << " by its archive (" << why
                 << "): the archive it left does not open, its backup is back";
        // Before the archive it records goes: cut off between the two, the
        // index would stand beside the backup as the record of another
        // archive, which an undo keeps.
        if (!indexBackedUp && index == IndexState::RecordsUnopenable) {
            R7LOG(4) << "The index in " << dir.path() << " records an archive that does not open; it goes, to be "
                     << "rebuilt from the archive kept";
            if (!R7FolderRecovery::removeJournalsOf(dir.filePath(kDocumentsDb))
                || !removeIfThere(dir.filePath(kDocumentsDb)))
                return false;
        }
        ok = putBack(cacheBak, cache);
    }
    const QString json = dir.filePath(kDeviceJson);
    const QString jsonBak = dir.filePath(kDeviceJsonBak);
    if (!loadable(json) && loadable(jsonBak))
        ok = putBack(jsonBak, json) && ok;
    else
        ok = removeIfThere(jsonBak) && ok;
    if (indexBackedUp)
        return ok && undoIndex(dir, false);
    return ok;
}

// Whether an archive that could stand opens: the one the write left, or (but
// for an import that had committed, whose description is of its own archive)
// its backup.
bool somethingOpens(const QDir &dir, const R7FolderWriteMark::Found &mark)
{
    if (opens(dir.filePath(kCache)))
        return true;
    const bool committedImport = mark.writerKnown && mark.kind == R7FolderWriteMark::Writer::Import
        && !QFileInfo::exists(dir.filePath(kDeviceJsonBak));
    return !committedImport && QFileInfo::exists(dir.filePath(kCacheBak)) && opens(dir.filePath(kCacheBak));
}

// A cut-off write whose index cannot judge it (damaged, or recording an
// archive that does not open) is settled by its archives: the rules of
// R7FolderRecovery.h. Where no archive that could stand opens, the folder is
// left for a writer that replaces it.
Outcome settleByArchive(
    const QString &folder, const R7FolderWriteMark::Found &mark, const QString &why, IndexState index)
{
    const QDir dir(folder);
    bool ok = true;
    Outcome outcome = Outcome::SettledByArchive;
    const bool importOverDevice = mark.writerKnown && mark.kind == R7FolderWriteMark::Writer::Import;
    if (mark.newDevice && !loadable(dir.filePath(kDeviceJson))) {
        // Without its description the folder is no device: the scan removes it.
        R7LOG(4) << "Undoing the cut-off " << mark.writer << " of a new device in " << folder << ": " << why;
        ok = removeIfThere(dir.filePath(kDeviceJson));
        outcome = Outcome::NewDeviceDropped;
    } else if (importOverDevice && !mark.newDevice && QFileInfo::exists(dir.filePath(kDeviceJsonBak))) {
        ok = settleImportByArchive(dir, mark, why, &outcome);
    } else if (!somethingOpens(dir, mark)) {
        return leave(folder, mark, Outcome::NothingOpens,
            why
                + (importOverDevice ? QStringLiteral("; the archive it committed does not open")
                                    : QStringLiteral("; neither the archive nor its backup opens")));
    } else if (importOverDevice && !mark.newDevice) {
        ok = settleImportByArchive(dir, mark, why, &outcome);
    } else {
        ok = settleOtherByArchive(dir, mark, why, index);
    }
    if (index == IndexState::Damaged)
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
        return settleByArchive(folder, mark, why, IndexState::Damaged);
    // Read twice: a read that failed once is no archive that never opens.
    if (recorded == R7IndexTransaction::Recorded::Matches && !opens(dir.filePath(kCache))
        && !opens(dir.filePath(kCache)))
        return settleByArchive(
            folder, mark, QStringLiteral("the archive the index records does not open"), IndexState::RecordsUnopenable);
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

// --- a write over a folder where nothing opens (R7FolderRecovery.h) ---------

const QString kSetAside = QStringLiteral(".unopenable");

QString setAsideMark()
{
    return R7FolderWriteMark::fileName() + kSetAside;
}

// In place of the old mark of a folder that had none: the old state comes
// back without one. Not "*.unopenable": it goes after everything that is.
const QString kNoMarkAside = QStringLiteral("writing.none");

// The files of a folder's old state that a replacement sets aside: all that
// recovery knows of but the description, the mark and the temporaries.
bool isOldStateFile(const QString &name)
{
    static const QStringList names { kCache, kCacheBak, kDocumentsDb, kDocumentsDbBak, kDeviceJsonBak,
        kDocumentsDb + QStringLiteral("-journal"), kDocumentsDb + QStringLiteral("-wal"),
        kDocumentsDb + QStringLiteral("-shm") };
    return names.contains(name);
}

bool exists(const QString &path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

// One rename that never replaces a file, then the folder synced.
bool renameAlone(const QDir &dir, const QString &from, const QString &to)
{
    const QString target = dir.filePath(to);
    if (exists(target)) {
        R7LOG(-10) << "Cannot rename " << from << " to " << target << ": it exists";
        return false;
    }
    QString error;
    if (R7DiskSync::renameInto(dir.filePath(from), target, &error))
        return true;
    R7LOG(-10) << "Cannot rename " << dir.filePath(from) << " to " << target << ": " << error;
    return false;
}

QStringList setAsideFiles(const QDir &dir)
{
    return dir.entryList({ QStringLiteral("*") + kSetAside }, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

bool setAsideThere(const QDir &dir)
{
    return exists(dir.filePath(setAsideMark())) || exists(dir.filePath(kNoMarkAside));
}

// The stand-in for no mark, empty, on the disk before anything is set aside.
bool putNoMarkAside(const QDir &dir)
{
    QFile file(dir.filePath(kNoMarkAside));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        R7LOG(-10) << "Cannot make " << file.fileName() << ": " << file.errorString();
        return false;
    }
    const bool synced = R7DiskSync::syncFile(file.handle(), file.fileName());
    file.close();
    return synced && R7DiskSync::syncFolder(dir.path());
}

// The stand-in for no mark goes once nothing set aside is left: what went
// before it is on the disk first.
bool removeNoMarkAside(const QDir &dir)
{
    if (!exists(dir.filePath(kNoMarkAside)))
        return true;
    return R7DiskSync::syncFolder(dir.path()) && removeIfThere(dir.filePath(kNoMarkAside))
        && R7DiskSync::syncFolder(dir.path());
}

// The old state out of the way of a writer that replaces it: its mark (or
// the stand-in for none) first, so that recovery knows, each rename on the
// disk before the next.
bool setAside(const QString &folder)
{
    const QDir dir(folder);
    const QString mark = dir.filePath(R7FolderWriteMark::fileName());
    const bool marked = exists(mark);
    // The index is the last file the writer drops: it shows the commit.
    if ((marked && !QFileInfo(mark).isFile()) || !exists(dir.filePath(kDocumentsDb)) || !setAsideFiles(dir).isEmpty()
        || exists(dir.filePath(kNoMarkAside))) {
        R7LOG(-10) << "Cannot set aside what does not open in " << folder << ": it is not as recovery left it";
        return false;
    }
    R7LOG(4) << "Setting aside the files of " << folder << " that do not open: the write replaces them";
    if (marked ? !renameAlone(dir, R7FolderWriteMark::fileName(), setAsideMark()) : !putNoMarkAside(dir))
        return false;
    bool ok = removeTemporaries(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (ok && isOldStateFile(name))
            ok = renameAlone(dir, name, name + kSetAside);
    }
    return ok;
}

// Everything set aside back under its name, the old mark last, or the
// stand-in for none gone.
bool putSetAsideBack(const QDir &dir)
{
    bool ok = true;
    for (const QString &name : setAsideFiles(dir)) {
        if (ok && name != setAsideMark())
            ok = renameAlone(dir, name, name.chopped(kSetAside.size()));
    }
    if (!ok)
        return false;
    if (exists(dir.filePath(kNoMarkAside)))
        return removeNoMarkAside(dir);
    return renameAlone(dir, setAsideMark(), R7FolderWriteMark::fileName());
}

// The old state goes once the replacement has committed: the index first,
// as it shows that, the mark last.
bool dropSetAside(const QDir &dir)
{
    const QString sentinel = kDocumentsDb + kSetAside;
    if (!removeIfThere(dir.filePath(sentinel)) || !R7DiskSync::syncFolder(dir.path()))
        return false;
    bool ok = true;
    for (const QString &name : setAsideFiles(dir)) {
        if (name != setAsideMark())
            ok = removeIfThere(dir.filePath(name)) && ok;
    }
    return ok && R7DiskSync::syncFolder(dir.path()) && removeIfThere(dir.filePath(setAsideMark()))
        && R7DiskSync::syncFolder(dir.path());
}

// What was set aside goes, the stand-in for no mark after it.
bool dropAside(const QDir &dir)
{
    return dropSetAside(dir) && removeNoMarkAside(dir);
}

enum class Commit { Made, NotMade, Unknown };

// Whether the write over what did not open had committed.
Commit replacementCommitted(const QDir &dir, const R7FolderWriteMark::Found &mark, QString *why)
{
    if (!exists(dir.filePath(kDocumentsDb + kSetAside))) {
        *why = QStringLiteral("it had begun to drop what it replaced");
        return Commit::Made;
    }
    switch (R7IndexTransaction::recordedArchive(dir.path(), why)) {
    case R7IndexTransaction::Recorded::Unreadable:
        return Commit::Unknown;
    case R7IndexTransaction::Recorded::Matches:
        *why = QStringLiteral("its index records the archive there");
        // Read twice, as above.
        return opens(dir.filePath(kCache)) || opens(dir.filePath(kCache)) ? Commit::Made : Commit::NotMade;
    case R7IndexTransaction::Recorded::Broken:
        // An import's description backup goes only after its commit.
        if (mark.writerKnown && mark.kind == R7FolderWriteMark::Writer::Import && !exists(dir.filePath(kDeviceJsonBak))
            && opens(dir.filePath(kCache))) {
            *why += QStringLiteral("; its description's backup is gone");
            return Commit::Made;
        }
        return Commit::NotMade;
    case R7IndexTransaction::Recorded::Differs:
        break;
    }
    return Commit::NotMade;
}

// The writer's files go while its mark is there, then its mark.
bool undoReplacement(const QDir &dir, const R7FolderWriteMark::Found &mark)
{
    R7LOG(4) << "Undoing the cut-off " << mark.writer << " in " << dir.path() << ": what it replaced is back";
    bool ok = removeIfThere(dir.filePath(kCache)) && removeTemporaries(dir.path());
    ok = ok && R7FolderRecovery::removeJournalsOf(dir.filePath(kDocumentsDb))
        && removeIfThere(dir.filePath(kDocumentsDb));
    ok = ok && putBack(dir.filePath(kDeviceJsonBak), dir.filePath(kDeviceJson));
    ok = ok && removeIfThere(dir.filePath(kCacheBak)) && removeIfThere(dir.filePath(kDocumentsDbBak));
    return ok && R7DiskSync::syncFolder(dir.path()) && removeIfThere(dir.filePath(R7FolderWriteMark::fileName()))
        && R7DiskSync::syncFolder(dir.path());
}

Outcome recoverReplacement(const QString &folder)
{
    const QDir dir(folder);
    const R7FolderWriteMark::Found mark = R7FolderWriteMark::read(folder);
    if (mark.present) {
        if (!mark.readable)
            return leave(folder, mark, Outcome::MarkUnreadable,
                QStringLiteral("its mark cannot be read, and what it replaces is set aside"));
        QString why;
        switch (replacementCommitted(dir, mark, &why)) {
        case Commit::Unknown:
            return leave(folder, mark, Outcome::Undecided, why);
        case Commit::Made:
            R7LOG(4) << "Dropping what the cut-off " << mark.writer << " in " << folder << " replaced: " << why;
            if (!dropAside(dir)) {
                R7LOG(-10) << "What the cut-off " << mark.writer << " in " << folder << " replaced did not all go";
                return Outcome::Failed;
            }
            return recoverMarked(folder, mark);
        case Commit::NotMade:
            if (!undoReplacement(dir, mark)) {
                R7LOG(-10) << "The cut-off " << mark.writer << " in " << folder
                           << " could not be undone; its mark stays for the next start";
                return Outcome::Failed;
            }
            break;
        }
    }
    if (!putSetAsideBack(dir)) {
        R7LOG(-10) << "What was set aside in " << folder << " did not all come back; it stays for the next start";
        return Outcome::Failed;
    }
    // Judged again, as before the write that replaced it began.
    return R7FolderRecovery::recover(folder, false);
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

// A known device's archive that does not open, with no backup there that
// does (R7FolderRecovery.h). A reader looks at its end records first, one
// read: an archive cut short has none, a sound one costs no more; only then
// it opens it whole. A writer (`whole`) always opens it: its own work reads
// far more than the directory, and an archive damaged inside its directory
// must not be written on.
bool archiveLost(const QDir &dir, bool whole)
{
    const QString cache = dir.filePath(kCache);
    if (!exists(cache))
        return false;
    if (!whole && R7CacheArchive::directoryPlaced(cache) != R7CacheArchive::Seal::State::NoDirectory)
        return false;
    if (!neverOpens(cache))
        return false;
    const QString cacheBak = dir.filePath(kCacheBak);
    if (exists(cacheBak) && !neverOpens(cacheBak))
        return false;
    R7LOG(4) << "The archive in " << dir.path() << " does not open, and no backup of it that does is there";
    return true;
}

QString tr(const char *text)
{
    return QCoreApplication::translate("R7FolderRecovery", text);
}

} // namespace

Outcome R7FolderRecovery::recover(const QString &folder, bool atStartOfWrite)
{
    if (setAsideThere(QDir(folder)))
        return recoverReplacement(folder);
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

bool R7FolderRecovery::beginWrite(const QString &folder, R7FolderLock *lock, QString *message, Replacement *replacement)
{
    const R7FolderLock::Result locked = lock->tryLock(folder);
    if (!R7FolderLock::mayWrite(locked)) {
        *message = lockRefusal(locked, folder, lock->errorText());
        if (locked == R7FolderLock::Result::HeldElsewhere || locked == R7FolderLock::Result::HeldHere)
            R7LOG(-10) << "Another writer holds " << folder;
        return false;
    }
    Outcome outcome = recover(folder, true);
    if (settled(outcome) && archiveLost(QDir(folder), true))
        outcome = Outcome::ArchiveDoesNotOpen;
    if (replaceable(outcome) && replacement) {
        if (setAside(folder)) {
            replacement->m_folder = folder;
            return true;
        }
        // Whatever went aside comes back.
        recover(folder, false);
        lock->unlock();
        *message = tr("Nie udało się odłożyć plików urządzenia, których nie da się otworzyć (przyczyna w dzienniku "
                      "programu); dane pozostają bez zmian. Katalog: %1")
                       .arg(folder);
        return false;
    }
    if (!settled(outcome)) {
        lock->unlock();
        *message = unsettledMessage(outcome, folder);
        return false;
    }
    return true;
}

R7FolderRecovery::Outcome R7FolderRecovery::settleMarked(const QString &folder, QString *message)
{
    message->clear();
    const QDir dir(folder);
    // Without a mark, an archive whose end records place its directory costs
    // one read and no lock.
    const QString cache = dir.filePath(kCache);
    if (!exists(dir.filePath(R7FolderWriteMark::fileName())) && !setAsideThere(dir)
        && (!exists(cache) || R7CacheArchive::directoryPlaced(cache) != R7CacheArchive::Seal::State::NoDirectory))
        return Outcome::Clean;
    R7FolderLock lock;
    const R7FolderLock::Result locked = lock.tryLock(folder);
    if (!R7FolderLock::mayWrite(locked)) {
        *message = lockRefusal(locked, folder, lock.errorText());
        return Outcome::Undecided;
    }
    // Recovery may put a backup that opens back first.
    Outcome outcome = recover(folder, false);
    if (settled(outcome) && archiveLost(dir, false))
        outcome = Outcome::ArchiveDoesNotOpen;
    if (!settled(outcome))
        *message = unsettledMessage(outcome, folder);
    return outcome;
}

R7FolderRecovery::Replacement::~Replacement()
{
    settle();
}

bool R7FolderRecovery::Replacement::drop()
{
    if (m_folder.isEmpty())
        return true;
    if (!dropAside(QDir(m_folder))) {
        R7LOG(-10) << "What the write replaced in " << m_folder << " did not all go; the next start removes it";
        return false;
    }
    m_folder.clear();
    return true;
}

void R7FolderRecovery::Replacement::settle()
{
    const QString folder = std::exchange(m_folder, QString());
    if (!folder.isEmpty() && setAsideThere(QDir(folder)))
        recover(folder, false);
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
    const QString wayOut = tr("Zaimportuj dane urządzenia z eksportu albo odczytaj je ponownie z urządzenia "
                              "(„Odczytaj ponownie”): każde z nich zastąpi pliki, których nie da się otworzyć.");
    QString text;
    switch (outcome) {
    case Outcome::MarkUnreadable:
        text = tr("%1: nie można odczytać znacznika zapisu (plik „%2”); dane pozostają bez zmian. Sprawdź, czy "
                  "program może czytać pliki katalogu urządzenia, i uruchom program ponownie.")
                   .arg(head, R7FolderWriteMark::fileName());
        break;
    case Outcome::NothingOpens:
        text = tr("%1: baza danych jest uszkodzona, a ani archiwum urządzenia, ani jego kopia zapasowa nie dają się "
                  "otworzyć; dane pozostają bez zmian. %2")
                   .arg(head, wayOut);
        break;
    case Outcome::ArchiveDoesNotOpen:
        text = tr("Nie można otworzyć archiwum danych urządzenia, a nie ma jego kopii zapasowej, którą dałoby się "
                  "otworzyć; dane pozostają bez zmian. %1")
                   .arg(wayOut);
        break;
    case Outcome::Failed:
        text = tr("%1: nie wszystkie pliki dało się przywrócić (przyczyna w dzienniku programu); kopie zapasowe "
                  "pozostają w katalogu. Usuń przyczynę i uruchom program ponownie.")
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

bool R7FolderRecovery::isSetAside(const QString &name)
{
    return name.endsWith(kSetAside) || name == kNoMarkAside;
}

bool R7FolderRecovery::putBackInOrder(const std::function<bool(const QString &name)> &putBack)
{
    for (const QString &name : { kCache, kDeviceJson, kDocumentsDb }) {
        if (!putBack(name))
            return false;
    }
    return true;
}
