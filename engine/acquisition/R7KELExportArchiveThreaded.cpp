/*
 * Copies the entries of a device folder's "cache" archive into a new archive, adds the folder's
 * "device.json" and puts the result in the target's place. The source and target paths are set
 * first, then onStartup() does the whole job in one call on the object's own thread. Each way out
 * of that job emits ready() once, the failures through fail().
 */
#include "R7KELExportArchiveThreaded.h"

#include "R7CacheArchive.h"
#include "R7KELArchiveTracker.h"
#include "R7Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstdio>

R7KELExportArchiveThreaded::R7KELExportArchiveThreaded(QObject *parent)
    : QObject(parent)
{
    registerAcquisitionMetaTypes();
}

void R7KELExportArchiveThreaded::setSourcePath(const QString &folder)
{
    m_source = folder;
}

void R7KELExportArchiveThreaded::setTargetPath(const QString &zipFile)
{
    m_target = zipFile;
}

void R7KELExportArchiveThreaded::abortWork()
{
    // Only raises the flag; the copy loop notices it after the entry in hand. Nothing here lowers
    // it again, so it stays set for the object's life.
    m_abort.store(true);
}

// Ends a failed export: removes the partial archive, logs and reports. An empty `part` means that
// no file has been started. The caller must still return, and must close the writer first when it
// is open.
bool R7KELExportArchiveThreaded::fail(const QString &part, const QString &message)
{
    if (!part.isEmpty())
        QFile::remove(part);
    R7LOG(-10) << "Export to " << m_target << " failed: " << message;
    emit ready(false, message);
    return false;
}

void R7KELExportArchiveThreaded::onStartup()
{
    // Called from another thread, the slot posts itself to the object's own thread and returns at
    // once.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "onStartup", Qt::QueuedConnection);
        return;
    }
    const QString sourceZip = QDir(m_source).absoluteFilePath(QStringLiteral("cache"));
    R7CacheArchive source;
    if (!source.open(sourceZip)) {
        fail(QString(), tr("Nie można otworzyć pliku %1").arg(sourceZip));
        return;
    }
    // The user's file is replaced only by a complete archive.
    if (QFileInfo(m_target).isDir()) {
        // A rename cannot put a file in a directory's place, so this is refused before any
        // copying.
        fail(QString(), tr("Nie można usunąć istniejącego pliku %1").arg(m_target));
        return;
    }
    const QString part = m_target + QStringLiteral(".part");
    R7CacheArchive::Writer writer;
    if (!writer.create(part)) {
        fail(part, tr("Nie można utworzyć pliku %1").arg(m_target));
        return;
    }
    emit enableAbort(true);
    const int total = source.count();
    int copied = 0;
    int leftOut = 0;
    for (int i = 0; i < total; ++i) {
        const R7CacheArchive::Entry entry = source.entry(i);
        const QString &name = entry.name;
        // The folder's own "device.json" is added after the loop; copying this one too would give
        // the archive two entries of that name.
        if (name == QLatin1String("device.json"))
            continue;
        // A hand-made or damaged cache may hold them; the import would
        // refuse the whole archive for one of them.
        if (!R7CacheArchive::isImportableEntry(entry)) {
            R7LOG(-10) << "Export leaves out an entry of an unsafe name or kind: " << name;
            ++leftOut;
            continue;
        }
        if (!writer.addRaw(source, i)) {
            writer.close();
            // A source error code tells a failed read from a failed write.
            fail(part, source.errorCode() != 0 ? tr("Błąd w trakcie odczytu pliku %1 w archiwum.").arg(name)
                                               : tr("Błąd w trakcie zapisu pliku %1 w archiwum.").arg(name));
            return;
        }
        ++copied;
        // Reports at copies 1, 101, 201 and so on. The total counts skipped entries too, so the
        // last percentage can stay below 100: 101 of 404 shows 25.0.
        if ((copied - 1) % 100 == 0) {
            emit progress(tr("Skopiowano %1 z plików %2 (%3%).")
                              .arg(copied)
                              .arg(total)
                              .arg(QString::number(copied * 100.0 / total, 'f', 1)));
        }
        if (m_abort.load()) {
            writer.close();
            fail(part, tr("Przerwano na żądanie użytkownika."));
            return;
        }
    }
    const QString jsonPath = QDir(m_source).absoluteFilePath(QStringLiteral("device.json"));
    QFile json(jsonPath);
    if (!json.open(QIODevice::ReadOnly)) {
        writer.close();
        fail(part, tr("Nie można otworzyć pliku danych %1").arg(jsonPath));
        return;
    }
    if (!writer.add(QStringLiteral("device.json"), json.readAll(), QDateTime::currentDateTime())) {
        writer.close();
        fail(part, tr("Błąd w trakcie zapisu pliku %1 w archiwum.").arg(jsonPath));
        return;
    }
    // A failure while closing counts as a failed export, so an archive that did not close properly
    // never reaches the target.
    if (!writer.close()) {
        fail(part, tr("Błąd w trakcie zapisu pliku %1 w archiwum.").arg(m_target));
        return;
    }
    // rename() replaces an existing target in one step, whereas QFile::rename() refuses when the
    // target exists.
    if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(m_target).constData()) != 0) {
        fail(part, tr("Nie można usunąć istniejącego pliku %1").arg(m_target));
        return;
    }
    emit ready(true, leftOut == 0 ? QString()
                                  : tr("Eksport zakończony. Liczba pominiętych plików o niedozwolonej nazwie: %1.")
                                        .arg(leftOut));
}
