/*
 * Drives a TCP cash device against an emulator on loopback and checks opening, failing to open,
 * receiving, reconnecting and timing out. Most tests build a rig that starts the emulator, points
 * the device at its port and opens a view, then post requests and wait on their latches. Far-side
 * behaviour is switched on the emulator, while socket and look-up faults are injected through the
 * device's link. The send counter is shared by the whole process, so it has to be reset before the
 * hook that uses it is installed.
 */
#include "ApiRig.h"
#include "CashApi.h"
#include "CashNumbers.h"
#include "POS_DeviceView.h"
#include "POS_EtherDevice.h"
#include "POS_Request.h"

#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <time.h>

using namespace travek_cash;
using cashtest::Replies;
using cashtest::waitUntil;
namespace tk = testkit::cash;

namespace {

// Linux keeps one directory per thread under /proc/self/task, so counting the entries without a
// leading dot counts the threads. The result is 0 if the directory cannot be opened.
int threadCount()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/task")) {
        while (dirent *e = readdir(d))
            n += e->d_name[0] != '.' ? 1 : 0;
        closedir(d);
    }
    return n;
}

// Processor time of the whole process, with all threads added up, so a spinning receiver thread
// shows even while the test thread sleeps.
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The cast is there because text parameters go through a non-const pointer. A temporary string
// lives only until the end of the calling statement.
void setText(POS_Device &d, uint32_t id, const std::string &text)
{
    d.SetDeviceParam(id, const_cast<char *>(text.c_str()));
}

// A TCP device of the core (so tests can reach its link) against the emulator.
struct CoreRig
{
    // With open set to false, view stays null and the test opens the device itself.
    explicit CoreRig(bool open = true) : tcp(std::make_unique<tk::TcpEmulator>(emu))
    {
        setText(dev, PARAM_IP_ADDRESS, "127.0.0.1");
        setText(dev, PARAM_TCP_PORT, std::to_string(tcp->port()));
        if (open)
            view = dev.OpenDevice();
    }
    // The view is closed first, then the requests made on it are destroyed, and only then is the
    // view deleted.
    ~CoreRig()
    {
        if (view)
            dev.closeMe(view);
        for (POS_Request *r : owned)
            api::DestroyRequest(r);
        delete view;
    }
    // The request is recorded in owned before it is posted, so the rig destroys it even when a
    // test returns early.
    POS_Request *post(uint16_t command)
    {
        POS_Request *r = api::CreateRequest(view, command);
        owned.push_back(r);
        api::PostRequest(r, 0);
        return r;
    }

    // Declaration order matters: tcp is built on emu, and destruction runs upwards, so dev goes
    // away while the emulator still exists.
    tk::Emulator emu;
    std::unique_ptr<tk::TcpEmulator> tcp;
    POS_EtherDevice dev;
    POS_DeviceView *view = nullptr;
    // A test that destroys a request itself must take it out of this list, or the destructor
    // destroys it again.
    std::vector<POS_Request *> owned;
};

// Socket operations whose first send writes 7 bytes and second fails with a reset.
std::atomic<int> g_sends{0};
long tornSend(int fd, const void *b, unsigned long n, int fl)
{
    // The atomic increment gives every call its own number, whichever thread sends.
    const int call = ++g_sends;
    if (call == 1)
        return ::send(fd, b, n < 7 ? n : 7, fl);
    if (call == 2) {
        // This call never touches the socket, so errno must be set by hand for the caller to see a
        // reset. The connection itself is still intact.
        errno = ECONNRESET;
        return -1;
    }
    return ::send(fd, b, n, fl);
}

} // namespace

