/*
 * Answers FSP requests that arrive over TCP inside cash or printer frames. startTcp() gives each
 * front a listening socket and a thread, and that thread takes one connection at a time: it
 * gathers bytes, cuts whole frames out of them, and either passes a new request to serve() or
 * hands out the next chunk of the reply it holds. The reply, its faults and the expected token
 * live in a Connection on the thread's own stack, while the frame counters are atomics shared by
 * both fronts. stopTcp() joins the threads, so stopping has to be set first.
 */
#include "DeviceSimulatorCore.h"

#include "CashWire.h"
#include "PrinterWire.h"

#include <QElapsedTimer>

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// The TCP fronts: the FSP server inside device frames. Each FSP request comes
// as lower-case hex in a first request frame; its reply goes back in chunks,
// one per frame, fetched with follow-up frames. Frames are cut and read with
// the test kit's own codecs.
namespace testkit {

namespace {

constexpr quint16 CashFspCommand = 3990;

std::vector<uint8_t> vec(const QByteArray &b)
{
    return std::vector<uint8_t>(b.begin(), b.end());
}

QByteArray bytesOf(const std::vector<uint8_t> &v)
{
    return QByteArray(reinterpret_cast<const char *>(v.data()), int(v.size()));
}

// Cuts the next whole frame out of the buffer; cash frames by their DLE pairs
// (DLE CAN cancels a start), text frames from the last STX before an ETX.
QByteArray cutFrame(QByteArray &buffer, bool cash)
{
    for (;;) {
        int start = -1, end = -1;
        if (cash) {
            bool esc = false;
            for (int i = 0; i < buffer.size() && end < 0; ++i) {
                const char c = buffer.at(i);
                // The byte after a DLE is used up as its pair: in 10 10 02 the second 10 clears
                // esc, so the 02 is plain data and starts nothing.
                if (esc) {
                    esc = false;
                    if (c == 0x02)
                        start = i - 1;
                    else if (c == 0x18)
                        start = -1;
                    else if (c == 0x03)
                        end = i;
                } else if (c == 0x10) {
                    esc = true;
                }
            }
        } else {
            end = buffer.indexOf('\x03');
            // With the ETX at index 0 the search position would be -1, which Qt takes as the last
            // byte, so that case is settled apart.
            if (end >= 0)
                start = end > 0 ? buffer.lastIndexOf('\x02', end - 1) : -1;
        }
        // A partial frame stays in the buffer for the next call, which scans again from the first
        // byte, so no escape state is kept between calls. The size limit stops endless input
        // without an end mark from piling up.
        if (end < 0) {
            if (buffer.size() > 65536)
                buffer.clear();
            return {};
        }
        if (start >= 0) {
            const QByteArray frame = buffer.mid(start, end + 1 - start);
            buffer.remove(0, end + 1);
            return frame;
        }
        // An end without a start is dropped with the bytes before it, and the rest is searched
        // again.
        buffer.remove(0, end + 1);
    }
}

// Checked before decoding because QByteArray::fromHex() skips characters that are not hex instead
// of failing.
bool lowerHex(const QByteArray &text)
{
    if (text.isEmpty() || text.size() % 2)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// The first fault of the kind wins. Without a match value is left as it was, so a caller can
// preset a default.
bool has(const QVector<SimFault> &faults, SimFault::Kind kind, int *value = nullptr)
{
    for (const SimFault &f : faults)
        if (f.kind == kind) {
            if (value)
                *value = f.value;
            return true;
        }
    return false;
}

// One request frame as the front reads it.
struct RequestFrame
{
    bool ok = false;
    int token = 0;
    int flags = -1;
    QByteArray data;
};

// Accepts exactly three fields in a fixed order; anything else returns with ok still false, and
// the caller counts a frame error.
RequestFrame readRequest(const QByteArray &bytes, bool cash)
{
    RequestFrame r;
    if (cash) {
        const testkit::cash::Decoded d = testkit::cash::decode(vec(bytes), testkit::cash::Direction::HostToDevice);
        const auto &f = d.frame.fields;
        if (!d.error.empty() || !d.crcOk || d.frame.code != CashFspCommand || f.size() != 3 || f[0].type != 'B'
            || f[1].type != 'B' || f[2].type != 'S' || f[0].asInt() != 1)
            return r;
        r.token = int(d.frame.token & 0xFFFF);
        r.flags = int(f[1].asInt());
        r.data = QByteArray::fromStdString(f[2].asText());
    } else {
        const testkit::printer::DecodedText d = testkit::printer::decode(vec(bytes));
        const auto &f = d.frame.fields;
        if (!d.error.empty() || !d.crcOk || d.frame.command != "svc" || d.frame.token < 0 || f.size() != 3
            || f[0] != std::make_pair(std::string("id"), std::string("1")) || f[1].first != "fl" || f[2].first != "da")
            return r;
        r.token = d.frame.token;
        r.flags = std::atoi(f[1].second.c_str());
        r.data = QByteArray::fromStdString(f[2].second);
    }
    r.ok = true;
    return r;
}

QByteArray replyFrame(bool cash, int token, int flags, const QByteArray &chunk, uint16_t crcXor = 0)
{
    if (cash) {
        testkit::cash::WireFrame w;
        w.token = uint32_t(token);
        w.code = CashFspCommand;
        w.fields = {testkit::cash::Field::B(1), testkit::cash::Field::B(uint8_t(flags)),
                    testkit::cash::Field::S(chunk.toStdString())};
        return bytesOf(testkit::cash::encode(w, testkit::cash::Direction::DeviceToHost, testkit::cash::Key(), crcXor));
    }
    testkit::printer::TextFrame t;
    t.command = "svc";
    t.token = token;
    t.fields = {{"fl", std::to_string(flags)}, {"da", chunk.toStdString()}};
    return bytesOf(testkit::printer::encode(t, crcXor));
}

} // namespace

// Held by pointer, so its address stays the same when the pointer moves into its slot; the serving
// thread keeps a reference to it.
struct DeviceSimulator::Private::TcpFront
{
    Front kind = Front::TcpCash;
    int listenFd = -1;
    quint16 port = 0;
    std::thread thread;
};

// The state of one connection: the reply being handed out in chunks.
struct Connection
{
    int fd = -1;
    quint64 client = 0;
    quint32 peerAddress = 0; // IPv4, host order
    quint16 peerPort = 0;
    bool cash = true;
    QByteArray buffer;
    // The hex text of the current reply, cut up; next is the index of the chunk to send and may
    // run past the end under NeverLast.
    QVector<QByteArray> chunks;
    int next = 0;
    // Request tokens are never negative here, so -1 matches no follow-up before the first request.
    int expectedToken = -1;
    // Kept with the reply, so a fault also acts on the chunks fetched later.
    QVector<SimFault> faults;
    bool flood = false;
    int floodToken = 0;
    bool closed = false;
};

DeviceSimulator::Private::Private(SimTree tree, const SimOptions &options) : core(std::move(tree), options)
{
    clock.start();
}

// The threads work on this object's members and have to end before those are destroyed. The
// destructor also needs TcpFront complete, which it is from here on.
DeviceSimulator::Private::~Private()
{
    stopAll();
}

// A second start returns the port already in use; 0 means the socket could not be bound or set
// listening.
quint16 DeviceSimulator::Private::startTcp(Front front)
{
    std::unique_ptr<TcpFront> &slot = front == Front::TcpCash ? tcpCash : tcpPrinter;
    if (slot)
        return slot->port;
    // Cleared before the thread starts, or serveTcp() would leave its loop at once after an
    // earlier stop.
    stopping = false;
    auto f = std::make_unique<TcpFront>();
    f->kind = front;
    f->listenFd = bindLoopback(SOCK_STREAM, f->port);
    if (f->listenFd < 0 || ::listen(f->listenFd, 4) != 0) {
        if (f->listenFd >= 0)
            ::close(f->listenFd);
        return 0;
    }
    TcpFront &ref = *f;
    slot = std::move(f);
    ref.thread = std::thread([this, &ref] { serveTcp(ref); });
    return ref.port;
}

void DeviceSimulator::Private::stopTcp()
{
    for (std::unique_ptr<TcpFront> *slot : {&tcpCash, &tcpPrinter}) {
        if (!*slot)
            continue;
        // The socket is closed after the join because the thread still polls it until it sees the
        // stop.
        if ((*slot)->thread.joinable())
            (*slot)->thread.join();
        ::close((*slot)->listenFd);
        slot->reset();
    }
}

quint16 DeviceSimulator::Private::tcpPort(Front front) const
{
    const std::unique_ptr<TcpFront> &slot = front == Front::TcpCash ? tcpCash : tcpPrinter;
    return slot ? slot->port : 0;
}

namespace {

void writeAll(int fd, const QByteArray &bytes)
{
    int at = 0;
    while (at < bytes.size()) {
        // send() may take only a part, so the loop goes on from there. MSG_NOSIGNAL turns a write
        // to a closed peer into an error instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
        at += int(n);
    }
}

} // namespace

void DeviceSimulator::Private::serveTcp(TcpFront &front)
{
    const bool cash = front.kind == Front::TcpCash;
    quint64 serial = 0;
    while (!stopping.load() && !overLimits()) {
        // The 50 ms timeout lets the loop look at the stop flag and the limits even when nobody
        // connects.
        pollfd p{front.listenFd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        sockaddr_in peer{};
        socklen_t peerSize = sizeof peer;
        const int fd = ::accept4(front.listenFd, reinterpret_cast<sockaddr *>(&peer), &peerSize, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one); // a device answers each frame at once
        ++connections;
        Connection c;
        c.fd = fd;
        c.peerAddress = peer.sin_family == AF_INET ? ntohl(peer.sin_addr.s_addr) : 0;
        c.peerPort = peer.sin_family == AF_INET ? ntohs(peer.sin_port) : 0;
        c.cash = cash;
        // The front sits in the top bits, so connection 1 of the cash front and connection 1 of
        // the printer front get different client numbers.
        c.client = (quint64(cash ? 1 : 2) << 60) | ++serial; // each connection is a new FSP client

        // Sends the frames of one chunk, faults of the request applied.
        auto sendChunk = [&](int token) {
            QByteArray chunk;
            int flags = 0;
            const bool neverLast = has(c.faults, SimFault::NeverLast);
            if (c.next < c.chunks.size()) {
                chunk = c.chunks.at(c.next);
                // Flag 2 marks the last chunk and 0 the others: three chunks go out as 0, 0, 2.
                // Under NeverLast the mark never comes, and once the chunks run out filler is
                // sent.
                flags = c.next == c.chunks.size() - 1 && !neverLast ? 2 : 0;
            } else if (neverLast) {
                chunk = QByteArray(64, '0');
            } else {
                ++frameErrors; // a follow-up after the last chunk
                return;
            }
            ++c.next;
            if (flags == 2 && has(c.faults, SimFault::EmptyChunk))
                chunk.clear();
            int value = 0;
            if (has(c.faults, SimFault::CloseConnection)) {
                // This only marks the connection; the receive loop ends when it next tests the
                // mark, and the socket is closed after it.
                c.closed = true;
                return;
            }
            if (has(c.faults, SimFault::WrongTokenFlood)) {
                c.flood = true;
                // Half the token range away, so it differs from the awaited token: 7200 gives
                // 2200.
                c.floodToken = (token + 5000) % 10000;
                return;
            }
            QByteArray frame = replyFrame(cash, token, flags, chunk, has(c.faults, SimFault::BadFrameCrc) ? 0x5555 : 0);
            if (cash && has(c.faults, SimFault::CashErrorFrame)) {
                testkit::cash::WireFrame w;
                w.token = uint32_t(token);
                w.code = 0;
                w.fields = {testkit::cash::Field::V(1), testkit::cash::Field::V(2), testkit::cash::Field::V(3),
                            testkit::cash::Field::V(4)};
                frame = bytesOf(testkit::cash::encode(w, testkit::cash::Direction::DeviceToHost));
            }
            if (!cash && has(c.faults, SimFault::TextErrorReply, &value)) {
                testkit::printer::TextFrame t;
                t.command = "svc";
                t.token = token;
                t.error = value > 0 ? value : 1;
                frame = bytesOf(testkit::printer::encode(t));
            }
            QVector<QByteArray> writes;
            // A start mark and filler without an end, so the reader has to begin anew at the real
            // frame's start.
            if (has(c.faults, SimFault::NoiseBefore, &value))
                writes << (cash ? QByteArray("\x10\x02", 2) : QByteArray("\x02")) + QByteArray(value, 'A');
            // A frame cut short by six bytes and then cancelled with DLE CAN; the real frame
            // follows it.
            if (cash && has(c.faults, SimFault::DleCanBefore))
                writes << replyFrame(cash, token, 2, "00").chopped(6) + QByteArray("\x10\x18", 2);
            if (cash && has(c.faults, SimFault::UnknownFieldType)) {
                testkit::cash::WireFrame w;
                w.token = uint32_t(token);
                w.code = CashFspCommand;
                w.fields = {testkit::cash::Field::Raw('X', {1, 2})};
                writes << bytesOf(testkit::cash::encode(w, testkit::cash::Direction::DeviceToHost));
            }
            if (cash && has(c.faults, SimFault::AcceptedFirst)) {
                testkit::cash::WireFrame w;
                w.token = uint32_t(token);
                w.code = 1;
                writes << bytesOf(testkit::cash::encode(w, testkit::cash::Direction::DeviceToHost));
            }
            if (has(c.faults, SimFault::WrongTokenFirst))
                writes << replyFrame(cash, (token + 5000) % 10000, flags, chunk);
            if (has(c.faults, SimFault::TwoFramesOneWrite))
                frame.prepend(replyFrame(cash, (token + 7000) % 10000, flags, chunk));
            // Added last, so the extra frames above reach the client before the real one.
            writes << frame;
            int pieces = 1;
            has(c.faults, SimFault::SplitWrite, &pieces);
            for (const QByteArray &w : writes) {
                if (pieces <= 1) {
                    writeAll(c.fd, w);
                    if (w.size() > 8 * 1024)
                        pause(20); // a long held start arrives before the rest
                    continue;
                }
                // Rounded up so that no more than the wanted pieces result: 10 bytes in 3 pieces
                // go out as 4, 4 and 2.
                const int step = qMax(1, (w.size() + pieces - 1) / pieces);
                for (int at = 0; at < w.size(); at += step) {
                    writeAll(c.fd, w.mid(at, step));
                    pause(5);
                }
            }
        };

        auto handleFrame = [&](const QByteArray &bytes) {
            ++frames;
            const RequestFrame r = readRequest(bytes, cash);
            if (!r.ok) {
                ++frameErrors;
                return;
            }
            // Flag 3 carries a new request and discards what was left of the former reply; flag 0
            // asks for the next chunk.
            if (r.flags == 3) {
                if (!lowerHex(r.data)) {
                    ++frameErrors;
                    return;
                }
                c.flood = false;
                c.chunks.clear();
                c.next = 0;
                QVector<SimFault> faults;
                const QVector<Outgoing> out = serve(QByteArray::fromHex(r.data), c.client, c.peerPort, &faults,
                                                            c.peerAddress);
                c.faults = faults;
                // The follow-up has to carry the next token, and 9999 is followed by 0.
                c.expectedToken = (r.token + 1) % 10000;
                if (out.isEmpty())
                    return; // the device stays silent
                const Outgoing &o = out.last();
                pause(o.delayMs);
                QByteArray reply = o.bytes;
                // The bit is flipped before the hex and the frame are built, so the frame's own
                // check value still fits and only the FSP packet inside is damaged.
                if (has(faults, SimFault::CorruptFspChunk) && !reply.isEmpty())
                    reply[reply.size() - 1] = char(reply.at(reply.size() - 1) ^ 0x01);
                QByteArray hex = reply.toHex();
                if (core.options.upperCaseReplyHex)
                    hex = hex.toUpper();
                // Rounded up to an even count so a chunk holds whole bytes: 101 becomes 102. Zero
                // or less puts the whole reply into one chunk.
                const int step = core.options.chunkHexChars > 0 ? (core.options.chunkHexChars + 1) & ~1 : hex.size();
                for (int at = 0; at < hex.size(); at += qMax(step, 2))
                    c.chunks << hex.mid(at, qMax(step, 2));
                // An empty reply still needs one chunk to carry the last flag.
                if (c.chunks.isEmpty())
                    c.chunks << QByteArray();
                sendChunk(r.token);
            } else if (r.flags == 0) {
                // A refused follow-up leaves the expected token and the position alone, so the
                // right one can still come.
                if (r.token != c.expectedToken || !r.data.isEmpty() || c.chunks.isEmpty()) {
                    ++frameErrors;
                    return;
                }
                c.expectedToken = (r.token + 1) % 10000;
                sendChunk(r.token);
            } else {
                ++frameErrors;
            }
        };

        QElapsedTimer floodTimer;
        floodTimer.start();
        while (!stopping.load() && !c.closed && !overLimits()) {
            pollfd q{c.fd, POLLIN, 0};
            const int rc = ::poll(&q, 1, c.flood ? 20 : 50);
            // Done before rc is looked at, so the flood goes on while the client is silent; the
            // shorter poll above keeps its pace near 100 ms.
            if (c.flood && floodTimer.elapsed() >= 100) {
                floodTimer.restart();
                writeAll(c.fd, replyFrame(cash, c.floodToken, 0, "00"));
                c.floodToken = (c.floodToken + 1) % 10000;
            }
            if (rc <= 0)
                continue;
            char buf[4096];
            const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            c.buffer.append(buf, int(n));
            // One read may bring several frames or only part of one, so frames are cut until none
            // is whole.
            for (QByteArray f = cutFrame(c.buffer, cash); !f.isEmpty(); f = cutFrame(c.buffer, cash))
                handleFrame(f);
        }
        ::close(c.fd);
    }
}

} // namespace testkit
