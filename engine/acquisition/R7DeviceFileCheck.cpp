/*
 * Turns the result of a system call, an archive open, a JSON parse or an SQLite read into one
 * verdict on a file or folder of a device. Each judgement ends in judged(), which builds the value
 * and logs it when it is Unreadable. A missing name and a refused read are kept apart by errno, so
 * errno is copied or passed on before another call can change it. Where an open or end-record read
 * finds nothing usable, look() then tells an absent file from a damaged one. The functions share
 * no state; a result carries its path, errno and text for reason() and logText().
 */
#include "R7DeviceFileCheck.h"

#include "R7CacheArchive.h"
#include "R7JsonRoot.h"
#include "R7Log.h"
#include "R7RegularFile.h"

#include <R7ProtMem.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 1 << 20 is 1048576 bytes, sixteen of readWhole's 64 KiB blocks. The same limit goes to the JSON
// loader.
constexpr qint64 kMaxDeviceJsonBytes = qint64(1) << 20;

using State = R7DeviceFileCheck::State;

// An explicit `why` wins; otherwise a nonzero errno supplies the system's text, and with neither
// `why` stays empty. Unreadable is logged here, so callers need not log it again.
R7DeviceFileCheck judged(const QString &path, State state, int error = 0, const QString &why = QString())
{
    R7DeviceFileCheck check;
    check.path = path;
    check.state = state;
    check.error = error;
    check.why = why.isEmpty() && error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : why;
    if (state == State::Unreadable)
        R7LOG(-10) << "Cannot read " << check.logText() << " now; nothing is decided by it";
    return check;
}

// A folder, a pipe or anything else but a regular file in a file's place
// (a link followed) never reads as one, however often it is tried: that is
// damage, not a read that failed now.
bool notAFile(int error)
{
    return R7RegularFile::notAFile(error);
}

// The system's own "no such file": anything else a look can fail with
// decides nothing.
bool noSuchFile(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

// One attempt, judged in order: an open that works is Sound; a name that is gone or cannot be
// looked at returns look()'s verdict; a system error such as EIO is Unreadable. What remains is
// Damaged, with the archive's own error code in the text.
R7DeviceFileCheck openedOnce(const QString &path)
{
    R7CacheArchive archive;
    if (archive.open(path))
        return judged(path, State::Sound);
    const R7DeviceFileCheck there = R7DeviceFileCheck::look(path);
    if (!there.there())
        return there;
    // A link to nothing never reads either.
    if (archive.systemError() != 0 && archive.systemError() != ENOENT && !notAFile(archive.systemError()))
        return judged(path, State::Unreadable, archive.systemError());
    return judged(path, State::Damaged, 0, QStringLiteral("no archive (%1)").arg(archive.errorCode()));
}

// The whole file, at most `cap` + 1 bytes, read by the system's calls so
// that a failed one keeps its errno.
int readWhole(const QString &path, qint64 cap, QByteArray *bytes)
{
    struct stat st {};
    const int fd = R7RegularFile::open(path, O_RDONLY, &st);
    if (fd < 0)
        return errno;
    int error = 0;
    char block[64 * 1024];
    // Up to the size the open found: a description is replaced by a rename,
    // never grown in place, so no read is spent on its end.
    while (bytes->size() <= cap && bytes->size() < st.st_size) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        // Bytes read before the failure stay in *bytes, so the caller must test the returned error
        // before using them.
        if (n < 0) {
            error = errno;
            break;
        }
        // The file ended before the size seen at open; what was read is returned without an error.
        if (n == 0)
            break;
        bytes->append(block, int(n));
    }
    ::close(fd);
    return error;
}

QString tr(const char *text)
{
    return QCoreApplication::translate("R7DeviceFileCheck", text);
}

} // namespace

QString R7DeviceFileCheck::fileName() const
{
    return QFileInfo(path).fileName();
}

