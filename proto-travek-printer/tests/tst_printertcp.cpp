/*
 * Runs the printer library over TCP on the loopback address against a peer process whose first
 * output line is used as the port. The tests post requests through the wrapper's handle calls,
 * wait for them and read the reply values and statuses. After the device is closed, stopping the
 * peer yields the frames it recorded, which are decoded and checked against what was sent. One
 * test instead leaves the address out and expects the open to be refused.
 */
#include "PeerProcess.h"
#include "PrinterNumbers.h"
#include "PrinterTestUtil.h"
#include "PrinterWire.h"
#include "TravekPrinterProtocolWrapper.h"

#include <QtTest>

#include <atomic>

using namespace printertest;
using namespace travek_printer;
namespace tk = testkit::printer;
using W = TravekPrinterProtocolWrapper;

namespace {

// Gives upper-case hex, the form in which the peer's recorded frames are compared.
QString hexOf(const std::vector<uint8_t> &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size())).toHex().toUpper();
}

// Prepares a device of type 3 for the peer's port without opening it. The port is handed over as
// text, and the caller opens the device and later destroys the handle.
void *tcpDevice(const QString &port)
{
    void *d = W::POS_CreateDeviceHandle(3);
    W::POS_SetDeviceParam(d, PARAM_IP_ADDRESS, const_cast<char *>("127.0.0.1"));
    const std::string p = port.toStdString();
    W::POS_SetDeviceParam(d, PARAM_TCP_PORT, const_cast<char *>(p.c_str()));
    return d;
}

// Holds just the latest packed status: each callback overwrites the one before, so the test waits
// for a final value and not for a sequence.
std::atomic<uint32_t> g_lastStatus{0};

} // namespace

class TestPrinterTcp : public QObject
{
    Q_OBJECT

    // The whole run happens in a temporary working folder.
    TestFolder m_folder;

private slots:
    // Open, requests and their values, a status change, close; the peer saw
    // the frames the test kit builds, and the library read the peer's replies.
    void exchangeWithPeer()
    {
        TestFolder folder;
        PeerProcess peer;
        QVERIFY(peer.start({"--tcp"}, R"({"V": {"values": [["aa", "1"], ["bb", ""], ["cc", "x y"]]},
                                          "E": {"error": 7}, "X": {"err": 3}, "Q": {"rename": "q"}})"));
        void *d = tcpDevice(peer.first());
        W::POS_SetDebugLevel(d, DEBUG_CHANNEL_FRAMES | 6);
        W::POS_SetDebugFileName(d, "tcp.log");
        void *v = W::POS_OpenDevice(d);
        QVERIFY(v);

        std::vector<std::vector<uint8_t>> expected;
        // Posts without waiting, so several requests can be outstanding at once. The caller waits
        // on the returned handle and destroys it.
        auto run = [&](const std::string &command, const TextValues &params) {
            void *r = W::POS_CreateRequest(v, command);
            for (const auto &p : params)
                W::POS_PushRequestParam(r, p.first, p.second);
            W::POS_PostRequest(r, 0);
            return r;
        };
        // The order of these calls matters: the frames the peer recorded are matched by position
        // against the sent list further down.
        void *values = run("V", {{"ab", "x"}});
        void *echo = run("echo", {{"n1", "żółw"}, {"n2", ""}});
        void *error = run("E", {});
        void *err = run("X", {});
        for (void *r : {values, echo, error, err})
            QCOMPARE(W::POS_WaitForRequestCompleted(r, 10000), POS_OK);
        std::string out;
        QCOMPARE(W::POS_GetResponseValue(values, "aa", out), POS_OK);
        QCOMPARE(out, std::string("1"));
        QCOMPARE(W::POS_GetResponseValue(values, "bb", out), POS_OK);
        QCOMPARE(out, std::string(""));
        QCOMPARE(W::POS_GetResponseValue(values, "cc", out), POS_OK);
        QCOMPARE(out, std::string("x y"));
        QCOMPARE(W::POS_GetResponseValue(echo, "n1", out), POS_OK);
        QCOMPARE(out, std::string("żółw"));
        // The peer's error 7 comes back in the low part of the status: 0x430000 + 7. The err reply
        // to X gives 0x440000 + 3 in the same way, but leaves no "cm" value to read.
        QCOMPARE(W::POS_GetRequestStatus(error), 0x430007u);
        QCOMPARE(W::POS_GetResponseValue(error, "cm", out), POS_OK);
        QCOMPARE(out, std::string("E"));
        QCOMPARE(W::POS_GetRequestStatus(err), 0x440003u);
        QCOMPARE(W::POS_GetResponseValue(err, "cm", out), POS_ERR_BAD_PARAM);
        // A reply naming another command leaves the request waiting.
        void *renamed = run("Q", {});
        // The short wait is meant to run out. The request stays unanswered until it is destroyed
        // with the others below.
        QCOMPARE(W::POS_WaitForRequestCompleted(renamed, 300), POS_ERR_TIMEOUT);

        // A status change reaches the callback: polling every second.
        TravekPrinterStatusCallback cb = [](uint32_t packed, void *) { g_lastStatus = packed; };
        uint32_t mode = SIGNAL_CALLBACK;
        int32_t period = 1;
        QCOMPARE(W::POS_SetDeviceParam(d, PARAM_SIGNAL_CALLBACK, &cb), POS_OK);
        QCOMPARE(W::POS_SetDeviceParam(d, PARAM_SIGNAL_MODE, &mode), POS_OK);
        // The period goes in through the view handle, the signal settings through the device
        // handle; the test expects both to be accepted.
        QCOMPARE(W::POS_SetDeviceParam(v, PARAM_POLLING_PERIOD, &period), POS_OK);
        peer.write("pr 4\nds 2\n");
        // Both statuses must have been polled for this to hold: 2 x 65536 + 4 = 131076. A callback
        // that comes between the two carries another value, which the loop passes over.
        QTRY_COMPARE_WITH_TIMEOUT(g_lastStatus.load(), 2u * 65536u + 4u, 15000);

        for (void *r : {values, echo, error, err, renamed})
            QCOMPARE(W::POS_DestroyRequest(r), POS_OK);
        QCOMPARE(W::POS_CloseDevice(v), POS_OK);
        QCOMPARE(W::POS_DestroyDeviceHandle(d), POS_OK);

        const QStringList rx = peer.stop();
        QStringList callers;
        for (const QString &hex : rx) {
            const tk::DecodedText f = tk::decode(fromHex(hex.toLatin1()));
            QVERIFY(f.crcOk);
            // Commands starting with "!" are the library's own status polls. They fall between the
            // callers' frames at moments the test cannot predict, so they are set aside and only
            // the rest is checked by position.
            if (f.frame.command[0] != '!')
                callers << hex;
            else
                QVERIFY(f.frame.command == "!sdev" || f.frame.command == "!sprn");
        }
        // One frame for each run() call: V, echo, E, X and Q. The unanswered Q was still sent, so
        // it counts.
        QCOMPARE(callers.size(), 5);
        const std::vector<std::pair<std::string, TextValues>> sent = {
            {"V", {{"ab", "x"}}}, {"echo", {{"n1", "żółw"}, {"n2", ""}}}, {"E", {}}, {"X", {}}, {"Q", {}}};
        for (int i = 0; i < 5; ++i) {
            const tk::DecodedText f = tk::decode(fromHex(callers[i].toLatin1()));
            // The expected frame borrows its token from the received one, as the test does not
            // know it beforehand; command and fields come from the sent list.
            const tk::TextFrame want{sent[size_t(i)].first, f.frame.token, 0, sent[size_t(i)].second};
            QCOMPARE(callers[i], hexOf(tk::encode(want)));
        }
        const QByteArray log = readAll(dated("tcp.log"));
        QVERIFY(log.contains("FRAME Sent: "));
        QVERIFY(log.contains("FRAME Received : "));
        QVERIFY(log.contains("$$O 0000 02 "));
    }

