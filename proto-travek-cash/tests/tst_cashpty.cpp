/*
 * Drives the exported API over a pseudo-terminal, so that opening, line settings, stalls and a
 * lost line go through the real terminal layer. PtyPair runs socat and, where a test needs it, the
 * Python peer; openSerial prepares a device handle for the host end. A test checks that the pair
 * is ready, starts the peer if it needs answers, opens the device, posts, closes, and then looks
 * at what the peer or the log recorded.
 */
#include "ApiRig.h"
#include "CashWire.h"

#include <QtTest>

#include <signal.h>

using namespace cashtest;
namespace tk = testkit::cash;

namespace {

// A socat pseudo-terminal pair in a temporary folder: the library opens
// "host", the Python peer serves "peer".
struct PtyPair
{
    PtyPair()
    {
        socat.start("socat", {"-d", "-d", "pty,raw,echo=0,link=" + dir.path() + "/host",
                              "pty,raw,echo=0,link=" + dir.path() + "/peer"});
        socat.waitForStarted(5000);
        // Started is not enough: socat creates the two links a little later, so both must exist
        // before anything opens them. Tests check this flag before going on.
        ready = waitUntil([&] { return QFile::exists(host()) && QFile::exists(dir.path() + "/peer"); }, 2000);
    }
    ~PtyPair()
    {
        // The peer goes first, while its end of the line still exists.
        stopPeer();
        if (socat.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(socat.processId()), SIGTERM);
            socat.waitForFinished(3000);
        }
    }
    // True only once the peer has printed a line beginning with "ready"; that line is consumed
    // here, so stopPeer does not see it.
    bool startPeer()
    {
        peer.start("python3", {cashtest::peerScript(), "--serial", dir.path() + "/peer"});
        return peer.waitForStarted(20000) && peer.waitForReadyRead(30000) && peer.readLine().startsWith("ready");
    }
    // Ends the peer by closing its input and returns the frames it logged, as upper-case hex. A
    // peer that is not running gives an empty list, so the destructor may call this again after a
    // test has done so. Output that a test has already read is not included.
    QStringList stopPeer()
    {
        QStringList rx;
        if (peer.state() == QProcess::NotRunning)
            return rx;
        peer.closeWriteChannel();
        if (!peer.waitForFinished(10000)) {
            peer.kill();
            peer.waitForFinished(3000);
        }
        for (const QByteArray &line : peer.readAllStandardOutput().split('\n'))
            if (line.startsWith("RX "))
                rx << QString::fromLatin1(line.mid(3)).toUpper();
        return rx;
    }
    QString host() const { return dir.path() + "/host"; }

    // Declared before the processes and so destroyed after them: the folder with the links
    // outlives both.
    QTemporaryDir dir;
    QProcess socat;
    QProcess peer;
    bool ready = false;
};

// Returns a configured but unopened handle. The time-out is in seconds; the default of 1 is what
// lets the stalled sends below fail quickly.
void *openSerial(const std::string &settings, int32_t timeout = 1)
{
    void *h = W::POS_CreateDeviceHandle(1);
    W::POS_SetDeviceParam(h, 0x20001, const_cast<char *>(settings.c_str()));
    W::POS_SetDeviceParam(h, 0x20004, &timeout);
    return h;
}

} // namespace

