// A request belongs to the application: it may be destroyed before or after
// its view is closed and its device handle destroyed, and calls on it in
// between never reach a freed view or device. Run under ASan (use after
// free, double free, leaks) and TSan (closing while the transport threads
// send and complete).
#include "ApiRig.h"

#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace cashtest;
namespace tk = testkit::cash;

namespace {

constexpr uint32_t kNoHandle = 65542;
constexpr uint32_t kCompleted = 102404;

enum Stage { Created, Posted, Sent, Accepted, InQueue, InSales, TakenOut };

struct Reached
{
    void *request = nullptr;
    void *blocker = nullptr; // a second request of the view, destroyed with the first
    uint32_t state = 0;
};

// Brings a request of the rig's view to the stage. Replies carry one B 7.
Reached reach(ApiRig &rig, Stage stage)
{
    Reached out;
    const auto completing = [](const tk::WireFrame &req) {
        return Replies{tk::Reply::accept(req), tk::Reply::complete(req, {tk::Field::B(7)})};
    };
    switch (stage) {
    case Created:
        out.request = W::POS_CreateRequest(rig.view, 501);
        break;
    case Posted: {
        // With no frame allowed in flight, a request waits in OUT behind one
        // the device never answers.
        uint32_t none = 0;
        W::POS_SetDeviceParam(rig.device, 0x2000F, &none);
        rig.emu.silence(600);
        out.blocker = rig.request(600);
        if (!waitUntil([&] { return W::POS_GetRequestState(out.blocker) == 102402u; }))
            return out;
        out.request = rig.request(501);
        break;
    }
    case Sent:
        rig.emu.silence(501);
        out.request = rig.request(501);
        waitUntil([&] { return W::POS_GetRequestState(out.request) == 102402u; });
        break;
    case Accepted:
        rig.emu.on(501, [](const tk::WireFrame &req) { return Replies{tk::Reply::accept(req)}; });
        out.request = rig.request(501);
        waitUntil([&] { return W::POS_GetRequestState(out.request) == 102403u; });
        break;
    case InQueue:
    case InSales:
    case TakenOut: {
        const uint16_t command = stage == InSales ? 451 : 501;
        rig.emu.on(command, completing);
        out.request = rig.request(command);
        W::POS_WaitForRequestCompleted(out.request, 5000);
        if (stage == TakenOut && W::POS_GetNextResponse(rig.view) != out.request)
            out.request = nullptr;
        break;
    }
    }
    if (out.request)
        out.state = W::POS_GetRequestState(out.request);
    return out;
}

// What every call on a request answers once its view is closed: reads from
// what it holds, "no handle" for whatever would need the device.
void checkDetached(void *r, uint32_t stateBefore, bool mayHaveCompleted)
{
    QCOMPARE(W::POS_RequestDevice(r), nullptr);
    const uint32_t state = W::POS_GetRequestState(r);
    if (state != stateBefore) {
        QVERIFY2(mayHaveCompleted && state == kCompleted, qPrintable(QString::number(state)));
    }
    const bool completed = state == kCompleted;
    QCOMPARE(W::POS_GetRequestStatus(r), completed ? 0u : 65540u);
    QCOMPARE(W::POS_WaitForRequestCompleted(r, 30000), completed ? 0u : kNoHandle);
    QCOMPARE(W::POS_PostRequest(r, 0), kNoHandle);
    QCOMPARE(W::POS_RepeatRequest(r), kNoHandle);
    QCOMPARE(W::POS_CancelRequest(r), kNoHandle);
    QCOMPARE(W::POS_GetRequestState(r), state);
    QCOMPARE(W::POS_ResponseRewind(r), 0u);
    QCOMPARE(W::POS_GetResponseValueCount(r), completed ? 1 : 0);
    uint32_t v = 0;
    QCOMPARE(W::POS_PopResponseValueInteger(r, v), completed ? 0u : 65538u);
    if (completed)
        QCOMPARE(v, 7u);
    QCOMPARE(W::POS_PushRequestParamByte(r, 1), 0u);
}

} // namespace

