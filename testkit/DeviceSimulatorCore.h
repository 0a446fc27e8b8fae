#pragma once

#include "DeviceSimulator.h"

#include <QElapsedTimer>
#include <QMap>

#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <thread>

// Internals of the device simulator, shared by its fronts. TEST ONLY.
namespace testkit {

// A socket of the type bound to 127.0.0.1 at an ephemeral port; -1 on failure.
int bindLoopback(int type, quint16 &port);

// One datagram to send: a fault may delay it or send it from another port.
struct Outgoing
{
    QByteArray bytes;
    int delayMs = 0;
    bool foreign = false;
};

// The FSP server proper: request checks, per-client keys and reply cache,
// answers from the tree, counters and faults. Not thread-safe: its owner locks.
class SimCore
{
public:
    SimCore(SimTree tree, const SimOptions &options);

    void setTree(SimTree tree);
    void resetCounters();
    // Checks and counts a datagram; false when it is dropped before answering.
    bool admit(const QByteArray &datagram, quint16 sourcePort, SimRequest &request);
    // The datagrams that go back, faults applied.
    QVector<Outgoing> answer(const SimRequest &request, quint64 client);

    struct FaultState
    {
        SimFault fault;
        quint64 seen = 0;
    };

    SimTree tree;
    SimOptions options;
    QVector<FaultState> faults;
    QMap<quint8, quint64> perCommand;
    QMap<QString, quint64> perPath;
    quint64 total = 0;
    quint64 duplicates = 0;
    quint64 dropped = 0;
    QVector<SimRequest> log;
    // Faults that hit the request being answered, for the fronts' own kinds.
    QVector<SimFault> activeFaults;

private:
    struct Client
    {
        bool known = false;
        quint16 issuedKey = 0;
        quint16 lastKey = 0;
        quint16 lastSeq = 0;
        QByteArray cached;
        QByteArray previous;
    };

    quint8 reply(const SimRequest &request, QByteArray &data);
    QByteArray listing(const QString &dir);
    QVector<SimFault> matchFaults(const SimRequest &request);

    std::map<quint64, Client> m_clients;
    std::mt19937 m_keys;
    QMap<QString, QByteArray> m_listings;
};

// FSP packet codec of the simulator: requests are summed with their length,
// replies without it.
namespace simfsp {
quint8 fold(quint32 sum);
bool requestChecksumOk(const QByteArray &bytes);
QByteArray encodeReply(quint8 command, quint16 key, quint16 seq, quint32 pos, const QByteArray &data);
struct Reply
{
    quint8 command = 0;
    quint16 key = 0, seq = 0;
    quint32 pos = 0;
    QByteArray data;
};
bool decodeReply(const QByteArray &bytes, Reply &reply);
QByteArray encodeRequest(quint8 command, quint16 key, quint16 seq, quint32 pos, const QByteArray &data);
} // namespace simfsp

struct DeviceSimulator::Private
{
    Private(SimTree tree, const SimOptions &options);
    ~Private();

    quint16 start(Front front);
    void stopAll();
    quint16 port(Front front) const;
    // The faults that hit the request come back too, for the fronts' own kinds.
    QVector<Outgoing> serve(const QByteArray &datagram, quint64 client, quint16 sourcePort,
                            QVector<SimFault> *faults = nullptr, quint32 sourceAddress = 0);
    bool overLimits();
    void pause(int ms);

    // UDP front.
    void serveUdp();
    void closeUdp();
    struct
    {
        int fd = -1;
        int foreignFd = -1;
        quint16 port = 0;
        std::thread thread;
    } udp;

    // TCP fronts (DeviceSimulatorTcp.cpp).
    quint16 startTcp(Front front);
    void stopTcp();
    quint16 tcpPort(Front front) const;
    struct TcpFront;
    std::unique_ptr<TcpFront> tcpCash;
    std::unique_ptr<TcpFront> tcpPrinter;
    void serveTcp(TcpFront &front);
    std::atomic<quint64> frames{0};
    std::atomic<quint64> frameErrors{0};
    std::atomic<quint64> connections{0};

    mutable std::mutex mutex; // guards core and hook
    SimCore core;
    std::function<void(const SimRequest &)> hook;
    std::atomic<bool> stopping{false};
    QElapsedTimer clock;
};

} // namespace testkit
