/*
 * Writes report files so that the target name changes only when the content is complete.
 * R7ReportOutput owns the part file and goes through reserve(), writing by the caller, and
 * commit() or discard(). R7ReportTextWriter drives that sequence for text: open() reserves and
 * opens the part, write() fills a memory buffer that is flushed in blocks, and commit() empties
 * it, syncs, closes and renames. Its first write failure is remembered and makes further writes
 * fail until the next open().
 */
#include "R7ReportOutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The process umask without changing it (umask() would race with other
// threads creating files): the kernel reports it in /proc/self/status.
mode_t currentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        while (!status.atEnd()) {
            const QByteArray line = status.readLine();
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask);
            }
        }
    }
    // The fallback when no value was obtained; a new report then gets 0666 & ~022 = 0644.
    return 022;
}

// A threshold and not a limit: the buffer is written out once it holds at least 65536 bytes, so a
// long line may carry it beyond that.
constexpr int kFlushBytes = 1 << 16;

} // namespace

struct R7ReportOutput::Private
{
    QString target;
    // Non-empty exactly while this object has a part file to remove or rename.
    QString part;
    QString error;
    bool committed = false;
};

R7ReportOutput::R7ReportOutput(const QString &target)
    : d(std::make_unique<Private>())
{
    d->target = target;
}

R7ReportOutput::~R7ReportOutput()
{
    if (!d->committed)
        discard();
}

bool R7ReportOutput::reserve()
{
    // A repeated call must not leave the earlier part file behind.
    discard();
    d->committed = false;
    if (d->target.isEmpty()) {
        d->error = QStringLiteral("no file name");
        return false;
    }
    const QFileInfo info(d->target);
    QTemporaryFile file(info.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX.part").arg(info.fileName())));
    // The temporary object dies at the end of this function and would otherwise delete the file
    // that the caller is about to write.
    file.setAutoRemove(false);
    if (!file.open()) {
        d->error = file.errorString();
        return false;
    }
    d->part = file.fileName();
    struct stat existing;
    mode_t mode = 0666 & ~currentUmask();
    // An existing report with mode 0640 passes 0640 on; the mask 07777 strips the file-type bits
    // from st_mode.
    if (::stat(QFile::encodeName(d->target).constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        mode = existing.st_mode & 07777;
    // Set explicitly because QTemporaryFile creates its file for the owner only. The error text is
    // taken before close() and discard(), which may change errno.
    if (::fchmod(file.handle(), mode) != 0) {
        d->error = QString::fromLocal8Bit(std::strerror(errno));
        file.close();
        discard();
        return false;
    }
    file.close();
    return true;
}

QString R7ReportOutput::partPath() const
{
    return d->part;
}

QString R7ReportOutput::target() const
{
    return d->target;
}

bool R7ReportOutput::commit()
{
    if (d->part.isEmpty()) {
        d->error = QStringLiteral("no part file");
        return false;
    }
    // QFile::rename refuses an existing target and would fall back to a copy;
    // rename(2) replaces it in one step.
    if (::rename(QFile::encodeName(d->part).constData(), QFile::encodeName(d->target).constData()) != 0) {
        d->error = QString::fromLocal8Bit(std::strerror(errno));
        discard();
        return false;
    }
    // Cleared so that a later discard() has nothing to remove.
    d->part.clear();
    d->committed = true;
    return true;
}

void R7ReportOutput::discard()
{
    if (d->part.isEmpty())
        return;
    QFile::remove(d->part);
    d->part.clear();
}

QString R7ReportOutput::errorString() const
{
    return d->error;
}

struct R7ReportTextWriter::Private
{
    // Set from a successful open() until commit() or cancel(); isOpen() and write() test just this
    // pointer for an open report.
    std::unique_ptr<R7ReportOutput> output;
    QFile file;
    QByteArray buffer;
    QStringList heldBlank;
    QString error;
    bool failed = false;

    void append(const QString &line)
    {
        // A failed flush is not returned here; callers look at the failed flag after their loop.
        buffer += line.toUtf8();
        buffer += '\n';
        if (buffer.size() >= kFlushBytes)
            flushBuffer();
    }

    bool flushBuffer()
    {
        if (failed)
            return false;
        const char *data = buffer.constData();
        qint64 left = buffer.size();
        while (left > 0) {
            // One call may take only part of the data: if 40000 of 65536 bytes are accepted, the
            // next round writes the other 25536. A result of 0 counts as failure, or the loop
            // would never end.
            const qint64 n = file.write(data, left);
            if (n <= 0) {
                failed = true;
                error = file.errorString();
                return false;
            }
            data += n;
            left -= n;
        }
        buffer.clear();
        return true;
    }
};

R7ReportTextWriter::R7ReportTextWriter()
    : d(std::make_unique<Private>())
{
}

R7ReportTextWriter::~R7ReportTextWriter()
{
    cancel();
}

bool R7ReportTextWriter::open(const QString &target, const QStringList &headerLines)
{
    cancel();
    d->failed = false;
    d->error.clear();
    d->output = std::make_unique<R7ReportOutput>(target);
    if (!d->output->reserve()) {
        d->error = d->output->errorString();
        d->output.reset();
        return false;
    }
    d->file.setFileName(d->output->partPath());
    // Unbuffered: the writer buffers itself and sees every write's result.
    if (!d->file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        d->error = d->file.errorString();
        d->output.reset();
        return false;
    }
    d->buffer = QByteArrayLiteral("\xEF\xBB\xBF");
    // Header lines go straight to append(), so blank ones among them are not held back.
    for (const QString &line : headerLines)
        d->append(line);
    return !d->failed;
}

bool R7ReportTextWriter::write(const QStringList &lines)
{
    if (!d->output || d->failed)
        return false;
    for (const QString &line : lines) {
        // Held across calls: "A", "" and in a later call "B" give all three lines, while a
        // commit() after the blank drops it.
        if (line.trimmed().isEmpty()) {
            d->heldBlank << line;
            continue;
        }
        for (const QString &blank : qAsConst(d->heldBlank))
            d->append(blank);
        d->heldBlank.clear();
        d->append(line);
    }
    return !d->failed;
}

bool R7ReportTextWriter::commit()
{
    if (!d->output)
        return false;
    // The order matters: the data must be on disk before the rename, or a crash could leave the
    // target name on incomplete content. Each later step runs only if those before it succeeded,
    // but the file is closed in any case.
    bool ok = d->flushBuffer() && d->file.flush();
    if (ok && ::fsync(d->file.handle()) != 0) {
        d->error = QString::fromLocal8Bit(std::strerror(errno));
        ok = false;
    }
    if (ok && d->file.error() != QFileDevice::NoError) {
        d->error = d->file.errorString();
        ok = false;
    }
    d->file.close();
    if (ok && d->file.error() != QFileDevice::NoError) {
        d->error = d->file.errorString();
        ok = false;
    }
    if (ok && !d->output->commit()) {
        d->error = d->output->errorString();
        ok = false;
    }
    if (!ok && d->error.isEmpty())
        d->error = d->file.errorString();
    d->output.reset(); // removes the part file unless committed
    d->buffer.clear();
    d->heldBlank.clear();
    return ok;
}

void R7ReportTextWriter::cancel()
{
    // Closed before the part file is removed. The error text is kept, so errorString() still
    // answers after a cancel.
    if (d->file.isOpen())
        d->file.close();
    d->output.reset();
    d->buffer.clear();
    d->heldBlank.clear();
}

bool R7ReportTextWriter::isOpen() const
{
    return bool(d->output);
}

QString R7ReportTextWriter::errorString() const
{
    return d->error;
}
