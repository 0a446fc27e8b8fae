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
// --pairs N (default 3), --pairs-above MS (default 250): a statement whose
//       first row took at least MS in the list or in the floor runs N times
//       in the list and N times in the floor, in turn, and the medians and
//       each pair's difference are printed (again all together at the end);
//       the statement and SQLite's plan are printed once, on both
//       connections. The floor opens the file as the lists' connection does
//       and takes over that connection's settings (printed after opening),
//       and every floor's statement is checked against what the list's
//       connection ran, bound values included (a difference fails the run);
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
#include <QSqlDatabase>
#include <QSqlDriver>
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

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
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
    // Its time in the kernel (ticks of the kernel's accounting, in ms):
    // writing a sort's temporary files, page faults, reclaim.
    qint64 systemMs = 0;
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
        QFile threadStat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
        if (threadStat.open(QIODevice::ReadOnly)) {
            // The fields after the name in parentheses; stime is the 15th.
            const QByteArray line = threadStat.readAll();
            const QList<QByteArray> after = line.mid(line.lastIndexOf(')') + 2).split(' ');
            time.systemMs = after.value(12).toLongLong() * 1000 / ::sysconf(_SC_CLK_TCK);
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

// Binds the values as Qt's SQLite driver binds them for the SQL layer:
// null, bytes as a blob, int and bool as int, other integers as 64-bit,
// reals as reals, date-times as ISO text with milliseconds, times as
// "hh:mm:ss.zzz", anything else as its text.
void bindAll(sqlite3_stmt *stmt, const QMap<QString, QVariant> &binds)
{
    for (auto it = binds.constBegin(); it != binds.constEnd(); ++it) {
        const int index = sqlite3_bind_parameter_index(stmt, it.key().toUtf8().constData());
        const QVariant &v = it.value();
        const auto bindText = [stmt, index](const QString &value) {
            const QByteArray text = value.toUtf8();
            sqlite3_bind_text(stmt, index, text.constData(), text.size(), SQLITE_TRANSIENT);
        };
        if (v.isNull()) {
            sqlite3_bind_null(stmt, index);
            continue;
        }
        switch (int(v.type())) {
        case QVariant::ByteArray: {
            const QByteArray bytes = v.toByteArray();
            sqlite3_bind_blob(stmt, index, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
            break;
        }
        case QVariant::Int:
        case QVariant::Bool:
            sqlite3_bind_int(stmt, index, v.toInt());
            break;
        case QVariant::UInt:
        case QVariant::LongLong:
        case QVariant::ULongLong:
            sqlite3_bind_int64(stmt, index, v.toLongLong());
            break;
        case QVariant::Double:
            sqlite3_bind_double(stmt, index, v.toDouble());
            break;
        case QVariant::DateTime:
            bindText(v.toDateTime().toString(Qt::ISODateWithMs));
            break;
        case QVariant::Time:
            bindText(v.toTime().toString(QStringLiteral("hh:mm:ss.zzz")));
            break;
        default:
            bindText(v.toString());
            break;
        }
    }
}

// The first column of the statement's first row, as text.
QByteArray firstValue(sqlite3 *db, const QByteArray &sql)
{
    sqlite3_stmt *stmt = nullptr;
    QByteArray value;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        value = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return value;
}

// The settings of a connection that decide how SQLite runs a sort or a
// scan: its page cache (also how much the sorter keeps in memory before it
// writes sorted runs to temporary files), memory-mapped reads, where
// temporary data goes and the sorter's helper threads; the page size and
// journal mode belong to the file.
struct ConnectionSettings
{
    static constexpr const char *kNames[] = {"cache_size", "mmap_size", "temp_store", "threads", "page_size",
                                             "journal_mode", "locking_mode", "cache_spill"};
    // The ones a connection sets for itself.
    static constexpr int kSettable = 4;
    QByteArray values[sizeof(kNames) / sizeof(kNames[0])];

    void read(sqlite3 *db)
    {
        for (size_t i = 0; i < sizeof(kNames) / sizeof(kNames[0]); ++i)
            values[i] = firstValue(db, QByteArray("PRAGMA ") + kNames[i] + ';');
    }
    void apply(sqlite3 *db) const
    {
        for (int i = 0; i < kSettable; ++i) {
            if (!values[i].isEmpty())
                sqlite3_exec(db, (QByteArray("PRAGMA ") + kNames[i] + '=' + values[i] + ';').constData(), nullptr,
                             nullptr, nullptr);
        }
    }
    QByteArray text() const
    {
        QByteArray text;
        for (size_t i = 0; i < sizeof(kNames) / sizeof(kNames[0]); ++i)
            text += QByteArray(i ? ", " : "") + kNames[i] + ' ' + values[i];
        return text;
    }
    bool operator==(const ConnectionSettings &o) const { return text() == o.text(); }
};

// Opens the file as Qt's SQLite driver opens the lists' connection (read
// and write, no mutex, a cache of its own), with that connection's settings
// when they are given.
sqlite3 *openLikeTheList(const QString &file, const ConnectionSettings *settings)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE, nullptr)
        != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    if (settings)
        settings->apply(db);
    return db;
}

