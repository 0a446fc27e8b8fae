// How the main window's documents list behaves on a big device: the real
// window (1400 x 800, offscreen) over a generated "documents.db", a 5 ms
// heartbeat timer in the GUI thread, and for each scenario the time from the
// action to the first rows in the model and to the complete result, next to
// SQLite's own time to its first row for the same statement on a connection
// of its own (the floor).
// With --sale-lines the same for the sale-analysis page over the lines.
//   mainwindow_lists_bench [--documents N] [--sale-lines L] [--db FOLDER]
//                          [--scenarios documents|sale|all] [--only REGEX]
// --documents: size of the generated index (default 2 000 000);
// --sale-lines: sale lines per receipt and invoice (default 0; the sale
//       scenarios run when it is above 0, unless --scenarios says otherwise);
// --db: a folder whose "documents.db" is reused (written there when missing;
//       default: a folder under the working directory keyed by the size);
// --only: run only the scenarios whose name matches (the device is always
//       opened, and entering the sale mode always runs; a sale sort needs a
//       sale result first: include "no condition", or it waits for ever);
// Each scenario's second line gives every busy thread's time on a CPU and
// waiting for one, to the first rows and to the end.
// --warm: before each scenario, read whatever part of "documents.db" the
//       page cache lacks, so the list's statement and the floor after it
//       both start on a warm cache (each line says how much of the file the
//       cache held before each of them, before that read, and the load
//       average as the scenario started);
// --releaser-nice N: the thread that frees a replaced result runs at nice N
//       (a trial: does it take the two cores from the query?);
// --free-first: each documents re-sort first replaces the list with a small
//       result (untimed) and waits until the old rows are freed, then runs
//       the whole list in the new order: the same statement with no release
//       of a big result beside it (a trial).
#include "BenchAllocator.h"
#include "BenchProcess.h"
#include "DocItemlistModel.h"
#include "DocumentIndex.h"
#include "SaleFilter.h"
#include "SaleItemListModel.h"
#include "SaleRig.h"
#include "WaiterDialog.h"
#include "ListStatements.h"
#include "MainWindow.h"
#include "MainWindowRig.h"
#include "R7KelApp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTimer>
#include <QAction>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

namespace {

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

using bench::peakRssKb;
using bench::resetPeakRss;
using bench::statusKb;

qint64 clockNs(clockid_t id)
{
    timespec now {};
    clock_gettime(id, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The longest time the GUI thread did not run its 5 ms timer, and when that
// gap ended (CLOCK_MONOTONIC, the clock `perf record -k CLOCK_MONOTONIC`
// stamps its samples with, so a profile of the GUI thread can be cut to it).
// On a loaded machine most of a gap can be the thread waiting for a core:
// the longest stretch of the thread's own CPU time between two ticks is
// what its work cost. Its user and system time and page faults tell the
// thread's own work from the kernel's (a fault storm, page reclaim).
class Heartbeat
{
public:
    Heartbeat()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = clockNs(CLOCK_MONOTONIC);
            const qint64 cpu = clockNs(CLOCK_THREAD_CPUTIME_ID);
            const Usage usage = Usage::now();
            if (now - m_lastTickNs > m_maxGapNs) {
                m_maxGapNs = now - m_lastTickNs;
                m_maxGapEndNs = now;
            }
            if (cpu - m_lastTickCpuNs > m_maxBusyNs) {
                m_maxBusyNs = cpu - m_lastTickCpuNs;
                m_maxBusyEndNs = now;
                m_maxBusyUsage = usage.minus(m_lastUsage);
            }
            m_lastTickNs = now;
            m_lastTickCpuNs = cpu;
            m_lastUsage = usage;
        });
        m_timer.start();
        restart();
    }
    void restart()
    {
        m_maxGapNs = 0;
        m_maxGapEndNs = 0;
        m_maxBusyNs = 0;
        m_maxBusyEndNs = 0;
        m_maxBusyUsage = Usage();
        m_lastTickNs = clockNs(CLOCK_MONOTONIC);
        m_lastTickCpuNs = clockNs(CLOCK_THREAD_CPUTIME_ID);
        m_lastUsage = Usage::now();
    }
    // The GUI thread's user and system time, faults and context switches
    // (the kernel's tick-sampled split of its CPU time).
    struct Usage
    {
        qint64 userUs = 0;
        qint64 systemUs = 0;
        long minorFaults = 0;
        long majorFaults = 0;
        long voluntary = 0;
        long involuntary = 0;
        static Usage now()
        {
            rusage ru {};
            getrusage(RUSAGE_THREAD, &ru);
            Usage u;
            u.userUs = qint64(ru.ru_utime.tv_sec) * 1000000 + ru.ru_utime.tv_usec;
            u.systemUs = qint64(ru.ru_stime.tv_sec) * 1000000 + ru.ru_stime.tv_usec;
            u.minorFaults = ru.ru_minflt;
            u.majorFaults = ru.ru_majflt;
            u.voluntary = ru.ru_nvcsw;
            u.involuntary = ru.ru_nivcsw;
            return u;
        }
        Usage minus(const Usage &o) const
        {
            Usage u;
            u.userUs = userUs - o.userUs;
            u.systemUs = systemUs - o.systemUs;
            u.minorFaults = minorFaults - o.minorFaults;
            u.majorFaults = majorFaults - o.majorFaults;
            u.voluntary = voluntary - o.voluntary;
            u.involuntary = involuntary - o.involuntary;
            return u;
        }
        QByteArray text() const
        {
            return QStringLiteral("user %1 ms, sys %2 ms, faults %3/%4, switches %5/%6")
                .arg(userUs / 1000.0, 0, 'f', 1)
                .arg(systemUs / 1000.0, 0, 'f', 1)
                .arg(minorFaults)
                .arg(majorFaults)
                .arg(voluntary)
                .arg(involuntary)
                .toLatin1();
        }
    };
    // The split of the longest stretch (only as long as no tick is late:
    // a stretch still running at the end is not split).
    Usage maxBusyUsage() const { return m_maxBusyUsage; }
    qint64 maxGapNs() const { return qMax(m_maxGapNs, clockNs(CLOCK_MONOTONIC) - m_lastTickNs); }
    qint64 maxGapEndNs() const { return m_maxGapEndNs; }
    qint64 maxBusyEndNs() const { return m_maxBusyEndNs; }
    qint64 maxBusyNs() const { return qMax(m_maxBusyNs, clockNs(CLOCK_THREAD_CPUTIME_ID) - m_lastTickCpuNs); }

private:
    QTimer m_timer;
    qint64 m_lastTickNs = 0;
    qint64 m_lastTickCpuNs = 0;
    qint64 m_maxGapNs = 0;
    qint64 m_maxGapEndNs = 0;
    qint64 m_maxBusyNs = 0;
    qint64 m_maxBusyEndNs = 0;
    Usage m_lastUsage;
    Usage m_maxBusyUsage;
};

