#pragma once

#include "FSPPacket.h"
#include "FSPSession.h"
#include "FSPSessionPrivate.h"

#include <QHostAddress>

// The tests' one way into a session: budgets, key, sequence, token and seams.
class FSPSessionTestAccess
{
public:
    static FSPSession::Private &d(FSPSession &s) { return *s.d; }
    static int transaction(FSPSession &s, FSPPacket *request, FSPPacket *reply)
    {
        return s.fsp_transaction(request, reply);
    }
    static int getAddr(FSPSession &s, const QString &address, QHostAddress &host, unsigned short &port)
    {
        return s.getAddr(address, host, port);
    }
    static unsigned short inctoken(FSPSession &s) { return s.inctoken(); }
};