class TestCashTcp : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this slot first, so the variable is in the environment before a device opens.
    void initTestCase() { qputenv("TRAVEK_PROTO_LOOPBACK_ONLY", "1"); }

    // The same device object is opened twice. Exactly two connections at the end show that the
    // second open connected afresh and that neither round needed a retry.
    void openCloseOpen()
    {
        CoreRig rig(false);
        for (int i = 0; i < 2; ++i) {
            rig.view = rig.dev.OpenDevice();
            QVERIFY(rig.view);
            POS_Request *r = rig.post(501);
            QVERIFY(r->Latch().Wait(30000));
            api::DestroyRequest(r);
            // post() recorded the request just destroyed, so the list is emptied to keep the
            // destructor off it.
            rig.owned.clear();
            QVERIFY(rig.dev.closeMe(rig.view));
            delete rig.view;
            rig.view = nullptr;
        }
        QCOMPARE(rig.tcp->connections(), 2);
    }

    // An empty address leaves that parameter unset, the port "refused" is a marker replaced at run
    // time, and a resolver result of 0 keeps the device's own look-up.
    void openFailures_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("resolverResult");
        QTest::addColumn<uint>("code");
        QTest::newRow("refused port") << "127.0.0.1" << "refused" << 0 << 60u;
        QTest::newRow("port not a number") << "127.0.0.1" << "abc" << 0 << 60u;
        QTest::newRow("host not found") << "no.such.host" << "1000" << int(EAI_NONAME) << 63u;
        QTest::newRow("look-up to retry") << "slow.host" << "1000" << int(EAI_AGAIN) << 64u;
        QTest::newRow("outside loopback") << "" << "1000" << 0 << 53u;
    }

    void openFailures()
    {
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(int, resolverResult);
        QFETCH(uint, code);
        // Compared again after the failed open while dev is still alive, so a thread left behind
        // by that open is noticed.
        const int threadsBefore = threadCount();
        POS_EtherDevice dev;
        if (!address.isEmpty())
            setText(dev, PARAM_IP_ADDRESS, address.toStdString());
        setText(dev, PARAM_TCP_PORT,
                port == "refused" ? std::to_string(cashtest::refusedPort()) : port.toStdString());
        if (resolverResult != 0)
            dev.Link().SetResolver([resolverResult](const std::string &, in_addr &) { return resolverResult; });
        QCOMPARE(dev.OpenDevice(), nullptr);
        QCOMPARE(dev.TakeError(), uint32_t(code));
        QCOMPARE(threadCount(), threadsBefore);
    }

    void fullBacklogTimesOut()
    {
        // listen(0) with one connection made and never accepted: the next SYN is dropped.
        const int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0, so the kernel picks a free one; getsockname then writes it back into
        // sa for the connections below.
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::bind(lfd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
        QCOMPARE(::listen(lfd, 0), 0);
        socklen_t len = sizeof sa;
        ::getsockname(lfd, reinterpret_cast<sockaddr *>(&sa), &len);
        std::vector<int> fillers;
        // On Linux a backlog of 0 still queues one connection, which the first filler takes. The
        // sockets are non-blocking so that the second connect cannot stall the test.
        for (int i = 0; i < 2; ++i) {
            const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(c, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
            fillers.push_back(c);
        }
        QTest::qWait(100);
        POS_EtherDevice dev;
        setText(dev, PARAM_IP_ADDRESS, "127.0.0.1");
        setText(dev, PARAM_TCP_PORT, std::to_string(ntohs(sa.sin_port)));
        int32_t one = 1;
        QCOMPARE(dev.SetDeviceParam(PARAM_SEND_TIMEOUT, &one), 0u);
        const auto start = std::chrono::steady_clock::now();
        QCOMPARE(dev.OpenDevice(), nullptr);
        const auto took = std::chrono::steady_clock::now() - start;
        QCOMPARE(dev.TakeError(), 59u);
        // The time-out is set to one second: the lower bound shows that the open really waited,
        // the upper one that it did not wait for some longer time.
        QVERIFY(took >= std::chrono::milliseconds(900));
        QVERIFY(took < std::chrono::milliseconds(2500));
        for (int c : fillers)
            ::close(c);
        ::close(lfd);
    }

    void descriptorZero()
    {
        // POSIX hands out the lowest free number, so with 0 closed the first descriptor the rig
        // creates is 0. The copy keeps the original for restoring.
        const int saved = ::dup(0);
        ::close(0);
        {
            CoreRig rig;
            QVERIFY(rig.view);
            POS_Request *r = rig.post(501);
            QVERIFY(r->Latch().Wait(30000));
        }
        // Done after the inner scope has ended, so the rig is gone before number 0 is overwritten.
        // On success dup2 returns the new number, here 0.
        QCOMPARE(::dup2(saved, 0), 0);
        ::close(saved);
    }

    void receiveBursts_data()
    {
        QTest::addColumn<bool>("bytewise");
        QTest::newRow("one write") << false;
        QTest::newRow("1-byte writes") << true;
    }

    // The same 980-character reply must arrive complete whether it comes in one piece or byte by
    // byte, with no byte dropped on the way.
    void receiveBursts()
    {
        QFETCH(bool, bytewise);
        CoreRig rig;
        rig.tcp->setBytewise(bytewise);
        rig.emu.on(501, [](const tk::WireFrame &req) {
            return Replies{tk::Reply::complete(req, {tk::Field::S(std::string(980, 'q'))})};
        });
        POS_Request *r = rig.post(501);
        QVERIFY(r->Latch().Wait(10000));
        QCOMPARE(r->replies.at(0).Text().size(), size_t(980));
        QCOMPARE(rig.dev.Stats().bytesDropped, 0u);
    }

    void twoRepliesInOneWrite()
    {
        CoreRig rig;
        rig.emu.setMergeReplies(true);
        POS_Request *r = rig.post(501);
        QVERIFY(r->Latch().Wait(30000));
        // Polled separately because the latch tells only that the request is done, not that both
        // frames were counted.
        QVERIFY(waitUntil([&] { return rig.dev.Stats().framesReceived == 2; }));
    }

    void peerResetsWhileSending()
    {
        CoreRig rig;
        // Requests sent on a reset connection stay unanswered; let them not hold the queue.
        uint32_t many = 1000;
        rig.dev.SetDeviceParam(PARAM_FRAMES_IN_FLIGHT, &many);
        rig.tcp->setResetAfterBytes(30);
        for (int i = 0; i < 20; ++i)
            rig.post(501);
        // A second connection proves that the device reconnected by itself. Only then is the reset
        // switched off, so that request 502 can get through.
        QVERIFY(waitUntil([&] { return rig.tcp->connections() >= 2; }, 5000));
        rig.tcp->setResetAfterBytes(0);
        POS_Request *r = rig.post(502);
        QVERIFY(r->Latch().Wait(30000));
    }

    // A peer that accepts and closes at once must not make the receiver spin.
    void closedPeerIsLostConnection()
    {
        CoreRig rig;
        QVERIFY(rig.view);
        // The first connection must be up before accept-and-close is switched on, so that it is
        // lost later, by the byte limit.
        QVERIFY(waitUntil([&] { return rig.tcp->connections() == 1; }));
        rig.tcp->setAcceptAndClose(true);
        const double cpu0 = cpuSeconds();
        // Close the current connection from the far side.
        rig.tcp->setCloseAfterBytes(1);
        rig.emu.silence(501);
        rig.post(501);
        QTest::qWait(2000);
        const int conns = rig.tcp->connections();
        const double cpu = cpuSeconds() - cpu0;
        // Reconnecting must be paced: at most 13 connections, the first included, after two
        // seconds. A thread spinning all that time would use about 2 s of processor time, far
        // above the 0.5 s limit.
        QVERIFY2(conns <= 13, qPrintable(QString::number(conns)));
        QVERIFY2(cpu < 0.5, qPrintable(QString::number(cpu)));
        rig.tcp->setAcceptAndClose(false);
        rig.tcp->setCloseAfterBytes(0);
        rig.emu.on(502, [](const tk::WireFrame &req) { return Replies{tk::Reply::complete(req)}; });
        POS_Request *r = rig.post(502);
        QVERIFY(r->Latch().Wait(30000));
    }

    // After a reopen in the middle of a frame, the frame goes out whole again.
    void frameRestartsAfterReopen()
    {
        CoreRig rig;
        QVERIFY(rig.view);
        g_sends = 0;
        // A copy of the system operations with only send replaced; it must outlive its use by the
        // link.
        travek_proto::SocketOps ops = travek_proto::SocketOps::System();
        ops.send = tornSend;
        rig.dev.Link().SetSocketOps(&ops);
        POS_Request *r = rig.post(501);
        QVERIFY(r->Latch().Wait(30000));
        const auto rec = rig.emu.received();
        // The 7 torn bytes must not count as a frame. Had the device sent only the remainder on
        // the second connection, no whole frame with a good CRC would have arrived.
        QCOMPARE(int(rec.size()), 1);
        QVERIFY(rec[0].crcOk);
        QCOMPARE(rig.tcp->connections(), 2);
        rig.dev.closeMe(rig.view);
        rig.dev.Link().SetSocketOps(&travek_proto::SocketOps::System());
    }

    // A peer that keeps the connection but stops reading: the send gives up
    // after the frame send time-out instead of holding the OUT lock for ever.
    // The frame send time-out applies to the TCP send path too.
    void stalledPeerBoundsTheSend()
    {
        CoreRig rig;
        QVERIFY(rig.view);
        int32_t one = 1;
        uint32_t many = 1000;
        rig.dev.SetDeviceParam(PARAM_SEND_TIMEOUT, &one);
        rig.dev.SetDeviceParam(PARAM_FRAMES_IN_FLIGHT, &many);
        rig.emu.silence(501);
        rig.tcp->setStopReading(true);
        std::atomic<bool> stop{false};
        std::atomic<long long> worstMs{0};
        // Times another call on the same view every 20 ms while the send is stuck, and keeps the
        // longest.
        std::thread prober([&] {
            while (!stop) {
                const auto t0 = std::chrono::steady_clock::now();
                rig.dev.GetRequestCount(rig.view, 1);
                const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - t0)
                                         .count();
                worstMs = std::max<long long>(worstMs, ms);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        POS_Request *failed = nullptr;
        // Up to 400 requests of 60000 characters, about 24 MB, are meant to fill the socket
        // buffers on both sides. The loop ends at the first failed request.
        for (int i = 0; i < 400 && !failed; ++i) {
            POS_Request *r = api::CreateRequest(rig.view, 501);
            rig.owned.push_back(r);
            api::PushString(r, std::string(60000, 'z'));
            api::PostRequest(r, 0);
            for (POS_Request *o : rig.owned) {
                if (o->State() == REQUEST_COMPLETED_ERROR) {
                    failed = o;
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Covers a failure that comes after the last post. The assignment yields a non-null
        // pointer, so the lambda returns true.
        QVERIFY(waitUntil([&] {
            for (POS_Request *o : rig.owned)
                if (o->State() == REQUEST_COMPLETED_ERROR)
                    return (failed = o) != nullptr;
            return false;
        }, 5000));
        // The prober is joined before worstMs is read, so the value is final.
        stop = true;
        prober.join();
        QCOMPARE(failed->errorCode.load(), POS_ERR_TIMEOUT);
        // Bounded by the one-second send time-out; the margin is for a loaded machine.
        QVERIFY2(worstMs < 5000, qPrintable(QString::number(worstMs)));
        rig.tcp->setStopReading(false);
    }
};

QTEST_GUILESS_MAIN(TestCashTcp)
#include "tst_cashtcp.moc"
