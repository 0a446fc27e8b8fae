// How the main window's device list and its device actions cost the GUI
// thread: the refill of the list (rescanning and not) at several cache sizes
// next to the disk cache's own rescan (the floor), a header click and a filter
// at the largest size, the GUI-thread part of starting and finishing a device
// worker, and the two fiscal-memory boxes from the action to the box, on the
// standard device and on a long fiscal memory. Offscreen, real window.
//   device_list_bench [--devices 10,100,1000] [--years 10] [--repeat 5]
#include "DeviceActionsRig.h"
#include "DeviceBuilder.h"
#include "FmScenarios.h"
#include "MainWindow.h"
#include "R7CacheArchive.h"
#include "R7KELDiskCache.h"
#include "R7KelApp.h"
#include "R7UserPrompts.h"
#include "WaiterDialog.h"

#include <R7fm.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Every question answered at once, as a user who always agrees.
class AgreeingPrompts : public R7UserPrompts
{
public:
    // The path handed back to every file question. It stays null until a caller sets it.
    QString file;
    QMessageBox::StandardButton message(QWidget *, const Message &m) override
    {
        // Yes wins where it is offered. Any other message gets Ok, whether or not Ok is among its
        // buttons.
        return m.buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
    }
    QString chooseFile(QWidget *, FileQuestion &) override { return file; }
    // The Opened callback is left uncalled, so code waiting for it hears nothing.
    void openUrl(const QUrl &, QObject *, const Opened &) override { }
    // The dialog is never run. The caller gets 0, which is QDialog::Rejected, so unlike the
    // messages a dialog counts as cancelled.
    int execDialog(QDialog &) override { return 0; }
};

// Takes its own copy because sorting reorders it. With an even count the upper middle value is
// taken: of 4 runs, the third smallest.
double medianMs(std::vector<qint64> ns)
{
    // Minus one marks "nothing measured" and keeps the index below from reaching into an empty
    // vector.
    if (ns.empty())
        return -1;
    std::sort(ns.begin(), ns.end());
    return double(ns[ns.size() / 2]) / 1e6;
}

double timedMs(int repeat, const std::function<void()> &action)
{
    std::vector<qint64> runs;
    for (int i = 0; i < repeat; ++i) {
        QElapsedTimer clock;
        clock.start();
        action();
        runs.push_back(clock.nsecsElapsed());
        // Runs after the clock has been read: what the action posted is left out of this figure
        // and does not spill into the next run.
        QCoreApplication::processEvents();
    }
    return medianMs(runs);
}

// The same, with the events the action posted (the refill's queued column
// resize) run inside the timed part: the GUI thread's whole cost.
double timedWithPostedMs(int repeat, const std::function<void()> &action)
{
    return timedMs(repeat, [&] {
        action();
        QCoreApplication::processEvents();
    });
}

// A cache of `count` small devices with varied names, addresses, protocols
// and readout times (some missing).
void fillCache(int count)
{
    // Old devices go first, so that the cache size measured is the count asked for.
    devtest::clearCache();
    for (int i = 0; i < count; ++i) {
        R7KELDiskCacheItem item;
        // 7919 shares no factor with 100000, so the numbers stay distinct up to 100000 devices
        // while their order is scattered: i = 1 gives 7919, i = 13 gives 102947 % 100000 = 2947.
        item.uniq = QStringLiteral("BEN%1").arg((i * 7919) % 100000, 11, 10, QLatin1Char('0'));
        item.name = i % 9 == 0 ? QString() : QStringLiteral("Kasa %1 %2").arg(QChar(u'A' + i % 26)).arg(i);
        // Every fifth device has no address. For the others the index is split over the octets: i
        // = 999 gives 10.0.3.249.
        item.ip = i % 5 == 0 ? QString() : QStringLiteral("10.%1.%2.%3").arg(i % 3).arg(i / 250).arg(i % 250);
        item.proto = i % 3;
        item.port = 2121 + i % 4;
        item.fm = i % 4 != 0;
        item.pm = true;
        item.volids = {0, qint32(i % 3)};
        item.type = i % 2 ? 104 : 200;
        // Every seventh device has a null readout time. The rest spread over 300 days from 1
        // January 2024, between 08:00 and 08:59.
        item.lastrd = i % 7 == 0 ? QDateTime() : QDateTime(QDate(2024, 1, 1).addDays(i % 300), QTime(8, i % 60));
        devtest::writeListedDevice(item);
    }
}