// The floor of a fault-bound stretch: the GUI thread writing 8 MiB of memory
// it never touched before, as a table view's vertical header does when its
// per-row sections (8 bytes each) outgrow their block at 1 048 576 rows and
// are copied into a new one twice the size. Where a page's first touch costs
// a fraction of a microsecond those 2 048 touches take a millisecond or two;
// in a virtual machine each may trap to the host and cost tens of
// microseconds, so the longest stretch of a list that grows past that size
// is read beside this figure, taken in the same run.
QByteArray freshPagesFloor()
{
    constexpr size_t kTouched = 8u << 20;
    // Three rounds, each figure printed: one page's first touch can cost
    // twice as much a second later, and the list's stretch is one sample.
    QStringList rounds;
    long faults = 0;
    for (int round = 0; round < 3; ++round) {
        void *block = mmap(nullptr, 2 * kTouched, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            return QByteArrayLiteral("fresh memory floor: mmap failed");
        const long faultsBefore = Heartbeat::Usage::now().minorFaults;
        const qint64 cpu = clockNs(CLOCK_THREAD_CPUTIME_ID);
        const qint64 start = clockNs(CLOCK_MONOTONIC);
        std::memset(block, 1, kTouched);
        const qint64 wallNs = clockNs(CLOCK_MONOTONIC) - start;
        const qint64 cpuNs = clockNs(CLOCK_THREAD_CPUTIME_ID) - cpu;
        faults = qMax(faults, Heartbeat::Usage::now().minorFaults - faultsBefore);
        munmap(block, 2 * kTouched);
        rounds << QStringLiteral("%1 ms (CPU %2 ms)").arg(ms(wallNs), 0, 'f', 1).arg(ms(cpuNs), 0, 'f', 1);
    }
    return QStringLiteral("fresh memory floor (GUI thread writes 8 MiB never touched, faults %1 a round): %2; load %3")
        .arg(faults)
        .arg(rounds.join(QStringLiteral(", ")))
        .arg(bench::loadAverage(), 0, 'f', 2)
        .toLatin1();
}

using bench::loadAverage;

// How much of a file the page cache holds, in percent; with `fill`, the
// missing pages are read afterwards. Whether the list's statement or SQLite's
// floor runs first then no longer decides which of them reads the disk.
double cachedPercent(const QString &path, bool fill)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    const long page = ::sysconf(_SC_PAGESIZE);
    double percent = -1;
    void *map = size > 0 ? ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (map != MAP_FAILED) {
        const size_t pages = size_t((size + page - 1) / page);
        std::vector<unsigned char> resident(pages);
        if (::mincore(map, size_t(size), resident.data()) == 0) {
            std::vector<char> buffer(size_t(page) * 256);
            size_t count = 0;
            for (size_t i = 0; i < pages;) {
                if (resident[i] & 1) {
                    ++count;
                    ++i;
                    continue;
                }
                size_t end = i;
                while (end < pages && !(resident[end] & 1) && end - i < 256)
                    ++end;
                if (fill)
                    (void)::pread(fd, buffer.data(), (end - i) * size_t(page), off_t(i) * page);
                i = end;
            }
            percent = 100.0 * double(count) / double(pages);
        }
        ::munmap(map, size_t(size));
    }
    ::close(fd);
    return percent;
}

// Each thread of the process: its name, its time on a CPU and its time
// waiting for one (/proc/self/task/*/schedstat, in ns). Over a scenario they
// tell the query's own work from a core taken by another thread or process.
struct ThreadTime
{
    QByteArray name;
    qint64 runNs = 0;
    qint64 waitNs = 0;
    // Times the thread gave up its core (blocked on a lock, I/O, a sleep).
    qint64 voluntary = 0;
};

