/*
 * Keeps one TCP connection to a device and moves bytes over it in both directions. The receive
 * loop polls the connection and passes what arrives to the engine, while Send pushes out one frame
 * under a single deadline. Both take a shared copy of m_conn under m_socketMutex and do their I/O
 * without the lock. Whichever sees a failure calls reopenIfCurrent, which replaces the connection
 * only if the other thread has not done so already. The connection is opened before the receiver
 * starts; stopping means requesting the stop, joining, then dropping the connection.
 */
#include "EtherLink.h"

#include "DebugSink.h"
#include "HexDump.h"
#include "ProtocolEngine.h"
#include "SocketErrors.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace travek_proto {

namespace {

constexpr int kReceiveChunk = 250;
constexpr auto kReconnectPause = std::chrono::milliseconds(250);

// These wrappers give the system calls the exact signatures of the SocketOps pointers. fcntl,
// getsockopt and setsockopt are called directly, so a replacement socket function must still
// return a real descriptor.
int sysSocket(int d, int t, int p) { return ::socket(d, t, p); }
int sysConnect(int fd, const void *a, unsigned l) { return ::connect(fd, static_cast<const sockaddr *>(a), l); }
int sysPoll(pollfd *f, unsigned long n, int ms) { return ::poll(f, n, ms); }
long sysSend(int fd, const void *b, unsigned long n, int fl) { return ::send(fd, b, n, fl); }
long sysRecv(int fd, void *b, unsigned long n, int fl) { return ::recv(fd, b, n, fl); }
int sysShutdown(int fd, int how) { return ::shutdown(fd, how); }
int sysClose(int fd) { return ::close(fd); }

// Only the exact value "1" switches the restriction on; "true" or "01" does not.
bool loopbackOnly()
{
    const char *v = std::getenv("TRAVEK_PROTO_LOOPBACK_ONLY");
    return v && std::strcmp(v, "1") == 0;
}

} // namespace

// Not recursive: a thread that locks twice waits for itself for ever. Code that already holds the
// lock must therefore call reopenLocked, not Open or reopenIfCurrent.
void TimedLock::lock()
{
    std::unique_lock<std::mutex> l(m_mutex);
    m_cv.wait(l, [this] { return !m_held; });
    m_held = true;
}

bool TimedLock::try_lock()
{
    std::lock_guard<std::mutex> l(m_mutex);
    if (m_held)
        return false;
    m_held = true;
    return true;
}

// The flag is tested before any waiting, so a free lock is taken even when the deadline has
// already passed.
bool TimedLock::try_lock_until(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> l(m_mutex);
    if (!m_cv.wait_until(l, deadline, [this] { return !m_held; }))
        return false;
    m_held = true;
    return true;
}

void TimedLock::unlock()
{
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_held = false;
    }
    // Notified after m_mutex is released, so the woken thread does not block on it at once. Waking
    // one waiter is enough, as only one can take the lock.
    m_cv.notify_one();
}

const SocketOps &SocketOps::System()
{
    // Positional initialisation: the order must match the field order in SocketOps.
    static const SocketOps ops{sysSocket, sysConnect, sysPoll, sysSend, sysRecv, sysShutdown, sysClose};
    return ops;
}

Resolver SystemResolver()
{
    return [](const std::string &host, in_addr &out) -> int {
        // A dotted address is converted directly; only other text goes through getaddrinfo.
        if (inet_pton(AF_INET, host.c_str(), &out) == 1)
            return 0;
        addrinfo hints{};
        // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid. Only
        // the first result is used.
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *res = nullptr;
        const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
        if (rc != 0)
            return rc;
        out = reinterpret_cast<sockaddr_in *>(res->ai_addr)->sin_addr;
        freeaddrinfo(res);
        return 0;
    };
}

// Sole owner of the descriptor, which is closed when the last shared_ptr goes. It keeps its own
// ops pointer, so the close uses the same table as the socket call even if m_ops is changed in
// between.
struct EtherLink::Connection
{
    Connection(int f, const SocketOps *o) : fd(f), ops(o) {}
    ~Connection()
    {
        if (fd >= 0)
            ops->close(fd);
    }
    int fd;
    const SocketOps *ops;
};

