/*
 * Carries one FSP packet over a TCP connection inside the device's own frames, in cash-register or
 * text form. The packet goes out as hex in a first frame, and the reply comes back as hex chunks,
 * each further one asked for by an empty frame until the device flags the last. Answers are paired
 * with requests by token, and the joined chunks must decode and match the request. If they do not,
 * a new attempt repeats the same packet under a new token until the budget is spent. receiveBuffer
 * belongs to the session, so a partly received frame survives from one attempt or transaction to
 * the next.
 */
#include "FSPSession.h"

#include "DeviceFrame.h"
#include "FSPPacket.h"
#include "FSPSessionPrivate.h"
#include "FspClock.h"
#include "FspResult.h"
#include "R7Log.h"

#include <QList>

#include <algorithm>

namespace {

constexpr int ReadWaitMs = 5000;
constexpr int UndecodablePenaltyMs = 100;
constexpr quint16 CashFspCommand = 3990;

enum class Step { Wait, NewAttempt, Done };

// What the cash code word of a reply means to the exchange: an error reply
// ends it, an acceptance or status word is no chunk at all.
enum class CashWord { Chunk, Error, NotAChunk };

// Only cash frames carry a numeric code word: 0 is an error, 1 to 3 a status, and anything else,
// such as 3990, a chunk. toInt gives 0 for text that is no number, so such a word counts as an
// error too.
CashWord classify(const DeviceFrame &frame)
{
    if (frame.variant() != DeviceFrame::CashVariant)
        return CashWord::Chunk;
    const int code = frame.command().toInt();
    if (code == 0)
        return CashWord::Error;
    if (code >= 1 && code <= 3)
        return CashWord::NotAChunk;
    return CashWord::Chunk;
}

// The first frame carries the whole packet as hex with flags 3; each later one has flags 0 and
// empty data and only asks for the next chunk. Field names and type letters depend on the variant:
// 0, 1, 2 with B, B, S for cash, and id, fl, da with S throughout for text.
DeviceFrame requestFrame(int variant, quint16 token, bool first, const QByteArray &hex)
{
    const bool cash = variant == DeviceFrame::CashVariant;
    DeviceFrame frame(variant, token, cash ? QString::number(CashFspCommand) : QStringLiteral("svc"));
    frame.addField(cash ? QStringLiteral("0") : QStringLiteral("id"), QStringLiteral("1"), QLatin1Char(cash ? 'B' : 'S'));
    frame.addField(cash ? QStringLiteral("1") : QStringLiteral("fl"), first ? QStringLiteral("3") : QStringLiteral("0"),
                   QLatin1Char(cash ? 'B' : 'S'));
    frame.addField(cash ? QStringLiteral("2") : QStringLiteral("da"), first ? QString::fromLatin1(hex) : QString(),
                   QLatin1Char('S'));
    return frame;
}

} // namespace

int FSPSession::fsp_transaction_kuvo(FSPPacket *request, FSPPacket *reply)
{
    return d->frameExchange(this, DeviceFrame::CashVariant, request, reply);
}

int FSPSession::fsp_transaction_vnx(FSPPacket *request, FSPPacket *reply)
{
    return d->frameExchange(this, DeviceFrame::TextVariant, request, reply);
}