QMap<int, ThreadTime> threadTimes()
{
    QMap<int, ThreadTime> times;
    const QString pid = QString::number(QCoreApplication::applicationPid());
    for (const QString &tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
        QFile stat(QStringLiteral("/proc/self/task/%1/schedstat").arg(tid));
        if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
            continue;
        ThreadTime time;
        time.name = tid == pid ? QByteArray("GUI") : comm.readAll().trimmed();
        const QList<QByteArray> fields = stat.readAll().trimmed().split(' ');
        time.runNs = fields.value(0).toLongLong();
        time.waitNs = fields.value(1).toLongLong();
        QFile status(QStringLiteral("/proc/self/task/%1/status").arg(tid));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("voluntary_ctxt_switches:"))
                    time.voluntary = line.mid(24).trimmed().toLongLong();
            }
        }
        times.insert(tid.toInt(), time);
    }
    return times;
}

// Gives the threads of that name the nice value (a trial of a lower
// priority for a helper thread of the SQL layer).
void setThreadNice(const QByteArray &name, int nice)
{
    for (const QString &tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            ::setpriority(PRIO_PROCESS, id_t(tid.toInt()), nice);
    }
}

// Waits until the thread that frees replaced results has run no more for
// 300 ms (at most 60 s).
void waitForReleaserIdle()
{
    const auto releaserRunNs = [] {
        qint64 ns = 0;
        const QMap<int, ThreadTime> times = threadTimes();
        for (const ThreadTime &time : times) {
            if (time.name == "MSqlReleaser")
                ns += time.runNs;
        }
        return ns;
    };
    QElapsedTimer clock;
    clock.start();
    qint64 last = releaserRunNs();
    while (clock.elapsed() < 60000) {
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const qint64 now = releaserRunNs();
        if (now == last)
            return;
        last = now;
    }
}

// "name run/wait ms/switches" for every thread that ran at least 5 ms in
// between; the rest of its time it was blocked, `switches` times.
QByteArray threadTimesText(const QMap<int, ThreadTime> &before, const QMap<int, ThreadTime> &after)
{
    QByteArray text;
    for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
        const ThreadTime start = before.value(it.key());
        const qint64 runNs = it->runNs - start.runNs;
        if (runNs < 5000000)
            continue;
        text += ' ' + it->name + ' ' + QByteArray::number(runNs / 1000000) + '/'
            + QByteArray::number((it->waitNs - start.waitNs) / 1000000) + "/s"
            + QByteArray::number(it->voluntary - start.voluntary);
    }
    return text.isEmpty() ? QByteArray(" -") : text;
}

// Binds the values as the SQL layer does (date-times as ISO text).
void bindAll(sqlite3_stmt *stmt, const QMap<QString, QVariant> &binds)
{
    for (auto it = binds.constBegin(); it != binds.constEnd(); ++it) {
        const int index = sqlite3_bind_parameter_index(stmt, it.key().toUtf8().constData());
        const QVariant &v = it.value();
        if (v.type() == QVariant::DateTime) {
            const QByteArray text = v.toDateTime().toString(Qt::ISODateWithMs).toUtf8();
            sqlite3_bind_text(stmt, index, text.constData(), text.size(), SQLITE_TRANSIENT);
        } else if (v.type() == QVariant::String) {
            const QByteArray text = v.toString().toUtf8();
            sqlite3_bind_text(stmt, index, text.constData(), text.size(), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_int64(stmt, index, v.toLongLong());
        }
    }
}

// SQLite alone: prepare, bind, first step.
qint64 sqliteFirstRowNs(const QString &file, const QString &sql, const QMap<QString, QVariant> &binds)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return -1;
    }
    QElapsedTimer clock;
    clock.start();
    sqlite3_stmt *stmt = nullptr;
    qint64 ns = -1;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK) {
        bindAll(stmt, binds);
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW || rc == SQLITE_DONE)
            ns = clock.nsecsElapsed();
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return ns;
}

struct Bench
{
    MainWindow *window = nullptr;
    MSqlQueryModel *model = nullptr;
    // The list measured: the documents list unless sale() was called.
    bool saleList = false;
    QString file;
    Heartbeat heartbeat;
    qint64 documents = 0;
    int failures = 0;
    // The largest RSS seen right after a result was complete.
    qint64 maxRssKb = 0;
    // The largest peak RSS of the list's own work in one scenario (the peak
    // restarted before the action and read before the floor runs).
    qint64 maxScenarioPeakKb = 0;
    // The largest growth of one scenario's peak over the RSS as it started:
    // what the scenario itself needed, whatever earlier ones (and the
    // floor's connections, in this process) left the heap at.
    qint64 maxScenarioGrowthKb = 0;
    // Scenarios to run (all when empty); the device is always opened.
    QRegularExpression only;
    // Each scenario starts with the whole file in the page cache.
    bool warm = false;
    // The nice value given to the thread that frees replaced results.
    int releaserNice = 0;

    bool wanted(const char *scenario) const
    {
        return only.pattern().isEmpty() || only.match(QLatin1String(scenario)).hasMatch();
    }

    template<typename T>
    T *child(const char *name) const
    {
        return window->findChild<T *>(QLatin1String(name));
    }