#define LINK_LOG(level, name) TRAVEK_DEBUG(m_engine.Debug(), m_profile.channel, (level), (name))

EtherLink::EtherLink(ProtocolEngine &engine, std::function<bool()> senderStop, TransportProfile profile)
    : m_engine(engine), m_senderStop(std::move(senderStop)), m_profile(profile), m_ops(&SocketOps::System()),
      m_resolver(SystemResolver()), m_receiver(*this)
{
}

// The receive loop uses this object's members, so it must have ended before they are destroyed.
EtherLink::~EtherLink()
{
    RequestStop();
    JoinReceiver();
}

// Takes effect at the next reopen; an existing connection stays as it is. The call waits while a
// reopen holds the lock.
void EtherLink::SetAddress(const std::string &address)
{
    std::lock_guard<TimedLock> lock(m_socketMutex);
    m_address = address;
}

void EtherLink::SetPort(int port)
{
    std::lock_guard<TimedLock> lock(m_socketMutex);
    m_port = port;
}

// Atomic rather than locked, so it can change during a reopen. A Send already running keeps the
// deadline it worked out at its start.
void EtherLink::SetSendTimeout(int seconds)
{
    m_sendTimeout.store(seconds);
}

void EtherLink::SetResolver(Resolver r)
{
    std::lock_guard<TimedLock> lock(m_socketMutex);
    m_resolver = std::move(r);
}

// The returned copy keeps the descriptor open while the caller polls it. Without it, a reopen
// could close the number and the system could hand it to another socket in mid-use.
EtherLink::ConnectionPtr EtherLink::current() const
{
    std::lock_guard<TimedLock> lock(m_socketMutex);
    return m_conn;
}

bool EtherLink::Connected() const
{
    return current() != nullptr;
}

// Kept here as well as in the engine, so that the opener can read the socket error back through
// LastError and translate it.
void EtherLink::storeError(uint32_t socketError)
{
    m_lastError.store(socketError);
    m_engine.SetError(socketError);
}

bool EtherLink::Open()
{
    std::lock_guard<TimedLock> lock(m_socketMutex);
    return reopenLocked();
}

bool EtherLink::currentUntil(Clock::time_point deadline, ConnectionPtr &out) const
{
    std::unique_lock<TimedLock> lock(m_socketMutex, deadline);
    if (!lock.owns_lock())
        return false;
    out = m_conn;
    return true;
}

// A null 'failed' means the caller found no connection. Comparing pointers is reliable because the
// caller's copy keeps the old Connection alive, so a new one cannot have the same address. If both
// threads see the same failure, the first to get the lock reopens and the second just picks up the
// result.
bool EtherLink::reopenIfCurrent(const ConnectionPtr &failed, Clock::time_point deadline)
{
    std::unique_lock<TimedLock> lock(m_socketMutex, std::defer_lock);
    if (deadline == Clock::time_point::max())
        lock.lock();
    else if (!lock.try_lock_until(deadline))
        return false;
    if (m_conn != failed)
        return m_conn != nullptr; // the other thread has already reopened (or dropped) it
    return reopenLocked(deadline);
}

