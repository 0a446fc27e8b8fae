/*
 * Tests the serial device class directly, with a fake port that records calls, takes injected
 * failures and lets a test supply the bytes to be read. SerialRig owns the device and keeps a
 * pointer to the port inside it. A test usually prepares the port, passes a settings text, opens a
 * view and then compares the recorded calls or the error code. Where answers are needed, the
 * port's write hook feeds an emulator whose output is pushed back as input.
 */
#include "CashEmulator.h"
#include "CashNumbers.h"
#include "CashTestUtil.h"
#include "FakeSerialPort.h"
#include "POS_DeviceView.h"
#include "POS_RS232Device.h"
#include "POS_Request.h"
#include "SerialSettings.h"

#include <QtTest>

using namespace travek_cash;
using travek_proto::testsupport::FakeSerialPort;
using cashtest::waitUntil;
namespace tk = testkit::cash;

namespace {

struct SerialRig
{
    SerialRig()
    {
        auto p = std::make_unique<FakeSerialPort>();
        // The pointer is taken before ownership moves to the device. It stays usable only as long
        // as the device lives.
        port = p.get();
        dev = std::make_unique<POS_RS232Device>(std::move(p));
    }
    ~SerialRig()
    {
        // The view is null if open failed or was never called, and then there is nothing to close.
        // Otherwise it is closed on the device before it is deleted, while the device still
        // exists.
        if (view) {
            dev->closeMe(view);
            delete view;
        }
    }
    void settings(const std::string &text) { dev->SetDeviceParam(PARAM_SERIAL_SETTINGS, const_cast<char *>(text.c_str())); }
    bool open()
    {
        view = dev->OpenDevice();
        return view != nullptr;
    }
    // Calls from the first configuration call on.
    QStringList configCalls() const
    {
        QStringList out;
        // Close calls are left out, so the lists in settings_data hold only configuration and
        // opening; configurationFailures needs the close and reads the raw list.
        for (const auto &c : port->calls())
            if (c != "close")
                out << QString::fromStdString(c);
        return out;
    }

    FakeSerialPort *port = nullptr;
    std::unique_ptr<POS_RS232Device> dev;
    POS_DeviceView *view = nullptr;
};

} // namespace

