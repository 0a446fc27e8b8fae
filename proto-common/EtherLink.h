#pragma once

#include "ByteLink.h"
#include "LightThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

struct pollfd;
struct in_addr;

namespace travek_proto {

class ProtocolEngine;

// A lock whose owner may wait for it with a deadline (a mutex, a flag and a
// condition variable; std::timed_mutex is not understood by the sanitizers).
class TimedLock
{
public:
    void lock();
    bool try_lock();
    bool try_lock_until(std::chrono::steady_clock::time_point deadline);
    void unlock();

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_held = false;
};

// The system calls the TCP transport makes, replaceable by tests to inject
// partial sends, resets and sockets that never become writable.
struct SocketOps
{
    int (*socket)(int, int, int);
    int (*connect)(int, const void *addr, unsigned len);
    int (*poll)(struct pollfd *, unsigned long, int);
    long (*send)(int, const void *, unsigned long, int);
    long (*recv)(int, void *, unsigned long, int);
    int (*shutdown)(int, int);
    int (*close)(int);
    static const SocketOps &System();
};

// Turns a host text into an IPv4 address; returns 0 or a resolver (EAI_*) code.
using Resolver = std::function<int(const std::string &host, in_addr &out)>;
Resolver SystemResolver();

// Project default device address: a private one, never contacted by tests
// (they set the address, and TRAVEK_PROTO_LOOPBACK_ONLY=1 refuses it anyway).
constexpr const char *kDefaultDeviceAddress = "192.168.0.100";

// One TCP connection to a device, with the receive loop on its own thread and
// the frame send path for the engine's sender turn. The connection lives in a
// shared_ptr: each loop works on a copy, a reopen replaces it (waking the
// other user with shutdown), and the descriptor is closed by the last owner.
class EtherLink : public ByteLink
{
public:
    EtherLink(ProtocolEngine &engine, std::function<bool()> senderStop, TransportProfile profile);
    ~EtherLink() override;

    void SetAddress(const std::string &address);
    void SetPort(int port);
    void SetSendTimeout(int seconds);
    int SendTimeout() const { return m_sendTimeout.load(); }
    void SetSocketOps(const SocketOps *ops) { m_ops = ops; }
    void SetResolver(Resolver r);

    // Connects (replacing the current connection); false with the socket
    // error number stored in the engine.
    bool Open();
    // Starts the receiver thread; throws std::system_error when it cannot.
    void StartReceiver();
    // Asks the receiver to stop and wakes both loops at once.
    void RequestStop();
    void JoinReceiver();
    void Drop();
    bool Connected() const;
    // The socket error number last stored in the engine.
    uint32_t LastError() const { return m_lastError.load(); }

    SendResult Send(const uint8_t *bytes, size_t count) override;
    bool StopRequested() const override { return m_senderStop(); }
    const TransportProfile &Profile() const override { return m_profile; }

private:
    struct Connection;
    using ConnectionPtr = std::shared_ptr<Connection>;

    class Receiver : public LightThread
    {
    public:
        explicit Receiver(EtherLink &link) : m_link(link) {}
        ~Receiver() override { Join(); }

    protected:
        void Run() override { m_link.receiveLoop(*this); }

    private:
        EtherLink &m_link;
    };

    using Clock = std::chrono::steady_clock;
    ConnectionPtr current() const;
    // The current connection, waiting for the socket lock only until the
    // deadline (false when it ran out).
    bool currentUntil(Clock::time_point deadline, ConnectionPtr &out) const;
    // Reopens only when the failed connection is still the current one;
    // true when a connection is (now) held. A deadline bounds the wait for
    // the socket lock and the connect.
    bool reopenIfCurrent(const ConnectionPtr &failed, Clock::time_point deadline = Clock::time_point::max());
    bool reopenLocked(Clock::time_point deadline = Clock::time_point::max());
    void receiveLoop(Receiver &self);
    void paceReconnect(Receiver &self);
    void storeError(uint32_t socketError);

    ProtocolEngine &m_engine;
    std::function<bool()> m_senderStop;
    TransportProfile m_profile;
    const SocketOps *m_ops;

    mutable TimedLock m_socketMutex; // guards m_conn, the address, port and resolver; Reopen runs under it
    ConnectionPtr m_conn;
    std::string m_address = kDefaultDeviceAddress;
    int m_port = 1000;
    Resolver m_resolver;
    std::atomic<int> m_sendTimeout{10};
    std::atomic<uint32_t> m_lastError{0};
    std::chrono::steady_clock::time_point m_lastReconnect{};

    Receiver m_receiver;
};

} // namespace travek_proto