// A cached device whose archive holds the fiscal-memory files only.
QString writeFmDevice(const QString &uniq, const QByteArray &recidx, const QByteArray &recdata, const QByteArray &cert,
                      const QByteArray &ecr)
{
    // A fresh UUID keeps the folders of several devices apart.
    const QString folder = QDir(devtest::cacheRoot()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    QDir().mkpath(folder);
    R7CacheArchive::Writer writer;
    const QDateTime time(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
    // The chain stops at the first failure, and close() counts as a step too. The null string
    // returned then tells the caller that there is no device.
    if (!writer.create(QDir(folder).filePath(QStringLiteral("cache")))
        || !writer.add(QStringLiteral("FMEM/RECIDX.DAT"), recidx, time)
        || !writer.add(QStringLiteral("FMEM/RECDATA.DAT"), recdata, time)
        || !writer.add(QStringLiteral("FMEM/CERT.DAT"), cert, time)
        || !writer.add(QStringLiteral("FMEM/ECR_DATA.DAT"), ecr, time) || !writer.close())
        return QString();
    R7KELDiskCacheItem item;
    item.uniq = uniq;
    item.type = 104;
    item.fm = true;
    item.pm = true;
    item.volids = {0};
    return devtest::writeDescription(folder, item) ? folder : QString();
}

// Rows are found by the folder kept in column 0, because sorting and filtering move them. Returns
// -1 for a folder that is not listed. Every row must have an item in column 0.
int rowOfFolder(QTableWidget *devices, const QString &folder)
{
    for (int row = 0; row < devices->rowCount(); ++row) {
        if (devices->item(row, 0)->data(Qt::UserRole).toString() == folder)
            return row;
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    // Must precede the application object, since Qt picks its platform plugin while constructing
    // it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    R7KelApp app(argc, argv);
    QList<int> sizes {10, 100, 1000};
    int years = 10;
    int repeat = 5;
    const QStringList args = app.arguments();
    // An option needs a value after it: one standing last is ignored. The inner ++i steps over the
    // value.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--devices")) {
            sizes.clear();
            for (const QString &n : args.at(++i).split(QLatin1Char(',')))
                sizes << n.toInt();
        } else if (args.at(i) == QLatin1String("--years")) {
            years = args.at(++i).toInt();
        } else if (args.at(i) == QLatin1String("--repeat")) {
            // At least one run, or the medians would have nothing to work on.
            repeat = qMax(1, args.at(++i).toInt());
        }
    }
    QTemporaryDir data;
    // Set before the services are prepared, so that they start on the temporary directory.
    app.setDataDirectory(data.path());
    app.prepareServices(false);
    AgreeingPrompts prompts;
    // Installed before the window exists, so that no question waits for a user who is not there.
    R7UserPrompts::install(&prompts);
    R7KELDiskCache *cache = devtest::cache();

    MainWindow window;
    window.setupViews();
    window.resize(1400, 800);
    QTableWidget *devices = devtest::devices(window);

    std::printf("%-8s %14s %18s %18s %24s\n", "devices", "query (floor)", "fill(true)", "fill(false)",
                "fill(false)+posted resize");
    for (int size : qAsConst(sizes)) {
        fillCache(size);
        const double floor = timedMs(repeat, [&] { cache->query(); });
        const double rescan = timedMs(repeat, [&] { window.fillDevicesTable(true); });
        const double keep = timedMs(repeat, [&] { window.fillDevicesTable(false); });
        const double keepAll = timedWithPostedMs(repeat, [&] { window.fillDevicesTable(false); });
        std::printf("%-8d %11.2f ms %15.2f ms %15.2f ms %21.2f ms\n", size, floor, rescan, keep, keepAll);
        // The click and the filter are measured at the last size given, which is the largest only
        // when the sizes are listed in ascending order.
        if (size != sizes.last())
            continue;
        devtest::choose(window, devices->rowCount() / 2);
        int column = 3;
        // The column alternates, 4 on the first run and 3 on the second, so no run clicks the
        // column of the run before.
        const double click = timedWithPostedMs(repeat, [&] { window.onDeviceSectionClicked(column = column == 3 ? 4 : 3); });
        auto *filter = window.findChild<QLineEdit *>(QStringLiteral("m_devfilter"));
        int key = 0;
        const double filtered = timedWithPostedMs(repeat, [&] {
            // A new letter each run ("kasa a", then "kasa b") keeps the filter text from
            // repeating. setText does not emit returnPressed, so the slot is called by name.
            filter->setText(QStringLiteral("kasa ") + QChar(u'a' + key++ % 26));
            QMetaObject::invokeMethod(&window, "on_m_devfilter_returnPressed");
        });
        // The later figures need the full list, and clearing the text does not submit the filter,
        // hence the refill.
        filter->clear();
        window.fillDevicesTable(false);
        std::printf("at %d devices: header click %.2f ms, filter %.2f ms (floor: query %.2f ms)\n", size, click,
                    filtered, floor);
    }

    // Starting and finishing a worker, as the GUI thread sees it: the
    // verifier of a small device (start), its completion, and the sideloader's
    // completion, which refills the list at the last size.
    {
        testkit::DeviceSpec spec = testkit::DeviceBuilder::standardPhysical();
        testkit::VolumeSpec v0;
        v0.number = 0;
        v0.documents = 5;
        spec.volumes = {v0};
        spec.uniq = QByteArrayLiteral("WRK12345678901");
        const testkit::DeviceBuilder device(spec);
        const QString folder = devtest::writeBuiltDevice(device, false);
        const R7KELDiskCacheItem item = cache->getItemByPath(folder);
        std::vector<qint64> starts, whole;
        for (int i = 0; i < repeat; ++i) {
            QElapsedTimer clock;
            clock.start();
            window.verifyData(item, {});
            starts.push_back(clock.nsecsElapsed());
            // The worker must end before the next run starts another. The clock is not restarted,
            // so the whole time includes the start.
            devtest::waitForWorker(window);
            whole.push_back(clock.nsecsElapsed());
        }
        // The completion handlers are called directly, with no worker behind them, so only their
        // own work is timed.
        const double finishVerify = timedMs(repeat, [&] { window.onDataVerified(true, QString(), QStringList()); });
        const double finishLoad = timedMs(repeat, [&] { window.onSideloadDoneNoOk(QString(), 0); });
        std::printf("worker: start %.2f ms GUI (whole verification %.1f ms incl. the waiting dialog's 500 ms), "
                    "verifier completion %.2f ms, sideloader completion with refill at %d devices %.2f ms\n",
                    medianMs(starts), medianMs(whole), finishVerify, cache->items().size(), finishLoad);
    }

    // The fiscal-memory boxes, from the action to the box.
    {
        const testkit::DeviceBuilder standard(testkit::DeviceBuilder::standardPhysical());
        const QMap<QString, QByteArray> tree = standard.tree(testkit::FiscalMemoryFolder);
        const QString small = writeFmDevice(QStringLiteral("FMS12345678901"), tree.value(QStringLiteral("RECIDX.DAT")),
                                            tree.value(QStringLiteral("RECDATA.DAT")),
                                            tree.value(QStringLiteral("CERT.DAT")),
                                            tree.value(QStringLiteral("ECR_DATA.DAT")));
        const testkit::FmScenarioFiles files = testkit::fmTenYears(years);
        const QString large = writeFmDevice(QStringLiteral("FML12345678901"), files.recIdx, files.recData,
                                            files.certDat, files.ecrData);
        // Both folders were written behind the window's back. The rescan lists them before their
        // rows are looked up.
        window.fillDevicesTable(true);
        for (const auto &device : {qMakePair(QStringLiteral("standard"), small),
                                   qMakePair(QStringLiteral("%1 years").arg(years), large)}) {
            devtest::choose(window, rowOfFolder(devices, device.second));
            QElapsedTimer model;
            model.start();
            // One single measurement, not a median, and it includes looking up the item. The
            // unique_ptr takes over the returned model and frees it.
            const std::unique_ptr<R7fm> fm(cache->getFiscalMemory(cache->getItemByPath(device.second).uniq, false));
            const double floor = model.nsecsElapsed() / 1e6;
            // The actions work on the row chosen above. The installed prompts answer the box at
            // once, so no waiting is counted.
            const double numbers = timedMs(repeat, [&] {
                QMetaObject::invokeMethod(&window, "on_actionOdczytaj_numer_fabryczny_triggered");
            });
            const double sums = timedMs(repeat, [&] {
                QMetaObject::invokeMethod(&window, "on_actionSumy_kontrolne_w_pami_ci_fiskalnej_triggered");
            });
            std::printf("fiscal memory %s: numbers box %.2f ms, control sums %.2f ms (the model alone: %.2f ms)\n",
                        qPrintable(device.first), numbers, sums, floor);
        }
    }
    // prompts is a local object, so it is uninstalled while it still exists.
    R7UserPrompts::install(nullptr);
    return 0;
}
