/*
 * Runs four logging threads against one file sink, reopens that sink fifty times and finalizes it
 * under them, then reads every .log file back and matches its lines against one pattern. The
 * workers are joined after finalization, so their logging calls may also meet a sink that is
 * already shut down. That is why the number of worker lines is checked as a range and not as an
 * exact total.
 */
#include "R7Log.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

// Workers log while the main thread reopens the log file again and again and
// finally shuts the sink down: no line may be torn, lost mid-way or mixed.
class LogStressTest : public QObject
{
    Q_OBJECT
private slots:
    void reopenAndShutdownWhileLogging()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        CGlobalDebugFileHandler::GlobalInitialize();
        CGlobalDebugFileHandler *sink = CGlobalDebugFileHandler::instance();
        sink->setConsoleOutStatus(0);
        sink->SetLogLevel(99);
        QVERIFY(sink->Initialize(dir.path()));

        constexpr int kThreads = 4;
        constexpr int kLines = 20000;
        std::atomic<bool> go{false};
        std::vector<std::thread> workers;
        for (int t = 0; t < kThreads; ++t) {
            // The worker number is captured by value because the loop changes t, while go must be
            // shared by reference for the start signal to arrive.
            workers.emplace_back([t, &go] {
                while (!go.load())
                    std::this_thread::yield();
                for (int i = 0; i < kLines; ++i)
                    R7LOG(10) << "worker " << t << " line " << i << " end";
            });
        }
        go = true;
        for (int i = 0; i < 50; ++i) {
            QVERIFY(sink->Initialize(dir.path()));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        CGlobalDebugFileHandler::GlobalFinalize();
        for (auto &worker : workers)
            worker.join();

        // A single digit matches the worker number while kThreads stays at 10 or below; worker 10
        // would fail the pattern.
        const QRegularExpression wellFormed(QStringLiteral(
            "^\\[\\d{8} \\d{6}\\.\\d{3}\\] \\[(DEBUG   |INFO    )\\] #[0-9a-f]+# <[^|<>]+\\|\\d+@.+> :: (worker \\d "
            "line \\d+ end|Openned log file : .*)$"));
        const QString banner = QStringLiteral("-------------------------------NEW RUN-------------------------------------");
        int workerLines = 0;
        const QStringList files = QDir(dir.path()).entryList({QStringLiteral("*.log")}, QDir::Files);
        QVERIFY(!files.isEmpty());
        for (const QString &name : files) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray content = file.readAll();
            // A last line cut short by a reopen or the shutdown would lack its newline.
            QVERIFY(content.endsWith('\n'));
            for (const QString &line : QString::fromUtf8(content).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                if (line == banner)
                    continue;
                QVERIFY2(wellFormed.match(line).hasMatch(), qPrintable(line));
                if (line.endsWith(QLatin1String(" end")))
                    ++workerLines;
            }
        }
        QVERIFY(workerLines > 0);
        // More than 4 * 20000 = 80000 worker lines would mean that some were written twice.
        QVERIFY(workerLines <= kThreads * kLines);
        CGlobalDebugFileHandler::GlobalInitialize();
        CGlobalDebugFileHandler::GlobalFinalize();
    }
};

QTEST_GUILESS_MAIN(LogStressTest)
#include "tst_logstress.moc"
