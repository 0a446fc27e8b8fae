/*
 * Checks the exported printer functions and the typed api behind them: their exact signatures, the
 * answers to wrong handles, the limits of names, values and parameters, and how errors are
 * reported and cleared. Handles goes through the exported functions and connects to a local port
 * where nobody replies, which is enough for calls that need no answer. EngineRig is used where a
 * reply, a request state or a failed send matters, with an emulator on an in-memory link. A
 * replaced operator new can fail a single allocation on demand, which drives the out-of-memory
 * test.
 */
#include "EngineRig.h"
#include "TravekPrinterProtocolWrapper.h"

#include <QtTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <new>
#include <type_traits>

using namespace printertest;
using namespace travek_printer;
namespace tk = testkit::printer;
using W = TravekPrinterProtocolWrapper;

// Requirement 1: the exported functions have fixed-width types.
static_assert(std::is_same_v<decltype(&W::POS_CreateDeviceHandle), void *(*)(uint32_t)>);
// Comparing whole function pointer types makes the build fail when a width, a reference or a
// return type changes, even where an implicit conversion would let callers compile.
static_assert(std::is_same_v<decltype(&W::POS_DestroyDeviceHandle), uint32_t (*)(void *)>);
static_assert(std::is_same_v<decltype(&W::POS_SetDeviceParam), uint32_t (*)(void *, uint32_t, void *)>);
static_assert(std::is_same_v<decltype(&W::POS_OpenDevice), void *(*)(void *)>);
static_assert(std::is_same_v<decltype(&W::POS_CloseDevice), uint32_t (*)(void *)>);
static_assert(std::is_same_v<decltype(&W::POS_CreateRequest), void *(*)(void *, std::string)>);
// The texts are taken by const reference here, while POS_CreateRequest and POS_GetResponseValue
// take theirs by value; both forms are part of the fixed signature.
static_assert(std::is_same_v<decltype(&W::POS_PushRequestParam),
                             uint32_t (*)(void *, const std::string &, const std::string &)>);
