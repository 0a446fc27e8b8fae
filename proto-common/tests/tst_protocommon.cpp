/*
 * Tests the small helpers shared by the protocol libraries, from the exception barrier to the
 * clock functions. Qt Test runs each private slot as a test of its own, and a slot whose name ends
 * in _data supplies the rows for the slot it is named after. Tests that involve threads wait for a
 * condition with a wide upper limit instead of counting on exact timing.
 */
#include "ApiBarrier.h"
#include "CompletionLatch.h"
#include "LightThread.h"
#include "OsFamily.h"
#include "ProtoTime.h"
#include "ReceiveBuffer.h"

#include <QtTest>

#include <chrono>
#include <stdexcept>
#include <thread>

using namespace travek_proto;

namespace {

// Sleeps ten seconds per turn, far beyond the two seconds the test allows, so Join can return in
// time only if RequestStop cuts the sleep short.
class Sleeper : public LightThread
{
public:
    std::atomic<int> turns{0};

protected:
    void Run() override
    {
        while (!StopRequested()) {
            ++turns;
            SleepUnlessStopped(10000);
        }
    }
};

} // namespace

class TestProtoCommon : public QObject
{
    Q_OBJECT

private slots:
    // No exception crosses an exported function: out of memory gives 1 and
    // sets the target's error, anything else gives the function's failure answer.
    void barrier()
    {
        struct Target
        {
            void SetError(uint32_t code) { error = code; }
            uint32_t error = 0;
        } target;
        QCOMPARE(Guarded(&target, 65538, []() -> uint32_t { throw std::bad_alloc(); }), 1u);
        QCOMPARE(target.error, 1u);
        // Cleared so that the next check proves that an exception other than bad_alloc leaves the
        // error alone.
        target.error = 0;
        QCOMPARE(Guarded(&target, 65538, []() -> uint32_t { throw std::runtime_error("x"); }), 65538u);
        QCOMPARE(target.error, 0u);
        // A thrown int does not derive from std::exception, so this passes only if the barrier
        // catches everything. The null target also shows that the error is set only where there is
        // an object to take it.
        QCOMPARE(Guarded(nullptr, 65538, []() -> uint32_t { throw 42; }), 65538u);
        QCOMPARE(Guarded(nullptr, 65538, []() -> uint32_t { throw std::bad_alloc(); }), 1u);
        QCOMPARE(GuardedHandle(&target, []() -> void * { throw std::bad_alloc(); }), nullptr);
        QCOMPARE(target.error, 1u);
        QCOMPARE(GuardedHandle(nullptr, []() -> void * { throw std::logic_error("x"); }), nullptr);
        QCOMPARE(Guarded(&target, 65538, [] { return 7u; }), 7u);
    }

    // Completed any number of times, re-armed for a second post.
    void completionLatch()
    {
        CompletionLatch latch;
        QVERIFY(!latch.Wait(0));
        latch.Complete();
        latch.Complete();
        // Two completions leave one completed state, and a successful Wait does not use it up:
        // IsCompleted still holds afterwards.
        QVERIFY(latch.Wait(0));
        QVERIFY(latch.IsCompleted());
        latch.Rearm();
        QVERIFY(!latch.Wait(10));
        // The completion may come before or during the wait below; both orders must let Wait
        // succeed.
        std::thread t([&] { latch.Complete(); });
        QVERIFY(latch.Wait(10000));
        t.join();
    }

