#include "FspAddress.h"

#include "FspResult.h"
#include "SocketErrors.h"

#include <QRegularExpression>

#include <netdb.h>
#include <sys/socket.h>

namespace r7fsp {

AddressParts splitAddress(const QString &text, quint16 port)
{
    static const QRegularExpression separators(QStringLiteral("[:,]"));
    AddressParts parts;
    const QStringList pieces = text.split(separators);
    if (pieces.isEmpty()) {
        parts.result = BadAddress;
        return parts;
    }
    parts.host = pieces.first();
    parts.port = port == 0 ? 2121 : port;
    if (pieces.size() > 1) {
        bool ok = false;
        const qulonglong value = pieces.at(1).toULongLong(&ok);
        // Only the low 16 bits count: "host:65537" gives port 1, while "host:65536" gives 0 and
        // ends as BadPort.
        parts.port = static_cast<quint16>(value & 0xFFFF);
        if (!ok || parts.port == 0) {
            parts.result = BadPort;
            return parts;
        }
    }
    return parts;
}

Resolution systemResolve(const QString &host, quint16 port)
{
    Resolution found;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo *list = nullptr;
    const QByteArray name = host.toUtf8();
    const QByteArray service = QByteArray::number(port);
    const int rc = getaddrinfo(name.constData(), service.constData(), &hints, &list);
    if (rc != 0) {
        // EAI_SYSTEM says that the real cause is in errno, so errno is read before another call
        // can change it.
        found.subError = rc == EAI_SYSTEM ? travek_proto::SocketErrorFromErrno(errno)
                                          : travek_proto::SocketErrorFromResolver(rc);
        return found;
    }
    for (addrinfo *at = list; at; at = at->ai_next)
        found.addresses.append(QHostAddress(at->ai_addr));
    freeaddrinfo(list);
    return found;
}

bool loopbackOnly()
{
    return qgetenv("TRAVEK_PROTO_LOOPBACK_ONLY") == "1";
}

bool isLoopbackV4(const QHostAddress &address)
{
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok && (v4 >> 24) == 127;
}

} // namespace r7fsp
