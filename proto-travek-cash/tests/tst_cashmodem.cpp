/*
 * Takes a device in modem mode through ring, answer, connection, carrier loss and hang-up, with a
 * fake port and modem in place of hardware. Tests that need a device build their own rig, script
 * the modem's replies, ring, and then judge by the state number, the commands the modem received
 * and the device's counters. The device works in the background, so what should happen is polled
 * for with waitUntil, while what should not happen is given a fixed 150 ms to show itself. The
 * last test needs no rig and checks the event class alone.
 */
#include "CashEmulator.h"
#include "CashNumbers.h"
#include "CashTestUtil.h"
#include "FakeSerialPort.h"
#include "LightEvent.h"
#include "POS_DeviceView.h"
#include "POS_RS232Device.h"
#include "POS_Request.h"

#include <QtTest>

using namespace travek_cash;
using travek_proto::ModemMachine;
using travek_proto::testsupport::FakeModem;
using travek_proto::testsupport::FakeSerialPort;
using cashtest::waitUntil;
namespace tk = testkit::cash;

namespace {

// A device in modem mode on a fake port with a fake modem, with the modem's
// times scaled down.
struct ModemRig
{
    ModemRig()
    {
        auto p = std::make_unique<FakeSerialPort>();
        // The device takes ownership of the port below, so this raw pointer is valid only while
        // dev lives.
        port = p.get();
        modem = std::make_unique<FakeModem>(*port);
        dev = std::make_unique<POS_RS232Device>(std::move(p));
        if (qEnvironmentVariableIsSet("CASH_MODEM_LOG")) {
            dev->SetDebugLevel(0x7FFFFFFE);
            dev->OpenDebugFile(qgetenv("CASH_MODEM_LOG").toStdString() + "@");
        }
        // Shortened before OpenDevice and before any ring, so every test starts with these times;
        // a test that needs a longer wait overrides it afterwards.
        auto &t = dev->Modem().timings;
        t.guardMs = 30;
        t.dtrWindowMs = 300;
        t.answerWaitMs = 300;
        t.okWaitMs = 100;
        t.closeWaitMs = 5000;
        t.dtrPollMs = 5;
        t.stateSleepMs = 5;
        t.shortSleepMs = 2;
        uint8_t on = 1;
        dev->SetDeviceParam(PARAM_MODEM_MODE, &on);
        dev->SetDeviceParam(PARAM_SERIAL_SETTINGS, const_cast<char *>("COM1,9600,8,N,1"));
        view = dev->OpenDevice();
    }
    ~ModemRig()
    {
        // Members are destroyed in reverse order, so dev, and the port with it, would go before
        // modem, which was built on a reference to that port. Resetting modem here ends it while
        // the port still exists.
        close();
        modem.reset();
    }
    void close()
    {
        // Tests close the rig themselves to look at the result, and the destructor calls this
        // again; the null check makes the second call do nothing.
        if (view) {
            dev->closeMe(view);
            delete view;
            view = nullptr;
        }
    }
    int state() const { return dev->Modem().state.load(); }
    bool connect()
    {
        modem->ring();
        return waitUntil([&] { return state() == ModemMachine::MODEM_STATE_CONNECTED; });
    }

    FakeSerialPort *port = nullptr;
    std::unique_ptr<FakeModem> modem;
    std::unique_ptr<POS_RS232Device> dev;
    POS_DeviceView *view = nullptr;
};

} // namespace

