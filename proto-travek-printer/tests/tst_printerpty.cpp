/*
 * Exercises the printer library's serial transport end to end: socat joins two pseudo-terminals,
 * the library opens one and a peer process answers on the other. One request goes out and its
 * reply value is read back, while status polling runs beside it and reports through a callback
 * into a shared atomic. Once the device is closed, the frames the peer recorded are checked
 * against what the test kit encodes.
 */
#include "PeerProcess.h"
#include "PrinterNumbers.h"
#include "PrinterTestUtil.h"
#include "PrinterWire.h"
#include "TravekPrinterProtocolWrapper.h"

#include <QStandardPaths>
#include <QtTest>

#include <signal.h>

#include <atomic>

using namespace printertest;
using namespace travek_printer;
namespace tk = testkit::printer;
using W = TravekPrinterProtocolWrapper;

namespace {
// The callback captures nothing and ignores its user pointer, so it leaves the packed status here
// for the test's polling loop to read.
std::atomic<uint32_t> g_status{0};
}

class TestPrinterPty : public QObject
{
    Q_OBJECT

    // The whole run happens in a temporary working folder.
    TestFolder m_folder;

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips the test functions of the whole class.
        if (QStandardPaths::findExecutable("socat").isEmpty())
            QSKIP("socat is not installed (scripts/install-deps.sh brings it)");
    }

    // One request and one status poll over a socat pseudo-terminal pair: the
    // library opens "host", the Python printer serves "peer".
    void requestAndStatusPoll()
    {
        TestFolder folder;
        QProcess socat;
        socat.start("socat", {"-d", "-d", "pty,raw,echo=0,link=" + folder.file("host"),
                              "pty,raw,echo=0,link=" + folder.file("peer")});
        QVERIFY(socat.waitForStarted(5000));
        // A started socat has not necessarily made its links yet, and both ends must exist before
        // the peer and the library open them.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder.file("host")) && QFile::exists(folder.file("peer")), 5000);
        {
            // The inner scope destroys the peer before socat is ended, so the pseudo-terminals
            // outlast their user.
            PeerProcess peer;
            QVERIFY(peer.start({"--serial", folder.file("peer")}, R"({"C": {"values": [["aa", "serial"]]}})"));
            QCOMPARE(peer.first(), QString("ready"));
            // The statuses are set before the device is opened, so polling finds them in place.
            peer.write("ds 3\npr 9\n");
            QVERIFY(peer.waitFor("status pr"));

            void *d = W::POS_CreateDeviceHandle(1);
            const std::string settings = folder.file("host").toStdString() + ",115200,8,N,1,N";
            QCOMPARE(W::POS_SetDeviceParam(d, PARAM_SERIAL_SETTINGS, const_cast<char *>(settings.c_str())), POS_OK);
            int32_t timeout = 2, period = 1;
            QCOMPARE(W::POS_SetDeviceParam(d, PARAM_SEND_TIMEOUT, &timeout), POS_OK);
            QCOMPARE(W::POS_SetDeviceParam(d, PARAM_POLLING_PERIOD, &period), POS_OK);
            TravekPrinterStatusCallback cb = [](uint32_t packed, void *) { g_status = packed; };
            uint32_t mode = SIGNAL_CALLBACK;
            W::POS_SetDeviceParam(d, PARAM_SIGNAL_CALLBACK, &cb);
            W::POS_SetDeviceParam(d, PARAM_SIGNAL_MODE, &mode);
            void *v = W::POS_OpenDevice(d);
            QVERIFY(v);
            void *r = W::POS_CreateRequest(v, "C");
            W::POS_PushRequestParam(r, "ab", "1");
            QCOMPARE(W::POS_PostRequest(r, 0), POS_OK);
            QCOMPARE(W::POS_WaitForRequestCompleted(r, 10000), POS_OK);
            std::string out;
            QCOMPARE(W::POS_GetResponseValue(r, "aa", out), POS_OK);
            QCOMPARE(out, std::string("serial"));
            // The device status is multiplied by 65536 and the printer status added: 3 and 9 give
            // 196608 + 9 = 196617. Earlier callbacks may carry other values; the loop waits until
            // both parts are in.
            QTRY_COMPARE_WITH_TIMEOUT(g_status.load(), 3u * 65536u + 9u, 15000);
            W::POS_DestroyRequest(r);
            QCOMPARE(W::POS_CloseDevice(v), POS_OK);
            QCOMPARE(W::POS_DestroyDeviceHandle(d), POS_OK);

            const QStringList rx = peer.stop();
            QVERIFY(rx.size() >= 3);
            const tk::DecodedText got = tk::decode(fromHex(rx[0].toLatin1()));
            QVERIFY(got.crcOk);
            // The token is taken from the received frame because the test does not choose it. The
            // other parts are fixed here, so the whole frame can be compared byte for byte.
            const tk::TextFrame want{"C", got.frame.token, 0, {{"ab", "1"}}};
            const std::vector<uint8_t> expected = tk::encode(want);
            QCOMPARE(rx[0], QByteArray(reinterpret_cast<const char *>(expected.data()), int(expected.size())).toHex().toUpper());
            // The recordings are hex text, so the command names are searched for as hex too.
            // Joining with a space keeps a match from spanning two frames.
            QVERIFY(rx.join(' ').contains(QByteArray("!sdev").toHex().toUpper()));
            QVERIFY(rx.join(' ').contains(QByteArray("!sprn").toHex().toUpper()));
        }
        ::kill(static_cast<pid_t>(socat.processId()), SIGTERM);
        socat.waitForFinished(3000);
    }
};

QTEST_GUILESS_MAIN(TestPrinterPty)
#include "tst_printerpty.moc"
