#include "R7IndexTransaction.h"

#include "R7Log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

const QString kArchiveParam = QStringLiteral("archive");
// Holds the ZIP directory's end record and the last entries of the directory:
// any write of the archive changes it, and copies keep it.
constexpr qint64 kStampTail = qint64(64) << 10;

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
    m_open = false;
    const QString stamp = archiveStamp(archive);
    if (!stamp.isEmpty() && m_index.setParam(kArchiveParam, stamp) && m_index.commitTransaction())
        return true;
    if (stamp.isEmpty())
        R7LOG(-10) << "Cannot read the archive the index describes: " << archive;
    // A refused commit leaves SQLite's transaction open.
    m_index.rollbackTransaction();
    return false;
}

QString R7IndexTransaction::archiveStamp(const QString &archive)
{
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const qint64 size = file.size();
    const qint64 tail = std::min(size, kStampTail);
    if (!file.seek(size - tail))
        return QString();
    const QByteArray bytes = file.read(tail);
    if (bytes.size() != tail)
        return QString();
    return QString::number(size) + QLatin1Char(' ')
        + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

bool R7IndexTransaction::describesArchive(const QString &folder)
{
    const QDir dir(folder);
    if (!QFileInfo(dir.filePath(QStringLiteral("documents.db"))).isFile())
        return false;
    const QString stamp = archiveStamp(dir.filePath(QStringLiteral("cache")));
    if (stamp.isEmpty())
        return false;
    R7ProtMem index;
    index.SetPath(folder);
    return index.OpenDB() && index.param(kArchiveParam) == stamp;
}
