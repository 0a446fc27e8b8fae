/*
 * Runs the request engine against an emulated printer that can echo, stay silent, hold replies
 * back or answer from a handler. A test posts requests through the api calls, waits for a state or
 * a counter, then compares the reply values, the queues, the statistics and what the emulator
 * received. A sent request stays in the output queue until a reply with its token and command
 * completes it; then it moves to the input queue or, in the modes that hand it over, is freed by
 * the library. Sending and receiving go on beside the test code, so states reached in the
 * background are polled with QTRY macros.
 */
#include "EngineRig.h"

#include <QtTest>

#include <atomic>
#include <thread>

using namespace printertest;
using namespace travek_printer;
namespace tk = testkit::printer;

class TestPrinterEngine : public QObject
{
    Q_OBJECT

    // The whole run happens in a temporary working folder.
    TestFolder m_folder;

private slots:
    void requestAndValues()
    {
        EngineRig rig;
        POS_Request *r = rig.post("prn", 0, {{"ab", "value one"}, {"cd", ""}});
        QCOMPARE(api::WaitForRequestCompleted(r, 5000), POS_OK);
        QCOMPARE(api::GetRequestStatus(r), POS_OK);
        // With no handler set for "prn" the emulator answers with the request's own fields, which
        // is why the sent value comes back.
        QCOMPARE(rig.value(r, "ab"), std::string("value one"));
        const auto rx = rig.emu.received();
        QCOMPARE(rx.size(), size_t(1));
        QCOMPARE(rx[0].frame.token, int(r->token));
        QCOMPARE(rx[0].frame.fields, (TextValues{{"ab", "value one"}, {"cd", ""}}));
    }

