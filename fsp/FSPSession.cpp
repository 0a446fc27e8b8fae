/*
 * Opens and closes a session and routes each FSP transaction to the transport chosen at opening.
 * open_session draws a fresh key and sequence number, then hands the address to the opener for its
 * kind; connected is set only when that opener succeeds, and fsp_transaction refuses to run before
 * then. close_session sends one last bye through the same routing and only then takes the
 * transport down. All of this state sits in Private, which the transaction code shares.
 */
#include "FSPSession.h"

#include "FSPPacket.h"
#include "FSPSessionPrivate.h"
#include "FspResult.h"
#include "R7Log.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>

namespace {

constexpr int CloseBudgetMs = 7000;
constexpr int ConnectWaitMs = 30000;
constexpr int DisconnectWaitMs = 5000;
constexpr quint16 TcpDefaultPort = 1000;
constexpr quint32 WsaHostNotFound = 11001;
constexpr quint32 WsaAddressNotAvailable = 10049;

// Both bounds are inclusive, so 0 and 65535 can each come up.
quint16 uniform16(std::mt19937 &rng)
{
    return static_cast<quint16>(std::uniform_int_distribution<int>(0, 65535)(rng));
}

} // namespace

FSPSession::FSPSession(QObject *parent) : QObject(parent), d(new Private)
{
}

FSPSession::~FSPSession()
{
    // Destroying an open session can block: the bye has its own 7-second budget and a TCP
    // disconnect may wait 5 seconds more.
    close_session();
}

void FSPSession::set_debug_filename(const QString &name)
{
    d->traceName = name;
}

// Seconds in, milliseconds kept. A total of 0 makes the frame and serial transactions return
// fspTimeout before they send anything.
void FSPSession::set_timeouts(int perTrySeconds, int totalSeconds)
{
    d->perTryBudget = perTrySeconds * 1000;
    d->totalBudget = totalSeconds * 1000;
}

unsigned long FSPSession::get_sub_error_code()
{
    return d->subError;
}

// Tokens run from 0 to 9999 and wrap, so 9999 is followed by 0. Device frames are paired with
// their answers by token, so each frame sent takes a new one.
unsigned short FSPSession::inctoken()
{
    d->token = static_cast<quint16>((d->token + 1) % 10000);
    return d->token;
}

// The password travels behind the name after a line feed, so it counts towards the 1024 bytes that
// setName allows.
QString FSPSession::filename_from_name_and_password(QString name)
{
    if (d->password.isEmpty())
        return name;
    return name + QLatin1Char('\n') + d->password;
}

int FSPSession::open_session(int kind, QString address, QString password)
{
    // The earlier transport would otherwise be left open behind the new one.
    if (d->connected)
        close_session();

    std::random_device seed;
    d->rng.seed(seed());
    d->subError = 0;
    d->password = password;
    d->kind = kind;
    // Only the low byte is drawn, 0 to 255. The key is replaced by the one in each accepted reply.
    d->key = uniform16(d->rng) & 0xFF;
    // The low three bits belong to the device and stay clear: 0x1237 becomes 0x1230. stampRequest
    // draws a new number for each transaction and uses this one only as the value to avoid.
    d->sequence = uniform16(d->rng) & 0xFFF8;

    switch (kind) {
    case transportSerialLibrary:
        return open_session_ostrel(address);
    case transportTcpStx:
    case transportTcpDle:
        return open_session_kuvo(address);
    case transportUdp:
        return open_session_udp(address);
    default:
        return fspUnknownTransport;
    }
}

// port is both input and output: the caller's value goes to splitAddress and the parsed port comes
// back, even if resolving the host then fails. host is written only on success.
int FSPSession::getAddr(const QString &address, QHostAddress &host, unsigned short &port)
{
    const r7fsp::AddressParts parts = r7fsp::splitAddress(address, port);
    if (parts.result != 0)
        return parts.result;
    port = parts.port;

    const r7fsp::Resolution found = d->resolver(parts.host, port);
    if (found.subError != 0) {
        d->subError = found.subError;
        R7LOG(10) << "Address not resolved: " << parts.host << " (" << found.subError << ")";
        return fspBadAddress;
    }
    // The last IPv4 address wins and IPv6 ones are skipped. If there is none, last stays null and
    // the host counts as not found.
    QHostAddress last;
    for (const QHostAddress &a : found.addresses) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            last = a;
    }
    if (last.isNull()) {
        d->subError = WsaHostNotFound;
        return fspBadAddress;
    }
    // Tested on the resolved address, not on the text, so a name that leads outside loopback is
    // refused as well.
    if (r7fsp::loopbackOnly() && !r7fsp::isLoopbackV4(last)) {
        d->subError = WsaAddressNotAvailable;
        R7LOG(-10) << "Address outside loopback refused: " << last.toString();
        return fspBadAddress;
    }
    host = last;
    return fspOk;
}