static_assert(std::is_same_v<decltype(&W::POS_PostRequest), uint32_t (*)(void *, uint8_t)>);
static_assert(std::is_same_v<decltype(&W::POS_WaitForRequestCompleted), uint32_t (*)(void *, uint32_t)>);
static_assert(std::is_same_v<decltype(&W::POS_GetRequestStatus), uint32_t (*)(void *)>);
static_assert(std::is_same_v<decltype(&W::POS_GetResponseValue), uint32_t (*)(void *, std::string, std::string &)>);
static_assert(std::is_same_v<decltype(&W::POS_DestroyRequest), uint32_t (*)(void *)>);
static_assert(std::is_same_v<decltype(&W::POS_GetError), uint32_t (*)(void *)>);
static_assert(std::is_same_v<decltype(&W::POS_GetErrorString), std::string (*)(uint32_t, std::string)>);
static_assert(std::is_same_v<decltype(&W::POS_SetDebugLevel), void (*)(void *, uint32_t)>);
static_assert(std::is_same_v<decltype(&W::POS_SetDebugFileName), void (*)(void *, std::string)>);

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The address and thread sanitizers replace the allocator themselves, so the operators below are
// left out under them. The macro also tells the out-of-memory test whether it can run or must be
// skipped.
#define PRINTER_TEST_FAILING_NEW 1
namespace {
// Per thread, so that an allocation on one of the library's own threads can neither fail by
// accident nor use up the flag meant for the call under test.
thread_local bool g_failNextAllocation = false;
}
// The next allocation of this thread fails: the barrier's out-of-memory path.
__attribute__((visibility("default"))) void *operator new(std::size_t size)
{
    if (g_failNextAllocation) {
        // Reset before the throw, so exactly one allocation fails and whatever handles the
        // exception can allocate again.
        g_failNextAllocation = false;
        throw std::bad_alloc();
    }
    // malloc(0) may return null, but operator new has to give a valid pointer for size 0, so one
    // byte is requested instead.
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Memory from the operator above comes from malloc and must go back through free, so delete is
// replaced together with new. Default visibility lets the shared library's calls resolve to these
// versions too.
__attribute__((visibility("default"))) void operator delete(void *p) noexcept
{
    std::free(p);
}
// The compiler may call the sized form of delete where it knows the size, so this one has to match
// as well.
__attribute__((visibility("default"))) void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
#endif

namespace {

// A loopback port that accepts connections (the kernel's backlog) without
// anyone answering: enough to open views through the shared library.
struct Listener
{
    Listener()
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // sin_port stays 0, which makes bind choose a free port, so test runs side by side do not
        // collide.
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        ::listen(fd, 8);
        // The port chosen by bind can only be learned by asking the socket. It is kept as text
        // because PARAM_TCP_PORT is given as characters.
        socklen_t len = sizeof sa;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
        port = std::to_string(ntohs(sa.sin_port));
    }
    ~Listener() { ::close(fd); }
    int fd = -1;
    std::string port;
};

// Device, view and request handles of the shared library, and a dead one.
struct Handles
{
    // Results are not checked here; a test that depends on the view and request verifies them
    // itself, as wrongKinds does.
    Handles()
    {
        device = W::POS_CreateDeviceHandle(3);
        W::POS_SetDeviceParam(device, PARAM_IP_ADDRESS, const_cast<char *>("127.0.0.1"));
        W::POS_SetDeviceParam(device, PARAM_TCP_PORT, const_cast<char *>(listener.port.c_str()));
        view = W::POS_OpenDevice(device);
        request = W::POS_CreateRequest(view, "C");
    }
    // The view is closed before the device is destroyed, because destroying a device with an open
    // view is refused with 32 and would leave it behind.
    ~Handles()
    {
        W::POS_DestroyRequest(request);
        W::POS_CloseDevice(view);
        W::POS_DestroyDeviceHandle(device);
    }
    // The kind names match those in wrongKinds_data; "null", like a name not listed here, gives a
    // null handle.
    void *of(const QString &kind)
    {
        if (kind == "device")
            return device;
        if (kind == "view")
            return view;
        if (kind == "request")
            return request;
        if (kind == "dead")
            return dead;
        return nullptr;
    }

    // Declared first, so the temporary folder is current before the constructor body makes the
    // device and is left only after the destructor body has destroyed it.
    TestFolder folder;
    Listener listener;
    void *device = nullptr, *view = nullptr, *request = nullptr;
    // Readable memory in which no handle was ever created, so the kind check has something to read
    // and must still turn it down.
    alignas(16) unsigned char dead[64] = {};
};

// Each exported function called with one handle; handles come back as 0 or 1.
using Call = std::function<uint64_t(void *)>;
// Gives functions with different signatures one shape, so a single test can run them by name. The
// keys must match the rows of wrongKinds_data, since the lookup with at() throws on an unknown
// name.
const std::map<QString, Call> &calls()
{
    static const std::map<QString, Call> m = {
        {"DestroyDeviceHandle", [](void *h) { return W::POS_DestroyDeviceHandle(h); }},
        {"SetDeviceParam", [](void *h) {
             // The remaining arguments are valid ones, so that a refusal can only come from the
             // handle.
             uint32_t v = 5;
             return W::POS_SetDeviceParam(h, PARAM_MAX_QUEUE_LENGTH, &v);
         }},
        {"OpenDevice", [](void *h) { return uint64_t(W::POS_OpenDevice(h) != nullptr); }},
        {"CloseDevice", [](void *h) { return W::POS_CloseDevice(h); }},
        {"CreateRequest", [](void *h) { return uint64_t(W::POS_CreateRequest(h, "C") != nullptr); }},
        {"PushRequestParam", [](void *h) { return W::POS_PushRequestParam(h, "AB", "V"); }},
        {"PostRequest", [](void *h) { return W::POS_PostRequest(h, 0); }},
        {"WaitForRequestCompleted", [](void *h) { return W::POS_WaitForRequestCompleted(h, 0); }},
        {"GetRequestStatus", [](void *h) { return W::POS_GetRequestStatus(h); }},
        {"GetResponseValue", [](void *h) {
             // Starts with text in it to show that the output is emptied even for a wrong handle.
             // If anything is left, 0xBAD is returned, which equals none of the expected answers.
             std::string out = "left over";
             const uint32_t rc = W::POS_GetResponseValue(h, "ab", out);
             return out.empty() ? rc : uint64_t(0xBAD);
         }},
        {"DestroyRequest", [](void *h) { return W::POS_DestroyRequest(h); }},
        {"GetError", [](void *h) { return W::POS_GetError(h); }},
        {"SetDebugLevel", [](void *h) {
             // Functions without a result report 0, which is what their rows expect. 0x100F is the
             // engine channel 0x1000 with all four level bits.
             W::POS_SetDebugLevel(h, 0x100F);
             return uint64_t(0);
         }},
        {"SetDebugFileName", [](void *h) {
             W::POS_SetDebugFileName(h, "x.log");
             return uint64_t(0);
         }},
    };
    return m;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot named with _data supplies the rows for the
// one without the suffix. Tests that make their own TestFolder or Handles move to a nested folder
// and return to this one at the end.
class TestPrinterApi : public QObject
{
    Q_OBJECT

    // The whole run happens in a temporary working folder.
    TestFolder m_folder;

private slots:
    void createDeviceTypes()
    {
        // The values around the accepted 1 and 3, and the largest one, must all be turned down.
        for (uint32_t type : {0u, 2u, 4u, 0xFFFFFFFFu})
            QCOMPARE(W::POS_CreateDeviceHandle(type), nullptr);
        for (uint32_t type : {1u, 3u}) {
            void *d = W::POS_CreateDeviceHandle(type);
            QVERIFY(d);
            QCOMPARE(W::POS_DestroyDeviceHandle(d), POS_OK);
        }
    }

    // Requirement 2: a handle of the wrong kind gets the function's
    // null-handle answer (65542, null, an empty text, or nothing).
    void wrongKinds_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qulonglong>("expected");
        const QStringList all = {"null", "dead", "device", "view", "request"};
        // Per function: the kinds it accepts, then the answer expected for the other kinds.
        const std::map<QString, std::pair<QStringList, qulonglong>> rows = {
            {"DestroyDeviceHandle", {{"device"}, POS_ERR_NO_HANDLE}},
            {"SetDeviceParam", {{"device", "view"}, POS_ERR_NO_HANDLE}},
            {"OpenDevice", {{"device"}, 0}},
            {"CloseDevice", {{"view"}, POS_ERR_NO_HANDLE}},
            {"CreateRequest", {{"view"}, 0}},
            {"PushRequestParam", {{"request"}, POS_ERR_NO_HANDLE}},
            {"PostRequest", {{"request"}, POS_ERR_NO_HANDLE}},
            {"WaitForRequestCompleted", {{"request"}, POS_ERR_NO_HANDLE}},
            {"GetRequestStatus", {{"request"}, POS_ERR_NO_HANDLE}},
            {"GetResponseValue", {{"request"}, POS_ERR_NO_HANDLE}},
            {"DestroyRequest", {{"request"}, POS_ERR_NO_HANDLE}},
            {"GetError", {{"device", "view"}, POS_ERR_NO_HANDLE}},
            {"SetDebugLevel", {{"device"}, 0}},
            {"SetDebugFileName", {{"device"}, 0}},
        };
        // Only the pairs a function must refuse become rows: 14 functions times 5 kinds is 70,
        // less the 16 accepted pairs, leaves 54. For example, SetDeviceParam with a request
        // expects 65542, and OpenDevice with a view expects 0, its null handle.
        for (const auto &row : rows)
            for (const QString &kind : all)
                if (!row.second.first.contains(kind))
                    QTest::addRow("%s %s", qPrintable(row.first), qPrintable(kind))
                        << row.first << kind << row.second.second;
    }

    void wrongKinds()
    {
        QFETCH(QString, function);
        QFETCH(QString, kind);
        QFETCH(qulonglong, expected);
        // Made anew for each row, so one refused call cannot influence the next.
        Handles h;
        QVERIFY(h.view && h.request);
        QCOMPARE(qulonglong(calls().at(function)(h.of(kind))), expected);
        // Nothing happened to the right handles.
        QCOMPARE(W::POS_PushRequestParam(h.request, "xy", "1"), POS_OK);
        // A refused handle must leave no error behind on the device or view that was not
        // addressed.
        QCOMPARE(W::POS_GetError(h.view), POS_OK);
        QVERIFY(!QFile::exists(h.folder.file("x.log")));
    }

    // Requirement 5 and the limits of names and values.
    void pushParameters_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<uint>("expected");
        QTest::newRow("name of 1") << QByteArray("A") << QByteArray("v") << POS_OK;
        QTest::newRow("name of 2") << QByteArray("AB") << QByteArray("v") << POS_OK;
        QTest::newRow("name of 3") << QByteArray("ABC") << QByteArray("v") << POS_ERR_BAD_PARAM;
        QTest::newRow("empty value") << QByteArray("AB") << QByteArray() << POS_OK;
        QTest::newRow("TAB in value") << QByteArray("AB") << QByteArray("a\tb") << POS_ERR_BAD_VALUE;
        // The literal is split because a hex escape takes in every hex digit after it: "\x02b"
        // would be read as one escape, not as STX followed by b.
        QTest::newRow("STX in value") << QByteArray("AB") << QByteArray("a\x02" "b") << POS_ERR_BAD_VALUE;
        QTest::newRow("ETX in value") << QByteArray("AB") << QByteArray("a\x03" "b") << POS_ERR_BAD_VALUE;
        // The length is given because a constructor reading a C string would stop at the NUL and
        // test only "a".
        QTest::newRow("NUL in value") << QByteArray("AB") << QByteArray("a\0b", 3) << POS_ERR_BAD_VALUE;
        // Sent as it is, this value would end the frame early and start a second one, since the
        // frame format escapes nothing.
        QTest::newRow("injected frame") << QByteArray("AB") << QByteArray("x\x03\x02" "fake\t@0001\t#0000\x03")
                                        << POS_ERR_BAD_VALUE;
        // 65535 bytes is the longest value accepted; the next row, one byte longer, is refused.
        QTest::newRow("65535 bytes") << QByteArray("AB") << QByteArray(65535, 'v') << POS_OK;
        QTest::newRow("65536 bytes") << QByteArray("AB") << QByteArray(65536, 'v') << POS_ERR_BAD_VALUE;
        QTest::newRow("control byte in name") << QByteArray("A\x01") << QByteArray("v") << POS_ERR_BAD_PARAM;
        QTest::newRow("TAB as name") << QByteArray("\t") << QByteArray("v") << POS_ERR_BAD_PARAM;
        // Both arguments are bad here, and 65795 instead of 65794 shows that the value is judged
        // before the name.
        QTest::newRow("value checked first") << QByteArray("A\x01") << QByteArray("a\tb") << POS_ERR_BAD_VALUE;
        // Bytes above 0x7F are allowed in both. The name is a single UTF-8 character of two bytes,
        // so it uses up the two-byte limit.
        QTest::newRow("high bytes") << QByteArray("\xc4\x85") << QByteArray("\xc5\xbc\xc3\xb3\xc5\x82w") << POS_OK;
    }

    void pushParameters()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        QFETCH(uint, expected);
        Handles h;
        // toStdString keeps the full length, so embedded NUL bytes reach the library.
        QCOMPARE(W::POS_PushRequestParam(h.request, name.toStdString(), value.toStdString()), expected);
    }

    // A command that would end or split the frame makes no request.
    void unsafeCommand()
    {
        Handles h;
        QCOMPARE(W::POS_CreateRequest(h.view, std::string("C\x03\x02" "X", 4)), nullptr);
        // A refused command gives just a null handle; the reason has to be read from the view. The
        // first read gives 65795 and clears it, so the second gives 0.
        QCOMPARE(W::POS_GetError(h.view), POS_ERR_BAD_VALUE);
        QCOMPARE(W::POS_GetError(h.view), POS_OK);
        QCOMPARE(W::POS_CreateRequest(h.view, std::string("C\0", 2)), nullptr);
        // An empty command is accepted, unlike one with control bytes. Handles does not know this
        // request, so it is destroyed here.
        void *empty = W::POS_CreateRequest(h.view, "");
        QVERIFY(empty);
        W::POS_DestroyRequest(empty);
    }

    void responseValueLengths()
    {
        EngineRig rig;
        // The reply holds one value on each side of the length limit and the name "aa" twice.
        rig.emu.on("C", [](const tk::TextFrame &req) {
            return std::vector<tk::Reply>{tk::Reply::values(req, {{"aa", std::string(1023, 'a')}, {"bb", std::string(1024, 'b')}, {"aa", "second"}})};
        });
        POS_Request *r = rig.post("C");
        std::string out = "left over";
        QCOMPARE(api::GetResponseValue(r, "aa", out), POS_ERR_BAD_PARAM); // not completed yet: no values
        QVERIFY(out.empty());
        QCOMPARE(api::WaitForRequestCompleted(r, 5000), POS_OK);
        QCOMPARE(api::GetResponseValue(r, "aa", out), POS_OK);
        // The length 1023 also shows that the first of two equal names wins; "second" would give
        // 6.
        QCOMPARE(out.size(), size_t(1023));
        out = "left over";
        // At 1024 bytes the value is refused with 65543 and the output stays empty; it is not cut
        // to fit.
        QCOMPARE(api::GetResponseValue(r, "bb", out), POS_ERR_VALUE_TOO_LONG);
        QVERIFY(out.empty());
        out = "left over";
        QCOMPARE(api::GetResponseValue(r, "cc", out), POS_ERR_BAD_PARAM);
        QVERIFY(out.empty());
    }

    void requestStatusCodes()
    {
        EngineRig rig;
        // The emulator never answers "W", which holds that request in the sent state for the
        // checks below.
        rig.emu.silence("W");
        POS_Request *created = rig.make("C");
        QCOMPARE(api::GetRequestStatus(created), POS_ERR_NOT_COMPLETED);
        // A request that was never posted cannot complete, so waiting 0 ms on it times out at
        // once.
        QCOMPARE(api::WaitForRequestCompleted(created, 0), POS_ERR_TIMEOUT);
        POS_Request *waiting = rig.post("W");
        // Sending happens apart from the post, so the state is polled. It must be reached before
        // the link is made to fail, or "W" would fail too.
        QTRY_COMPARE(waiting->State(), REQUEST_SENT);
        QCOMPARE(api::GetRequestStatus(waiting), POS_ERR_NOT_COMPLETED);
        // A failed send answers the transport's code.
        rig.dev.link.setFailCode(60);
        POS_Request *failed = rig.post("C");
        // The wait reports only that the request has finished, so it answers 0 even for a failed
        // one. The failure shows in the state and in the request status, here 60.
        QCOMPARE(api::WaitForRequestCompleted(failed, 5000), POS_OK);
        QCOMPARE(failed->State(), REQUEST_COMPLETED_ERROR);
        QCOMPARE(api::GetRequestStatus(failed), 60u);
        // What remains is "W", still waiting for its reply; the failed request is no longer
        // counted.
        QCOMPARE(rig.dev.InQueueSize(), size_t(1));
    }

    // The handles' parameters: the transports take theirs, the device its
    // own, the base and the views none.
    void parameters()
    {
        TestFolder folder;
        void *tcp = W::POS_CreateDeviceHandle(3);
        void *serial = W::POS_CreateDeviceHandle(1);
        // Each device logs on the channel of its own transport, so the messages checked below end
        // up in its file.
        W::POS_SetDebugLevel(tcp, DEBUG_CHANNEL_ETHER | 8);
        W::POS_SetDebugFileName(tcp, "tcp.log");
        W::POS_SetDebugLevel(serial, DEBUG_CHANNEL_RS232 | 8);
        W::POS_SetDebugFileName(serial, "serial.log");
        int32_t seven = 7;
        uint32_t zero = 0;
        QCOMPARE(W::POS_SetDeviceParam(tcp, PARAM_MAX_SENT_FRAMES, &seven), POS_OK);
        QCOMPARE(W::POS_SetDeviceParam(serial, PARAM_MAX_SENT_FRAMES, &seven), POS_OK);
        // For an identifier the device handles, a null pointer is a bad value (65795), not a bad
        // parameter.
        QCOMPARE(W::POS_SetDeviceParam(tcp, PARAM_IP_ADDRESS, nullptr), POS_ERR_BAD_VALUE);
        // A queue length of 0 is answered with 65794, not with the bad-value code.
        QCOMPARE(W::POS_SetDeviceParam(tcp, PARAM_MAX_QUEUE_LENGTH, &zero), POS_ERR_BAD_PARAM);
        QCOMPARE(W::POS_SetDeviceParam(tcp, 0x20002, &seven), POS_ERR_BAD_PARAM);
        // Each transport refuses the other's identifiers: serial settings on TCP here, an IP
        // address on RS-232 next.
        QCOMPARE(W::POS_SetDeviceParam(tcp, PARAM_SERIAL_SETTINGS, const_cast<char *>("COM1")), POS_ERR_BAD_PARAM);
        QCOMPARE(W::POS_SetDeviceParam(serial, PARAM_IP_ADDRESS, const_cast<char *>("127.0.0.1")), POS_ERR_BAD_PARAM);
        const std::string longText(256, 'x');
        QCOMPARE(W::POS_SetDeviceParam(serial, PARAM_SERIAL_SETTINGS, const_cast<char *>(longText.c_str())),
                 POS_ERR_BAD_PARAM);
        // Skipping the first character leaves 255, which is accepted, whereas the 256 characters
        // just above were refused.
        QCOMPARE(W::POS_SetDeviceParam(serial, PARAM_MODEM_INIT, const_cast<char *>(longText.c_str() + 1)), POS_OK);
        QVERIFY(readAll(folder.file(dated("tcp.log"))).contains("DEVICE_Ether: Setting max sent frames threshold to: 7"));
        QVERIFY(readAll(folder.file(dated("serial.log"))).contains("DEVICE_RS232: Setting max sent frames threshold to: 7"));
        QCOMPARE(W::POS_DestroyDeviceHandle(tcp), POS_OK);
        QCOMPARE(W::POS_DestroyDeviceHandle(serial), POS_OK);

        Handles h;
        uint32_t five = 5, badMode = 3;
        QCOMPARE(W::POS_SetDeviceParam(h.view, PARAM_MAX_QUEUE_LENGTH, &five), POS_OK);
        // Mode 3 is not one of 0, 1, 2 and 4. The view does not handle the identifier at all and
        // answers 65794; the device does, and finds the value bad with 65795.
        QCOMPARE(W::POS_SetDeviceParam(h.view, PARAM_SIGNAL_MODE, &badMode), POS_ERR_BAD_PARAM);
        QCOMPARE(W::POS_SetDeviceParam(h.device, PARAM_SIGNAL_MODE, &badMode), POS_ERR_BAD_VALUE);
        QCOMPARE(W::POS_SetDeviceParam(h.view, 0x20002, &five), POS_ERR_BAD_PARAM);
    }

    // Destroying a device with a view open is refused; it keeps working.
    void destroyWithViewOpen()
    {
        EngineRig rig;
        QCOMPARE(api::DestroyDevice(&rig.dev), POS_ERR_REFUSED);
        // The refusal must leave the device working: a request posted afterwards still gets its
        // reply.
        POS_Request *r = rig.post("C");
        QCOMPARE(api::WaitForRequestCompleted(r, 5000), POS_OK);
        Handles h;
        QCOMPARE(W::POS_DestroyDeviceHandle(h.device), POS_ERR_REFUSED);
        // Only posting is checked, because nobody answers on the listener's port.
        QCOMPARE(W::POS_PostRequest(h.request, 0), POS_OK);
    }

    void errorReadAndCleared()
    {
        TestFolder folder;
        void *d = W::POS_CreateDeviceHandle(3);
        W::POS_SetDeviceParam(d, PARAM_IP_ADDRESS, const_cast<char *>("127.0.0.1"));
        // The test counts on nothing listening on port 1, so that opening the device fails.
        W::POS_SetDeviceParam(d, PARAM_TCP_PORT, const_cast<char *>("1"));
        QCOMPARE(W::POS_OpenDevice(d), nullptr);
        QCOMPARE(W::POS_GetError(d), 1u);
        QCOMPARE(W::POS_GetError(d), 0u);
        // A failed open leaves no view behind, so destroying the device is not refused.
        QCOMPARE(W::POS_DestroyDeviceHandle(d), POS_OK);
    }

    void errorTexts()
    {
        for (const char *lang : {"pl", "en"}) {
            for (uint32_t code : {0u, 1u, 5u, 32u, 48u, 60u, 64u, 65538u, 65539u, 65540u, 65542u, 65543u, 65794u,
                                  65795u, 0x430000u, 0x440000u})
                QVERIFY2(!W::POS_GetErrorString(code, lang).empty(), qPrintable(QString("%1 %2").arg(lang).arg(code)));
        }
        QVERIFY(W::POS_GetErrorString(12345678, "pl").empty());
        // Code 60 has a text in "pl", so the empty results from here on are due to the language
        // argument alone: slashes, no name, 17 characters, or a language without texts.
        QVERIFY(W::POS_GetErrorString(60, "pl/../pl").empty());
        QVERIFY(W::POS_GetErrorString(60, "").empty());
        QVERIFY(W::POS_GetErrorString(60, std::string(17, 'p')).empty());
        QVERIFY(W::POS_GetErrorString(60, "de").empty());
    }

    // Requirement 3: out of memory inside a call gives 1, and the device's error 1.
    void outOfMemoryCrossesNoBoundary()
    {
#ifdef PRINTER_TEST_FAILING_NEW
        Handles h;
        // Set directly before the call. "AB" and "V" are short enough for the string's internal
        // buffer, so building the arguments does not use up the failure; a long text would throw
        // here in the test instead.
        g_failNextAllocation = true;
        QCOMPARE(W::POS_PushRequestParam(h.request, "AB", "V"), 1u);
        QCOMPARE(W::POS_GetError(h.view), 1u);
        g_failNextAllocation = true;
        QCOMPARE(W::POS_CreateRequest(h.view, "C"), nullptr);
        // The failure happened in a call on the view but is read through the device, so the two
        // share one error.
        QCOMPARE(W::POS_GetError(h.device), 1u);
        // The request survives its failed call and takes the same parameter once memory is
        // available.
        QCOMPARE(W::POS_PushRequestParam(h.request, "AB", "V"), POS_OK);
#else
        QSKIP("the sanitizers bring their own allocator");
#endif
    }

};

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestPrinterApi)
#include "tst_printerapi.moc"
