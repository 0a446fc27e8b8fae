#pragma once

#include "DeviceSimulator.h"
#include "FSPSession.h"
#include "FSPSessionTestAccess.h"

#include <QByteArray>
#include <QtTest>

#include <memory>

// Device-like trees and a simulator with an open session on it.
namespace fsprig {

// Arbitrary but repeatable content of a given size.
inline QByteArray bytesOf(int size, int seed = 1)
{
    QByteArray b(size, Qt::Uninitialized);
    quint32 x = 2463534242u ^ quint32(seed * 7919);
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = char(x);
    }
    return b;
}

constexpr quint32 Mtime = 1593835520; // 2020-07-04 04:05:20 UTC

// The device's names, with sizes at the block edges.
inline testkit::SimTree deviceTree()
{
    testkit::SimTree t;
    t.addFile("FMEM/ECR_DATA.DAT", bytesOf(17, 1), Mtime);
    t.addFile("FMEM/RECIDX.DAT", bytesOf(2065, 2), Mtime + 1);
    t.addFile("EJ0/TRAVEK.DAT", bytesOf(1024, 3), Mtime + 2);
    t.addFile("EJ0/DOC/0/00/00/00000001.BIN", bytesOf(1023, 4), Mtime + 3);
    t.addFile("EJ0/DOC/0/00/00/00000002.BIN", bytesOf(1025, 5), Mtime + 4);
    t.addFile("EJ0/DOC/0/00/00/00000003.BIN", bytesOf(2048, 6), Mtime + 5);
    t.addFile("EJ0/DOC/0/00/00/00000004.BIN", QByteArray(), Mtime + 6);
    t.addDir("EJ0/EMPTY", Mtime + 7);
    return t;
}

struct Rig
{
    explicit Rig(testkit::SimTree tree = deviceTree(), testkit::SimOptions options = {},
                 testkit::DeviceSimulator::Front front = testkit::DeviceSimulator::Front::Udp)
        : sim(std::move(tree), options), front(front)
    {
        port = sim.start(front);
    }

    // Opens the session, then forgets the requests of the opening.
    bool open(const QString &password = QString())
    {
        const int rc = session.open_session(testkit::DeviceSimulator::sessionKind(front), sim.address(front), password);
        sim.resetCounters();
        return rc == 0;
    }

    decltype(auto) d() { return FSPSessionTestAccess::d(session); }

    testkit::DeviceSimulator sim;
    testkit::DeviceSimulator::Front front;
    quint16 port = 0;
    FSPSession session;
};

} // namespace fsprig