class TestCashRs232 : public QObject
{
    Q_OBJECT

private slots:
    // COM names count from 1 and ttyS from 0, so COM12 becomes /dev/ttyS11, in either letter case.
    // COM0 has no counterpart and is treated like any other name under /dev. An absolute path and
    // an empty name are left alone.
    void portPath_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("path");
        QTest::newRow("COM1") << "COM1" << "/dev/ttyS0";
        QTest::newRow("com12") << "com12" << "/dev/ttyS11";
        QTest::newRow("COM0") << "COM0" << "/dev/COM0";
        QTest::newRow("ttyUSB0") << "ttyUSB0" << "/dev/ttyUSB0";
        QTest::newRow("path") << "/tmp/x/host" << "/tmp/x/host";
        QTest::newRow("empty") << "" << "";
    }

    void portPath()
    {
        QFETCH(QString, field);
        QFETCH(QString, path);
        QCOMPARE(QString::fromStdString(travek_proto::SerialPortPath(field.toStdString())), path);
    }

    // The last argument drops empty parts: "a,,b," gives four parts without it and two with it.
    // Empty text still yields one empty part, and an empty separator leaves the text whole.
    void splitString()
    {
        std::vector<std::string> out;
        travek_proto::SplitString("a,,b,", out, ",", false);
        QCOMPARE(out, (std::vector<std::string>{"a", "", "b", ""}));
        out.clear();
        travek_proto::SplitString("a,,b,", out, ",", true);
        QCOMPARE(out, (std::vector<std::string>{"a", "b"}));
        out.clear();
        travek_proto::SplitString("", out, ",", false);
        QCOMPARE(out, (std::vector<std::string>{""}));
        out.clear();
        travek_proto::SplitString("a,b", out, "", false);
        QCOMPARE(out, (std::vector<std::string>{"a,b"}));
    }

    void settings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("modem");
        QTest::addColumn<uint>("error");
        QTest::addColumn<QStringList>("calls");
        // The same time-outs are expected in each row that reaches the port.
        const QString t = "setTimeout 5,10,1,10,1";
        // The order of fields is port, baud rate, data bits, parity, stop bits, handshake. Parity
        // reaches the port as a number: N is 0, O is 1 and E is 2.
        QTest::newRow("COM3 7E2 N") << "COM3,115200,7,E,2,N" << false << 0u
                                    << QStringList{"setBaudrate 115200", "setBytesize 7", "setParity 2", "setStopbits 2",
                                                   "setFlowcontrol none", "setPort /dev/ttyS2", t, "open", "setDTR 1"};
        // A bad field is found before the port is touched, hence the empty call list; each kind of
        // field has its own error code.
        QTest::newRow("bad parity") << "COM1,9600,8,X,1,H" << false << 16u << QStringList{};
        QTest::newRow("bad stop bits") << "COM1,9600,8,N,3,H" << false << 17u << QStringList{};
        QTest::newRow("two-char data bits") << "COM1,9600,88,N,1,H" << false << 15u << QStringList{};
        QTest::newRow("bad handshake") << "COM1,9600,8,N,1,Q" << false << 18u << QStringList{};
        // One and a half stop bits are passed on as 3. Only the exact text "1.5" counts, so "1.50"
        // in the next row is refused.
        QTest::newRow("1.5 stop bits") << "COM1,9600,8,N,1.5,H" << false << 0u
                                       << QStringList{"setBaudrate 9600", "setBytesize 8", "setParity 0", "setStopbits 3",
                                                      "setFlowcontrol hardware", "setPort /dev/ttyS0", t, "open", "setDTR 1"};
        QTest::newRow("1.50 stop bits") << "COM1,9600,8,N,1.50,H" << false << 17u << QStringList{};
        // Fields left off the end fall back to 8 data bits, no parity, 1 stop bit and hardware
        // flow control.
        QTest::newRow("defaults") << "COM1,9600" << false << 0u
                                  << QStringList{"setBaudrate 9600", "setBytesize 8", "setParity 0", "setStopbits 1",
                                                 "setFlowcontrol hardware", "setPort /dev/ttyS0", t, "open", "setDTR 1"};
        // A baud field that is present but empty becomes 0; the default of 38400 applies only when
        // the whole text is empty.
        QTest::newRow("empty baud") << "COM1,,8,N,1,H" << false << 0u
                                    << QStringList{"setBaudrate 0", "setBytesize 8", "setParity 0", "setStopbits 1",
                                                   "setFlowcontrol hardware", "setPort /dev/ttyS0", t, "open", "setDTR 1"};
        // X would be error 18 without modem mode; with it the letter is not looked at and hardware
        // flow control is used.
        QTest::newRow("modem ignores handshake") << "COM1,9600,8,N,1,X" << true << 0u
                                                 << QStringList{"setBaudrate 9600", "setBytesize 8", "setParity 0",
                                                                "setStopbits 1", "setFlowcontrol hardware",
                                                                "setPort /dev/ttyS0", t, "open", "setDTR 1"};
        // The defaults are applied and the open is tried with an empty path. It fails with 5, so
        // the DTR call is missing at the end.
        QTest::newRow("empty text") << "" << false << 5u
                                    << QStringList{"setBaudrate 38400", "setBytesize 8", "setParity 0", "setStopbits 1",
                                                   "setFlowcontrol hardware", "setPort ", t, "open"};
        QTest::newRow("path") << "/tmp/d/host,115200,8,N,1,N" << false << 0u
                              << QStringList{"setBaudrate 115200", "setBytesize 8", "setParity 0", "setStopbits 1",
                                             "setFlowcontrol none", "setPort /tmp/d/host", t, "open", "setDTR 1"};
        QTest::newRow("ttyUSB0 software") << "ttyUSB0,9600,8,N,1,S" << false << 0u
                                          << QStringList{"setBaudrate 9600", "setBytesize 8", "setParity 0",
                                                         "setStopbits 1", "setFlowcontrol software", "setPort /dev/ttyUSB0",
                                                         t, "open", "setDTR 1"};
        // For the port, D means no flow control at all.
        QTest::newRow("DTR/DSR") << "COM2,9600,8,O,1,D" << false << 0u
                                 << QStringList{"setBaudrate 9600", "setBytesize 8", "setParity 1", "setStopbits 1",
                                                "setFlowcontrol none", "setPort /dev/ttyS1", t, "open", "setDTR 1"};
    }

    void settings()
    {
        QFETCH(QString, text);
        QFETCH(bool, modem);
        QFETCH(uint, error);
        QFETCH(QStringList, calls);
        SerialRig rig;
        uint8_t m = modem ? 1 : 0;
        rig.dev->SetDeviceParam(PARAM_MODEM_MODE, &m);
        rig.settings(text.toStdString());
        QCOMPARE(rig.open(), error == 0);
        QCOMPARE(rig.dev->TakeError(), uint32_t(error));
        // The DTR call may come after open has returned, so it is waited for before the whole list
        // is compared in order.
        if (error == 0)
            QVERIFY(waitUntil([&] { return rig.configCalls().contains("setDTR 1"); }));
        QCOMPARE(rig.configCalls(), calls);
    }

    // Each configuration call fails in turn. Whichever it is, the error is 11 and the port is
    // closed last.
    void configurationFailures_data()
    {
        QTest::addColumn<QString>("call");
        for (const char *c : {"setBaudrate", "setBytesize", "setParity", "setStopbits", "setFlowcontrol", "setPort"})
            QTest::newRow(c) << c;
    }

    void configurationFailures()
    {
        QFETCH(QString, call);
        SerialRig rig;
        rig.port->setThrowOn(call.toStdString());
        rig.settings("COM1,9600,8,N,1,N");
        QVERIFY(!rig.open());
        QCOMPARE(rig.dev->TakeError(), 11u);
        QCOMPARE(QString::fromStdString(rig.port->calls().back()), QString("close"));
    }

    void openFailures()
    {
        SerialRig rig;
        rig.port->setOpenFailure(FakeSerialPort::Fail::IO);
        QVERIFY(!rig.open());
        QCOMPARE(rig.dev->TakeError(), 5u);
        // The same device is opened again after a failure; both kinds of exception end up as error
        // 5.
        rig.port->setOpenFailure(FakeSerialPort::Fail::Serial);
        QVERIFY(!rig.open());
        QCOMPARE(rig.dev->TakeError(), 5u);
    }

    // A write that gets nowhere or throws is tried until the send time-out and then gives 65539. A
    // port that is not open is reported as 8.
    void sendBuffer_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<uint>("code");
        QTest::newRow("no progress") << int(FakeSerialPort::WriteMode::NoProgress) << 65539u;
        QTest::newRow("IOException") << int(FakeSerialPort::WriteMode::ThrowIO) << 65539u;
        QTest::newRow("SerialException") << int(FakeSerialPort::WriteMode::ThrowSerial) << 65539u;
        QTest::newRow("std::exception") << int(FakeSerialPort::WriteMode::ThrowStd) << 65539u;
        QTest::newRow("port not open") << int(FakeSerialPort::WriteMode::ThrowNotOpen) << 8u;
    }

    void sendBuffer()
    {
        QFETCH(int, mode);
        QFETCH(uint, code);
        SerialRig rig;
        int32_t one = 1;
        rig.dev->SetDeviceParam(PARAM_SEND_TIMEOUT, &one);
        // An empty buffer is refused as such, with a code of its own.
        QCOMPARE(rig.dev->Link().SendBuffer(nullptr, 0), 65538u);
        rig.port->setWriteMode(static_cast<FakeSerialPort::WriteMode>(mode));
        const uint8_t bytes[] = {1, 2, 3};
        QElapsedTimer t;
        t.start();
        // The link is called directly on a device that was never opened.
        QCOMPARE(rig.dev->Link().SendBuffer(bytes, sizeof bytes), uint32_t(code));
        if (code == 65539u) {
            // The lower bound shows that exceptions too are retried for the full second and do not
            // end the send at once.
            QVERIFY(t.elapsed() >= 1000);
            QVERIFY(t.elapsed() < 2500);
        }
    }

    // With DSR gating a write waits while DSR is low.
    void dsrHoldsWrites()
    {
        SerialRig rig;
        tk::Emulator emu;
        // Whatever the device writes goes to the emulator, and its answer comes back in chunks as
        // input from the port.
        rig.port->setOnWrite([&](const std::vector<uint8_t> &b) {
            for (const auto &c : emu.feed(b.data(), b.size()))
                rig.port->pushRead(c);
        });
        // Low before the open, so that no write can slip through first; the H in the settings
        // below selects the gating.
        rig.port->dsr = false;
        rig.settings("COM1,9600,8,N,1,H");
        QVERIFY(rig.open());
        POS_Request *r = new POS_Request(rig.view, 501, rig.dev->NextToken());
        rig.dev->PostRequest(r, 0);
        QTest::qWait(200);
        // After 200 ms nothing may have been written, although the request is posted.
        QVERIFY(rig.port->written().empty());
        rig.port->dsr = true;
        QVERIFY(r->Latch().Wait(30000));
        QCOMPARE(r->State(), REQUEST_COMPLETED);
        // The test owns the request and takes it off the device before deleting it.
        rig.dev->RemoveMe(r);
        delete r;
    }

    // Close while the receiver holds half a reply frame and the sender is
    // stuck in a write that makes no progress: the stop must cut the send
    // short (the time-out is far away) and leave both threads cleanly.
    void closeMidFrameAndMidSend()
    {
        SerialRig rig;
        int32_t tenSeconds = 10;
        rig.dev->SetDeviceParam(PARAM_SEND_TIMEOUT, &tenSeconds);
        rig.settings("COM1,115200,8,N,1,N");
        QVERIFY(rig.open());
        const std::vector<uint8_t> reply = tk::encode(tk::WireFrame{0, 0x77, 501, {tk::Field::V(0x1010)}},
                                                      tk::Direction::DeviceToHost);
        // Only the first half of the frame is delivered, so the receiver is left waiting for the
        // rest.
        rig.port->pushRead(std::vector<uint8_t>(reply.begin(), reply.begin() + reply.size() / 2));
        rig.port->setWriteMode(FakeSerialPort::WriteMode::NoProgress);
        POS_Request *r = new POS_Request(rig.view, 501, rig.dev->NextToken());
        rig.dev->PostRequest(r, 0);
        QTest::qWait(300);
        // The pause lets the sender reach its write. If the request were finished by now, the
        // close below would not be tested against a stuck send.
        QCOMPARE(r->State() == REQUEST_COMPLETED || r->State() == REQUEST_COMPLETED_ERROR, false);
        QElapsedTimer t;
        t.start();
        QVERIFY(rig.dev->closeMe(rig.view));
        // Well below the ten-second send time-out, so the close cannot simply have waited for it.
        QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(rig.port->written().empty());
        rig.dev->RemoveMe(r);
        delete r;
    }

    void framesAndLongCommand()
    {
        SerialRig rig;
        tk::Emulator emu;
        // Command 16 is accepted but never completed, which keeps it in the accepted state for the
        // checks below.
        emu.on(16, [](const tk::WireFrame &req) { return std::vector<tk::Reply>{tk::Reply::accept(req)}; });
        rig.port->setOnWrite([&](const std::vector<uint8_t> &b) {
            for (const auto &c : emu.feed(b.data(), b.size()))
                rig.port->pushRead(c);
        });
        rig.settings("COM1,115200,8,N,1,N");
        QVERIFY(rig.open());
        POS_Request *r = new POS_Request(rig.view, 501, rig.dev->NextToken());
        rig.dev->PostRequest(r, 0);
        QVERIFY(r->Latch().Wait(30000));
        POS_Request *lc = new POS_Request(rig.view, 16, rig.dev->NextToken());
        rig.dev->PostRequest(lc, 0);
        QVERIFY(waitUntil([&] { return lc->State() == REQUEST_ACCEPTED; }));
        // The serial transport leaves the busy flags to the engine.
        QVERIFY(rig.dev->Ready());
        // Must hold although command 16 is still accepted and unfinished at this point.
        QVERIFY(!rig.dev->LongCommandExecuting());
        for (POS_Request *q : {r, lc}) {
            rig.dev->RemoveMe(q);
            delete q;
        }
    }

    void parameters()
    {
        SerialRig rig;
        // The state is the return value, so null is allowed here: 8 before opening, 0 while open
        // and 8 again after closing.
        QCOMPARE(rig.dev->GetDeviceParam(PARAM_PORT_STATE, nullptr), 8u);
        rig.settings("COM1,9600,8,N,1,N");
        // Letters are stored in upper case, but only plain ASCII ones: the byte E9 comes back
        // unchanged. The escape ends before z, which is not a hex digit.
        char init[] = "at&f\xE9z";
        QCOMPARE(rig.dev->SetDeviceParam(PARAM_MODEM_INIT, init), 0u);
        char buf[256] = {};
        QCOMPARE(rig.dev->GetDeviceParam(PARAM_MODEM_INIT, buf), 0u);
        QCOMPARE(std::string(buf), std::string("AT&F\xE9Z"));
        // 255 characters are the most a dial string may have; with the closing zero they just fill
        // the 256-byte buffer.
        const std::string ok(255, 'd');
        const std::string tooLong(256, 'd');
        QCOMPARE(rig.dev->SetDeviceParam(PARAM_MODEM_DIAL, const_cast<char *>(ok.c_str())), 0u);
        QCOMPARE(rig.dev->GetDeviceParam(PARAM_MODEM_DIAL, buf), 0u);
        QCOMPARE(std::string(buf), std::string(255, 'D'));
        QCOMPARE(rig.dev->SetDeviceParam(PARAM_MODEM_DIAL, const_cast<char *>(tooLong.c_str())), 65794u);
        QCOMPARE(rig.dev->SetDeviceParam(PARAM_SERIAL_SETTINGS, nullptr), 65795u);
        // Unlike the port state, this value is written through the pointer, so null gives 65795.
        QCOMPARE(rig.dev->GetDeviceParam(PARAM_MODEM_MODE, nullptr), 65795u);
        // Preset to 9 so that the 0 read back must have been written by the call.
        uint8_t mode = 9;
        QCOMPARE(rig.dev->GetDeviceParam(PARAM_MODEM_MODE, &mode), 0u);
        QCOMPARE(mode, uint8_t(0));
        // Also shows that the refused null above left the earlier settings in place.
        QCOMPARE(rig.dev->GetDeviceParam(PARAM_SERIAL_SETTINGS, buf), 0u);
        QCOMPARE(std::string(buf), std::string("COM1,9600,8,N,1,N"));
        QVERIFY(rig.open());
        QCOMPARE(rig.dev->GetDeviceParam(PARAM_PORT_STATE, nullptr), 0u);
        rig.dev->closeMe(rig.view);
        delete rig.view;
        // Cleared because the view is already closed and deleted; the rig's destructor would
        // otherwise do both again.
        rig.view = nullptr;
        QCOMPARE(rig.dev->GetDeviceParam(PARAM_PORT_STATE, nullptr), 8u);
    }
};

QTEST_GUILESS_MAIN(TestCashRs232)
#include "tst_cashrs232.moc"