    // Runs the action and waits for the complete result.
    void run(const char *scenario, const std::function<void()> &action)
    {
        if (!wanted(scenario))
            return;
        QElapsedTimer clock;
        qint64 firstNs = -1;
        bool finished = false;
        bool success = false;
        bool started = false;
        QMap<int, ThreadTime> threadsAtStart;
        QMap<int, ThreadTime> threadsAtFirst;
        const auto first = [&] {
            if (started && firstNs < 0 && !preparing() && model->rowCount() > 0) {
                firstNs = clock.nsecsElapsed();
                threadsAtFirst = threadTimes();
            }
        };
        QMetaObject::Connection reset = QObject::connect(model, &QAbstractItemModel::modelReset, first);
        QMetaObject::Connection inserted = QObject::connect(model, &QAbstractItemModel::rowsInserted, first);
        // How many times the views took new rows: each is a layout and a
        // repaint, and a step of the vertical header's growth.
        int inserts = 0;
        QMetaObject::Connection counted =
            QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] { inserts += started ? 1 : 0; });
        QMetaObject::Connection done = QObject::connect(model, &MSqlQueryModel::queryFinished, [&](bool ok) {
            if (started && !preparing()) {
                finished = true;
                success = ok;
            }
        });
        const double cachedBefore = cachedPercent(file, warm);
        const double load = loadAverage();
        const bool peakReset = resetPeakRss();
        const qint64 rssAtStartKb = statusKb("VmRSS");
        heartbeat.restart();
        threadsAtStart = threadTimes();
        clock.start();
        started = true;
        action();
        // The thread starts with the first result replaced, in the action.
        if (releaserNice != 0)
            setThreadNice("MSqlReleaser", releaserNice);
        // Blocks until an event comes (the heartbeat wakes it every 5 ms):
        // the two-argument processEvents never waits, and a GUI thread
        // spinning in it would take a core from the query it waits for.
        while (!finished && clock.elapsed() < 30 * 60 * 1000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const qint64 totalNs = clock.nsecsElapsed();
        const QMap<int, ThreadTime> threadsAtEnd = threadTimes();
        maxRssKb = qMax(maxRssKb, statusKb("VmRSS"));
        const qint64 scenarioPeakKb = peakReset ? peakRssKb() : -1;
        maxScenarioPeakKb = qMax(maxScenarioPeakKb, scenarioPeakKb);
        const qint64 growthKb = peakReset ? scenarioPeakKb - rssAtStartKb : -1;
        maxScenarioGrowthKb = qMax(maxScenarioGrowthKb, growthKb);
        // Read before the floor below, which runs in this thread.
        const qint64 gapNs = heartbeat.maxGapNs();
        const qint64 gapEndNs = heartbeat.maxGapEndNs();
        const qint64 busyNs = heartbeat.maxBusyNs();
        const qint64 busyEndNs = heartbeat.maxBusyEndNs();
        const QByteArray busyUsage = heartbeat.maxBusyUsage().text();
        QObject::disconnect(reset);
        QObject::disconnect(inserted);
        QObject::disconnect(counted);
        QObject::disconnect(done);
        const double cachedFloor = cachedPercent(file, warm);
        const QMap<int, ThreadTime> threadsAtFloor = threadTimes();
        const qint64 floorNs = sqliteFirstRowNs(file, statement(), saleList ? window->m_saleBinds : window->m_docBinds);
        const QMap<int, ThreadTime> threadsAfterFloor = threadTimes();
        const int rows = model->rowCount();
        if (!success)
            ++failures;
        std::printf("%-34s %s first rows %9.1f ms (sqlite first row %8.1f ms)  finished %9.1f ms  %8d rows "
                    "%10.0f rows/s  max GUI gap %7.1f ms (ended at %lld ns), CPU %6.1f ms (ended at %lld ns; %s)  peak RSS %lld kB (+%lld kB)"
                    "  cached %.1f %% / floor %.1f %%  load %.2f\n",
                    scenario, success ? "ok  " : "FAIL", firstNs < 0 ? -1.0 : ms(firstNs), ms(floorNs), ms(totalNs),
                    rows, rows > 0 ? rows / (double(totalNs) / 1e9) : 0.0, ms(gapNs), static_cast<long long>(gapEndNs), ms(busyNs), static_cast<long long>(busyEndNs), busyUsage.constData(), static_cast<long long>(scenarioPeakKb),
                    static_cast<long long>(growthKb), cachedBefore, cachedFloor, load);
        std::printf("%-34s threads (run/wait ms) to first rows:%s; to the end:%s; the floor's first row:%s; row inserts %d\n",
                    scenario,
                    threadTimesText(threadsAtStart, firstNs < 0 ? threadsAtEnd : threadsAtFirst).constData(),
                    threadTimesText(threadsAtStart, threadsAtEnd).constData(),
                    threadTimesText(threadsAtFloor, threadsAfterFloor).constData(), inserts);
        std::fflush(stdout);
    }

    bool preparing() const { return saleList ? window->m_salePreparing : window->m_docPreparing; }

    // The statement the list runs now.
    QString statement() const
    {
        if (saleList)
            return ListStatements::saleStatement(
                window->m_saleWhere, window->m_salePayformIds,
                ListStatements::saleSortText(window->m_saleSortColumn, window->m_saleSortOrder), window->m_saleFullText);
        return ListStatements::documentsStatement(
            window->m_docWhere, window->m_docPayformIds,
            ListStatements::documentSortText(window->m_docSortColumn, window->m_docSortOrder));
    }

    void saleFilter(const char *scenario, const std::function<void()> &set)
    {
        child<QAbstractButton>("m_saleRstAll")->click();
        set();
        run(scenario, [this] { child<QAbstractButton>("m_saleFilter")->click(); });
    }

    void filter(const char *scenario, const std::function<void()> &set)
    {
        child<QAbstractButton>("m_rstTAll")->click();
        set();
        run(scenario, [this] { window->filter2(true); });
    }
};