int FSPSession::open_session_udp(QString address)
{
    QHostAddress host;
    unsigned short port = 0;
    const int rc = getAddr(address, host, port);
    if (rc != fspOk)
        return rc;
    quint32 sub = 0;
    if (d->udp.open(host.toIPv4Address(), port, sub) != r7fsp::Ok) {
        d->subError = sub;
        return fspSocketFailed;
    }
    d->deviceIpv4 = host.toIPv4Address();
    d->devicePort = port;
    d->connected = true;
    return fspOk;
}

int FSPSession::open_session_kuvo(QString address)
{
    std::random_device seed;
    d->tokenRng.seed(seed());
    d->token = static_cast<quint16>(std::uniform_int_distribution<int>(0, 9999)(d->tokenRng));

    if (!address.startsWith(QLatin1String("IP:")))
        return fspBadAddress;
    static const QRegularExpression separators(QStringLiteral("[:,]"));
    // Colon and comma both separate: "IP:host,2000" splits into IP, host and 2000, the prefix is
    // dropped and getAddr receives "host:2000".
    QStringList parts = address.split(separators);
    parts.removeFirst();
    QHostAddress host;
    unsigned short port = TcpDefaultPort;
    const int rc = getAddr(parts.join(QLatin1Char(':')), host, port);
    if (rc != fspOk)
        return rc;

    d->tcp = new QTcpSocket(this);
    d->tcp->connectToHost(host, port, QIODevice::ReadWrite);
    // This wait has its own limit of 30 seconds and does not draw on the total budget.
    if (!d->tcp->waitForConnected(ConnectWaitMs)) {
        R7LOG(10) << "TCP connection not made: " << d->tcp->errorString();
        return fspNotConnected;
    }
    // Bytes left from an earlier connection would be read as the start of the first frame.
    d->receiveBuffer.clear();
    d->connected = true;
    return fspOk;
}

int FSPSession::open_session_varnex(QString address)
{
    return open_session_kuvo(address);
}

int FSPSession::close_session()
{
    if (!d->connected || d->kind == -1)
        return fspOk;

    // Bounds the bye, so that a silent device cannot hold up closing for the whole of the caller's
    // budget.
    d->totalBudget = CloseBudgetMs;
    FSPPacket request;
    FSPPacket reply;
    request.command = r7fsp::CmdBye;
    fsp_transaction(&request, &reply); // the transport closes whatever the device says

    switch (d->kind) {
    case transportSerialLibrary:
        d->closeServiceLibrary();
        break;
    case transportTcpStx:
    case transportTcpDle:
        if (d->tcp) {
            if (d->tcp->state() != QAbstractSocket::UnconnectedState) {
                d->tcp->disconnectFromHost();
                // disconnectFromHost may finish at once when nothing is left to write, and
                // waitForDisconnected must not be called on an unconnected socket.
                if (d->tcp->state() != QAbstractSocket::UnconnectedState)
                    d->tcp->waitForDisconnected(DisconnectWaitMs);
            }
            d->tcp->deleteLater();
            d->tcp = nullptr;
        }
        d->receiveBuffer.clear();
        break;
    case transportUdp:
        d->udp.close();
        break;
    default:
        return fspUnknownTransport;
    }
    d->connected = false;
    return fspOk;
}

// fspOk means that an acceptable reply arrived, not that the device agreed: an error reply is
// accepted too, so callers must still compare reply->command with CmdError.
int FSPSession::fsp_transaction(FSPPacket *request, FSPPacket *reply)
{
    if (!d->connected)
        return fspNotConnected;
    switch (d->kind) {
    case transportSerialLibrary:
        return fsp_transaction_os(request, reply);
    case transportTcpStx:
        return fsp_transaction_vnx(request, reply);
    case transportUdp:
        return fsp_transaction_udp(request, reply);
    case transportTcpDle:
        return fsp_transaction_kuvo(request, reply);
    default:
        return fspUnknownTransport;
    }
}
