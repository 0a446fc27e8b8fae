// FSP through the serial service library (kind 0), against a fake library
// that forwards every packet to the loopback device: loading, the open
// sequence, polling in chunks, broken replies and the close.
#include "Files.h"
#include "FspRig.h"
#include "ServiceLibrary.h"

#include <QBuffer>
#include <QLibrary>
#include <QtTest>

using testkit::DeviceSimulator;
using namespace fsprig;

namespace {

// The test's handle on the fake: the same absolute path, so the same loaded image.
struct Fake
{
    // resolve loads the library if needed and gives null for a missing symbol, so these pointers
    // may be null until initTestCase has checked them.
    Fake() : lib(qEnvironmentVariable("R7_FAKE_SERVICELIB"))
    {
        set = reinterpret_cast<void (*)(const char *, int64_t)>(lib.resolve("Fake_Set"));
        calls = reinterpret_cast<const char *(*)()>(lib.resolve("Fake_Calls"));
        reset = reinterpret_cast<void (*)()>(lib.resolve("Fake_Reset"));
    }
    // Skipping empty parts makes an empty log an empty list rather than a list with one empty
    // string, which refusedLibraries depends on.
    QStringList lines() const { return QString::fromLatin1(calls()).split('\n', Qt::SkipEmptyParts); }

    QLibrary lib;
    void (*set)(const char *, int64_t) = nullptr;
    const char *(*calls)() = nullptr;
    void (*reset)() = nullptr;
};

} // namespace

class FspServiceLibTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void settingsWord_data();
    void settingsWord();
    void openSequence();
    void refusedLibraries();
    void openFailures_data();
    void openFailures();
    void exchangeError();
    void chunkBudget();
    void brokenReplies_data();
    void brokenReplies();
    void listAndDownload();

private:
    std::unique_ptr<Rig> rig;
    Fake fake;
};

// Runs once before init, which already calls through the fake's pointers. They are checked here so
// that a failed load stops the run with a message instead of a crash.
void FspServiceLibTest::initTestCase()
{
    qputenv("TRAVEK_PROTO_LOOPBACK_ONLY", "1");
    R7_REQUIRE_ENVIRONMENT("R7_FAKE_SERVICELIB");
    R7_REQUIRE_ENVIRONMENT("R7_FAKE_SERVICELIB_INCOMPLETE");
    QVERIFY2(fake.lib.load(), qPrintable(fake.lib.errorString()));
    QVERIFY(fake.set && fake.calls && fake.reset);
    FSPSession::set_service_library_path(qEnvironmentVariable("R7_FAKE_SERVICELIB"));
}

void FspServiceLibTest::init()
{
    // Set again before each test and data row, because refusedLibraries leaves a different path
    // behind.
    FSPSession::set_service_library_path(qEnvironmentVariable("R7_FAKE_SERVICELIB"));
    rig = std::make_unique<Rig>();
    fake.reset();
    // Each row has a new Rig on its own port, so the fake must be told where to forward before a
    // session opens.
    fake.set("udp_port", rig->port);
}

// The word holds the baud rate in its low bits and flags from bit 27 up. H sets bit 31 and O sets
// bit 27. Bit 29 comes with S, and also when the flow field is left out, as in the port-only row.
void FspServiceLibTest::settingsWord_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("port");
    QTest::addColumn<quint32>("word");
    QTest::newRow("hardware flow") << "COM3,115200,8,N,1,H" << "COM3" << quint32(115200u | 1u << 31);
    QTest::newRow("software flow, 7E") << "COM3,9600,7,E,1,S" << "COM3" << quint32(9600u | 1u << 28 | 1u << 29 | 1u << 30);
    QTest::newRow("port only") << "COM3" << "COM3" << quint32(9600u | 1u << 29);
    QTest::newRow("odd parity") << "COM3,9600,8,O" << "COM3" << quint32(9600u | 1u << 27);
    // A baud field that is present but unusable makes the whole word 0, and the flags go with it.
    // A missing baud field gives 9600 instead.
    QTest::newRow("baud not a number") << "COM3,fast,8,N,1," << "COM3" << quint32(0);
    QTest::newRow("baud empty") << "COM3,,8" << "COM3" << quint32(0);
    // Letters are matched by case, so e and h set no flag and just the baud rate remains.
    QTest::newRow("lower-case letters") << "/dev/ttyS0,19200,8,e,1,h" << "/dev/ttyS0" << quint32(19200);
    QTest::newRow("empty") << "" << "" << quint32(9600u | 1u << 29);
}

