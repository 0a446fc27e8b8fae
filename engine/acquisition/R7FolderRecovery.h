#pragma once

#include "R7DeviceFileCheck.h"
#include "R7FolderLock.h"
#include "r7kengine_export.h"

#include <QString>

#include <functional>

// How a device folder that a write was cut off in (killed, a crash, a power
// cut) is put back in order: the recovery half of the writer protocol of
// R7KELDiskCache.h. The start-up scan runs it on every folder it finds
// unsettled, and every writer runs it before its own write (beginWrite).
//
// A write leaves its mark ("writing", R7FolderWriteMark) from before its
// first backup until its backups are gone. Finding one, recovery asks two
// facts, after SQLite has rolled back what was not committed:
//  - does the committed index record the archive on the disk (its seal:
//    size, directory and end records, R7IndexTransaction), and
//  - does that archive open with its whole directory read?
// Both yes: the write had committed (or had failed and put its files back
// itself) and what it left stands; its backups go (a new device's write that
// never got its description is dropped all the same: without one it is no
// device). A record of another archive, or none: the
// write did not commit and is undone; every ".bak" goes back over its file,
// the index last, an index the folder did not have before goes, and a new
// device's folder loses its description so that the scan removes it.
//
// What the record does not cover: the entries' data. Two archives with the
// same directory (a copy of one export, and a damaged copy of it) have the
// same seal. That is safe because of how the writers change an archive: an
// append writes its entries over the old directory, so any of its writes
// that lands changes the seal; a whole new archive (an import's copy, a
// compaction) is renamed in before the commit that records it, so a record
// is only ever of the archive its rows were made from. What remains is an
// index that comes back from its backup beside an archive that replaced the
// one it records; so whoever puts backups back (a writer whose write failed,
// or recovery) puts the archive back first, then the description, then the
// index, in one place (putBackInOrder), and stops at the first that fails:
// the index left is then the write's own, which records no archive, or the
// one it committed.
//
// Where the index is damaged (no database, or pages that a journal played
// back does not mend), it can never tell: the archives decide. Any write of
// a known device but an import (a re-read, a folder load, an index rebuild)
// leaves an archive that holds every document the old one held: it is kept
// when it opens, else its backup; the other goes, and so does the damaged
// index, to be rebuilt from the archive kept (by the next write, or by the
// rebuild the user is offered when opening the device). The same holds where
// the index records the archive there but that archive does not open (read
// twice): that index goes with the archive it was made from, unless a
// backup of the index comes back with the archive's. It goes before the
// archive's backup comes back: cut off between the two, it would be an
// index that records another archive, which an undo keeps.
//
// Which backups show an import's commit. An import over a known device
// renames "device.json", "cache" and "documents.db" to their ".bak" (in
// that order) before it writes, and after its commit drops them in the
// order "device.json.bak", "cache.bak", "documents.db.bak", and so does
// recovery that finishes it; its own failure, and recovery's undo of it,
// put back "cache", then "device.json", then "documents.db". So, beside an
// import's mark:
//  - "device.json.bak" present: it is still making its backups, writing,
//    committed but not yet dropping, or failed and not yet restored its
//    description. Every ".bak" is the state from before it, whole: the
//    import is undone whole, the index last.
//  - "device.json.bak" gone: either it had committed and began dropping,
//    so "cache" and "device.json" are the pair it wrote, or an undo (its own
//    or recovery's) had put the old "cache" and then the old "device.json"
//    back. Either way the archive and the description in the folder were
//    made together: they stay, the other backups and the damaged index go,
//    and the index is rebuilt from that archive. (Undoing would bring
//    "documents.db.bak", the old index, back beside the new archive.) When
//    that archive does not open, no description fits another one: nothing
//    opens.
// An import never starts without a description to back up, so a missing
// "device.json.bak" is never one it did not make.
//
// Why recovery's own steps keep these rules wherever it is cut off (killed,
// or a rename or removal failing, which stops the step and keeps the mark),
// the index perhaps damaged before the next start:
//  - an undo cut off after "cache" came back leaves "device.json.bak": the
//    next start undoes the rest (a backup already back is no longer there
//    to put back). Cut off after "device.json" came back, the folder holds
//    the pair from before; its index is the write's own (no record of that
//    archive: undone, the old index back) or damaged (the pair stands, the
//    index is rebuilt). Putting "device.json" back first would leave the
//    import's archive beside the old description, its backup then taken
//    for the commit's leftover and removed.
//  - finishing drops "device.json.bak" first, as the import does: the
//    archive's backup never goes while the description's is there to undo
//    the import by.
//  - settling an import by its archive removes the backups before the
//    damaged index: a folder without an index then reads as one whose write
//    did not commit, and the undo finds nothing left to put back.
//  - settling any other write keeps the archive, or puts its backup back
//    once an index that records the archive going is gone (see above); a
//    damaged index goes last, as after an import.
// Each ends with clearing the mark, which goes last. A write over what did
// not open keeps them by its own orders (below).
//
// Every file is judged by R7DeviceFileCheck, which tells a file whose bytes
// are damaged from one that cannot be read now (an open or a read refused
// or failed: another owner's file, busy, an I/O error). Only damage leads to
// a backup put back, to NothingOpens or to ArchiveDoesNotOpen. Where the
// mark cannot be read, or any file recovery needs cannot be read now,
// nothing is decided: every judgement is made before the first change, the
// folder and its mark stay as they are, the log says why, no write starts
// there and opening the device names the file, until a later start (or
// opening the device) settles it as a start without the fault would. An
// index never comes back beside a journal that is not its own. Whatever
// cannot be put back keeps its backup and the mark. The parts and
// temporaries of the write go once the folder is settled, the mark last.
// A committed write drops its backups through dropBackups(), in the order
// above, and a removal that fails stops the rest, with the mark.
//
// Where nothing opens (the index damaged, neither the archive nor its backup
// opens), nothing is decided either, but the folder has a way out (as has
// one whose archive does not open, below): a writer that replaces every
// file (an import of an export over the device, a readout of the device)
// writes over it (Replacement). beginWrite sets the
// old state aside under names recovery knows, before the writer's own mark:
// first the old mark "writing" -> "writing.unopenable", then "cache",
// "cache.bak", "documents.db" and its journals and the other ".bak" files ->
// "<name>.unopenable", each rename synced; the parts and temporaries go;
// "device.json" stays. The writer then writes as into a folder without
// archive and index. After its commit it drops what was set aside,
// "documents.db.unopenable" first and "writing.unopenable" last, before its
// own mark goes. Recovery, finding "writing.unopenable" (or "writing.none",
// below) before anything else:
//  - no new mark: the writer had not begun, or its undo had removed its
//    files: every "<name>.unopenable" goes back to its name (never over a
//    file), "writing.unopenable" last;
//  - the new mark cannot be read, or the index cannot be read now: left;
//  - "documents.db.unopenable" gone (dropping had begun), or the index
//    records the archive there and that opens, or (the index damaged) an
//    import whose "device.json.bak" is gone left an archive that opens: the
//    replacement had committed. What was set aside goes, and the new write
//    is finished by the rules above;
//  - otherwise it is undone: the new files go (archive, parts, index and
//    its journals; a writer's "device.json.bak" back over "device.json")
//    while the new mark is there, then the new mark, then everything set
//    aside comes back ("writing.none" goes instead of coming back).
// The restored folder is then judged again: nothing opens, with the same way
// out (unmarked, its archive does not open, below). A writer whose own write
// fails ends the same way, once its files are closed and its mark left.
// Why this order: where the new index is damaged it cannot tell the commit,
// so "documents.db.unopenable" does. A folder without an index (a user
// removed a damaged one, or recovery did) gets the empty stand-in
// "documents.db.none" in its place, made right after the old mark went
// aside and dropped first as the index would be: whatever shows the commit
// never needs the old index. When the old state comes back the stand-in
// goes after everything set aside, before the old mark comes back. A readout drops what it set aside right after its commit,
// before its description, so that no undo ever brings the old state back
// beside a description written for the new archive; an import drops its
// description's backup first, as over any known device, so that the rule of
// its backups above holds here too. An undo removes the new archive before
// the description's backup goes back, and an import counts as committed
// only with an archive that opens: an undo cut off half-way is never taken
// for a commit, as an undo of an import over a known device is not (above).
//
// A folder without a mark (written before writes were marked) is judged one
// file at a time: an archive that does not open is replaced by a backup
// that does. At the start of a write a backup left there goes only once it
// is known to be of no use: the archive's and the description's when the
// file they back up was judged sound in the same step, the index's when the
// index reads at all (a damaged one is made again from the archive). A
// backup that cannot be read now, or beside a file that cannot, stays.
//
// An archive that does not open, with no backup that does, has the same way
// out whether a mark was left or not: the archive cut short on the disk, or a
// cut-off import undone beside its half copy whose backup was lost (the index
// then records another archive, and the old one is gone). Its index may be
// sound, but it lists documents the archive cannot give. The reader
// (settleMarked) and every writer (beginWrite) judge it once recovery is
// done: ArchiveDoesNotOpen, with no write but a Replacement. The start-up
// scan does not: it opens no archive of a folder that is in order. Both
// also read the description: a write never starts beside one that cannot
// be read now. The
// reader's judgement looks at the archive's end records first, one read from
// the file's end (an archive cut short has none, but by a chance of its bytes;
// one that opens always has), and only where they place no directory opens it
// whole, twice, as above. A writer's opens it whole whatever its end records
// say (its own work reads far more), so that an archive damaged inside its
// directory is found by the first write: a Replacement writes over it, any
// other write is refused with the way out. A Replacement over an unmarked folder sets its
// old state aside as above, but makes the empty file "writing.none" first in
// place of the old mark; being no "*.unopenable", it goes after everything
// that went aside (dropped, or back), so that an undo brings back exactly the
// folder that was there, unmarked, and the rules above hold as they are:
// what decides the commit is the same, its index set aside or the stand-in
// for none.
//
// The caller holds the folder's R7FolderLock (or knows that no other process
// can write it) and markBusy(); stateless otherwise, any thread.
class R7KENGINE_EXPORT R7FolderRecovery
{
public:
    enum class Outcome {
        Clean, // no cut-off write
        Finished, // the index records the archive: what the write left stands
        Undone, // the files from before it are back
        NewDeviceDropped, // a new device's write: the scan removes its folder
        SettledByArchive, // the index could not judge: an archive that opens stands, the index is made again
        Unmarked, // a folder without a mark, judged file by file
        Undecided, // a file cannot be read now: folder and mark left alone
        MarkUnreadable, // nothing says whose write it was: folder and mark left alone
        NothingOpens, // no archive that could stand opens: folder and mark left, for a Replacement
        // Settled, or never unsettled, but the archive does not open and no
        // backup that does is there: the folder left, for a Replacement.
        // Never from recover(): settleMarked() and beginWrite() judge it.
        ArchiveDoesNotOpen,
        Failed, // a step failed: what it could not put back stays, the mark too
    };

