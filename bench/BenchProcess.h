#pragma once
// What a benchmark reads of its own process and of the machine: the peak and
// present resident size, CPU time and the load average. Linux only, as every
// figure of the benchmarks is.
#include <QByteArray>
#include <QFile>

#include <ctime>

namespace bench {

// A "Vm..." field of /proc/self/status in kB; -1 when it cannot be read.
inline qint64 statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

inline qint64 peakRssKb()
{
    return statusKb("VmHWM");
}

inline qint64 rssKb()
{
    return statusKb("VmRSS");
}

// Starts the peak over from the resident size now ("5" to clear_refs), so a
// step's peak leaves out what the process used before it.
inline bool resetPeakRss()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// "1.23 2.34 3.45": the one-, five- and fifteen-minute load averages.
inline QByteArray loadAverages()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("?");
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.mid(0, 3).join(' ');
}

inline double loadAverage()
{
    return loadAverages().split(' ').value(0).toDouble();
}

inline double cpuSeconds(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID)
{
    timespec now {};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + now.tv_nsec / 1e9;
}

} // namespace bench
