// The readout worker: what both phases share, and phase 1 (who the device is).
#include "R7KELReadout.h"

#include "R7CacheArchive.h"
#include "R7EcrData.h"
#include "R7KELArchiveTracker.h"
#include "R7KELDiskCache.h"
#include "R7KELReadoutPrivate.h"
#include "R7KELSideloaderPrivate.h"
#include "R7Log.h"

#include <FSPSession.h>
#include <R7KELTravekDat.h>

#include <QDateTime>
#include <QThread>

namespace readout {

// Empties the target array before each attempt, so a retry does not append to the bytes a
// timed-out transfer left behind.
void CappedBuffer::restart()
{
    if (isOpen())
        close();
    m_bytes->clear();
    open(QIODevice::WriteOnly);
}

qint64 CappedBuffer::writeData(const char *data, qint64 length)
{
    // A chunk that would pass the cap is refused whole and reported as a write error; one that
    // lands exactly on the cap is accepted. Nothing from the refused chunk reaches the array.
    if (m_bytes->size() + length > m_cap)
        return -1;
    m_bytes->append(data, int(length));
    return length;
}

// Returns a session object even when opening failed, so callers must check *result before
// fetching. The time-outs and debug file name are set before the open.
std::unique_ptr<FSPSession> openSession(const R7KELReadout::Private &d, int *result)
{
    auto session = std::make_unique<FSPSession>();
    session->set_debug_filename(d.debugFileName);
    session->set_timeouts(2, d.timeout);
    *result = session->open_session(R7KELReadout::sessionKind(d.item.proto), R7KELReadout::connectionString(d.item),
                                     QString());
    if (*result != 0)
        R7LOG(10) << "Session init failed: " << *result;
    return session;
}

} // namespace readout

namespace {

// Phase 1's fetch: up to three attempts, a further one only after a time-out.
int fetchSmallFile(FSPSession &session, const QString &path, bool streamMode, QByteArray *bytes)
{
    // The array is cleared at the start of each attempt, so one array can serve several fetches,
    // but its earlier content is lost even if this fetch fails.
    readout::CappedBuffer buffer(bytes, R7CacheArchive::kMaxEntryBytes);
    int result = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        buffer.restart();
        result = session.fsp_get_file(path, &buffer, streamMode, 0);
        if (result != FSPSession::fspTimeout)
            break;
    }
    // Zero means success; after three time-outs the caller gets the time-out code, while any other
    // error comes back from the attempt that met it.
    return result;
}

} // namespace

R7KELReadout::R7KELReadout(QObject *parent)
    : R7KELReadoutWorker(parent)
    , d(std::make_unique<Private>())
{
    registerAcquisitionMetaTypes();
    d->item.lastrd = QDateTime::currentDateTime();
}

R7KELReadout::~R7KELReadout() = default;

void R7KELReadout::setItem(const R7KELDiskCacheItem &item)
{
    d->item = item;
}

void R7KELReadout::setCatalog(R7DeviceDescriptionCatalog *catalog)
{
    // A null catalogue becomes an empty one, so the worker has an object to look devices up in
    // either way.
    d->catalog = catalog ? *catalog : R7DeviceDescriptionCatalog();
}

void R7KELReadout::setTimeout(int seconds)
{
    d->timeout = seconds;
}

void R7KELReadout::setSkipFm(bool skip)
{
    d->skipFm = skip;
}

void R7KELReadout::setDebugFileName(const QString &name)
{
    d->debugFileName = name;
}

void R7KELReadout::setDataDirectory(const QString &directory)
{
    d->dataDirectory = directory;
}

void R7KELReadout::setDiskCache(R7KELDiskCache *cache)
{
    d->diskCache = cache;
}

R7KELDiskCacheItem R7KELReadout::item() const
{
    return d->item;
}

QString R7KELReadout::connectionString() const
{
    return connectionString(d->item);
}

QString R7KELReadout::connectionString(const R7KELDiskCacheItem &item)
{
    switch (item.commType) {
    case 0:
        return QStringLiteral("rs232");
    case 1:
        // The TCP protocols, 1 and 2, take the "IP:" prefix; protocol 0, which runs over UDP,
        // takes the bare address and port.
        return (item.proto != 0 ? QStringLiteral("IP:%1:%2") : QStringLiteral("%1:%2")).arg(item.ip).arg(item.port);
    default:
        return QString();
    }
}

