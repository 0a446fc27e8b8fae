#include "R7FolderWriteMark.h"

#include "R7DiskSync.h"
#include "R7Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {

const QString kMark = QStringLiteral("writing");
const QByteArray kNewDevice = QByteArrayLiteral("new device");
const QByteArray kNoIndex = QByteArrayLiteral("no index before");
// Followed by the unique number, percent-encoded: a number of any bytes
// stays on its one line.
const QByteArray kDevice = QByteArrayLiteral("device ");
// A mark is a few short lines.
constexpr qint64 kMaxMarkBytes = 4096;

const char *writerName(R7FolderWriteMark::Writer writer)
{
    switch (writer) {
    case R7FolderWriteMark::Writer::Readout:
        return "readout";
    case R7FolderWriteMark::Writer::FolderLoad:
        return "folder load";
    case R7FolderWriteMark::Writer::Import:
        return "archive import";
    case R7FolderWriteMark::Writer::IndexRebuild:
        return "index rebuild";
    }
    return "writer";
}

bool writerNamed(const QString &name, R7FolderWriteMark::Writer *writer)
{
    using Writer = R7FolderWriteMark::Writer;
    for (const Writer candidate : { Writer::Readout, Writer::FolderLoad, Writer::Import, Writer::IndexRebuild }) {
        if (name == QLatin1String(writerName(candidate))) {
            *writer = candidate;
            return true;
        }
    }
    return false;
}

} // namespace

R7FolderWriteMark::~R7FolderWriteMark()
{
    settle();
}

void R7FolderWriteMark::settle()
{
    if (m_folder.isEmpty() || !QFileInfo::exists(QDir(m_folder).filePath(kMark)))
        return;
    // A journal the index could not remove is played back at the next open
    // of the index; recovery does that, under the mark. What a write that
    // replaces a folder set aside goes before the mark, or comes back.
    const QStringList left = QDir(m_folder).entryList(
        { QStringLiteral("*.bak"), QStringLiteral("documents.db-journal"), QStringLiteral("*.unopenable") },
        QDir::Files | QDir::Hidden);
    if (left.isEmpty()) {
        // The backups' removal is on the disk before the mark's.
        R7DiskSync::syncFolder(m_folder);
        clear();
        return;
    }
    R7LOG(-10) << "Write mark left for recovery in " << m_folder;
    m_folder.clear();
}

bool R7FolderWriteMark::put(const QString &folder, Writer writer, bool newDevice, const QString &uniq)
{
    const QDir dir(folder);
    QByteArray text = QByteArray(writerName(writer)) + '\n';
    if (newDevice)
        text += kNewDevice + '\n';
    if (!QFileInfo::exists(dir.filePath(QStringLiteral("documents.db"))))
        text += kNoIndex + '\n';
    if (!uniq.isEmpty())
        text += kDevice + QUrl::toPercentEncoding(uniq) + '\n';
    QString error;
    if (!R7DiskSync::replaceFile(dir.filePath(kMark), text, &error)) {
        R7LOG(-10) << "Cannot mark the write in " << folder << ": " << error;
        return false;
    }
    m_folder = folder;
    return true;
}

void R7FolderWriteMark::clear()
{
    if (m_folder.isEmpty())
        return;
    const QString folder = m_folder;
    m_folder.clear();
    // Not synced, the mark could come back after a power cut; recovery
    // would then find the index describing the archive and finish again.
    if (QFile::remove(QDir(folder).filePath(kMark)))
        R7DiskSync::syncFolder(folder);
}

R7FolderWriteMark::Found R7FolderWriteMark::read(const QString &folder)
{
    Found found;
    QFile file(QDir(folder).filePath(kMark));
    if (!file.exists())
        return found;
    found.present = true;
    // A mark that cannot be read still says a write was cut off, but not
    // whose: recovery leaves such a folder alone.
    found.writer = QStringLiteral("writer");
    if (!file.open(QIODevice::ReadOnly))
        return found;
    const QByteArray text = file.read(kMaxMarkBytes);
    if (file.error() != QFileDevice::NoError)
        return found;
    found.readable = true;
    const QList<QByteArray> lines = text.split('\n');
    found.writer = QString::fromUtf8(lines.value(0)).trimmed();
    if (found.writer.isEmpty())
        found.writer = QStringLiteral("writer");
    found.writerKnown = writerNamed(found.writer, &found.kind);
    found.newDevice = lines.contains(kNewDevice);
    found.indexWasAbsent = lines.contains(kNoIndex);
    for (const QByteArray &line : lines.mid(1)) {
        if (line.startsWith(kDevice))
            found.uniq = QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(kDevice.size())));
    }
    return found;
}

QString R7FolderWriteMark::fileName()
{
    return kMark;
}
