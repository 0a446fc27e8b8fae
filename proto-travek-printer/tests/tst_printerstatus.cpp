#include "EngineRig.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

using namespace printertest;
using namespace travek_printer;
namespace tk = testkit::printer;

namespace {

uint32_t setParam(POS_Device &dev, uint32_t id, uint32_t v)
{
    return dev.SetDeviceParam(id, &v);
}

} // namespace

class TestPrinterStatus : public QObject
{
    Q_OBJECT

    // The whole run happens in a temporary working folder.
    TestFolder m_folder;

private slots:
    void firstPollAfterOnePeriod()
    {
        EngineRig rig;
        QVERIFY(rig.clock.tick(0));
        QVERIFY(rig.clock.tick(59));
        QCOMPARE(rig.emu.receivedCount("!sdev"), size_t(0));
        QVERIFY(rig.clock.tick(1));
        QTRY_COMPARE(rig.emu.receivedCount("!sdev"), size_t(1));
        // Answered and freed: nothing pending suppresses the next one.
        QTRY_COMPARE(rig.dev.LiveRequests(), size_t(0));
        QVERIFY(rig.clock.tick(59));
        QCOMPARE(rig.emu.receivedCount("!sdev"), size_t(1));
        QVERIFY(rig.clock.tick(1));
        QTRY_COMPARE(rig.emu.receivedCount("!sdev"), size_t(2));
        QTRY_COMPARE(rig.dev.LiveRequests(), size_t(0));
    }

    void periodParameter()
    {
        EngineRig rig;
        const int32_t zero = 0, minusFive = -5, two = 2;
        QCOMPARE(rig.dev.SetDeviceParam(PARAM_POLLING_PERIOD, const_cast<int32_t *>(&zero)), POS_ERR_BAD_PARAM);
        QCOMPARE(rig.dev.SetDeviceParam(PARAM_POLLING_PERIOD, nullptr), POS_ERR_BAD_VALUE);
        QCOMPARE(rig.dev.SetDeviceParam(PARAM_POLLING_PERIOD, const_cast<int32_t *>(&two)), POS_OK);
        QCOMPARE(rig.dev.CheckerPeriod(), 2);
        QVERIFY(rig.clock.tick(2));
        QTRY_COMPARE(rig.emu.receivedCount("!sdev"), size_t(1));
        QTRY_COMPARE(rig.dev.LiveRequests(), size_t(0));
        QCOMPARE(rig.dev.SetDeviceParam(PARAM_POLLING_PERIOD, const_cast<int32_t *>(&minusFive)), POS_OK);
        QCOMPARE(rig.dev.CheckerPeriod(), 60);
        QVERIFY(rig.clock.tick(59));
        QCOMPARE(rig.emu.receivedCount("!sdev"), size_t(1));
        QVERIFY(rig.clock.tick(1));
        QTRY_COMPARE(rig.emu.receivedCount("!sdev"), size_t(2));
    }

    // The checker starts with the first open and keeps running, without a
    // second one, while views close and open again.
    void checkerLifetime()
    {
        EngineRig rig(false);
        rig.dev.failOpen = true;
        QCOMPARE(api::OpenDevice(&rig.dev), nullptr);
        QCOMPARE(api::GetError(&rig.dev), 1u);
        QVERIFY(!rig.dev.CheckerStarted());
        rig.dev.failOpen = false;
        POS_DeviceView *v = api::OpenDevice(&rig.dev);
        QVERIFY(rig.dev.CheckerStarted());
        QVERIFY(rig.clock.tick(0));
        QCOMPARE(api::CloseDevice(v), POS_OK);
        QVERIFY(rig.dev.CheckerStarted());
        QVERIFY(rig.clock.tick(60));
        // Posted while the transport is closed, it waits.
        QTRY_COMPARE(rig.dev.OutQueueSize(), size_t(1));
        QCOMPARE(rig.emu.receivedCount("!sdev"), size_t(0));
        rig.view = api::OpenDevice(&rig.dev);
        QTRY_COMPARE(rig.emu.receivedCount("!sdev"), size_t(1));
    }

