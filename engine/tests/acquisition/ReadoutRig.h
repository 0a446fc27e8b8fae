#pragma once

// Shared set-up of the readout's tests: a device played by the simulator on
// 127.0.0.1 from a DeviceBuilder tree, a data folder with its disk cache, and
// one phase run on a worker thread the way the dialog runs it.
#include "R7KELDiskCache.h"
#include "R7KELReadout.h"

#include "DeviceBuilder.h"
#include "DeviceSimulator.h"
#include "Process.h"
#include "SideloadTestRig.h"

#include <QCoreApplication>
#include <QDir>
#include <QObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QVector>

#include <functional>
#include <memory>

namespace readouttest {

using sideloadtest::damageInPlace;
using sideloadtest::folderDigest;
using sideloadtest::leftovers;
using sideloadtest::sql;
using sideloadtest::zipEntries;
using Front = testkit::DeviceSimulator::Front;

// A standard physical device whose newest volume (1) is what the device serves.
inline testkit::DeviceSpec smallDevice(int documents = 12)
{
    testkit::DeviceSpec spec = testkit::DeviceBuilder::standardPhysical();
    testkit::VolumeSpec v0;
    v0.number = 0;
    v0.documents = 3;
    testkit::VolumeSpec v1;
    v1.number = 1;
    v1.documents = documents;
    v1.medium = testkit::MediumFiles::Travek;
    spec.volumes = { v0, v1 };
    spec.sigFileDocuments = { 4, 7 };
    return spec;
}

// The served tree on disk (for the checker) and in the simulator.
struct SimDevice
{
    QTemporaryDir dir;
    std::unique_ptr<testkit::DeviceBuilder> builder;
    std::unique_ptr<testkit::DeviceSimulator> sim;
    int volume = 1;

