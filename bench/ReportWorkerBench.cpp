// The report worker on its hot paths, run on its own thread as the main
// window runs it, each figure with its peak resident size (VmHWM, reset
// before each run through /proc/self/clear_refs):
//   - document printing (kind 2) to text and to PDF: documents and pages per
//     second at two sizes (time linear, memory flat when the figures agree);
//   - the configuration-change register (kind 9) over long document lists of
//     a virtual device, next to its floor: reading and parsing the same
//     documents through the archive layer in the same run;
//   - the text writer, next to python writing the same lines with a BOM to
//     the same folder (bench/reports_floor.py).
//
//   bench_reportworker [--docs=N,M] [--register=N,M] [--lines=N] [--floor=path]
//                      [--cases=print,register,writer[,pdf-only|,text-only]]
//                      [--fixtures=folder]
// Writing a register fixture of 100 k documents takes minutes; with
// --fixtures the register's archives are kept in that folder and reused by
// later runs (an archive is named complete only once it is closed).
// VmHWM is the process's peak: for figures per size, run one case and size
// per process (the kernel may refuse the reset).
// The defaults are small (the CTest smoke run); reported figures use
// --docs=1000,10000 --register=10000,100000 --lines=1000000.
#include "ConfigReportFixtures.h"
#include "ReportWorkerRig.h"

#include "DeviceBuilderZip.h"
#include "Files.h"
#include "R7CacheArchive.h"
#include "R7ProtMemFile.h"
#include "R7ReportOutput.h"
#include "r7shdata.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontDatabase>
#include <QProcess>
#include <QTemporaryDir>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstdio>

