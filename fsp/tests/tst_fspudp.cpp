// The UDP transaction against the loopback device: acceptance, resends,
// budgets in real time, and what a late, foreign or broken reply costs.
#include "FspRig.h"

#include <QElapsedTimer>
#include <QUdpSocket>
#include <QtTest>

using testkit::DeviceSimulator;
using testkit::SimFault;
using namespace fsprig;

// Drives an FSP session over real UDP on the loopback and judges it by its result code, the
// requests the simulated device counted and the elapsed time. A test plants a fault in the
// simulator, opens the session, sets short waits and then makes ordinary calls. The counts tell an
// accepted reply from a resend, and the clock tells a resend at once from one after a full wait.
// The closed-port test has no simulator and talks to an unused port instead.
class FspUdpTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before the first test function, so the variable is set before a session
    // exists.
    void initTestCase() { qputenv("TRAVEK_PROTO_LOOPBACK_ONLY", "1"); }

    void replies_data();
    void replies();
    void everyReplyBrokenEndsInRealTime();
    void silentDeviceEndsAfterCountedWaits();
    void lateReplyCostsNothingLater_data();
    void lateReplyCostsNothingLater();
    void foreignReplyIgnored();
    void repeatedSequenceIsChanged();
    void closedPortGivesSocketError();
};

void FspUdpTest::replies_data()
{
    QTest::addColumn<int>("kind");
    // The meaning depends on the kind: an offset for the sequence rows, a position for the
    // wrong-position rows, a datagram size in bytes for truncated and oversized. Rows that need no
    // value pass 0.
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("command"); // of the operation: 0x4D status, 0x42 read, 0x41 listing, 0x4E simple
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("requests");
    QTest::addColumn<bool>("waitsPerTry"); // recovered only after the per-try wait

    const int stat = 0x4D, read = 0x42, list = 0x41, simple = 0x4E;
    QTest::newRow("sequence +1") << int(SimFault::SequenceOffset) << 1 << stat << 0 << 1 << false;
    QTest::newRow("sequence +7") << int(SimFault::SequenceOffset) << 7 << stat << 0 << 1 << false;
    // The boundary of the accepted window: offsets 1 and 7 pass on the first request, while 8 is
    // ignored like a lost reply, so the session waits out the try and sends a second request.
    QTest::newRow("sequence +8 is late") << int(SimFault::SequenceOffset) << 8 << stat << 0 << 2 << true;
    // An error reply is a final answer: it is not retried, hence one request. The result depends
    // on the operation, 12 for a listing and 64 for status and simple commands.
    QTest::newRow("error reply to status") << int(SimFault::ErrorReply) << 0 << stat << 64 << 1 << false;
    QTest::newRow("error reply to listing") << int(SimFault::ErrorReply) << 0 << list << 12 << 1 << false;
    QTest::newRow("error reply to simple") << int(SimFault::ErrorReply) << 0 << simple << 64 << 1 << false;
    // Only the read cares about the position: it asks again at once, while a status reply with the
    // same fault is accepted.
    QTest::newRow("wrong position, read") << int(SimFault::WrongPosition) << 4 << read << 0 << 2 << false;
    QTest::newRow("wrong position, status") << int(SimFault::WrongPosition) << 4 << stat << 0 << 1 << false;
    QTest::newRow("request lost") << int(SimFault::DropRequest) << 0 << stat << 0 << 2 << true;
    QTest::newRow("reply lost") << int(SimFault::DropReply) << 0 << stat << 0 << 2 << true;
    // A broken reply shows that the device is answering, so the resend comes at once, unlike the
    // two lost cases above.
    QTest::newRow("corrupt checksum") << int(SimFault::CorruptChecksum) << 0 << stat << 0 << 2 << false;
    // One byte less than the 12-byte FSP header; the 1037 below is one more than header plus 1024
    // bytes of payload.
    QTest::newRow("truncated to 11") << int(SimFault::Truncate) << 11 << stat << 0 << 2 << false;
    QTest::newRow("oversized to 1037") << int(SimFault::Oversize) << 1037 << stat << 0 << 2 << false;
    QTest::newRow("duplicate reply") << int(SimFault::DuplicateReply) << 0 << stat << 0 << 1 << false;
}