// A nonzero errno decides alone, so a check with only `error` filled in is enough, as
// copyFileSynced uses it. With error 0 the words in `why` are matched instead: "database is
// locked" gives the text about another program.
QString R7DeviceFileCheck::reason() const
{
    switch (error) {
    case 0:
        break;
    case EACCES:
    case EPERM:
        return tr("brak dostępu");
    case EIO:
        return tr("błąd wejścia-wyjścia");
    case EBUSY:
        return tr("plik jest zajęty");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
    // SQLite's words for the index.
    if (why.contains(QLatin1String("locked")) || why.contains(QLatin1String("busy")))
        return tr("plik jest zajęty przez inny program");
    if (why.contains(QLatin1String("unable to open")))
        return tr("nie można otworzyć pliku");
    if (why.contains(QLatin1String("I/O error")))
        return tr("błąd wejścia-wyjścia");
    return tr("błąd odczytu: %1").arg(why);
}

QString R7DeviceFileCheck::logText() const
{
    return why.isEmpty() ? path : path + QStringLiteral(": ") + why;
}

R7DeviceFileCheck R7DeviceFileCheck::look(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0)
        return judged(path, State::Present);
    // Saved at once, since building the verdict and logging it may change errno.
    const int error = errno;
    return noSuchFile(error) ? judged(path, State::Missing) : judged(path, State::Unreadable, error);
}

R7DeviceFileCheck R7DeviceFileCheck::file(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        return S_ISREG(st.st_mode) ? judged(path, State::Present)
                                   : judged(path, State::Damaged, 0, QStringLiteral("not a file"));
    }
    const int error = errno;
    if (!noSuchFile(error))
        return judged(path, State::Unreadable, error);
    // stat() fails with ENOENT both for an absent name and for a link whose target is gone.
    // lstat() sees the link itself and separates the two.
    const R7DeviceFileCheck link = look(path);
    return link.there() ? judged(path, State::Damaged, 0, QStringLiteral("a link to nothing")) : link;
}

R7DeviceFileCheck R7DeviceFileCheck::listing(const QString &folder, QStringList *files, QStringList *folders)
{
    files->clear();
    if (folders)
        folders->clear();
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        const int error = errno;
        return noSuchFile(error) ? judged(folder, State::Missing) : judged(folder, State::Unreadable, error);
    }
    int error = 0;
    for (;;) {
        // readdir() returns null both at the end and on failure; only errno tells which. It is
        // cleared before every call because the fstatat() below may have left a value in it.
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            error = errno;
            break;
        }
        const QString name = QFile::decodeName(entry->d_name);
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        // A link to a folder is a folder (a device's folder moved to another
        // disk and linked back); one whose type a look cannot tell now goes
        // with the folders, whose own listing then says why.
        bool isFolder = entry->d_type == DT_DIR;
        // Some file systems report no type, so DT_UNKNOWN needs a stat as well. Flag 0 follows
        // links: a link to nothing (ENOENT) goes to the files, while EACCES sends the name to the
        // folders.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat st;
            if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0)
                isFolder = S_ISDIR(st.st_mode);
            else
                isFolder = errno != ENOENT && errno != ENOTDIR && errno != ELOOP;
        }
        if (!isFolder)
            files->append(name);
        else if (folders)
            folders->append(name);
    }
    ::closedir(dir);
    // A partial list is emptied, so that a name it lacks is not taken for an absent file.
    if (error != 0) {
        files->clear();
        if (folders)
            folders->clear();
        return judged(folder, State::Unreadable, error);
    }
    files->sort();
    if (folders)
        folders->sort();
    return judged(folder, State::Sound);
}

R7DeviceFileCheck R7DeviceFileCheck::archive(const QString &path)
{
    const R7DeviceFileCheck first = openedOnce(path);
    // Only Damaged is tried again, and the second verdict stands whatever it is: Damaged then
    // Sound gives Sound. An Unreadable first result is returned as it is.
    return first.damaged() ? openedOnce(path) : first;
}