// The former form of the sale statement, once per scenario: the table
// "tempdocs" written synchronously (inside a transaction rolled back, so the
// file stays as it is) and the first row of the statement with the grouped
// payment join.
void reportFormerForm(const Bench &bench, const char *scenario, const QString &file, const MainWindow &window)
{
    if (!bench.wanted(scenario))
        return;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return;
    }
    sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
    QElapsedTimer clock;
    double tempdocsMs = 0;
    if (!window.m_salePayformIds.isEmpty()) {
        clock.start();
        sqlite3_exec(db, saletest::referenceTempdocs(window.m_salePayformIds).toUtf8().constData(), nullptr, nullptr,
                     nullptr);
        tempdocsMs = clock.nsecsElapsed() / 1e6;
    }
    const QString sql = saletest::referenceStatement(window.m_saleWhere, window.m_salePayformIds,
                                                     window.m_saleSortColumn, window.m_saleSortOrder,
                                                     window.m_saleFullText);
    clock.start();
    sqlite3_stmt *stmt = nullptr;
    double firstMs = -1;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK) {
        bindAll(stmt, window.m_saleBinds);
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW || rc == SQLITE_DONE)
            firstMs = clock.nsecsElapsed() / 1e6;
    }
    sqlite3_finalize(stmt);
    sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    std::printf("%-34s former form: tempdocs (GUI thread) %8.1f ms, grouped-join first row %9.1f ms\n", scenario,
                tempdocsMs, firstMs);
    std::fflush(stdout);
}

