// Plays DeviceBuilder's standard device over FSP on 127.0.0.1 for scripts and
// end-to-end runs of the real program: over UDP, or over TCP inside
// cash-register frames or printer text frames. TEST ONLY.
//   r7_simulated_device [--front udp|cash|printer] [--virtual] [--latency-ms N] [--max-seconds N]
// Prints "FRONT=<front>", "ADDRESS=127.0.0.1", "PORT=<n>" (what the
// communication dialog takes) and "UNIQ=<unique number>" once it serves, then
// serves until its standard input closes or the time limit ends. On the way
// out it prints its request counters (on a TCP front also its frame and
// connection counters) and every source address it saw, so a caller can prove
// which front served the requests and that nothing but loopback talked to it.
#include "DeviceBuilder.h"
#include "DeviceSimulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QTextStream>

#include <poll.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <set>

namespace {

int usage()
{
    QTextStream(stderr) << "usage: r7_simulated_device [--front udp|cash|printer] [--virtual] [--latency-ms N] "
                           "[--max-seconds N]\n";
    return 2;
}

// Blocks until standard input reaches its end (or fails), or the deadline.
// Returns false on the deadline.
bool waitForInputEnd(qint64 deadlineMs)
{
    QElapsedTimer clock;
    clock.start();
    char buffer[256];
    for (;;) {
        const qint64 left = deadlineMs - clock.elapsed();
        if (left <= 0)
            return false;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(qMin<qint64>(left, 1000)));
        if (ready < 0)
            return true;
        if (ready == 0)
            continue;
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0)
            return true;
    }
}

using Front = testkit::DeviceSimulator::Front;

bool frontNamed(const QString &name, Front *front)
{
    if (name == QLatin1String("udp"))
        *front = Front::Udp;
    else if (name == QLatin1String("cash"))
        *front = Front::TcpCash;
    else if (name == QLatin1String("printer"))
        *front = Front::TcpPrinter;
    else
        return false;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    bool virtualDevice = false;
    Front front = Front::Udp;
    QString frontName = QStringLiteral("udp");
    testkit::SimOptions options;
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        bool ok = true;
        if (arg == QLatin1String("--virtual"))
            virtualDevice = true;
        else if (arg == QLatin1String("--front") && i + 1 < args.size()) {
            frontName = args.at(++i);
            ok = frontNamed(frontName, &front);
        }
        else if (arg == QLatin1String("--latency-ms") && i + 1 < args.size())
            options.replyLatencyMs = args.at(++i).toInt(&ok);
        else if (arg == QLatin1String("--max-seconds") && i + 1 < args.size())
            options.maxSeconds = args.at(++i).toInt(&ok);
        else
            return usage();
        if (!ok || options.replyLatencyMs < 0 || options.maxSeconds <= 0)
            return usage();
    }

    QTextStream out(stdout);
    QTemporaryDir dir;
    const testkit::DeviceBuilder device(virtualDevice ? testkit::DeviceBuilder::standardVirtual()
                                                      : testkit::DeviceBuilder::standardPhysical());
    if (!dir.isValid() || !device.writeTree(dir.path(), testkit::DeviceFiles)) {
        QTextStream(stderr) << "cannot write the device's files\n";
        return 1;
    }
    testkit::DeviceSimulator sim(testkit::SimTree::fromFolder(dir.path()), options);

    std::mutex mutex;
    std::set<quint32> sources;
    sim.setRequestHook([&](const testkit::SimRequest &request) {
        std::lock_guard<std::mutex> lock(mutex);
        sources.insert(request.sourceAddress);
    });
    const quint16 port = sim.start(front);
    if (port == 0) {
        QTextStream(stderr) << "cannot bind 127.0.0.1\n";
        return 1;
    }
    out << "FRONT=" << frontName << "\nADDRESS=127.0.0.1\nPORT=" << port << "\nUNIQ=" << device.uniq() << "\n";
    out.flush();

    const bool inputClosed = waitForInputEnd(qint64(options.maxSeconds) * 1000);
    sim.stop();

    out << "STOPPED=" << (inputClosed ? "input-closed" : "time-limit") << "\n";
    out << "REQUESTS=" << sim.totalRequests() << "\n";
    out << "DUPLICATES=" << sim.duplicates() << "\nDROPPED=" << sim.dropped() << "\n";
    if (front != Front::Udp) {
        out << "CONNECTIONS=" << sim.connections() << "\nFRAMES=" << sim.frames()
            << "\nFRAME_ERRORS=" << sim.frameErrors() << "\n";
    }
    QStringList perCommand;
    for (int command = 0; command < 256; ++command) {
        if (const quint64 n = sim.requests(quint8(command)))
            perCommand << QStringLiteral("0x%1:%2").arg(command, 2, 16, QLatin1Char('0')).arg(n);
    }
    out << "COMMANDS=" << perCommand.join(QLatin1Char(',')) << "\n";
    QStringList seen;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (quint32 address : sources)
            seen << QHostAddress(address).toString();
    }
    out << "SOURCES=" << seen.join(QLatin1Char(',')) << "\n";
    out.flush();
    return 0;
}