    // Every change reaches the host; the one from 0 to 2 hands over
    // 2 x 65536 + the printer status.
    void hostSignal_data()
    {
        QTest::addColumn<uint>("mode");
        QTest::newRow("event") << uint(SIGNAL_EVENT);
        QTest::newRow("message") << uint(SIGNAL_MESSAGE);
        QTest::newRow("callback") << uint(SIGNAL_CALLBACK);
    }

    void hostSignal()
    {
        QFETCH(uint, mode);
        EngineRig rig;
        SignalLog sig;
        const int event = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        int pair[2] = {-1, -1};
        QCOMPARE(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
        TravekPrinterStatusCallback cb = &SignalLog::callback;
        void *user = &sig;
        QCOMPARE(rig.dev.SetDeviceParam(PARAM_SIGNAL_CALLBACK, &cb), POS_OK);
        QCOMPARE(rig.dev.SetDeviceParam(PARAM_SIGNAL_USER, &user), POS_OK);
        const int32_t window = pair[0];
        QCOMPARE(rig.dev.SetDeviceParam(PARAM_SIGNAL_WINDOW, const_cast<int32_t *>(&window)), POS_OK);
        QCOMPARE(setParam(rig.dev, PARAM_SIGNAL_MESSAGE, 0x401), POS_OK);
        QCOMPARE(rig.dev.SetDeviceParam(PARAM_SIGNAL_EVENT, const_cast<int *>(&event)), POS_OK);
        QCOMPARE(setParam(rig.dev, PARAM_SIGNAL_MODE, mode), POS_OK);

        // -1 -> 0, printer 0 -> 7, then 0 -> 2.
        rig.emu.setStatus("0", "7");
        QCOMPARE(api::WaitForRequestCompleted(rig.post("sdev"), 5000), POS_OK);
        QCOMPARE(api::WaitForRequestCompleted(rig.post("sprn"), 5000), POS_OK);
        rig.emu.setStatus("2", "7");
        QCOMPARE(api::WaitForRequestCompleted(rig.post("sdev"), 5000), POS_OK);
        const std::vector<uint32_t> expected{0u, 7u, 2u * 65536u + 7u};
        // The signal follows its completion on the receiver thread.
        if (mode == SIGNAL_EVENT) {
            uint64_t total = 0;
            auto take = [&] {
                uint64_t count = 0;
                if (read(event, &count, sizeof count) == ssize_t(sizeof count))
                    total += count;
                return total;
            };
            QTRY_COMPARE(take(), uint64_t(3));
        } else if (mode == SIGNAL_MESSAGE) {
            std::vector<uint32_t> got;
            auto take = [&] {
                HostSignalRecord rec{};
                if (recv(pair[1], &rec, sizeof rec, 0) == ssize_t(sizeof rec)) {
                    got.push_back(uint32_t(rec.lparam));
                    if (rec.message != 0x401 || rec.reserved != 0 || rec.wparam != 0)
                        got.push_back(0xBAD);
                }
                return got.size();
            };
            QTRY_COMPARE(take(), size_t(3));
            QCOMPARE(got, expected);
        } else {
            QTRY_COMPARE(sig.all(), expected);
        }
        close(event);
        close(pair[0]);
        close(pair[1]);
    }

    void signalParameters()
    {
        EngineRig rig(false);
        QCOMPARE(setParam(rig.dev, PARAM_SIGNAL_MODE, 3), POS_ERR_BAD_VALUE);
        QCOMPARE(setParam(rig.dev, PARAM_SIGNAL_MODE, 8), POS_ERR_BAD_VALUE);
        for (uint32_t id = PARAM_SIGNAL_MODE; id <= PARAM_SIGNAL_USER; ++id)
            QCOMPARE(rig.dev.SetDeviceParam(id, nullptr), POS_ERR_BAD_VALUE);
        QCOMPARE(setParam(rig.dev, 0x20016, 1), POS_ERR_BAD_PARAM);
        QCOMPARE(setParam(rig.dev, PARAM_MAX_QUEUE_LENGTH, 0), POS_ERR_BAD_PARAM);
    }

    // Without a mode the change is logged and discarded; a full or missing
    // descriptor loses the signal without holding up the receiver.
    void undeliveredSignalsAreLogged()
    {
        EngineRig rig;
        rig.dev.SetDebugFileName("signal.log");
        rig.dev.SetDebugLevel(DEBUG_CHANNEL_ENGINE | 10);
        const QString file = QString::fromStdString(rig.dev.DebugChannel().OpenFileName());
        auto logged = [&](const char *text) { return QString::fromUtf8(readAll(file)).count(text); };
        // Each signal follows its completion: the test waits for its line
        // before it changes the mode.
        auto change = [&](const char *ds) {
            rig.emu.setStatus(ds, "0");
            return api::WaitForRequestCompleted(rig.post("sdev"), 5000);
        };
        QCOMPARE(change("1"), POS_OK);
        QTRY_COMPARE(logged("DEVICE: Status change event discarded due to TRAVEK_EVENT_DISABLE"), 1);

        int pipeFds[2];
        QCOMPARE(pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK), 0);
        const std::vector<char> fill(1 << 20, 'x');
        while (write(pipeFds[1], fill.data(), fill.size()) > 0) {
        }
        // Blocking again: a write would now hang the receiver for good.
        QCOMPARE(fcntl(pipeFds[1], F_SETFL, 0), 0);
        const int32_t window = pipeFds[1];
        QCOMPARE(rig.dev.SetDeviceParam(PARAM_SIGNAL_WINDOW, const_cast<int32_t *>(&window)), POS_OK);
        QCOMPARE(setParam(rig.dev, PARAM_SIGNAL_MESSAGE, 9), POS_OK);
        QCOMPARE(setParam(rig.dev, PARAM_SIGNAL_MODE, SIGNAL_MESSAGE), POS_OK);
        QCOMPARE(change("2"), POS_OK);
        QTRY_COMPARE(logged("DEVICE: Message not delivered, the receiver is not ready"), 1);

        QCOMPARE(setParam(rig.dev, PARAM_SIGNAL_MODE, SIGNAL_EVENT), POS_OK);
        QCOMPARE(change("3"), POS_OK);
        QTRY_COMPARE(logged("DEVICE: Event request, but no event created"), 1);

        // A reader that went away: no SIGPIPE ends the process.
        close(pipeFds[0]);
        QCOMPARE(setParam(rig.dev, PARAM_SIGNAL_MODE, SIGNAL_MESSAGE), POS_OK);
        QCOMPARE(change("4"), POS_OK);
        QTRY_COMPARE(logged("DEVICE: Message not delivered, the receiver is not ready"), 2);
        close(pipeFds[1]);
    }