int runSaleScenarios(Bench &bench, MainWindow &window)
{
    bench.saleList = true;
    bench.model = saletest::saleModel(window);
    // The documents list of the open device holds every document; the sale
    // page's own memory is what the peak grows by from here.
    const qint64 rssBefore = statusKb("VmRSS");
    bench.maxRssKb = 0;
    bench.maxScenarioPeakKb = 0;
    bench.maxScenarioGrowthKb = 0;
    std::printf("RSS before the sale scenarios %lld kB (peak so far %lld kB)\n", static_cast<long long>(rssBefore),
                static_cast<long long>(peakRssKb()));
    {
        auto *action = window.findChild<QAction *>(QStringLiteral("actionTryb_analizy_sprzeda_y"));
        bench.heartbeat.restart();
        QElapsedTimer clock;
        clock.start();
        action->trigger();
        const double callMs = clock.nsecsElapsed() / 1e6;
        while (window.m_saleRanges.maxFiscal == 0 && clock.elapsed() < 30 * 60 * 1000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double boundsMs = clock.nsecsElapsed() / 1e6;
        const double gapMs = bench.heartbeat.maxGapNs() / 1e6;
        const double busyMs = bench.heartbeat.maxBusyNs() / 1e6;
        const double floorMs = sqliteFirstRowNs(bench.file, ListStatements::saleBounds(), {}) / 1e6;
        std::printf("%-34s GUI-thread call %7.1f ms  bounds in %9.1f ms (sqlite bounds statement %8.1f ms)  max GUI "
                    "gap %7.1f ms, CPU %6.1f ms\n",
                    "enter sale mode", callMs, boundsMs, floorMs, gapMs, busyMs);
        std::fflush(stdout);
    }
    bench.saleFilter("sale: no condition", [] {});
    std::printf("peak RSS %lld kB after the first sale result\n", static_cast<long long>(peakRssKb()));
    for (int column = 0; column < ListStatements::kSaleSortColumns; ++column) {
        const Qt::SortOrder order = Qt::DescendingOrder;
        // The list's own order runs no query (with --only, "no condition"
        // may not have moved away from it).
        if (column == window.m_saleSortColumn && int(order) == window.m_saleSortOrder)
            continue;
        const QByteArray name = QStringLiteral("sale: sort column %1 desc").arg(column).toLatin1();
        bench.run(name.constData(), [&] { window.saleSortIndicatorChanged(column, order); });
    }
    bench.run("sale: sort column 0 asc", [&] { window.saleSortIndicatorChanged(0, Qt::AscendingOrder); });
    bench.run("sale: re-sort while streaming", [&] {
        window.saleSortIndicatorChanged(8, Qt::DescendingOrder);
        window.saleSortIndicatorChanged(1, Qt::AscendingOrder);
    });
    bench.run("sale: sort column 0 asc", [&] { window.saleSortIndicatorChanged(0, Qt::AscendingOrder); });

    auto check = [&](const char *name) { bench.child<QCheckBox>(name)->setChecked(true); };
    bench.saleFilter("sale: dates", [&] {
        check("m_saleUseDates");
        bench.child<QDateEdit>("m_saleDateFrom")->setDate(QDate(2020, 1, 5));
        bench.child<QDateEdit>("m_saleDateTo")->setDate(QDate(2020, 1, 20));
    });
    bench.saleFilter("sale: times", [&] {
        check("m_saleUseTimes");
        bench.child<QTimeEdit>("m_saleTimeFrom")->setTime(QTime(9, 0));
        bench.child<QTimeEdit>("m_saleTimeTo")->setTime(QTime(10, 0));
    });
    bench.saleFilter("sale: times wrapping", [&] {
        check("m_saleUseTimes");
        bench.child<QTimeEdit>("m_saleTimeFrom")->setTime(QTime(23, 0));
        bench.child<QTimeEdit>("m_saleTimeTo")->setTime(QTime(1, 0));
    });
    bench.saleFilter("sale: joined date and time", [&] {
        check("m_saleUseTimes");
        check("m_saleUseDates");
        check("m_saleDateAndTime");
        bench.child<QDateEdit>("m_saleDateFrom")->setDate(QDate(2020, 1, 5));
        bench.child<QDateEdit>("m_saleDateTo")->setDate(QDate(2020, 1, 20));
    });
    bench.saleFilter("sale: values", [&] {
        check("m_saleUseValues");
        bench.child<QDoubleSpinBox>("m_fromValue")->setValue(10);
        bench.child<QDoubleSpinBox>("m_toValue")->setValue(11);
    });
    bench.saleFilter("sale: cancelled", [&] { bench.child<QComboBox>("m_saleDocStatus")->setCurrentIndex(2); });
    bench.saleFilter("sale: invoices", [&] { bench.child<QComboBox>("m_saleDocType")->setCurrentIndex(2); });
    bench.saleFilter("sale: storno lines", [&] { bench.child<QComboBox>("m_saleLineType")->setCurrentIndex(2); });
    for (int kind = 0; kind < 3; ++kind) {
        const QByteArray name = QStringLiteral("sale: numbers kind %1").arg(kind).toLatin1();
        bench.saleFilter(name.constData(), [&] {
            check("m_saleUseNumbers");
            bench.child<QComboBox>("m_docNumType")->setCurrentIndex(kind);
            bench.child<QSpinBox>("m_saleNumFrom")->setValue(100000);
            bench.child<QSpinBox>("m_saleNumTo")->setValue(110000);
        });
    }
    auto tick = [&](const QVector<int> &ids) {
        auto *model = qobject_cast<QStandardItemModel *>(bench.child<QComboBox>("m_salePayforms")->model());
        for (int i = 0; model && i < model->rowCount(); ++i) {
            if (ids.contains(model->item(i)->data(Qt::UserRole + 1).toInt()))
                model->item(i)->setCheckState(Qt::Checked);
        }
    };
    bench.saleFilter("sale: payment form 1", [&] { tick({1}); });
    reportFormerForm(bench, "sale: payment form 1", bench.file, window);
    bench.saleFilter("sale: payment forms 1,4", [&] { tick({1, 4}); });
    reportFormerForm(bench, "sale: payment forms 1,4", bench.file, window);
    bench.saleFilter("sale: nip present", [&] { check("m_saleWithNip"); });
    bench.saleFilter("sale: nip containing", [&] {
        check("m_saleWithNip");
        bench.child<QLineEdit>("m_saleNipNab")->setText(QStringLiteral("52"));
    });
    bench.saleFilter("sale: non-fiscal left out", [&] { check("m_saleNonfiscal"); });
    bench.saleFilter("sale: vat C", [&] { bench.child<QComboBox>("m_saleVat")->setCurrentIndex(3); });
    bench.saleFilter("sale: cashier", [&] { bench.child<QLineEdit>("m_saleCashier")->setText(QStringLiteral("Ł")); });
    auto name = [&](const char *text, bool advanced) {
        check("m_saleUseDates"); // nothing: the name alone, with the dates box off again
        bench.child<QCheckBox>("m_saleUseDates")->setChecked(false);
        bench.child<QCheckBox>("m_simple")->setChecked(advanced);
        bench.child<QLineEdit>("m_saleName")->setText(QString::fromUtf8(text));
    };
    bench.saleFilter("sale: full text, rare word", [&] { name("kminek", true); });
    reportFormerForm(bench, "sale: full text, rare word", bench.file, window);
    bench.saleFilter("sale: full text, prefix ch*", [&] { name("ch*", true); });
    reportFormerForm(bench, "sale: full text, prefix ch*", bench.file, window);
    bench.saleFilter("sale: full text, phrase", [&] { name("\"chleb żytni\"", true); });
    reportFormerForm(bench, "sale: full text, phrase", bench.file, window);
    bench.saleFilter("sale: LIKE %ka%", [&] { name("%ka%", false); });
    std::printf("peak RSS at the end of the sale scenarios %lld kB, %lld kB above the RSS before them\n",
                static_cast<long long>(peakRssKb()), static_cast<long long>(peakRssKb() - rssBefore));
    std::printf("largest RSS after a sale result %lld kB, %lld kB above the RSS before the sale scenarios\n",
                static_cast<long long>(bench.maxRssKb), static_cast<long long>(bench.maxRssKb - rssBefore));
    std::printf("largest peak RSS within one sale scenario (the floor's connection left out) %lld kB, %lld kB above "
                "the RSS before the sale scenarios\n",
                static_cast<long long>(bench.maxScenarioPeakKb),
                static_cast<long long>(bench.maxScenarioPeakKb - rssBefore));
    std::printf("largest growth of one sale scenario's peak RSS over the RSS as it started %lld kB\n",
                static_cast<long long>(bench.maxScenarioGrowthKb));
    return bench.failures;
}

} // namespace

