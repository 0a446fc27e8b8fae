/*
 * Checks request handling through the exported API against an emulated register: states, statuses,
 * value reading, cancelling, queues and posting again. Each test builds an ApiRig, tells its
 * emulator how to answer a command, posts with rig.request and waits. Replies come in
 * asynchronously, so tests wait for a state or a received count before they check what follows
 * from it. Requests belong to the test, which destroys them itself.
 */
#include "ApiRig.h"

#include <QtTest>

using namespace cashtest;
namespace tk = testkit::cash;

class TestCashRequests : public QObject
{
    Q_OBJECT

private slots:
    void statusTable_data()
    {
        QTest::addColumn<int>("trans");
        QTest::addColumn<int>("exec");
        QTest::addColumn<uint>("status");
        // The error number is added to a base that depends on its kind: execution error 12 gives
        // 0x430000 + 0x0C = 0x43000C, and transmission error 7 gives 0x440000 + 7.
        QTest::newRow("execution error 12") << 0 << 12 << 0x43000Cu;
        QTest::newRow("transmission error 7") << 7 << 0 << 0x440007u;
        // Here -1 is no error number; it makes the handler below send a completing reply.
        QTest::newRow("completed") << -1 << 0 << 0u;
    }

    void statusTable()
    {
        QFETCH(int, trans);
        QFETCH(int, exec);
        QFETCH(uint, status);
        ApiRig rig;
        QVERIFY(rig.view);
        rig.emu.on(501, [=](const tk::WireFrame &req) {
            if (trans < 0)
                return Replies{tk::Reply::complete(req, {tk::Field::B(1)})};
            // The error follows an acceptance, so the request has to move from accepted to failed.
            return Replies{tk::Reply::accept(req),
                           tk::Reply::error(req, uint16_t(trans), uint16_t(exec))};
        });
        void *r = rig.request(501);
        QCOMPARE(W::POS_WaitForRequestCompleted(r, 3000), 0u);
        QCOMPARE(W::POS_GetRequestStatus(r), uint32_t(status));
        QCOMPARE(W::POS_DestroyRequest(r), 0u);
    }

    void statusPendingAndFailed()
    {
        ApiRig rig;
        rig.emu.silence(501);
        void *pending = rig.request(501);
        QCOMPARE(W::POS_GetRequestStatus(pending), 65540u);
        // After 20 ms without an answer the wait itself reports 65539, while the request's own
        // status is still 65540 for pending.
        QCOMPARE(W::POS_WaitForRequestCompleted(pending, 20), 65539u);

        // A request whose fields cannot be framed fails without a reply.
        void *big = W::POS_CreateRequest(rig.view, 502);
        // Both strings are accepted one by one, but together they hold 65600 characters, more than
        // the 65535 a 16-bit length can express.
        QCOMPARE(W::POS_PushRequestParamString(big, std::string(60000, 'x')), 0u);
        QCOMPARE(W::POS_PushRequestParamString(big, std::string(5600, 'y')), 0u);
        // Posting still returns 0; the failure appears only afterwards, in the state and status of
        // the request.
        QCOMPARE(W::POS_PostRequest(big, 0), 0u);
        QCOMPARE(W::POS_WaitForRequestCompleted(big, 3000), 0u);
        QCOMPARE(W::POS_GetRequestState(big), 102405u);
        QCOMPARE(W::POS_GetRequestStatus(big), 65538u);

        // The peer goes away: the send fails with 65539.
        rig.tcp.reset();
        QTest::qWait(700); // a connection made while the peer shut down is reset by now
        void *lost = rig.request(503);
        QCOMPARE(W::POS_WaitForRequestCompleted(lost, 5000), 0u);
        QCOMPARE(W::POS_GetRequestStatus(lost), 65539u);
        QCOMPARE(W::POS_GetResponseValueCount(lost), 0);
        // The first request never got an answer, and destroying it must succeed all the same.
        for (void *r : {pending, big, lost})
            QCOMPARE(W::POS_DestroyRequest(r), 0u);
    }

