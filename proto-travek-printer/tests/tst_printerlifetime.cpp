#include "LoopDevice.h"
#include "POS_DeviceView.h"
#include "POS_Request.h"
#include "PrinterApi.h"
#include "PrinterNumbers.h"
#include "PrinterTestUtil.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

using namespace printertest;
using namespace travek_printer;
namespace tk = testkit::printer;

// The application may destroy a request before or after closing its view,
// and before or after destroying the device: nothing is read after it was
// freed, nothing is freed twice, nothing leaks (the sanitizer builds check).
class TestPrinterLifetime : public QObject
{
    Q_OBJECT

    // The whole run happens in a temporary working folder.
    TestFolder m_folder;

private slots:
    void anyOrder_data()
    {
        QTest::addColumn<QString>("order");   // R destroy request, V close view, D destroy device
        QTest::addColumn<QString>("stage");   // where the request is when the first step runs
        QTest::addColumn<bool>("answering");  // the printer answers
        const char *orders[] = {"RVD", "VRD", "VDR"};
        const char *stages[] = {"created", "posted", "sent", "completed", "failed", "refused"};
        for (const char *o : orders)
            for (const char *s : stages)
                for (bool answering : {true, false}) {
                    if (!answering && (QByteArray(s) == "completed" || QByteArray(s) == "failed"))
                        continue;
                    QTest::addRow("%s %s %s", o, s, answering ? "answering" : "silent") << o << s << answering;
                }
    }

    void anyOrder()
    {
        QFETCH(QString, order);
        QFETCH(QString, stage);
        QFETCH(bool, answering);
        TestFolder folder;
        tk::Emulator emu;
        if (!answering)
            emu.silence("C");
        emu.on("F", [](const tk::TextFrame &req) { return std::vector<tk::Reply>{tk::Reply::error(req, 3)}; });
        auto *dev = new LoopDevice;
        dev->attach(emu);
        POS_DeviceView *view = api::OpenDevice(dev);
        QVERIFY(view);
        // A second view keeps the transport open while the first one closes.
        POS_DeviceView *other = api::OpenDevice(dev);

        POS_Request *blocker = nullptr;
        POS_Request *r = api::CreateRequest(view, stage == "failed" ? "F" : "C");
        api::PushRequestParam(r, "ab", "x");
        if (stage == "posted") {
            // Held behind a sent request: the in-flight limit is 0.
            dev->SetMaxSentFrames(0);
            emu.silence("B");
            blocker = api::CreateRequest(other, "B");
            api::PostRequest(blocker, 0);
            QTRY_COMPARE(blocker->State(), REQUEST_SENT);
            QCOMPARE(api::PostRequest(r, 0), POS_OK);
            QCOMPARE(r->State(), REQUEST_POSTED);
        } else if (stage == "sent") {
            emu.setHold(true);
            QCOMPARE(api::PostRequest(r, 0), POS_OK);
            QTRY_COMPARE(r->State(), REQUEST_SENT);
        } else if (stage == "completed" || stage == "failed") {
            QCOMPARE(api::PostRequest(r, 0), POS_OK);
            QCOMPARE(api::WaitForRequestCompleted(r, 5000), POS_OK);
        } else if (stage == "refused") {
            emu.silence("B");
            blocker = api::CreateRequest(other, "B");
            api::PostRequest(blocker, 0);
            QTRY_COMPARE(blocker->State(), REQUEST_SENT);
            QCOMPARE(api::PostRequest(r, 1), POS_ERR_REFUSED);
        }
        const uint32_t stateBefore = r->State();

        bool requestGone = false, viewClosed = false;
        for (const QChar step : order) {
            if (step == 'R') {
                QCOMPARE(api::DestroyRequest(r), POS_OK);
                requestGone = true;
            } else if (step == 'V') {
                QCOMPARE(api::CloseDevice(view), POS_OK);
                viewClosed = true;
                if (!requestGone) {
                    // Detached: it answers from what it holds.
                    QCOMPARE(r->device, nullptr);
                    QCOMPARE(r->State(), stateBefore);
                    QCOMPARE(api::PostRequest(r, 0), POS_ERR_NO_HANDLE);
                    const bool done = stateBefore == REQUEST_COMPLETED || stateBefore == REQUEST_COMPLETED_ERROR;
                    QCOMPARE(api::WaitForRequestCompleted(r, 1000), done ? POS_OK : POS_ERR_NO_HANDLE);
                    std::string v;
                    QCOMPARE(api::GetResponseValue(r, "ab", v), stage == "completed" ? POS_OK : POS_ERR_BAD_PARAM);
                    if (stage == "failed")
                        QCOMPARE(api::GetRequestStatus(r), 0x430003u);
                }
            } else {
                if (blocker)
                    api::DestroyRequest(blocker);
                blocker = nullptr;
                QCOMPARE(api::CloseDevice(other), POS_OK);
                if (!viewClosed)
                    QFAIL("the device is destroyed only after its views are closed");
                // Replies still held for the closed views go nowhere.
                emu.release();
                QCOMPARE(api::DestroyDevice(dev), POS_OK);
                dev = nullptr;
            }
        }
        QVERIFY(requestGone);
        QVERIFY(!dev);
    }

