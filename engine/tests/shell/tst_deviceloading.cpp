// Putting device data into the cache from the main window without a device:
// loading copied folders (the replacement question, a refused removal, a
// failed or aborted load), importing exported archives (the description
// file's cases, escaped numbers, the open device), regenerating a device's
// database (from the action, the menu and the activation of a device whose
// database has another version), and the descriptor readers.
#include "DeviceActionsRig.h"
#include "DeviceBuilder.h"
#include "DocItemlistModel.h"
#include "LogCapture.h"
#include "MainWindow.h"
#include "MainWindowRig.h"
#include "Process.h"
#include "R7KELDiskCache.h"
#include "R7KELSideloader.h"
#include "R7KelApp.h"
#include "R7KelAppTestMain.h"
#include "R7ScriptedPrompts.h"
#include "SideloadFixtures.h"
#include "WaiterDialog.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSemaphore>
#include <QTableWidget>

#include <atomic>
#include <memory>

namespace {

// Six documents in the served volume: enough for every check here, quick to sign.
testkit::DeviceSpec spec(const char *uniq)
{
    return devtest::twoVolumeDevice(uniq, 6);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QString sqlite(const QString &folder, const QString &sql)
{
    const testkit::ProcessResult r
        = testkit::runProcess(QStringLiteral("sqlite3"), {QDir(folder).filePath(QStringLiteral("documents.db")), sql});
    return QString::fromUtf8(r.out + r.err).trimmed();
}

// Folders of the cache that hold the number.
QStringList foldersOf(const QString &uniq)
{
    QStringList folders;
    for (const R7KELDiskCacheItem &item : devtest::cache()->query()) {
        if (item.uniq == uniq)
            folders << item.path;
    }
    return folders;
}

QMenu *openPopup()
{
    for (int waited = 0; waited < 5000; waited += 10) {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget()))
            return menu;
        QTest::qWait(10);
    }
    return nullptr;
}

const char kWarning[] = "Ładowanie danych z katalogu dyskowego";

// Holds every folder load started while it lives at its first count of files
// ("plików" in the progress text, after twenty files), on the load's own
// thread, until let go: a test can click the abort button in the middle of
// the load however slowly the GUI thread gets its turns, and the load can
// neither end nor get further before the click.
class MidLoadHold
{
public:
    MidLoadHold()
    {
        State &s = state();
        s.reached.store(false);
        s.letGo.tryAcquire(s.letGo.available());
        R7KELSideloader::setRunStartHook(&attach);
    }
    // Lets a held load go on (a failed test's too) before the window that
    // waits for it closes.
    ~MidLoadHold()
    {
        R7KELSideloader::setRunStartHook(nullptr);
        letGo();
    }
    MidLoadHold(const MidLoadHold &) = delete;
    MidLoadHold &operator=(const MidLoadHold &) = delete;

    bool reached() const { return state().reached.load(); }
    void letGo()
    {
        if (!m_released) {
            m_released = true;
            state().letGo.release();
        }
    }

private:
    // Outlives every load thread, whatever the test does.
    struct State
    {
        std::atomic<bool> reached {false};
        QSemaphore letGo;
    };
    static State &state()
    {
        static State s;
        return s;
    }

    static void attach(R7KELSideloader *run)
    {
        auto held = std::make_shared<bool>(false);
        QObject::connect(
            run, &R7KELSideloader::progress, run,
            [held](const QString &text) {
                if (*held || !text.contains(QStringLiteral("plików")))
                    return;
                *held = true;
                state().reached.store(true);
                state().letGo.acquire();
            },
            Qt::DirectConnection);
    }

    bool m_released = false;
};

} // namespace

class DeviceLoadingTest : public R7GuiTestCase
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;

    void initEach() override
    {
        devtest::clearCache();
        devtest::app()->settings().setLoadFolder(QString());
    }

    QString source(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QDir(path).removeRecursively();
        QDir().mkpath(path);
        return path;
    }

    static QLabel *uniqLabel(MainWindow &w) { return w.findChild<QLabel *>(QStringLiteral("m_uniq")); }

    // Opens the only listed device (its row current).
    static bool openRow(MainWindow &window, int row)
    {
        devtest::choose(window, row);
        window.changeDevice();
        return mwtest::waitForDocuments(window);
    }

    // The prompts of a folder load up to the chooser.
    void scriptFolder(const QString &folder)
    {
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Ostrzeżenie"), QString::fromUtf8(kWarning));
        prompts().answerFile(folder);
    }

