#pragma once

#include "r7kengine_export.h"

#include <QString>
#include <QStringList>

#include <memory>

// The one way a report writes its file. The content goes to a part file next
// to the target (".<name>.XXXXXX.part" in the same folder, so the final rename
// stays on one file system and is atomic); commit() renames it over the target
// at the end. Until then the target is untouched: a failed write, an abort or
// an error leaves the user's old file as it was and no half-written one.
//
// The part file gets the permissions the target would get (those of an
// existing target, else 0666 minus the umask), so the rename does not leave a
// report readable only by its writer.
//
// One object per output, used by one thread. Not copyable: it owns the part
// file, which the destructor removes unless commit() succeeded.
class R7KENGINE_EXPORT R7ReportOutput
{
public:
    explicit R7ReportOutput(const QString &target);
    ~R7ReportOutput();
    R7ReportOutput(const R7ReportOutput &) = delete;
    R7ReportOutput &operator=(const R7ReportOutput &) = delete;

    // Creates the empty part file and closes it; false with errorString() when
    // the folder is missing or not writable.
    bool reserve();
    QString partPath() const;
    QString target() const;
    // Renames the part file over the target (POSIX rename: replaces an
    // existing target atomically); false with errorString() on failure, then
    // the part file is removed.
    bool commit();
    // Removes the part file (nothing when already committed or discarded).
    void discard();
    QString errorString() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// A UTF-8 text or CSV report streamed to its file through R7ReportOutput: a
// byte-order mark, then every line followed by "\n". The header lines are
// written as they are; body lines blank after trimming are held back and
// written only when a non-blank line follows, so a report never ends in blank
// lines however it was streamed.
//
// One object per file, one thread. Every write is checked; commit() flushes
// the file to the disk and renames it, and any failure on the way leaves no
// file (and the target as it was).
class R7KENGINE_EXPORT R7ReportTextWriter
{
public:
    R7ReportTextWriter();
    ~R7ReportTextWriter();
    R7ReportTextWriter(const R7ReportTextWriter &) = delete;
    R7ReportTextWriter &operator=(const R7ReportTextWriter &) = delete;

    bool open(const QString &target, const QStringList &headerLines);
    bool write(const QStringList &lines);
    bool commit();
    // Drops the part file; the target stays as it was.
    void cancel();
    bool isOpen() const;
    QString errorString() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