// SQLite alone: prepare, bind, first step; the statement as it ran, with
// its bound values written in, and this thread's CPU time for it.
struct FloorRun
{
    qint64 ns = -1;
    qint64 cpuNs = 0;
    qint64 systemUs = 0;
    QByteArray expanded;
};

qint64 threadSystemUs()
{
    rusage ru {};
    getrusage(RUSAGE_THREAD, &ru);
    return qint64(ru.ru_stime.tv_sec) * 1000000 + ru.ru_stime.tv_usec;
}

FloorRun sqliteFloor(const QString &file, const QString &sql, const QMap<QString, QVariant> &binds,
                     const ConnectionSettings *settings)
{
    FloorRun run;
    sqlite3 *db = openLikeTheList(file, settings);
    if (!db)
        return run;
    const qint64 cpu = clockNs(CLOCK_THREAD_CPUTIME_ID);
    const qint64 systemUs = threadSystemUs();
    QElapsedTimer clock;
    clock.start();
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK) {
        bindAll(stmt, binds);
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW || rc == SQLITE_DONE)
            run.ns = clock.nsecsElapsed();
        run.cpuNs = clockNs(CLOCK_THREAD_CPUTIME_ID) - cpu;
        run.systemUs = threadSystemUs() - systemUs;
        char *expanded = sqlite3_expanded_sql(stmt);
        run.expanded = expanded;
        sqlite3_free(expanded);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return run;
}

qint64 sqliteFirstRowNs(const QString &file, const QString &sql, const QMap<QString, QVariant> &binds)
{
    return sqliteFloor(file, sql, binds, nullptr).ns;
}

// SQLite's plan for the statement on that connection, one step a line
// ("parent>id detail").
QByteArray queryPlan(sqlite3 *db, const QString &sql, const QMap<QString, QVariant> &binds)
{
    sqlite3_stmt *stmt = nullptr;
    QByteArray plan;
    if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK)
        return QByteArray("(no plan: ") + sqlite3_errmsg(db) + ')';
    bindAll(stmt, binds);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        plan += (plan.isEmpty() ? "" : " | ") + QByteArray::number(sqlite3_column_int(stmt, 1)) + '>'
            + QByteArray::number(sqlite3_column_int(stmt, 0)) + ' '
            + reinterpret_cast<const char *>(sqlite3_column_text(stmt, 3));
    }
    sqlite3_finalize(stmt);
    return plan;
}

// Runs the work in the lists' connection thread with that connection's
// SQLite handle; false when it is not open.
bool onListConnection(const std::function<void(sqlite3 *)> &work)
{
    R7KelApp *app = R7KelApp::current();
    if (!app)
        return false;
    bool ran = false;
    app->openUniqueConnection().runInConnectionThread([&](QSqlDatabase &db) {
        const QVariant handle = db.isOpen() && db.driver() ? db.driver()->handle() : QVariant();
        if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
            return;
        if (sqlite3 *h = *static_cast<sqlite3 *const *>(handle.constData())) {
            work(h);
            ran = true;
        }
    });
    return ran;
}

// Every statement the lists' connection starts, as SQLite runs it: its text
// and its text with the bound values written in. The floor is checked
// against it, so it cannot drift from what the list runs (another text,
// another bound value or type). With the times (CLOCK_MONOTONIC) at which
// SQLite started it, produced its first row and ended it, the list's time
// to its first rows splits into its own work before the statement, SQLite's
// work, and its own work after the row: one measure of what the list adds,
// free of the run-to-run spread of the sort itself.
class StatementLog
{
public:
    struct Statement
    {
        QByteArray text;
        QByteArray expanded;
        qint64 startNs = 0;
        qint64 firstRowNs = -1;
        qint64 endNs = -1;
        const void *stmt = nullptr;
    };
    // In the connection's thread (onListConnection), before each list run:
    // the connection may have been opened anew since.
    void install(sqlite3 *db)
    {
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT | SQLITE_TRACE_ROW | SQLITE_TRACE_PROFILE, &StatementLog::traced,
                         this);
    }
    static void remove(sqlite3 *db) { sqlite3_trace_v2(db, 0, nullptr, nullptr); }
    std::vector<Statement> take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Statement> taken;
        taken.swap(m_statements);
        return taken;
    }