    void readingValues()
    {
        ApiRig rig;
        rig.emu.on(501, [](const tk::WireFrame &req) {
            // One value of each kind to be read, then a K whose byte 0x1A has a low half that is
            // not a decimal digit.
            return Replies{tk::Reply::complete(req, {tk::Field::B(7), tk::Field::K(1250), tk::Field::Q(3, -500),
                                                     tk::Field::S("abc"), tk::Field::Raw('K', {0, 0, 0, 0, 0x1A, 0})})};
        });
        char dot = '.';
        // Sets the decimal separator used when amounts are turned into text, hence "12.50" below.
        QCOMPARE(W::POS_SetDeviceParam(rig.device, 0x20003, &dot), 0u);
        void *r = rig.request(501);
        QCOMPARE(W::POS_WaitForRequestCompleted(r, 3000), 0u);
        QCOMPARE(W::POS_GetResponseValueCount(r), 5);
        uint32_t n = 0;
        std::string s;
        QCOMPARE(W::POS_GetResponseValueType(r), uint32_t('B'));
        QCOMPARE(W::POS_PopResponseValueString(r, s), 65538u); // wrong type, cursor kept
        QCOMPARE(W::POS_PopResponseValueInteger(r, n), 0u);
        QCOMPARE(n, 7u);
        // A K is not readable as an integer. The failed pop leaves the cursor on it, so the next
        // pop still gets it as text.
        QCOMPARE(W::POS_PopResponseValueInteger(r, n), 65538u);
        QCOMPARE(W::POS_PopResponseValueString(r, s), 0u);
        // 1250 with two decimals reads as 12.50.
        QCOMPARE(s, std::string("12.50"));
        QCOMPARE(W::POS_PopResponseValueString(r, s), 0u);
        // Q carries its own number of decimals: -500 with 3 of them reads as -0.500, with a zero
        // before the separator.
        QCOMPARE(s, std::string("-0.500"));
        QCOMPARE(W::POS_PopResponseValueString(r, s), 0u);
        QCOMPARE(s, std::string("abc"));
        // Invalid digits from the wire never read as text.
        QCOMPARE(W::POS_PopResponseValueString(r, s), 65538u);
        // The string still held "abc", so this shows that a failed pop clears it.
        QVERIFY(s.empty());
        QCOMPARE(W::POS_GetResponseValueType(r), uint32_t('K'));
        // Past the end the cursor stays; rewind brings the first value back.
        QCOMPARE(W::POS_GetResponseValueCount(r), 5);
        QCOMPARE(W::POS_ResponseRewind(r), 0u);
        QCOMPARE(W::POS_PopResponseValueInteger(r, n), 0u);
        QCOMPARE(n, 7u);
        QCOMPARE(W::POS_DestroyRequest(r), 0u);
    }

    // Text of 1023 characters can be read and 1024 cannot. The failed pop reports 65543, clears
    // the string and leaves the cursor on the value.
    void longTextDoesNotFit()
    {
        ApiRig rig;
        rig.emu.on(501, [](const tk::WireFrame &req) {
            return Replies{tk::Reply::complete(req, {tk::Field::S(std::string(1023, 'a')),
                                                     tk::Field::S(std::string(1024, 'b'))})};
        });
        void *r = rig.request(501);
        QCOMPARE(W::POS_WaitForRequestCompleted(r, 3000), 0u);
        std::string s;
        QCOMPARE(W::POS_PopResponseValueString(r, s), 0u);
        QCOMPARE(s.size(), size_t(1023));
        QCOMPARE(W::POS_PopResponseValueString(r, s), 65543u);
        QVERIFY(s.empty());
        QCOMPARE(W::POS_GetResponseValueType(r), uint32_t('S'));
        W::POS_DestroyRequest(r);
    }

    // A refused push must leave the request as it was, so it can still be posted and completes
    // normally.
    void refusedParameters()
    {
        ApiRig rig;
        void *r = W::POS_CreateRequest(rig.view, 501);
        QCOMPARE(W::POS_PushRequestParamCurrency(r, "1.234"), 65794u);
        QCOMPARE(W::POS_PushRequestParamNumeric(r, "4.2"), 65794u);
        // A single text of 65534 characters is already refused at the push, unlike the 60000
        // accepted in statusPendingAndFailed.
        QCOMPARE(W::POS_PushRequestParamString(r, std::string(65534, 'x')), 65794u);
        QCOMPARE(W::POS_PushRequestParamCurrency(r, std::string(65534, '1')), 65794u);
        QCOMPARE(W::POS_PostRequest(r, 0), 0u);
        QCOMPARE(W::POS_WaitForRequestCompleted(r, 3000), 0u);
        // Nothing was appended: the device received a frame without fields.
        QCOMPARE(rig.emu.received().back().frame.fields.size(), size_t(0));
        W::POS_DestroyRequest(r);

        uint32_t zero = 0;
        QCOMPARE(W::POS_SetDeviceParam(rig.device, 0x20009, &zero), 65794u);
        QCOMPARE(W::POS_SetDeviceParam(rig.device, 0x2000F, nullptr), 65795u);
        // The same call on a view gives 65794 and not the null-pointer code 65795: the wrong kind
        // of handle is reported first.
        QCOMPARE(W::POS_SetDeviceParam(rig.view, 0x2000F, nullptr), 65794u);
        QCOMPARE(W::POS_SetDeviceParam(rig.device, 0x12345, &zero), 65794u);
    }

