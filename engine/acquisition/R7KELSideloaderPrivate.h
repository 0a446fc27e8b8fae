#pragma once

// Members and helpers shared by the sideloader's procedures (one source file
// per kind of load).
#include "R7CacheArchive.h"
#include "R7KELSideloader.h"
#include "R7KELTimestampDB.h"

#include <R7DeviceDescriptionCatalog.h>

#include <QHash>
#include <QMap>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QDateTime;
class R7DeviceDescription;
class R7KELFiscalDumpHandler;
class R7ProtMem;

struct R7KELSideloader::Private
{
    std::atomic<bool> abort { false };
    int followUp = 0;
    R7KELDiskCache *cache = nullptr;
    QStringList errors;
    QString dataDirectory;
    // The rebuilt fiscal memory until readyWithData hands it over; one left
    // when a later request fails dies with the sideloader.
    std::unique_ptr<R7KELFiscalDumpHandler> userData;
    int mode = 0;
    std::vector<ArchiveLoad> loads;
    // What a successful run left out, told with notice() before its ready.
    QStringList notices;
    // A copy taken in the GUI thread: the procedures only read it.
    R7DeviceDescriptionCatalog catalog;
    // The disk cache's own catalogue, for what outlives the run: the rebuilt
    // fiscal memory binds to it (and only reads it).
    R7DeviceDescriptionCatalog *sharedCatalog = nullptr;

    bool aborted() const { return abort.load(std::memory_order_relaxed); }
};

namespace sideload {

// Regular files only, never through a link, never more than cap bytes.
enum class ReadResult { Ok, NotRegular, Unreadable };
ReadResult readRegularFile(const QString &path, qint64 cap, QByteArray *bytes);

// The file in the folder whose name matches ignoring letter case, the exact
// spelling first; empty when there is none.
QString findCaseInsensitive(const QString &folder, const QString &name);

// The volume before the first "/": ASCII digits only; -1 otherwise.
int volumeOf(const QString &entryName);

// Upper case without a new string when the name already is.
QString upperName(const QString &name);

// The archive's entry time, or the time-stamp table's when it has one (>= 1).
QDateTime documentTime(qint64 entryTime, qint64 stamp, const QString &name);
// The same instant in seconds since 1970 UTC.
qint64 documentSeconds(qint64 entryTime, qint64 stamp, const QString &name);

// Rewrites the archive without dead copies when they exceed a quarter of it,
// or whenever `always` (step 6 of the writer protocol, R7KELDiskCache.h). A
// copy that could not be written leaves the archive as it was: only its dead
// copies stay. False only when the copy replaced the archive and the folder
// could not be synced afterwards (*error says why): the caller's write has
// failed. False too once `abort` (when given) is set before the rename: the
// copy stops within a block of the entry in hand, its part goes and the
// archive stays as it was; the caller, which knows the flag, tells a cancel
// from a failure.
// Whether a listed device's archive ("<folder>/cache") is there to be read;
// else the user's text appended to *errors: the archive a look could not
// tell of now, or none. `listed` is false for a folder the cache does not
// list.
bool archiveThere(bool listed, const QString &folder, QStringList *errors);
bool compactIfWorthIt(const QString &archivePath, bool always = false, QString *error = nullptr,
    const std::atomic<bool> *abort = nullptr);

// The text of an archive error code for messages.
QString zipErrorText(int code);
// The same for a writer's failure, naming a full disk as such.
QString writerErrorText(const R7CacheArchive::Writer &writer, int code);

// Entry names for a message: the first five joined by ", ", then ", …" when
// there are more; control characters shown as "?".
QString shownNames(const QStringList &names);

// The import's checks of an outside archive, before anything changes: it
// opens, the item names a device, and every entry is a regular file with a
// safe name. Appends the message of the first failure. Exported for the
// import's fuzz target.
R7KENGINE_EXPORT bool checkImport(const QString &archivePath, const R7KELDiskCacheItem &item, QStringList *errors);

// The time-stamp table of an archive, and what its loading learnt of the
// entries it read: each was streamed to its end, CRC included.
struct Timestamps
{
    R7KELTimestampDB table;
    // Archive index -> whether the entry's data is sound.
    QHash<int, bool> checked;
};

// Every entry named exactly "timestamps.json", in archive order, until one
// cannot be read; a table of any size, streamed. Only names the archive holds
// are kept (the only ones looked up), so the table never outgrows the
// archive's directory. Stopped within a block of the table once `abort`
// (when given) is set: nothing then, as what was read is neither the table
// nor a judgement of its entry. Exported for the benchmark of its cost.
R7KENGINE_EXPORT std::optional<Timestamps> loadTimestamps(const R7CacheArchive &archive, const std::atomic<bool> *abort);

// The journal documents a rebuild leaves out of the index, the last copy of
// each name, in archive order.
struct LeftOut
{
    // Damaged: a bad CRC, data that does not inflate to its size, encryption,
    // an unknown method, a read error.
    QStringList unreadable;
    // Sound, but larger than a journal document may be
    // (R7CacheArchive::kMaxEntryBytes): never read whole, never damaged.
    QStringList tooLarge;
};

// The rebuild's pass over an open archive inside the caller's transaction:
// each journal document once, under its upper-cased name, read with a bound,
// in archive order; volumes go into the item. What it could not index goes
// into `leftOut`. `stamps` is the archive's time-stamp table when the caller
// loaded it, else it is loaded here. False on abort, which the table's
// loading and the check of a document too large to read look at between
// their blocks; `progress` names such a document before its check.
R7KENGINE_EXPORT bool indexArchive(const R7CacheArchive &archive, R7ProtMem &index,
                                   const R7DeviceDescription &description, R7KELDiskCacheItem &item,
                                   const std::atomic<bool> *abort,
                                   const std::function<void(const QString &)> &progress,
                                   LeftOut *leftOut = nullptr, const Timestamps *stamps = nullptr);

// The journal documents the archive holds and the index lacks (left so by a
// write cut off before writes were marked), indexed from their archive copies
// inside the caller's transaction, as a rebuild would index them. `entries`
// is the archive's directory as the caller listed it. The counts come first:
// an index that lists as many documents as the archive holds is left alone,
// at the cost of one count. Returns how many were indexed; nothing once
// `abort` is set, which the table's loading looks at between its blocks and
// the pass between documents: what was added is the caller's to roll back.
std::optional<qint64> indexMissingDocuments(const QString &archivePath, const QMap<QString, CacheEntryInfo> &entries,
    R7ProtMem &index, const R7DeviceDescription &description, const std::atomic<bool> *abort);

} // namespace sideload