private:
    static int traced(unsigned type, void *context, void *statement, void *)
    {
        auto *log = static_cast<StatementLog *>(context);
        const qint64 now = clockNs(CLOCK_MONOTONIC);
        // Every row comes here: only the first one of the statement started
        // last is wanted (the first row is found in the same call that
        // starts a statement, before the connection runs anything else).
        if (type == SQLITE_TRACE_ROW && statement != log->m_rowWanted.load(std::memory_order_relaxed))
            return 0;
        if (type != SQLITE_TRACE_STMT) {
            std::lock_guard<std::mutex> lock(log->m_mutex);
            if (type == SQLITE_TRACE_ROW)
                log->m_rowWanted = nullptr;
            for (auto it = log->m_statements.rbegin(); it != log->m_statements.rend(); ++it) {
                if (it->stmt != statement)
                    continue;
                if (type == SQLITE_TRACE_ROW && it->firstRowNs < 0)
                    it->firstRowNs = now;
                if (type == SQLITE_TRACE_PROFILE && it->endNs < 0) {
                    it->endNs = now;
                    it->stmt = nullptr; // the handle may be reused
                }
                break;
            }
            return 0;
        }
        auto *stmt = static_cast<sqlite3_stmt *>(statement);
        char *expanded = sqlite3_expanded_sql(stmt);
        Statement s {QByteArray(sqlite3_sql(stmt)), QByteArray(expanded), now, -1, -1, statement};
        sqlite3_free(expanded);
        std::lock_guard<std::mutex> lock(log->m_mutex);
        log->m_statements.push_back(std::move(s));
        log->m_rowWanted = statement;
        return 0;
    }

    std::mutex m_mutex;
    std::vector<Statement> m_statements;
    std::atomic<const void *> m_rowWanted {nullptr};
};

double median(QVector<double> values)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    const int n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

// One run of the list: from the action to its first rows (or to its end,
// when the result has none) and to the end, and each thread's times.
struct ListRun
{
    // When the action started (CLOCK_MONOTONIC).
    qint64 actionStartNs = 0;
    qint64 firstNs = -1;
    qint64 totalNs = 0;
    bool success = false;
    int inserts = 0;
    QMap<int, ThreadTime> atStart;
    QMap<int, ThreadTime> atFirst;
    QMap<int, ThreadTime> atEnd;

