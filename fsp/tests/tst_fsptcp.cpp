// FSP inside cash-register frames (kind 3) and printer text frames (kind 1)
// over TCP: chunks, tokens, broken and hostile frames, the bounds on time and
// memory, and whole reads identical to UDP, also through an independent proxy.
#include "FspRig.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

using testkit::DeviceSimulator;
using testkit::SimFault;
using testkit::SimOptions;
using namespace fsprig;
using Front = DeviceSimulator::Front;

// Qt Test keeps table values in QVariant, which needs this declaration before the enum can be a
// column type.
Q_DECLARE_METATYPE(Front)

namespace {

// Both maps are sorted by path, so two listings compare equal whatever order the entries arrived
// in.
struct Listing
{
    QMap<QString, QString> entries; // path -> "type size time"
    QMap<QString, QByteArray> files;
};

// Walks the tree depth first. Type 2 is a directory and is entered, and anything else is
// downloaded. QCOMPARE returns from the current call alone, so after a failure deeper down the
// outer levels carry on, but the test still counts as failed.
void readAll(FSPSession &s, const QString &dir, Listing &out, bool stream)
{
    std::vector<FSPEntry> entries;
    QCOMPARE(s.fsp_get_dirlisting(dir, entries), 0);
    for (const FSPEntry &e : entries) {
        // The root is the empty string and gets no slash, so paths read FMEM and then
        // FMEM/RECIDX.DAT.
        const QString path = dir.isEmpty() ? e.name() : dir + "/" + e.name();
        out.entries.insert(path, QString("%1 %2 %3").arg(e.type()).arg(e.size()).arg(e.rawTime()));
        if (e.type() == 2) {
            readAll(s, path, out, stream);
        } else {
            QByteArray got;
            QBuffer buffer(&got);
            buffer.open(QIODevice::WriteOnly);
            QCOMPARE(s.fsp_get_file(path, &buffer, stream, 0), 0);
            out.files.insert(path, got);
        }
    }
}

} // namespace

class FspTcpTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("TRAVEK_PROTO_LOOPBACK_ONLY", "1"); }

    void exchange_data();
    void exchange();
    void tokensRunOnAndWrap_data();
    void tokensRunOnAndWrap();
    void readsTreeLikeUdp_data();
    void readsTreeLikeUdp();
};