class TestCashPty : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("socat").isEmpty())
            QSKIP("socat is not installed (scripts/install-deps.sh brings it)");
    }

    void exchangeWithPeer()
    {
        PtyPair pty;
        QVERIFY(pty.ready);
        QVERIFY(pty.startPeer());
        void *h = openSerial(pty.host().toStdString() + ",115200,8,N,1,N", 2);
        void *v = W::POS_OpenDevice(h);
        QVERIFY(v);
        // This parameter gives the port state as its return value, without a buffer: 0 while open,
        // and 8 after the close below.
        QCOMPARE(W::POS_GetDeviceParam(h, 0x2000E, nullptr), 0u);
        std::vector<std::vector<uint8_t>> expected;
        auto run = [&](uint16_t cmd, bool scrambled) {
            void *r = W::POS_CreateRequest(v, cmd);
            W::POS_PushRequestParamWord(r, 0x1010);
            W::POS_PostRequest(r, 0);
            const uint32_t waited = W::POS_WaitForRequestCompleted(r, 10000);
            // The serial is read after the wait but before the request is destroyed, since the
            // expected frame must carry it.
            tk::WireFrame w{uint16_t(scrambled ? 1 : 0), W::POS_GetRequestCommandSerial(r), cmd, {tk::Field::V(0x1010)}};
            expected.push_back(tk::encode(w, tk::Direction::HostToDevice, scrambled ? tk::Key{1, {0xA5, 0x5A}} : tk::Key()));
            const int32_t count = W::POS_GetResponseValueCount(r);
            W::POS_DestroyRequest(r);
            return std::make_pair(waited, count);
        };
        // One parameter was sent, so its echo and the peer's four leading values make 5.
        QCOMPARE(run(501, false), std::make_pair(0u, 5));
        QCOMPARE(run(900, false).first, 0u); // the peer announces its key
        QCOMPARE(run(501, true), std::make_pair(0u, 5));
        QCOMPARE(W::POS_CloseDevice(v), 0u);
        QCOMPARE(W::POS_GetDeviceParam(h, 0x2000E, nullptr), 8u);
        QCOMPARE(W::POS_DestroyDeviceHandle(h), 0u);
        const QStringList rx = pty.stopPeer();
        QCOMPARE(rx.size(), int(expected.size()));
        for (int i = 0; i < rx.size(); ++i)
            QCOMPARE(rx[i], QString::fromStdString(tk::toHex(expected[size_t(i)])).remove(' '));
    }

    // A path that does not exist and a regular file, which exists but is no terminal, must both
    // fail with error 5 and leave a handle that can still be destroyed.
    void unusablePaths()
    {
        QTemporaryDir dir;
        QFile regular(dir.path() + "/file");
        QVERIFY(regular.open(QIODevice::WriteOnly));
        regular.close();
        for (const QString &path : {dir.path() + "/missing", dir.path() + "/file"}) {
            void *h = openSerial(path.toStdString() + ",9600,8,N,1,N");
            QCOMPARE(W::POS_OpenDevice(h), nullptr);
            QCOMPARE(W::POS_GetError(h), 5u);
            QCOMPARE(W::POS_DestroyDeviceHandle(h), 0u);
        }
    }

    void flowControlOnTheLine_data()
    {
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("flag");
        QTest::newRow("R") << "R" << "crtscts";
        QTest::newRow("S") << "S" << "ixon";
    }

    void flowControlOnTheLine()
    {
        QFETCH(QString, letter);
        QFETCH(QString, flag);
        PtyPair pty;
        QVERIFY(pty.ready);
        void *h = openSerial(pty.host().toStdString() + ",115200,8,N,1," + letter.toStdString());
        void *v = W::POS_OpenDevice(h);
        QVERIFY(v);
        QProcess stty;
        stty.start("stty", {"-a", "-F", pty.host()});
        QVERIFY(stty.waitForFinished(10000));
        // stty prints a disabled flag with a leading minus, so whole words are compared: "-ixon"
        // must not pass for "ixon".
        const QStringList words = QString::fromLatin1(stty.readAllStandardOutput()).split(QRegularExpression("\\s+"));
        QVERIFY2(words.contains(flag), qPrintable(words.join(' ')));
        QCOMPARE(W::POS_CloseDevice(v), 0u);
        QCOMPARE(W::POS_DestroyDeviceHandle(h), 0u);
    }

    // Under software flow control an XOFF from the register stops the line:
    // the pending request fails after the send time-out and the close still
    // returns although the output stays stopped.
    void xoffStallsTheSend()
    {
        PtyPair pty;
        QVERIFY(pty.ready);
        QVERIFY(pty.startPeer());
        void *h = openSerial(pty.host().toStdString() + ",115200,8,N,1,S");
        void *v = W::POS_OpenDevice(h);
        QVERIFY(v);
        pty.peer.write("xoff\n");
        QByteArray said;
        QElapsedTimer w;
        w.start();
        // The peer's confirmation may arrive in pieces, so the output is collected until the full
        // line is there or ten seconds have passed.
        while (!said.contains("xoff\n") && w.elapsed() < 10000) {
            pty.peer.waitForReadyRead(100);
            said += pty.peer.readAllStandardOutput();
        }
        QVERIFY2(said.contains("xoff\n"), said.constData());
        // The byte still has to cross socat and the host's line discipline.
        QTest::qWait(500);
        void *r = W::POS_CreateRequest(v, 501);
        QElapsedTimer t;
        t.start();
        W::POS_PostRequest(r, 0);
        // A failed request also ends the wait with 0; the failure shows only in its status.
        QCOMPARE(W::POS_WaitForRequestCompleted(r, 8000), 0u);
        QCOMPARE(W::POS_GetRequestStatus(r), 65539u);
        // The lower bound shows that the send was held for about the one-second time-out and not
        // refused at once.
        QVERIFY2(t.elapsed() >= 900, qPrintable(QString::number(t.elapsed())));
        W::POS_DestroyRequest(r);
        t.restart();
        QCOMPARE(W::POS_CloseDevice(v), 0u);
        QVERIFY(t.elapsed() < 3000);
        QCOMPARE(W::POS_DestroyDeviceHandle(h), 0u);
        // No RX line means that no frame reached the peer while the line was stopped.
        QVERIFY(pty.stopPeer().isEmpty());
    }

    // The far end vanishes in mid-run: logged and retried, the pending
    // request fails after the send time-out, and the close still returns.
    void lineVanishes()
    {
        PtyPair pty;
        QVERIFY(pty.ready);
        const QString log = pty.dir.path() + "/dbg.txt";
        void *h = openSerial(pty.host().toStdString() + ",115200,8,N,1,N");
        W::POS_SetDebugLevel(h, 0x300E);
        // The name is handed over with a trailing "@", yet the file is read back below without it.
        W::POS_SetDebugFileName(h, (log + "@").toStdString());
        void *v = W::POS_OpenDevice(h);
        QVERIFY(v);
        ::kill(static_cast<pid_t>(pty.socat.processId()), SIGKILL);
        // No peer was started in this test; killing socat alone takes the line away while the
        // device is open.
        pty.socat.waitForFinished(3000);
        void *r = W::POS_CreateRequest(v, 501);
        W::POS_PostRequest(r, 0);
        QCOMPARE(W::POS_WaitForRequestCompleted(r, 8000), 0u);
        QCOMPARE(W::POS_GetRequestStatus(r), 65539u);
        W::POS_DestroyRequest(r);
        QElapsedTimer t;
        t.start();
        QCOMPARE(W::POS_CloseDevice(v), 0u);
        QVERIFY(t.elapsed() < 3000);
        QCOMPARE(W::POS_DestroyDeviceHandle(h), 0u);
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("DEVICE_RS232: Read Error "));
    }
};

QTEST_GUILESS_MAIN(TestCashPty)
#include "tst_cashpty.moc"
