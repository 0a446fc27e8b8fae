#pragma once

#include "r7kengine_export.h"

#include <QString>

class QByteArray;

// What a writer of a device folder (the protocol in R7KELDiskCache.h) needs
// before it lets a backup go: what it wrote on the disk, not only in the page
// cache. A rename is atomic but not durable: after a power cut the folder may
// still show the old name, or show the new one over data that never reached
// the disk. So a file is synced before it is renamed into place, and its
// folder after the rename.
//
// A failed sync is a failed write: the data it was to secure may be lost.
// Every failure is logged with the path and the system's reason, and returned
// (the reason in *error when asked for).
//
// Stateless; any thread.
namespace R7DiskSync {

// fdatasync(2) of an open file: its data and what reading it back needs (its
// size). Sync the descriptor that wrote: a write-back error that happened
// before another descriptor was opened is not reported to that one.
R7KENGINE_EXPORT bool syncFile(int fd, const QString &path, QString *error = nullptr);

// fsync(2) of a folder: the names made or renamed in it are on the disk.
R7KENGINE_EXPORT bool syncFolder(const QString &folder, QString *error = nullptr);

// rename(2) of a synced file over `to`, then `to`'s folder synced. False when
// either failed; `from` is still there when the rename failed, and after a
// failed folder sync `to` may be either file.
R7KENGINE_EXPORT bool renameInto(const QString &from, const QString &to, QString *error = nullptr);

// rename(2) that never replaces a file, for a folder the caller holds
// locked: 0, or the errno of the failure (EEXIST where `to` is there,
// ENOENT only where the system says `from` is not). A look that fails
// refuses with its errno. Nothing is synced.
// *failed, where given, names the file whose look or rename failed.
R7KENGINE_EXPORT int renameAlone(const QString &from, const QString &to, QString *failed = nullptr);
// `bytes` in place of the file through QSaveFile: written, synced, renamed
// over it, the folder synced. QSaveFile syncs too, but drops the error of its
// sync. On a failure before the rename the old file stays as it was. A link
// in the file's place is replaced by a regular file, never written through.
R7KENGINE_EXPORT bool replaceFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);

} // namespace R7DiskSync
