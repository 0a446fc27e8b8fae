/*
 * Serves the emulator on a loopback TCP socket from one background thread, which accepts a
 * connection, passes the received bytes to Emulator::feed and writes back the chunks it returns.
 * The fault switches are atomics that this thread reads as it runs, so a test can change them from
 * outside at any time. Replies and the frames pushed through sendToHost share one write mutex, so
 * their chunks do not mix on the line.
 */
#include "CashTcpEmulator.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace testkit::cash {

TcpEmulator::TcpEmulator(Emulator &emulator) : m_emu(emulator)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        throw std::runtime_error("socket");
    const int one = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = 0;
    if (::bind(m_listen, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || ::listen(m_listen, 8) != 0)
        throw std::runtime_error("bind/listen");
    socklen_t len = sizeof sa;
    getsockname(m_listen, reinterpret_cast<sockaddr *>(&sa), &len);
    m_port = ntohs(sa.sin_port);
    // Started last, because serve() needs the listening socket to be ready.
    m_thread = std::thread([this] { serve(); });
}

TcpEmulator::~TcpEmulator()
{
    m_stop = true;
    // The thread still polls m_listen, so it has to end before the socket is closed.
    m_thread.join();
    ::close(m_listen);
}

void TcpEmulator::serve()
{
    while (!m_stop) {
        // Past the limit the listening socket stays open, so a further client can still connect
        // into the backlog but gets no answer.
        if (m_maxConnections > 0 && m_connections >= m_maxConnections) {
            usleep(10000);
            continue;
        }
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++m_connections;
        if (m_acceptAndClose) {
            ::close(fd);
            continue;
        }
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        handle(fd);
    }
}

void TcpEmulator::writeAll(int fd, const Emulator::Chunks &chunks)
{
    std::lock_guard<std::mutex> lock(m_writeMutex);
    for (const auto &c : chunks) {
        // An empty chunk gives a step of 0, which is harmless because the loop below is then not
        // entered.
        const size_t step = m_bytewise ? 1 : c.size();
        for (size_t off = 0; off < c.size(); off += step) {
            const size_t n = std::min(step, c.size() - off);
            size_t done = 0;
            while (done < n) {
                const ssize_t w = ::send(fd, c.data() + off + done, n - done, MSG_NOSIGNAL);
                if (w <= 0)
                    return;
                done += static_cast<size_t>(w);
            }
        }
    }
}

void TcpEmulator::sendToHost(const Emulator::Chunks &chunks)
{
    const int fd = m_current.load();
    if (fd >= 0)
        writeAll(fd, chunks);
}

void TcpEmulator::handle(int fd)
{
    m_current = fd;
    size_t received = 0;
    uint8_t buf[4096];
    while (!m_stop) {
        if (m_stopReading) {
            usleep(10000);
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        received += static_cast<size_t>(n);
        m_bytesReceived += static_cast<size_t>(n);
        // Counts this connection alone and skips the reply to the read that reaches the limit:
        // with a limit of 10 and two reads of 6 bytes, the first is answered and the second ends
        // the connection.
        if (m_resetAfter > 0 && received >= m_resetAfter) {
            // Linger on with a time of zero makes close() send a reset instead of an orderly end.
            const linger reset{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            break;
        }
        if (m_closeAfter > 0 && received >= m_closeAfter)
            break;
        writeAll(fd, m_emu.feed(buf, static_cast<size_t>(n)));
    }
    {
        std::lock_guard<std::mutex> lock(m_writeMutex);
        m_current = -1;
        ::close(fd);
    }
}

} // namespace testkit::cash
