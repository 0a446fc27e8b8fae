#include "R7FolderRecovery.h"

#include "R7CacheArchive.h"
#include "R7DeviceFileCheck.h"
#include "R7DeviceFolderSteps.h"
#include "R7DiskSync.h"
#include "R7FolderLock.h"
#include "R7FolderWriteMark.h"
#include "R7IndexTransaction.h"
#include "R7Log.h"

#include <R7ProtMem.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

const QString kCache = QStringLiteral("cache");
const QString kCacheBak = QStringLiteral("cache.bak");
const QString kCacheBakPart = QStringLiteral("cache.bak.part");
const QString kCachePart = QStringLiteral("cache.part");
const QString kCacheCompactPart = QStringLiteral("cache.compact.part");
const QString kDeviceJson = QStringLiteral("device.json");
const QString kDeviceJsonBak = QStringLiteral("device.json.bak");
const QString kDocumentsDb = QStringLiteral("documents.db");
const QString kDocumentsDbBak = QStringLiteral("documents.db.bak");
// The copies that put a regular file in place of a link (R7DeviceFolderSteps::replaceLinks).
const QString kDeviceJsonPart = QStringLiteral("device.json.part");
const QString kDocumentsDbPart = QStringLiteral("documents.db.part");

using Outcome = R7FolderRecovery::Outcome;
using Check = R7DeviceFileCheck;

// The judgements of one recovery: every file it reads goes through here, and
// the first that could not be read now is kept, for the log and the user's
// text. Whoever finds one decides nothing and changes nothing.
struct Reads
{
    Check unreadable;
    // The folder's names, listed once before a step decides anything: what
    // is there is asked of them, never of a look of its own, and a listing
    // that failed decides nothing. A step that changed the folder lists it
    // again before it decides anew. A folder in a file's place is there, but
    // never among the files a step goes through.
    QStringList names;
    QStringList folders;

    Check note(const Check &check)
    {
        if (check.unreadable() && !unreadable.unreadable())
            unreadable = check;
        return check;
    }
    // False where the folder cannot be listed now.
    bool list(const QString &folder) { return !note(Check::listing(folder, &names, &folders)).unreadable(); }
    bool there(const QString &name) const
    {
        return std::binary_search(names.cbegin(), names.cend(), name)
            || std::binary_search(folders.cbegin(), folders.cend(), name);
    }
    Check archive(const QString &path) { return note(Check::archive(path)); }
    Check description(const QString &path) { return note(Check::description(path)); }
    Check index(const QString &folder) { return note(Check::index(folder)); }
    QString why() const
    {
        return QStringLiteral("%1 cannot be read now (%2)").arg(unreadable.fileName(), unreadable.why);
    }
};

// Only the system's "no such file" says it was not there: a removal is
// never skipped on a look.
bool removeIfThere(const QString &path)
{
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT)
        return true;
    const int error = errno;
    R7LOG(-10) << "Cannot remove " << path << ": " << std::strerror(error);
    return false;
}

// Nothing to put back only where the rename itself finds no backup.
bool putBack(const QString &backup, const QString &file)
{
    if (::rename(QFile::encodeName(backup).constData(), QFile::encodeName(file).constData()) != 0) {
        const int error = errno;
        if (error == ENOENT)
            return true;
        R7LOG(-10) << "Cannot put " << backup << " back: " << std::strerror(error);
        return false;
    }
    QString error;
    if (R7DiskSync::syncFolder(QFileInfo(file).absolutePath(), &error))
        return true;
    R7LOG(-10) << "Cannot put " << backup << " back: " << error;
    return false;
}

// The index of a folder whose write is undone: "documents.db" goes back to
// its backup, or goes when the folder had none. Nothing is renamed while a
// journal of the dropped file could not go.
bool undoIndex(const QDir &dir, bool indexWasAbsent, const Reads &reads)
{
    const bool backedUp = reads.there(kDocumentsDbBak);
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
// back (nor removed by SQLite until the next write). Judged before anything
// changes: Sound where there is none or it is live, Damaged where it is dead,
// Unreadable where it cannot be read now (it stays then).
Check journalCheck(const QDir &dir, Reads &reads)
{
    static const QByteArray magic = QByteArray::fromHex("d9d505f920a163d7");
    const QString path = dir.filePath(kDocumentsDb + QStringLiteral("-journal"));
    Check check;
    check.path = path;
    check.state = Check::State::Sound;
    if (!reads.there(check.fileName()))
        return check;
    // Non-blocking: anything but a file in its place must not hold the start.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // Opening the index may have played it back and removed it since.
    if (fd < 0 && errno == ENOENT)
        return check;
    QByteArray head(magic.size(), Qt::Uninitialized);
    ssize_t n = -1;
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        do
            n = ::read(fd, head.data(), size_t(head.size()));
        while (n < 0 && errno == EINTR);
    } else if (fd >= 0) {
        errno = EINVAL;
    }
    check.error = n < 0 ? errno : 0;
    if (fd >= 0)
        ::close(fd);
    if (n < 0) {
        check.state = Check::State::Unreadable;
        check.why = QString::fromLocal8Bit(std::strerror(check.error));
        return reads.note(check);
    }
    if (n != magic.size() || head != magic)
        check.state = Check::State::Damaged;
    return check;
}

