#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>

namespace r7fsp {

// Host and port of an address text "host[:port]" or "host[,port]".
struct AddressParts
{
    int result = 0; // 0, 5 (no parts) or 6 (port not a number, or 0)
    QString host;
    quint16 port = 0;
};

// The port passed in is the default (0 means 2121); a given port keeps its low 16 bits.
AddressParts splitAddress(const QString &text, quint16 port);

// What the system's resolver found for a host: every address in its order, or
// the failure as a Windows sockets number (resolver errors 11001/11002).
struct Resolution
{
    quint32 subError = 0;
    QList<QHostAddress> addresses;
};
using Resolver = std::function<Resolution(const QString &host, quint16 port)>;

// getaddrinfo for stream sockets over TCP.
Resolution systemResolve(const QString &host, quint16 port);

// True when TRAVEK_PROTO_LOOPBACK_ONLY=1: tests must never reach beyond 127.0.0.0/8.
bool loopbackOnly();
bool isLoopbackV4(const QHostAddress &address);

} // namespace r7fsp