void FspServiceLibTest::settingsWord()
{
    QFETCH(QString, text);
    QFETCH(QString, port);
    QFETCH(quint32, word);
    const r7fsp::SerialSettings s = r7fsp::parseSerialSettings(text);
    QCOMPARE(s.port, port);
    QCOMPARE(s.word, word);
}

// Pins the exact order of library calls over a session's life. The open makes five calls,
// beginning with a Port_Close although nothing was open before.
void FspServiceLibTest::openSequence()
{
    FSPSession session;
    QCOMPARE(session.open_session(0, "COM3,115200,8,N,1,H", QString()), 0);
    QCOMPARE(fake.lines(), (QStringList{"Port_Close", QString("Port_Open COM3 %1").arg(115200u | 1u << 31),
                                        "SetTimeoutDialogFunc 7", "GetStatus_CashRegister", "LBSERM 3"}));
    FSPEntry e;
    QCOMPARE(session.fsp_stat("FMEM/RECIDX.DAT", e), 0);
    QCOMPARE(e.size(), quint64(2065));
    const QStringList afterStat = fake.lines();
    // The request goes out as upper-case hex, polls with an empty text.
    QVERIFY(afterStat.at(5).startsWith("LBSVCDATAXCHNG 1 3 4D"));
    // The prefix up to the hex text is 19 characters: 14 for the function name and 5 for the two
    // arguments with their spaces.
    QCOMPARE(afterStat.at(5).mid(19), afterStat.at(5).mid(19).toUpper());
    QCOMPARE(session.close_session(), 0);
    const QStringList all = fake.lines();
    QCOMPARE(all.mid(all.size() - 2), (QStringList{"Port_Close", "Port_LoggingStop"}));
    // The bye, 0x4A, goes out before the port is closed, and no poll for an answer follows it.
    QVERIFY(all.at(all.size() - 3).startsWith("LBSVCDATAXCHNG 1 3 4A"));
}

// Both refusals give 16 and must happen before any library function is called. The first library
// is incomplete, and the second is named by a bare file name instead of a full path. Each session
// ends inside its block, so the empty log also covers its destruction.
void FspServiceLibTest::refusedLibraries()
{
    FSPSession::set_service_library_path(qEnvironmentVariable("R7_FAKE_SERVICELIB_INCOMPLETE"));
    {
        FSPSession session;
        QCOMPARE(session.open_session(0, "COM3", QString()), 16);
    }
    FSPSession::set_service_library_path(QStringLiteral("libr7fsp-fake-servicelib.so"));
    {
        FSPSession session;
        QCOMPARE(session.open_session(0, "COM3", QString()), 16);
    }
    QVERIFY(fake.lines().isEmpty());
}

// The tail is the end of the expected call log. A failing status call closes the port again, while
// a refused LBSERM leaves it open, so there the log stops at LBSERM 3.
void FspServiceLibTest::openFailures_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("byte8");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("tail");

    QTest::newRow("port not opened") << "port_open_result" << 1 << 0 << 50 << QStringList{};
    QTest::newRow("status fails") << "status_result" << 9 << 0 << 51
                                  << QStringList{"GetStatus_CashRegister", "Port_Close", "Port_LoggingStop"};
    // Not every negative LBSERM result is fatal: -25 passes by itself, and -3 passes when byte 8
    // of the status is set.
    QTest::newRow("LBSERM -25 opens") << "lbserm_result" << -25 << 0 << 0 << QStringList{"LBSERM 3"};
    QTest::newRow("LBSERM -3, byte 8 set, opens") << "lbserm_result" << -3 << 1 << 0 << QStringList{"LBSERM 3"};
    QTest::newRow("LBSERM -3") << "lbserm_result" << -3 << 0 << 52 << QStringList{"LBSERM 3"};
}

void FspServiceLibTest::openFailures()
{
    QFETCH(QString, key);
    QFETCH(int, value);
    QFETCH(int, byte8);
    QFETCH(int, result);
    QFETCH(QStringList, tail);
    fake.set(key.toLatin1().constData(), value);
    fake.set("status_byte8", byte8);
    FSPSession session;
    QCOMPARE(session.open_session(0, "COM3", QString()), result);
    const QStringList lines = fake.lines();
    // Just the last entries are compared. An empty tail matches any log, so that row rests on the
    // result code.
    QCOMPARE(lines.mid(lines.size() - tail.size()), tail);
    if (result == 51)
        QCOMPARE(session.get_sub_error_code(), 9ul);
    if (result == 52) {
        // The sub-error is unsigned, so -3 is read back as 4294967293.
        QCOMPARE(session.get_sub_error_code(), quint32(-3));
        // The port stays open; the next open closes it first.
        fake.set("lbserm_result", 0);
        QCOMPARE(session.open_session(0, "COM3", QString()), 0);
        // The length of the old log is the index of the first call made by the second open.
        QCOMPARE(fake.lines().at(lines.size()), QString("Port_Close"));
    }
}

