/*
 * Wraps one IPv4 datagram socket with waits of limited length. After a successful open, the caller
 * waits until the socket is writable, sends, waits until it is readable and receives. The address
 * and port kept by open let receive compare the source of a datagram with the device. A poll, send
 * or receive interrupted by a signal is repeated, while other errno values are turned into
 * sub-errors.
 */
#include "FspUdpChannel.h"

#include "FspResult.h"
#include "SocketErrors.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace r7fsp {

UdpChannel::~UdpChannel()
{
    close();
}

int UdpChannel::open(quint32 ipv4, quint16 port, quint32 &subError)
{
    // Releases the descriptor of an earlier open. As m_fd is set only after connect succeeds, a
    // failed open leaves the channel closed.
    close();
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        subError = travek_proto::SocketErrorFromErrno(errno);
        return SocketFailed;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(ipv4);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
        // errno is read before ::close, which may overwrite it.
        subError = travek_proto::SocketErrorFromErrno(errno);
        ::close(fd);
        return SocketFailed;
    }
    m_fd = fd;
    m_ipv4 = ipv4;
    m_port = port;
    return Ok;
}

void UdpChannel::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

UdpChannel::Wait UdpChannel::waitFor(short events, int ms, quint32 &subError)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        pollfd p{m_fd, events, 0};
        // Worked out anew on each pass so that signals cannot stretch the wait: 1000 ms
        // interrupted after 300 goes on with 700. The floor of 0 matters because poll takes a
        // negative timeout as endless.
        const int left = qMax(0, ms - int(timer.elapsed()));
        const int rc = ::poll(&p, 1, left);
        if (rc > 0)
            return Ready; // an error condition is read by the next call
        if (rc == 0)
            return TimedOut;
        if (errno == EINTR)
            continue;
        subError = travek_proto::SocketErrorFromErrno(errno);
        return Failed;
    }
}

UdpChannel::Wait UdpChannel::waitWritable(int ms, quint32 &subError)
{
    return waitFor(POLLOUT, ms, subError);
}

UdpChannel::Wait UdpChannel::waitReadable(int ms, quint32 &subError)
{
    return waitFor(POLLIN, ms, subError);
}

bool UdpChannel::send(const QByteArray &bytes, quint32 &subError)
{
    for (;;) {
        const ssize_t n = ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
        if (n == bytes.size())
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        // A short count does not set errno, so EMSGSIZE is reported for it.
        subError = travek_proto::SocketErrorFromErrno(n < 0 ? errno : EMSGSIZE);
        return false;
    }
}

int UdpChannel::receive(char *buffer, int capacity, bool &fromDevice, quint32 &subError)
{
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // MSG_DONTWAIT keeps this from blocking when poll reported a datagram that the kernel then
        // discarded. A result of 0 is an empty datagram, not the end of a stream.
        const ssize_t n = ::recvfrom(m_fd, buffer, size_t(capacity), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (n >= 0) {
            fromDevice = from.sin_family == AF_INET && ntohl(from.sin_addr.s_addr) == m_ipv4
                && ntohs(from.sin_port) == m_port;
            return int(n);
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return WouldBlock;
        subError = travek_proto::SocketErrorFromErrno(errno);
        return -1;
    }
}

} // namespace r7fsp