    // Requirement 8: a failed "!sdev" send is freed and polling goes on.
    void failedStatusSendLeavesNothing()
    {
        EngineRig rig;
        const int32_t one = 1;
        rig.dev.SetDeviceParam(PARAM_POLLING_PERIOD, const_cast<int32_t *>(&one));
        rig.dev.link.setFailCode(60);
        QVERIFY(rig.clock.tick(1));
        QTRY_COMPARE(rig.dev.LiveRequests(), size_t(0));
        QCOMPARE(rig.dev.InQueueSize(), size_t(0));
        rig.dev.link.setFailCode(0);
        QVERIFY(rig.clock.tick(1));
        QTRY_COMPARE(rig.emu.receivedCount("!sdev"), size_t(1));
        QTRY_COMPARE(rig.dev.LiveRequests(), size_t(0));
    }

    // Requirement 8: a silent printer never has more than one "!sdev" queued.
    void silentPrinterKeepsOneStatusCommand()
    {
        EngineRig rig;
        const int32_t one = 1;
        rig.dev.SetDeviceParam(PARAM_POLLING_PERIOD, const_cast<int32_t *>(&one));
        rig.emu.silence("!sdev");
        size_t most = 0;
        for (int i = 0; i < 20; ++i) {
            QVERIFY(rig.clock.tick(i % 4 == 0 ? 1 : 0));
            most = std::max(most, rig.dev.OutQueueSize());
            // What was posted is sent before the next tick.
            QTRY_COMPARE(size_t(rig.dev.GetSentRequestCount(nullptr, true)), rig.dev.OutQueueSize());
        }
        QCOMPARE(most, size_t(1));
        // Unanswered ones are dropped and replaced, one at a time.
        QVERIFY(rig.emu.receivedCount("!sdev") >= 2);
        QCOMPARE(rig.dev.LiveRequests(), size_t(1));
    }