R7DeviceFileCheck R7DeviceFileCheck::archiveEnd(const QString &path)
{
    int error = 0;
    switch (R7CacheArchive::directoryPlaced(path, &error)) {
    case R7CacheArchive::Seal::State::Sealed:
        return judged(path, State::Sound);
    case R7CacheArchive::Seal::State::NoDirectory:
    {
        // No end records were found, so the name is looked at: a file that is gone is Missing, not
        // Damaged.
        const R7DeviceFileCheck there = look(path);
        return there.there() ? judged(path, State::Damaged, 0, QStringLiteral("no end records")) : there;
    }
    case R7CacheArchive::Seal::State::Unreadable:
        break;
    }
    if (notAFile(error))
        return judged(path, State::Damaged, error);
    // EIO stands in when no errno was given, so that reason() and the log still have something to
    // say.
    return judged(path, State::Unreadable, error != 0 ? error : EIO);
}

// The error is sorted before the bytes are parsed, because a failed read may leave only part of
// them. *object is written only on success; folderDescription relies on this when it passes the
// same object for both files.
R7DeviceFileCheck R7DeviceFileCheck::description(const QString &path, QJsonObject *object)
{
    QByteArray bytes;
    const int error = readWhole(path, kMaxDeviceJsonBytes, &bytes);
    if (noSuchFile(error))
        return judged(path, State::Missing);
    if (notAFile(error))
        return judged(path, State::Damaged, error);
    if (error != 0)
        return judged(path, State::Unreadable, error);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QJsonObject loaded;
    if (!R7JsonRoot::load(&buffer, loaded, kMaxDeviceJsonBytes))
        return judged(path, State::Damaged, 0, QStringLiteral("no description"));
    if (object)
        *object = loaded;
    return judged(path, State::Sound);
}

R7DeviceFileCheck R7DeviceFileCheck::folderDescription(const QString &folder, QJsonObject *object)
{
    const R7DeviceFileCheck description = R7DeviceFileCheck::description(folder + QStringLiteral("/device.json"), object);
    // An Unreadable device.json ends the search too: its bytes may be sound, and the backup must
    // not answer in its place.
    if (description.sound() || description.unreadable())
        return description;
    const R7DeviceFileCheck fromBackup
        = R7DeviceFileCheck::description(folder + QStringLiteral("/device.json.bak"), object);
    // With no backup the first verdict stands, Missing or Damaged. Otherwise the backup's verdict
    // is returned, even if Damaged or Unreadable, and its path names the .bak file.
    return fromBackup.missing() ? description : fromBackup;
}

R7DeviceFileCheck R7DeviceFileCheck::index(const QString &folder)
{
    const QString path = folder + QStringLiteral("/documents.db");
    const R7DeviceFileCheck there = look(path);
    if (!there.there())
        return there;
    // Read through a link, as SQLite opens it; readCommittedParam hands
    // SQLite nothing but a regular file (a pipe would hold its open).
    QString value;
    QString error;
    // The value itself is not used: Absent is as good as Found, since both mean that SQLite could
    // read the index.
    switch (R7ProtMem::readCommittedParam(folder, QStringLiteral("dbversion"), &value, &error)) {
    case R7ProtMem::ParamRead::Found:
    case R7ProtMem::ParamRead::Absent:
        return judged(path, State::Sound);
    case R7ProtMem::ParamRead::Broken:
        return judged(path, State::Damaged, 0, error);
    case R7ProtMem::ParamRead::Unreadable:
        break;
    }
    return unreadableIndex(folder, error);
}

// The error is left at 0 so that reason() goes by SQLite's text in `why`.
R7DeviceFileCheck R7DeviceFileCheck::unreadableIndex(const QString &folder, const QString &why)
{
    return judged(folder + QStringLiteral("/documents.db"), State::Unreadable, 0, why);
}
