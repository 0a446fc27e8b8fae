// The device-information query of a cash register: the exact calls it makes
// into the library for every outcome (through a recording fake), the handles
// it never leaks, and the real library against a scripted register on
// loopback, with and without a log file.
#include "R7KELDeviceProtoReadout.h"
#include "R7Settings.h"

#include "CashTcpEmulator.h"
#include "LogCapture.h"

#include <CGlobalDebugFileHandler.h>

#include <QtTest>

namespace tk = testkit::cash;

namespace {

// A scripted library: every call is recorded as text, handles are fixed
// addresses, and the results come from the script.
class FakeCalls : public R7CashProtocolCalls
{
public:
    // Defaults describe a query that succeeds with no values: handles are handed out and error
    // codes, wait result and status are 0. A test row therefore sets just the fields that make its
    // own outcome differ.
    struct Script
    {
        bool device = true, view = true, request = true;
        uint32_t openError = 0, requestError = 0, post = 0, wait = 0, status = 0;
        int32_t values = 0;
        // A code without an entry yields an empty string from POS_GetErrorString, which is how the
        // "no request" row reaches the "(brak opisu)" wording.
        std::map<uint32_t, std::string> texts; // error texts by code
    };

    explicit FakeCalls(Script script)
        : m_script(std::move(script))
    {
    }

    QStringList calls;
    // Balances, not totals: creating adds one, destroying takes one away. A leak leaves a positive
    // number and a double release a negative one, so comparing with 0 catches both.
    int devicesOpen = 0, viewsOpen = 0, requestsOpen = 0;

    void *POS_CreateDeviceHandle(uint32_t transportType) override
    {
        record(QStringLiteral("CreateDeviceHandle %1").arg(transportType));
        // The bool adds 1 or 0, so a scripted failure that returns null is not counted as an open
        // handle and needs no matching destroy.
        devicesOpen += m_script.device;
        return m_script.device ? handle(kDevice) : nullptr;
    }
    uint32_t POS_DestroyDeviceHandle(void *device) override
    {
        record(QStringLiteral("DestroyDeviceHandle %1").arg(name(device)));
        --devicesOpen;
        return 0;
    }
    void POS_SetDebugLevel(void *device, uint32_t mask) override
    {
        record(QStringLiteral("SetDebugLevel %1 0x%2").arg(name(device)).arg(mask, 0, 16));
    }
    void POS_SetDebugFileName(void *device, std::string fileName) override
    {
        record(QStringLiteral("SetDebugFileName %1 %2").arg(name(device), QString::fromStdString(fileName)));
    }
    uint32_t POS_SetDeviceParam(void *device, uint32_t id, void *value) override
    {
        // The value is read as zero-terminated UTF-8 text. The query passes the number behind
        // 0x20006 as the string "1000" too; a pointer to a binary integer would be misread here.
        record(QStringLiteral("SetDeviceParam %1 0x%2 %3")
                   .arg(name(device))
                   .arg(id, 0, 16)
                   .arg(QString::fromUtf8(static_cast<const char *>(value))));
        return 0;
    }
    uint32_t POS_GetError(void *deviceOrView) override
    {
        record(QStringLiteral("GetError %1").arg(name(deviceOrView)));
        // One library function serves both handle kinds, so the handle picks the code: the device
        // gives the reason a failed open is reported with, anything else the reason a request
        // could not be created.
        return deviceOrView == handle(kDevice) ? m_script.openError : m_script.requestError;
    }
    std::string POS_GetErrorString(uint32_t code, std::string language) override
    {
        record(QStringLiteral("GetErrorString %1 %2").arg(code).arg(QString::fromStdString(language)));
        const auto text = m_script.texts.find(code);
        return text == m_script.texts.end() ? std::string() : text->second;
    }
    void *POS_OpenDevice(void *device) override
    {
        record(QStringLiteral("OpenDevice %1").arg(name(device)));
        viewsOpen += m_script.view;
        return m_script.view ? handle(kView) : nullptr;
    }
    uint32_t POS_CloseDevice(void *view) override
    {
        record(QStringLiteral("CloseDevice %1").arg(name(view)));
        --viewsOpen;
        return 0;
    }
    void *POS_CreateRequest(void *view, uint16_t command) override
    {
        record(QStringLiteral("CreateRequest %1 %2").arg(name(view)).arg(command));
        requestsOpen += m_script.request;
        return m_script.request ? handle(kRequest) : nullptr;
    }
    uint32_t POS_DestroyRequest(void *request) override
    {
        record(QStringLiteral("DestroyRequest %1").arg(name(request)));
        --requestsOpen;
        return 0;
    }
    uint32_t POS_PostRequest(void *request, uint8_t mode) override
    {
        record(QStringLiteral("PostRequest %1 %2").arg(name(request)).arg(mode));
        return m_script.post;
    }
    uint32_t POS_WaitForRequestCompleted(void *request, uint32_t milliseconds) override
    {
        // Returns at once with the scripted result. The 10000 ms the query asks for are recorded
        // as text, so the time-out row costs no waiting.
        record(QStringLiteral("WaitForRequestCompleted %1 %2").arg(name(request)).arg(milliseconds));
        return m_script.wait;
    }
    uint32_t POS_GetRequestStatus(void *request) override
    {
        record(QStringLiteral("GetRequestStatus %1").arg(name(request)));
        return m_script.status;
    }
    int32_t POS_GetResponseValueCount(void *request) override
    {
        record(QStringLiteral("GetResponseValueCount %1").arg(name(request)));
        return m_script.values;
    }

private:
    // Starts at 1 so that no kind maps to the null pointer; handle() turns the kinds into 0x1000,
    // 0x2000 and 0x3000. These addresses are compared and named but must not be dereferenced.
    enum Kind { kDevice = 1, kView, kRequest };
    static void *handle(Kind kind) { return reinterpret_cast<void *>(quintptr(kind) * 0x1000); }
    static QString name(void *h)
    {
        // Reverses handle(): 0x2000 / 0x1000 is 2, hence "view". A null pointer gives 0 and shows
        // up as "null" in the recorded call, so passing a missing handle on fails the comparison
        // visibly.
        switch (quintptr(h) / 0x1000) {
        case kDevice:
            return QStringLiteral("device");
        case kView:
            return QStringLiteral("view");
        case kRequest:
            return QStringLiteral("request");
        default:
            return QStringLiteral("null");
        }
    }
    void record(const QString &call) { calls << call; }