// Every temporary of a write goes; a folder that cannot be listed now keeps
// them, and the step fails.
bool removeTemporaries(const QString &folder)
{
    const QDir dir(folder);
    QStringList names;
    if (Check::listing(folder, &names).unreadable())
        return false;
    bool ok = true;
    for (const QString &name : qAsConst(names)) {
        if (R7FolderRecovery::isTemporary(name)) {
            R7LOG(4) << "Removing " << name << " left by a cut-off write in " << folder;
            ok = removeIfThere(dir.filePath(name)) && ok;
        }
    }
    return ok;
}

// `putDescriptionBack`: the description does not read and its backup does
// (both judged by the caller, neither unreadable).
bool finish(const QDir &dir, const R7FolderWriteMark::Found &mark, bool putDescriptionBack)
{
    // A write that failed and put its files back before it was cut off also
    // ends here: its index records the archive it restored.
    R7LOG(4) << "Finishing the cut-off " << mark.writer << " in " << dir.path()
             << ": its index records the archive there";
    // An import writes its description before the commit; a readout keeps
    // the old one when it was cut off before writing its own.
    if (putDescriptionBack && !putBack(dir.filePath(kDeviceJsonBak), dir.filePath(kDeviceJson)))
        return false;
    // In the import's own order, the description's backup first: once the
    // archive's backup is gone, an index damaged meanwhile must not leave
    // that backup to undo the import by (R7FolderRecovery.h).
    return R7FolderRecovery::dropBackups(dir.path());
}

// Every ".bak" back over its file, in the order of R7FolderRecovery.h.
bool putEverythingBack(const QDir &dir, const R7FolderWriteMark::Found &mark, const Reads &reads)
{
    return R7FolderRecovery::putBackInOrder([&](const QString &name) {
        if (name == kDocumentsDb)
            return undoIndex(dir, mark.indexWasAbsent, reads);
        // Listed before anything changed: a rename that can only fail is
        // not tried.
        const QString backup = name + QStringLiteral(".bak");
        return !reads.there(backup) || putBack(dir.filePath(backup), dir.filePath(name));
    });
}

bool undo(const QDir &dir, const R7FolderWriteMark::Found &mark, const Reads &reads)
{
    R7LOG(4) << "Undoing the cut-off " << mark.writer << " in " << dir.path()
             << ": the files from before it are back";
    return putEverythingBack(dir, mark, reads);
}

