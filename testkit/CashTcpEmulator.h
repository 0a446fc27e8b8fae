#pragma once

#include "CashEmulator.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

// The scripted cash register served over TCP on 127.0.0.1 at an ephemeral
// port, one connection at a time, with the faults a real line shows. TEST ONLY.
namespace testkit::cash {

class TcpEmulator
{
public:
    explicit TcpEmulator(Emulator &emulator);
    ~TcpEmulator();
    TcpEmulator(const TcpEmulator &) = delete;
    TcpEmulator &operator=(const TcpEmulator &) = delete;

    uint16_t port() const { return m_port; }
    int connections() const { return m_connections.load(); }

    // Replies leave one byte per send().
    void setBytewise(bool on) { m_bytewise = on; }
    // Every accepted connection is closed at once.
    void setAcceptAndClose(bool on) { m_acceptAndClose = on; }
    // The connection is closed after this many bytes were received (0: never).
    void setCloseAfterBytes(size_t n) { m_closeAfter = n; }
    // The connection is reset (linger {1, 0}) after this many bytes (0: never).
    void setResetAfterBytes(size_t n) { m_resetAfter = n; }
    // Nothing more is read from the connection.
    void setStopReading(bool on) { m_stopReading = on; }
    // Connections beyond this many are not accepted (0: no limit).
    void setMaxConnections(int n) { m_maxConnections = n; }
    // Sends bytes on the current connection (e.g. an unsolicited setup frame).
    void sendToHost(const Emulator::Chunks &chunks);
    // Total bytes received over all connections.
    size_t bytesReceived() const { return m_bytesReceived.load(); }

private:
    void serve();
    void handle(int fd);
    void writeAll(int fd, const Emulator::Chunks &chunks);

    Emulator &m_emu;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::atomic<bool> m_bytewise{false}, m_acceptAndClose{false}, m_stopReading{false};
    std::atomic<size_t> m_closeAfter{0}, m_resetAfter{0}, m_bytesReceived{0};
    std::atomic<int> m_maxConnections{0};
    std::mutex m_writeMutex;
    std::atomic<int> m_current{-1};
    std::thread m_thread;
};

} // namespace testkit::cash
