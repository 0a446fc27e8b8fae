/*
 * Exercises the cash device's engine against a scripted emulator, joined by an in-memory link. A
 * posted request waits in the OUT queue, is sent when the register is ready and few enough frames
 * are in flight, and is accepted and then completed by replies that match its token and command. A
 * finished request opens its latch and moves to the IN or SALES queue, unless its post mode has it
 * freed. The tests script replies by command number, then watch states, queues, statistics and the
 * frames the emulator received. Sending and receiving go on while the test body runs, so the tests
 * poll or wait on the latch before they compare.
 */
#include "CashApi.h"
#include "CashEmulator.h"
#include "CashNumbers.h"
#include "CashTestUtil.h"
#include "LoopDevice.h"
#include "POS_DeviceView.h"
#include "POS_Request.h"

#include <QtTest>

#include <chrono>
#include <thread>

using namespace travek_cash;
using namespace cashtest;
namespace tk = testkit::cash;
using Replies = std::vector<tk::Reply>;

namespace {

template <typename F>
bool waitFor(F pred, int ms = 3000)
{
    return waitUntil(pred, ms);
}

// A device on an in-memory link, played by the emulator.
struct Rig
{
    // The peer and the chunk size are set before the device opens, so that the first bytes sent
    // already meet an emulator. A chunk size of 0 leaves the chunks whole.
    explicit Rig(size_t chunkSize = 0)
    {
        dev.link.setPeer([this](const uint8_t *b, size_t n) { return emu.feed(b, n); });
        dev.link.setChunkSize(chunkSize);
        view = dev.OpenDevice();
    }
    // A test may end with requests still queued, as framesInFlightLimit does with its unanswered
    // ones. Each request is therefore taken from the device with RemoveMe before it is deleted.
    ~Rig()
    {
        dev.closeMe(view);
        delete view;
        for (POS_Request *r : owned) {
            dev.RemoveMe(r);
            delete r;
        }
    }

    // Takes its token from the device, since replies are matched by token. With own false the rig
    // does not delete the request, which is needed for a post mode that lets the device free it;
    // deleting it here as well would free it twice.
    POS_Request *make(uint16_t command, bool own = true)
    {
        auto *r = new POS_Request(view, command, dev.NextToken());
        if (own)
            owned.push_back(r);
        return r;
    }
    // A refused post only warns and still returns the request, so a test that cares about the
    // result code calls PostRequest itself.
    POS_Request *post(uint16_t command, uint8_t mode = 0, bool own = true)
    {
        POS_Request *r = make(command, own);
        const uint32_t rc = dev.PostRequest(r, mode);
        if (rc != 0)
            qWarning("post refused: %u", rc);
        return r;
    }
    void inject(const tk::Emulator::Chunks &chunks) { dev.link.injectChunks(chunks); }
    // Lists the commands in the order they arrived; a repeated frame appears again.
    std::vector<uint16_t> commandsReceived() const
    {
        std::vector<uint16_t> out;
        for (const auto &r : emu.received())
            out.push_back(r.frame.code);
        return out;
    }

    testsupport::LoopDevice dev;
    tk::Emulator emu;
    POS_DeviceView *view = nullptr;
    std::vector<POS_Request *> owned;
};

// Puts the device into its busy period: a long command that the emulator
// accepts but does not complete.
void makeBusy(Rig &rig)
{
    // Command 16 is accepted and left open. The device then holds other commands back until a
    // status reply reports it ready, or until the busy wait is switched off by parameter.
    rig.emu.on(16, [](const tk::WireFrame &req) { return Replies{tk::Reply::accept(req)}; });
    POS_Request *r = rig.post(16);
    QVERIFY(waitFor([&] { return r->State() == REQUEST_ACCEPTED; }));
    QVERIFY(!rig.dev.Ready());
}

// The least that makes a device concrete, for tests that need no link.
struct Bare : POS_Device
{
    bool DeviceRealOpen() override { return true; }
    bool DeviceRealClose() override { return true; }
};

} // namespace