    // Puts the folder in order, logging at level 4 what it did and to which
    // writer's work. With atStartOfWrite, backups left beside an unmarked
    // folder are removed once it is in order and they are of no use. Where a
    // file cannot be read now (Undecided), *unreadable says which and why.
    static Outcome recover(const QString &folder, bool atStartOfWrite, R7DeviceFileCheck *unreadable = nullptr);
    // Whether a write may start after this outcome.
    static bool settled(Outcome outcome)
    {
        return outcome != Outcome::Undecided && outcome != Outcome::MarkUnreadable && !replaceable(outcome)
            && outcome != Outcome::Failed;
    }
    // Whether a writer that replaces every file (Replacement) writes over
    // the folder after this outcome: its way out.
    static bool replaceable(Outcome outcome)
    {
        return outcome == Outcome::NothingOpens || outcome == Outcome::ArchiveDoesNotOpen;
    }

    // A write over a folder where nothing opens, by a writer that replaces
    // every file of it (an import over a known device, a readout of a known
    // device). Armed by beginWrite once the old state is set aside; the
    // writer then writes as into a folder without archive and index. After
    // its commit it calls drop(). A write that ends before that (failed, or
    // refused) is undone when the object goes, or by settle(): declare it
    // after the folder's lock and before the write's mark, so that it runs
    // once the writer's files are closed and its mark left, with the lock
    // still held. Used by the thread that owns the write.
    class R7KENGINE_EXPORT Replacement
    {
    public:
        Replacement() = default;
        ~Replacement();
        Replacement(const Replacement &) = delete;
        Replacement &operator=(const Replacement &) = delete;
        // Whether the old state is set aside: the write replaces it.
        bool active() const { return !m_folder.isEmpty(); }
        // The old state goes, "writing.unopenable" last. False (logged) when
        // a file would not go: the write's mark must then stay, and
        // recovery, finding the commit, removes the rest.
        bool drop();
        // Recovery of the folder, when something is still set aside: a
        // replacement that did not commit is undone and the old state comes
        // back, with its way out; one that did is finished.
        void settle();