// Each row sets one fault, a time window and the number of stat requests that may reach the
// device. The window tells apart ways of failing that share result 11: giving up at once or
// waiting until the total budget is spent.
void FspTcpTest::exchange_data()
{
    QTest::addColumn<Front>("front");
    QTest::addColumn<int>("kind");       // fault kind, -1 none
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("chunkHex");
    QTest::addColumn<int>("total");      // total budget, seconds
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");
    QTest::addColumn<int>("fspRequests");

    for (Front f : {Front::TcpCash, Front::TcpPrinter}) {
        const char *n = f == Front::TcpCash ? "cash" : "printer";
        auto row = [&](const char *name, int kind, int value, int chunk, int total, int result, int minMs, int maxMs,
                       int requests) {
            QTest::addRow("%s: %s", n, name) << f << kind << value << chunk << total << result << minMs << maxMs
                                             << requests;
        };
        row("clean, one chunk", -1, 0, 0, 10, 0, 0, 1500, 1);
        row("clean, three chunks", -1, 0, 16, 10, 0, 0, 1500, 1);
        row("reassembled from three reads", SimFault::SplitWrite, 3, 0, 10, 0, 0, 1500, 1);
        row("two frames in one read", SimFault::TwoFramesOneWrite, 0, 0, 10, 0, 0, 1500, 1);
        // Frames that do not belong to the current exchange are dropped without failing it, so one
        // request is enough.
        row("unmatched token dropped", SimFault::WrongTokenFirst, 0, 16, 10, 0, 0, 1500, 1);
        // An empty chunk ends the exchange at once, well before the ten seconds are over and
        // without another request.
        row("empty chunk", SimFault::EmptyChunk, 0, 16, 10, 11, 0, 1500, 1);
        // A damaged FSP packet inside good frames is asked for again, hence two requests and a
        // success.
        row("corrupt last chunk", SimFault::CorruptFspChunk, 0, 16, 10, 0, 0, 1500, 2);
        // With a bad frame there is no reply to judge, so the exchange waits out its two seconds.
        // The lower bound of 1900 ms leaves a little room for timer precision.
        row("bad frame crc", SimFault::BadFrameCrc, 0, 0, 2, 11, 1900, 3500, 1);
        // The budget is 60 seconds but the limit is one, so a lost connection must be noticed and
        // not waited out.
        row("closed connection", SimFault::CloseConnection, 0, 0, 60, 11, 0, 1000, 1);
        row("silence", SimFault::Silence, 0, 0, 2, 11, 1900, 3500, 1);
        // Traffic that keeps coming must not extend the wait, so this row has the same window as
        // silence.
        row("frames under other tokens for ever", SimFault::WrongTokenFlood, 0, 0, 2, 11, 1900, 3500, 1);
        // 20000 bytes of noise is more than the 16384 in the row's name, and the real reply behind
        // it must still be found.
        row("start held over 16 KiB", SimFault::NoiseBefore, 20000, 0, 10, 0, 0, 3000, 1);
        row("never the last chunk", SimFault::NeverLast, 0, 16, 10, 0, 0, 2000, 2);
    }
    // These faults exist in the cash-register framing alone, so the value, the chunk size and the
    // ten-second budget are fixed here.
    auto cash = [](const char *name, int kind, int result, int maxMs, int requests) {
        QTest::addRow("cash: %s", name) << Front::TcpCash << kind << 0 << 0 << 10 << result << 0 << maxMs << requests;
    };
    cash("error reply ends it", SimFault::CashErrorFrame, 1, 1000, 1);
    cash("accepted word first", SimFault::AcceptedFirst, 0, 1500, 1);
    cash("cancelled frame first", SimFault::DleCanBefore, 0, 1500, 1);
    cash("unknown field type first", SimFault::UnknownFieldType, 0, 1500, 1);
    // An error reply is an answer, so it ends the exchange with result 1 within a second instead
    // of being waited out or repeated.
    QTest::addRow("printer: ?5 reply") << Front::TcpPrinter << int(SimFault::TextErrorReply) << 5 << 0 << 10 << 1 << 0
                                       << 1000 << 1;
}

// Runs one stat against the faulty device, then a second one without faults to show that the
// session is still usable after a success.
void FspTcpTest::exchange()
{
    QFETCH(Front, front);
    QFETCH(int, kind);
    QFETCH(int, value);
    QFETCH(int, chunkHex);
    QFETCH(int, total);
    QFETCH(int, result);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);
    QFETCH(int, fspRequests);

    SimOptions options;
    options.chunkHexChars = chunkHex;
    Rig rig(deviceTree(), options, front);
    if (kind >= 0)
        rig.sim.addFault({SimFault::Kind(kind), 1, 0x4D, QString(), 1, value});
    QVERIFY(rig.open());
    rig.session.set_timeouts(1, total);
    // Read after the open, so that just the tokens used by the stat are counted.
    const quint16 tokenBefore = rig.d().token;

    QElapsedTimer timer;
    timer.start();
    FSPEntry e;
    QCOMPARE(rig.session.fsp_stat("FMEM/RECIDX.DAT", e), result);
    const qint64 took = timer.elapsed();
    QVERIFY2(took >= minMs && took <= maxMs, qPrintable(QString::number(took)));
    if (result == 0)
        QCOMPARE(e.size(), quint64(2065));
    QCOMPARE(rig.sim.requests(0x4D), quint64(fspRequests));
    // Even when its own reply is broken, the device must find nothing wrong in the frames it
    // receives.
    QCOMPARE(rig.sim.frameErrors(), quint64(0));
    if (result == 0 && kind < 0) {
        // One frame per chunk: 42 hex characters of reply.
        const int chunks = chunkHex ? (42 + chunkHex - 1) / chunkHex : 1;
        QCOMPARE(rig.sim.frames(), quint64(chunks));
        // Each frame uses one new token, with the same wrap at 10000 as in tokensRunOnAndWrap.
        QCOMPARE(rig.d().token, quint16((tokenBefore + chunks) % 10000));
    }
    if (kind == SimFault::CorruptFspChunk || kind == SimFault::NeverLast)
        QVERIFY(rig.sim.frames() >= 4); // a new attempt under new tokens
    // After a success the session goes on with the key of the accepted reply.
    if (result == 0) {
        rig.sim.clearFaults();
        rig.session.set_timeouts(1, 10);
        // A different file with a different size, so a late reply to the first stat could not pass
        // for this one.
        QCOMPARE(rig.session.fsp_stat("EJ0/TRAVEK.DAT", e), 0);
        QCOMPARE(e.size(), quint64(1024));
    }
}