// An index that can never be read again goes, with its journals: the
// archive holds every document it listed, and a rebuild (or the next write)
// makes it again from there. One that cannot be read now stays, and so does
// the mark.
bool dropDamagedIndex(const QDir &dir)
{
    QString value;
    QString error;
    const R7ProtMem::ParamRead read
        = R7ProtMem::readCommittedParam(dir.path(), QStringLiteral("dbversion"), &value, &error);
    if (read == R7ProtMem::ParamRead::Unreadable) {
        R7LOG(-10) << "The index in " << dir.path() << " cannot be read now (" << error << "); it stays";
        return false;
    }
    if (read != R7ProtMem::ParamRead::Broken)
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
    const QByteArray markPath = QFile::encodeName(QDir(folder).filePath(R7FolderWriteMark::fileName()));
    if (!R7DiskSync::syncFolder(folder) || (::unlink(markPath.constData()) != 0 && errno != ENOENT)) {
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
bool settleImportByArchive(
    const QDir &dir, const R7FolderWriteMark::Found &mark, const QString &why, Outcome *outcome, const Reads &reads)
{
    if (reads.there(kDeviceJsonBak)) {
        R7LOG(4) << "Undoing the cut-off " << mark.writer << " in " << dir.path() << " (" << why
                 << "): the files from before it are back";
        *outcome = Outcome::Undone;
        return putEverythingBack(dir, mark, reads);
    }
    R7LOG(4) << "Settling the cut-off " << mark.writer << " in " << dir.path() << " by its archive (" << why
             << "): the archive and the description it left were made together and are kept";
    *outcome = Outcome::SettledByArchive;
    return R7FolderRecovery::dropBackups(dir.path());
}

// What a write settled by its archives found, every file judged before
// anything changes.
struct ArchivesFound
{
    bool archiveOpens = false; // else its backup does
    bool putDescriptionBack = false; // the description does not read, its backup does
};

// Any other write of a known device: the archive it left when that opens,
// else its backup. An index rebuild kept the old index, made from this very
// archive; an index that records an archive that went goes with it.
bool settleOtherByArchive(const QDir &dir, const R7FolderWriteMark::Found &mark, const QString &why, IndexState index,
    ArchivesFound found, const Reads &reads)
{
    const QString cache = dir.filePath(kCache);
    const QString cacheBak = dir.filePath(kCacheBak);
    const bool indexBackedUp = reads.there(kDocumentsDbBak);
    bool ok = true;
    if (found.archiveOpens) {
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
    // The description's backup is of no use once the description reads, or
    // once neither reads.
    if (found.putDescriptionBack)
        ok = putBack(dir.filePath(kDeviceJsonBak), dir.filePath(kDeviceJson)) && ok;
    else
        ok = removeIfThere(dir.filePath(kDeviceJsonBak)) && ok;
    if (indexBackedUp)
        return ok && undoIndex(dir, false, reads);
    return ok;
}

// Whether the description does not read and its backup does; judged only
// where the description does not read.
bool descriptionComesBack(const QDir &dir, Reads &reads)
{
    if (reads.description(dir.filePath(kDeviceJson)).sound() || !reads.there(kDeviceJsonBak))
        return false;
    return reads.description(dir.filePath(kDeviceJsonBak)).sound();
}

// A cut-off write whose index cannot judge it (damaged, or recording an
// archive that does not open) is settled by its archives: the rules of
// R7FolderRecovery.h. Where no archive that could stand opens, the folder is
// left for a writer that replaces it; where one of them cannot be read now,
// it is left as it is.
Outcome settleByArchive(
    const QString &folder, const R7FolderWriteMark::Found &mark, const QString &why, IndexState index, Reads &reads)
{
    const QDir dir(folder);
    bool ok = true;
    Outcome outcome = Outcome::SettledByArchive;
    const bool importOverDevice = mark.writerKnown && mark.kind == R7FolderWriteMark::Writer::Import;
    const Check description
        = mark.newDevice ? reads.description(dir.filePath(kDeviceJson)) : Check();
    if (description.unreadable())
        return leave(folder, mark, Outcome::Undecided, reads.why());
    if (mark.newDevice && !description.sound()) {
        // Without its description the folder is no device: the scan removes it.
        R7LOG(4) << "Undoing the cut-off " << mark.writer << " of a new device in " << folder << ": " << why;
        ok = removeIfThere(dir.filePath(kDeviceJson));
        outcome = Outcome::NewDeviceDropped;
    } else if (importOverDevice && !mark.newDevice && reads.there(kDeviceJsonBak)) {
        ok = settleImportByArchive(dir, mark, why, &outcome, reads);
    } else {
        // An archive that could stand: the one the write left, or (but for
        // an import that had committed, whose description is of its own
        // archive) its backup.
        ArchivesFound found;
        found.archiveOpens = reads.archive(dir.filePath(kCache)).sound();
        const bool committedImport = importOverDevice && !reads.there(kDeviceJsonBak);
        const bool backupOpens = !found.archiveOpens && !committedImport && reads.there(kCacheBak)
            && reads.archive(dir.filePath(kCacheBak)).sound();
        const bool importCommitted = importOverDevice && !mark.newDevice;
        if (!reads.unreadable.unreadable() && !importCommitted && (found.archiveOpens || backupOpens))
            found.putDescriptionBack = descriptionComesBack(dir, reads);
        if (reads.unreadable.unreadable())
            return leave(folder, mark, Outcome::Undecided, reads.why());
        if (!found.archiveOpens && !backupOpens)
            return leave(folder, mark, Outcome::NothingOpens,
                why
                    + (importOverDevice ? QStringLiteral("; the archive it committed does not open")
                                        : QStringLiteral("; neither the archive nor its backup opens")));
        if (importCommitted)
            ok = settleImportByArchive(dir, mark, why, &outcome, reads);
        else
            ok = settleOtherByArchive(dir, mark, why, index, found, reads);
    }
    if (index == IndexState::Damaged)
        ok = ok && dropDamagedIndex(dir);
    return clearMark(folder, mark, ok, outcome);
}

Outcome recoverMarked(const QString &folder, const R7FolderWriteMark::Found &mark, Reads &reads)
{
    const QDir dir(folder);
    if (!mark.readable)
        return leave(folder, mark, Outcome::MarkUnreadable, QStringLiteral("its mark cannot be read"));
    QString why;
    Check unreadable;
    // Asking the index rolls back what SQLite can; what it cannot is no journal.
    const R7IndexTransaction::Recorded recorded = R7IndexTransaction::recordedArchive(folder, &why, &unreadable);
    if (recorded == R7IndexTransaction::Recorded::Unreadable) {
        reads.note(unreadable);
        return leave(folder, mark, Outcome::Undecided, why);
    }
    if (recorded == R7IndexTransaction::Recorded::Broken)
        return settleByArchive(folder, mark, why, IndexState::Damaged, reads);
    const bool committed = recorded == R7IndexTransaction::Recorded::Matches;
    if (committed) {
        const Check archive = reads.archive(dir.filePath(kCache));
        if (archive.unreadable())
            return leave(folder, mark, Outcome::Undecided, reads.why());
        if (!archive.sound())
            return settleByArchive(folder, mark, QStringLiteral("the archive the index records does not open"),
                IndexState::RecordsUnopenable, reads);
    }
    // A new device's write that never got its description is dropped all the
    // same; an import writes its description before the commit, a readout
    // keeps the old one when it was cut off before writing its own.
    const bool described = committed && reads.description(dir.filePath(kDeviceJson)).sound();
    const bool putDescriptionBack = committed && !described && !mark.newDevice && descriptionComesBack(dir, reads);
    const Check journal = journalCheck(dir, reads);
    if (reads.unreadable.unreadable())
        return leave(folder, mark, Outcome::Undecided, reads.why());
    bool ok = !journal.damaged() || removeIfThere(journal.path);
    Outcome outcome;
    if (committed && (described || !mark.newDevice)) {
        ok = finish(dir, mark, putDescriptionBack) && ok;
        outcome = Outcome::Finished;
    } else if (mark.newDevice) {
        // Nothing to go back to: without its description the folder is
        // removed as an orphan by the scan.
        if (committed)
            R7LOG(4) << "Undoing the cut-off " << mark.writer << " of a new device in " << folder
                     << ": it had committed, but its description was never written";
        else
            R7LOG(4) << "Undoing the cut-off " << mark.writer << " of a new device in " << folder;
        ok = removeIfThere(dir.filePath(kDeviceJson)) && ok;
        outcome = Outcome::NewDeviceDropped;
    } else {
        ok = undo(dir, mark, reads) && ok;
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
// In place of the index of a folder that had none: its removal, as that of
// the index set aside, is the first step of dropping the old state, and so
// shows the replacement's commit without an old index. Made right after the
// stand-in for the mark, it goes before it (or the old mark) when the old
// state comes back.
const QString kNoIndexAside = QStringLiteral("documents.db.none");
// What shows the commit: the index set aside, or the stand-in for none.
const QString kIndexAside = kDocumentsDb + QStringLiteral(".unopenable");

// The files of a folder's old state that a replacement sets aside: all that
// recovery knows of but the description, the mark and the temporaries.
bool isOldStateFile(const QString &name)
{
    static const QStringList names { kCache, kCacheBak, kDocumentsDb, kDocumentsDbBak, kDeviceJsonBak,
        kDocumentsDb + QStringLiteral("-journal"), kDocumentsDb + QStringLiteral("-wal"),
        kDocumentsDb + QStringLiteral("-shm") };
    return names.contains(name);
}

// One rename that never replaces a file, then the folder synced.
bool renameAlone(const QDir &dir, const QString &from, const QString &to)
{
    const QString target = dir.filePath(to);
    if (const int error = R7DiskSync::renameAlone(dir.filePath(from), target)) {
        R7LOG(-10) << "Cannot rename " << dir.filePath(from) << " to " << target << ": "
                   << (error == EEXIST ? "it exists" : std::strerror(error));
        return false;
    }
    QString error;
    if (R7DiskSync::syncFolder(dir.path(), &error))
        return true;
    R7LOG(-10) << "Cannot rename " << dir.filePath(from) << " to " << target << ": " << error;
    return false;
}

// What a replacement set aside, from a listing of the folder; false where
// the folder cannot be listed now.
bool setAsideFiles(const QDir &dir, QStringList *names)
{
    if (Check::listing(dir.path(), names).unreadable())
        return false;
    names->erase(std::remove_if(names->begin(), names->end(),
                     [](const QString &name) { return !name.endsWith(kSetAside); }),
        names->end());
    return true;
}

bool setAsideThere(const Reads &reads)
{
    return reads.there(setAsideMark()) || reads.there(kNoMarkAside);
}

bool commitShownThere(const Reads &reads)
{
    return reads.there(kIndexAside) || reads.there(kNoIndexAside);
}

// A stand-in (for no mark, for no index), empty, on the disk before
// anything that follows it.
bool putStandIn(const QDir &dir, const QString &name)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        R7LOG(-10) << "Cannot make " << file.fileName() << ": " << file.errorString();
        return false;
    }
    const bool synced = R7DiskSync::syncFile(file.handle(), file.fileName());
    file.close();
    return synced && R7DiskSync::syncFolder(dir.path());
}

// A stand-in goes once what it stood beside is settled: what went before
// it is on the disk first.
bool removeStandIn(const QDir &dir, const QString &name)
{
    return R7DiskSync::syncFolder(dir.path()) && removeIfThere(dir.filePath(name))
        && R7DiskSync::syncFolder(dir.path());
}

// The old state out of the way of a writer that replaces it: its mark (or
// the stand-in for none) first, so that recovery knows, each rename on the
// disk before the next.
bool setAside(const QString &folder)
{
    const QDir dir(folder);
    const QString mark = dir.filePath(R7FolderWriteMark::fileName());
    Reads reads;
    if (!reads.list(folder)) {
        R7LOG(-10) << "Cannot set aside what does not open in " << folder << ": " << reads.why();
        return false;
    }
    const bool marked = reads.there(R7FolderWriteMark::fileName());
    const bool indexed = reads.there(kDocumentsDb);
    const bool setAsideLeft = std::any_of(reads.names.cbegin(), reads.names.cend(),
        [](const QString &name) { return name.endsWith(kSetAside); });
    if ((marked && !QFileInfo(mark).isFile()) || setAsideLeft || reads.there(kNoMarkAside)
        || reads.there(kNoIndexAside)) {
        R7LOG(-10) << "Cannot set aside what does not open in " << folder << ": it is not as recovery left it";
        return false;
    }
    R7LOG(4) << "Setting aside the files of " << folder << " that do not open: the write replaces them";
    if (marked ? !renameAlone(dir, R7FolderWriteMark::fileName(), setAsideMark()) : !putStandIn(dir, kNoMarkAside))
        return false;
    // The index set aside is the first file the writer drops: it shows the
    // commit, and so does the stand-in for none.
    if (!indexed && !putStandIn(dir, kNoIndexAside))
        return false;
    bool ok = removeTemporaries(folder);
    for (const QString &name : qAsConst(reads.names)) {
        if (ok && isOldStateFile(name))
            ok = renameAlone(dir, name, name + kSetAside);
    }
    return ok;
}

// Everything set aside back under its name, the old mark last, or the
// stand-in for none gone.
bool putSetAsideBack(const QDir &dir)
{
    Reads reads;
    if (!reads.list(dir.path())) {
        R7LOG(-10) << "Cannot put back what was set aside in " << dir.path() << ": " << reads.why();
        return false;
    }
    bool ok = true;
    for (const QString &name : qAsConst(reads.names)) {
        if (ok && name.endsWith(kSetAside) && name != setAsideMark())
            ok = renameAlone(dir, name, name.chopped(kSetAside.size()));
    }
    if (!ok || !removeStandIn(dir, kNoIndexAside))
        return false;
    if (reads.there(kNoMarkAside))
        return removeStandIn(dir, kNoMarkAside);
    return renameAlone(dir, setAsideMark(), R7FolderWriteMark::fileName());
}

// The old state goes once the replacement has committed: the index (or the
// stand-in for none) first, as it shows that, the mark last.
bool dropSetAside(const QDir &dir)
{
    for (const QString &sentinel : { kIndexAside, kNoIndexAside }) {
        if (!removeIfThere(dir.filePath(sentinel)))
            return false;
    }
    QStringList aside;
    if (!R7DiskSync::syncFolder(dir.path()) || !setAsideFiles(dir, &aside))
        return false;
    bool ok = true;
    for (const QString &name : qAsConst(aside)) {
        if (name != setAsideMark())
            ok = removeIfThere(dir.filePath(name)) && ok;
    }
    return ok && R7DiskSync::syncFolder(dir.path()) && removeIfThere(dir.filePath(setAsideMark()))
        && R7DiskSync::syncFolder(dir.path());
}

// What was set aside goes, the stand-in for no mark after it.
bool dropAside(const QDir &dir)
{
    return dropSetAside(dir) && removeStandIn(dir, kNoMarkAside);
}

enum class Commit { Made, NotMade, Unknown };

// Whether the write over what did not open had committed.
Commit replacementCommitted(const QDir &dir, const R7FolderWriteMark::Found &mark, QString *why, Reads &reads)
{
    if (!commitShownThere(reads)) {
        *why = QStringLiteral("it had begun to drop what it replaced");
        return Commit::Made;
    }
    const auto archiveStands = [&](Commit otherwise) {
        const Check archive = reads.archive(dir.filePath(kCache));
        if (archive.unreadable()) {
            *why = reads.why();
            return Commit::Unknown;
        }
        return archive.sound() ? Commit::Made : otherwise;
    };
    Check unreadable;
    switch (R7IndexTransaction::recordedArchive(dir.path(), why, &unreadable)) {
    case R7IndexTransaction::Recorded::Unreadable:
        reads.note(unreadable);
        return Commit::Unknown;
    case R7IndexTransaction::Recorded::Matches:
        *why = QStringLiteral("its index records the archive there");
        return archiveStands(Commit::NotMade);
    case R7IndexTransaction::Recorded::Broken:
        // An import's description backup goes only after its commit.
        if (mark.writerKnown && mark.kind == R7FolderWriteMark::Writer::Import && !reads.there(kDeviceJsonBak)) {
            *why += QStringLiteral("; its description's backup is gone");
            return archiveStands(Commit::NotMade);
        }
        return Commit::NotMade;
    case R7IndexTransaction::Recorded::Differs:
        break;
    }
    return Commit::NotMade;
}

// The writer's files go while its mark is there, then its mark.
bool undoReplacement(const QDir &dir, const R7FolderWriteMark::Found &mark, const Reads &reads)
{
    R7LOG(4) << "Undoing the cut-off " << mark.writer << " in " << dir.path() << ": what it replaced is back";
    bool ok = removeIfThere(dir.filePath(kCache)) && removeTemporaries(dir.path());
    ok = ok && R7FolderRecovery::removeJournalsOf(dir.filePath(kDocumentsDb))
        && removeIfThere(dir.filePath(kDocumentsDb));
    ok = ok && (!reads.there(kDeviceJsonBak) || putBack(dir.filePath(kDeviceJsonBak), dir.filePath(kDeviceJson)));
    ok = ok && removeIfThere(dir.filePath(kCacheBak)) && removeIfThere(dir.filePath(kDocumentsDbBak));
    return ok && R7DiskSync::syncFolder(dir.path()) && removeIfThere(dir.filePath(R7FolderWriteMark::fileName()))
        && R7DiskSync::syncFolder(dir.path());
}

Outcome recoverWith(const QString &folder, bool atStartOfWrite, Reads &reads);

Outcome recoverReplacement(const QString &folder, Reads &reads)
{
    const QDir dir(folder);
    const R7FolderWriteMark::Found mark = R7FolderWriteMark::read(folder);
    if (mark.present) {
        if (!mark.readable)
            return leave(folder, mark, Outcome::MarkUnreadable,
                QStringLiteral("its mark cannot be read, and what it replaces is set aside"));
        QString why;
        switch (replacementCommitted(dir, mark, &why, reads)) {
        case Commit::Unknown:
            return leave(folder, mark, Outcome::Undecided, why);
        case Commit::Made:
            R7LOG(4) << "Dropping what the cut-off " << mark.writer << " in " << folder << " replaced: " << why;
            if (!dropAside(dir)) {
                R7LOG(-10) << "What the cut-off " << mark.writer << " in " << folder << " replaced did not all go";
                return Outcome::Failed;
            }
            if (!reads.list(folder))
                return leave(folder, mark, Outcome::Undecided, reads.why());
            return recoverMarked(folder, mark, reads);
        case Commit::NotMade:
            if (!undoReplacement(dir, mark, reads)) {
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
    return recoverWith(folder, false, reads);
}

// A folder written before writes were marked: each file is judged alone,
// every judgement before anything changes, and nothing changes where one of
// them cannot be read now. An archive that does not open is replaced by a
// backup that does, a description likewise; an index that is missing comes
// back from its backup. At the start of a write a backup left goes only
// once it is known to be of no use: the archive's and the description's
// when the file they back up was judged sound in this very step; the
// index's when the index reads (whole or damaged: a damaged one is made
// again from the archive, never from the backup).
Outcome recoverUnmarked(const QString &folder, bool atStartOfWrite, Reads &reads)
{
    const QDir dir(folder);
    const QString cache = dir.filePath(kCache);
    const QString cacheBak = dir.filePath(kCacheBak);
    const QString json = dir.filePath(kDeviceJson);
    const QString jsonBak = dir.filePath(kDeviceJsonBak);
    const QString db = dir.filePath(kDocumentsDb);
    const QString dbBak = dir.filePath(kDocumentsDbBak);
    Check archive;
    Check archiveBackup;
    if (reads.there(kCacheBak) && reads.there(kCache)) {
        archive = reads.archive(cache);
        if (archive.damaged())
            archiveBackup = reads.archive(cacheBak);
    }
    Check description;
    Check descriptionBackup;
    if (reads.there(kDeviceJsonBak)) {
        description = reads.description(json);
        if (!description.sound() && !description.unreadable())
            descriptionBackup = reads.description(jsonBak);
    }
    // A writer reads the index after this: judged before anything changes.
    const Check index = atStartOfWrite ? reads.index(folder) : Check();
    const bool indexReads = index.sound() || index.damaged();
    if (reads.unreadable.unreadable()) {
        R7LOG(-10) << "Leaving " << folder << " as it is: " << reads.why();
        return Outcome::Undecided;
    }
    bool ok = removeTemporaries(folder);
    if (reads.there(kCacheBak)) {
        if (!reads.there(kCache)) {
            R7LOG(4) << "Restoring the archive from its backup in " << folder;
            ok = putBack(cacheBak, cache) && ok;
        } else if (archive.damaged() && archiveBackup.sound()) {
            R7LOG(4) << "Archive does not open, restoring its backup in " << folder;
            ok = putBack(cacheBak, cache) && ok;
        }
    }
    if (reads.there(kDeviceJsonBak) && !description.sound() && descriptionBackup.sound()) {
        R7LOG(4) << "Restoring device.json from its backup in " << folder;
        ok = putBack(jsonBak, json) && ok;
    }
    if (reads.there(kDocumentsDbBak) && !reads.there(kDocumentsDb)) {
        R7LOG(4) << "Restoring documents.db from its backup in " << folder;
        ok = R7FolderRecovery::removeJournalsOf(db) && putBack(dbBak, db) && ok;
    }
    if (!ok)
        return Outcome::Failed;
    if (!atStartOfWrite)
        return Outcome::Unmarked;
    const std::pair<QString, bool> stale[] = { { kCacheBak, archive.sound() },
        { kDeviceJsonBak, description.sound() }, { kDocumentsDbBak, indexReads } };
    for (const auto &backup : stale) {
        const QString path = dir.filePath(backup.first);
        if (!reads.there(backup.first))
            continue;
        if (!backup.second) {
            R7LOG(4) << "Keeping the backup " << path << ": the file it backs up does not read";
            continue;
        }
        if (backup.first == kCacheBak)
            R7LOG(-10) << "Backup file (cache.bak) exists. Removing.";
        else
            R7LOG(4) << "Removing the stale backup " << path;
        if (!removeIfThere(path))
            return Outcome::Failed;
    }
    return Outcome::Unmarked;
}

// A known device's archive that does not open, with no backup there that
// does (R7FolderRecovery.h): ArchiveDoesNotOpen, else Clean, or Undecided
// where one of them cannot be read now. A reader looks at its end records
// first, one read: an archive cut short has none, a sound one costs no
// more; only then it opens it whole. A writer (`whole`) always opens it: its
// own work reads far more than the directory, and an archive damaged inside
// its directory must not be written on.
Outcome archiveLost(const QDir &dir, bool whole, Reads &reads)
{
    const QString cache = dir.filePath(kCache);
    if (!reads.there(kCache))
        return Outcome::Clean;
    if (!whole) {
        const Check end = reads.note(Check::archiveEnd(cache));
        if (end.unreadable())
            return Outcome::Undecided;
        if (!end.damaged())
            return Outcome::Clean;
    }
    const Check archive = reads.archive(cache);
    if (!archive.damaged())
        return archive.unreadable() ? Outcome::Undecided : Outcome::Clean;
    const QString cacheBak = dir.filePath(kCacheBak);
    if (reads.there(kCacheBak)) {
        const Check backup = reads.archive(cacheBak);
        if (!backup.damaged())
            return backup.unreadable() ? Outcome::Undecided : Outcome::Clean;
    }
    R7LOG(4) << "The archive in " << dir.path() << " does not open, and no backup of it that does is there";
    return Outcome::ArchiveDoesNotOpen;
}

// Once recovery has settled the folder, what a reader or a writer judges
// before it goes on: the description (a write never goes on beside one it
// cannot read now), a writer's index, then the archive (archiveLost).
Outcome judgeSettled(const QDir &dir, Outcome outcome, bool whole, Reads &reads)
{
    if (!R7FolderRecovery::settled(outcome))
        return outcome;
    // Recovery may have changed the folder.
    if (!reads.list(dir.path()) || reads.description(dir.filePath(kDeviceJson)).unreadable())
        return Outcome::Undecided;
    // A writer reads or replaces the index: never one that cannot be read now.
    if (whole && reads.index(dir.path()).unreadable())
        return Outcome::Undecided;
    const Outcome lost = archiveLost(dir, whole, reads);
    return lost == Outcome::Clean ? outcome : lost;
}

Outcome recoverWith(const QString &folder, bool atStartOfWrite, Reads &reads)
{
    const QDir dir(folder);
    // A folder whose names cannot be listed now may hold anything.
    if (!reads.list(folder)) {
        R7LOG(-10) << "Leaving " << folder << " as it is: " << reads.why();
        return Outcome::Undecided;
    }
    const bool settledFiles = std::all_of(reads.names.cbegin(), reads.names.cend(), [](const QString &name) {
        return name == kCache || name == kDeviceJson || name == kDocumentsDb;
    });
    if (settledFiles)
        return Outcome::Clean;
    // Whose folder it is and what its write was stand in the description:
    // nothing is put in order beside one that cannot be read now.
    if (reads.description(dir.filePath(kDeviceJson)).unreadable()) {
        R7LOG(-10) << "Leaving " << folder << " as it is: " << reads.why();
        return Outcome::Undecided;
    }
    if (setAsideThere(reads))
        return recoverReplacement(folder, reads);
    const R7FolderWriteMark::Found mark = R7FolderWriteMark::read(folder);
    if (mark.present)
        return recoverMarked(folder, mark, reads);
    return recoverUnmarked(folder, atStartOfWrite, reads);
}

// Whether a write of the folder is under way or was cut off there, from
// the listing in `reads`; a folder that cannot be listed may be.
bool markedThere(const QDir &dir, Reads &reads)
{
    if (!reads.list(dir.path()))
        return true;
    return reads.there(R7FolderWriteMark::fileName()) || setAsideThere(reads);
}

QString tr(const char *text)
{
    return QCoreApplication::translate("R7FolderRecovery", text);
}

} // namespace

Outcome R7FolderRecovery::recover(const QString &folder, bool atStartOfWrite, R7DeviceFileCheck *unreadable)
{
    Reads reads;
    const Outcome outcome = recoverWith(folder, atStartOfWrite, reads);
    if (unreadable)
        *unreadable = reads.unreadable;
    return outcome;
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
    const QDir dir(folder);
    Reads reads;
    const Outcome outcome = judgeSettled(dir, recoverWith(folder, true, reads), true, reads);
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
        *message = unsettledMessage(outcome, folder, reads.unreadable);
        return false;
    }
    // No writer writes through a link: the file it names stays as it was.
    if (!R7DeviceFolderSteps::replaceLinks(folder, message)) {
        lock->unlock();
        return false;
    }
    return true;
}

R7FolderRecovery::Outcome R7FolderRecovery::settleMarked(const QString &folder, QString *message)
{
    message->clear();
    const QDir dir(folder);
    Reads reads;
    // Without a mark, a description that reads and an archive whose end
    // records place its directory cost two reads and no lock.
    if (!markedThere(dir, reads)) {
        const QString cache = dir.filePath(kCache);
        const bool described = !reads.description(dir.filePath(kDeviceJson)).unreadable();
        const Check end = described && reads.there(kCache) ? reads.note(Check::archiveEnd(cache)) : Check();
        if (reads.unreadable.unreadable()) {
            *message = unsettledMessage(Outcome::Undecided, folder, reads.unreadable);
            return Outcome::Undecided;
        }
        if (!end.damaged())
            return Outcome::Clean;
        reads = Reads();
    }
    R7FolderLock lock;
    const R7FolderLock::Result locked = lock.tryLock(folder);
    if (!R7FolderLock::mayWrite(locked)) {
        *message = lockRefusal(locked, folder, lock.errorText());
        return Outcome::Undecided;
    }
    // Recovery may put a backup that opens back first.
    const Outcome outcome = judgeSettled(dir, recoverWith(folder, false, reads), false, reads);
    if (!settled(outcome))
        *message = unsettledMessage(outcome, folder, reads.unreadable);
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
    Reads reads;
    // A folder that cannot be listed now is left to recovery, which says why.
    if (!folder.isEmpty() && (!reads.list(folder) || setAsideThere(reads)))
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

QString R7FolderRecovery::unsettledMessage(Outcome outcome, const QString &folder, const R7DeviceFileCheck &unreadable)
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
        if (unreadable.unreadable() && QDir::cleanPath(unreadable.path) == QDir::cleanPath(folder))
            text = tr("Nie można teraz odczytać katalogu urządzenia (%1); dane pozostają bez zmian. Sprawdź, czy "
                      "program może czytać pliki katalogu urządzenia, i spróbuj ponownie.")
                       .arg(unreadable.reason());
        else if (!unreadable.unreadable())
            text = tr("%1, bo jego plików nie można teraz odczytać; dane pozostają bez zmian. Uruchom program "
                      "ponownie.")
                       .arg(head);
        else if (Reads reads; markedThere(QDir(folder), reads))
            text = tr("%1, bo nie można teraz odczytać pliku „%2” (%3); dane pozostają bez zmian. Uruchom program "
                      "ponownie.")
                       .arg(head, unreadable.fileName(), unreadable.reason());
        else
            text = tr("Nie można teraz odczytać pliku „%1” (%2); dane pozostają bez zmian. Sprawdź, czy program może "
                      "czytać pliki katalogu urządzenia, i spróbuj ponownie.")
                       .arg(unreadable.fileName(), unreadable.reason());
        break;
    }
    return text + tr(" Katalog: %1").arg(folder);
}

bool R7FolderRecovery::dropBackups(const QString &folder)
{
    const QDir dir(folder);
    for (const QString &name : { kDeviceJsonBak, kCacheBak, kDocumentsDbBak }) {
        if (!removeIfThere(dir.filePath(name))) {
            R7LOG(-10) << "The backups in " << folder << " from " << name
                       << " on stay, and so does the write's mark, for the next start to finish the write";
            return false;
        }
    }
    return true;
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
    return name == kCacheBakPart || name == kCachePart || name == kCacheCompactPart || name == kDeviceJsonPart
        || name == kDocumentsDbPart || saveFileTemporary.match(name).hasMatch();
}

bool R7FolderRecovery::isSetAside(const QString &name)
{
    return name.endsWith(kSetAside) || name == kNoMarkAside || name == kNoIndexAside;
}

bool R7FolderRecovery::putBackInOrder(const std::function<bool(const QString &name)> &putBack)
{
    for (const QString &name : { kCache, kDeviceJson, kDocumentsDb }) {
        if (!putBack(name))
            return false;
    }
    return true;
}
