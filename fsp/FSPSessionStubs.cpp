/*
 * Each of these four entry points ignores its arguments and answers fspUnknownTransport at once,
 * so the reply packet stays as it was.
 */
#include "FSPSession.h"

// Transports whose frames are not spoken yet.
int FSPSession::fsp_transaction_kuvo(FSPPacket *, FSPPacket *)
{
    return fspUnknownTransport;
}

int FSPSession::fsp_transaction_vnx(FSPPacket *, FSPPacket *)
{
    return fspUnknownTransport;
}

int FSPSession::fsp_transaction_os(FSPPacket *, FSPPacket *)
{
    return fspUnknownTransport;
}

int FSPSession::open_session_ostrel(QString)
{
    return fspUnknownTransport;
}
