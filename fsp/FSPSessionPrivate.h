#pragma once

#include "FSPPacket.h"
#include "FSPSession.h"
#include "FspAddress.h"
#include "FspUdpChannel.h"
#include "ServiceLibrary.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <random>

// The state behind FSPSession. Tests reach it through FSPSessionTestAccess.
struct R7FSP_NO_EXPORT FSPSession::Private
{
    int kind = -1;
    bool connected = false;
    QString password;
    QString traceName;
    quint32 subError = 0;
    int totalBudget = 60000;
    int perTryBudget = 10000;

    quint16 key = 0;
    quint16 sequence = 0;
    quint16 token = 0;
    std::mt19937 rng;
    std::mt19937 tokenRng;
    // Draws the next sequence number; the session's generator unless a test forces one.
    std::function<quint32()> drawSequence;

    r7fsp::Resolver resolver = r7fsp::systemResolve;
    r7fsp::UdpChannel udp;
    quint32 deviceIpv4 = 0;
    quint16 devicePort = 0;

    std::unique_ptr<ServiceLibraryHolder> holder;
    void closeServiceLibrary();

    QTcpSocket *tcp = nullptr;
    QByteArray receiveBuffer;

    // A listing larger than this is refused, entries found so far kept.
    qint64 listingCap = qint64(64) * 1024 * 1024;

    // The chunk exchange of the TCP kinds (variant 0 printer text frames,
    // variant 1 cash-register frames).
    int frameExchange(FSPSession *session, int variant, FSPPacket *request, FSPPacket *reply);

    quint32 nextRandom() { return drawSequence ? drawSequence() : quint32(rng()); }

    // Every transaction carries the session key and a fresh sequence number,
    // never the one before it; a resend inside the transaction keeps it.
    void stampRequest(FSPPacket *request)
    {
        request->key = key;
        const quint16 drawn = static_cast<quint16>(nextRandom() & 0xFFF8);
        sequence = drawn == sequence ? static_cast<quint16>(sequence ^ 0x1080) : drawn;
        request->sequence = sequence;
    }
};
