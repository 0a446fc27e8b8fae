// Opening and closing sessions: address forms, resolving, budgets, the
// loopback guard, and what a second open or close does.
#include "FspRig.h"

#include <QTcpServer>
#include <QtTest>

using testkit::DeviceSimulator;
using namespace fsprig;

namespace {

// A resolver that answers a fixed list and counts its calls.
struct FixedResolver
{
    QList<QHostAddress> answer;
    int calls = 0;
    r7fsp::Resolution operator()(const QString &, quint16)
    {
        ++calls;
        r7fsp::Resolution r;
        r.addresses = answer;
        return r;
    }
};

} // namespace

class FspSessionTest : public QObject
{
    Q_OBJECT

private slots:
    // Has to be in place before the first session opens. It applies to the whole run, so each
    // address opened successfully in these tests is a loopback one.
    void initTestCase() { qputenv("TRAVEK_PROTO_LOOPBACK_ONLY", "1"); }

    void udpAddress_data();
    void udpAddress();
    void tcpAddress_data();
    void tcpAddress();
    void lastIpv4Taken();
    void loopbackGuard();
    void unknownKind();
    void closeTwiceSendsOneBye();
    void budgets();
    void reopenClosesFirst();
    void tokenWraps();
    void operationsWhenClosed();
};

// Result 6 means a bad port and 5 a bad host. A separator with nothing after it is an error, not a
// request for the default port. For a lone colon the host is empty too, but the port error wins.
void FspSessionTest::udpAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("port");

    QTest::newRow("default port") << "127.0.0.1" << 0 << 2121;
    QTest::newRow("colon") << "127.0.0.1:2200" << 0 << 2200;
    QTest::newRow("comma") << "127.0.0.1,2201" << 0 << 2201;
    // 70000 - 65536 = 4464: a port that is too large is cut to 16 bits and not refused.
    QTest::newRow("low 16 bits") << "127.0.0.1:70000" << 0 << 4464;
    QTest::newRow("not a number") << "127.0.0.1:x" << 6 << -1;
    QTest::newRow("port 0") << "127.0.0.1:0" << 6 << -1;
    QTest::newRow("only a colon") << ":" << 6 << -1;
    QTest::newRow("host, colon") << "127.0.0.1:" << 6 << -1;
    QTest::newRow("empty") << "" << 5 << -1;
    QTest::newRow("long host") << QString(10000, 'h') << 5 << -1;
}

void FspSessionTest::udpAddress()
{
    QFETCH(QString, address);
    QFETCH(int, result);
    QFETCH(int, port);

    FSPSession session;
    QHostAddress host;
    // The port passed in serves as the default if the address names none. 0 yields 2121 here,
    // while tcpAddress passes 1000 and gets 1000 back.
    unsigned short p = 0;
    QCOMPARE(FSPSessionTestAccess::getAddr(session, address, host, p), result);
    if (result == 0) {
        QCOMPARE(int(p), port);
        QCOMPARE(host, QHostAddress("127.0.0.1"));
    }
    // The open must report the same code as the address parser. The good rows succeed with no
    // device listening, because UDP sets up no connection.
    QCOMPARE(session.open_session(2, address, QString()), result);
}

// The TCP kinds need the prefix IP: in capitals, and without it the open fails with 5 although the
// listener is there.
void FspSessionTest::tcpAddress_data()
{
    QTest::addColumn<QString>("form"); // %1 is the listener's port
    QTest::addColumn<int>("result");

    QTest::newRow("IP: colon") << "IP:127.0.0.1:%1" << 0;
    QTest::newRow("IP: comma") << "IP:127.0.0.1,%1" << 0;
    QTest::newRow("no prefix") << "127.0.0.1:%1" << 5;
    QTest::newRow("lower-case prefix") << "ip:127.0.0.1:%1" << 5;
}

void FspSessionTest::tcpAddress()
{
    QFETCH(QString, form);
    QFETCH(int, result);

    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress(QHostAddress::LocalHost)));
    for (int kind : {1, 3}) {
        FSPSession session;
        QCOMPARE(session.open_session(kind, form.arg(listener.serverPort()), QString()), result);
        if (result == 0) {
            QVERIFY(listener.waitForNewConnection(5000));
            // Taking the connection off the queue makes the next kind's wait depend on its own
            // connection.
            delete listener.nextPendingConnection();
            const quint16 token = FSPSessionTestAccess::d(session).token;
            // The starting token must already lie within the range that inctoken keeps.
            QVERIFY(token <= 9999);
        }
    }
    // Without a port the TCP kinds use 1000.
    FSPSession session;
    QHostAddress host;
    unsigned short port = 1000;
    QCOMPARE(FSPSessionTestAccess::getAddr(session, "127.0.0.1", host, port), 0);
    QCOMPARE(port, 1000);
}

void FspSessionTest::lastIpv4Taken()
{
    FSPSession session;
    FixedResolver resolver;
    resolver.answer = {QHostAddress("127.0.0.2"), QHostAddress("::1"), QHostAddress("127.0.0.3"), QHostAddress("::2")};
    // Passing a reference makes the session call this very object, so the answer can be changed
    // later in the test.
    FSPSessionTestAccess::d(session).resolver = std::ref(resolver);
    QHostAddress host;
    unsigned short port = 0;
    QCOMPARE(FSPSessionTestAccess::getAddr(session, "device.example", host, port), 0);
    QCOMPARE(host, QHostAddress("127.0.0.3"));

    resolver.answer = {QHostAddress("::1")};
    QCOMPARE(FSPSessionTestAccess::getAddr(session, "device.example", host, port), 5);
    QCOMPARE(session.get_sub_error_code(), 11001ul);
}