    // Destroying the device handle with a view open is refused and the
    // device keeps working.
    void destroyRefusedWhileViewsOpen()
    {
        TestFolder folder;
        tk::Emulator emu;
        LoopDevice dev;
        dev.attach(emu);
        POS_DeviceView *view = api::OpenDevice(&dev);
        QCOMPARE(api::DestroyDevice(&dev), POS_ERR_REFUSED);
        POS_Request *r = api::CreateRequest(view, "C");
        QCOMPARE(api::PostRequest(r, 0), POS_OK);
        QCOMPARE(api::WaitForRequestCompleted(r, 5000), POS_OK);
        api::DestroyRequest(r);
        api::CloseDevice(view);
    }

    // Library-owned requests (mode 2 and 3) still queued when their view
    // closes are freed by the library, on completion or with the device.
    void libraryRequestsOfAClosedView()
    {
        TestFolder folder;
        tk::Emulator emu;
        emu.setHold(true);
        auto dev = std::make_unique<LoopDevice>();
        dev->attach(emu);
        POS_DeviceView *view = api::OpenDevice(dev.get());
        POS_DeviceView *other = api::OpenDevice(dev.get());
        for (uint8_t mode : {uint8_t(2), uint8_t(3), uint8_t(2)}) {
            POS_Request *r = api::CreateRequest(view, "C");
            if (mode == 2)
                api::PushRequestParam(r, "ab", "with a value");
            QCOMPARE(api::PostRequest(r, mode), POS_OK);
        }
        QTRY_COMPARE(dev->GetSentRequestCount(nullptr, true), 3u);
        QCOMPARE(api::CloseDevice(view), POS_OK);
        QCOMPARE(dev->OutQueueSize(), size_t(3));
        POS_Request *still = api::CreateRequest(other, "C");
        api::PostRequest(still, 3);
        dev->release(emu);
        // The first two complete and are freed; the last one goes with the device.
        QTRY_COMPARE(dev->OutQueueSize(), size_t(0));
        QCOMPARE(dev->InQueueSize(), size_t(0));
        QCOMPARE(dev->LiveRequests(), size_t(0));
        QCOMPARE(api::CloseDevice(other), POS_OK);
    }

    // A request being sent, answered and posted again while its view closes
    // and the device is destroyed from another thread.
    void closeWhileInUse()
    {
        TestFolder folder;
        tk::Emulator emu;
        auto *dev = new LoopDevice;
        dev->attach(emu);
        POS_DeviceView *view = api::OpenDevice(dev);
        std::vector<POS_Request *> requests;
        for (int i = 0; i < 8; ++i) {
            requests.push_back(api::CreateRequest(view, "C"));
            api::PushRequestParam(requests.back(), "ix", std::to_string(i));
        }
        std::atomic<bool> stop{false};
        std::atomic<int> rounds{0}, detachedAnswers{0};
        std::thread user([&] {
            while (!stop) {
                for (POS_Request *r : requests) {
                    const uint32_t rc = api::PostRequest(r, 0);
                    if (rc == POS_ERR_NO_HANDLE)
                        ++detachedAnswers;
                    api::WaitForRequestCompleted(r, 200);
                    api::GetRequestStatus(r);
                    std::string v;
                    api::GetResponseValue(r, "ix", v);
                }
                ++rounds;
            }
        });
        QTRY_VERIFY(rounds.load() >= 3);
        QCOMPARE(api::CloseDevice(view), POS_OK);
        QCOMPARE(api::DestroyDevice(dev), POS_OK);
        const int after = rounds.load();
        QTRY_VERIFY(rounds.load() >= after + 2);
        stop = true;
        user.join();
        QVERIFY(detachedAnswers.load() > 0);
        for (POS_Request *r : requests)
            QCOMPARE(api::DestroyRequest(r), POS_OK);
    }
};

QTEST_GUILESS_MAIN(TestPrinterLifetime)
#include "tst_printerlifetime.moc"