// Needs m_socketMutex held. The old connection is given up before the new one is tried, so every
// failure leaves m_conn empty and the next user of the link has to reopen. Each failing path
// stores its error before returning.
bool EtherLink::reopenLocked(Clock::time_point deadline)
{
    LINK_LOG(8, m_profile.reopenName) << m_profile.logPrefix << "Openning communication port";
    // Set on entry, so failed attempts count for the pacing of the receiver too.
    m_lastReconnect = std::chrono::steady_clock::now();
    if (m_conn) {
        // Closing only the write side first lets data already queued go out, followed by the end
        // of stream; the pause gives the peer time to take it. The lock stays held meanwhile, so
        // other users of the link wait.
        if (m_ops->shutdown(m_conn->fd, SHUT_WR) != 0) {
            LINK_LOG(8, m_profile.reopenName)
                << m_profile.logPrefix << "shutdown failed: " << SocketErrorFromErrno(errno);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        // Wakes a loop still waiting on the old connection.
        m_ops->shutdown(m_conn->fd, SHUT_RDWR);
        // Drops only the link's own reference; a loop still working on a copy keeps the descriptor
        // open until it lets go.
        m_conn.reset();
    }

    const int fd = m_ops->socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        const uint32_t e = SocketErrorFromErrno(errno);
        LINK_LOG(8, m_profile.reopenName) << m_profile.logPrefix << "Socket Error (1)- " << e;
        storeError(e);
        return false;
    }
    // From here the Connection owns the descriptor, so each early return below closes it.
    auto conn = std::make_shared<Connection>(fd, m_ops);
    // Non-blocking mode lets connect return at once, to be bounded by poll, and lets the receive
    // loop read until EAGAIN without hanging.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);

    in_addr addr{};
    const int rc = m_resolver(m_address, addr);
    if (rc != 0) {
        const uint32_t e = SocketErrorFromResolver(rc);
        LINK_LOG(8, m_profile.reopenName) << m_profile.logPrefix << "Socket Error (2)- " << e;
        storeError(e);
        return false;
    }
    if (loopbackOnly() && (ntohl(addr.s_addr) >> 24) != 127) {
        LINK_LOG(8, m_profile.reopenName)
            << m_profile.logPrefix << "Socket Error (3)- " << WSA_ADDRNOTAVAIL
            << " (destination outside loopback refused: TRAVEK_PROTO_LOOPBACK_ONLY)";
        storeError(WSA_ADDRNOTAVAIL);
        return false;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(m_port & 0xFFFF));
    sa.sin_addr = addr;
    uint32_t connectError = 0;
    if (m_ops->connect(fd, &sa, sizeof sa) != 0) {
        // EINPROGRESS is the normal answer of a non-blocking connect; the outcome is collected
        // below.
        if (errno != EINPROGRESS) {
            connectError = SocketErrorFromErrno(errno);
        } else {
            // Bounded by the frame send time-out: an unanswered connect must
            // not block the opening thread for minutes.
            pollfd p{fd, POLLOUT, 0};
            // With a send time-out of 10 s and a deadline 3 s away, this waits 3000 ms. The lower
            // bounds keep the value positive, since poll takes a negative one as no limit.
            long long ms = std::max(1, m_sendTimeout.load()) * 1000LL;
            if (deadline != Clock::time_point::max())
                ms = std::min<long long>(ms, std::max<long long>(1, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                        deadline - Clock::now())
                                                                        .count()));
            const int pr = m_ops->poll(&p, 1, static_cast<int>(ms));
            if (pr == 0) {
                connectError = WSA_TIMEDOUT;
            } else if (pr < 0) {
                connectError = SocketErrorFromErrno(errno);
            } else {
                // Writable only means that the connect has finished, not that it worked; SO_ERROR
                // holds its result.
                int soErr = 0;
                socklen_t len = sizeof soErr;
                if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len) != 0)
                    soErr = errno;
                if (soErr != 0)
                    connectError = SocketErrorFromErrno(soErr);
            }
        }
    }
    if (connectError) {
        LINK_LOG(8, m_profile.reopenName) << m_profile.logPrefix << "Socket Error (3)- " << connectError;
        storeError(connectError);
        return false;
    }
    const int one = 1;
    // Linger is switched off, so close returns at once and the system goes on sending what is
    // queued.
    const linger noLinger{0, 0};
    const struct
    {
        int level, name;
        const void *value;
        socklen_t len;
        const char *text;
    } options[] = {{SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one, "Socket Error (4)- "},
                   {SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger, "Socket Error (5)- "},
                   {IPPROTO_TCP, TCP_NODELAY, &one, sizeof one, "Socket Error (6)- "}};
    // Any option that cannot be set counts as a failed open, and the new socket is closed on
    // return.
    for (const auto &o : options) {
        if (setsockopt(fd, o.level, o.name, o.value, o.len) != 0) {
            const uint32_t e = SocketErrorFromErrno(errno);
            LINK_LOG(8, m_profile.reopenName) << m_profile.logPrefix << o.text << e;
            storeError(e);
            return false;
        }
    }
    // Published only now, so the other threads never see a socket that is half set up.
    m_conn = std::move(conn);
    LINK_LOG(8, m_profile.reopenName) << m_profile.logPrefix << "Device reopen";
    return true;
}