int R7KELReadout::sessionKind(int proto)
{
    switch (proto) {
    case 1:
        return FSPSession::transportTcpDle;
    case 2:
        return FSPSession::transportTcpStx;
    default:
        return FSPSession::transportUdp;
    }
}

// On failure this has already emitted finished, so a caller that gets false should stop without
// reporting a second result. The item's read time is updated even then.
bool R7KELReadout::writeDeviceJson()
{
    d->item.lastrd = QDateTime::currentDateTime();
    QString errorText;
    if (R7KELDiskCache::saveJson(d->item, d->item.path, &errorText))
        return true;
    emit finished(R7KELReadoutResult(7, 0, tr("Błąd zapisu pliku opisu urządzenia: %1").arg(errorText)));
    return false;
}

void R7KELReadout::onCancelled()
{
    // Relaxed order is enough because the flag publishes no other data.
    d->cancelled.store(true, std::memory_order_relaxed);
}

// Identifies the device from two small files: the ECR data supplies the unique number and type,
// the medium description the volume id and whatever the first left blank. Each path out goes
// through end(), so finished is emitted once per run.
void R7KELReadout::onPhase1()
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "onPhase1", Qt::QueuedConnection);
        return;
    }
    // Phase 1 decides this itself, so a value from setSkipFm() does not survive here.
    d->skipFm = false;
    int result = 0;
    const std::unique_ptr<FSPSession> session = readout::openSession(*d, &result);
    // Closes the session before reporting, so the connection is already given up when a receiver
    // reacts to finished. It also runs when the open failed.
    const auto end = [&](const R7KELReadoutResult &outcome) {
        session->close_session();
        emit finished(outcome);
    };
    if (result != 0)
        return end(R7KELReadoutResult(1, result, tr("Inicjalizacja sesji nie powiodła się.")));

    R7LOG(10) << "Trying to get file: FMEM/ECR_DATA.DAT";
    QByteArray bytes;
    QString uniq;
    qint32 type = 0;
    if (fetchSmallFile(*session, QStringLiteral("FMEM/ECR_DATA.DAT"), true, &bytes) != 0) {
        // Failing to fetch this file is not fatal: the number and type stay empty and are taken
        // from the medium description below. A file that arrives but does not decode does end the
        // phase, with status 3.
        d->skipFm = true;
    } else {
        const R7EcrData ecr = R7EcrData::decode(bytes);
        if (ecr.outcome != R7EcrData::Outcome::Ok)
            return end(R7KELReadoutResult(3, 0, ecr.message()));
        uniq = ecr.uniq;
        type = ecr.signedType();
    }

    result = fetchSmallFile(*session, QStringLiteral("EJ0/TRAVEK.DAT"), false, &bytes);
    // Any failure of the first name, not just a time-out, leads to the second, which gets its own
    // three attempts. Only the second's code is reported if both fail.
    if (result != 0)
        result = fetchSmallFile(*session, QStringLiteral("EJ0/MEDIUM.DAT"), false, &bytes);
    if (result != 0) {
        R7LOG(10) << "File read failed: " << result;
        return end(R7KELReadoutResult(2, result, tr("Błąd odczytu pliku opisu pamięci chronionej.")));
    }
    const R7KELTravekDat medium(bytes);
    if (!medium.isValid()) {
        R7LOG(10) << "Medium description is invalid";
        // Code 0 with status 2 marks a file that arrived but was malformed; a failed transfer
        // carries its nonzero session code.
        return end(R7KELReadoutResult(2, 0, tr("Błąd odczytu pliku opisu pamięci chronionej. Błąd danych w opisie.")));
    }
    // Never trimmed: signatures hash the number as the device stores it.
    if (uniq.isEmpty())
        uniq = medium.uniq;
    // The ECR type wins unless it is 0: with 0 and a medium type of 5 the result is 5, with 3 and
    // 5 it stays 3.
    if (type == 0 && medium.devtype != 0)
        type = medium.devtype;
    d->item.volid = medium.volid;
    d->devType = type;
    end(R7KELReadoutResult(0, 0, QString(), uniq, medium.volid, type, d->skipFm));
}
