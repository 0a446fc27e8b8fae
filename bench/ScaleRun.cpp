// The whole spine of the program at device scale, in one run: a physical
// device of N documents (testkit's large mode, about five sale lines each),
// read over FSP/UDP from the loopback simulator, exported to a ZIP, imported
// from it as a new device (index rebuilt), its archive opened and looked up,
// shown in the main window's lists, and reported on (the periodic report of
// the whole fiscal memory, a print-out of 1 000 documents). Each figure
// stands next to its floor measured in the same run, with its peak resident
// size over the size it started with, and the load around it:
//   readout      FSP only: the same listings and fetches, bytes dropped;
//   reread       the same device read again, unchanged: FSP listings only;
//   export       a plain copy of the cache file;
//   import       the bulk insert of the imported rows (bench/IndexFloor.cpp);
//   archive      python's zipfile: the listing, and as many reads by name;
//   lists        SQLite's own first row of the same statement
//                (mainwindow_lists_bench on the imported "documents.db");
//   reports      drawText (and drawImage) of the same text into a QPdfWriter.
// With two or more sizes the table ends with each figure's cost per unit at
// the largest size over the smallest (linearity).
//
//   scale_run [--documents 200000,2000000] [--sale-lines 5] [--data FOLDER]
//             [--steps readout,reread,export,import,archive,lists,reports]
//             [--threads T] [--drop-readout] [--output table.md]
//             [--archive FILE]
// --data: where the signed devices (kept between runs: signing is most of the
//     set-up) and each size's products live; <build>/bench-data/scale by
//     default. A step takes what the steps before it left there, so steps
//     can be run again alone.
// --threads: signing threads of the set-up (3: a shared machine's share).
// --drop-readout: the read-out device is deleted once exported (a 2 M device
//     and its index take many GB).
// --archive: only the archive step, on this ZIP instead of the imported
//     device's (any signed device, e.g. one another benchmark keeps); no
//     device is signed.
// Every process of the run uses the allocator thresholds the program sets
// (bench/BenchAllocator.h; R7_BENCH_ALLOCATOR=default for glibc's own).
// Each step runs in a process of its own (scale_run --step NAME ...), so its
// peak resident size is its own; the simulator runs in another
// (scale_run --serve FIXTURE).
#include "BenchAllocator.h"
#include "BenchProcess.h"
#include "ScaleSteps.h"

#include "r7shdata.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>

#include <cstdio>
#include <map>
#include <memory>

namespace {

const QStringList kSteps = { QStringLiteral("readout"), QStringLiteral("reread"), QStringLiteral("export"),
                             QStringLiteral("import"),  QStringLiteral("archive"), QStringLiteral("lists"),
                             QStringLiteral("reports") };

struct Options
{
    QList<qint64> sizes { 200000, 2000000 };
    scale::Layout layout;
    QStringList steps = kSteps;
    QString step;
    QString serve;
    QString output;
    bool dropReadout = false;
};

bool parse(const QStringList &args, Options *o)
{
    o->layout.saleLines = 5;
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        const QString value = i + 1 < args.size() ? args.at(i + 1) : QString();
        if (a == QLatin1String("--drop-readout")) {
            o->dropReadout = true;
            continue;
        }
        if (value.isEmpty())
            return false;
        ++i;
        if (a == QLatin1String("--documents")) {
            o->sizes.clear();
            for (const QString &n : value.split(QLatin1Char(',')))
                o->sizes << n.toLongLong();
        } else if (a == QLatin1String("--sale-lines")) {
            o->layout.saleLines = value.toInt();
        } else if (a == QLatin1String("--data")) {
            o->layout.data = value;
        } else if (a == QLatin1String("--steps")) {
            o->steps = value.split(QLatin1Char(','));
        } else if (a == QLatin1String("--threads")) {
            o->layout.threads = value.toInt();
        } else if (a == QLatin1String("--archive")) {
            o->layout.archive = QFileInfo(value).absoluteFilePath();
            o->steps = QStringList { QStringLiteral("archive") };
        } else if (a == QLatin1String("--output")) {
            o->output = value;
        } else if (a == QLatin1String("--step")) {
            o->step = value;
        } else if (a == QLatin1String("--serve")) {
            o->serve = value;
        } else {
            return false;
        }
    }
    o->layout.documents = o->sizes.value(0);
    return true;
}