class TestCashLifetime : public QObject
{
    Q_OBJECT

private slots:
    // Every order the application may choose (the device handle can only go
    // once its view is closed), for a request in each place it can be.
    // "answering": a completion for the request arrives as the view closes.
    void anyOrder_data()
    {
        QTest::addColumn<QString>("order"); // r request destroyed, v view closed, d device destroyed
        QTest::addColumn<int>("stage");
        QTest::addColumn<bool>("answering");
        const struct
        {
            const char *name;
            Stage stage;
            bool answering;
        } stages[] = {
            {"created", Created, false},
            {"posted", Posted, false},
            {"sent, silent", Sent, false},
            {"sent, answering", Sent, true},
            {"accepted, silent", Accepted, false},
            {"accepted, answering", Accepted, true},
            {"in IN", InQueue, true},
            {"in SALES", InSales, true},
            {"taken from IN", TakenOut, true},
        };
        for (const char *order : {"rvd", "vrd", "vdr"}) {
            for (const auto &s : stages)
                QTest::addRow("%s: %s", order, s.name) << QString(order) << int(s.stage) << s.answering;
        }
    }

    void anyOrder()
    {
        QFETCH(QString, order);
        QFETCH(int, stage);
        QFETCH(bool, answering);
        ApiRig rig;
        QVERIFY(rig.view);
        const Reached reached = reach(rig, Stage(stage));
        QVERIFY(reached.request);
        void *r = reached.request;
        const bool racing = answering && (stage == Sent || stage == Accepted);
        bool requestAlive = true;
        for (const QChar step : order) {
            if (step == QLatin1Char('r')) {
                QCOMPARE(W::POS_DestroyRequest(r), 0u);
                if (reached.blocker)
                    QCOMPARE(W::POS_DestroyRequest(reached.blocker), 0u);
                requestAlive = false;
            } else if (step == QLatin1Char('v')) {
                QCOMPARE(W::POS_DestroyDeviceHandle(rig.device), 32u);
                if (racing && requestAlive) {
                    tk::WireFrame req{0, W::POS_GetRequestCommandSerial(r), 501, {}};
                    rig.tcp->sendToHost(rig.emu.unsolicited(tk::Reply::complete(req, {tk::Field::B(7)})));
                }
                QCOMPARE(W::POS_CloseDevice(rig.view), 0u);
                rig.view = nullptr;
            } else {
                QCOMPARE(W::POS_DestroyDeviceHandle(rig.device), 0u);
                rig.device = nullptr;
            }
            if (requestAlive && !rig.view) {
                checkDetached(r, reached.state, racing);
                if (QTest::currentTestFailed())
                    return;
            }
        }
    }

    // With a second view keeping the line open, replies for the closed
    // view's requests come in and match nothing; library-freed requests
    // (mode 2) are freed, whatever their reply holds.
    void lateRepliesAfterClose()
    {
        QTemporaryDir dir;
        const QString log = dir.path() + "/late.txt";
        ApiRig rig;
        W::POS_SetDebugFileName(rig.device, (log + "@").toStdString());
        W::POS_SetDebugLevel(rig.device, 0x100E);
        void *other = W::POS_OpenDevice(rig.device);
        QVERIFY(other);
        for (uint16_t c : {501, 502, 503})
            rig.emu.silence(c);
        // Mode 2 requests are freed by the library: their handles are only
        // read while the device has not answered them.
        uint32_t tokens[3];
        void *owned = rig.request(501);
        tokens[0] = W::POS_GetRequestCommandSerial(owned);
        tokens[1] = W::POS_GetRequestCommandSerial(rig.request(502, 2));
        tokens[2] = W::POS_GetRequestCommandSerial(rig.request(503, 2));
        QVERIFY(waitUntil([&] { return rig.emu.receivedCount(503) == 1; }));
        QCOMPARE(W::POS_CloseDevice(rig.view), 0u);
        rig.view = nullptr;
        QCOMPARE(W::POS_GetRequestCount(other, 1), 2u);

        uint32_t before = 0;
        W::POS_RequestQueueStats(other, nullptr, &before);
        const auto answer = [&](uint32_t token, uint16_t command, std::vector<tk::Field> values) {
            tk::WireFrame req{0, token, command, {}};
            rig.tcp->sendToHost(rig.emu.unsolicited(tk::Reply::complete(req, std::move(values))));
        };
        answer(tokens[0], 501, {tk::Field::B(1)});
        answer(tokens[1], 502, {tk::Field::B(1)});
        answer(tokens[2], 503, {});
        uint32_t after = 0;
        QVERIFY(waitUntil([&] {
            W::POS_RequestQueueStats(other, nullptr, &after);
            return after == before + 3;
        }));
        QCOMPARE(W::POS_GetRequestState(owned), 102402u);
        QCOMPARE(W::POS_WaitForRequestCompleted(owned, 30000), kNoHandle);
        QCOMPARE(W::POS_GetRequestCount(other, 1), 0u);
        QCOMPARE(W::POS_GetResponseCount(other), 0u);
        QCOMPARE(W::POS_DestroyRequest(owned), 0u);
        QCOMPARE(W::POS_CloseDevice(other), 0u);

        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY(text.contains("DEVICE: Frames in Output queue  : 0"));
        QVERIFY(text.contains("DEVICE: Frames in Input queue   : 0"));
    }

