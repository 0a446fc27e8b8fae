/*
 * Ties the rows a writer puts in a device folder's index to the archive they describe, by storing
 * the archive's seal in the same transaction. A writer calls start(), changes the rows through
 * index() and ends with commit(); the destructor rolls back a transaction that never got that far.
 * Later, recordedArchive() reads the committed record, seals the archive on the disk again and
 * compares the two. Records in the older form are compared with a stamp computed the old way.
 */
#include "R7IndexTransaction.h"

#include "R7CacheArchive.h"
#include "R7Log.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>

namespace {

const QString kArchiveParam = QStringLiteral("archive");

// Records committed before the seal covered the whole directory: the size
// and the digest of the last 64 KiB. Such a record can match an archive
// whose append was cut off before it grew past its old end, so recovery
// trusts it only together with an archive that opens.
constexpr qint64 kOldStampTail = qint64(64) << 10;

// An old record begins with the file size in decimal digits, so the prefix alone tells the two
// forms apart.
bool isOldStamp(const QString &recorded)
{
    return !recorded.startsWith(QLatin1String("zip "));
}

// The old record of the archive, or an empty text when it cannot be read.
QString oldStamp(const QString &archive)
{
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const qint64 size = file.size();
    // A file shorter than the tail is hashed whole: 1000 bytes give a tail of 1000 and a seek to
    // 0, while 100000 bytes give 65536 and a seek to 34464.
    const qint64 tail = std::min(size, kOldStampTail);
    if (!file.seek(size - tail))
        return QString();
    const QByteArray bytes = file.read(tail);
    // A digest over fewer bytes would pass for another archive's, so a short read counts as a
    // failure.
    if (bytes.size() != tail)
        return QString();
    return QString::number(size) + QLatin1Char(' ')
        + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

} // namespace

R7IndexTransaction::R7IndexTransaction(const QString &folder)
{
    m_index.SetPath(folder);
}

R7IndexTransaction::~R7IndexTransaction()
{
    if (m_open)
        m_index.rollbackTransaction();
}

void R7IndexTransaction::start()
{
    m_index.startTransaction();
    m_open = true;
}

bool R7IndexTransaction::commit(const QString &archive)
{
    // Every path below ends the transaction itself, so the destructor must not roll back again.
    m_open = false;
    m_archiveError.clear();
    const R7CacheArchive::Seal seal = R7CacheArchive::seal(archive);
    // The seal goes in while the transaction is open, so it is committed or dropped together with
    // the rows; a step that fails skips the ones after it.
    if (seal.state == R7CacheArchive::Seal::State::Sealed && m_index.setParam(kArchiveParam, seal.text)
        && m_index.commitTransaction())
        return true;
    if (seal.state != R7CacheArchive::Seal::State::Sealed) {
        R7LOG(-10) << "Cannot read the archive the index describes: " << archive;
        R7DeviceFileCheck check;
        check.path = archive;
        // EIO stands in when sealing gave no error number, so the message still has a reason to
        // show.
        check.error = seal.state == R7CacheArchive::Seal::State::Unreadable && seal.error != 0 ? seal.error : EIO;
        m_archiveError = QCoreApplication::translate("R7IndexTransaction",
            "Nie można odczytać zapisanego archiwum (%1), więc baza danych nie została zapisana; dane pozostają bez "
            "zmian. Plik: %2")
                             .arg(check.reason(), archive);
    }
    // A refused commit leaves SQLite's transaction open. lastError() keeps
    // the first failure through the rollback.
    m_index.rollbackTransaction();
    return false;
}

QString R7IndexTransaction::lastError() const
{
    return m_archiveError.isEmpty() ? m_index.lastError() : m_archiveError;
}

R7IndexTransaction::Recorded R7IndexTransaction::recordedArchive(
    const QString &folder, QString *why, R7DeviceFileCheck *unreadable)
{
    why->clear();
    QString recorded;
    QString error;
    const QString archive = QDir(folder).filePath(QStringLiteral("cache"));
    const auto archiveUnreadable = [&](int errorNumber) {
        *why = QStringLiteral("the archive cannot be read");
        if (unreadable) {
            unreadable->state = R7DeviceFileCheck::State::Unreadable;
            unreadable->path = archive;
            unreadable->error = errorNumber != 0 ? errorNumber : EIO;
            unreadable->why = *why;
        }
        return Recorded::Unreadable;
    };
    switch (R7ProtMem::readCommittedParam(folder, kArchiveParam, &recorded, &error)) {
    case R7ProtMem::ParamRead::Unreadable:
        *why = QStringLiteral("the index cannot be read: ") + error;
        if (unreadable)
            *unreadable = R7DeviceFileCheck::unreadableIndex(folder, error);
        return Recorded::Unreadable;
    case R7ProtMem::ParamRead::Broken:
        *why = QStringLiteral("the index is damaged: ") + error;
        return Recorded::Broken;
    // An index without a record leaves *why empty: this is an answer, not a failed read.
    case R7ProtMem::ParamRead::Absent:
        return Recorded::Differs;
    case R7ProtMem::ParamRead::Found:
        break;
    }
    const R7CacheArchive::Seal seal = R7CacheArchive::seal(archive);
    if (seal.state == R7CacheArchive::Seal::State::Unreadable)
        return archiveUnreadable(seal.error);
    if (!isOldStamp(recorded))
        return seal.state == R7CacheArchive::Seal::State::Sealed && seal.text == recorded ? Recorded::Matches
                                                                                          : Recorded::Differs;
    const QString old = oldStamp(archive);
    // The archive was sealed just above, so an empty stamp here means a failed read and not a
    // different archive.
    if (old.isEmpty() && seal.state == R7CacheArchive::Seal::State::Sealed)
        return archiveUnreadable(EIO);
    if (old != recorded)
        return Recorded::Differs;
    R7CacheArchive opened;
    if (opened.open(archive))
        return Recorded::Matches;
    // A system error says nothing about the archive's content; a failure without one means the
    // file does not open as an archive, so a matching tail is not enough.
    return opened.systemError() != 0 ? archiveUnreadable(opened.systemError()) : Recorded::Differs;
}