// With the reply cut into three chunks, an error at the second exchange falls in the middle of it.
// The result must be 53, with the library's own code kept as the sub-error.
void FspServiceLibTest::exchangeError()
{
    FSPSession session;
    QCOMPARE(session.open_session(0, "COM3", QString()), 0);
    fake.set("exchange_error_at", 2);
    fake.set("exchange_error", -42);
    fake.set("chunks", 3);
    FSPEntry e;
    QCOMPARE(session.fsp_stat("FMEM/RECIDX.DAT", e), 53);
    QCOMPARE(session.get_sub_error_code(), quint32(-42));
}

void FspServiceLibTest::chunkBudget()
{
    // Every poll that does not end the reply counts 100 ms of a 1-second budget.
    FSPSession session;
    QCOMPARE(session.open_session(0, "COM3", QString()), 0);
    session.set_timeouts(1, 1);
    FSPEntry e;
    // Ten chunks mean nine unfinished polls, or 900 ms, which is within the budget. Eleven mean
    // ten polls and 1000 ms, which uses it up and gives 11.
    fake.set("chunks", 10);
    QCOMPARE(session.fsp_stat("FMEM/RECIDX.DAT", e), 0);
    fake.set("chunks", 11);
    QCOMPARE(session.fsp_stat("FMEM/RECIDX.DAT", e), 11);
}

// The requests column tells a reply that was still usable from one that was thrown away. Odd and
// null texts succeed on the first request, while bad hex and an oversized reply need a second one.
// A reply that never ends gives 11 without another request.
void FspServiceLibTest::brokenReplies_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("requests"); // reaching the device
    QTest::newRow("odd text drops its last character") << "odd_text" << 0 << 1;
    QTest::newRow("a character that is not hex") << "non_hex" << 0 << 2;
    QTest::newRow("over 4096 bytes") << "oversize" << 0 << 2;
    QTest::newRow("null text") << "null_text" << 0 << 1;
    QTest::newRow("never the last chunk") << "never_last" << 11 << 1;
}

void FspServiceLibTest::brokenReplies()
{
    QFETCH(QString, key);
    QFETCH(int, result);
    QFETCH(int, requests);
    FSPSession session;
    QCOMPARE(session.open_session(0, "COM3", QString()), 0);
    session.set_timeouts(1, 2);
    // Reset after the open, so that the count below holds the stat requests alone.
    rig->sim.resetCounters();
    fake.set("chunks", 3);
    fake.set(key.toLatin1().constData(), 1);
    FSPEntry e;
    QCOMPARE(session.fsp_stat("FMEM/RECIDX.DAT", e), result);
    QCOMPARE(rig->sim.requests(0x4D), quint64(requests));
    // The size proves that the accepted reply was decoded correctly and not merely let through.
    if (result == 0)
        QCOMPARE(e.size(), quint64(2065));
}

void FspServiceLibTest::listAndDownload()
{
    FSPSession session;
    QCOMPARE(session.open_session(0, "COM3", QString()), 0);
    fake.set("chunks", 4);
    std::vector<FSPEntry> entries;
    QCOMPARE(session.fsp_get_dirlisting("FMEM", entries), 0);
    QCOMPARE(int(entries.size()), 2);
    // The file has 2065 bytes and a packet carries at most 1024, so each download needs at least
    // three replies, each polled in chunks. Both values of stream must give the same bytes.
    for (bool stream : {true, false}) {
        QByteArray got;
        QBuffer buffer(&got);
        buffer.open(QIODevice::WriteOnly);
        QCOMPARE(session.fsp_get_file("FMEM/RECIDX.DAT", &buffer, stream, 0), 0);
        QCOMPARE(got, deviceTree().file("FMEM/RECIDX.DAT"));
    }
}

QTEST_GUILESS_MAIN(FspServiceLibTest)
#include "tst_fspservicelib.moc"
