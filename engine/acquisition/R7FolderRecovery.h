#pragma once

#include "R7FolderLock.h"
#include "r7kengine_export.h"

#include <QString>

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
// or recovery) puts the archive back first and the index last, and stops at
// the first that fails: the index left is then the write's own, which
// records no archive, or the one it committed.
//
// Where the index is damaged (no database, or pages that a journal played
// back does not mend), it can never tell: the archives decide. An import
// over a known device kept every file it replaces and is undone. Any other
// write of a known device (a re-read, a folder load, an index rebuild)
// leaves an archive that holds every document the old one held: it is kept
// when it opens, else its backup; the other goes, and so does the damaged
// index, to be rebuilt from the archive kept (by the next write, or by the
// rebuild the user is offered when opening the device).
//
// Where the mark cannot be read, the index or the archive cannot be read now
// (busy, an I/O error), or nothing that could be kept opens, nothing is
// decided: the folder and its mark stay as they are, the log says why, and
// no write starts there until a later start settles it. An index never
// comes back beside a journal that is not its own. Whatever cannot be put
// back keeps its backup and the mark. The parts and temporaries of the write
// go once the folder is settled, the mark last.
//
// A folder without a mark (written before writes were marked) is judged one
// file at a time: an archive that does not open is replaced by a backup
// that does.
//
// The caller holds the folder's R7FolderLock (or knows that no other process
// can write it) and markBusy(); stateless otherwise, any thread.
class R7KENGINE_EXPORT R7FolderRecovery
{
public:
    enum class Outcome {
        Clean,            // no cut-off write
        Finished,         // the index records the archive: what the write left stands
        Undone,           // the files from before it are back
        NewDeviceDropped, // a new device's write: the scan removes its folder
        SettledByArchive, // the index was damaged: an archive that opens stands, the index is made again
        Unmarked,         // a folder without a mark, judged file by file
        Undecided,        // a file cannot be read now: folder and mark left alone
        MarkUnreadable,   // nothing says whose write it was: folder and mark left alone
        NothingOpens,     // the index is damaged and no archive opens: folder and mark left alone
        Failed,           // a step failed: what it could not put back stays, the mark too
    };

    // Puts the folder in order, logging at level 4 what it did and to which
    // writer's work. With atStartOfWrite, backups left beside an unmarked
    // folder are removed once it is in order.
    static Outcome recover(const QString &folder, bool atStartOfWrite);
    // Whether a write may start after this outcome.
    static bool settled(Outcome outcome)
    {
        return outcome != Outcome::Undecided && outcome != Outcome::MarkUnreadable
            && outcome != Outcome::NothingOpens && outcome != Outcome::Failed;
    }

    // The start of a write of a known device's folder: its lock, then the
    // recovery of a write cut off in it. False, with the Polish text for the
    // user in *message, when the write must not start (the lock is then not
    // held).
    static bool beginWrite(const QString &folder, R7FolderLock *lock, QString *message);

    // The user's texts of a write that must not start: another copy of the
    // program writes the folder, another writer of this one does, the lock
    // could not be taken (by `result`, with the system's reason), or the
    // folder could not be settled (by the outcome).
    static QString heldElsewhereMessage();
    static QString heldHereMessage();
    static QString lockRefusal(R7FolderLock::Result result, const QString &folder, const QString &reason);
    static QString unsettledMessage(Outcome outcome, const QString &folder);
    // The text of heldElsewhereMessage() or heldHereMessage() when a writer
    // holds the folder now, else an empty text: what opening the device
    // tells the user instead of reading a database in the middle of a write.
    static QString writerHoldingMessage(const QString &folder);

    // Removes the rollback journal (and WAL files) of a database that is
    // about to be dropped or replaced: SQLite would play them back over the
    // file that next bears its name. False, with what is left logged, when
    // one would not go; nothing may take the name then.
    static bool removeJournalsOf(const QString &database);

    // A file that a writer leaves only while it runs: the parts of its
    // copies and the temporaries of "device.json" and of the mark.
    static bool isTemporary(const QString &name);
};