void registerFonts()
{
    r7shdata_init();
    for (const QString &file : QDir(QStringLiteral(":/fonts")).entryList(QDir::Files))
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/") + file);
    r7shdata_installSubstitutes();
}

int runStep(const Options &o)
{
    const scale::Layout &l = o.layout;
    if (o.step == QLatin1String("prepare"))
        return scale::prepare(l) ? 0 : 1;
    if (o.step == QLatin1String("readout"))
        return scale::readoutStep(l);
    if (o.step == QLatin1String("reread"))
        return scale::rereadStep(l);
    if (o.step == QLatin1String("export"))
        return scale::exportStep(l);
    if (o.step == QLatin1String("import"))
        return scale::importStep(l);
    if (o.step == QLatin1String("archive"))
        return scale::archiveStep(l);
    if (o.step == QLatin1String("reports"))
        return scale::reportsStep(l);
    std::fprintf(stderr, "scale_run: unknown step %s\n", qPrintable(o.step));
    return 1;
}

// Runs a program, passes its output on as it comes and keeps its figures;
// false when it failed.
bool runChild(const QString &program, const QStringList &args, const std::function<void(const QByteArray &)> &line)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, args);
    if (!child.waitForStarted(-1))
        return false;
    QByteArray pending;
    const auto drain = [&] {
        pending += child.readAllStandardOutput();
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            line(pending.left(end));
            pending.remove(0, end + 1);
        }
    };
    while (child.state() != QProcess::NotRunning) {
        child.waitForReadyRead(1000);
        drain();
    }
    drain();
    if (!pending.isEmpty())
        line(pending);
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

// The lists: mainwindow_lists_bench on the imported device's index, the
// scenarios that sort by date and by total, and the sale lines likewise.
QVector<scale::Figure> listFigures(const scale::Layout &l, bool *ok)
{
    const QString device = scale::Layout::deviceFolder(l.importData());
    const QString only = QStringLiteral(
        "^(sort column 4 asc|sort column 6 desc|sale: no condition|sale: sort column 8 desc)$");
    const QStringList args = { QStringLiteral("--documents"), QString::number(l.documents), QStringLiteral("--db"),
                               device, QStringLiteral("--scenarios"), QStringLiteral("all"), QStringLiteral("--warm"),
                               QStringLiteral("--only"), only, QStringLiteral("--pairs"), QStringLiteral("1") };
    // "<name> ok   first rows X ms (sqlite first row Y ms) ... max GUI gap G ms (...), CPU C ms (...) peak RSS P kB
    // (+D kB) ... load L"
    static const QRegularExpression row(QStringLiteral(
        "^(.{34}) (ok  |FAIL) first rows\\s+(-?[\\d.]+) ms \\(sqlite first row\\s+(-?[\\d.]+) ms\\)\\s+finished\\s+([\\d."
        "]+) ms\\s+(\\d+) rows.*max GUI gap\\s+([\\d.]+) ms .*?, CPU\\s+([\\d.]+) ms .*peak RSS (-?\\d+) kB \\(\\+?(-?\\d+) "
        "kB\\).*load ([\\d.]+)"));
    static const QRegularExpression enter(QStringLiteral(
        "^enter sale mode\\s+GUI-thread call\\s+([\\d.]+) ms\\s+bounds in\\s+([\\d.]+) ms \\(sqlite bounds statement\\s+("
        "[\\d.]+) ms\\)\\s+max GUI gap\\s+([\\d.]+) ms, CPU\\s+([\\d.]+) ms"));
    QVector<scale::Figure> figures;
    qint64 saleLines = qint64(l.documents) * l.saleLines;
    *ok = runChild(QCoreApplication::applicationDirPath() + QStringLiteral("/mainwindow_lists_bench"), args,
                   [&](const QByteArray &text) {
                       std::printf("  %s\n", text.constData());
                       std::fflush(stdout);
                       const QString s = QString::fromUtf8(text);
                       const QRegularExpressionMatch m = row.match(s);
                       if (m.hasMatch()) {
                           const QString name = m.captured(1).trimmed();
                           const bool sale = name.startsWith(QLatin1String("sale"));
                           scale::Figure f;
                           f.step = QStringLiteral("lists: ") + name;
                           f.seconds = m.captured(3).toDouble() / 1000;
                           f.units = sale ? saleLines : l.documents;
                           f.unitName = sale ? QStringLiteral("sale line") : QStringLiteral("document");
                           f.floorName = QStringLiteral("SQLite's first row");
                           f.floorSeconds = m.captured(4).toDouble() / 1000;
                           f.rssGrowthKb = m.captured(10).toLongLong();
                           f.load = m.captured(11);
                           f.note = QStringLiteral("%1; %2 rows; finished %3 s; longest GUI-thread stretch %4 ms "
                                                   "(gap %5 ms)")
                                        .arg(m.captured(2).trimmed(), m.captured(6))
                                        .arg(m.captured(5).toDouble() / 1000, 0, 'f', 1)
                                        .arg(m.captured(8), m.captured(7));
                           figures << f;
                       }
                       const QRegularExpressionMatch e = enter.match(s);
                       if (e.hasMatch()) {
                           scale::Figure f;
                           f.step = QStringLiteral("lists: enter sale mode (bounds)");
                           f.seconds = e.captured(2).toDouble() / 1000;
                           f.units = l.documents;
                           f.floorName = QStringLiteral("SQLite's bounds statement");
                           f.floorSeconds = e.captured(3).toDouble() / 1000;
                           f.note = QStringLiteral("longest GUI-thread stretch %1 ms (gap %2 ms)")
                                        .arg(e.captured(5), e.captured(4));
                           figures << f;
                       }
                   });
    return figures;
}

