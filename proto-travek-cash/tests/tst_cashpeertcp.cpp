/*
 * Sends three requests through the exported API to a Python process over TCP and compares what
 * both ends saw. The peer's first output line gives the port, so it is read before the device is
 * opened. For each request the frame it should produce is encoded and kept in order. After the
 * device is closed and the peer has exited, its RX lines are matched one by one with that list.
 */
#include "ApiRig.h"
#include "CashWire.h"

#include <QtTest>

using namespace cashtest;
namespace tk = testkit::cash;

// The exported API against a cash register played by the independent Python
// codec over TCP: the frames it received must be the test kit's encoding of
// the same requests.
class TestCashPeerTcp : public QObject
{
    Q_OBJECT

private slots:
    void exchange()
    {
        QProcess peer;
        peer.start("python3", {cashtest::peerScript(), "--tcp"});
        QVERIFY(peer.waitForStarted(20000));
        QVERIFY(peer.waitForReadyRead(30000));
        const std::string port = peer.readLine().trimmed().toStdString();
        QVERIFY(!port.empty());

        void *h = W::POS_CreateDeviceHandle(3);
        W::POS_SetDeviceParam(h, 0x20005, const_cast<char *>("127.0.0.1"));
        W::POS_SetDeviceParam(h, 0x20006, const_cast<char *>(port.c_str()));
        void *v = W::POS_OpenDevice(h);
        QVERIFY(v);

        std::vector<std::vector<uint8_t>> expected;
        auto run = [&](uint16_t cmd, bool withValue, bool scrambled) {
            void *r = W::POS_CreateRequest(v, cmd);
            tk::WireFrame w{uint16_t(scrambled ? 1 : 0), 0, cmd, {}};
            if (withValue) {
                W::POS_PushRequestParamByte(r, 0x10);
                W::POS_PushRequestParamCurrency(r, "-12,34");
                W::POS_PushRequestParamString(r, "zaż");
                // The text "-12,34" is expected on the wire as the whole number -1234.
                w.fields = {tk::Field::B(0x10), tk::Field::K(-1234), tk::Field::S("zaż")};
            }
            W::POS_PostRequest(r, 0);
            const uint32_t waited = W::POS_WaitForRequestCompleted(r, 10000);
            // The library assigns the serial, so the 0 set above is replaced before the frame is
            // encoded.
            w.token = W::POS_GetRequestCommandSerial(r);
            expected.push_back(tk::encode(w, tk::Direction::HostToDevice,
                                          scrambled ? tk::Key{1, {0xA5, 0x5A}} : tk::Key()));
            const uint32_t status = W::POS_GetRequestStatus(r);
            const int32_t count = W::POS_GetResponseValueCount(r);
            std::string text;
            if (withValue) {
                uint32_t n;
                // Values come off in order, so the four leading ones go first. With the echoes of
                // B, K and S they make the 7 values checked below; the echoed S stays unread.
                for (int i = 0; i < 3; ++i) // B 1, V 2, L 3
                    W::POS_PopResponseValueInteger(r, n);
                W::POS_PopResponseValueString(r, text);  // S "X"
                W::POS_PopResponseValueInteger(r, n);    // the B echoed back
                W::POS_PopResponseValueString(r, text);  // the K echoed back
            }
            W::POS_DestroyRequest(r);
            return std::make_tuple(waited, status, count, text);
        };
        const auto plain = run(501, true, false);
        QCOMPARE(std::get<0>(plain), 0u);
        QCOMPARE(std::get<1>(plain), 0u);
        QCOMPARE(std::get<2>(plain), 7);
        QCOMPARE(std::get<3>(plain), std::string("-12,34"));
        QCOMPARE(std::get<0>(run(900, false, false)), 0u); // the peer announces its key
        // Has to follow the 900 request: the same command is now expected with 1 in the first
        // header field and encoded with key 1.
        const auto scrambled = run(501, true, true);
        QCOMPARE(std::get<0>(scrambled), 0u);
        QCOMPARE(std::get<2>(scrambled), 7);
        QCOMPARE(std::get<3>(scrambled), std::string("-12,34"));

        QCOMPARE(W::POS_CloseDevice(v), 0u);
        QCOMPARE(W::POS_DestroyDeviceHandle(h), 0u);
        // The peer ends when its input closes, and only then is its output complete.
        peer.closeWriteChannel();
        QVERIFY(peer.waitForFinished(30000));
        QStringList rx;
        for (const QByteArray &line : peer.readAllStandardOutput().split('\n'))
            if (line.startsWith("RX "))
                rx << QString::fromLatin1(line.mid(3)).toUpper();
        QCOMPARE(rx.size(), int(expected.size()));
        for (int i = 0; i < rx.size(); ++i)
            QCOMPARE(rx[i], hexOf(expected[size_t(i)]).remove(' '));
    }

private:
    static QString hexOf(const std::vector<uint8_t> &b) { return QString::fromStdString(tk::toHex(b)); }
};

QTEST_GUILESS_MAIN(TestCashPeerTcp)
#include "tst_cashpeertcp.moc"