void FspUdpTest::replies()
{
    QFETCH(int, kind);
    QFETCH(int, value);
    QFETCH(int, command);
    QFETCH(int, result);
    QFETCH(int, requests);
    QFETCH(bool, waitsPerTry);

    Rig rig;
    rig.sim.addFault({SimFault::Kind(kind), 1, quint8(command), QString(), 1, value});
    QVERIFY(rig.open());
    rig.session.set_timeouts(1, 20);

    QElapsedTimer timer;
    timer.start();
    int rc = -1;
    switch (command) {
    case 0x4D: {
        FSPEntry e;
        rc = rig.session.fsp_stat("FMEM/RECIDX.DAT", e);
        if (rc == 0)
            QCOMPARE(e.size(), quint64(2065));
        break;
    }
    case 0x42: {
        QByteArray got;
        QBuffer buffer(&got);
        buffer.open(QIODevice::WriteOnly);
        rc = rig.session.fsp_get_file("FMEM/RECIDX.DAT", &buffer, true, 0);
        QCOMPARE(got, deviceTree().file("FMEM/RECIDX.DAT"));
        // The table counts only the faulty block: 2 requests for it plus 1 for each of the other
        // two gives 4 reads for the 2065-byte file.
        requests += 2; // the file's other blocks
        break;
    }
    case 0x41: {
        std::vector<FSPEntry> entries;
        rc = rig.session.fsp_get_dirlisting("FMEM", entries);
        break;
    }
    default:
        rc = rig.session.simplecommand("FMEM", quint8(command));
    }
    const qint64 took = timer.elapsed();
    QCOMPARE(rc, result);
    QCOMPARE(rig.sim.requests(quint8(command)), quint64(requests));
    // A try waits one second; 900 ms leaves room for timer inaccuracy and still separates the two
    // groups.
    if (waitsPerTry)
        QVERIFY2(took >= 900, qPrintable(QString::number(took)));
    else
        QVERIFY2(took < 900, qPrintable(QString::number(took)));
    // Here the device did handle the first request, so the resend reaches it as a duplicate. With
    // a lost request it would see nothing twice.
    if (kind == SimFault::DropReply)
        QCOMPARE(rig.sim.duplicates(), quint64(1));

    // The session goes on with the key of the accepted reply: the strict device takes the next request.
    FSPEntry e;
    // Taken after the per-command count was checked, because this status call would add to it.
    // Exactly one more request and nothing dropped means the device accepted the key at first try.
    const quint64 before = rig.sim.totalRequests();
    QCOMPARE(rig.session.fsp_stat("FMEM/ECR_DATA.DAT", e), 0);
    QCOMPARE(rig.sim.totalRequests(), before + 1);
    QCOMPARE(rig.sim.dropped(), quint64(0));
}

void FspUdpTest::everyReplyBrokenEndsInRealTime()
{
    Rig rig;
    // The fifth field is 0 here, where the fault must last until the session gives up; the tests
    // that expect recovery pass 1.
    rig.sim.addFault({SimFault::CorruptChecksum, 1, 0x4D, QString(), 0, 0});
    QVERIFY(rig.open());
    rig.session.set_timeouts(1, 2);
    QElapsedTimer timer;
    timer.start();
    FSPEntry e;
    QCOMPARE(rig.session.fsp_stat("FMEM/RECIDX.DAT", e), 11);
    // Two tries of one second make about two seconds. Resends at once must not use up the tries,
    // or the call would end in milliseconds.
    QVERIFY2(timer.elapsed() >= 1900 && timer.elapsed() < 4000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(rig.sim.requests(0x4D) > 2); // resent at once, many times
}

void FspUdpTest::silentDeviceEndsAfterCountedWaits()
{
    Rig rig;
    rig.sim.addFault({SimFault::Silence, 1, 0x4D, QString(), 0, 0});
    QVERIFY(rig.open());
    rig.session.set_timeouts(1, 2);
    QElapsedTimer timer;
    timer.start();
    FSPEntry e;
    QCOMPARE(rig.session.fsp_stat("FMEM/RECIDX.DAT", e), 11);
    QVERIFY2(timer.elapsed() >= 1900 && timer.elapsed() < 3500, qPrintable(QString::number(timer.elapsed())));
    // With no reply at all, a request goes out only once per wait, so two tries mean exactly two
    // requests.
    QCOMPARE(rig.sim.requests(0x4D), quint64(2));
}

void FspUdpTest::lateReplyCostsNothingLater_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("duplicate reply") << int(SimFault::DuplicateReply);
    QTest::newRow("stale reply first") << int(SimFault::StaleReplyFirst);
}