void EtherLink::StartReceiver()
{
    // The receiver object is reused: a stop left over from an earlier close would end the new loop
    // at its first check.
    m_receiver.ResetStop();
    m_receiver.Start();
    LINK_LOG(8, m_profile.recvStartName) << m_profile.logPrefix << "Starting receiver thread";
}

// The flag is set before the shutdown, because the shutdown makes the socket readable: a receiver
// woken without the flag would take it for a lost connection and reopen. The sender has its own
// stop flag, which the caller must set beforehand for the same reason.
void EtherLink::RequestStop()
{
    m_receiver.RequestStop();
    std::lock_guard<TimedLock> lock(m_socketMutex);
    if (m_conn)
        m_ops->shutdown(m_conn->fd, SHUT_RDWR);
}

void EtherLink::JoinReceiver()
{
    m_receiver.Join();
}

void EtherLink::Drop()
{
    std::lock_guard<TimedLock> lock(m_socketMutex);
    m_conn.reset();
}

// Keeps attempts at least 250 ms apart, so a device that refuses connections is not hammered. The
// time is copied under the lock, but the sleep runs without it, so the sender is not held up.
void EtherLink::paceReconnect(Receiver &self)
{
    std::chrono::steady_clock::time_point last;
    {
        std::lock_guard<TimedLock> lock(m_socketMutex);
        last = m_lastReconnect;
    }
    const auto wait = last + kReconnectPause - std::chrono::steady_clock::now();
    // An attempt 100 ms ago leaves 150 ms to wait. The extra millisecond makes up for the cast
    // rounding down.
    if (wait > std::chrono::steady_clock::duration::zero())
        self.SleepUnlessStopped(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()) + 1);
}

// Each turn works on a fresh copy of the connection and ends in one of three ways: nothing to do,
// data passed to the engine, or a failure that leads to a paced reopen. Having no connection
// counts as a failure, so the loop also restores a link that a failed reopen left empty.
void EtherLink::receiveLoop(Receiver &self)
{
    const char *name = m_profile.recvName;
    while (!self.StopRequested()) {
        try {
            ConnectionPtr conn = current();
            bool failed = !conn;
            uint32_t error = 0;
            if (conn) {
                pollfd p{conn->fd, POLLIN, 0};
                // The one-second limit makes the loop look again at the stop flag and the current
                // connection even when the line is silent.
                const int pr = m_ops->poll(&p, 1, 1000);
                if (pr == 0)
                    continue;
                if (pr < 0) {
                    if (errno == EINTR)
                        continue;
                    failed = true;
                    error = SocketErrorFromErrno(errno);
                    LINK_LOG(8, name) << m_profile.logPrefix << "Socket Error (7)- " << error;
                } else {
                    // RequestStop wakes the poll by shutting the socket down; checking here keeps
                    // that from being read as a lost connection.
                    if (self.StopRequested())
                        break;
                    uint8_t buf[kReceiveChunk];
                    while (!self.StopRequested()) {
                        const long n = m_ops->recv(conn->fd, buf, sizeof buf, 0);
                        if (n > 0) {
                            LINK_LOG(8, name) << m_profile.logPrefix << "Read: " << n;
                            m_engine.ProcessRecvBytes(buf, static_cast<size_t>(n));
                            // A short read means the socket is drained for now. 600 bytes arrive
                            // as 250, 250 and 100, and the loop stops there; with exactly 500, a
                            // third recv reports EAGAIN and ends it.
                            if (n < kReceiveChunk)
                                break;
                            continue;
                        }
                        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                            break;
                        // A closed peer leaves the socket readable for ever:
                        // treat it as a lost connection.
                        error = n == 0 ? SocketErrorFromErrno(ECONNRESET) : SocketErrorFromErrno(errno);
                        LINK_LOG(8, name) << m_profile.logPrefix << "Socket Error (8)- " << error;
                        failed = true;
                        break;
                    }
                }
            }
            if (!failed || self.StopRequested())
                continue;
            paceReconnect(self);
            if (self.StopRequested())
                break;
            if (!reopenIfCurrent(conn)) {
                LINK_LOG(8, name) << m_profile.logPrefix << "Socket Error (7)- Reopen failed, aborting.";
                // Puts the original cause back over the error stored by the failed reopen. With no
                // connection to begin with, error is 0 and the reopen's own error stands.
                if (error)
                    storeError(error);
                self.SleepUnlessStopped(250);
            }
        } catch (const std::exception &e) {
            // An exception, for instance from the engine's handling of the bytes, must not end the
            // thread; the pause keeps a repeating one from spinning.
            LINK_LOG(4, name) << m_profile.logPrefix << "Unexpected error: " << e.what();
            self.SleepUnlessStopped(100);
        }
    }
    LINK_LOG(8, name) << m_profile.logPrefix << "Finished receiver thread";
}

