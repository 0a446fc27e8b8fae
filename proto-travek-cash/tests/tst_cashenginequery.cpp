/*
 * Runs one device query, request 501, through the POS_* calls against a TCP emulator or a port
 * that refuses connections, and checks the codes that come back. runQuery makes the whole call
 * sequence from device handle to teardown and gathers the outcome in a QueryResult; the slots
 * decide what answers on the port and compare afterwards. The slots share one temporary folder,
 * which is also the working directory while they run.
 */
#include "ApiRig.h"

#include <QtTest>

using namespace cashtest;
namespace tk = testkit::cash;

namespace {

// Results are collected instead of checked inside runQuery because a failing QCOMPARE or QVERIFY
// returns at once, which would skip the remaining close and destroy calls.
struct QueryResult
{
    bool opened = false;
    uint32_t wait = 0, status = 0, destroyRequest = 0, closeDevice = 0, destroyDevice = 0;
    // Starts at -1 so that a query that never reached the count differs from a response with no
    // values. The status fields start at 0, which is also their success value, so they mean little
    // unless opened is true.
    int32_t count = -1;
    uint32_t openError = 0, openErrorAgain = 0;
    std::string errorText;
};

// The device-information query exactly as the engine makes it.
QueryResult runQuery(const std::string &address, const std::string &port, const std::string &logName)
{
    QueryResult q;
    void *h = W::POS_CreateDeviceHandle(3);
    W::POS_SetDebugLevel(h, 0x7FFFFFFE);
    W::POS_SetDebugFileName(h, logName + ".device+");
    W::POS_SetDeviceParam(h, 0x20005, const_cast<char *>(address.c_str()));
    W::POS_SetDeviceParam(h, 0x20006, const_cast<char *>(port.c_str())); // "1000" on a real device
    void *v = W::POS_OpenDevice(h);
    // A failed open leaves no device to close, but the handle still exists: its error is read
    // first, then the handle is destroyed.
    if (!v) {
        q.openError = W::POS_GetError(h);
        // Read a second time because the first read clears the error: nothingListens expects 60
        // and then 0.
        q.openErrorAgain = W::POS_GetError(h);
        q.errorText = W::POS_GetErrorString(q.openError, "pl");
        q.destroyDevice = W::POS_DestroyDeviceHandle(h);
        return q;
    }
    q.opened = true;
    void *r = W::POS_CreateRequest(v, 501);
    W::POS_PostRequest(r, 0);
    q.wait = W::POS_WaitForRequestCompleted(r, 10000);
    q.status = W::POS_GetRequestStatus(r);
    q.count = W::POS_GetResponseValueCount(r);
    // Teardown runs in reverse order of creation: request, open device, handle.
    q.destroyRequest = W::POS_DestroyRequest(r);
    q.closeDevice = W::POS_CloseDevice(v);
    q.destroyDevice = W::POS_DestroyDeviceHandle(h);
    return q;
}

QString today()
{
    return QDate::currentDate().toString("yyyy-MM-dd");
}

} // namespace

class TestCashEngineQuery : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_oldCwd;

private slots:
    void initTestCase()
    {
        // The default debug file name lands in the working folder.
        m_oldCwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir.path()));
        qputenv("TRAVEK_LIB_SHARE_DIR", (QCoreApplication::applicationDirPath() + "/").toUtf8());
    }

    // Leaves the temporary folder before m_dir deletes it, since some platforms refuse to remove a
    // current directory.
    void cleanupTestCase() { QDir::setCurrent(m_oldCwd); }

    void answeringDevice()
    {
        tk::Emulator emu;
        emu.on(501, [](const tk::WireFrame &req) {
            return Replies{tk::Reply::accept(req), tk::Reply::complete(req, {tk::Field::B(1), tk::Field::V(2),
                                                                             tk::Field::L(3), tk::Field::S("X")})};
        });
        tk::TcpEmulator tcp(emu);
        const QString log = m_dir.path() + "/kel.log";
        const QueryResult q = runQuery("127.0.0.1", std::to_string(tcp.port()), log.toStdString());
        QVERIFY(q.opened);
        QCOMPARE(q.wait, 0u);
        QCOMPARE(q.status, 0u);
        QCOMPARE(q.count, 4);
        QCOMPARE(q.destroyRequest, 0u);
        QCOMPARE(q.closeDevice, 0u);
        QCOMPARE(q.destroyDevice, 0u);
        // The name given was kel.log.device+; on disk the date is inserted after the stem and the
        // plus sign is gone, giving kel-<date>.log.device.
        QFile f(m_dir.path() + "/kel-" + today() + ".log.device");
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
        const QByteArray text = f.readAll();
        QVERIFY(text.contains("FRAME Sent: "));
        QVERIFY(text.contains("FRAME Received : "));
        QVERIFY(text.contains("DEVICE: Statistics Dump Started"));
    }

    void executionError()
    {
        tk::Emulator emu;
        emu.on(501, [](const tk::WireFrame &req) { return Replies{tk::Reply::error(req, 0, 12)}; });
        tk::TcpEmulator tcp(emu);
        const QueryResult q = runQuery("127.0.0.1", std::to_string(tcp.port()), (m_dir.path() + "/e").toStdString());
        // The low word carries the emulator's error number: 12 is 0x000C, under 0x0043 in the high
        // word.
        QCOMPARE(q.status, 0x43000Cu);
        QCOMPARE(q.count, 4);
        QCOMPARE(q.destroyDevice, 0u);
    }

    void nothingListens()
    {
        const QueryResult q =
            runQuery("127.0.0.1", std::to_string(refusedPort()), (m_dir.path() + "/n").toStdString());
        QVERIFY(!q.opened);
        QCOMPARE(q.openError, 60u);
        QCOMPARE(q.openErrorAgain, 0u);
        QVERIFY(!q.errorText.empty());
        QCOMPARE(q.destroyDevice, 0u);
    }

    // Waits the engine's full 10 s; run by its own CTest entry (label slow).
    void silentDevice()
    {
        if (qgetenv("CASH_SLOW_TESTS") != "1")
            QSKIP("the 10 s wait runs as tst_cashenginequery_silent");
        tk::Emulator emu;
        emu.silence(501);
        tk::TcpEmulator tcp(emu);
        QElapsedTimer t;
        t.start();
        const QueryResult q = runQuery("127.0.0.1", std::to_string(tcp.port()), (m_dir.path() + "/s").toStdString());
        QCOMPARE(q.wait, 65539u);
        // The limit sits 100 ms below the 10 000 ms wait to allow for timer tolerance.
        QVERIFY(t.elapsed() >= 9900);
        QCOMPARE(q.status, 65540u);
        QCOMPARE(q.destroyRequest, 0u);
        QCOMPARE(q.closeDevice, 0u);
        QCOMPARE(q.destroyDevice, 0u);
    }
};

QTEST_GUILESS_MAIN(TestCashEngineQuery)
#include "tst_cashenginequery.moc"
