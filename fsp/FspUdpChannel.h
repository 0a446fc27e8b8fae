#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace r7fsp {

// The datagram socket of a UDP session. It is connected to the device, so the
// kernel hands over only the device's datagrams and reports a closed port as
// a refusal; the source is checked once more on every datagram all the same.
// Used by the session's thread only.
class UdpChannel
{
public:
    enum Wait { Ready, TimedOut, Failed };

    UdpChannel() = default;
    ~UdpChannel();
    UdpChannel(const UdpChannel &) = delete;
    UdpChannel &operator=(const UdpChannel &) = delete;

    // 0, or 7 with the socket error as sub-error.
    int open(quint32 ipv4, quint16 port, quint32 &subError);
    bool isOpen() const { return m_fd >= 0; }
    void close();

    Wait waitWritable(int ms, quint32 &subError);
    Wait waitReadable(int ms, quint32 &subError);
    bool send(const QByteArray &bytes, quint32 &subError);

    static constexpr int WouldBlock = -2;
    // Bytes received (at most capacity), WouldBlock, or -1 with the sub-error.
    // fromDevice is false for a datagram from any other address or port.
    int receive(char *buffer, int capacity, bool &fromDevice, quint32 &subError);

private:
    Wait waitFor(short events, int ms, quint32 &subError);

    int m_fd = -1;
    quint32 m_ipv4 = 0;
    quint16 m_port = 0;
};

} // namespace r7fsp