class TestCashEngine : public QObject
{
    Q_OBJECT

private slots:
    void completionWithValues()
    {
        // Sends back one value of each kind used here and follows the request out of OUT and into
        // the queue of responses.
        Rig rig;
        rig.emu.on(501, [](const tk::WireFrame &req) {
            return Replies{tk::Reply::accept(req),
                           tk::Reply::complete(req, {tk::Field::B(1), tk::Field::V(2), tk::Field::L(3),
                                                     tk::Field::S("X"), tk::Field::K(-1)})};
        });
        POS_Request *r = rig.post(501);
        QVERIFY(r->Latch().Wait(3000));
        QCOMPARE(r->State(), REQUEST_COMPLETED);
        QCOMPARE(int(r->replies.size()), 5);
        QCOMPARE(r->replies[0].GetByte(), uint8_t(1));
        QCOMPARE(r->replies[1].GetWord(), uint16_t(2));
        QCOMPARE(r->replies[2].GetLong(), uint32_t(3));
        QCOMPARE(*r->replies[3].GetText(','), std::string("X"));
        // The amount counts hundredths, so -1 reads as "-0,01"; the comma is the separator passed
        // to GetText.
        QCOMPARE(*r->replies[4].GetText(','), std::string("-0,01"));
        QCOMPARE(rig.dev.OutQueueSize(), size_t(0));
        QCOMPARE(rig.dev.GetResponseCount(rig.view), 1u);
        // GetNextResponse hands out the very request that was posted and removes it, so the second
        // call finds nothing.
        QCOMPARE(rig.dev.GetNextResponse(rig.view), r);
        QCOMPARE(rig.dev.GetNextResponse(rig.view), nullptr);
    }

    // A finished sales command goes to its own queue and leaves IN empty, so code that reads only
    // IN would not see it.
    void salesGoToSales()
    {
        Rig rig;
        POS_Request *r = rig.post(CMD_SALES);
        QVERIFY(r->Latch().Wait(3000));
        QCOMPARE(rig.dev.InQueueSize(), size_t(0));
        QCOMPARE(rig.dev.SalesQueueSize(), size_t(1));
        QCOMPARE(rig.dev.PopSalesQueue(rig.view, 0), r);
    }