    // Errors 5, 9, 11 and 14 of an ordinary command send the same request
    // again, six sends in all; others complete it at once.
    void retriedErrors_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("errReply");
        QTest::addColumn<int>("sends");
        QTest::addColumn<uint>("status");
        // The status is the error number added to a base: 0x430000 for an ordinary error reply and
        // 0x440000 for an ERR reply, so error 11 gives 0x43000B.
        QTest::newRow("5") << 5 << false << 6 << 0x430005u;
        QTest::newRow("9") << 9 << false << 6 << 0x430009u;
        QTest::newRow("11") << 11 << false << 6 << 0x43000Bu;
        QTest::newRow("14") << 14 << false << 6 << 0x43000Eu;
        QTest::newRow("6 is final") << 6 << false << 1 << 0x430006u;
        QTest::newRow("ERR 5 is final") << 5 << true << 1 << 0x440005u;
    }

    void retriedErrors()
    {
        QFETCH(int, error);
        QFETCH(bool, errReply);
        QFETCH(int, sends);
        QFETCH(uint, status);
        EngineRig rig;
        // The handler gives the same error on every send, so a retried request runs through all
        // its attempts.
        rig.emu.on("C", [&](const tk::TextFrame &req) {
            return std::vector<tk::Reply>{errReply ? tk::Reply::err(req, error) : tk::Reply::error(req, error)};
        });
        POS_Request *r = rig.post("C");
        // The wait returns POS_OK for a failed request too, since it reports only that the request
        // completed; the outcome is in the state and the status.
        QCOMPARE(api::WaitForRequestCompleted(r, 5000), POS_OK);
        QCOMPARE(r->State(), REQUEST_COMPLETED_ERROR);
        QCOMPARE(api::GetRequestStatus(r), status);
        const auto rx = rig.emu.received();
        QCOMPARE(int(rx.size()), sends);
        // A resend keeps the token of the first send.
        for (const auto &f : rx)
            QCOMPARE(f.frame.token, int(r->token));
        if (!errReply)
            QCOMPARE(rig.value(r, "cm"), std::string("C"));
        // The field counts down from 5: one first send plus five retries makes six sends and
        // leaves 0, while an error that is final at once leaves 5.
        QCOMPARE(r->retries, uint32_t(sends == 6 ? 0 : 5));
    }

    void exclusivePostRefusedWhileSent()
    {
        EngineRig rig;
        rig.emu.silence("A");
        POS_Request *a = rig.post("A");
        // The exclusive post below is to meet a request that is already out, so the test waits for
        // the send first.
        QTRY_COMPARE(a->State(), REQUEST_SENT);
        POS_Request *b = rig.make("B");
        // Mode 1 is refused while another request is outstanding. The refused request reads
        // REQUEST_POSTED although it is in no queue, so that state alone does not prove it was
        // queued.
        QCOMPARE(api::PostRequest(b, 1), POS_ERR_REFUSED);
        QCOMPARE(b->State(), REQUEST_POSTED);
        QCOMPARE(rig.dev.OutQueueSize(), size_t(1));
        // Refused, it stays outside the queues and can be posted again.
        QCOMPARE(api::PostRequest(b, 0), POS_OK);
        QCOMPARE(api::WaitForRequestCompleted(b, 5000), POS_OK);
    }

    void fullQueueRefusesWhilePending()
    {
        EngineRig rig;
        rig.emu.silence("A");
        for (int i = 0; i < 256; ++i)
            rig.post("A");
        // Sent requests still occupy the output queue: 11 are out and 245 wait, which together
        // fill the 256 places. With "A" silenced none of them completes and frees a place.
        QTRY_COMPARE(rig.dev.GetSentRequestCount(nullptr, true), 11u);
        QCOMPARE(rig.dev.OutQueueSize(), size_t(256));
        POS_Request *extra = rig.make("A");
        QCOMPARE(api::PostRequest(extra, 0), POS_ERR_REFUSED);
        QCOMPARE(rig.dev.OutQueueSize(), size_t(256));
    }

    // An application's "sdev" updates the status; a change from 5 to 0
    // seenSignals once, and only the library's own status command asks "sprn".
    void applicationStatusCommand()
    {
        EngineRig rig;
        SignalLog log;
        log.attach(rig.dev);
        rig.emu.setStatus("5", "0");
        QCOMPARE(api::WaitForRequestCompleted(rig.post("sdev"), 5000), POS_OK);
        QCOMPARE(rig.dev.DeviceStatus(), 5);
        rig.emu.setStatus("0", "0");
        QCOMPARE(api::WaitForRequestCompleted(rig.post("sdev"), 5000), POS_OK);
        QCOMPARE(api::WaitForRequestCompleted(rig.post("sdev"), 5000), POS_OK);
        QCOMPARE(rig.dev.DeviceStatus(), 0);
        // The status is carried in the upper 16 bits, so 5 arrives as 327680. Three commands give
        // two signals, because the last one reports 0 again and changes nothing.
        QTRY_COMPARE(log.all(), (std::vector<uint32_t>{5u * 65536u, 0u}));
        QCOMPARE(rig.emu.receivedCount("!sprn"), size_t(0));
        QCOMPARE(rig.dev.OutQueueSize(), size_t(0));
    }

    // The library's "!sdev" with a non-zero status is followed by "!sprn",
    // at the front: it goes out before the callers' requests.
    void libraryStatusAsksPrinterFirst()
    {
        EngineRig rig;
        // The sender waits while more than this number are out, so a limit of 0 still lets one
        // request through.
        rig.dev.SetMaxSentFrames(0); // one ordinary request at a time
        rig.emu.setStatus("3", "7");
        rig.emu.setHold(true);
        // Advancing the clock by 60 makes the library queue its own "!sdev".
        QVERIFY(rig.clock.tick(60));
        QTRY_COMPARE(rig.emu.receivedCount("!sdev"), size_t(1));
        // The unanswered "!sdev" holds both back.
        rig.post("A");
        rig.post("B");
        rig.dev.release(rig.emu);
        QTRY_COMPARE(rig.dev.PrinterStatus(), 7);
        QTRY_COMPARE(rig.emu.receivedCount("B"), size_t(1));
        const auto order = rig.receivedCommands();
        // A and B were queued before the "!sdev" reply created "!sprn", yet "!sprn" goes out ahead
        // of them.
        QCOMPARE(order, (std::vector<std::string>{"!sdev", "!sprn", "A", "B"}));
        QCOMPARE(rig.dev.DeviceStatus(), 3);
    }

    void replyWithOtherCommandLeavesRequestWaiting()
    {
        EngineRig rig;
        // The reply names a command other than the one sent, so it must neither complete the
        // request nor have its values used.
        rig.emu.on("sdev", [](const tk::TextFrame &req) {
            return std::vector<tk::Reply>{tk::Reply::renamed(req, "sprn", {{"pr", "4"}})};
        });
        POS_Request *r = rig.post("sdev");
        // The timeout is the expected result here, so the wait is short.
        QCOMPARE(api::WaitForRequestCompleted(r, 300), POS_ERR_TIMEOUT);
        QCOMPARE(r->State(), REQUEST_SENT);
        // The "pr" value 4 was ignored: the printer status is still 0 and the device status still
        // -1, as no valid status reply came in.
        QCOMPARE(rig.dev.PrinterStatus(), 0);
        QCOMPARE(rig.dev.DeviceStatus(), -1);
    }

    // Modes 2 and 3 hand the request to the library, which frees it on
    // completion (mode 2 only when the reply has no values).
    void libraryFreesModes2And3_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("values");
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("freed");
        QTest::newRow("3 with values") << 3 << true << false << true;
        QTest::newRow("3 error") << 3 << false << true << true;
        QTest::newRow("2 without values") << 2 << false << false << true;
        QTest::newRow("2 with values") << 2 << true << false << false;
        QTest::newRow("0 without values") << 0 << false << false << false;
    }

    void libraryFreesModes2And3()
    {
        QFETCH(int, mode);
        QFETCH(bool, values);
        QFETCH(bool, error);
        QFETCH(bool, freed);
        EngineRig rig;
        rig.emu.on("C", [&](const tk::TextFrame &req) {
            if (error)
                return std::vector<tk::Reply>{tk::Reply::error(req, 2)};
            return std::vector<tk::Reply>{tk::Reply::values(req, values ? TextValues{{"xx", "1"}} : TextValues{})};
        });
        // Comparing with the count taken before the request is created shows whether the library
        // released it.
        const size_t before = rig.dev.LiveRequests();
        // The request is created directly and not through rig.post, which keeps its requests in
        // rig.owned, because in some rows the library frees this one.
        POS_Request *r = api::CreateRequest(rig.view, "C");
        QCOMPARE(api::PostRequest(r, uint8_t(mode)), POS_OK);
        // The wait uses a counter because r may already be freed and must not be read.
        QTRY_COMPARE(rig.dev.Stats().framesCompleted, 1u);
        QCOMPARE(rig.dev.OutQueueSize(), size_t(0));
        QCOMPARE(rig.dev.LiveRequests(), freed ? before : before + 1);
        QCOMPARE(rig.dev.InQueueSize(), freed ? size_t(0) : size_t(1));
        // A request the library did not free stays in the input queue and belongs to the caller,
        // who must destroy it exactly once.
        if (!freed)
            api::DestroyRequest(r);
        QCOMPARE(rig.dev.LiveRequests(), before);
    }

    // At the limit of 10 sent frames eleven requests are outstanding (the
    // sender waits only while more than 10 are); a command with "!" at the
    // head of the queue passes.
    void sentFramesLimit()
    {
        EngineRig rig;
        rig.emu.silence("C");
        rig.emu.silence("!sdev");
        for (int i = 0; i < 12; ++i)
            rig.post("C");
        QTRY_COMPARE(rig.dev.GetSentRequestCount(nullptr, true), 11u);
        POS_Request *immediate = rig.post("!sdev");
        QTRY_COMPARE(immediate->State(), REQUEST_SENT);
        QCOMPARE(rig.emu.receivedCount("C"), size_t(11));
        // Index 11 is the twelfth "C", the one the limit holds back.
        QCOMPARE(rig.owned[11]->State(), REQUEST_POSTED);
        // The command with "!" skips the limit but is still counted: 11 + 1 = 12.
        QCOMPARE(rig.dev.GetSentRequestCount(nullptr, true), 12u);
    }

    // Requirement 4: a request in the output queue is not posted twice; a
    // completed one is posted again with its old values cleared.
    void postingAgain()
    {
        EngineRig rig;
        // Holding the reply keeps the request in the output queue while the second post is tried.
        rig.emu.setHold(true);
        POS_Request *r = rig.post("C", 0, {{"ab", "1"}});
        QTRY_COMPARE(r->State(), REQUEST_SENT);
        QCOMPARE(api::PostRequest(r, 0), POS_ERR_REFUSED);
        rig.dev.release(rig.emu);
        QCOMPARE(api::WaitForRequestCompleted(r, 5000), POS_OK);
        // A single "C" on the wire shows that the refused post sent nothing.
        QCOMPARE(rig.emu.receivedCount("C"), size_t(1));
        QCOMPARE(rig.value(r, "ab"), std::string("1"));

        // The second reply carries a different name, so a leftover "ab" could only come from the
        // first round.
        rig.emu.on("C", [](const tk::TextFrame &req) {
            return std::vector<tk::Reply>{tk::Reply::values(req, {{"zz", "new"}})};
        });
        QCOMPARE(api::PostRequest(r, 0), POS_OK);
        QCOMPARE(api::WaitForRequestCompleted(r, 5000), POS_OK);
        QCOMPARE(rig.value(r, "zz"), std::string("new"));
        std::string old;
        QCOMPARE(api::GetResponseValue(r, "ab", old), POS_ERR_BAD_PARAM);
        QCOMPARE(rig.emu.receivedCount("C"), size_t(2));
        // The request completed twice but sits in the input queue once, so posting it again took
        // out the earlier entry.
        QCOMPARE(rig.dev.InQueueSize(), size_t(1));
    }

    // Requirement 7: a flood after an STX is dropped and counted, and a
    // reply afterwards still completes its request.
    void floodAfterStxIsDropped()
    {
        EngineRig rig;
        rig.emu.setHold(true);
        POS_Request *r = rig.post("C");
        QTRY_COMPARE(r->State(), REQUEST_SENT);
        // One start byte and 70000 filler bytes with no end byte, so the frame never finishes.
        std::vector<uint8_t> flood(70001, 'f');
        flood[0] = 0x02;
        // In chunks of 250 the flood arrives in 281 pieces, which makes the receiver apply its
        // limit across many reads and not to one block.
        rig.dev.link.setChunkSize(250);
        rig.dev.link.inject(flood);
        QVERIFY(rig.dev.link.waitDrained(10000));
        QVERIFY(rig.dev.RecvBuffer().Size() <= kMaxTextFrame);
        rig.dev.release(rig.emu);
        QCOMPARE(api::WaitForRequestCompleted(r, 5000), POS_OK);
        // The start byte is counted as well, and the later good reply adds nothing to the total.
        QCOMPARE(rig.dev.Stats().bytesDropped, 70001u);
    }

    // Noise, unreadable frames and replies to unknown tokens are dropped;
    // the request behind them completes.
    void hostileBytesAroundAReply()
    {
        EngineRig rig;
        rig.emu.on("C", [](const tk::TextFrame &req) {
            tk::Reply junk = tk::Reply::values(req);
            junk.corruptCrc = true;
            // The modulo keeps the stray token in the valid range: 9999 becomes 0. Its command is
            // the right one, so only the token tells it apart.
            tk::TextFrame other{"C", (req.token + 1) % 10000, 0, {}};
            tk::Reply stray = tk::Reply::values(other);
            tk::Reply good = tk::Reply::values(req, {{"ok", "1"}});
            // None of these four bytes is the start byte 0x02, so they belong to no frame. The
            // reply behind them is also split in two, so the receiver has to join the parts.
            good.before = {'\x03', 'n', 0x00, '\x03'};
            good.splitAt = 7;
            return std::vector<tk::Reply>{junk, stray, tk::Reply::bytes({0x02, 'a', '\t', 'b', 0x03}), good};
        });
        POS_Request *r = rig.post("C");
        QCOMPARE(api::WaitForRequestCompleted(r, 5000), POS_OK);
        QCOMPARE(rig.value(r, "ok"), std::string("1"));
        // The bad checksum, the stray token and the malformed frame count as received along with
        // the good reply, which gives 4. Only the four noise bytes count as dropped.
        QTRY_COMPARE(rig.dev.Stats().framesReceived, 4u);
        QCOMPARE(rig.dev.Stats().bytesDropped, 4u);
    }

    void statisticsAndQueueDumps()
    {
        EngineRig rig;
        rig.dev.SetDebugFileName("dump.log");
        rig.dev.SetDebugLevel(DEBUG_CHANNEL_ENGINE | DEBUG_CHANNEL_QUEUE_DUMP | 10);
        rig.emu.silence("W");
        QCOMPARE(api::WaitForRequestCompleted(rig.post("C"), 5000), POS_OK);
        POS_Request *waiting = rig.post("W");
        QTRY_COMPARE(waiting->State(), REQUEST_SENT);
        const uint16_t token = waiting->token;
        // Closing the last view closes the device, which writes the statistics and the queue dumps
        // that are checked below.
        api::CloseDevice(rig.view);
        rig.view = nullptr;
        const QString text = QString::fromUtf8(readAll(QString::fromStdString(rig.dev.DebugChannel().OpenFileName())));
        // Two frames were sent, "C" and "W", but only "C" was answered. The input queue is at 0
        // because the completed "C" left it with its view.
        for (const char *line : {"DEVICE: All views removed, closing the hardware device.", "DEVICE: Device closed. ",
                                 "DEVICE: Statistics Dump Started", "DEVICE: Frames sent       : 2",
                                 "DEVICE: Frames recv       : 1", "DEVICE: Frames completed  : 1",
                                 "DEVICE: Frames in Input queue   : 0", "DEVICE: Begin OUT Queue Dump",
                                 "DEVICE: End OUT Queue Dump", "DEVICE: Begin IN Queue Dump", "DEVICE: End IN Queue Dump",
                                 "DEVICE: Statistics Dump Stopped", "DEVICE: Current internal Time:"})
            QVERIFY2(text.contains(line), line);
        // The request of the closed view left the queues with the close.
        QVERIFY(text.contains("DEVICE: Frames in Output queue  : 0"));
        QVERIFY(text.contains("DEVICE: Bytes sent        : "));
        Q_UNUSED(token);
        // The caller's request object outlives the close, but it is detached from the device.
        QCOMPARE(waiting->device, nullptr);
    }

    // Queue dumps list the waiting requests when the last view closes with
    // library requests still queued.
    void queueDumpLines()
    {
        EngineRig rig;
        rig.dev.SetDebugFileName("dump.log");
        rig.dev.SetDebugLevel(DEBUG_CHANNEL_ENGINE | DEBUG_CHANNEL_QUEUE_DUMP | 10);
        rig.emu.silence("W");
        POS_Request *r = api::CreateRequest(rig.view, "W");
        // In mode 3 the request belongs to the library, so closing the view leaves it in the
        // output queue for the dump to list.
        api::PostRequest(r, 3);
        QTRY_COMPARE(r->State(), REQUEST_SENT);
        // The expected text is built before the close, because r is the library's and may be gone
        // afterwards. Retry=5 means that no retry has been used.
        const std::string expected = "DEVICE: OUTQ - Index: 0, Token: " + std::to_string(r->token)
                                     + ", Command=W, Retry=5, State=102402, Flags=0, Start Time: ";
        api::CloseDevice(rig.view);
        rig.view = nullptr;
        const QString text = QString::fromUtf8(readAll(QString::fromStdString(rig.dev.DebugChannel().OpenFileName())));
        QVERIFY2(text.contains(QString::fromStdString(expected)), qPrintable(text));
    }

    // Tokens run 0..9999 and stay unique among pending requests.
    void tokensWrap()
    {
        EngineRig rig(false);
        uint16_t previous = rig.dev.NextToken();
        // The loop wraps round twice whatever the first token was. The test posts nothing, so no
        // pending token has to be skipped and each step is exactly one.
        for (int i = 0; i < 20000; ++i) {
            const uint16_t t = rig.dev.NextToken();
            QVERIFY(t < 10000);
            QCOMPARE(t, uint16_t((previous + 1) % 10000));
            previous = t;
        }
    }

    // Callers on several threads with the checker polling: every request
    // completes and nothing stays behind.
    void concurrentCallers()
    {
        EngineRig rig;
        // A non-zero status makes the library follow its "!sdev" with "!sprn", which adds more of
        // its own requests to the callers' traffic.
        rig.emu.setStatus("1", "2");
        std::atomic<int> failures{0};
        std::atomic<bool> polling{true};
        std::thread checker([&] {
            while (polling)
                rig.clock.tick(60);
        });
        std::vector<std::thread> callers;
        for (int t = 0; t < 4; ++t) {
            callers.emplace_back([&, t] {
                for (int i = 0; i < 100; ++i) {
                    POS_Request *r = api::CreateRequest(rig.view, "C");
                    // The index stays below 100, so t * 1000 + i is unique: thread 2 at step 7
                    // sends 2007. A reply given to the wrong request would show up as a wrong
                    // value.
                    api::PushRequestParam(r, "id", std::to_string(t * 1000 + i));
                    // One request in four, at i = 3, 7, 11 and so on, is handed to the library.
                    const uint8_t mode = static_cast<uint8_t>(i % 4 == 3 ? 3 : 0);
                    // A refused post leaves the request with the caller in either mode, so it is
                    // destroyed here.
                    if (api::PostRequest(r, mode) != POS_OK) {
                        ++failures;
                        api::DestroyRequest(r);
                        continue;
                    }
                    // After a successful post in mode 3 the library may free r at any moment, so
                    // it must not be touched again.
                    if (mode == 3)
                        continue;
                    std::string v;
                    if (api::WaitForRequestCompleted(r, 10000) != POS_OK || api::GetResponseValue(r, "id", v) != POS_OK
                        || v != std::to_string(t * 1000 + i))
                        ++failures;
                    api::DestroyRequest(r);
                }
            });
        }
        for (auto &c : callers)
            c.join();
        // The checker keeps polling until the callers are done, and is joined before the rig and
        // the flag it uses go out of scope.
        polling = false;
        checker.join();
        QCOMPARE(failures.load(), 0);
        // Requests in mode 3 and the library's own status commands may still be on their way, so
        // the counts are polled until they reach 0.
        QTRY_COMPARE(rig.dev.OutQueueSize(), size_t(0));
        QTRY_COMPARE(rig.dev.LiveRequests(), size_t(0));
        QVERIFY(rig.emu.receivedCount("!sdev") >= 1);
    }
};

QTEST_GUILESS_MAIN(TestPrinterEngine)
#include "tst_printerengine.moc"
