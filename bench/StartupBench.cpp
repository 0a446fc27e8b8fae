// Start-up to the first paint of the main window, measured over whole runs of
// the start-up probe (the real start-up through runApp), each in a fresh
// per-user root. One warm-up run comes first and is reported on its own as
// the cold run.
//
//   startup_bench [--runs N] [--xcb]
//
// --xcb runs the same again on an X server of its own (xvfb-run), shared by
// all of its runs. Stages, from the probe's CLOCK_MONOTONIC stamps and the
// parent's own at spawn:
//   total    spawn -> first paint
//   load     spawn -> main            (loading the program and its libraries)
//   startup  main -> step 19          (application object, translator, folders, logging)
//   services step 19 -> splash shown  (fonts, settings, device cache, logging)
//   window   splash shown -> first paint (the main window's construction and first frame)
#include "Files.h"
#include "UserRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <vector>

namespace {

const char *const kStages[] = {"total", "load", "startup", "services", "window"};

double monotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

using Sample = std::map<std::string, double>;

// One run; false (with the reason on standard error) when it did not report.
bool runOnce(const QString &platform, Sample *sample)
{
    testkit::UserRoot root(platform);
    if (!root.isValid() || !QDir().mkpath(root.dataHome() + QStringLiteral("/TRAVEK/TRAVEK KEL")))
        return false;
    // With a "debug.ini" the start-up lines are built (the probe stamps step 19
    // there); no log file and no console lines, as a user's run has none.
    QFile ini(root.dataHome() + QStringLiteral("/TRAVEK/TRAVEK KEL/debug.ini"));
    if (!ini.open(QIODevice::WriteOnly) || ini.write("debugnofile=1\ndebugconsole=0\n") < 0)
        return false;
    ini.close();
    const QString r = root.path();
    QProcessEnvironment env = root.environment;
    env.insert(QStringLiteral("R7_PROBE_REPORT"), r + QStringLiteral("/report.json"));

    QProcess probe;
    probe.setProgram(testkit::buildProgram(QStringLiteral("startup_probe")));
    probe.setWorkingDirectory(r);
    probe.setProcessEnvironment(env);
    probe.setStandardOutputFile(QProcess::nullDevice());
    probe.setStandardErrorFile(QProcess::nullDevice());
    const double spawn = monotonicMs();
    probe.start();
    if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        probe.kill();
        probe.waitForFinished();
        std::fprintf(stderr, "the probe failed (exit %d)\n", probe.exitCode());
        return false;
    }
    QFile reportFile(r + QStringLiteral("/report.json"));
    if (!reportFile.open(QIODevice::ReadOnly))
        return false;
    const QJsonObject times = QJsonDocument::fromJson(reportFile.readAll()).object().value(QLatin1String("times")).toObject();
    for (const char *key : {"main", "step19", "splashShown", "firstPaint"}) {
        if (!times.contains(QLatin1String(key))) {
            std::fprintf(stderr, "the probe reported no time stamp \"%s\"\n", key);
            return false;
        }
    }
    const double main = times.value(QLatin1String("main")).toDouble();
    const double step19 = times.value(QLatin1String("step19")).toDouble();
    const double splash = times.value(QLatin1String("splashShown")).toDouble();
    const double paint = times.value(QLatin1String("firstPaint")).toDouble();
    *sample = {{"total", paint - spawn},
               {"load", main - spawn},
               {"startup", step19 - main},
               {"services", splash - step19},
               {"window", paint - splash}};
    return true;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

int measure(const QString &platform, int runs)
{
    Sample cold;
    if (!runOnce(platform, &cold))
        return 1;
    std::vector<Sample> samples;
    for (int i = 0; i < runs; ++i) {
        Sample s;
        if (!runOnce(platform, &s))
            return 1;
        samples.push_back(s);
    }
    std::printf("platform %s, %d runs after one cold run (milliseconds)\n", qPrintable(platform), runs);
    std::printf("%-10s %9s %9s %9s %9s %9s\n", "stage", "cold", "median", "p90", "worst", "share");
    double medianTotal = 0;
    for (const char *stage : kStages) {
        std::vector<double> values;
        for (const Sample &s : samples)
            values.push_back(s.at(stage));
        const double median = percentile(values, 0.5);
        if (std::string(stage) == "total")
            medianTotal = median;
        std::printf("%-10s %9.1f %9.1f %9.1f %9.1f %8.0f%%\n", stage, cold.at(stage), median, percentile(values, 0.9),
                    *std::max_element(values.begin(), values.end()), medianTotal > 0 ? 100.0 * median / medianTotal : 0.0);
    }
    std::printf("goal: median total under 1000 ms, no stage above half of it\n");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = 20;
    bool xcb = false;
    QString platform = QStringLiteral("offscreen");
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--xcb"))
            xcb = true;
        else if (args[i] == QLatin1String("--platform") && i + 1 < args.size())
            platform = args[++i];
        else {
            std::fprintf(stderr, "usage: startup_bench [--runs N] [--xcb]\n");
            return 2;
        }
    }
    int result = measure(platform, runs);
    if (result == 0 && xcb) {
        // One X server for all of these runs: its own start is not counted.
        std::fflush(stdout);
        result = QProcess::execute(QStringLiteral("xvfb-run"),
                                   {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1600x900x24"),
                                    app.applicationFilePath(), QStringLiteral("--runs"), QString::number(runs),
                                    QStringLiteral("--platform"), QStringLiteral("xcb")});
    }
    return result;
}