    private:
        friend class R7FolderRecovery;
        QString m_folder;
    };

    // The start of a write of a known device's folder: its lock, then the
    // recovery of a write cut off in it, then its description, index and
    // archive read. False, with the Polish text for the user in *message,
    // when the write must not start (the lock is then not held), among them
    // where one of its files cannot be read now (the text names it). A
    // writer that passes `replacement` also starts where nothing
    // opens, or the archive does not open (ArchiveDoesNotOpen): the old
    // state is then set aside and `replacement` armed. Any other writer is
    // refused there, with the text that names the ways out.
    static bool beginWrite(
        const QString &folder, R7FolderLock *lock, QString *message, Replacement *replacement = nullptr);
    // For whoever is about to read the folder (opening the device, asking
    // for its rebuild or a readout of it): when a mark shows a write cut off
    // there, or the archive's end records place no directory, the folder's
    // lock is taken, recovery runs, the archive is judged (ArchiveDoesNotOpen)
    // and the lock goes. Clean without a mark where the description reads
    // and the end records place a directory, at the cost of two reads;
    // Undecided, naming the file, where either cannot be read now. When the
    // folder is left unsettled, or cannot be locked, *message has the user's
    // text.
    static Outcome settleMarked(const QString &folder, QString *message);

    // The user's texts of a write that must not start: another copy of the
    // program writes the folder, another writer of this one does, the lock
    // could not be taken (by `result`, with the system's reason), or the
    // folder could not be settled (by the outcome).
    static QString heldElsewhereMessage();
    static QString heldHereMessage();
    static QString lockRefusal(R7FolderLock::Result result, const QString &folder, const QString &reason);
    // Undecided names the file that cannot be read now, where it is known.
    static QString unsettledMessage(
        Outcome outcome, const QString &folder, const R7DeviceFileCheck &unreadable = R7DeviceFileCheck());
    // The text of heldElsewhereMessage() or heldHereMessage() when a writer
    // holds the folder now, else an empty text: what opening the device
    // tells the user instead of reading a database in the middle of a write.
    static QString writerHoldingMessage(const QString &folder);