class TestCashModem : public QObject
{
    Q_OBJECT

private slots:
    void answering_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("state");
        QTest::newRow("echo, then CONNECT") << QStringList{"ATA", "CONNECT"} << 5;
        // Lower case and a trailing speed must still count as a connection, so this row ends in
        // the same state as the plain CONNECT.
        QTest::newRow("CONNECT 9600") << QStringList{"connect 9600"} << 5;
        QTest::newRow("NO CARRIER") << QStringList{"NO CARRIER"} << 10;
        QTest::newRow("NO DIALTONE") << QStringList{"NO DIALTONE"} << 10;
        QTest::newRow("BUSY") << QStringList{"BUSY"} << 10;
        // With no line at all, the state can only be reached by the answer wait running out, which
        // the rig cuts to 300 ms.
        QTest::newRow("silence") << QStringList{} << 10;
    }

    void answering()
    {
        QFETCH(QStringList, lines);
        QFETCH(int, state);
        ModemRig rig;
        QVERIFY(rig.view);
        std::vector<std::string> l;
        for (const QString &s : lines)
            l.push_back(s.toStdString());
        rig.modem->setAnswer(l);
        rig.modem->ring();
        QVERIFY(waitUntil([&] { return rig.state() == state; }));
        QCOMPARE(rig.modem->commands().front(), std::string("ATA\r"));
    }

    // Bytes before the connection are modem lines; afterwards frames flow.
    void framesOnlyWhileConnected()
    {
        ModemRig rig;
        tk::Emulator emu;
        // Pushed before any ring, so these bytes must be taken as modem text: bytesReceived stays
        // 0 below although the port delivered them.
        rig.port->pushRead(testkit::cash::fromHex("10 02 00 00 23 01 00 00 10 10 00 00 00 01 00 54 4A 10 03"));
        POS_Request *r = new POS_Request(rig.view, 501, rig.dev->NextToken());
        rig.dev->PostRequest(r, 0);
        QTest::qWait(150);
        QCOMPARE(rig.dev->Stats().bytesReceived, 0u);
        QCOMPARE(r->State(), REQUEST_POSTED);
        // The emulator is attached only now, after the check that the request was still just
        // posted; once connected, it can answer r and release its latch.
        rig.modem->setFramePeer([&](const std::vector<uint8_t> &b) { return emu.feed(b.data(), b.size()); });
        QVERIFY(rig.connect());
        QVERIFY(r->Latch().Wait(30000));
        // The carrier drops: ERROR at the next turn, and no frame after it.
        rig.modem->dropCarrier();
        QVERIFY(waitUntil([&] { return rig.state() == ModemMachine::MODEM_STATE_ERROR; }));
        // Counted after the ERROR state is seen, so a frame sent while the carrier was still up
        // cannot be mistaken for one sent after it.
        const size_t before = emu.received().size();
        POS_Request *late = new POS_Request(rig.view, 502, rig.dev->NextToken());
        rig.dev->PostRequest(late, 0);
        QTest::qWait(150);
        QCOMPARE(emu.received().size(), before);
        // Modem mode off: frames flow whatever the state.
        uint8_t off = 0;
        rig.dev->SetDeviceParam(PARAM_MODEM_MODE, &off);
        QVERIFY(late->Latch().Wait(30000));
        rig.close();
        // The test created both requests and frees them itself; each is taken out of the device
        // before its memory goes.
        for (POS_Request *q : {r, late}) {
            rig.dev->RemoveMe(q);
            delete q;
        }
    }

    void hangUp_data()
    {
        QTest::addColumn<bool>("dropOnDtr");
        QTest::addColumn<bool>("cdThrows");
        QTest::addColumn<QStringList>("reply");
        QTest::addColumn<int>("state");
        // Expected number of "+++" and also of "ATH0" commands: 0 when dropping DTR is enough, 1
        // when the modem confirms, 2 when the first try gets no reply.
        QTest::addColumn<int>("escapes");
        QTest::newRow("CD falls") << true << false << QStringList{"OK"} << 9 << 0;
        QTest::newRow("CD stays, OK") << false << false << QStringList{"OK"} << 9 << 1;
        QTest::newRow("echo, then OK") << false << false << QStringList{"ATH0", "OK"} << 9 << 1;
        QTest::newRow("silence twice") << false << false << QStringList{} << 10 << 2;
        // The carrier does drop here, but reading CD throws, so the fall cannot be seen and the
        // hang-up has to go through the escape once.
        QTest::newRow("CD unreadable") << true << true << QStringList{"OK"} << 9 << 1;
    }

    void hangUp()
    {
        QFETCH(bool, dropOnDtr);
        QFETCH(bool, cdThrows);
        QFETCH(QStringList, reply);
        QFETCH(int, state);
        QFETCH(int, escapes);
        ModemRig rig;
        QVERIFY(rig.connect());
        // Set after connecting, so that only the hang-up done by close() meets these conditions.
        rig.modem->setDropCarrierOnDtr(dropOnDtr);
        rig.port->cdThrows = cdThrows;
        std::vector<std::string> r;
        for (const QString &s : reply)
            r.push_back(s.toStdString());
        rig.modem->setHangupReply(r);
        rig.close();
        QCOMPARE(rig.state(), state);
        const auto cmds = rig.modem->commands();
        QCOMPARE(int(std::count(cmds.begin(), cmds.end(), "+++")), escapes);
        QCOMPARE(int(std::count(cmds.begin(), cmds.end(), "ATH0\r")), escapes);
        const auto calls = rig.port->calls();
        // Holds for every row: DTR is lowered first or last, but never left out, even when the
        // commands do the hang-up.
        QVERIFY(std::find(calls.begin(), calls.end(), "setDTR 0") != calls.end());
    }

    void closeWithModemModeOffReturnsAtOnce()
    {
        ModemRig rig;
        QVERIFY(rig.connect());
        uint8_t off = 0;
        rig.dev->SetDeviceParam(PARAM_MODEM_MODE, &off);
        // Ten minutes, so a close that wrongly waited for a hang-up could not pass the one-second
        // limit below.
        rig.dev->Modem().timings.closeWaitMs = 600000;
        QElapsedTimer t;
        t.start();
        rig.close();
        QVERIFY(t.elapsed() < 1000);
        QCOMPARE(rig.state(), int(ModemMachine::MODEM_STATE_CONNECTED)); // survives the close
    }

    void closeWhileAnswering()
    {
        ModemRig rig;
        rig.modem->setAnswer({});
        rig.dev->Modem().timings.answerWaitMs = 120000;
        rig.modem->ring();
        // Once a command has reached the modem, the answer wait of two minutes is under way;
        // closing earlier would not test that it can be interrupted.
        QVERIFY(waitUntil([&] { return !rig.modem->commands().empty(); }));
        QElapsedTimer t;
        t.start();
        rig.close();
        QVERIFY2(t.elapsed() < 500, qPrintable(QString::number(t.elapsed())));
    }

    void lineNoiseIsCapped()
    {
        ModemRig rig;
        // No line end among the 5000 bytes, so they can never complete a line and would pile up
        // without a limit.
        rig.port->pushRead(std::vector<uint8_t>(5000, 'A'));
        QVERIFY(waitUntil([&] { return rig.dev->Link().ModemBytesDropped() >= 4096; }));
        QVERIFY(rig.dev->RecvBuffer().Size() <= 4096);
        QVERIFY(rig.connect());
        // An exact match: none of the noise left over may end up in front of the modem's answer.
        QCOMPARE(rig.dev->Modem().LastLine(), std::string("CONNECT"));
    }

    void lightEvent()
    {
        travek_proto::LightEvent e;
        QVERIFY(!e.Wait(0));
        // Signals are counted, not merged: two of them satisfy two waits, and the third wait times
        // out.
        e.Signal();
        e.Signal();
        QVERIFY(e.Wait(0));
        QVERIFY(e.Wait(10));
        QVERIFY(!e.Wait(10));
        std::atomic<bool> stop{false};
        std::thread t([&] {
            QTest::qSleep(20);
            // Set before Wake, so the woken waiter finds its condition true; the other way round
            // it could check too early and sleep on. Wait still returns false, as no signal was
            // given.
            stop = true;
            e.Wake();
        });
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!e.Wait(10000, [&] { return stop.load(); }));
        QVERIFY(timer.elapsed() < 2000);
        t.join();
    }
};

QTEST_GUILESS_MAIN(TestCashModem)
#include "tst_cashmodem.moc"