void FspTcpTest::tokensRunOnAndWrap_data()
{
    QTest::addColumn<Front>("front");
    QTest::newRow("cash") << Front::TcpCash;
    QTest::newRow("printer") << Front::TcpPrinter;
}

void FspTcpTest::tokensRunOnAndWrap()
{
    QFETCH(Front, front);
    SimOptions options;
    // 42 hex characters split into 16, 16 and 10, which gives just enough frames to carry the
    // token across the wrap.
    options.chunkHexChars = 16;
    Rig rig(deviceTree(), options, front);
    QVERIFY(rig.open());
    // Set after the open, since the session already has a token of its own by then.
    rig.d().token = 9998;
    FSPEntry e;
    QCOMPARE(rig.session.fsp_stat("FMEM/RECIDX.DAT", e), 0);
    QCOMPARE(rig.d().token, quint16(1)); // 9999, 0, 1
    QCOMPARE(rig.sim.frames(), quint64(3));
    QCOMPARE(rig.sim.frameErrors(), quint64(0)); // the device checks every follow-up's token
}

// The proxy rows put a separate implementation of the framing at the other end, so a mistake
// shared by client and simulator would still be found.
void FspTcpTest::readsTreeLikeUdp_data()
{
    QTest::addColumn<Front>("front");
    QTest::addColumn<bool>("proxy");
    QTest::newRow("cash") << Front::TcpCash << false;
    QTest::newRow("printer") << Front::TcpPrinter << false;
    QTest::newRow("cash through the proxy") << Front::TcpCash << true;
    QTest::newRow("printer through the proxy") << Front::TcpPrinter << true;
}

// Reads the whole tree over UDP and over TCP and expects the same names, types, sizes, times and
// contents. One simulator serves both fronts, so any difference comes from the transport.
void FspTcpTest::readsTreeLikeUdp()
{
    QFETCH(Front, front);
    QFETCH(bool, proxy);

    SimOptions options;
    options.chunkHexChars = 512;
    options.upperCaseReplyHex = true;
    DeviceSimulator sim(deviceTree(), options);
    const quint16 udpPort = sim.start(Front::Udp);
    QString address = sim.address(front);
    sim.start(front);
    address = sim.address(front);
    QProcess peer;
    if (proxy) {
        peer.start("python3", {qEnvironmentVariable("R7_TEST_SOURCE_DIR") + "/fsp/tests/svc_proxy.py",
                               front == Front::TcpCash ? "--cash" : "--printer", "--forward",
                               QString::number(udpPort), "--chunk", "300"});
        // The proxy's first line of output is the port it listens on. Waiting for it also makes
        // sure that the proxy is running before the session connects.
        QVERIFY(peer.waitForReadyRead(20000));
        address = "IP:127.0.0.1:" + QString::fromLatin1(peer.readLine()).trimmed();
    }

    for (bool stream : {true, false}) {
        Listing udp, tcp;
        {
            FSPSession s;
            QCOMPARE(s.open_session(2, sim.address(Front::Udp), QString()), 0);
            readAll(s, QString(), udp, stream);
        }
        {
            FSPSession s;
            // The session kind has to match the front, because cash and printer frames are not
            // interchangeable.
            QCOMPARE(s.open_session(DeviceSimulator::sessionKind(front), address, QString()), 0);
            readAll(s, QString(), tcp, stream);
        }
        QCOMPARE(tcp.entries, udp.entries);
        QCOMPARE(tcp.files, udp.files);
        // Compares with the source tree itself, because two listings that were empty or wrong in
        // the same way would still be equal.
        QCOMPARE(udp.files.value("FMEM/RECIDX.DAT"), deviceTree().file("FMEM/RECIDX.DAT"));
    }
    QCOMPARE(sim.frameErrors(), quint64(0));
    if (proxy) {
        // Reached when all checks passed. On an earlier return the QProcess destructor ends the
        // proxy.
        peer.kill();
        peer.waitForFinished(5000);
    }
}

QTEST_GUILESS_MAIN(FspTcpTest)
#include "tst_fsptcp.moc"