    // Puts a write's backups back in the one order that every undo takes,
    // the write's own and recovery's: "cache", then "device.json", then
    // "documents.db" (its journals first). `putBack` puts back the file of
    // that name (removes a new one the folder did not have) and says whether
    // it did; the first that fails stops the rest, which keep their backups
    // and the mark. False then.
    static bool putBackInOrder(const std::function<bool(const QString &name)> &putBack);
    // Drops a committed write's backups in the one order that every writer
    // and recovery's finishing take: "device.json.bak", then "cache.bak",
    // then "documents.db.bak" (the description's first: while it is there,
    // a damaged index undoes an import whole). The first removal that fails
    // stops the rest, logged with its reason; false then, and the write's
    // mark must stay, so that the next start finishes the write.
    static bool dropBackups(const QString &folder);

    // Removes the rollback journal (and WAL files) of a database that is
    // about to be dropped or replaced: SQLite would play them back over the
    // file that next bears its name. False, with what is left logged, when
    // one would not go; nothing may take the name then.
    static bool removeJournalsOf(const QString &database);

    // A file that a writer leaves only while it runs: the parts of its
    // copies and the temporaries of "device.json" and of the mark.
    static bool isTemporary(const QString &name);
    // A file of a folder's old state that a Replacement set aside.
    static bool isSetAside(const QString &name);
};