    // Application threads post, wait on and read their requests while
    // another closes the view: every call answers a documented code, no
    // waiter is left to its time-out, and nothing is reached after the close.
    void closeWhileThreadsUseRequests()
    {
        ApiRig rig;
        void *other = W::POS_OpenDevice(rig.device);
        QVERIFY(other);
        rig.emu.setDefault([](const tk::WireFrame &req) {
            return Replies{tk::Reply::accept(req), tk::Reply::complete(req, {tk::Field::B(7)})};
        });
        constexpr int kThreads = 3;
        constexpr int kPerThread = 40;
        std::vector<std::vector<void *>> requests(kThreads);
        for (auto &list : requests) {
            for (int i = 0; i < kPerThread; ++i)
                list.push_back(W::POS_CreateRequest(rig.view, uint16_t(700 + i)));
        }
        std::atomic<int> posted{0};
        std::atomic<bool> bad{false};
        std::vector<std::thread> threads;
        for (auto &list : requests) {
            threads.emplace_back([&list, &posted, &bad] {
                bool gone = false;
                for (void *r : list) {
                    const uint32_t p = W::POS_PostRequest(r, 0);
                    if (p != 0 && p != kNoHandle)
                        bad = true;
                    // Once the view is closed it stays closed.
                    if (gone && p == 0)
                        bad = true;
                    gone = gone || p == kNoHandle;
                    posted.fetch_add(1);
                    const uint32_t w = W::POS_WaitForRequestCompleted(r, 30000);
                    if (w != 0 && w != kNoHandle)
                        bad = true;
                    uint32_t v = 0;
                    if (w == 0 && (W::POS_PopResponseValueInteger(r, v) != 0 || v != 7))
                        bad = true;
                }
            });
        }
        // Meanwhile the other view keeps the sender and receiver busy.
        std::thread busy([&] {
            for (int i = 0; i < 30; ++i) {
                void *r = W::POS_CreateRequest(other, 800);
                W::POS_PostRequest(r, 0);
                W::POS_WaitForRequestCompleted(r, 30000);
                W::POS_DestroyRequest(r);
            }
        });
        QVERIFY(waitUntil([&] { return posted.load() >= kThreads * 4; }, 30000));
        QCOMPARE(W::POS_CloseDevice(rig.view), 0u);
        rig.view = nullptr;
        for (auto &t : threads)
            t.join();
        busy.join();
        QVERIFY(!bad.load());
        for (auto &list : requests) {
            for (void *r : list)
                QCOMPARE(W::POS_DestroyRequest(r), 0u);
        }
        QCOMPARE(W::POS_GetRequestCount(other, 1), 0u);
        QCOMPARE(W::POS_CloseDevice(other), 0u);
    }
};

QTEST_GUILESS_MAIN(TestCashLifetime)
#include "tst_cashlifetime.moc"