    explicit SimDevice(const testkit::DeviceSpec &spec = smallDevice(), testkit::SimOptions options = {})
        : builder(std::make_unique<testkit::DeviceBuilder>(spec))
    {
        builder->writeTree(treePath(), testkit::DeviceFiles);
        volume = spec.volumes.isEmpty() ? 1 : spec.volumes.last().number;
        sim = std::make_unique<testkit::DeviceSimulator>(testkit::SimTree::fromFolder(treePath()), options);
    }
    QString treePath() const { return dir.filePath("tree"); }
    // The device paths of the served volume's documents, in number order.
    QStringList documents() const
    {
        QStringList paths;
        for (const testkit::BuiltDocument &doc : builder->documents()) {
            if (doc.volume == volume)
                paths << doc.entry.section('/', 1);
        }
        return paths;
    }
    // The device moves on: `count` new documents (copies of the first under
    // new numbers) and a longer "FMEM/RECDATA.DAT", all at odd seconds.
    // Returns the new documents' device paths.
    QStringList advance(int count)
    {
        QStringList added;
        const QByteArray body = sideloadtest::readFile(treePath() + "/" + documents().first());
        for (int i = 0; i < count; ++i) {
            const QString path = QStringLiteral("EJ0/DOC/0/00/99/%1.BIN").arg(9900 + i, 8, 10, QLatin1Char('0'));
            setFile(path, body, 1709600001 + 2 * i);
            added << path;
        }
        setFile("FMEM/RECDATA.DAT", sideloadtest::readFile(treePath() + "/FMEM/RECDATA.DAT") + QByteArray(64, 'r'),
                1709600001);
        reload();
        return added;
    }
    void setFile(const QString &path, const QByteArray &bytes, qint64 mtime)
    {
        const QString full = treePath() + "/" + path;
        sideloadtest::writeFile(full, bytes);
        QFile f(full);
        f.open(QIODevice::ReadWrite);
        f.setFileTime(QDateTime::fromSecsSinceEpoch(mtime, Qt::UTC), QFileDevice::FileModificationTime);
    }
    testkit::SimTree tree() const { return testkit::SimTree::fromFolder(treePath()); }
    // Re-reads the tree on disk into the simulator.
    void reload() { sim->setTree(tree()); }
    bool start(Front front) { return sim->start(front) != 0; }
};

// The item the dialog hands phase 2 for this simulator front.
inline R7KELDiskCacheItem itemFor(const testkit::DeviceSimulator &sim, Front front, int volume, int type,
                                  const QString &path = QString())
{
    R7KELDiskCacheItem item;
    const QString address = sim.address(front);
    const QStringList parts = address.split(QLatin1Char(':'));
    item.commType = 1;
    item.proto = front == Front::Udp ? 0 : front == Front::TcpCash ? 1 : 2;
    item.ip = parts.at(parts.size() - 2);
    item.port = parts.last().toInt();
    item.volid = volume;
    item.type = type;
    item.path = path;
    item.uniq = QStringLiteral("ABC12345678901");
    item.name = QStringLiteral("Kasa testowa");
    return item;
}

// What one phase reported, collected in the test's thread.
struct PhaseRun
{
    QVector<R7KELReadoutResult> results;
    QVector<QPair<double, QString>> progress;
    QVector<QPair<int, QString>> parts;
    QVector<int> progressPart; // the part announced before each progress step (0: none yet)
    R7KELDiskCacheItem item;
    R7KELReadoutResult result() const { return results.isEmpty() ? R7KELReadoutResult(-1, -1, "no result") : results.last(); }
};

// Runs one phase as the dialog does: a worker moved to its own thread, the
// phase slot called from this thread, signals queued back. Returns once the
// worker thread has finished, so the folder is settled.
inline PhaseRun runPhase(R7KELReadout *readout, bool phase2)
{
    PhaseRun run;
    QObject context;
    QThread thread;
    readout->moveToThread(&thread);
    QObject::connect(readout, &R7KELReadout::finished, &context,
                     [&run](const R7KELReadoutResult &r) { run.results.append(r); });
    QObject::connect(readout, &R7KELReadout::progress, &context,
                     [&run](double perc, const QString &text) {
                         run.progress.append({ perc, text });
                         run.progressPart.append(run.parts.isEmpty() ? 0 : run.parts.last().first);
                     });
    QObject::connect(readout, &R7KELReadout::nextPart, &context,
                     [&run](int part, const QString &text) { run.parts.append({ part, text }); });
    QObject::connect(readout, &R7KELReadout::finished, &thread, &QThread::quit, Qt::DirectConnection);
    QSignalSpy done(&thread, &QThread::finished);
    thread.start();
    if (phase2)
        readout->onPhase2();
    else
        readout->onPhase1();
    if (!done.wait(240000)) {
        readout->onCancelled();
        thread.quit();
        thread.wait();
    }
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    run.item = readout->item();
    return run;
}

// A data folder, its disk cache, and a phase-2 worker bound to both.
struct Cache : sideloadtest::DataFolder
{
    std::unique_ptr<R7KELReadout> phase2(const R7KELDiskCacheItem &item, int timeout = 10)
    {
        auto r = std::make_unique<R7KELReadout>();
        r->setItem(item);
        r->setCatalog(&cache.catalog());
        r->setTimeout(timeout);
        r->setDataDirectory(dir.path());
        r->setDiskCache(&cache);
        return r;
    }
};

// A device served for every row of a test (an hour: a loaded machine runs
// them for minutes), read once into a data folder of its own: the tests of a
// re-read copy that folder and read it again.
struct ServedDevice
{
    std::unique_ptr<SimDevice> sim;
    std::unique_ptr<Cache> made;

    // The run that read it, its item naming the folder; status 0 when it was read.
    PhaseRun readOnce()
    {
        testkit::SimOptions options;
        options.maxSeconds = 3600;
        sim = std::make_unique<SimDevice>(smallDevice(), options);
        made = std::make_unique<Cache>();
        if (!sim->start(Front::Udp))
            return PhaseRun();
        return runPhase(made->phase2(itemFor(*sim->sim, Front::Udp, sim->volume, sim->builder->deviceType())).get(),
                        true);
    }
};

// The consistency script; empty on success, else its findings.
inline QString checkFolder(const QString &folder, const SimDevice &device, bool complete, bool withTree = true)
{
    const QString script = QString::fromLocal8Bit(qgetenv("R7_TEST_SOURCE_DIR"))
                           + "/engine/tests/acquisition/readout_check.py";
    QStringList args { script, folder, "--volume", QString::number(device.volume), "--uniq", device.builder->uniq(),
                       "--type", QString::number(device.builder->deviceType()) };
    if (withTree)
        args << "--tree" << device.treePath();
    if (complete)
        args << "--complete";
    const testkit::ProcessResult r = testkit::runProcess("python3", args);
    return r.exitCode == 0 ? QString() : QString::fromUtf8(r.out + r.err);
}

} // namespace readouttest