QString mb(qint64 kb)
{
    return kb < 0 ? QStringLiteral("-") : QString::number(kb / 1024.0, 'f', 1);
}

QString perUnit(const scale::Figure &f)
{
    if (f.units <= 0)
        return QStringLiteral("-");
    const double us = f.seconds * 1e6 / double(f.units);
    return QString::number(us, 'f', us < 10 ? 3 : 1) + QStringLiteral(" µs/") + f.unitName;
}

QString table(const std::map<qint64, QVector<scale::Figure>> &bySize)
{
    QString out;
    QTextStream t(&out);
    t << "| step | N | time s | per unit | floor | floor s | ratio | peak RSS growth MB | load (1/5/15 min, before / "
         "after) | note |\n|---|---|---|---|---|---|---|---|---|---|\n";
    for (const auto &size : bySize) {
        for (const scale::Figure &f : size.second) {
            t << "| " << f.step << " | " << size.first << " | " << QString::number(f.seconds, 'f', 3) << " | "
              << perUnit(f) << " | " << f.floorName << " | "
              << (f.floorSeconds > 0 ? QString::number(f.floorSeconds, 'f', 3) : QStringLiteral("-")) << " | "
              << (f.floorSeconds > 0 ? QString::number(f.seconds / f.floorSeconds, 'f', 2) : QStringLiteral("-"))
              << " | " << mb(f.rssGrowthKb) << " | " << f.load << " | " << f.note << " |\n";
        }
    }
    if (bySize.size() < 2)
        return out;
    const auto &small = *bySize.begin();
    const auto &large = *bySize.rbegin();
    t << "\n| step | per unit at " << small.first << " | per unit at " << large.first << " | linearity (" << large.first
      << " / " << small.first << ") | ratio to floor at " << small.first << " / " << large.first << " |\n"
      << "|---|---|---|---|---|\n";
    for (const scale::Figure &a : small.second) {
        for (const scale::Figure &b : large.second) {
            if (a.step != b.step || a.units <= 0 || b.units <= 0)
                continue;
            const double linearity = (b.seconds / double(b.units)) / (a.seconds / double(a.units));
            const auto ratio = [](const scale::Figure &f) {
                return f.floorSeconds > 0 ? QString::number(f.seconds / f.floorSeconds, 'f', 2) : QStringLiteral("-");
            };
            t << "| " << a.step << " | " << perUnit(a) << " | " << perUnit(b) << " | "
              << QString::number(linearity, 'f', 2) << " | " << ratio(a) << " / " << ratio(b) << " |\n";
        }
    }
    return out;
}