void FspUdpTest::lateReplyCostsNothingLater()
{
    QFETCH(int, kind);
    Rig rig;
    rig.sim.addFault({SimFault::Kind(kind), 2, 0x4D, QString(), 1, 0});
    QVERIFY(rig.open());
    rig.session.set_timeouts(1, 20);
    // The paths alternate between files of 1024 and 2065 bytes, so a leftover reply taken for the
    // next answer would show as a wrong size. Exactly ten requests prove that no leftover forced a
    // resend.
    for (int i = 0; i < 10; ++i) {
        FSPEntry e;
        QCOMPARE(rig.session.fsp_stat(i % 2 ? "FMEM/RECIDX.DAT" : "EJ0/TRAVEK.DAT", e), 0);
        QCOMPARE(e.size(), quint64(i % 2 ? 2065 : 1024));
    }
    QCOMPARE(rig.sim.requests(0x4D), quint64(10));
}

void FspUdpTest::foreignReplyIgnored()
{
    Rig rig;
    rig.sim.addFault({SimFault::ForeignSourcePort, 1, 0x4D, QString(), 1, 0});
    QVERIFY(rig.open());
    rig.session.set_timeouts(1, 20);
    const quint16 keyBefore = rig.d().key;
    QElapsedTimer timer;
    timer.start();
    FSPEntry e;
    QCOMPARE(rig.session.fsp_stat("FMEM/RECIDX.DAT", e), 0);
    // The foreign reply must not end the wait: the full second passes, then the resend is answered
    // and counted as a duplicate.
    QVERIFY(timer.elapsed() >= 900);
    QCOMPARE(rig.sim.requests(0x4D), quint64(2));
    QCOMPARE(rig.sim.duplicates(), quint64(1));
    // The key is the device's (it takes the next request), never the forged one.
    QVERIFY(rig.d().key != keyBefore);
    QCOMPARE(rig.session.fsp_stat("FMEM/RECIDX.DAT", e), 0);
    QCOMPARE(rig.sim.requests(0x4D), quint64(3));
    QCOMPARE(rig.sim.dropped(), quint64(0));
}

void FspUdpTest::repeatedSequenceIsChanged()
{
    Rig rig;
    QVERIFY(rig.open());
    auto &d = rig.d();
    FSPEntry e;
    QCOMPARE(rig.session.fsp_stat("FMEM", e), 0);
    const quint16 current = d.sequence;
    // Only the low 16 bits are used, so the bits of 0x70000 fall away and the draw equals the
    // previous sequence. The capture is by value, as the session changes its own field.
    d.drawSequence = [current] { return quint32(current) | 0x70000; }; // the same number again
    QCOMPARE(rig.session.fsp_stat("FMEM", e), 0);
    d.drawSequence = nullptr;
    const QVector<testkit::SimRequest> seen = rig.sim.received();
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen.at(0).seq, current);
    // A repeat is changed by flipping bits 7 and 12, for example 0x0008 becomes 0x1088. The low
    // three bits stay zero, which keeps room for the reply offsets 1 to 7.
    QCOMPARE(seen.at(1).seq, quint16(current ^ 0x1080));
    QCOMPARE(seen.at(1).seq & 7, 0);
}

void FspUdpTest::closedPortGivesSocketError()
{
    quint16 port = 0;
    {
        // Binding to port 0 lets the system choose a free port; leaving the block closes the
        // socket, so nobody listens there.
        QUdpSocket probe;
        QVERIFY(probe.bind(QHostAddress(QHostAddress::LocalHost), 0));
        port = probe.localPort();
    }
    FSPSession session;
    // Opening succeeds even with nobody listening; the failure shows only at the first request,
    // and sooner than a one-second wait.
    QCOMPARE(session.open_session(2, QString("127.0.0.1:%1").arg(port), QString()), 0);
    QElapsedTimer timer;
    timer.start();
    FSPEntry e;
    QCOMPARE(session.fsp_stat("FMEM", e), 19);
    QVERIFY(timer.elapsed() < 1000);
    QCOMPARE(session.get_sub_error_code(), 10061ul);
}

QTEST_GUILESS_MAIN(FspUdpTest)
#include "tst_fspudp.moc"