    Script m_script;
};

using Script = FakeCalls::Script;

// The calls of a successful open, with or without the library's trace file.
QStringList openCalls(const QString &logName)
{
    QStringList calls{QStringLiteral("CreateDeviceHandle 3")};
    // The trace is set up between creating the handle and opening the device. With it an open is
    // six calls, without it four.
    if (!logName.isEmpty())
        calls << QStringLiteral("SetDebugFileName device %1.device+").arg(logName)
              << QStringLiteral("SetDebugLevel device 0x7ffffffe");
    // The address is the default one, because the tests on the fake give runQuery() no address. It
    // has to match the setting checked in defaultAddressIsTheSetting().
    calls << QStringLiteral("SetDeviceParam device 0x20005 192.168.0.100")
          << QStringLiteral("SetDeviceParam device 0x20006 1000") << QStringLiteral("OpenDevice device");
    return calls;
}

// The view goes first, since it was opened from the device handle. These calls end the sequence of
// every row whose open succeeded.
const QStringList kClose{QStringLiteral("CloseDevice view"), QStringLiteral("DestroyDeviceHandle device")};

// Takes what happens between posting and destroying. The destroy is part of the frame because a
// created request must be released on failures as well, even when the post itself is refused.
QStringList requestCalls(const QStringList &middle)
{
    return QStringList{QStringLiteral("CreateRequest view 501"), QStringLiteral("PostRequest request 0")} + middle
        + QStringList{QStringLiteral("DestroyRequest request")};
}

// Runs the query as the main window does: open, ask when open, then delete.
bool runQuery(R7CashProtocolCalls *calls, const QString &address = QString(), const QString &port = QString())
{
    // A local object, so its destructor runs on return and the closing calls are already recorded
    // when the caller inspects the fake. The fake has to outlive this function for the same
    // reason.
    R7KELDeviceProtoReadout query;
    // Null selects the real library, which the loopback tests rely on.
    query.setCalls(calls);
    if (!address.isEmpty())
        query.setAddress(address);
    if (!port.isEmpty())
        query.setPort(port);
    // The result tells whether the open worked, nothing more: a query whose request fails
    // afterwards still returns true, as the "opened" column expects.
    const bool opened = query.CreateHandles();
    if (opened)
        query.Scomm();
    return opened;
}

} // namespace