    // Requirement 8: with the transport closed one "!sdev" waits, and it is
    // sent when a view opens again.
    void closedTransportKeepsOneStatusCommand()
    {
        EngineRig rig;
        const int32_t one = 1;
        rig.dev.SetDeviceParam(PARAM_POLLING_PERIOD, const_cast<int32_t *>(&one));
        api::CloseDevice(rig.view);
        rig.view = nullptr;
        QVERIFY(rig.clock.run(5));
        QCOMPARE(rig.dev.OutQueueSize(), size_t(1));
        QCOMPARE(rig.emu.receivedCount("!sdev"), size_t(0));
        rig.view = api::OpenDevice(&rig.dev);
        QTRY_COMPARE(rig.emu.receivedCount("!sdev"), size_t(1));
        QTRY_COMPARE(rig.dev.LiveRequests(), size_t(0));
    }

    // Requirement 9: the status callback runs outside the queue lock, so it
    // may post a request and wait for it.
    void callbackMayPostAndWait()
    {
        EngineRig rig;
        struct Context
        {
            POS_DeviceView *view;
            std::atomic<int> calls{0};
            std::atomic<uint32_t> posted{1};
            POS_Request *request = nullptr;
        } ctx;
        ctx.view = rig.view;
        TravekPrinterStatusCallback cb = [](uint32_t, void *user) {
            auto *c = static_cast<Context *>(user);
            if (c->calls++ > 0)
                return;
            c->request = api::CreateRequest(c->view, "sprn");
            c->posted = api::PostRequest(c->request, 0);
            // The reply cannot arrive while the receiver waits here: the
            // wait ends with its time-out, and the reply completes it later.
            api::WaitForRequestCompleted(c->request, 100);
        };
        void *user = &ctx;
        QCOMPARE(rig.dev.SetDeviceParam(PARAM_SIGNAL_CALLBACK, &cb), POS_OK);
        QCOMPARE(rig.dev.SetDeviceParam(PARAM_SIGNAL_USER, &user), POS_OK);
        QCOMPARE(setParam(rig.dev, PARAM_SIGNAL_MODE, SIGNAL_CALLBACK), POS_OK);
        rig.emu.setStatus("1", "5");
        QCOMPARE(api::WaitForRequestCompleted(rig.post("sdev"), 5000), POS_OK);
        QTRY_COMPARE(ctx.calls.load(), 2); // the device status, then the printer status
        QCOMPARE(ctx.posted.load(), POS_OK);
        QCOMPARE(api::WaitForRequestCompleted(ctx.request, 5000), POS_OK);
        QCOMPARE(rig.dev.PrinterStatus(), 5);
        api::DestroyRequest(ctx.request);
    }
};

QTEST_GUILESS_MAIN(TestPrinterStatus)
#include "tst_printerstatus.moc"
