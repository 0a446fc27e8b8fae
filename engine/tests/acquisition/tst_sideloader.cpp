// The sideloader as the main window runs it: on its own thread, started by a
// direct call from the GUI thread, with dispatch by mode, a stop at the first
// failing request, abort between requests, and one result signal.
#include "SideloadTestRig.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace sideloadtest;
using testkit::DeviceBuilder;

class SideloaderTest : public QObject
{
    Q_OBJECT
private slots:
    void emptyListReadyAtOnce();
    void runsOnItsThread();
    void stopsAtFirstFailure();
    void abortDuringSecondOfThree();
    void loadWhileGuiUsesCatalogue();
};

void SideloaderTest::emptyListReadyAtOnce()
{
    DataFolder data;
    R7KELSideloader s;
    data.bind(s);
    s.setFollowUpMode(4);
    QSignalSpy ready(&s, &R7KELSideloader::ready);
    QSignalSpy enable(&s, &R7KELSideloader::enableAbort);
    s.do_process();
    QCOMPARE(ready.size(), 1);
    QCOMPARE(ready.first(), (QList<QVariant> { QString(), 4 }));
    QCOMPARE(enable.size(), 1);
}

void SideloaderTest::runsOnItsThread()
{
    DataFolder data;
    DeviceBuilder device(volumeDevice(3, 5, testkit::MediumFiles::Medium));
    const QString folder = data.source("vol3");
    QVERIFY(device.writeTree(folder, testkit::VolumeFolder(3)));
    ThreadedRun run;
    data.bind(*run.loader);
    run.loader->setProcessMode(2);
    run.loader->setFollowUpMode(9);
    run.loader->setArchiveLoads({ { folder + "/MEDIUM.DAT", {} } });
    std::atomic<QThread *> ranOn { nullptr };
    connect(run.loader, &R7KELSideloader::enableAbort, run.loader, [&] { ranOn = QThread::currentThread(); },
            Qt::DirectConnection);
    QSignalSpy ready(run.loader, &R7KELSideloader::ready);
    run.start();
    // The direct call returned at once; the work happens on the worker thread.
    QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 120000);
    QCOMPARE(ready.first(), (QList<QVariant> { QString(), 9 }));
    QCOMPARE(ranOn.load(), &run.thread);
    QCOMPARE(data.cache.items().size(), 1);
}

void SideloaderTest::stopsAtFirstFailure()
{
    DataFolder data;
    DeviceBuilder device(volumeDevice(3, 5, testkit::MediumFiles::Medium));
    const QString good = data.source("good");
    QVERIFY(device.writeTree(good, testkit::VolumeFolder(3)));
    const QString empty = data.source("empty");
    QVERIFY(QDir().mkpath(empty));
    R7KELSideloader s;
    data.bind(s);
    s.setProcessMode(2);
    s.setArchiveLoads({ { empty + "/TRAVEK.DAT", {} }, { good + "/MEDIUM.DAT", {} } });
    QSignalSpy ready(&s, &R7KELSideloader::ready);
    s.do_process();
    QCOMPARE(ready.size(), 1);
    QCOMPARE(ready.first().first().toString(), "Nie można otworzyć do odczytu pliku: " + empty + "/MEDIUM.DAT");
    QVERIFY(data.cache.items().isEmpty());
}

void SideloaderTest::abortDuringSecondOfThree()
{
    DataFolder data;
    QStringList folders;
    for (int i = 0; i < 3; ++i) {
        testkit::DeviceSpec spec = volumeDevice(3, 30, testkit::MediumFiles::Medium);
        spec.uniq = QByteArray("ABC1234567890") + char('0' + i);
        DeviceBuilder device(spec);
        folders << data.source(QString::number(i));
        QVERIFY(device.writeTree(folders.last(), testkit::VolumeFolder(3)));
    }
    ThreadedRun run;
    data.bind(*run.loader);
    run.loader->setProcessMode(2);
    run.loader->setArchiveLoads({ { folders[0] + "/MEDIUM.DAT", {} }, { folders[1] + "/MEDIUM.DAT", {} },
                                  { folders[2] + "/MEDIUM.DAT", {} } });
    // Direct, as the waiting dialog's abort button is wired.
    abortAt(*run.loader, "ABC12345678901 numer pamięci: 3, plików 21");
    QSignalSpy ready(run.loader, &R7KELSideloader::ready);
    run.start();
    QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 120000);
    QCOMPARE(ready.first().first().toString(), QStringLiteral("Przerwano na żądanie użytkownika."));
    QCOMPARE(data.cache.items().size(), 1);
    QCOMPARE(data.cache.items().first().uniq, QStringLiteral("ABC12345678900"));
    QCOMPARE(data.deviceFolders().size(), 1);
}

// The worker reads its own copy of the catalogue while the GUI thread reads
// and inserts into the disk cache's.
void SideloaderTest::loadWhileGuiUsesCatalogue()
{
    DataFolder data;
    DeviceBuilder device(volumeDevice(3, 40, testkit::MediumFiles::Medium));
    const QString folder = data.source("vol3");
    QVERIFY(device.writeTree(folder, testkit::VolumeFolder(3)));
    std::atomic<bool> done { false };
    ThreadedRun run;
    data.bind(*run.loader);
    run.loader->setProcessMode(2);
    run.loader->setArchiveLoads({ { folder + "/MEDIUM.DAT", {} } });
    QSignalSpy ready(run.loader, &R7KELSideloader::ready);
    // Not the spy's own short wait(): a wait that times out as the result
    // arrives leaves the worker posting to the spy's event loop after the
    // spy is gone. Connected after the spy, so the spy has the result first.
    connect(run.loader, &R7KELSideloader::ready, run.loader, [&done] { done = true; }, Qt::DirectConnection);
    run.start();
    quint64 id = 1;
    while (!done) {
        data.cache.catalog().device(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + 5000 + id++ % 50);
        data.cache.catalog().contains(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + quint64(device.deviceType()));
        data.cache.items();
        QTest::qWait(1);
    }
    QCOMPARE(ready.size(), 1);
    QCOMPARE(ready.first().first().toString(), QString());
}

QTEST_GUILESS_MAIN(SideloaderTest)
#include "tst_sideloader.moc"