int main(int argc, char **argv)
{
    // The program's allocator: the scale run takes its lists' memory from here.
    const QByteArray allocator = bench::useProgramAllocator();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    R7KelApp app(argc, argv);
    qint64 documents = 2000000;
    int saleLines = 0;
    QString scenarios;
    QString folder;
    QString only;
    bool warm = false;
    bool freeFirst = false;
    int releaserNice = 0;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--documents") && i + 1 < args.size())
            documents = args.at(++i).toLongLong();
        else if (args.at(i) == QLatin1String("--sale-lines") && i + 1 < args.size())
            saleLines = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--scenarios") && i + 1 < args.size())
            scenarios = args.at(++i);
        else if (args.at(i) == QLatin1String("--db") && i + 1 < args.size())
            folder = args.at(++i);
        else if (args.at(i) == QLatin1String("--only") && i + 1 < args.size())
            only = args.at(++i);
        else if (args.at(i) == QLatin1String("--free-first"))
            freeFirst = true;
        else if (args.at(i) == QLatin1String("--warm"))
            warm = true;
        else if (args.at(i) == QLatin1String("--releaser-nice") && i + 1 < args.size())
            releaserNice = args.at(++i).toInt();
    }
    if (scenarios.isEmpty())
        scenarios = saleLines > 0 ? QStringLiteral("sale") : QStringLiteral("documents");
    const bool documentScenarios = scenarios != QLatin1String("sale");
    const bool saleScenarios = scenarios != QLatin1String("documents");
    if (folder.isEmpty())
        folder = QDir::current().absoluteFilePath(
            saleLines > 0 ? QStringLiteral("mainwindow_lists_bench-%1-%2").arg(documents).arg(saleLines)
                          : QStringLiteral("mainwindow_lists_bench-%1").arg(documents));
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/documents.db");
    QElapsedTimer clock;
    clock.start();
    if (!QFile::exists(file)) {
        testkit::ScaleIndexSpec spec;
        spec.documents = documents;
        spec.saleLinesPerDocument = saleLines;
        QString error;
        if (!testkit::writeScaleDocumentIndex(folder, spec, &error)) {
            std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(file), qPrintable(error));
            return 2;
        }
        std::printf("generated %lld documents in %.1f s\n", static_cast<long long>(documents), clock.elapsed() / 1000.0);
    }
    QTemporaryDir data;
    app.setDataDirectory(data.path());
    app.prepareServices(false);

    MainWindow window;
    window.setupViews();
    window.resize(1400, 800);
    Bench bench;
    bench.window = &window;
    bench.model = mwtest::documentsModel(window);
    bench.file = file;
    bench.documents = documents;
    bench.warm = warm;
    bench.releaserNice = releaserNice;
    {
        Heartbeat idle;
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        std::printf("documents: %lld  GUI gap floor (idle heartbeat, 2 s): %.1f ms, CPU %.1f ms; allocator: %s\n",
                    static_cast<long long>(documents), ms(idle.maxGapNs()), ms(idle.maxBusyNs()),
                    allocator.constData());
        std::printf("%s\n", freshPagesFloor().constData());
        std::fflush(stdout);
    }
    {
        QElapsedTimer stats;
        stats.start();
        sqliteFirstRowNs(file, ListStatements::documentsStatistics(), {});
        const double indexed = stats.nsecsElapsed() / 1e6;
        stats.start();
        sqliteFirstRowNs(file, QStringLiteral("SELECT min(docnumber),max(docnumber),min(fiscalnumber),max(fiscalnumber),"
                                              "min(datetime(docdate)),max(datetime(docdate)) FROM documents;"),
                         {});
        std::printf("statistics: scalar sub-selects %.1f ms, one aggregate SELECT %.1f ms\n", indexed,
                    stats.nsecsElapsed() / 1e6);
    }
    QTableWidget *devices = window.findChild<QTableWidget *>(QStringLiteral("m_devices"));
    mwtest::DeviceRow row;
    row.uniq = QStringLiteral("BEN0000001");
    row.folder = folder;
    // Kind 9 is not cash on this type: payment forms 1 and 4 tick alone.
    row.type = mwtest::deviceType(saleScenarios ? "layout1-cash9" : "layout1");
    devices->setCurrentCell(mwtest::addDeviceRow(devices, row), 0);
    bench.run("open device", [&] { window.changeDevice(); });
    bench.only.setPattern(only);
    const qint64 rowsAtOpen = bench.model->rowCount();
    std::printf("peak RSS %lld kB, %.0f bytes per row\n", static_cast<long long>(peakRssKb()),
                rowsAtOpen > 0 ? peakRssKb() * 1024.0 / rowsAtOpen : 0.0);
    if (documentScenarios) {
        QHeaderView *header = window.findChild<QTableView *>(QStringLiteral("m_documents"))->horizontalHeader();
        for (int column = 0; column < ListStatements::kDocumentSortColumns; ++column) {
            for (Qt::SortOrder order : {Qt::DescendingOrder, Qt::AscendingOrder}) {
                if (column == window.m_docSortColumn && int(order) == window.m_docSortOrder)
                    continue;
                const QByteArray name = QStringLiteral("sort column %1 %2").arg(column).arg(order ? "desc" : "asc").toLatin1();
                if (freeFirst && bench.wanted(name.constData())) {
                    // A small result replaces the whole list first, and its
                    // rows are freed before the timed statement; the timed
                    // action is the filter with no condition in the new order
                    // (the statement a re-sort runs).
                    bench.child<QAbstractButton>("m_rstTAll")->click();
                    bench.child<QCheckBox>("m_useNumbers")->setChecked(true);
                    bench.child<QComboBox>("m_docNumMainType")->setCurrentIndex(0);
                    bench.child<QSpinBox>("m_numFrom")->setValue(1000);
                    bench.child<QSpinBox>("m_numTo")->setValue(5000);
                    window.filter2(true);
                    mwtest::waitForDocuments(window);
                    waitForReleaserIdle();
                    bench.child<QAbstractButton>("m_rstTAll")->click();
                    {
                        const QSignalBlocker blocker(header);
                        header->setSortIndicator(column, order);
                    }
                    window.m_docSortColumn = column;
                    window.m_docSortOrder = int(order);
                    bench.run(name.constData(), [&] { window.filter2(true); });
                    continue;
                }
                bench.run(name.constData(), [&] { header->setSortIndicator(column, order); });
            }
        }
        header->setSortIndicator(0, Qt::AscendingOrder);
        mwtest::waitForDocuments(window);
        bench.run("re-sort while streaming", [&] {
            header->setSortIndicator(4, Qt::DescendingOrder);
            header->setSortIndicator(3, Qt::AscendingOrder);
        });

        auto check = [&](const char *name) { bench.child<QCheckBox>(name)->setChecked(true); };
        bench.filter("filter dates", [&] {
            check("m_useDates");
            bench.child<QDateEdit>("m_dateFrom")->setDate(QDate(2020, 1, 5));
            bench.child<QDateEdit>("m_dateTo")->setDate(QDate(2020, 1, 20));
        });
        bench.filter("filter times", [&] {
            check("m_useTimes");
            bench.child<QTimeEdit>("m_timeFrom")->setTime(QTime(9, 0));
            bench.child<QTimeEdit>("m_timeTo")->setTime(QTime(10, 0));
        });
        bench.filter("filter times wrapping", [&] {
            check("m_useTimes");
            bench.child<QTimeEdit>("m_timeFrom")->setTime(QTime(23, 0));
            bench.child<QTimeEdit>("m_timeTo")->setTime(QTime(1, 0));
        });
        bench.filter("filter joined date and time", [&] {
            check("m_useTimes");
            check("m_useDates");
            check("m_dateAndTime");
            bench.child<QDateEdit>("m_dateFrom")->setDate(QDate(2020, 1, 5));
            bench.child<QDateEdit>("m_dateTo")->setDate(QDate(2020, 1, 20));
        });
        bench.filter("filter status", [&] { bench.child<QComboBox>("m_docStatus")->setCurrentIndex(2); });
        for (int kind = 0; kind < 3; ++kind) {
            const QByteArray name = QStringLiteral("filter numbers kind %1").arg(kind).toLatin1();
            bench.filter(name.constData(), [&] {
                check("m_useNumbers");
                bench.child<QComboBox>("m_docNumMainType")->setCurrentIndex(kind);
                bench.child<QSpinBox>("m_numFrom")->setValue(1000);
                bench.child<QSpinBox>("m_numTo")->setValue(5000);
            });
        }
        auto type = [&](uint code) {
            auto *combo = bench.child<QComboBox>("m_docType");
            combo->setCurrentIndex(combo->findData(code));
        };
        bench.filter("filter type 257", [&] { type(257); });
        bench.filter("filter group 513", [&] { type(513); });
        bench.filter("filter nip present", [&] { check("m_withNip"); });
        bench.filter("filter nip containing", [&] {
            check("m_withNip");
            bench.child<QLineEdit>("m_nipNab")->setText(QStringLiteral("52"));
        });
        bench.filter("filter total", [&] {
            check("m_withTotal");
            bench.child<QDoubleSpinBox>("m_totalFrom")->setValue(10);
            bench.child<QDoubleSpinBox>("m_totalTo")->setValue(20);
        });
        bench.filter("filter system number", [&] { check("m_wSyst"); });
        bench.filter("filter transaction number", [&] { check("m_wTrans"); });
        bench.filter("filter cashier", [&] { bench.child<QLineEdit>("m_cashier")->setText(QStringLiteral("Ł")); });
        bench.filter("filter cash payment forms", [&] {
            auto *model = qobject_cast<QStandardItemModel *>(bench.child<QComboBox>("m_payforms")->model());
            if (model && model->rowCount() > 0)
                model->item(0)->setCheckState(Qt::Checked);
        });
    }
    std::printf("peak RSS at the end %lld kB\n", static_cast<long long>(peakRssKb()));
    if (saleScenarios)
        runSaleScenarios(bench, window);
    window.unloadDevice();
    // Again at the end: the cost of a first touch moves with the host's load.
    std::printf("%s\n", freshPagesFloor().constData());
    return bench.failures == 0 ? 0 : 1;
}