int orchestrate(const Options &o, const QByteArray &allocator)
{
    std::map<qint64, QVector<scale::Figure>> bySize;
    int failures = 0;
    QElapsedTimer clock;
    clock.start();
    for (qint64 n : o.sizes) {
        scale::Layout l = o.layout;
        l.documents = n;
        QDir().mkpath(l.sizeFolder());
        std::printf("== %lld documents, %d sale lines each; load %s; allocator: %s\n", n, l.saleLines,
                    bench::loadAverages().constData(), allocator.constData());
        std::fflush(stdout);
        const auto collect = [&](const QByteArray &text) {
            if (text.startsWith("RESULT ")) {
                const scale::Figure f
                    = scale::Figure::fromJson(QJsonDocument::fromJson(text.mid(7)).object());
                bySize[n] << f;
                std::printf("  %s: %.3f s, floor %s %.3f s, peak RSS growth %s MB\n", qPrintable(f.step), f.seconds,
                            qPrintable(f.floorName), f.floorSeconds, qPrintable(mb(f.rssGrowthKb)));
            } else {
                std::printf("  %s\n", text.constData());
            }
            std::fflush(stdout);
        };
        const QString self = QCoreApplication::applicationFilePath();
        QStringList common = { QStringLiteral("--documents"), QString::number(n), QStringLiteral("--sale-lines"),
                               QString::number(l.saleLines), QStringLiteral("--data"), l.data,
                               QStringLiteral("--threads"), QString::number(l.threads) };
        if (!l.archive.isEmpty())
            common << QStringLiteral("--archive") << l.archive;
        if (l.archive.isEmpty()
            && !runChild(self, QStringList { QStringLiteral("--step"), QStringLiteral("prepare") } + common, collect)) {
            ++failures;
            continue;
        }
        for (const QString &step : kSteps) {
            if (!o.steps.contains(step))
                continue;
            std::printf("-- %s (load %s)\n", qPrintable(step), bench::loadAverages().constData());
            std::fflush(stdout);
            bool ok;
            if (step == QLatin1String("lists")) {
                const QVector<scale::Figure> lists = listFigures(l, &ok);
                bySize[n] << lists;
            } else {
                ok = runChild(self, QStringList { QStringLiteral("--step"), step } + common, collect);
            }
            if (!ok) {
                std::printf("   step %s FAILED\n", qPrintable(step));
                ++failures;
            }
            if (step == QLatin1String("export") && o.dropReadout)
                QDir(l.readoutData()).removeRecursively();
        }
        QDir(l.scratch()).removeRecursively();
    }
    const QString text = table(bySize);
    std::printf("\n%s\nwhole run %.1f s, load at the end %s, %d failure(s)\n", qPrintable(text),
                clock.nsecsElapsed() / 1e9, bench::loadAverages().constData(), failures);
    if (!o.output.isEmpty()) {
        QFile file(o.output);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text.toUtf8());
    }
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    const QByteArray allocator = bench::useProgramAllocator();
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    Options options;
    if (!parse(args, &options)) {
        std::fprintf(stderr, "scale_run: bad arguments (see bench/ScaleRun.cpp)\n");
        return 2;
    }
    const auto dataFolder = [&options] {
        if (options.layout.data.isEmpty())
            options.layout.data = QCoreApplication::applicationDirPath() + QStringLiteral("/../bench-data/scale");
        options.layout.data = QDir(options.layout.data).absolutePath();
    };
    if (!options.serve.isEmpty()) {
        QCoreApplication app(argc, argv);
        return scale::serve(options.serve);
    }
    if (options.step == QLatin1String("reports")) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        dataFolder();
        registerFonts();
        return runStep(options);
    }
    QCoreApplication app(argc, argv);
    dataFolder();
    return options.step.isEmpty() ? orchestrate(options, allocator) : runStep(options);
}
