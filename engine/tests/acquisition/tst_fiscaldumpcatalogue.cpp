// The fiscal dump handler only reads the device catalogue it is given: a build
// for an unknown device type inserts nothing, and another thread may read the
// same catalogue all the while.
#include "FiscalDumpRig.h"

#include <QtTest>

#include <atomic>
#include <thread>

using namespace testkit;
using namespace fiscaldumptest;

class FiscalDumpCatalogueTest : public QObject
{
    Q_OBJECT

private slots:
    void buildReadsTheCatalogueOnly()
    {
        R7DeviceDescriptionCatalog catalog;
        const quint64 unknown = R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + 4711;
        QVERIFY(!catalog.contains(unknown));

        std::atomic<bool> stop { false };
        std::atomic<int> reads { 0 };
        std::thread reader([&] {
            // What the GUI thread does with the catalogue meanwhile.
            while (!stop.load()) {
                if (catalog.value(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + 200).isVirtual()
                    && !catalog.contains(unknown))
                    ++reads;
            }
        });

        const DeviceBuilder device(DeviceBuilder::standardVirtual());
        auto handler = build(device, &catalog);
        QVERIFY(!handler->verify());
        R7KELFiscalDumpHandler other(&catalog);
        R7DeviceDescription stranger;
        stranger.setDeviceType(4711);
        other.setDevice(stranger);
        const R7KELFiscalDumpHandler copy = *handler;
        std::unique_ptr<R7fm> model(copy.toFiscalMemory());
        QVERIFY(model->isValid());
        QCOMPARE(model->getThisDevice().deviceType(), 200u);
        QTRY_VERIFY_WITH_TIMEOUT(reads.load() > 0, 60000);
        stop = true;
        reader.join();

        QVERIFY(!catalog.contains(unknown));
        QCOMPARE(other.getThisDevice().deviceType(), 0u);
    }
};

QTEST_GUILESS_MAIN(FiscalDumpCatalogueTest)
#include "tst_fiscaldumpcatalogue.moc"