// Sends the frame in as many pieces as the socket takes. Every turn fetches the connection again,
// because the receiver may have replaced it, and a frame never continues on a different connection
// from the one it began on.
ByteLink::SendResult EtherLink::Send(const uint8_t *bytes, size_t count)
{
    const char *name = m_profile.sendName;
    // One deadline for the whole frame: the sender holds the OUT lock while
    // it sends, and a peer that stops reading must not block every caller.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::max(0, m_sendTimeout.load()));
    size_t offset = 0;
    ConnectionPtr conn;
    for (;;) {
        if (StopRequested())
            return {Outcome::NotSent, 0};
        LINK_LOG(14, name) << m_profile.logPrefix << "Send loop. ";
        ConnectionPtr now;
        if (!currentUntil(deadline, now)) {
            LINK_LOG(10, name) << m_profile.logPrefix << "Timeout in SendFrame.";
            return {Outcome::Failed, 65539};
        }
        if (now != conn)
            offset = 0; // a new connection: the frame starts again from byte 0
        conn = now;
        if (!conn) {
            // Succeeds as well when the receiver has reopened in the meantime; the next turn then
            // picks up that connection.
            if (!reopenIfCurrent(nullptr, deadline)) {
                LINK_LOG(10, name) << m_profile.logPrefix << "Timeout in SendFrame.";
                return {Outcome::Failed, 65539};
            }
            continue;
        }
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (remaining <= 0) {
            LINK_LOG(10, name) << m_profile.logPrefix << "Timeout in SendFrame.";
            if (offset > 0) {
                // No torn frame may precede the next one: drop the connection,
                // the next turn reopens it.
                std::lock_guard<TimedLock> lock(m_socketMutex);
                if (m_conn == conn) {
                    m_ops->shutdown(conn->fd, SHUT_RDWR);
                    m_conn.reset();
                }
            }
            return {Outcome::Failed, 65539};
        }
        pollfd p{conn->fd, POLLOUT, 0};
        // Waits in slices of at most 100 ms so that a stop request or a replaced connection is
        // noticed soon; with 40 ms left, it waits only 40.
        const int pr = m_ops->poll(&p, 1, static_cast<int>(std::min<long long>(100, remaining)));
        if (pr == 0 || (pr < 0 && errno == EINTR))
            continue;
        uint32_t error = 0;
        const char *which = "Socket Error (9)- ";
        if (pr < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            error = pr < 0 ? SocketErrorFromErrno(errno) : SocketErrorFromErrno(ECONNRESET);
        } else {
            // MSG_NOSIGNAL turns a write to a closed peer into an error code instead of a SIGPIPE
            // that could end the process.
            const long n = m_ops->send(conn->fd, bytes + offset, count - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                    continue;
                error = SocketErrorFromErrno(errno);
                which = "Socket Error (10)- ";
            } else {
                // Bytes are counted per piece, the frame once when it is complete. If 120 of 300
                // bytes go out, the next turn sends the other 180; after a reopen the whole frame
                // is sent and its bytes are counted again.
                m_engine.AddSent(0, static_cast<uint64_t>(n));
                offset += static_cast<size_t>(n);
                if (offset < count)
                    continue;
                m_engine.AddSent(1, 0);
                return {Outcome::Sent, 0};
            }
        }
        LINK_LOG(8, name) << m_profile.logPrefix << which << error;
        // On success the loop goes round, finds a different connection and starts the frame again
        // within the same deadline.
        if (!reopenIfCurrent(conn, deadline)) {
            LINK_LOG(8, name) << m_profile.logPrefix << which << "Reopen failed, aborting.";
            storeError(error);
            return {Outcome::NotSent, 0};
        }
    }
}

} // namespace travek_proto