    // For platform 1 and version 4.0 the build decides: 950 gives 1, 1080 gives 2, 1111 gives 3,
    // and 900 falls to 99. The rows expect 99 or 199 where the platform is known but the version
    // has no code of its own, and 0 for an unknown platform or for platform 1 with major 5.
    void osFamily_data()
    {
        QTest::addColumn<uint>("platform");
        QTest::addColumn<uint>("major");
        QTest::addColumn<uint>("minor");
        QTest::addColumn<uint>("build");
        QTest::addColumn<int>("code");
        QTest::newRow("95") << 1u << 4u << 0u << 950u << 1;
        QTest::newRow("95 OSR") << 1u << 4u << 0u << 1080u << 2;
        QTest::newRow("95 late") << 1u << 4u << 0u << 1111u << 3;
        QTest::newRow("95 odd build") << 1u << 4u << 0u << 900u << 99;
        QTest::newRow("98") << 1u << 4u << 10u << 1998u << 4;
        QTest::newRow("98 SE") << 1u << 4u << 10u << 2222u << 6;
        QTest::newRow("98 mid") << 1u << 4u << 10u << 2182u << 5;
        QTest::newRow("Me") << 1u << 4u << 90u << 3000u << 7;
        QTest::newRow("9x other minor") << 1u << 4u << 50u << 1u << 99;
        QTest::newRow("9x major 5") << 1u << 5u << 0u << 1u << 0;
        QTest::newRow("NT 3.51") << 2u << 3u << 51u << 0u << 101;
        QTest::newRow("NT 4") << 2u << 4u << 0u << 0u << 102;
        QTest::newRow("2000") << 2u << 5u << 0u << 0u << 103;
        QTest::newRow("XP") << 2u << 5u << 1u << 0u << 104;
        QTest::newRow("2003") << 2u << 5u << 2u << 0u << 105;
        QTest::newRow("Vista") << 2u << 6u << 0u << 0u << 106;
        QTest::newRow("later NT") << 2u << 10u << 0u << 0u << 199;
        QTest::newRow("other platform") << 3u << 1u << 0u << 0u << 0;
        // The sum is 66486, whose low 16 bits are 950, so the code must equal that of the "95"
        // row.
        QTest::newRow("build high bits ignored") << 1u << 4u << 0u << (0x10000u + 950u) << 1;
    }

    void osFamily()
    {
        QFETCH(uint, platform);
        QFETCH(uint, major);
        QFETCH(uint, minor);
        QFETCH(uint, build);
        QFETCH(int, code);
        QCOMPARE(OsFamilyCode(platform, major, minor, build), code);
        QCOMPARE(OsFamilyCode(), 0);
    }

    void stopWakesSleepingThread()
    {
        Sleeper s;
        s.Start();
        // Waits for the first turn; a stop requested earlier could end the loop before it ever
        // slept, and the wake-up would go untested.
        QTRY_VERIFY(s.turns.load() >= 1);
        const auto start = std::chrono::steady_clock::now();
        s.RequestStop();
        s.Join();
        QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::seconds(2));
        QVERIFY(!s.Joinable());
        // Started again after a join.
        s.ResetStop();
        s.Start();
        // The count is kept across the restart, so reaching 2 proves that the second run entered
        // the loop.
        QTRY_VERIFY(s.turns.load() >= 2);
        s.RequestStop();
        s.Join();
    }

    // A line ends at "\r\n" or a bare "\n" and comes back without it. An empty line is an empty
    // string, which differs from having no line: "NO" has no ending yet, so nothing is extracted
    // and its two bytes stay in the buffer.
    void receiveBufferLines()
    {
        ReceiveBuffer b;
        const std::string text = "OK\r\n\r\nCONNECT 9600\nNO";
        b.Append(reinterpret_cast<const uint8_t *>(text.data()), text.size());
        QCOMPARE(*b.ExtractLine(), std::string("OK"));
        QCOMPARE(*b.ExtractLine(), std::string(""));
        QCOMPARE(*b.ExtractLine(), std::string("CONNECT 9600"));
        QVERIFY(!b.ExtractLine());
        QCOMPARE(b.Size(), size_t(2));
        b.Clear();
        QCOMPARE(b.Size(), size_t(0));
    }

    void tickCount()
    {
        const uint32_t a = TickCountMs();
        QTest::qSleep(20);
        // Unsigned subtraction gives the right distance even if the counter wraps between the two
        // readings.
        const uint32_t d = TickCountMs() - a;
        QVERIFY(d >= 15 && d < 2000);
        QVERIFY(UnixTimeNow() > 1700000000);
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d $")
                    .match(QString::fromStdString(LocalTimePrefix()))
                    .hasMatch());
    }
};

// The Q_OBJECT class is defined in this source file, so its moc output has to be included after
// it. The guiless main needs no display.
QTEST_GUILESS_MAIN(TestProtoCommon)
#include "tst_protocommon.moc"