private slots:
    // The readers the folder load decides by: every "ECR_DATA.DAT" variant
    // the sideloader knows gives the number it finds, nothing else.
    void uniqFromFiscalMemoryDescription_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("uniq");
        for (const testkit::EcrDataVariant &v : testkit::ecrDataVariants())
            QTest::newRow(v.tag) << v.bytes << (v.expect == testkit::EcrDataVariant::Ok ? v.uniq : QString());
        QTest::newRow("no file") << QByteArray() << QString();
    }

    void uniqFromFiscalMemoryDescription()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, uniq);
        const QString path = m_dir.filePath(QStringLiteral("ecr/ECR_DATA.DAT"));
        QFile::remove(path);
        if (!bytes.isNull())
            QVERIFY(writeFile(path, bytes));
        testkit::LogCapture log(10);
        QCOMPARE(MainWindow::getUniqFromECR(path), uniq);
        if (bytes.isNull())
            QVERIFY(log.messages().join(QLatin1Char(10)).contains(QStringLiteral("Could not open: ")));
        else if (uniq.isEmpty() && QString::fromUtf8(QTest::currentDataTag()).contains(QLatin1String("empty Unique")))
            QVERIFY(log.messages().join(QLatin1Char(10)).contains(QStringLiteral("Missing uniq number!")));
    }

    // The Windows-1250 file of a Polish name, as the sideloader reads it.
    void uniqFromWindows1250Description()
    {
        testkit::DeviceSpec s = spec("WIN12345678901");
        s.ecrWindows1250 = true;
        const testkit::DeviceBuilder device(s);
        const QString tree = source(QStringLiteral("win1250"));
        QVERIFY(device.writeTree(tree, testkit::FiscalMemoryFolder));
        QCOMPARE(MainWindow::getUniqFromECR(tree + QStringLiteral("/ECR_DATA.DAT")), QStringLiteral("WIN12345678901"));
    }

    void uniqFromMediumDescription_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("valid");
        QTest::newRow("v3") << 3 << true;
        QTest::newRow("v4") << 4 << true;
        QTest::newRow("v5") << 5 << true;
        QTest::newRow("truncated") << 5 << false;
    }

    void uniqFromMediumDescription()
    {
        QFETCH(int, version);
        QFETCH(bool, valid);
        testkit::DeviceSpec s = spec("MED12345678901");
        s.volumes[1].mediumVersion = version;
        const testkit::DeviceBuilder device(s);
        const QString tree = source(QStringLiteral("medium"));
        QVERIFY(device.writeTree(tree, testkit::VolumeFolder(1)));
        const QString path = tree + QStringLiteral("/MEDIUM.DAT");
        if (!valid) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.resize(20));
        }
        testkit::LogCapture log(10);
        QCOMPARE(MainWindow::getUniqFromPD(path), valid ? QStringLiteral("MED12345678901") : QString());
        if (!valid)
            QVERIFY(log.messages().join(QLatin1Char(10)).contains(QStringLiteral("Invalid PD: ")));
        QCOMPARE(MainWindow::getUniqFromPD(tree + QStringLiteral("/NONE.DAT")), QString());
    }

    // A copied device folder replaces the cached device: one question with
    // the number once (fiscal memory and journal both name it), the open
    // device closed first, one folder afterwards.
    void folderLoadReplacesTheCachedDevice_data()
    {
        QTest::addColumn<bool>("lowerCase");
        QTest::newRow("as the device names them") << false;
        QTest::newRow("lower-case names") << true;
    }

    void folderLoadReplacesTheCachedDevice()
    {
        QFETCH(bool, lowerCase);
        const testkit::DeviceBuilder device(spec("FLD12345678901"));
        const QString old = devtest::writeBuiltDevice(device, true);
        QVERIFY(!old.isEmpty());
        const QString tree = source(QStringLiteral("folder"));
        QVERIFY(device.writeTree(tree, testkit::DeviceFiles));
        if (lowerCase) {
            QVERIFY(QFile::rename(tree + QStringLiteral("/FMEM/ECR_DATA.DAT"), tree + QStringLiteral("/FMEM/ecr_data.dat")));
            QVERIFY(QFile::rename(tree + QStringLiteral("/EJ0/MEDIUM.DAT"), tree + QStringLiteral("/EJ0/medium.dat")));
        }
        MainWindow window;
        window.setupViews();
        QVERIFY(openRow(window, 0));
        const QString database = old + QStringLiteral("/documents.db");
        QVERIFY(devtest::holdsFile(database));
        const devtest::UnlinkWatch watch(database);
        scriptFolder(tree);
        prompts().answerMessage(QMessageBox::Yes, QStringLiteral("Pytanie"), QStringLiteral("FLD12345678901"));
        window.findChild<QAction *>(QStringLiteral("actionZa_aduj_pami_fiskaln_z_plik_w"))->trigger();
        // The open device was closed before its folder went.
        QVERIFY(watch.seen());
        QVERIFY(!watch.heldAtUnlink());
        QVERIFY(devtest::waitForWorker(window));
        const R7ScriptedPrompts::Record question = prompts().records().at(2);
        QCOMPARE(question.text,
                 QStringLiteral("Urządzenie o numerze unikatowym <strong>FLD12345678901</strong> jest już załadowane.<br/>"
                                "Czy zastąpić je nową zawartością?<br/><strong style='color:red;'>UWAGA: Dotychczasowe "
                                "dane zostaną usunięte, a operacja jest nieodwracalna.</strong>"));
        QCOMPARE(question.defaultButton, QMessageBox::No);
        QCOMPARE(question.icon, QMessageBox::Question);
        QCOMPARE(prompts().records().size(), 3); // no "Wykonano"
        QCOMPARE(devtest::app()->settings().loadFolder(), tree);
        QCOMPARE(uniqLabel(window)->text(), QStringLiteral("Nie załadowano"));
        QCOMPARE(mwtest::documentsModel(window)->rowCount(), 0);
        const QStringList folders = foldersOf(QStringLiteral("FLD12345678901"));
        QCOMPARE(folders.size(), 1);
        QVERIFY(folders.first() != old);
        QVERIFY(!QFileInfo::exists(old));
        QCOMPARE(devtest::column(window, 0), QStringList {"FLD12345678901"});
    }

    // Two cached devices in one folder: one question with both numbers;
    // declining keeps the cache and stores only the load folder.
    void folderLoadOfTwoCachedDevicesDeclined()
    {
        const testkit::DeviceBuilder a(spec("TWA12345678901"));
        const testkit::DeviceBuilder b(spec("TWB12345678901"));
        const QString folderA = devtest::writeBuiltDevice(a, false);
        const QString folderB = devtest::writeBuiltDevice(b, false);
        const QString tree = source(QStringLiteral("two"));
        QVERIFY(a.writeTree(tree + QStringLiteral("/a"), testkit::DeviceFiles));
        QVERIFY(b.writeTree(tree + QStringLiteral("/b"), testkit::DeviceFiles));
        MainWindow window;
        window.setupViews();
        scriptFolder(tree);
        prompts().answerMessage(QMessageBox::No, QStringLiteral("Pytanie"), QStringLiteral("są już załadowane"));
        window.findChild<QAction *>(QStringLiteral("actionZa_aduj_pami_fiskaln_z_plik_w"))->trigger();
        const QString text = prompts().records().last().text;
        QVERIFY2(text.contains(QStringLiteral("<strong>TWA12345678901, TWB12345678901</strong>"))
                     || text.contains(QStringLiteral("<strong>TWB12345678901, TWA12345678901</strong>")),
                 qPrintable(text));
        QVERIFY(!window.m_waiter->isVisible());
        QCOMPARE(foldersOf(QStringLiteral("TWA12345678901")), QStringList {folderA});
        QCOMPARE(foldersOf(QStringLiteral("TWB12345678901")), QStringList {folderB});
        QCOMPARE(devtest::app()->settings().loadFolder(), tree);
    }

    void folderWithoutDescriptors()
    {
        const QString tree = source(QStringLiteral("nothing"));
        QVERIFY(writeFile(tree + QStringLiteral("/EJ0/OTHER.DAT"), "x"));
        MainWindow window;
        window.setupViews();
        scriptFolder(tree);
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Błąd"),
                                QStringLiteral("We wskazanej lokalizacji nie odnaleziono plików identyfikacyjnych nośników."));
        window.findChild<QAction *>(QStringLiteral("actionZa_aduj_pami_fiskaln_z_plik_w"))->trigger();
        // Cancelled chooser: nothing more, nothing stored.
        devtest::app()->settings().setLoadFolder(QString());
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Ostrzeżenie"));
        prompts().answerFile(QString());
        window.findChild<QAction *>(QStringLiteral("actionZa_aduj_pami_fiskaln_z_plik_w"))->trigger();
        QCOMPARE(devtest::app()->settings().loadFolder(), QString());
    }

    // Invalid descriptors name no cached device: no question, and the
    // sideloader reports them.
    void folderLoadOfInvalidDescriptors()
    {
        const QString tree = source(QStringLiteral("invalid"));
        QVERIFY(writeFile(tree + QStringLiteral("/FMEM/ECR_DATA.DAT"), "not json at all"));
        MainWindow window;
        window.setupViews();
        scriptFolder(tree);
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Błąd"), QStringLiteral("Błąd ładowania: "));
        window.findChild<QAction *>(QStringLiteral("actionZa_aduj_pami_fiskaln_z_plik_w"))->trigger();
        QVERIFY(devtest::waitForWorker(window));
        QCOMPARE(prompts().records().size(), 3);
        QVERIFY(devtest::cache()->query().isEmpty());
    }

    // A removal the cache refuses stops the load before the sideloader,
    // with the cache's reason; the device keeps its one folder.
    void refusedRemovalStopsTheLoad()
    {
        const testkit::DeviceBuilder device(spec("BSY12345678901"));
        const QString folder = devtest::writeBuiltDevice(device, false);
        const QString tree = source(QStringLiteral("busy"));
        QVERIFY(device.writeTree(tree, testkit::DeviceFiles));
        MainWindow window;
        window.setupViews();
        R7KELDiskCache::BusyFolder busy = devtest::cache()->markBusy(folder);
        scriptFolder(tree);
        prompts().answerMessage(QMessageBox::Yes, QStringLiteral("Pytanie"));
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Błąd"),
                                QStringLiteral("Nie można usunąć plików z dysku, ścieżka: %1.").arg(folder));
        window.findChild<QAction *>(QStringLiteral("actionZa_aduj_pami_fiskaln_z_plik_w"))->trigger();
        QVERIFY(!window.m_waiter->isVisible());
        busy.release();
        QCOMPARE(foldersOf(QStringLiteral("BSY12345678901")), QStringList {folder});
        QCOMPARE(devtest::column(window, 0), QStringList {"BSY12345678901"});
    }

    // The cached device is removed, then the load fails (a fiscal-memory
    // description that is no JSON beside the device's journal): the message,
    // and the list shows what the cache holds, without the removed folder.
    void failedLoadRefillsTheList()
    {
        const testkit::DeviceBuilder device(spec("FAI12345678901"));
        const QString folder = devtest::writeBuiltDevice(device, false);
        const QString tree = source(QStringLiteral("fails"));
        QVERIFY(device.writeTree(tree + QStringLiteral("/EJ0"), testkit::VolumeFolder(1)));
        QVERIFY(writeFile(tree + QStringLiteral("/ECR_DATA.DAT"), "not json"));
        MainWindow window;
        window.setupViews();
        QCOMPARE(devtest::column(window, 0), QStringList {"FAI12345678901"});
        scriptFolder(tree);
        prompts().answerMessage(QMessageBox::Yes, QStringLiteral("Pytanie"));
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Błąd"), QStringLiteral("Błąd ładowania: "));
        window.findChild<QAction *>(QStringLiteral("actionZa_aduj_pami_fiskaln_z_plik_w"))->trigger();
        QVERIFY(devtest::waitForWorker(window));
        QVERIFY(!QFileInfo::exists(folder));
        QStringList listed;
        QTableWidget *devices = devtest::devices(window);
        for (int row = 0; row < devices->rowCount(); ++row)
            listed << devices->item(row, 0)->data(Qt::UserRole).toString();
        QStringList cached;
        for (const R7KELDiskCacheItem &item : devtest::cache()->query())
            cached << item.path;
        QCOMPARE(listed, cached);
        QVERIFY(!listed.contains(folder));
    }

    // An abort in the middle of a folder load: the message, and nothing in
    // the cache.
    void abortedFolderLoad()
    {
        const QString tree = source(QStringLiteral("large"));
        testkit::DeviceSpec s = spec("ABO12345678901");
        s.volumes = {s.volumes.first()};
        // Held after twenty files, the load is far from its end: no larger
        // folder is needed to abort it in the middle.
        QVERIFY(testkit::DeviceBuilder::writeLargeTree(s, 400, tree, testkit::VolumeFolder(0), 2, 8));
        MainWindow window;
        window.setupViews();
        // Destroyed before the window: a load still held goes on and ends.
        MidLoadHold hold;
        scriptFolder(tree);
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Błąd"),
                                QStringLiteral("Błąd ładowania: Przerwano na żądanie użytkownika."));
        window.findChild<QAction *>(QStringLiteral("actionZa_aduj_pami_fiskaln_z_plik_w"))->trigger();
        auto *abort = window.m_waiter->findChild<QPushButton *>(QStringLiteral("m_abort"));
        // Both only wait for the held load: no time decides the outcome.
        QTRY_VERIFY_WITH_TIMEOUT(hold.reached(), 240000);
        QTRY_VERIFY_WITH_TIMEOUT(abort->isVisible() && abort->isEnabled(), 240000);
        abort->click();
        hold.letGo();
        QVERIFY(devtest::waitForWorker(window));
        QCOMPARE(prompts().records().last().text, QStringLiteral("Błąd ładowania: Przerwano na żądanie użytkownika."));
        QVERIFY(devtest::cache()->query().isEmpty());
    }

    // The description file of an import, found in any letter case and read
    // under its cap; every failure before anything in the cache changes.
    void importDescription_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message"); // empty: imported
        const QString missing
            = QStringLiteral("Archiwum jest nieprawidłowe - brak pliku opisu device.json lub jest on nieprawidłowy.");
        const QString invalid = QStringLiteral("Archiwum jest nieprawidłowe - plik opisu device.json jest nieprawidłowy.");
        QTest::newRow("device.json") << "device.json" << QString();
        QTest::newRow("Device.JSON") << "Device.JSON" << QString();
        QTest::newRow("none") << "none" << missing;
        QTest::newRow("array") << "[]" << invalid;
        QTest::newRow("empty object") << "{}" << invalid;
        QTest::newRow("20 MiB") << "huge" << invalid;
        QTest::newRow("truncated zip") << "truncated" << QStringLiteral("Nie można otworzyć pliku pamięci podręcznej. Plik: %1");
    }

    void importDescription()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        const testkit::DeviceBuilder device(spec("IMP12345678901"));
        const QString zip = m_dir.filePath(QStringLiteral("import-%1.zip").arg(QString::fromUtf8(QTest::currentDataTag()).replace(' ', '_')));
        QFile::remove(zip);
        if (kind == QLatin1String("device.json")) {
            QVERIFY(device.writeExportZip(zip));
        } else if (kind == QLatin1String("truncated")) {
            QVERIFY(device.writeExportZip(zip));
            QFile file(zip);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.resize(file.size() / 2));
        } else {
            testkit::ZipOptions options;
            if (kind == QLatin1String("Device.JSON"))
                options.extraEntries = {{QStringLiteral("Device.JSON"), device.deviceJson()}};
            else if (kind == QLatin1String("[]") || kind == QLatin1String("{}"))
                options.extraEntries = {{QStringLiteral("device.json"), kind.toUtf8()}};
            else if (kind == QLatin1String("huge"))
                options.extraEntries = {{QStringLiteral("device.json"), "{\"uniq\": \"IMP12345678901\", \"pad\": \""
                                                                            + QByteArray(20 << 20, 'a') + "\"}"}};
            QVERIFY(device.writeCacheZip(zip, options));
        }
        MainWindow window;
        window.setupViews();
        prompts().answerFile(zip);
        if (!message.isEmpty())
            prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Błąd"),
                                    message.contains(QLatin1String("%1")) ? message.arg(zip) : message);
        window.findChild<QAction *>(QStringLiteral("actionImportuj_dane_z_achiwum"))->trigger();
        if (message.isEmpty()) {
            QVERIFY(devtest::waitForWorker(window));
            QCOMPARE(prompts().records().size(), 1);
            QCOMPARE(devtest::column(window, 0), QStringList {"IMP12345678901"});
            QCOMPARE(devtest::app()->settings().loadFolder(), m_dir.path());
        } else {
            QVERIFY(!window.m_waiter->isVisible());
            QVERIFY(devtest::cache()->query().isEmpty());
            QCOMPARE(devtest::app()->settings().loadFolder(), QString());
        }
    }

    // A crafted archive names a cached device with markup: the question
    // shows it as text.
    void importQuestionEscapesTheNumber()
    {
        const QString hostile = QStringLiteral("<b>X</b><img src=\"file:///etc/passwd\">");
        R7KELDiskCacheItem cached;
        cached.uniq = hostile;
        cached.name = QStringLiteral("Kasa");
        devtest::writeListedDevice(cached);
        devtest::cache()->query();
        const testkit::DeviceBuilder device(spec("ESC12345678901"));
        QJsonObject json = QJsonDocument::fromJson(device.deviceJson()).object();
        json.insert(QStringLiteral("uniq"), hostile);
        testkit::ZipOptions options;
        options.extraEntries = {{QStringLiteral("device.json"), QJsonDocument(json).toJson()}};
        const QString zip = m_dir.filePath(QStringLiteral("hostile.zip"));
        QVERIFY(device.writeCacheZip(zip, options));
        MainWindow window;
        window.setupViews();
        prompts().answerFile(zip);
        prompts().answerMessage(QMessageBox::No, QStringLiteral("Pytanie"));
        window.findChild<QAction *>(QStringLiteral("actionImportuj_dane_z_achiwum"))->trigger();
        const R7ScriptedPrompts::Record question = prompts().records().last();
        QVERIFY2(question.text.contains(QStringLiteral("<strong>&lt;b&gt;X&lt;/b&gt;&lt;img src=&quot;file:///etc/passwd&quot;&gt;</strong>")),
                 qPrintable(question.text));
        QVERIFY(!question.text.contains(QStringLiteral("<img")));
        QCOMPARE(foldersOf(hostile).size(), 1);
        QCOMPARE(devtest::app()->settings().loadFolder(), QString());
    }

    // Importing the archive of the open device closes it first.
    void importOfTheOpenDevice()
    {
        const testkit::DeviceBuilder device(spec("OPN12345678901"));
        QVERIFY(!devtest::writeBuiltDevice(device, true).isEmpty());
        const QString zip = m_dir.filePath(QStringLiteral("open.zip"));
        QFile::remove(zip);
        QVERIFY(device.writeExportZip(zip));
        MainWindow window;
        window.setupViews();
        QVERIFY(openRow(window, 0));
        QVERIFY(mwtest::documentsModel(window)->rowCount() > 0);
        prompts().answerFile(zip);
        prompts().answerMessage(QMessageBox::Yes, QStringLiteral("Pytanie"), QStringLiteral("zawartością wskazanego archiwum"));
        window.findChild<QAction *>(QStringLiteral("actionImportuj_dane_z_achiwum"))->trigger();
        QVERIFY(window.m_devicePath.isEmpty());
        QCOMPARE(uniqLabel(window)->text(), QStringLiteral("Nie załadowano"));
        QVERIFY(devtest::waitForWorker(window));
        QCOMPARE(mwtest::documentsModel(window)->rowCount(), 0);
        QCOMPARE(foldersOf(QStringLiteral("OPN12345678901")).size(), 1);
    }

    // The rebuild from the action and from the context menu: the question,
    // no abort button, "Wykonano", the device opened afterwards, and a
    // database sqlite3 finds sound and of version 9.
    void regeneration_data()
    {
        QTest::addColumn<bool>("fromMenu");
        QTest::newRow("action") << false;
        QTest::newRow("context menu") << true;
    }

    void regeneration()
    {
        QFETCH(bool, fromMenu);
        const testkit::DeviceBuilder device(spec("REG12345678901"));
        const QString folder = devtest::writeBuiltDevice(device, false);
        MainWindow window;
        window.setupViews();
        devtest::choose(window, 0);
        prompts().answerMessage(QMessageBox::Yes, QStringLiteral("Pytanie"),
                                QStringLiteral("Czy wykonać regenerację bazy danych dla\nurządzenia o numerze unikatowym "
                                               "REG12345678901?\n\nOperacja może być czasochłonna i nie może być przerwana."));
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Wykonano"), QStringLiteral("Przetwarzanie zakończone poprawnie."));
        if (fromMenu) {
            QTableWidget *devices = devtest::devices(window);
            window.onDevicesViewcustomContextMenuRequested(devices->visualItemRect(devices->item(0, 3)).center());
            QMenu *menu = openPopup();
            QVERIFY(menu);
            for (QAction *action : menu->actions()) {
                if (action->data().toInt() == 8)
                    action->trigger();
            }
            menu->close();
        } else {
            window.findChild<QAction *>(QStringLiteral("actionRegeneruj_baz_danych_dokument_w_z_archiwum"))->trigger();
        }
        auto *abort = window.m_waiter->findChild<QPushButton *>(QStringLiteral("m_abort"));
        bool abortShown = false;
        while (window.m_waiter->isVisible()) {
            abortShown = abortShown || abort->isVisible();
            QTest::qWait(5);
        }
        QVERIFY(!abortShown);
        QTRY_COMPARE(window.m_devicePath, folder);
        QVERIFY(mwtest::waitForDocuments(window));
        QVERIFY(mwtest::documentsModel(window)->rowCount() > 0);
        QCOMPARE(sqlite(folder, QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
        QCOMPARE(sqlite(folder, QStringLiteral("SELECT value FROM kel WHERE param='dbversion';")), QStringLiteral("9"));
    }

    // Activation of a device whose database has another version offers the
    // rebuild with the check's message; declined, nothing opens.
    void activationWithAnotherVersion_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("accept");
        QTest::newRow("8, declined") << 8 << false;
        QTest::newRow("10, declined") << 10 << false;
        QTest::newRow("8, regenerated") << 8 << true;
    }

    void activationWithAnotherVersion()
    {
        QFETCH(int, version);
        QFETCH(bool, accept);
        const testkit::DeviceBuilder device(spec("VER12345678901"));
        const QString folder = devtest::writeBuiltDevice(device, true);
        QVERIFY(!folder.isEmpty());
        sqlite(folder, QStringLiteral("UPDATE kel SET value='%1' WHERE param='dbversion';").arg(version));
        MainWindow window;
        window.setupViews();
        QTableWidget *devices = devtest::devices(window);
        devtest::choose(window, 0);
        prompts().answerMessage(accept ? QMessageBox::Yes : QMessageBox::No, QStringLiteral("Pytanie"),
                                QStringLiteral("'%1'").arg(version));
        if (accept)
            prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Wykonano"));
        emit devices->itemActivated(devices->item(0, 3));
        const QString question = prompts().records().first().text;
        QVERIFY2(question.startsWith(QStringLiteral("Baza danych urządzenia jest w ")), qPrintable(question));
        QVERIFY(question.endsWith(QStringLiteral("\n\nCzy wykonać?\n\nOperacja może być czasochłonna i nie może być przerwana.")));
        if (!accept) {
            QVERIFY(!window.m_waiter->isVisible());
            QVERIFY(window.m_devicePath.isEmpty());
            QCOMPARE(mwtest::documentsModel(window)->rowCount(), 0);
            return;
        }
        QVERIFY(devtest::waitForWorker(window));
        QTRY_COMPARE(window.m_devicePath, folder);
        QVERIFY(mwtest::waitForDocuments(window));
        QCOMPARE(sqlite(folder, QStringLiteral("SELECT value FROM kel WHERE param='dbversion';")), QStringLiteral("9"));
    }

    void activationOpensASoundDevice()
    {
        const testkit::DeviceBuilder device(spec("ACT12345678901"));
        const QString folder = devtest::writeBuiltDevice(device, true);
        MainWindow window;
        window.setupViews();
        QTableWidget *devices = devtest::devices(window);
        devtest::choose(window, 0);
        emit devices->itemActivated(devices->item(0, 0));
        QVERIFY(mwtest::waitForDocuments(window));
        QCOMPARE(window.m_devicePath, folder);
        QCOMPARE(uniqLabel(window)->text(), QStringLiteral("Numer unikatowy: ACT12345678901"));
    }

    // A damaged journal document of the device's own archive: the rebuild
    // goes on, and its end message (a warning, in place of the success
    // text) names the document; the device opens afterwards.
    void regenerationOfADamagedArchive()
    {
        const testkit::DeviceBuilder device(spec("DMG12345678901"));
        const QString folder = devtest::writeBuiltDevice(device, false);
        const QString victim = device.documents().at(1).entry;
        testkit::ZipOptions options;
        options.badCrcNames = QStringList {victim};
        QVERIFY(device.writeCacheZip(folder + QStringLiteral("/cache"), options));
        MainWindow window;
        window.setupViews();
        devtest::choose(window, 0);
        prompts().answerMessage(QMessageBox::Yes, QStringLiteral("Pytanie"));
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Wykonano"));
        window.findChild<QAction *>(QStringLiteral("actionRegeneruj_baz_danych_dokument_w_z_archiwum"))->trigger();
        QVERIFY(devtest::waitForWorker(window));
        QTRY_COMPARE(window.m_devicePath, folder);
        const R7ScriptedPrompts::Record end = prompts().records().last();
        QCOMPARE(end.title, QStringLiteral("Wykonano"));
        QCOMPARE(end.icon, QMessageBox::Warning);
        QCOMPARE(end.text, QStringLiteral("Przetwarzanie zakończone. Pominięto uszkodzone pliki archiwum (1): ") + victim);
    }

    // The same damage in an imported archive. Over the cached device the
    // import fails with the entry named and the device keeps its documents;
    // a new device is kept with the documents that could be read, and a
    // warning (not an error) says what was left out and that reading the
    // device again fetches it.
    void importOfADamagedArchive_data()
    {
        QTest::addColumn<bool>("known");
        QTest::newRow("over the cached device") << true;
        QTest::newRow("as a new device") << false;
    }

    void importOfADamagedArchive()
    {
        QFETCH(bool, known);
        const testkit::DeviceBuilder device(spec(known ? "DMI12345678901" : "DMN12345678901"));
        QString folder;
        QString rows;
        if (known) {
            folder = devtest::writeBuiltDevice(device, true);
            QVERIFY(!folder.isEmpty());
            rows = sqlite(folder, QStringLiteral("SELECT count(*) FROM documents;"));
        }
        const QString victim = device.documents().at(1).entry;
        testkit::ZipOptions options;
        options.badCrcNames = QStringList {victim};
        const QString zip = m_dir.filePath(QStringLiteral("damaged.zip"));
        QFile::remove(zip);
        QVERIFY(device.writeExportZip(zip, options));
        MainWindow window;
        window.setupViews();
        prompts().answerFile(zip);
        if (known) {
            prompts().answerMessage(QMessageBox::Yes, QStringLiteral("Pytanie"));
            prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Błąd"));
        } else {
            prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Wykonano"));
        }
        window.findChild<QAction *>(QStringLiteral("actionImportuj_dane_z_achiwum"))->trigger();
        QVERIFY(devtest::waitForWorker(window));
        const R7ScriptedPrompts::Record end = prompts().records().last();
        if (known) {
            QCOMPARE(end.icon, QMessageBox::Warning);
            QCOMPARE(end.text, QStringLiteral("Błąd ładowania: Archiwum zawiera uszkodzone pliki (1): ") + victim);
            QCOMPARE(sqlite(folder, QStringLiteral("SELECT count(*) FROM documents;")), rows);
            QCOMPARE(foldersOf(QStringLiteral("DMI12345678901")), QStringList {folder});
            return;
        }
        QCOMPARE(end.title, QStringLiteral("Wykonano"));
        QCOMPARE(end.icon, QMessageBox::Warning);
        // The document is of the older volume, which the device no longer
        // holds: no re-read is promised for it.
        QCOMPARE(end.text, QStringLiteral("Import zakończony częściowo. Pominięto uszkodzone pliki archiwum (1): ")
                               + victim);
        // What the user sees: the box as the prompt seam would show it. Its
        // size is settled when it is shown; the seam's guard, which lets no
        // box past the seam, rejects it at once and reports it.
        QMessageBox shown(end.icon, end.title, end.text, QMessageBox::Ok);
        shown.show();
        QVERIFY(!saveArtefact(&shown, QStringLiteral("partial-import")).isEmpty());
        QCOMPARE(takeGuardReports().size(), 1);
        const QStringList kept = foldersOf(QStringLiteral("DMN12345678901"));
        QCOMPARE(kept.size(), 1);
        QCOMPARE(devtest::column(window, 0), QStringList {QStringLiteral("DMN12345678901")});
        QCOMPARE(sqlite(kept.first(), QStringLiteral("SELECT count(*) FROM documents;")),
                 QString::number(device.documents().size() - 1));
        QCOMPARE(sqlite(kept.first(), QStringLiteral("SELECT count(*) FROM documents WHERE filepath='%1';").arg(victim)),
                 QStringLiteral("0"));
    }

    void regenerationOfAVanishedDevice()
    {
        MainWindow window;
        window.setupViews();
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Błąd"),
                                QStringLiteral("Nie można odnaleźć danych urządzenia o numerze unikatowym NIE0000001."));
        QVERIFY(!window.regenerateDatabase(QStringLiteral("NIE0000001"), QString(), 1));
    }
};

R7_KELAPP_TEST_MAIN(DeviceLoadingTest)
#include "tst_deviceloading.moc"