// One FSP transaction in chunks inside device frames. Every wait is bounded by
// what is left of the budget, which runs in real time as well as by the
// protocol's counted waits, so a device that keeps sending useless frames
// cannot hold the transaction; the reply accumulator is bounded by the largest
// FSP packet.
int FSPSession::Private::frameExchange(FSPSession *session, int variant, FSPPacket *request, FSPPacket *reply)
{
    const bool cash = variant == DeviceFrame::CashVariant;
    // Stamped once, before encoding, so each attempt repeats the same key and sequence number and
    // only the frame token changes.
    stampRequest(request);
    if (totalBudget < 1) {
        if (cash)
            R7LOG(10) << "KUVO TDelay Timeout (1)";
        return fspTimeout;
    }
    QByteArray packet;
    const int encoded = request->toBytes(packet);
    if (encoded != fspOk)
        return encoded;
    const QByteArray hex = packet.toHex();
    r7fsp::TransactionClock clock(totalBudget);
    const auto extract = cash ? extractCashFrame : extractTextFrame;

    // False means only that the frame could not be encoded. A write that stalls is not reported
    // here; it shows up later as a read that times out.
    auto send = [&](const DeviceFrame &frame) {
        const QByteArray bytes = frame.encode();
        if (bytes.isEmpty())
            return false;
        tcp->write(bytes);
        while (tcp->bytesToWrite() > 0 && !clock.expired() && tcp->waitForBytesWritten(clock.wait(ReadWaitMs))) {
        }
        return true;
    };

    for (;;) { // one attempt
        // Starting each attempt with empty lists drops the chunks of the failed one, and late
        // answers to its tokens no longer match anything.
        QByteArray accumulated;
        QList<DeviceFrame> pending;
        bool sent = false;
        Step step = Step::Wait;
        while (step == Step::Wait) {
            if (clock.expired()) {
                if (cash)
                    R7LOG(10) << "KUVO TDelay Timeout (2)";
                return fspTimeout;
            }
            // Sends the opening frame once per attempt. A read that times out only leads to
            // another wait, not to a resend.
            if (pending.isEmpty() && !sent) {
                pending.append(requestFrame(variant, session->inctoken(), true, hex));
                if (!send(pending.last()))
                    return fspMalformedFrame;
                sent = true;
            }
            if (!tcp->waitForReadyRead(clock.wait(ReadWaitMs))) {
                // A silent wait is charged at the full 5000 ms even when the clock allowed less;
                // twelve of them add up to the default budget of 60000.
                clock.count(ReadWaitMs);
                continue;
            }
            receiveBuffer += tcp->readAll();
            // TCP may split a frame or deliver several at once, so every complete frame is taken
            // out here and the remainder stays in receiveBuffer for the next read.
            for (QByteArray bytes = extract(receiveBuffer); !bytes.isEmpty(); bytes = extract(receiveBuffer)) {
                DeviceFrame in(variant);
                const int rc = in.decode(bytes);
                if (rc != 0) {
                    R7LOG(10) << "Invalid frame: " << rc;
                    continue;
                }
                // Worked out before the frame is classified, because an error frame ends the
                // exchange only if it answers a frame still pending. One for an older token must
                // not fail the present request.
                const bool forPending = std::any_of(pending.cbegin(), pending.cend(),
                                                    [&in](const DeviceFrame &p) { return p.token() == in.token(); });
                switch (classify(in)) {
                case CashWord::Error:
                    if (!forPending) {
                        R7LOG(10) << "Device error frame for another token dropped";
                        continue;
                    }
                    R7LOG(10) << "Malformed frame: device error " << in.replyField("0") << ", " << in.replyField("1")
                              << ", " << in.replyField("2") << ", " << in.replyField("3");
                    return fspMalformedFrame;
                // The frame is skipped without marking the request as answered, so the loop goes
                // on waiting for the chunk itself.
                case CashWord::NotAChunk:
                    R7LOG(10) << "Device status frame " << in.command() << " ignored";
                    continue;
                case CashWord::Chunk:
                    break;
                }
                for (DeviceFrame &p : pending) {
                    // An entry already answered is passed over, so a repeated answer cannot
                    // replace the first.
                    if (p.token() == in.token() && !p.answered()) {
                        p.setReplyFields(in.replyFields());
                        if (in.errorCode() > 0)
                            p.setReplyFields({});
                        break;
                    }
                }
            }
            if (pending.isEmpty() || !pending.first().answered())
                continue;

            const DeviceFrame &answer = pending.first();
            const QString flagsName = cash ? QStringLiteral("1") : QStringLiteral("fl");
            const QString dataName = cash ? QStringLiteral("2") : QStringLiteral("da");
            // A missing field is a malformed frame, while a data field that is present but empty
            // is handled below as a timeout.
            if (!answer.hasReplyField(flagsName) || !answer.hasReplyField(dataName)) {
                R7LOG(10) << "Malformed frame";
                return fspMalformedFrame;
            }
            const int flags = answer.replyField(flagsName).toInt();
            const QByteArray chunkHex = answer.replyField(dataName).toLatin1();
            if (chunkHex.isEmpty()) {
                R7LOG(10) << "Empty data chunk: " << flags;
                return fspTimeout;
            }
            QByteArray chunk;
            // The limit is 1036 bytes, header included: with 1000 bytes held, a chunk of 36 still
            // fits and one of 37 does not. Either failure gives up the whole attempt, since a gap
            // in the middle could not be repaired.
            if (!r7fsp::strictFromHex(chunkHex, chunk) || accumulated.size() + chunk.size() > FSPPacket::MaxPacket) {
                R7LOG(10) << "Invalid FSP chunk";
                // Charged against the budget so that a device which answers nonsense at once still
                // uses it up.
                clock.count(UndecodablePenaltyMs);
                step = Step::NewAttempt;
                break;
            }
            accumulated += chunk;
            // answer refers to this element and is invalid from here on; flags and chunkHex were
            // copied out beforehand.
            pending.removeFirst();
            // Bit 0x2 marks the last chunk: flags 3 end the reply, flags 1 or 0 mean that another
            // chunk has to be asked for.
            if (!(flags & 0x2)) {
                pending.append(requestFrame(variant, session->inctoken(), false, QByteArray()));
                if (!send(pending.last()))
                    return fspMalformedFrame;
                continue;
            }
            R7LOG(16) << "Found EOF";
            FSPPacket candidate;
            const int rc = candidate.fromBytes(accumulated.constData(), accumulated.size());
            if (rc != fspOk) {
                R7LOG(10) << "Invalid FSP " << rc;
                clock.count(UndecodablePenaltyMs);
                step = Step::NewAttempt;
            } else if (!r7fsp::acceptsReply(*request, candidate)) {
                // A sound packet that answers something else, for example an earlier sequence
                // number, costs no penalty; the request simply goes out again.
                step = Step::NewAttempt;
            } else {
                *reply = candidate;
                // stampRequest puts this key on the next request. Like *reply, it changes only
                // when a reply is accepted.
                key = reply->key;
                return fspOk;
            }
        }
        if (clock.expired()) {
            if (cash)
                R7LOG(10) << "KUVO TDelay Timeout (1)";
            return fspTimeout;
        }
    }
}
