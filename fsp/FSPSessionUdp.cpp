#include "FSPSession.h"

#include "FSPPacket.h"
#include "FSPSessionPrivate.h"
#include "FspClock.h"
#include "FspResult.h"
#include "R7Log.h"

namespace {
constexpr int UdpWaitMs = 1000;
constexpr int ReceiveCapacity = 2048;
} // namespace

// One request and its reply over UDP. A reply that does not decode, or names
// the right sequence but the wrong command or position, makes the request go
// out again at once; a late reply to an earlier request (another sequence)
// and datagrams from anyone but the device are dropped while the wait goes on,
// so one delayed reply does not double the traffic for the rest of the session.
int FSPSession::fsp_transaction_udp(FSPPacket *request, FSPPacket *reply)
{
    d->stampRequest(request);
    if (d->totalBudget <= 0)
        return fspTimeout;
    r7fsp::TransactionClock clock(d->totalBudget);
    QByteArray wire;
    char received[ReceiveCapacity];

    for (;;) {
        quint32 sub = 0;
        for (;;) {
            if (clock.expired())
                return fspTimeout;
            const auto w = d->udp.waitWritable(clock.wait(UdpWaitMs), sub);
            if (w == r7fsp::UdpChannel::Ready)
                break;
            if (w == r7fsp::UdpChannel::Failed) {
                d->subError = sub;
                return fspSocketError;
            }
            clock.count(UdpWaitMs);
        }
        const int encoded = request->toBytes(wire);
        if (encoded != fspOk)
            return encoded;
        if (!d->udp.send(wire, sub)) {
            d->subError = sub;
            return fspSocketError;
        }

        r7fsp::TransactionClock tryClock(d->perTryBudget);
        bool resend = false;
        while (!resend) {
            if (clock.expired())
                return fspTimeout;
            if (tryClock.expired())
                break;
            const auto w = d->udp.waitReadable(std::min(clock.wait(UdpWaitMs), tryClock.wait(UdpWaitMs)), sub);
            if (w == r7fsp::UdpChannel::Failed) {
                d->subError = sub;
                return fspSocketError;
            }
            if (w == r7fsp::UdpChannel::TimedOut) {
                clock.count(UdpWaitMs);
                tryClock.count(UdpWaitMs);
                continue;
            }
            bool fromDevice = false;
            const int n = d->udp.receive(received, ReceiveCapacity, fromDevice, sub);
            if (n == r7fsp::UdpChannel::WouldBlock)
                break;
            if (n < 0) {
                d->subError = sub;
                return fspSocketError;
            }
            if (!fromDevice) {
                R7LOG(10) << "Datagram from another sender ignored";
                continue;
            }
            FSPPacket candidate;
            const int decoded = candidate.fromBytes(received, n);
            if (decoded != fspOk) {
                R7LOG(10) << "Invalid FSP reply: " << decoded;
                resend = true;
                continue;
            }
            if (CGlobalDebugFileHandler::Enough(10))
                R7LOG(10) << "Reply: " << r7fsp::hexText(QByteArray(received, n));
            if (!r7fsp::sameSequence(*request, candidate)) {
                R7LOG(10) << "Late reply dropped, sequence " << candidate.sequence;
                continue;
            }
            if (!r7fsp::acceptsReply(*request, candidate)) {
                resend = true;
                continue;
            }
            *reply = candidate;
            d->key = reply->key;
            return fspOk;
        }
    }
}