// A name may resolve to an address outside the loopback range, so the guard has to look at the
// resolved address and not at the text. The refusal must come before either kind of socket exists.
void FspSessionTest::loopbackGuard()
{
    FSPSession session;
    FixedResolver resolver;
    resolver.answer = {QHostAddress("192.0.2.1")};
    FSPSessionTestAccess::d(session).resolver = std::ref(resolver);
    for (int kind : {2, 3}) {
        QCOMPARE(session.open_session(kind, kind == 2 ? "device.example" : "IP:device.example", QString()), 5);
        QCOMPARE(session.get_sub_error_code(), 10049ul);
        QVERIFY(!FSPSessionTestAccess::d(session).udp.isOpen());
        QVERIFY(!FSPSessionTestAccess::d(session).tcp);
    }
    // One lookup for each open. The count also shows that the refusal came after resolving.
    QCOMPARE(resolver.calls, 2);
}

// A refused kind leaves the session closed: closing it still returns 0, and operations give 18.
void FspSessionTest::unknownKind()
{
    FSPSession session;
    QCOMPARE(session.open_session(7, "127.0.0.1", QString()), 4);
    QCOMPARE(session.close_session(), 0);
    std::vector<FSPEntry> entries;
    QCOMPARE(session.fsp_get_dirlisting("FMEM", entries), 18);
}

void FspSessionTest::closeTwiceSendsOneBye()
{
    Rig rig;
    QVERIFY(rig.open());
    QCOMPARE(rig.session.close_session(), 0);
    QCOMPARE(rig.session.close_session(), 0);
    // Both closes return 0, but the second has no session left to end and sends nothing.
    QCOMPARE(rig.sim.requests(0x4A), quint64(1));
    FSPEntry e;
    QCOMPARE(rig.session.fsp_stat("FMEM", e), 18);
}

// Budgets are given in seconds and kept in milliseconds. Closing sets the total to 7000, and a
// later open does not restore the earlier value, so a caller who reuses a session must call
// set_timeouts again.
void FspSessionTest::budgets()
{
    FSPSession session;
    auto &d = FSPSessionTestAccess::d(session);
    QCOMPARE(d.perTryBudget, 10000);
    QCOMPARE(d.totalBudget, 60000);
    session.set_timeouts(2, 30);
    QCOMPARE(d.perTryBudget, 2000);
    QCOMPARE(d.totalBudget, 30000);

    Rig rig;
    QVERIFY(rig.open());
    QCOMPARE(rig.session.close_session(), 0);
    QCOMPARE(rig.d().totalBudget, 7000);
    QVERIFY(rig.open());
    QCOMPARE(rig.d().totalBudget, 7000);
}

void FspSessionTest::reopenClosesFirst()
{
    Rig rig;
    QVERIFY(rig.open());
    QVERIFY(rig.open()); // counters reset after the open: look at the whole log instead
    rig.session.close_session();
    // The bye sent by the second open was cleared with the counters, so this one comes from the
    // explicit close.
    QCOMPARE(rig.sim.requests(0x4A), quint64(1));

    Rig second;
    QCOMPARE(second.session.open_session(2, second.sim.address(DeviceSimulator::Front::Udp), QString()), 0);
    // Opening directly, without the counter reset, leaves the bye of the first session visible.
    // The 7000 below is the mark that the close left on the total budget.
    QCOMPARE(second.session.open_session(2, second.sim.address(DeviceSimulator::Front::Udp), QString()), 0);
    QCOMPARE(second.sim.requests(0x4A), quint64(1));
    QCOMPARE(second.d().totalBudget, 7000);
}

// Tokens run from 0 to 9999, so 9999 is still used and 0 follows it.
void FspSessionTest::tokenWraps()
{
    FSPSession session;
    FSPSessionTestAccess::d(session).token = 9998;
    QCOMPARE(FSPSessionTestAccess::inctoken(session), 9999);
    QCOMPARE(FSPSessionTestAccess::inctoken(session), 0);
    QCOMPARE(FSPSessionTestAccess::inctoken(session), 1);
}

void FspSessionTest::operationsWhenClosed()
{
    FSPSession session;
    std::vector<FSPEntry> entries;
    FSPEntry e;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QCOMPARE(session.fsp_get_dirlisting("FMEM", entries), 18);
    QCOMPARE(session.fsp_stat("FMEM", e), 18);
    QCOMPARE(session.fsp_get_file("FMEM/X", &buffer, true, 0), 18);
    QCOMPARE(session.simplecommand("FMEM", 0x4E), 18);
    // The name is encoded before the session state is looked at, so a name that is too long gives
    // 3 even on a closed session.
    QCOMPARE(session.fsp_stat(QString(1025, 'n'), e), 3);
    QVERIFY(entries.empty());
}

QTEST_GUILESS_MAIN(FspSessionTest)
#include "tst_fspsession.moc"
