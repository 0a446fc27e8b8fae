// The readout's worker thread against the GUI thread: the catalogue the GUI
// keeps using while phase 2 runs, and a cancel that arrives from another
// thread at an exact point. Runs under the thread sanitizer.
#include "ReadoutRig.h"

#include <QtTest>

#include <atomic>

using namespace readouttest;

class ReadoutThreadsTest : public QObject
{
    Q_OBJECT
private slots:
    void catalogueStaysTheGuis();
    void cancelFromAnotherThread();
};

// The worker reads its own copy: the GUI thread may look up (and insert into)
// the disk cache's catalogue meanwhile.
void ReadoutThreadsTest::catalogueStaysTheGuis()
{
    SimDevice device(smallDevice(6));
    QVERIFY(device.start(Front::Udp));
    Cache data;
    R7DeviceDescriptionCatalog &catalogue = data.cache.catalog();
    auto *worker = data.phase2(itemFor(*device.sim, Front::Udp, device.volume, device.builder->deviceType())).release();
    QThread thread;
    worker->moveToThread(&thread);
    std::atomic<int> status { -1 };
    QObject::connect(worker, &R7KELReadout::finished, worker,
                     [&status](const R7KELReadoutResult &r) { status.store(r.status); }, Qt::DirectConnection);
    QObject::connect(worker, &R7KELReadout::finished, &thread, &QThread::quit, Qt::DirectConnection);
    QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    thread.start();
    worker->onPhase2();
    quint64 id = R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + 5000;
    int lookups = 0;
    while (!thread.isFinished()) {
        catalogue.device(id++);
        catalogue.value(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + quint64(device.builder->deviceType()));
        ++lookups;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    thread.wait();
    QCOMPARE(status.load(), 0);
    QVERIFY(lookups > 0);
}

void ReadoutThreadsTest::cancelFromAnotherThread()
{
    SimDevice device(smallDevice(8));
    QVERIFY(device.start(Front::Udp));
    Cache data;
    std::unique_ptr<R7KELReadout> worker
        = data.phase2(itemFor(*device.sim, Front::Udp, device.volume, device.builder->deviceType()));
    std::atomic<R7KELReadout *> target { worker.get() };
    const QString at = device.documents().at(3);
    device.sim->setRequestHook([&target, at](const testkit::SimRequest &r) {
        if (r.command == 0x42 && r.path == at && target.load())
            target.load()->onCancelled();
    });
    const PhaseRun run = runPhase(worker.get(), true);
    target.store(nullptr);
    QCOMPARE(run.result().status, 8);
    QCOMPARE(run.result().message, QString("Odczyt przerwany przez użytkownika."));
    // A new device's folder goes with the cancel.
    QCOMPARE(data.deviceFolders(), QStringList());
    QCOMPARE(leftovers(data.cacheRoot()), QStringList());
}

QTEST_GUILESS_MAIN(ReadoutThreadsTest)
#include "tst_readoutthreads.moc"