    // Without an address the device would reach the project default, which a
    // test run refuses: the open fails with 1 and the debug file says why.
    void openWithoutAddressRefused()
    {
        TestFolder folder;
        void *d = W::POS_CreateDeviceHandle(3);
        W::POS_SetDebugLevel(d, DEBUG_CHANNEL_ETHER | 8);
        W::POS_SetDebugFileName(d, "refused.log");
        QCOMPARE(W::POS_OpenDevice(d), nullptr);
        QCOMPARE(W::POS_GetError(d), 1u);
        QCOMPARE(W::POS_DestroyDeviceHandle(d), POS_OK);
        QVERIFY(readAll(dated("refused.log")).contains("destination outside loopback refused: TRAVEK_PROTO_LOOPBACK_ONLY"));
    }

    // Requirement 6: two values of 65535 bytes reach the printer whole.
    void largeRequestWhole()
    {
        TestFolder folder;
        PeerProcess peer;
        QVERIFY(peer.start({"--tcp"}, R"({"BIG": {"values": [["ok", "1"]]}})"));
        void *d = tcpDevice(peer.first());
        void *v = W::POS_OpenDevice(d);
        QVERIFY(v);
        // 65535 is the largest number that 16 bits can hold.
        const std::string a(65535, 'a'), b(65535, 'b');
        void *r = W::POS_CreateRequest(v, "BIG");
        QCOMPARE(W::POS_PushRequestParam(r, "AA", a), POS_OK);
        QCOMPARE(W::POS_PushRequestParam(r, "BB", b), POS_OK);
        QCOMPARE(W::POS_PostRequest(r, 0), POS_OK);
        QCOMPARE(W::POS_WaitForRequestCompleted(r, 15000), POS_OK);
        QCOMPARE(W::POS_GetRequestStatus(r), POS_OK);
        W::POS_DestroyRequest(r);
        W::POS_CloseDevice(v);
        W::POS_DestroyDeviceHandle(d);
        const QStringList rx = peer.stop();
        // Any status poll during the run would be recorded as a second frame; the test leaves the
        // polling period alone, so none is expected in so short an exchange.
        QCOMPARE(rx.size(), 1);
        const std::vector<uint8_t> frame = fromHex(rx[0].toLatin1());
        // Each value takes 3 bytes besides its own 65535, and the rest of the frame takes 17: 2 x
        // 65538 + 17 = 131093.
        QCOMPARE(frame.size(), size_t(1 + 3 + 6 + 2 * (3 + 65535) + 1 + 5 + 1));
        const tk::DecodedText f = tk::decode(frame);
        QVERIFY(f.crcOk);
        QCOMPARE(f.frame.fields, (TextValues{{"AA", a}, {"BB", b}}));
    }
};

QTEST_GUILESS_MAIN(TestPrinterTcp)
#include "tst_printertcp.moc"
