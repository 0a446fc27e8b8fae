#include "R7FolderWriteMark.h"

#include "R7DeviceFileCheck.h"
#include "R7DiskSync.h"
#include "R7Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    if (m_folder.isEmpty() || R7DeviceFileCheck::look(QDir(m_folder).filePath(kMark)).missing())
        return;
    // A journal the index could not remove is played back at the next open
    // of the index; recovery does that, under the mark. What a write that
    // replaces a folder set aside goes before the mark, or comes back. A
    // folder that cannot be listed now keeps the mark.
    QStringList names;
    const bool listed = R7DeviceFileCheck::listing(m_folder, &names).sound();
    const bool left = std::any_of(names.cbegin(), names.cend(), [](const QString &name) {
        return name.endsWith(QLatin1String(".bak")) || name == QLatin1String("documents.db-journal")
            || name.endsWith(QLatin1String(".unopenable"));
    });
    if (listed && !left) {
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
    // Whether the folder had an index decides what an undo does with one:
    // never guessed from a look that failed.
    const R7DeviceFileCheck index = R7DeviceFileCheck::look(dir.filePath(QStringLiteral("documents.db")));
    if (index.unreadable()) {
        R7LOG(-10) << "Cannot mark the write in " << folder << ": " << index.logText();
        return false;
    }
    if (index.missing())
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
    if (::unlink(QFile::encodeName(QDir(folder).filePath(kMark)).constData()) == 0) {
        R7DiskSync::syncFolder(folder);
        return;
    }
    const int error = errno;
    if (error != ENOENT)
        R7LOG(-10) << "Cannot remove the write mark in " << folder << ": " << std::strerror(error);
}

R7FolderWriteMark::Found R7FolderWriteMark::read(const QString &folder)
{
    Found found;
    const QString path = QDir(folder).filePath(kMark);
    const R7DeviceFileCheck there = R7DeviceFileCheck::look(path);
    if (there.missing())
        return found;
    found.present = true;
    // A mark that cannot be read still says a write was cut off, but not
    // whose: recovery leaves such a folder alone. So does one that a look
    // cannot tell of, and anything but a regular file in its place.
    found.writer = QStringLiteral("writer");
    if (there.unreadable())
        return found;
    // Non-blocking: a pipe in its place must not hold the start.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        R7LOG(-10) << "Cannot read the write mark " << path << ": " << std::strerror(error);
        return found;
    }
    QByteArray text(int(kMaxMarkBytes), Qt::Uninitialized);
    struct stat st;
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        do
            n = ::read(fd, text.data(), size_t(text.size()));
        while (n < 0 && errno == EINTR);
    } else {
        errno = EINVAL;
    }
    const int error = errno;
    ::close(fd);
    if (n < 0) {
        R7LOG(-10) << "Cannot read the write mark " << path << ": " << std::strerror(error);
        return found;
    }
    text.truncate(int(n));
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