    // What the user waits for: the first rows, or the end of an empty result.
    qint64 shownNs() const { return firstNs >= 0 ? firstNs : totalNs; }
    // The connection thread's time on a CPU until then, and the part of it
    // in the kernel (ms).
    qint64 connectionCpuNs(qint64 *systemMs = nullptr) const
    {
        const QMap<int, ThreadTime> &until = firstNs >= 0 ? atFirst : atEnd;
        qint64 ns = 0;
        qint64 sys = 0;
        for (auto it = until.constBegin(); it != until.constEnd(); ++it) {
            if (it->name.startsWith("MSqlThread")) {
                ns += it->runNs - atStart.value(it.key()).runNs;
                sys += it->systemMs - atStart.value(it.key()).systemMs;
            }
        }
        if (systemMs)
            *systemMs = sys;
        return ns;
    }
};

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
    // A statement whose first row took at least pairsAboveNs (in the list or
    // in the floor) runs `pairs` times in the list and in the floor, in turn.
    int pairs = 1;
    qint64 pairsAboveNs = 250000000;
    // The statements the lists' connection ran, and its settings, which the
    // floor takes over once read.
    StatementLog *statements = nullptr;
    ConnectionSettings listSettings;
    bool haveListSettings = false;
    // Scenarios whose floor ran a statement the list did not run, and those
    // that could be checked at all.
    int statementMismatches = 0;
    int statementsChecked = 0;
    // One line per scenario run in pairs, printed again at the end.
    QByteArrayList pairLines;

    bool wanted(const char *scenario) const
    {
        return only.pattern().isEmpty() || only.match(QLatin1String(scenario)).hasMatch();
    }

    template<typename T>
    T *child(const char *name) const
    {
        return window->findChild<T *>(QLatin1String(name));
    }

    // Once the device is open: the lists' connection settings, and the
    // floor's after it took them over.
    void readListSettings()
    {
        haveListSettings = onListConnection([this](sqlite3 *db) { listSettings.read(db); });
        ConnectionSettings floor;
        if (sqlite3 *db = openLikeTheList(file, haveListSettings ? &listSettings : nullptr)) {
            floor.read(db);
            sqlite3_close(db);
        }
        std::printf("connection settings: the list's: %s\n"
                    "connection settings: the floor's: %s (%s)\n",
                    haveListSettings ? listSettings.text().constData() : "(not read)", floor.text().constData(),
                    haveListSettings && floor == listSettings ? "the same" : "DIFFERENT");
        std::fflush(stdout);
    }

    // Starts tracing the statements of the lists' connection anew.
    void traceStatements()
    {
        if (!statements)
            return;
        onListConnection([this](sqlite3 *db) { statements->install(db); });
        statements->take();
    }

    // Runs the action and waits for the complete result.
    ListRun timeList(const std::function<void()> &action)
    {
        ListRun run;
        QElapsedTimer clock;
        bool finished = false;
        bool started = false;
        const auto first = [&] {
            if (started && run.firstNs < 0 && !preparing() && model->rowCount() > 0) {
                run.firstNs = clock.nsecsElapsed();
                run.atFirst = threadTimes();
            }
        };
        QMetaObject::Connection reset = QObject::connect(model, &QAbstractItemModel::modelReset, first);
        QMetaObject::Connection inserted = QObject::connect(model, &QAbstractItemModel::rowsInserted, first);
        // How many times the views took new rows: each is a layout and a
        // repaint, and a step of the vertical header's growth.
        QMetaObject::Connection counted =
            QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] { run.inserts += started ? 1 : 0; });
        QMetaObject::Connection done = QObject::connect(model, &MSqlQueryModel::queryFinished, [&](bool ok) {
            if (started && !preparing()) {
                finished = true;
                run.success = ok;
            }
        });
        run.atStart = threadTimes();
        run.actionStartNs = clockNs(CLOCK_MONOTONIC);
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
        run.totalNs = clock.nsecsElapsed();
        run.atEnd = threadTimes();
        QObject::disconnect(reset);
        QObject::disconnect(inserted);
        QObject::disconnect(counted);
        QObject::disconnect(done);
        return run;
    }

    // SQLite's own first row of the statement the list runs now, on a
    // connection like the list's.
    FloorRun runFloor() const
    {
        return sqliteFloor(file, statement(), binds(), haveListSettings ? &listSettings : nullptr);
    }

    // Did the list run the floor's statement (text and bound values)? Every
    // statement the list's connection started is printed when it did not.
    // The list's own run of it is kept in `found`.
    bool checkStatement(const char *scenario, const FloorRun &floor, const std::vector<StatementLog::Statement> &ran,
                        StatementLog::Statement *found)
    {
        if (!statements || ran.empty())
            return true; // not traced (the connection opens in the action)
        ++statementsChecked;
        // The last one: a re-sort while streaming ran the statement before.
        for (auto it = ran.rbegin(); it != ran.rend(); ++it) {
            if (it->expanded == floor.expanded) {
                *found = *it;
                return true;
            }
        }
        ++statementMismatches;
        ++failures;
        std::printf("%-34s STATEMENT DIFFERS: the floor ran: %s\n", scenario, floor.expanded.constData());
        for (const StatementLog::Statement &s : ran)
            std::printf("%-34s   the list's connection ran: %s\n", scenario, s.expanded.constData());
        return false;
    }

    void run(const char *scenario, const std::function<void()> &action)
    {
        if (!wanted(scenario))
            return;
        traceStatements();
        const double cachedBefore = cachedPercent(file, warm);
        const double load = loadAverage();
        const bool peakReset = resetPeakRss();
        const qint64 rssAtStartKb = statusKb("VmRSS");
        heartbeat.restart();
        const ListRun list = timeList(action);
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
        const double cachedFloor = cachedPercent(file, warm);
        const QMap<int, ThreadTime> threadsAtFloor = threadTimes();
        const FloorRun floor = runFloor();
        const QMap<int, ThreadTime> threadsAfterFloor = threadTimes();
        const std::vector<StatementLog::Statement> ran = statements ? statements->take() : std::vector<StatementLog::Statement>();
        const int rows = model->rowCount();
        if (!list.success)
            ++failures;
        std::printf("%-34s %s first rows %9.1f ms (sqlite first row %8.1f ms)  finished %9.1f ms  %8d rows "
                    "%10.0f rows/s  max GUI gap %7.1f ms (ended at %lld ns), CPU %6.1f ms (ended at %lld ns; %s)  peak RSS %lld kB (+%lld kB)"
                    "  cached %.1f %% / floor %.1f %%  load %.2f\n",
                    scenario, list.success ? "ok  " : "FAIL", list.firstNs < 0 ? -1.0 : ms(list.firstNs), ms(floor.ns),
                    ms(list.totalNs), rows, rows > 0 ? rows / (double(list.totalNs) / 1e9) : 0.0, ms(gapNs),
                    static_cast<long long>(gapEndNs), ms(busyNs), static_cast<long long>(busyEndNs),
                    busyUsage.constData(), static_cast<long long>(scenarioPeakKb), static_cast<long long>(growthKb),
                    cachedBefore, cachedFloor, load);
        StatementLog::Statement listStatement;
        const bool same = checkStatement(scenario, floor, ran, &listStatement);
        qint64 beforeNs = 0;
        qint64 sqliteNs = 0;
        const qint64 ownNs = ownShareNs(list, listStatement, &beforeNs, &sqliteNs);
        const QByteArray split = ownNs < 0 ? QByteArray(" -")
                                           : QStringLiteral(" SQLite %1 ms, the list's own %2 ms (%3 before it, %4 after)")
                                                 .arg(ms(sqliteNs), 0, 'f', 1)
                                                 .arg(ms(ownNs), 0, 'f', 1)
                                                 .arg(ms(beforeNs), 0, 'f', 1)
                                                 .arg(ms(ownNs - beforeNs), 0, 'f', 1)
                                                 .toLatin1();
        std::printf("%-34s threads (run/wait ms) to first rows:%s; to the end:%s; the floor's first row:%s; row inserts %d;"
                    " in the list's time to first rows:%s\n",
                    scenario,
                    threadTimesText(list.atStart, list.firstNs < 0 ? list.atEnd : list.atFirst).constData(),
                    threadTimesText(list.atStart, list.atEnd).constData(),
                    threadTimesText(threadsAtFloor, threadsAfterFloor).constData(), list.inserts, split.constData());
        std::fflush(stdout);
        if (pairs > 1 && same && (list.shownNs() >= pairsAboveNs || floor.ns >= pairsAboveNs))
            runPairs(scenario, list, floor, listStatement);
    }

    // The list's own share of its time to the first rows (or to the end of
    // an empty result): before SQLite started the statement, and after
    // SQLite had its first row (or its end); -1 when not traced.
    static qint64 ownShareNs(const ListRun &list, const StatementLog::Statement &ran, qint64 *beforeNs = nullptr,
                             qint64 *sqliteNs = nullptr)
    {
        const qint64 sqliteDoneNs = list.firstNs >= 0 ? ran.firstRowNs : ran.endNs;
        if (ran.startNs <= 0 || sqliteDoneNs < 0)
            return -1;
        if (beforeNs)
            *beforeNs = ran.startNs - list.actionStartNs;
        if (sqliteNs)
            *sqliteNs = sqliteDoneNs - ran.startNs;
        return list.shownNs() - (sqliteDoneNs - ran.startNs);
    }

    // "L = b + s + a (CPU c sys s) / F (CPU c sys s) D": the list's first
    // rows (its work before the statement, SQLite's in the list, its work
    // after) and its connection thread's time on a CPU, the floor's and its
    // thread's, the difference.
    static QByteArray pairText(const ListRun &list, const FloorRun &floor, const StatementLog::Statement &ran)
    {
        qint64 listSystemMs = 0;
        const qint64 listCpuNs = list.connectionCpuNs(&listSystemMs);
        qint64 beforeNs = 0;
        qint64 sqliteNs = 0;
        const qint64 ownNs = ownShareNs(list, ran, &beforeNs, &sqliteNs);
        const QString split = ownNs < 0 ? QString()
                                        : QStringLiteral(" = %1 + %2 + %3")
                                              .arg(ms(beforeNs), 0, 'f', 1)
                                              .arg(ms(sqliteNs), 0, 'f', 1)
                                              .arg(ms(ownNs - beforeNs), 0, 'f', 1);
        return QStringLiteral("%1%2%3 (CPU %4 sys %5) / %6 (CPU %7 sys %8) %9%10")
            .arg(ms(list.shownNs()), 0, 'f', 1)
            .arg(list.firstNs < 0 ? QStringLiteral(" end") : QString())
            .arg(split)
            .arg(ms(listCpuNs), 0, 'f', 0)
            .arg(listSystemMs)
            .arg(ms(floor.ns), 0, 'f', 1)
            .arg(ms(floor.cpuNs), 0, 'f', 0)
            .arg(floor.systemUs / 1000)
            .arg(list.shownNs() >= floor.ns ? QStringLiteral("+") : QString())
            .arg(ms(list.shownNs() - floor.ns), 0, 'f', 1)
            .toLatin1();
    }

    // The list's statement again and its floor again, in turn, until there
    // are `pairs` of each (the scenario's own run is the first pair): one
    // run of a statement SQLite sorts or scans in full moves by a third from
    // the next, so the medians are compared. Each list run is the window's
    // own query again, waited for to the end as in the scenario, so each
    // replaces a complete result as the scenario's did.
    void runPairs(const char *scenario, const ListRun &firstList, const FloorRun &firstFloor,
                  const StatementLog::Statement &firstRan)
    {
        const QString sql = statement();
        std::printf("%-34s statement (the list's and the floor's, bound values written in): %s\n", scenario,
                    firstFloor.expanded.constData());
        QByteArray listPlan;
        onListConnection([&](sqlite3 *db) { listPlan = queryPlan(db, sql, binds()); });
        QByteArray floorPlan;
        if (sqlite3 *db = openLikeTheList(file, haveListSettings ? &listSettings : nullptr)) {
            floorPlan = queryPlan(db, sql, binds());
            sqlite3_close(db);
        }
        if (listPlan == floorPlan) {
            std::printf("%-34s plan (the same on both connections): %s\n", scenario, listPlan.constData());
        } else {
            std::printf("%-34s plan on the list's connection: %s\n", scenario, listPlan.constData());
            std::printf("%-34s plan on the floor's connection: %s\n", scenario, floorPlan.constData());
        }
        std::fflush(stdout);
        QVector<double> lists {ms(firstList.shownNs())};
        QVector<double> floors {ms(firstFloor.ns)};
        QVector<double> differences {ms(firstList.shownNs() - firstFloor.ns)};
        QByteArrayList texts {pairText(firstList, firstFloor, firstRan)};
        QVector<double> ownShares;
        const auto addOwnShare = [&ownShares](const ListRun &list, const StatementLog::Statement &ran) {
            const qint64 ns = ownShareNs(list, ran);
            if (ns >= 0)
                ownShares << ms(ns);
        };
        addOwnShare(firstList, firstRan);
        const double loadAtStart = loadAverage();
        for (int pair = 1; pair < pairs; ++pair) {
            traceStatements();
            cachedPercent(file, warm);
            const ListRun list = timeList([this] {
                if (saleList)
                    window->saleQueryExec(true);
                else
                    window->docQueryExec(true);
            });
            cachedPercent(file, warm);
            const FloorRun floor = runFloor();
            if (!list.success)
                ++failures;
            StatementLog::Statement ran;
            if (!checkStatement(scenario, floor, statements ? statements->take() : std::vector<StatementLog::Statement>(),
                                &ran))
                texts << QByteArrayLiteral("(another statement)");
            lists << ms(list.shownNs());
            floors << ms(floor.ns);
            differences << ms(list.shownNs() - floor.ns);
            texts << pairText(list, floor, ran);
            addOwnShare(list, ran);
        }
        addPairLine(scenario, "list / floor first row ms", texts, differences, lists, floors, ownShares, loadAtStart);
    }

    // The line of a scenario run in pairs: each pair, the medians, the
    // differences, the list's own share; printed and kept for the end.
    void addPairLine(const char *scenario, const char *figures, const QByteArrayList &texts,
                     const QVector<double> &differences, const QVector<double> &lists, const QVector<double> &floors,
                     const QVector<double> &ownShares, double loadAtStart)
    {
        QStringList shares;
        for (double share : qAsConst(ownShares))
            shares << QString::number(share, 'f', 1);
        const double listMedian = median(lists);
        const double floorMedian = median(floors);
        int slower = 0;
        for (double d : differences)
            slower += d > 0 ? 1 : 0;
        const QByteArray line =
            QStringLiteral("%1 pairs, %15: %2; medians list %3, floor %4, difference %5%6 ms "
                           "(median of the differences %7%8 ms; the list slower in %9 of %10); the list's own share "
                           "(before the statement + after SQLite's first row) median %11 ms (%12); load %13 to %14")
                .arg(QLatin1String(scenario), -34)
                .arg(QString::fromLatin1(texts.join("; ")))
                .arg(listMedian, 0, 'f', 1)
                .arg(floorMedian, 0, 'f', 1)
                .arg(listMedian >= floorMedian ? QStringLiteral("+") : QString())
                .arg(listMedian - floorMedian, 0, 'f', 1)
                .arg(median(differences) >= 0 ? QStringLiteral("+") : QString())
                .arg(median(differences), 0, 'f', 1)
                .arg(slower)
                .arg(differences.size())
                .arg(median(ownShares), 0, 'f', 1)
                .arg(shares.join(QStringLiteral(", ")))
                .arg(loadAtStart, 0, 'f', 2)
                .arg(loadAverage(), 0, 'f', 2)
                .arg(QLatin1String(figures))
                .toLatin1();
        pairLines << line;
        std::printf("%s\n", line.constData());
        std::fflush(stdout);
    }

    QMap<QString, QVariant> binds() const { return saleList ? window->m_saleBinds : window->m_docBinds; }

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

    // One entering of the sale mode: from the action to the sale ranges
    // known (the bounds statement's result applied in the GUI thread).
    struct EnterRun
    {
        qint64 actionStartNs = 0;
        qint64 callNs = 0;
        qint64 boundsNs = -1;
        qint64 gapNs = 0;
        qint64 busyNs = 0;
        QMap<int, ThreadTime> atStart;
        QMap<int, ThreadTime> atEnd;
    };

    EnterRun timeEntering()
    {
        auto *action = window->findChild<QAction *>(QStringLiteral("actionTryb_analizy_sprzeda_y"));
        EnterRun run;
        heartbeat.restart();
        run.atStart = threadTimes();
        run.actionStartNs = clockNs(CLOCK_MONOTONIC);
        QElapsedTimer clock;
        clock.start();
        action->trigger();
        run.callNs = clock.nsecsElapsed();
        while (window->m_saleRanges.maxFiscal == 0 && clock.elapsed() < 30 * 60 * 1000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (window->m_saleRanges.maxFiscal != 0)
            run.boundsNs = clock.nsecsElapsed();
        run.atEnd = threadTimes();
        run.gapNs = heartbeat.maxGapNs();
        run.busyNs = heartbeat.maxBusyNs();
        return run;
    }

    // The bounds statement as the list's connection ran it, checked against
    // the floor's (text and settings); its start and end split the time to
    // the ranges into the window's work before it, SQLite's, and the
    // window's work after it.
    QByteArray enteringSplit(const EnterRun &run, const FloorRun &floor, bool *same, qint64 *ownNs)
    {
        *same = true;
        *ownNs = -1;
        StatementLog::Statement bounds;
        const std::vector<StatementLog::Statement> ran = statements ? statements->take()
                                                                    : std::vector<StatementLog::Statement>();
        QByteArray before;
        for (const StatementLog::Statement &s : ran) {
            if (s.expanded == floor.expanded)
                bounds = s;
            else if (bounds.startNs == 0)
                before += (before.isEmpty() ? "" : "; ") + s.expanded;
        }
        if (bounds.startNs == 0) {
            *same = false;
            ++statementMismatches;
            ++failures;
            std::printf("%-34s STATEMENT DIFFERS: the floor ran: %s\n", "enter sale mode", floor.expanded.constData());
            for (const StatementLog::Statement &s : ran)
                std::printf("%-34s   the list's connection ran: %s\n", "enter sale mode", s.expanded.constData());
            return QByteArray(" -");
        }
        ++statementsChecked;
        const qint64 doneNs = bounds.firstRowNs >= 0 ? bounds.firstRowNs : bounds.endNs;
        if (run.boundsNs < 0 || doneNs < 0)
            return QByteArray(" -");
        const qint64 startNs = bounds.startNs - run.actionStartNs;
        const qint64 sqliteNs = doneNs - bounds.startNs;
        const qint64 afterNs = run.boundsNs - (doneNs - run.actionStartNs);
        *ownNs = startNs + afterNs;
        return QStringLiteral(" %1 = %2 before it + SQLite %3 + %4 after (statements before it: %5)")
            .arg(ms(run.boundsNs), 0, 'f', 1)
            .arg(ms(startNs), 0, 'f', 1)
            .arg(ms(sqliteNs), 0, 'f', 1)
            .arg(ms(afterNs), 0, 'f', 1)
            .arg(before.isEmpty() ? QStringLiteral("none") : QString::fromUtf8(before))
            .toLatin1();
    }

    // Entering the sale mode of the open device, and, when the bounds took
    // long, leaving it and entering again as on a device just opened (the
    // bounds forgotten) in turn with SQLite's own bounds statement on a
    // connection like the list's, until there are `pairs` of each.
    void enterSaleMode()
    {
        const char *scenario = "enter sale mode";
        QVector<double> lists;
        QVector<double> floors;
        QVector<double> differences;
        QVector<double> ownShares;
        QVector<double> formers;
        QByteArrayList texts;
        const double loadAtStart = loadAverage();
        for (int pair = 0; pair < pairs; ++pair) {
            if (pair > 0) {
                window->findChild<QAction *>(QStringLiteral("actionTryb_analizy_sprzeda_y"))->trigger();
                window->forgetSaleBounds();
                window->m_saleRanges = DocRanges();
            }
            traceStatements();
            const double cachedBefore = cachedPercent(file, warm);
            const EnterRun run = timeEntering();
            cachedPercent(file, warm);
            const QMap<int, ThreadTime> threadsAtFloor = threadTimes();
            const FloorRun floor
                = sqliteFloor(file, ListStatements::saleBounds(), {}, haveListSettings ? &listSettings : nullptr);
            const QMap<int, ThreadTime> threadsAfterFloor = threadTimes();
            // The former statement, one aggregate over every receipt, on the
            // same connection settings: what entering waited for before.
            formers << ms(sqliteFloor(file, saletest::referenceBounds(), {}, haveListSettings ? &listSettings : nullptr).ns);
            bool same = true;
            qint64 ownNs = -1;
            const QByteArray split = enteringSplit(run, floor, &same, &ownNs);
            if (run.boundsNs < 0)
                ++failures;
            std::printf("%-34s GUI-thread call %7.1f ms  bounds in %9.1f ms (sqlite bounds statement %8.1f ms, the "
                        "former aggregate %8.1f ms)  max GUI gap %7.1f ms, CPU %6.1f ms  cached %.1f %%  load %.2f\n",
                        scenario, ms(run.callNs), ms(run.boundsNs), ms(floor.ns), formers.last(), ms(run.gapNs),
                        ms(run.busyNs), cachedBefore, loadAverage());
            std::printf("%-34s threads (run/wait ms) to the ranges:%s; the floor's:%s; in the time to the ranges:%s\n",
                        scenario, threadTimesText(run.atStart, run.atEnd).constData(),
                        threadTimesText(threadsAtFloor, threadsAfterFloor).constData(), split.constData());
            std::fflush(stdout);
            if (pair == 0) {
                std::printf("%-34s statement (the list's and the floor's): %s\n", scenario, floor.expanded.constData());
                QByteArray listPlan;
                onListConnection([&](sqlite3 *db) { listPlan = queryPlan(db, ListStatements::saleBounds(), {}); });
                std::printf("%-34s plan on the list's connection: %s\n", scenario, listPlan.constData());
                if (sqlite3 *db = openLikeTheList(file, haveListSettings ? &listSettings : nullptr)) {
                    std::printf("%-34s plan on the floor's connection: %s\n", scenario,
                                queryPlan(db, ListStatements::saleBounds(), {}).constData());
                    sqlite3_close(db);
                }
                std::fflush(stdout);
            }
            lists << ms(run.boundsNs);
            floors << ms(floor.ns);
            differences << ms(run.boundsNs - floor.ns);
            texts << (same ? QStringLiteral("%1 / %2").arg(ms(run.boundsNs), 0, 'f', 1).arg(ms(floor.ns), 0, 'f', 1).toLatin1()
                           : QByteArrayLiteral("(another statement)"));
            if (ownNs >= 0)
                ownShares << ms(ownNs);
            if (pair == 0 && run.boundsNs < pairsAboveNs && floor.ns < pairsAboveNs)
                return;
        }
        addPairLine(scenario, "ranges known / floor's bounds ms", texts, differences, lists, floors, ownShares,
                    loadAtStart);
        std::printf("%-34s the former aggregate bounds statement: median %.1f ms\n", scenario, median(formers));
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
    bench.enterSaleMode();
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
    int pairs = 3;
    double pairsAboveMs = 250;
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
        else if (args.at(i) == QLatin1String("--pairs") && i + 1 < args.size())
            pairs = qMax(1, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--pairs-above") && i + 1 < args.size())
            pairsAboveMs = args.at(++i).toDouble();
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

    // Outlives the window and its connection, which calls it.
    StatementLog statements;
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
    bench.pairs = pairs;
    bench.pairsAboveNs = qint64(pairsAboveMs * 1e6);
    bench.statements = &statements;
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
    bench.readListSettings();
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
    std::printf("the floor's statement checked against the list's connection in %d scenarios: %d differed\n",
                bench.statementsChecked, bench.statementMismatches);
    std::printf("statements run in pairs (%d each; first row of the list or the floor at least %.0f ms): %d\n",
                pairs, pairsAboveMs, int(bench.pairLines.size()));
    for (const QByteArray &line : qAsConst(bench.pairLines))
        std::printf("%s\n", line.constData());
    onListConnection([](sqlite3 *db) { StatementLog::remove(db); });
    window.unloadDevice();
    // Again at the end: the cost of a first touch moves with the host's load.
    std::printf("%s\n", freshPagesFloor().constData());
    return bench.failures == 0 ? 0 : 1;
}