// Lets QTest store a Script in a data column and QFETCH take it out again. The macro has to stand
// at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(FakeCalls::Script)

class DeviceInfoQueryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Also when run by hand: the default address must never be contacted.
        qputenv("TRAVEK_PROTO_LOOPBACK_ONLY", "1");
        qputenv("TRAVEK_LIB_SHARE_DIR", (QCoreApplication::applicationDirPath() + QLatin1Char('/')).toUtf8());
    }

    void defaultAddressIsTheSetting()
    {
        QCOMPARE(R7Settings().deviceQueryAddress(), QStringLiteral("192.168.0.100"));
    }

    void callSequence_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QStringList>("afterOpen"); // null list: the open's own calls are all there is
        QTest::addColumn<QStringList>("log");

        // Without a handle there is nothing to ask for an error and nothing to destroy, so the
        // create call is the whole sequence.
        Script noDevice;
        noDevice.device = false;
        QTest::newRow("no device handle") << noDevice << false << QStringList()
                                          << QStringList{QStringLiteral("Cannot create global handle (ETH)")};

        // The error must be fetched while the device handle still exists, so GetError comes before
        // the destroy. No view was opened, hence no CloseDevice. The code is logged in eight hex
        // digits: 65542 is 0x00010006.
        Script openFails;
        openFails.view = false;
        openFails.openError = 65542;
        openFails.texts[65542] = "Nie można połączyć";
        QTest::newRow("open fails") << openFails << false
                                    << QStringList{QStringLiteral("GetError device"),
                                                   QStringLiteral("GetErrorString 65542 pl"),
                                                   QStringLiteral("DestroyDeviceHandle device")}
                                    << QStringList{QStringLiteral(
                                           "Error opening local device: Nie można połączyć, 0x00010006")};

        // The reason is asked of the view, as there is no request handle, and DestroyRequest must
        // not appear. Code 5 has no text in the script, so the log falls back to "(brak opisu)".
        Script noRequest;
        noRequest.request = false;
        noRequest.requestError = 5;
        QTest::newRow("no request") << noRequest << true
                                    << QStringList{QStringLiteral("CreateRequest view 501"),
                                                   QStringLiteral("GetError view"),
                                                   QStringLiteral("GetErrorString 5 pl")}
                                           + kClose
                                    << QStringList{QStringLiteral("Błąd: 5 - (brak opisu)")};

        // The code comes straight from the return value of the post, without a GetError, and the
        // query goes on to destroy the request without waiting for it.
        Script postFails;
        postFails.post = 60;
        postFails.texts[60] = "Brak połączenia";
        QTest::newRow("post fails") << postFails << true
                                    << requestCalls({QStringLiteral("GetErrorString 60 pl")}) + kClose
                                    << QStringList{QStringLiteral("Błąd: 60 - Brak połączenia")};

        // 65539 is the one wait result with a fixed message, so no error text is looked up.
        Script timeout;
        timeout.wait = 65539;
        QTest::newRow("time-out") << timeout << true
                                  << requestCalls({QStringLiteral("WaitForRequestCompleted request 10000")}) + kClose
                                  << QStringList{QStringLiteral("Timeout!")};

        // One above the time-out code, to show that other wait errors take the general path with a
        // text lookup.
        Script waitFails;
        waitFails.wait = 65540;
        waitFails.texts[65540] = "Przerwano";
        QTest::newRow("wait fails") << waitFails << true
                                    << requestCalls({QStringLiteral("WaitForRequestCompleted request 10000"),
                                                     QStringLiteral("GetErrorString 65540 pl")})
                                           + kClose
                                    << QStringList{QStringLiteral("Błąd: 65540 - Przerwano")};

        Script found;
        found.values = 4;
        QTest::newRow("four values") << found << true
                                     << requestCalls({QStringLiteral("WaitForRequestCompleted request 10000"),
                                                      QStringLiteral("GetRequestStatus request"),
                                                      QStringLiteral("GetResponseValueCount request")})
                                            + kClose
                                     << QStringList{QStringLiteral("Znaleziono: 4")};

        // The value count is set to 4 on purpose: a query that ignored the status would call
        // GetResponseValueCount and log a find. 0x43000C is 4390924 in decimal, the form used in
        // both the call and the log.
        Script refused;
        refused.status = 0x43000C;
        refused.values = 4;
        refused.texts[0x43000C] = "Błąd wykonania";
        QTest::newRow("error status") << refused << true
                                      << requestCalls({QStringLiteral("WaitForRequestCompleted request 10000"),
                                                       QStringLiteral("GetRequestStatus request"),
                                                       QStringLiteral("GetErrorString 4390924 pl")})
                                             + kClose
                                      << QStringList{QStringLiteral("Błąd: 4390924 - Błąd wykonania")};
    }

    void callSequence()
    {
        QFETCH(Script, script);
        QFETCH(bool, opened);
        QFETCH(QStringList, afterOpen);
        QFETCH(QStringList, log);

        // Each row runs twice, since suppressing the log file must drop the two trace calls and
        // change nothing else in the sequence.
        for (const bool suppressed : {false, true}) {
            testkit::LogCapture capture;
            CGlobalDebugFileHandler *sink = CGlobalDebugFileHandler::instance();
            // Read before suppression is switched on, because the expected trace name is built
            // from it. An empty name would make openCalls() leave out the trace calls, hence the
            // check that follows.
            const QString logName = sink->logFileName();
            QVERIFY(!logName.isEmpty());
            const int before = capture.messages().size();
            sink->suppressFileLogging(suppressed);

            // A new fake for each pass, so that calls and balances start from nothing.
            FakeCalls fake(script);
            QCOMPARE(runQuery(&fake), opened);
            // openCalls() includes the parameters and OpenDevice, which are not reached without a
            // device handle, so that row gets its own single-call list.
            const QStringList expected =
                script.device ? openCalls(suppressed ? QString() : logName) + afterOpen
                              : QStringList{QStringLiteral("CreateDeviceHandle 3")};
            QCOMPARE(fake.calls, expected);
            QCOMPARE(fake.devicesOpen, 0);
            QCOMPARE(fake.viewsOpen, 0);
            QCOMPARE(fake.requestsOpen, 0);

            sink->suppressFileLogging(false);
            // The messages are compared in the pass with file logging on; the suppressed pass
            // checks calls and balances.
            if (!suppressed) {
                QStringList messages = capture.messages().mid(before);
                for (QString &m : messages)
                    m = m.trimmed();
                QCOMPARE(messages, log);
            }
        }
    }

    void timeoutIsLoggedUnderTheWaitName()
    {
        testkit::LogCapture capture;
        Script timeout;
        timeout.wait = 65539;
        FakeCalls fake(timeout);
        QVERIFY(runQuery(&fake));
        // Looks in the full text, not in messages(): callSequence() shows that the message proper
        // is just "Timeout!", while the function name is part of the surrounding log line.
        QVERIFY2(capture.text().contains(QLatin1String("bool __cdecl WaitForCompleted(void *,void *)")),
                 qPrintable(capture.text()));
    }

    void secondOpenClosesTheFirstPair()
    {
        FakeCalls fake(Script{});
        R7KELDeviceProtoReadout query;
        query.setCalls(&fake);
        QVERIFY(query.CreateHandles());
        QVERIFY(query.CreateHandles());
        // The first open takes indexes 0 to 3, so the old pair must be released at 4 and 5, before
        // the new handle is created at 6. This counts on an open without trace calls, which is why
        // no log capture is set up here.
        QCOMPARE(fake.calls.mid(4, 3), (QStringList{QStringLiteral("CloseDevice view"),
                                                     QStringLiteral("DestroyDeviceHandle device"),
                                                     QStringLiteral("CreateDeviceHandle 3")}));
        QCOMPARE(fake.devicesOpen, 1);
        query.CloseHandles();
        QCOMPARE(fake.devicesOpen, 0);
        QCOMPARE(fake.viewsOpen, 0);
        query.CloseHandles(); // nothing left to close
        // 4 calls to open, 2 to close, 4 to open again and 2 to close make 12; the extra
        // CloseHandles() adds none.
        QCOMPARE(fake.calls.size(), 12);
    }

    void printStatusPassesZeroSilently()
    {
        testkit::LogCapture capture;
        const int before = capture.messages().size();
        FakeCalls fake(Script{});
        // Zero is returned unchanged, with no text lookup and no log line.
        QCOMPARE(PrintStatus(0, &fake), 0u);
        QVERIFY(fake.calls.isEmpty());
        QCOMPARE(capture.messages().size(), before);
    }

    // The real library against a register on loopback: one request 501, the
    // four values logged, the library's trace beside the log and nowhere else.
    void realLibraryOnLoopback_data()
    {
        QTest::addColumn<bool>("suppressed");
        QTest::newRow("with a log file") << false;
        QTest::newRow("file logging suppressed") << true;
    }

    void realLibraryOnLoopback()
    {
        QFETCH(bool, suppressed);
        // An empty working directory makes any file the library drops there show up in the listing
        // further down.
        QTemporaryDir cwd;
        const QString oldCwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(cwd.path()));
        // Also runs when a check fails and returns early. Being declared after the temporary
        // directory, it leaves that directory before it is removed.
        auto restore = qScopeGuard([&] { QDir::setCurrent(oldCwd); });

        testkit::LogCapture capture;
        CGlobalDebugFileHandler *sink = CGlobalDebugFileHandler::instance();
        const QFileInfo logFile(sink->logFileName());
        sink->suppressFileLogging(suppressed);

        tk::Emulator emu;
        emu.on(501, [](const tk::WireFrame &req) {
            // The register first accepts the command, then completes it with four fields. That
            // count is what "Znaleziono: 4" reports.
            return std::vector<tk::Reply>{tk::Reply::accept(req),
                                          tk::Reply::complete(req, {tk::Field::B(1), tk::Field::V(2),
                                                                    tk::Field::L(3), tk::Field::S("X")})};
        });
        {
            // The inner block ends the server before the received frames are read; the emulator is
            // declared outside because it is still needed then.
            tk::TcpEmulator tcp(emu);
            QVERIFY(runQuery(nullptr, QStringLiteral("127.0.0.1"), QString::number(tcp.port())));
            QCOMPARE(tcp.connections(), 1);
        }
        sink->suppressFileLogging(false);

        // Decoded by the emulator's own codec: one request, command 501.
        const std::vector<tk::Received> received = emu.received();
        // The total and the count for 501 are both 1, so nothing besides the query's own command
        // was sent.
        QCOMPARE(received.size(), size_t(1));
        QVERIFY(received.front().crcOk);
        QCOMPARE(emu.receivedCount(501), size_t(1));

        const QStringList left = QDir(cwd.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
        // openCalls() shows the trace named after the log file with ".device+" added, so the
        // pattern finds it by that part. The log's own name must not contain "device", or it would
        // be counted too.
        const QStringList beside = logFile.dir().entryList({QStringLiteral("*device*")}, QDir::Files);
        if (suppressed) {
            // Depends on no trace from the preceding row being left in this directory.
            QVERIFY2(beside.isEmpty(), qPrintable(beside.join(QLatin1Char(' '))));
        } else {
            QCOMPARE(beside.size(), 1);
            QVERIFY(capture.messages().contains(QStringLiteral("Znaleziono: 4")));
        }
    }

    void defaultAddressIsRefusedBeforeAnyConnect()
    {
        testkit::LogCapture capture;
        const int before = capture.messages().size();
        // No address is given, so the default one applies, and the loopback restriction from
        // initTestCase() must make the open fail.
        QVERIFY(!runQuery(nullptr));
        const QStringList messages = capture.messages().mid(before);
        // Must come before the uses of front(), which needs a non-empty list; a failed comparison
        // returns from the test.
        QCOMPARE(messages.size(), 1);
        // The start and the code at the end are checked, not the wording between them, which comes
        // from the real library.
        QVERIFY2(messages.front().startsWith(QLatin1String("Error opening local device: ")), qPrintable(messages.front()));
        QVERIFY2(messages.front().endsWith(QLatin1String(", 0x00000035")), qPrintable(messages.front()));
    }
};

// Creates a QCoreApplication without any GUI, which initTestCase() needs for applicationDirPath().
QTEST_GUILESS_MAIN(DeviceInfoQueryTest)
#include "tst_deviceinfoquery.moc"