    void cancelling()
    {
        ApiRig rig;
        rig.emu.on(501, [](const tk::WireFrame &req) { return Replies{tk::Reply::accept(req)}; });
        void *accepted = rig.request(501);
        // The cancel must come after the acceptance, because it is for an accepted request that a
        // frame with command 10 is expected at the device.
        QVERIFY(waitUntil([&] { return W::POS_GetRequestState(accepted) == 102403u; }));
        QCOMPARE(W::POS_CancelRequest(accepted), 0u);
        QVERIFY(waitUntil([&] { return rig.emu.receivedCount(10) == 1; }));

        void *done = rig.request(502);
        QCOMPARE(W::POS_WaitForRequestCompleted(done, 3000), 0u);
        // A completed request can no longer be cancelled.
        QCOMPARE(W::POS_CancelRequest(done), 65536u);

        // A late reply for a cancelled request matches nothing.
        rig.emu.silence(503);
        void *sent = rig.request(503);
        QVERIFY(waitUntil([&] { return W::POS_GetRequestState(sent) == 102402u; }));
        QCOMPARE(W::POS_CancelRequest(sent), 0u);
        QCOMPARE(W::POS_GetRequestCount(rig.view, 1), 0u);
        uint32_t before = 0;
        W::POS_RequestQueueStats(rig.view, nullptr, &before);
        // The emulator is silent for 503, so the late reply is built by hand with the serial of
        // the cancelled request.
        tk::WireFrame req{0, W::POS_GetRequestCommandSerial(sent), 503, {}};
        rig.tcp->sendToHost(rig.emu.unsolicited(tk::Reply::complete(req)));
        uint32_t after = 0;
        // The counter shows that the reply has been taken in and discarded. Without this wait the
        // two checks below could pass before it arrived.
        QVERIFY(waitUntil([&] {
            W::POS_RequestQueueStats(rig.view, nullptr, &after);
            return after == before + 1;
        }));
        QCOMPARE(W::POS_GetRequestState(sent), 102402u);
        QCOMPARE(W::POS_GetResponseCount(rig.view), 0u);
        for (void *r : {accepted, done, sent})
            W::POS_DestroyRequest(r);
    }

