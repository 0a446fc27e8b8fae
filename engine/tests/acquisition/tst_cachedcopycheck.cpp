// The cached-copy check on its own: its verdicts on an archive with one
// damaged entry; what it answers when its own opens or thread starts fail
// under a real descriptor or memory limit (in a probe process, so the limit
// is the probe's alone); and a wait for a verdict that the readout's cancel
// ends. Runs under the thread sanitizer.
#include "R7CachedCopyCheck.h"

#include "CacheTestRig.h"
#include "DeviceBuilderZip.h"

#include <QDateTime>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using Verdict = R7CachedCopyCheck::Verdict;
using TestStep = R7CachedCopyCheck::TestStep;

namespace {

// Three blocks of the check and a bit, so that threads share the work.
constexpr int kEntries = 700;
constexpr int kDamaged = 301;

// Every entry deflated, one with a CRC that does not match its bytes.
bool writeArchive(const QString &path)
{
    testkit::ZipSink zip(path, testkit::ZipOptions {});
    const QDateTime time = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    for (int i = 0; i < kEntries; ++i) {
        const QByteArray bytes = QByteArray("document ").repeated(40) + QByteArray::number(i);
        if (!zip.put(QStringLiteral("1/EJ0/DOC/%1.BIN").arg(i, 8, 10, QLatin1Char('0')), bytes, time, i == kDamaged))
            return false;
    }
    return zip.close();
}

// Holds the check's threads before their first block until opened.
struct Gate
{
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;

    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return open; });
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        changed.notify_all();
    }
};
Gate *g_gate = nullptr;

bool holdBlocks(TestStep step)
{
    if (step == TestStep::Block)
        g_gate->wait();
    return true;
}

// A handle for the first thread only, as under a descriptor limit that
// leaves one free after the archive's own.
std::atomic<int> g_reopens { 0 };

bool oneReopen(TestStep step)
{
    return step != TestStep::Reopen || g_reopens.fetch_add(1) == 0;
}

// The hook is the process's: set for one scope only (none for nullptr).
struct HookScope
{
    explicit HookScope(bool (*hook)(TestStep)) { R7CachedCopyCheck::setTestHook(hook); }
    ~HookScope() { R7CachedCopyCheck::setTestHook(nullptr); }
    HookScope(const HookScope &) = delete;
    HookScope &operator=(const HookScope &) = delete;
};

} // namespace

class CachedCopyCheckTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void verdicts_data();
    void verdicts();
    void ownFailureLeavesTheRule_data();
    void ownFailureLeavesTheRule();
    void cancelEndsTheWait();

private:
    QTemporaryDir m_dir;
    QString archive() const { return m_dir.filePath(QStringLiteral("cache")); }
};

void CachedCopyCheckTest::initTestCase()
{
    QVERIFY(writeArchive(archive()));
    // python agrees that exactly the one entry is damaged.
    const cachetest::ToolResult r = cachetest::runTool(QStringLiteral("python3"),
        { QStringLiteral("-c"),
            QStringLiteral("import sys, zipfile\n"
                           "z = zipfile.ZipFile(sys.argv[1])\n"
                           "bad = []\n"
                           "for n in z.namelist():\n"
                           "    try: z.read(n)\n"
                           "    except Exception: bad.append(n)\n"
                           "print(len(z.namelist()), ' '.join(bad))\n"),
            archive() });
    QCOMPARE(r.out.trimmed(), QByteArray("700 1/EJ0/DOC/00000301.BIN"));
}

// Whatever the number of threads, each entry gets the verdict of its own
// read, and an index the archive does not hold is fetched again. A check that
// gets a handle for one thread of two reads everything on that one.
void CachedCopyCheckTest::verdicts_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<bool>("oneHandle");
    QTest::newRow("one thread") << 1 << false;
    QTest::newRow("four threads") << 4 << false;
    QTest::newRow("a handle for one thread of two") << 2 << true;
}