namespace {

QVector<int> sizes(const QStringList &args, const QString &name, QVector<int> fallback)
{
    for (const QString &arg : args) {
        if (arg.startsWith(QStringLiteral("--%1=").arg(name))) {
            QVector<int> out;
            for (const QString &n : arg.section(QLatin1Char('='), 1).split(QLatin1Char(',')))
                out << n.toInt();
            return out;
        }
    }
    return fallback;
}

QString option(const QStringList &args, const QString &name, const QString &fallback)
{
    for (const QString &arg : args) {
        if (arg.startsWith(QStringLiteral("--%1=").arg(name)))
            return arg.section(QLatin1Char('='), 1);
    }
    return fallback;
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// A size field of /proc/self/status in MB: VmHWM the peak, VmRSS the present.
double statusMb(const QByteArray &field = QByteArrayLiteral("VmHWM:"))
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

double peakMb()
{
    return statusMb();
}

// A cache of `count` receipts of 30 lines each, listed in order.
R7KELReportParams printFixture(const QString &folder, int count)
{
    R7KELReportParams p;
    {
        testkit::ZipSink zip(folder + QStringLiteral("/cache"), testkit::ZipOptions());
        const QDateTime time(QDate(2024, 3, 4), QTime(7, 30, 1), Qt::UTC);
        for (int n = 1; n <= count; ++n) {
            const QString entry = workerrig::documentEntry(n);
            zip.put(entry, workerrig::lineDocument(n % 1000, 30), time, false);
            p.documents.append({QStringLiteral("2024-03-04 08:30:01"), entry});
        }
        zip.close();
    }
    p.reportType = 2;
    p.deviceFolder = folder;
    p.uniqueNumber = QStringLiteral("ABC12345678901");
    p.setFontName(QStringLiteral("Monoid"));
    p.deviceDescription = configfix::description(1, 0, false);
    return p;
}

// `count` listed documents as a virtual device lists them: every document
// but invoices and receipts, so mostly daily reports, with one of the
// register's fixture documents (headers, fiscalisation, changes) in every 50.
// An existing complete archive in `folder` is reused as it is.
R7KELReportParams registerFixture(const QString &folder, int count)
{
    const QString cache = folder + QStringLiteral("/cache");
    const QString part = cache + QStringLiteral(".part");
    const bool write = !QFileInfo::exists(cache);
    QVector<configfix::Document> docs = configfix::registerDocuments(2, false);
    docs.erase(std::remove_if(docs.begin(), docs.end(), [](const configfix::Document &d) { return d.bytes.isEmpty(); }),
               docs.end());
    const std::array<quint16, 7> rates{{0x2300, 0x0800, 0x0500, 0x0000, 0xEEEE, 0xFFFF, 0xFFFF}};
    // The archive is written before the list is made: list entries made
    // between the writer's short-lived buffers would pin their pages.
    if (write) {
        testkit::ZipSink zip(part, testkit::ZipOptions());
        const QDateTime time(QDate(2024, 3, 4), QTime(7, 30, 1), Qt::UTC);
        for (int n = 0; n < count; ++n) {
            const QString entry = configfix::entryName(n);
            if (n % 50 == 0)
                zip.put(entry, docs.at((n / 50) % docs.size()).bytes, time, false);
            else
                zip.put(entry, configfix::daily(quint16(n % 60000 + 1), configfix::feb(5, 20), 2, false, rates,
                                                QStringLiteral("PLN")), time, false);
        }
        if (zip.close())
            QFile::rename(part, cache);
    }
    R7KELReportParams p;
    for (int n = 0; n < count; ++n) {
        p.documents.append({n % 50 == 0 ? docs.at((n / 50) % docs.size()).listDate
                                        : QStringLiteral("2024-02-05 20:00:00"),
                            configfix::entryName(n)});
    }
    p.reportType = 9;
    p.outputMode = 2;
    p.deviceFolder = folder;
    p.uniqueNumber = QStringLiteral("ABC12345678901");
    p.deviceDescription = configfix::description(2, 0, true);
    return p;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    r7shdata_init();
    for (const QString &file : QDir(QStringLiteral(":/fonts")).entryList(QDir::Files))
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/") + file);
    r7shdata_installSubstitutes();
    const QStringList args = app.arguments();
    QTemporaryDir dir;
    const QString fixtures = option(args, QStringLiteral("fixtures"), dir.path());
    std::printf("machine: %d cores, %s\n", QThread::idealThreadCount(), qPrintable(QSysInfo::prettyProductName()));

    const QStringList cases = option(args, QStringLiteral("cases"), QStringLiteral("print,register,writer"))
                                  .split(QLatin1Char(','));
    for (int count : sizes(args, QStringLiteral("docs"), {50, 200})) {
        if (!cases.contains(QStringLiteral("print")))
            break;
        const QString folder = dir.filePath(QStringLiteral("print%1").arg(count));
        QDir().mkpath(folder);
        R7KELReportParams p = printFixture(folder, count);
        for (int mode : {2, 0}) {
            if ((cases.contains(QStringLiteral("pdf-only")) && mode == 2)
                || (cases.contains(QStringLiteral("text-only")) && mode == 0))
                continue;
            p.outputMode = mode;
            p.outputPath = dir.filePath(QStringLiteral("print%1.%2").arg(count).arg(mode == 2 ? "txt" : "pdf"));
            resetPeak();
            QElapsedTimer timer;
            timer.start();
            const workerrig::Outcome outcome = workerrig::run(p);
            const double seconds = timer.nsecsElapsed() / 1e9;
            int pages = 0;
            for (const QString &text : outcome.progress) {
                if (text.startsWith(QStringLiteral("Tworzenie strony: ")))
                    pages = qMax(pages, text.section(QLatin1Char(' '), 2, 2).toInt());
            }
            std::printf("kind 2 %-4s %7d documents: %8.3f s, %9.0f documents/s, %6d pages, %8.1f pages/s, VmHWM %7.1f MB%s\n",
                        mode == 2 ? "text" : "pdf", count, seconds, count / seconds, pages, pages / seconds, peakMb(),
                        outcome.ready == QStringList{QString()} ? "" : " FAILED");
            QFile::remove(p.outputPath);
        }
    }

    for (int count : sizes(args, QStringLiteral("register"), {200, 1000})) {
        if (!cases.contains(QStringLiteral("register")))
            break;
        const QString folder = QDir(fixtures).filePath(QStringLiteral("register%1").arg(count));
        QDir().mkpath(folder);
        R7KELReportParams p = registerFixture(folder, count);
        p.outputPath = dir.filePath(QStringLiteral("register%1.txt").arg(count));
        // Writing the fixture leaves freed memory in the main thread's heap:
        // the floor (this thread) would reuse it while the worker's thread
        // pays again, charging the set-up to the report. Give it back first.
#ifdef __GLIBC__
        malloc_trim(0);
#endif
        // The floor: the same documents read and parsed through the archive layer.
        resetPeak();
        const double floorStart = statusMb(QByteArrayLiteral("VmRSS:"));
        QElapsedTimer timer;
        timer.start();
        {
            R7CacheArchive archive;
            archive.open(folder + QStringLiteral("/cache"));
            for (const auto &entry : qAsConst(p.documents)) {
                R7ProtMemFile file;
                file.parse(archive.read(entry.second).value_or(QByteArray()), p.deviceDescription);
            }
        }
        const double floorSeconds = timer.nsecsElapsed() / 1e9;
        const double floorPeak = peakMb();
        resetPeak();
        const double reportStart = statusMb(QByteArrayLiteral("VmRSS:"));
        timer.start();
        const workerrig::Outcome outcome = workerrig::run(p);
        const double seconds = timer.nsecsElapsed() / 1e9;
        std::printf("kind 9 %7d documents: %8.3f s, %9.0f documents/s, VmHWM %7.1f MB | floor read+parse %8.3f s, "
                    "%9.0f documents/s, VmHWM %7.1f MB | ratio %.2f%s\n",
                    count, seconds, count / seconds, peakMb(), floorSeconds, count / floorSeconds, floorPeak,
                    seconds / floorSeconds, outcome.ready == QStringList{QString()} ? "" : " FAILED");
        // What was resident when each began (the list, the libraries, freed
        // memory the allocator kept): the peaks above include it.
        std::printf("kind 9 %7d documents: resident at start: report %7.1f MB, floor %7.1f MB\n", count, reportStart,
                    floorStart);
        QFile::remove(p.outputPath);
    }

    const int lines = sizes(args, QStringLiteral("lines"), {20000}).value(0);
    if (cases.contains(QStringLiteral("writer"))) {
        const QString target = dir.filePath(QStringLiteral("writer.txt"));
        const QString filler(44, QLatin1Char('x'));
        QStringList batch;
        resetPeak();
        QElapsedTimer timer;
        timer.start();
        R7ReportTextWriter writer;
        bool ok = writer.open(target, {});
        for (int i = 0; i < lines && ok; ++i) {
            batch << QStringLiteral("%1").arg(i % 1000000, 6, 10, QLatin1Char('0')) + filler;
            if (batch.size() == 1000) {
                ok = writer.write(batch);
                batch.clear();
            }
        }
        ok = ok && writer.write(batch) && writer.commit();
        const double seconds = timer.nsecsElapsed() / 1e9;
        const QString script = option(args, QStringLiteral("floor"),
                                      testkit::sourceDir() + QStringLiteral("/bench/reports_floor.py"));
        QProcess python;
        python.start(QStringLiteral("python3"),
                     {script, dir.filePath(QStringLiteral("floor.txt")), QString::number(lines), QStringLiteral("50")});
        python.waitForFinished(600000);
        const double floorSeconds = QString::fromLatin1(python.readAllStandardOutput()).trimmed().toDouble();
        std::printf("text writer %d lines of 50: %8.3f s, %10.0f lines/s, VmHWM %7.1f MB | python floor %8.3f s, "
                    "%10.0f lines/s | ratio %.2f%s\n",
                    lines, seconds, lines / seconds, peakMb(), floorSeconds, lines / floorSeconds,
                    floorSeconds > 0 ? seconds / floorSeconds : 0.0, ok ? "" : " FAILED");
    }
    return 0;
}