    void salesAndAsyncQueues()
    {
        ApiRig rig;
        // A second view of the same device, used to tell one view's queue from the queues of all
        // views.
        void *other = W::POS_OpenDevice(rig.device);
        QVERIFY(other);
        const auto start = std::chrono::steady_clock::now();
        QCOMPARE(W::POS_PopAsyncData(rig.view, 0), nullptr);
        // An empty queue gives null both without waiting and after a wait of 30 ms.
        QCOMPARE(W::POS_PopAsyncData(rig.view, 30), nullptr);
        QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500));
        QCOMPARE(W::POS_AsyncDataWaiting(rig.view), 65537u);
        QCOMPARE(W::POS_AsyncQueueLength(rig.view), 0u);

        void *sale = rig.request(451);
        QCOMPARE(W::POS_WaitForRequestCompleted(sale, 3000), 0u);
        QCOMPARE(W::POS_GetResponseCount(rig.view), 0u);
        // A completed 451 is filed in the sales queue and not among the responses.
        QCOMPARE(W::POS_SalesQueueLength(rig.view, 0), 1u);
        QCOMPARE(W::POS_SalesQueueLength(other, 0), 0u);
        // With 1 as second argument the sales of all views are counted, with 0 only those of the
        // view given.
        QCOMPARE(W::POS_SalesQueueLength(other, 1), 1u);
        QCOMPARE(W::POS_PopSalesQueue(other, 0), nullptr);
        // The queue hands back the very request that was posted, and it still has to be destroyed
        // by the caller.
        QCOMPARE(W::POS_PopSalesQueue(rig.view, 0), sale);
        QCOMPARE(W::POS_SalesQueueLength(rig.view, 1), 0u);
        W::POS_DestroyRequest(sale);
        QCOMPARE(W::POS_CloseDevice(other), 0u);
    }

    void secondViewKeepsConnection()
    {
        ApiRig rig;
        void *second = W::POS_OpenDevice(rig.device);
        QCOMPARE(W::POS_CloseDevice(second), 0u);
        void *r = rig.request(501);
        QCOMPARE(W::POS_WaitForRequestCompleted(r, 3000), 0u);
        // Had closing the second view dropped the link, the request would have needed a second
        // connection.
        QCOMPARE(rig.tcp->connections(), 1);
        W::POS_DestroyRequest(r);
    }

    void queueDumpAtClose_data()
    {
        // The low digits of the mask hold the level, 0x0D = 13 and 0x0E = 14. The queue dump needs
        // both the 0x800000 bit and level 14: either one alone gives only the statistics.
        QTest::addColumn<uint>("mask");
        QTest::addColumn<bool>("dump");
        QTest::newRow("engine level 14") << 0x100Eu << false;
        QTest::newRow("dump channel level 13") << 0x80100Du << false;
        QTest::newRow("dump channel level 14") << 0x80100Eu << true;
    }

    void queueDumpAtClose()
    {
        QFETCH(uint, mask);
        QFETCH(bool, dump);
        QTemporaryDir dir;
        const QString log = dir.path() + "/q.txt";
        {
            ApiRig rig;
            W::POS_SetDebugLevel(rig.device, mask);
            W::POS_SetDebugFileName(rig.device, (log + "@").toStdString());
            rig.emu.silence(501);
            void *r = rig.request(501);
            // Closing earlier could find the frame unsent, and the log would not show one sent
            // frame and a request still queued at index 0.
            QVERIFY(waitUntil([&] { return W::POS_GetRequestState(r) == 102402u; }));
            QCOMPARE(W::POS_CloseDevice(rig.view), 0u);
            // The view is already closed, so the rig must not be left holding it.
            rig.view = nullptr;
            W::POS_DestroyRequest(r);
        }
        // The log is read after the block above has ended and the rig is gone.
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY(text.contains("DEVICE: Statistics Dump Started"));
        QVERIFY(text.contains("DEVICE: Frames sent       : 1"));
        QCOMPARE(text.contains("DEVICE: Begin OUT Queue Dump"), dump);
        QCOMPARE(text.contains("DEVICE: OUTQ - Index: 0, Token: "), dump);
    }

    void postingAgain()
    {
        ApiRig rig;
        std::atomic<int> n{0};
        rig.emu.on(501, [&](const tk::WireFrame &req) {
            // The running number tells the replies apart: 1 for the first post, 2 for the second.
            return Replies{tk::Reply::complete(req, {tk::Field::B(static_cast<uint8_t>(++n))})};
        });
        rig.emu.silence(502);
        void *sent = rig.request(502);
        QVERIFY(waitUntil([&] { return W::POS_GetRequestState(sent) == 102402u; }));
        // A request still waiting for its answer is refused with 32; the short wait below gives a
        // wrongly repeated frame time to show up.
        QCOMPARE(W::POS_PostRequest(sent, 0), 32u);
        QTest::qWait(100);
        QCOMPARE(rig.emu.receivedCount(502), size_t(1));

        void *r = rig.request(501);
        QCOMPARE(W::POS_WaitForRequestCompleted(r, 3000), 0u);
        uint32_t v = 0;
        QCOMPARE(W::POS_PopResponseValueInteger(r, v), 0u);
        QCOMPARE(v, 1u);
        // Holding the reply back makes the time between posting and completion visible: the old
        // value must be gone and the wait must run out.
        rig.emu.setHold(true);
        QCOMPARE(W::POS_PostRequest(r, 0), 0u);
        QCOMPARE(W::POS_GetResponseCount(rig.view), 0u);
        QCOMPARE(W::POS_WaitForRequestCompleted(r, 100), 65539u);
        QCOMPARE(W::POS_GetResponseValueCount(r), 0);
        // The second frame has to be at the emulator before release, or there would be no reply to
        // hand over.
        QVERIFY(waitUntil([&] { return rig.emu.receivedCount(501) == 2; }));
        rig.tcp->sendToHost(rig.emu.release());
        QCOMPARE(W::POS_WaitForRequestCompleted(r, 3000), 0u);
        QCOMPARE(W::POS_PopResponseValueInteger(r, v), 0u);
        QCOMPARE(v, 2u);
        W::POS_DestroyRequest(sent);
        W::POS_DestroyRequest(r);
    }
};

QTEST_GUILESS_MAIN(TestCashRequests)
#include "tst_cashrequests.moc"