void CachedCopyCheckTest::verdicts()
{
    QFETCH(int, threads);
    QFETCH(bool, oneHandle);
    g_reopens = 0;
    const HookScope hook(oneHandle ? &oneReopen : nullptr);
    testkit::LogCapture log;
    R7CachedCopyCheck check(archive(), threads);
    QVERIFY(check.running());
    QCOMPARE(log.messages().filter("Cannot reopen zip for the copy check: ").size(), oneHandle ? 1 : 0);
    // Asked from the end: the last block is the last one read.
    for (int i = kEntries - 1; i >= 0; --i)
        QCOMPARE(check.verdict(i), i == kDamaged ? Verdict::Unreadable : Verdict::Readable);
    QCOMPARE(check.verdict(kEntries), Verdict::Unreadable);
    QCOMPARE(check.verdict(-1), Verdict::Unreadable);
}

// The check's own failure never condemns a copy: without the archive, a
// handle or a thread it says why and leaves every entry unchecked.
// The descriptors run out right before the archive's open or the first
// thread's handle; a thread stack takes 256 MiB, far more than the margin.
// No row lets one thread of two run under the limit (verdicts does that
// through the hook):
// the sanitizers' runtimes need descriptors and memory of their own, more
// with each thread, and take the limit as badly as the check.
void CachedCopyCheckTest::ownFailureLeavesTheRule_data()
{
    QTest::addColumn<QString>("limit");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("why");
    QTest::newRow("no limit") << "none" << true << QString();
    QTest::newRow("no descriptor for the archive") << "files:open" << false << "Cannot open zip for the copy check: ";
    QTest::newRow("no descriptor for a thread") << "files:reopen" << false << "Cannot reopen zip for the copy check: ";
    QTest::newRow("no memory for a thread") << "memory:64" << false << "Cannot start a copy check thread: ";
}

void CachedCopyCheckTest::ownFailureLeavesTheRule()
{
    QFETCH(QString, limit);
    QFETCH(bool, running);
    QFETCH(QString, why);
    const cachetest::ToolResult r
        = cachetest::runTool(testkit::buildProgram(QStringLiteral("copy_check_probe")), { archive(), "2", limit });
    QVERIFY2(r.exitCode == 0, (r.out + r.err).constData());
    const QStringList lines = QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(lines.size() >= 2, r.out.constData());
    QCOMPARE(lines.at(0), running ? QString("running") : QString("not running"));
    QCOMPARE(lines.at(1),
        running ? QString("readable %1 unreadable 1 unchecked 0").arg(kEntries - 1)
                : QString("readable 0 unreadable 0 unchecked %1").arg(kEntries));
    const QStringList log = lines.mid(2);
    const QString fallback = "log: Cached copies of " + archive() + " cannot be checked";
    QCOMPARE(log.contains(fallback), !running);
    if (why.isEmpty())
        QCOMPARE(log, QStringList());
    else
        QVERIFY2(log.filter("log: " + why).size() == 1, r.out.constData());
}

// The readout's cancel reaches a verdict awaited from a thread that has not
// read its block yet (held here): the wait ends unchecked, the block still
// unread. The hold ends by itself after a minute, so a wait that missed the
// cancel comes back with a verdict instead of hanging.
void CachedCopyCheckTest::cancelEndsTheWait()
{
    Gate gate;
    g_gate = &gate;
    const HookScope hook(&holdBlocks);
    std::atomic<bool> cancelled { false };
    std::atomic<bool> answered { false };
    Verdict verdict = Verdict::Readable;
    {
        R7CachedCopyCheck check(archive(), 2, &cancelled);
        std::thread user([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            cancelled.store(true);
            for (int i = 0; i < 600 && !answered.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            gate.release();
        });
        verdict = check.verdict(0);
        answered.store(true);
        const bool stillHeld = [&] {
            std::lock_guard<std::mutex> lock(gate.mutex);
            return !gate.open;
        }();
        user.join();
        QVERIFY(stillHeld);
    }
    QCOMPARE(verdict, Verdict::Unchecked);
}

QTEST_GUILESS_MAIN(CachedCopyCheckTest)
#include "tst_cachedcopycheck.moc"