    // Mode 3 frees the request even when values came back, mode 2 frees it when there are none,
    // and mode 0 keeps it.
    void autoFree_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("withValues");
        QTest::addColumn<bool>("freed");
        QTest::newRow("mode 3, values") << 3 << true << true;
        QTest::newRow("mode 2, no values") << 2 << false << true;
        QTest::newRow("mode 2, values") << 2 << true << false;
        QTest::newRow("mode 0, no values") << 0 << false << false;
    }

    void autoFree()
    {
        QFETCH(int, mode);
        QFETCH(bool, withValues);
        QFETCH(bool, freed);
        Rig rig;
        rig.emu.on(501, [withValues](const tk::WireFrame &req) {
            std::vector<tk::Field> values;
            if (withValues)
                values.push_back(tk::Field::B(1));
            return Replies{tk::Reply::accept(req), tk::Reply::complete(req, values)};
        });
        // The returned pointer is ignored on purpose, because the device may already have freed
        // the request. Ownership follows the same rule: the rig keeps just those requests that the
        // device does not free.
        rig.post(501, static_cast<uint8_t>(mode), !freed);
        // Waits on the device's counters and not on the latch, which would be gone together with a
        // freed request.
        QVERIFY(waitFor([&] { return rig.dev.Stats().framesCompleted == 1; }));
        QVERIFY(waitFor([&] { return rig.dev.OutQueueSize() == 0; }));
        QCOMPARE(rig.dev.InQueueSize(), size_t(freed ? 0 : 1));
    }

    void errorReplies()
    {
        // An error reply with four values finishes the request: the first value repeats the
        // command, 501, and the third carries the error code, 12. The request still goes to IN, so
        // the application can collect it.
        Rig rig;
        rig.emu.on(501, [](const tk::WireFrame &req) { return Replies{tk::Reply::error(req, 0, 12)}; });
        rig.emu.on(502, [](const tk::WireFrame &req) { return Replies{tk::Reply::errorThreeValues(req, 0, 12)}; });
        POS_Request *r = rig.post(501);
        QVERIFY(r->Latch().Wait(3000));
        QCOMPARE(r->State(), REQUEST_COMPLETED_ERROR);
        QCOMPARE(int(r->replies.size()), 4);
        QCOMPARE(r->replies[0].GetWord(), uint16_t(501));
        QCOMPARE(r->replies[2].GetWord(), uint16_t(12));
        QCOMPARE(rig.dev.InQueueSize(), size_t(1));

        // Three values: nothing changes, the request keeps waiting.
        POS_Request *w = rig.post(502);
        // The ill-formed reply is counted as well, one for 501 and one for 502. Waiting for 2
        // makes sure it has been processed before the request is found unchanged.
        QVERIFY(waitFor([&] { return rig.dev.Stats().framesCompleted == 2; }));
        QVERIFY(!w->Latch().Wait(100));
        QCOMPARE(w->State(), REQUEST_SENT);
        QCOMPARE(rig.dev.OutQueueSize(), size_t(1));
    }

    // An error reply carrying 3006 makes the device send the frame again, unlike the 12 in
    // errorReplies. One first send and five repeats make the six frames received, and then the
    // request fails with its counter used up.
    void retriedTransmissionError()
    {
        Rig rig;
        rig.emu.on(501, [](const tk::WireFrame &req) { return Replies{tk::Reply::error(req, 3006, 0)}; });
        POS_Request *r = rig.post(501);
        QVERIFY(r->Latch().Wait(5000));
        QCOMPARE(r->State(), REQUEST_COMPLETED_ERROR);
        QCOMPARE(rig.emu.receivedCount(501), size_t(6));
        QCOMPARE(r->retries, 0u);
        // Posted again, it is sent once more and then fails: the counter stays at 0.
        QCOMPARE(rig.dev.PostRequest(r, 0), 0u);
        QVERIFY(r->Latch().Wait(3000));
        // The second post brings six sends as well, 6 + 6 = 12.
        QVERIFY(waitFor([&] { return rig.emu.receivedCount(501) == 12; }));
        QCOMPARE(r->retries, 0u);
        // The pause gives a thirteenth send time to appear, so the count is known to have stopped.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        QCOMPARE(rig.emu.receivedCount(501), size_t(12));
    }

    // A reply with a bad CRC must not complete the request. The device asks again with the same
    // token and with 0x10 set in the flags, which marks a repeat.
    void badCrcBringsRepeat()
    {
        Rig rig;
        rig.emu.on(501, [](const tk::WireFrame &req) {
            tk::Reply done = tk::Reply::complete(req, {tk::Field::B(7)});
            done.corruptCrc = true;
            return Replies{tk::Reply::accept(req), done};
        });
        POS_Request *r = rig.post(501);
        QVERIFY(r->Latch().Wait(3000));
        const auto rec = rig.emu.received();
        // Two frames in all: one repeat was enough to get the value through.
        QCOMPARE(int(rec.size()), 2);
        QCOMPARE(rec[1].frame.token, rec[0].frame.token);
        QCOMPARE(rec[0].frame.flags & 0x10, 0);
        QCOMPARE(rec[1].frame.flags & 0x10, 0x10);
        QCOMPARE(r->replies.at(0).GetByte(), uint8_t(7));
    }

    // A reply must match in both token and command. The first stray has a token 1000 too high, the
    // second has the right token but command 502, and neither may complete the request.
    void strayRepliesAreDropped()
    {
        Rig rig;
        tk::WireFrame seen;
        // Guards seen, which the script writes and the test body reads.
        std::mutex m;
        rig.emu.on(501, [&](const tk::WireFrame &req) {
            std::lock_guard<std::mutex> lock(m);
            seen = req;
            tk::WireFrame other = req;
            other.token += 1000;
            tk::WireFrame wrongCode = req;
            wrongCode.code = 502;
            return Replies{tk::Reply::accept(req), tk::Reply::complete(other), tk::Reply::complete(wrongCode)};
        });
        POS_Request *r = rig.post(501);
        // Dropped replies are counted too, so 2 means both strays have been handled and the state
        // below is final.
        QVERIFY(waitFor([&] { return rig.dev.Stats().framesCompleted == 2; }));
        QVERIFY(!r->Latch().Wait(50));
        QCOMPARE(r->State(), REQUEST_ACCEPTED);
        std::lock_guard<std::mutex> lock(m);
        // The same request, now answered with matching token and command, still completes, so the
        // strays did no harm to it.
        rig.inject(rig.emu.unsolicited(tk::Reply::complete(seen)));
        QVERIFY(r->Latch().Wait(3000));
    }

    // Covers a command that was accepted but never completed. Repeating sends it again with flag
    // 0x10, and the state comes back to accepted.
    void repeatAndCancelExecuting()
    {
        Rig rig;
        rig.emu.on(501, [](const tk::WireFrame &req) { return Replies{tk::Reply::accept(req)}; });
        POS_Request *r = rig.post(501);
        QVERIFY(waitFor([&] { return r->State() == REQUEST_ACCEPTED; }));
        QCOMPARE(rig.dev.Repeat(r), 0u);
        QVERIFY(waitFor([&] { return rig.emu.receivedCount(501) == 2; }));
        QCOMPARE(rig.emu.received()[1].frame.flags & 0x10, 0x10);
        QVERIFY(waitFor([&] { return r->State() == REQUEST_ACCEPTED; }));

        POS_Request *posted = rig.make(502);
        // The state is set by hand to stand for a request that has not been sent yet; there is
        // nothing to repeat, so Repeat refuses it.
        posted->SetState(REQUEST_POSTED);
        QCOMPARE(rig.dev.Repeat(posted), POS_ERR_REPEAT_REFUSED);

        // Returns the request being executed, here r, and sends the cancel command to the
        // register.
        QCOMPARE(rig.dev.CancelExecuting(rig.view), r);
        QVERIFY(waitFor([&] { return rig.emu.receivedCount(CMD_CANCEL_EXECUTING) == 1; }));
        // The cancel went out before anything else queued behind it.
        QCOMPARE(rig.commandsReceived().back(), CMD_CANCEL_EXECUTING);
    }

    void splitReplies_data()
    {
        QTest::addColumn<int>("chunkSize");
        QTest::newRow("whole chunks") << 0;
        QTest::newRow("1-byte chunks") << 1;
        QTest::newRow("7-byte chunks") << 7;
    }

    // Every reply split at every offset still completes its request.
    void splitReplies()
    {
        QFETCH(int, chunkSize);
        Rig rig(static_cast<size_t>(chunkSize));
        // Both numbers are shared with the script. total stays 0 until the first reply has been
        // encoded, so the loop below has to test it after its first pass.
        std::atomic<size_t> split{1};
        std::atomic<size_t> total{0};
        rig.emu.on(501, [&](const tk::WireFrame &req) {
            // Accept and completion are joined into one run of bytes, so the moving split also
            // falls on the border between the two frames. The word 0x1010 adds doubled 0x10 bytes,
            // and a split can land inside such a pair.
            auto all = tk::encode(tk::Reply::accept(req).frame, tk::Direction::DeviceToHost);
            const auto done = tk::encode(
                tk::Reply::complete(req, {tk::Field::S("abc"), tk::Field::V(0x1010)}).frame,
                tk::Direction::DeviceToHost);
            all.insert(all.end(), done.begin(), done.end());
            total = all.size();
            tk::Reply raw = tk::Reply::bytes(all);
            raw.splitAt = split.load();
            return Replies{raw};
        });
        // Starts at offset 1 and ends with the last offset that still leaves a byte for the second
        // part. The latch guarantees that the script has set total before it is compared.
        do {
            POS_Request *r = rig.post(501);
            QVERIFY2(r->Latch().Wait(3000), qPrintable(QString("split at %1").arg(split.load())));
            QCOMPARE(r->replies.at(1).GetWord(), uint16_t(0x1010));
        } while (++split < total.load());
        // A split must not make the parser lose its place and throw bytes away.
        QCOMPARE(rig.dev.Stats().bytesDropped, 0u);
    }

    void severalFramesAndNoiseInOneChunk()
    {
        Rig rig;
        // Puts both replies and the bytes set before them into one chunk, so a single read has to
        // yield several frames.
        rig.emu.setMergeReplies(true);
        rig.emu.on(501, [](const tk::WireFrame &req) {
            tk::Reply acc = tk::Reply::accept(req);
            acc.before = bytes("10 02 01 10 18 05 10 03"); // a cancelled frame
            tk::Reply done = tk::Reply::complete(req, {tk::Field::B(3)});
            done.before = bytes("07 10 03");               // noise up to a DLE ETX
            return Replies{acc, done};
        });
        POS_Request *r = rig.post(501);
        QVERIFY(r->Latch().Wait(3000));
        // Just the accept and the completion count as received. Neither the cancelled frame nor
        // the noise does, and those bytes are not reported as dropped either.
        QVERIFY(waitFor([&] { return rig.dev.Stats().framesReceived == 2; }));
        QCOMPARE(rig.dev.Stats().bytesDropped, 0u);
    }

    // After a long command the device asks for the register's status before it sends anything
    // ordinary. The ready answer releases the waiting 501, which gives the order 16, status query,
    // 501.
    void longCommandThenStatusQuery()
    {
        Rig rig;
        makeBusy(rig);
        rig.emu.on(CMD_WAITSTATUSGET,
                   [](const tk::WireFrame &req) { return Replies{tk::Reply::statusReady(req)}; });
        POS_Request *r = rig.post(501);
        QVERIFY(r->Latch().Wait(3000));
        const auto cmds = rig.commandsReceived();
        QCOMPARE(cmds.front(), uint16_t(16));
        QCOMPARE(cmds.at(1), CMD_WAITSTATUSGET);
        QCOMPARE(cmds.back(), uint16_t(501));
        QVERIFY(rig.dev.Ready());
    }

    // While status replies say busy, the ordinary request stays posted and the device reports
    // error 37, yet a cancel still goes through.
    void busyDeviceSendsOnlyStatusAndCancel()
    {
        Rig rig;
        makeBusy(rig);
        // Atomic because the test body switches it while the script reads it.
        std::atomic<bool> busy{true};
        rig.emu.on(CMD_WAITSTATUSGET, [&](const tk::WireFrame &req) {
            return Replies{busy ? tk::Reply::statusBusy(req, 5) : tk::Reply::statusReady(req)};
        });
        POS_Request *r = rig.post(501);
        QVERIFY(waitFor([&] { return rig.dev.GetError() == 37; }));
        POS_Request *cancel = rig.post(CMD_CANCEL_EXECUTING);
        QVERIFY(cancel->Latch().Wait(3000));
        // Three queries show that a busy answer leads to another question and does not end the
        // asking.
        QVERIFY(waitFor([&] { return rig.emu.receivedCount(CMD_WAITSTATUSGET) >= 3; }));
        for (uint16_t c : rig.commandsReceived())
            QVERIFY(c == 16 || c == CMD_WAITSTATUSGET || c == CMD_CANCEL_EXECUTING);
        QCOMPARE(r->State(), REQUEST_POSTED);
        // From here the status says ready, so the held request goes out and the error is cleared.
        busy = false;
        QVERIFY(r->Latch().Wait(3000));
        QCOMPARE(rig.dev.GetError(), 0u);
    }

    // With the parameter set, the request is sent although the register is not ready, and no
    // status query comes before it.
    void skipBusyWait()
    {
        Rig rig;
        makeBusy(rig);
        uint8_t on = 1;
        QCOMPARE(rig.dev.SetDeviceParam(PARAM_SKIP_BUSY_WAIT, &on), 0u);
        POS_Request *r = rig.post(501);
        QVERIFY(r->Latch().Wait(3000));
        QCOMPARE(rig.emu.receivedCount(CMD_WAITSTATUSGET), size_t(0));
    }

    // Nothing is answered, so each sent frame stays in flight. Of seven posts six are sent, and
    // the seventh waits.
    void framesInFlightLimit()
    {
        Rig rig;
        rig.emu.silence(501);
        for (int i = 0; i < 7; ++i)
            rig.post(501);
        QVERIFY(waitFor([&] { return rig.emu.receivedCount(501) == 6; }));
        // The pause separates a frame that is held back from one that is merely late.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        QCOMPARE(rig.emu.receivedCount(501), size_t(6));
        // Command 9 is not held by the limit.
        rig.emu.silence(9);
        rig.post(9);
        QVERIFY(waitFor([&] { return rig.emu.receivedCount(9) == 1; }));
    }

    // Command 9 may pass the limit on frames in flight, but it does not pass the wait for a busy
    // register. The status query is silenced here, so the wait does not end.
    void commandNineWaitsForReady()
    {
        Rig rig;
        makeBusy(rig);
        rig.emu.silence(CMD_WAITSTATUSGET);
        rig.post(9);
        QVERIFY(waitFor([&] { return rig.emu.receivedCount(CMD_WAITSTATUSGET) >= 1; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        QCOMPARE(rig.emu.receivedCount(9), size_t(0));
    }

    void priorityAndExclusivePosts()
    {
        Rig rig;
        rig.emu.silence(501);
        // With the limit at 0 one frame still goes out. The later posts stay in OUT, where their
        // order can be examined.
        uint32_t zero = 0;
        QCOMPARE(rig.dev.SetDeviceParam(PARAM_FRAMES_IN_FLIGHT, &zero), 0u);
        POS_Request *first = rig.post(501);
        QVERIFY(waitFor([&] { return first->State() == REQUEST_SENT; }));
        rig.post(502);
        rig.post(332);
        const auto out = rig.dev.OutQueueSnapshot();
        // Command 332 is placed at the front, ahead of 502, which was posted earlier, and even
        // ahead of the 501 already sent.
        QCOMPARE(out.front().second, uint16_t(332));
        // Exclusive mode refuses while anything is pending; the request stays posted.
        POS_Request *ex = rig.make(503);
        QCOMPARE(rig.dev.PostRequest(ex, 1), POS_ERR_REFUSED);
        QCOMPARE(ex->State(), REQUEST_POSTED);
        // The three are 501, 502 and 332; the refused request was not added.
        QCOMPARE(rig.dev.OutQueueSize(), size_t(3));
    }

    void scrambling()
    {
        Rig rig;
        QTemporaryDir dir;
        // Logging is on before the first key arrives, because the test ends by looking for a
        // message about a key in this file.
        rig.dev.SetDebugLevel(DEBUG_CHANNEL_ENGINE | 14);
        rig.dev.OpenDebugFile((dir.path() + "/engine.txt@").toStdString());
        rig.emu.on(501, [](const tk::WireFrame &req) {
            // The reply is the received number plus one, so a right answer shows that both
            // directions were decoded properly: 5 goes out and 6 comes back.
            return Replies{tk::Reply::accept(req), tk::Reply::complete(req, {tk::Field::B(req.fields.at(0).asInt() + 1)})};
        });
        rig.inject(rig.emu.unsolicited(tk::Reply::bytes(bytes(vec::R7))));
        // The test kit learns the key the way the device announces it.
        rig.emu.setKey({1, {0xA5, 0x5A}});
        // The key arrives by way of the link, so the test waits until the device has taken it over
        // before posting.
        QVERIFY(waitFor([&] { return rig.dev.CurrentScrambling().method == 1; }));

        auto postB = [&](uint8_t b) {
            POS_Request *r = rig.make(501);
            POS_Value v;
            v.SetByte(b);
            r->params.push_back(v);
            rig.dev.PostRequest(r, 0);
            return r;
        };
        POS_Request *r = postB(5);
        QVERIFY(r->Latch().Wait(3000));
        auto rec = rig.emu.received().back();
        // The lowest flag bit marks a frame sent while a scrambling method is set.
        QCOMPARE(rec.frame.flags & 1, 1);
        QVERIFY(rec.crcOk);
        QCOMPARE(rec.frame.fields.at(0).asInt(), 5u);
        QCOMPARE(r->replies.at(0).GetByte(), uint8_t(6));
        // Compares with the plain encoding of the same frame; equal bytes would mean that the flag
        // was set but nothing was scrambled.
        QVERIFY(rec.bytes != tk::encode({1, rec.frame.token, 501, {tk::Field::B(5)}}, tk::Direction::HostToDevice));

        // A plain reply is still read plainly.
        rig.emu.on(501, [](const tk::WireFrame &req) {
            tk::Reply done = tk::Reply::complete(req, {tk::Field::B(9)});
            done.plain = true;
            return Replies{done};
        });
        r = postB(1);
        QVERIFY(r->Latch().Wait(3000));
        QCOMPARE(r->replies.at(0).GetByte(), uint8_t(9));

        // A one-character key: method set, no key, nothing scrambled.
        rig.inject(rig.emu.unsolicited(tk::Reply::crypt(0x300, 1, "A")));
        QVERIFY(waitFor([&] { return rig.dev.CurrentScrambling().key.empty(); }));
        r = postB(2);
        QVERIFY(r->Latch().Wait(3000));
        rec = rig.emu.received().back();
        QCOMPARE(rec.frame.flags & 1, 1);
        // The flag is still set, but the bytes now equal the plain encoding, since there is no key
        // to scramble with.
        QCOMPARE(rec.bytes, tk::encode({1, rec.frame.token, 501, {tk::Field::B(2)}}, tk::Direction::HostToDevice));
        QFile log(dir.path() + "/engine.txt");
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("DEVICE: Key decode error"));
    }

    // Each text takes its characters plus two bytes, so the parameters come to 60002 + 5518 =
    // 65520 bytes, and with the frame's own fields on top the request cannot be built.
    void oversizedRequestFails()
    {
        Rig rig;
        POS_Request *r = rig.make(501);
        POS_Value v;
        v.SetText(std::string(60000, 'x'));
        r->params.push_back(v);
        v.SetText(std::string(65520 - 60002 - 2, 'y'));
        r->params.push_back(v);
        // The post itself succeeds. The failure shows up later through the latch, the state and
        // the error code, and nothing reaches the register.
        QCOMPARE(rig.dev.PostRequest(r, 0), 0u);
        QVERIFY(r->Latch().Wait(3000));
        QCOMPARE(r->State(), REQUEST_COMPLETED_ERROR);
        QCOMPARE(r->errorCode.load(), POS_ERR_NO_VALUE);
        QCOMPARE(rig.emu.received().size(), size_t(0));
    }

    void unendedFrameIsDropped()
    {
        Rig rig;
        rig.emu.silence(501);
        POS_Request *r = rig.post(501);
        QVERIFY(waitFor([&] { return r->State() == REQUEST_SENT; }));
        // Opens a frame and follows it with 131071 filler bytes, 131073 in all. The filler
        // contains no 0x10, so no end marker can turn up in it.
        std::vector<uint8_t> junk{0x10, 0x02};
        junk.resize(2 + 131071, 0x41);
        rig.dev.link.inject(junk);
        QVERIFY(rig.dev.link.waitDrained(3000));
        // The whole run is given up, start marker included, and the buffer is left empty so that
        // it cannot grow without end.
        QCOMPARE(rig.dev.Stats().bytesDropped, uint32_t(junk.size()));
        QCOMPARE(rig.dev.RecvBuffer().Size(), size_t(0));
        // A proper frame sent afterwards completes the waiting request, which shows that the
        // parser has found its footing again.
        tk::WireFrame req{0, r->token, 501, {}};
        rig.inject(rig.emu.unsolicited(tk::Reply::complete(req)));
        QVERIFY(r->Latch().Wait(3000));
    }

    void initialToken()
    {
        // One device would say little about the range of first tokens, so 200 fresh ones are
        // tried; 0 is outside the range.
        for (int i = 0; i < 200; ++i) {
            Bare d;
            const uint32_t t = d.NextToken();
            QVERIFY2(t >= 1 && t <= 4096, qPrintable(QString::number(t)));
        }
    }

    // A device that never answers the status query gets one at a time, a
    // fresh one every 2 s, and OUT does not grow.
    void statusQueriesStayBounded()
    {
        Rig rig;
        makeBusy(rig);
        std::atomic<bool> answer{false};
        rig.emu.on(CMD_WAITSTATUSGET, [&](const tk::WireFrame &req) {
            // An empty list means the query is received but gets no answer.
            return answer ? Replies{tk::Reply::statusReady(req)} : Replies{};
        });
        POS_Request *r = rig.post(501);
        size_t maxQueries = 0;
        // Three seconds cover the first query and the one about 2 s later, so two are expected and
        // the upper bound of three leaves room for timing.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(3000);
        while (std::chrono::steady_clock::now() < end) {
            size_t n = 0;
            for (const auto &e : rig.dev.OutQueueSnapshot())
                n += e.second == CMD_WAITSTATUSGET ? 1 : 0;
            // Keeps the highest number seen in any snapshot, because a brief second query could be
            // gone again by the end.
            maxQueries = std::max(maxQueries, n);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        QCOMPARE(maxQueries, size_t(1));
        QVERIFY(rig.emu.receivedCount(CMD_WAITSTATUSGET) >= 2);
        QVERIFY(rig.emu.receivedCount(CMD_WAITSTATUSGET) <= 3);
        QCOMPARE(r->State(), REQUEST_POSTED);
        answer = true;
        // Allows more than 2 s, since the switch may come just after a query and the next one has
        // to be waited for.
        QVERIFY(r->Latch().Wait(4000));
    }

    // Several application threads post, cancel and destroy requests while
    // the device answers (some replies with a bad CRC, so replays race the
    // cancels) and key setups arrive while the sender builds frames.
    void concurrentUse()
    {
        Rig rig;
        std::atomic<int> n{0};
        rig.emu.on(501, [&](const tk::WireFrame &req) {
            tk::Reply done = tk::Reply::complete(req, {tk::Field::B(1)});
            // Spoils every fourth reply, which makes the device ask for repeats while other
            // threads cancel and destroy.
            done.corruptCrc = (++n % 4) == 0;
            return Replies{tk::Reply::accept(req), done};
        });
        std::atomic<bool> stop{false};
        std::thread keys([&] {
            for (int k = 0; !stop; ++k) {
                // The method runs through 0, 1 and 2 while two key texts alternate, so frames are
                // built under changing settings. Tokens from 0x7000 lie well above those of the
                // requests, which start at 4096 or less.
                rig.inject(rig.emu.unsolicited(tk::Reply::crypt(0x7000 + k, k % 3, k % 2 ? "A55A" : "0F")));
                std::this_thread::sleep_for(std::chrono::milliseconds(7));
            }
        });
        std::vector<std::thread> users;
        for (int t = 0; t < 4; ++t) {
            users.emplace_back([&, t] {
                for (int i = 0; i < 40; ++i) {
                    POS_Request *r = api::CreateRequest(rig.view, 501);
                    api::PushByte(r, static_cast<uint8_t>(i));
                    api::PostRequest(r, 0);
                    // Adding t shifts the pattern from thread to thread: thread 0 cancels at
                    // rounds 0 and 3, thread 1 at 2 and 5. So cancelling and waiting overlap.
                    if ((i + t) % 3 == 0)
                        api::CancelRequest(r);
                    else
                        api::WaitForRequestCompleted(r, 20);
                    api::GetRequestStatus(r);
                    api::DestroyRequest(r);
                }
            });
        }
        for (auto &u : users)
            u.join();
        // Stopped after the users are done, so that key changes accompany their whole run. Both
        // joins come before the checks, which could otherwise return with threads still running.
        stop = true;
        keys.join();
        // Both ends agree on the last key: the device still answers.
        QVERIFY(rig.dev.link.waitDrained(3000));
        POS_Request *r = rig.post(501);
        QVERIFY(r->Latch().Wait(3000));
        QCOMPARE(r->State(), REQUEST_COMPLETED);
    }

    // A request that is sent but unanswered may not be posted again, while a completed one may and
    // starts afresh.
    void repostRules()
    {
        Rig rig;
        std::atomic<int> n{0};
        rig.emu.on(501, [&](const tk::WireFrame &req) {
            return Replies{tk::Reply::complete(req, {tk::Field::B(static_cast<uint8_t>(++n))})};
        });
        rig.emu.silence(502);
        POS_Request *sent = rig.post(502);
        QVERIFY(waitFor([&] { return sent->State() == REQUEST_SENT; }));
        QCOMPARE(rig.dev.PostRequest(sent, 0), POS_ERR_REFUSED);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Still one frame after the pause, so the refused post sent nothing.
        QCOMPARE(rig.emu.receivedCount(502), size_t(1));

        POS_Request *r = rig.post(501);
        QVERIFY(r->Latch().Wait(3000));
        QCOMPARE(r->replies.at(0).GetByte(), uint8_t(1));
        // Holds the next answer back, so that the request can be examined between the second post
        // and its reply.
        rig.emu.setHold(true);
        QCOMPARE(rig.dev.PostRequest(r, 0), 0u);
        // Posting again takes the request out of IN, closes its latch and clears its old values.
        QCOMPARE(rig.dev.InQueueSize(), size_t(0));
        QVERIFY(!r->Latch().Wait(100));
        QVERIFY(r->replies.empty());
        rig.inject(rig.emu.release());
        QVERIFY(r->Latch().Wait(3000));
        // One value, and it is 2: the second reply has replaced the first and was not added to it.
        QCOMPARE(int(r->replies.size()), 1);
        QCOMPARE(r->replies.at(0).GetByte(), uint8_t(2));
    }
};

QTEST_GUILESS_MAIN(TestCashEngine)
#include "tst_cashengine.moc"
