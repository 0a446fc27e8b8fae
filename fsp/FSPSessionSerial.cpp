/*
 * Runs the session through the serial service library, which is loaded at run time and called
 * through the function pointers in the holder. Opening loads the library if needed, opens the port
 * and checks the device's status before the session counts as connected. A transaction then hands
 * over the request as hex and polls for the reply until the end flag comes, starting again when
 * the reply does not decode or match. The configured library path is shared by all sessions in the
 * process and guarded by a mutex.
 */
#include "FSPSession.h"

#include "DeviceFrame.h"
#include "FSPPacket.h"
#include "FSPSessionPrivate.h"
#include "FspClock.h"
#include "FspResult.h"
#include "R7Log.h"
#include "ServiceLibrary.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstring>
#include <mutex>

namespace {

constexpr int PollPenaltyMs = 100;
constexpr int ReplyCapacity = 4096;
constexpr int StatusBlockSize = 16;

// C linkage, because a pointer to it is handed to the library. The answer is fixed, so nothing
// here waits for a user.
extern "C" int32_t timeoutDialogAnswer(void)
{
    return 7;
}

// As a local static it is created on first use, so it is ready even for a call made during static
// initialisation.
std::mutex &pathMutex()
{
    static std::mutex m;
    return m;
}

QString &configuredPath()
{
    static QString path;
    return path;
}

// The result is copied while the lock is held, so a path set later cannot change it under the
// caller. It is empty when the program's own path cannot be resolved.
QString serviceLibraryPath()
{
    std::lock_guard<std::mutex> lock(pathMutex());
    if (!configuredPath().isEmpty())
        return configuredPath();
    // Beside the running program, never wherever the loader would search.
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    return self.canonicalFilePath().isEmpty()
        ? QString()
        : QFileInfo(self.canonicalFilePath()).absolutePath() + QStringLiteral("/libostrelservicelibrary.so");
}

} // namespace

// Takes effect at the next load: a session that already holds the library keeps it until
// closeServiceLibrary drops the holder.
void FSPSession::set_service_library_path(const QString &absolutePath)
{
    std::lock_guard<std::mutex> lock(pathMutex());
    configuredPath() = absolutePath;
}

int FSPSession::open_session_ostrel(QString settings)
{
    if (!d->holder)
        d->holder = std::make_unique<ServiceLibraryHolder>();
    ServiceLibraryHolder &lib = *d->holder;
    if (!lib.library) {
        QVector<ImportTableItem> items = serviceImportTable(lib);
        lib.library = LoadSelectedLibrary(serviceLibraryPath(), items);
        if (!lib.library)
            return fspLibraryLoadFailed;
    }
    const r7fsp::SerialSettings serial = r7fsp::parseSerialSettings(settings);
    lib.Port_Close(); // whatever an earlier open left
    const QByteArray port = serial.port.toLocal8Bit();
    if (lib.Port_Open(port.constData(), serial.word) != 0)
        return fspPortOpenFailed;
    lib.SetTimeoutDialogFunc(timeoutDialogAnswer);
    // Zeroed first, so bytes the library leaves unwritten read as 0 in the test below.
    uint8_t status[StatusBlockSize] = {};
    const int32_t statusRc = lib.GetStatus_CashRegister(status);
    if (statusRc != 0) {
        d->subError = quint32(statusRc);
        lib.Port_Close();
        lib.Port_LoggingStop();
        return fspStatusFailed;
    }
    const int32_t lbserm = lib.LBSERM(3);
    uint32_t atEight = 0;
    // Copied rather than read through a cast pointer, since a byte array promises no alignment for
    // a 32-bit number.
    memcpy(&atEight, status + 8, sizeof atEight);
    // Any one of the three is enough. With -3 from LBSERM the session opens if the word at offset
    // 8 is 1 and fails if it is 0.
    if (lbserm == 0 || lbserm == -25 || atEight != 0) {
        d->connected = true;
        return fspOk;
    }
    d->subError = quint32(lbserm);
    return fspLbsermFailed;
}

void FSPSession::Private::closeServiceLibrary()
{
    // The port calls go through the holder, so they must come before the reset.
    if (holder && holder->library) {
        holder->Port_Close();
        holder->Port_LoggingStop();
    }
    holder.reset();
}

// One FSP transaction through the service library: the request as upper-case
// hex, the reply polled in chunks. A reply whose text is not hex, or that
// outgrows the reply buffer, does not decode and the request goes out again.
int FSPSession::fsp_transaction_os(FSPPacket *request, FSPPacket *reply)
{
    // Done once, outside the attempt loop, so a repeated request keeps its sequence number.
    d->stampRequest(request);
    if (d->totalBudget <= 0)
        return fspTimeout;
    QByteArray packet;
    const int encoded = request->toBytes(packet);
    if (encoded != fspOk)
        return encoded;
    const QByteArray hex = packet.toHex().toUpper();
    r7fsp::TransactionClock clock(d->totalBudget);
    ServiceLibraryHolder &lib = *d->holder;

    for (;;) { // one attempt
        QByteArray received;
        bool undecodable = false;
        bool first = true;
        for (;;) {
            if (clock.expired())
                return fspTimeout;
            ServiceReply record{0, nullptr};
            // The first call of an attempt hands over the request with flags 3; later ones pass 0
            // and empty text to fetch the rest of the reply.
            const int32_t rc = lib.LBSVCDATAXCHNG(1, first ? 3 : 0, first ? hex.constData() : "", &record);
            first = false;
            // An error from the library ends the transaction at once; only replies that fail to
            // decode or match are tried again.
            if (rc != 0) {
                d->subError = quint32(rc);
                R7LOG(4) << "Błąd komunikacji: " << rc;
                return fspDataExchangeFailed;
            }
            if (record.text) {
                // The bound of 8194 characters is one byte's worth above the capacity: text that
                // long decodes to 4097 bytes and is refused as too large instead of being cut to
                // fit.
                QByteArray text(record.text, int(strnlen(record.text, ReplyCapacity * 2 + 2)));
                text.truncate(text.size() & ~1); // an odd last character carries no byte
                QByteArray bytes;
                // The failure is only noted and polling goes on to the end flag, so the next
                // attempt does not begin in the middle of this reply.
                if (!r7fsp::strictFromHex(text, bytes) || received.size() + bytes.size() > ReplyCapacity)
                    undecodable = true;
                else
                    received += bytes;
            }
            if (record.flags & 0x2)
                break;
            // Each unfinished poll is charged 100 ms, so a library that returns at once without
            // the end flag still runs the budget down.
            clock.count(PollPenaltyMs);
        }
        if (received.isEmpty() && !undecodable)
            continue; // counts as a reply that fails the test
        FSPPacket candidate;
        if (undecodable || candidate.fromBytes(received.constData(), received.size()) != fspOk) {
            R7LOG(10) << "Invalid FSP reply through the service library";
            clock.count(PollPenaltyMs);
            continue;
        }
        if (!r7fsp::acceptsReply(*request, candidate))
            continue;
        *reply = candidate;
        d->key = reply->key;
        return fspOk;
    }
}
