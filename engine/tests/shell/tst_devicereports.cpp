// The main window's two fiscal-memory boxes, read (on a worker) from the
// cached archive of the current device (device numbers, control sums: the
// later firmware update wins, an empty sum reads "Brak danych", a non-fiscal
// device, a missing file or folder), and "O aplikacji".
#include "DeviceActionsRig.h"
#include "FmFiles.h"
#include "FmRecords.h"
#include "MainWindow.h"
#include "R7CacheArchive.h"
#include "R7KELDiskCache.h"
#include "R7KelApp.h"
#include "R7KelAppTestMain.h"
#include "R7ScriptedPrompts.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QUuid>

namespace {

// Goes into both the archive's device data and the cache description; deviceNumbers() spells the
// same number out in its expected text, so the two change together.
const char kUniq[] = "FMR12345678901";

// The defaults describe a fiscalised device with a complete archive and no firmware update; a test
// changes just the field its case is about.
struct FmSpec
{
    bool fiscal = true;
    QString fmChksum = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    QVector<QByteArray> firmware; // sha256 bytes, in index order
    bool withRecIdx = true;
};

// 32 consecutive byte values from the seed, so that sums from different seeds differ at every
// position: 'A' gives 41 to 60 in hex, '0' gives 30 to 4f.
QByteArray bytes32(char seed)
{
    QByteArray b;
    for (int i = 0; i < 32; ++i)
        b.append(char(seed + i));
    return b;
}

// A cached device whose archive holds only the fiscal-memory files.
QString writeFmDevice(const FmSpec &spec)
{
    // The 104 here, the map id below and the description's type name the same device type and are
    // kept equal.
    testkit::FmBuilder fm(104, 1, 0x3d000);
    testkit::FmEcrData ecr;
    ecr.uniqueNumber = QString::fromLatin1(kUniq);
    ecr.mapId = QStringLiteral("104");
    ecr.fmChksum = spec.fmChksum;
    ecr.factoryNumber = QStringLiteral("FAB-0042");
    fm.ecr(ecr);
    // The fiscalisation is stored at this date and each update 3600 after the one before, so the
    // order of spec.firmware is also the order in time: two updates get 800003600 and 800007200.
    quint32 date = 800000000;
    // Without this record the device counts as non-fiscal, which gives the extra line in
    // deviceNumbers() and the warning in failures().
    if (spec.fiscal) {
        testkit::FmFiscalization record;
        record.nip = testkit::FmText("5260250995");
        record.currency = testkit::FmText("PLN");
        record.checksum = bytes32('A');
        fm.fiscalization(date, record);
    }
    for (const QByteArray &sha : spec.firmware)
        fm.event(date += 3600, 8, testkit::fmFirmwareUpdateBody(testkit::FmText("1.0"), sha));
    // A fresh UUID gives each device a folder of its own, so a test can't know the path beforehand
    // and takes it from the return value.
    const QString folder = QDir(devtest::cacheRoot()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    QDir().mkpath(folder);
    R7CacheArchive::Writer writer;
    const QDateTime time(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
    // From here ok carries the first failure along: && skips every later call, and close() counts
    // as a step too, so an archive that could not be finished is reported as well.
    bool ok = writer.create(QDir(folder).filePath(QStringLiteral("cache")));
    if (spec.withRecIdx)
        ok = ok && writer.add(QStringLiteral("FMEM/RECIDX.DAT"), fm.recIdx(), time);
    ok = ok && writer.add(QStringLiteral("FMEM/RECDATA.DAT"), fm.recData(), time)
         && writer.add(QStringLiteral("FMEM/CERT.DAT"), fm.certDat(), time)
         && writer.add(QStringLiteral("FMEM/ECR_DATA.DAT"), fm.ecrData(), time) && writer.close();
    R7KELDiskCacheItem item;
    item.uniq = QString::fromLatin1(kUniq);
    item.type = 104;
    item.fm = true;
    // An empty string means the device was not written; callers verify that before they open a
    // window.
    if (!ok || !devtest::writeDescription(folder, item))
        return QString();
    // The cache is queried only once the archive and the description are both on disk, and before
    // the caller builds its MainWindow.
    devtest::cache()->query();
    return folder;
}

QString upperHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex()).toUpper();
}

} // namespace

class DeviceReportsTest : public R7GuiTestCase
{
    Q_OBJECT
private:
    // Leaves the device a test writes as the only one cached, which the tests rely on when they
    // choose index 0.
    void initEach() override { devtest::clearCache(); }

    // The box the action ends with; the fiscal memory is read on a worker
    // first, so the action itself returns before it.
    QString run(MainWindow &window, const char *action)
    {
        window.findChild<QAction *>(QLatin1String(action))->trigger();
        // Any record ends the wait, so this works for the first box of a test only. After 60
        // seconds without one the empty text returned fails the caller's comparison, as no
        // expected text is empty.
        if (!QTest::qWaitFor([this] { return !prompts().records().isEmpty(); }, 60000))
            return QString();
        return prompts().records().last().text;
    }

private slots:
    void deviceNumbers_data()
    {
        QTest::addColumn<bool>("fiscal");
        QTest::newRow("fiscal") << true;
        QTest::newRow("not fiscalised") << false;
    }

    void deviceNumbers()
    {
        QFETCH(bool, fiscal);
        FmSpec spec;
        spec.fiscal = fiscal;
        QVERIFY(!writeFmDevice(spec).isEmpty());
        MainWindow window;
        window.setupViews();
        devtest::choose(window, 0);
        // The answer is scripted before the action is triggered, so that it is ready when the box
        // opens.
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Numery urządzenia"));
        QString expected = QStringLiteral("Numer unikatowy: FMR12345678901\nNumer fabryczny: FAB-0042");
        if (!fiscal)
            expected += QStringLiteral("\nUrządzenie NIEFISKALNE");
        QCOMPARE(run(window, "actionOdczytaj_numer_fabryczny"), expected);
    }

    void controlSums_data()
    {
        QTest::addColumn<QString>("fmSum");
        QTest::addColumn<QVector<QByteArray>>("firmware");
        QTest::addColumn<QString>("fmLines");
        QTest::addColumn<QString>("programLines");
        const QString sum = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
        // Pieces of 32 upper-case digits, indented by 4, on lines of the builder's width 50.
        const auto line = [](const QString &piece) { return (QStringLiteral("    ") + piece).leftJustified(50); };
        // A sum of 64 digits makes two lines. Each has 4 + 32 = 36 characters and 14 trailing
        // spaces, and the comparison counts those spaces.
        const auto wrapped = [line](const QString &hex) { return line(hex.left(32)) + QLatin1Char('\n') + line(hex.mid(32)); };
        const QString sumLines = wrapped(sum.toUpper());
        QTest::newRow("no firmware update: the fiscalisation's sum")
            << sum << QVector<QByteArray> {} << sumLines << wrapped(upperHex(bytes32('A')));
        // The later sum starts at 30 hex, below both the first update's 61 and the fiscalisation's
        // 41, so choosing the first update or the largest value would fail here.
        QTest::newRow("two updates: the later one")
            << sum << QVector<QByteArray> {bytes32('a'), bytes32('0')} << sumLines << wrapped(upperHex(bytes32('0')));
        // The placeholder fills one padded line instead of two, and the program's sum is still
        // shown. A single update is enough to replace the fiscalisation's sum.
        QTest::newRow("empty fiscal-memory sum") << QString() << QVector<QByteArray> {bytes32('a')}
                                                 << line(QStringLiteral("Brak danych")) << wrapped(upperHex(bytes32('a')));
    }

    void controlSums()
    {
        QFETCH(QString, fmSum);
        QFETCH(QVector<QByteArray>, firmware);
        QFETCH(QString, fmLines);
        QFETCH(QString, programLines);
        FmSpec spec;
        spec.fmChksum = fmSum;
        spec.firmware = firmware;
        QVERIFY(!writeFmDevice(spec).isEmpty());
        MainWindow window;
        window.setupViews();
        devtest::choose(window, 0);
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Sumy kontrolne"));
        const QString text = run(window, "actionSumy_kontrolne_w_pami_ci_fiskalnej");
        QCOMPARE(text,
                 QStringLiteral("Suma kontrolna programu pamięci fiskalnej:\n") + fmLines
                     + QStringLiteral("\nSuma kontrolna programu pracy kasy:\n") + programLines);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("warning");
        const QString unreadable = QStringLiteral("Nie można odczytać danych pamięci fiskalnej: Brakuje pliku RECIDX.DAT w archiwum.");
        // Only the sums are refused on a non-fiscal device; its numbers are still shown, as
        // deviceNumbers() checks.
        QTest::newRow("not fiscal: sums") << "nofiscal" << "actionSumy_kontrolne_w_pami_ci_fiskalnej"
                                          << "Urządzenie jest w trybie niefiskalnym.";
        QTest::newRow("no RECIDX: numbers") << "norecidx" << "actionOdczytaj_numer_fabryczny" << unreadable;
        QTest::newRow("no RECIDX: sums") << "norecidx" << "actionSumy_kontrolne_w_pami_ci_fiskalnej" << unreadable;
        // The %1 stays open here because the folder's name exists only once failures() has written
        // the device.
        QTest::newRow("folder gone") << "gone" << "actionOdczytaj_numer_fabryczny"
                                     << "Nie można odnaleźć danych urządzenia w oczekiwanej lokalizacji: %1. "
                                        "Prawdopodnie usunięto katalog.";
    }

    void failures()
    {
        QFETCH(QString, kind);
        QFETCH(QString, action);
        QFETCH(QString, warning);
        FmSpec spec;
        spec.fiscal = kind != QLatin1String("nofiscal");
        spec.withRecIdx = kind != QLatin1String("norecidx");
        const QString folder = writeFmDevice(spec);
        QVERIFY(!folder.isEmpty());
        MainWindow window;
        window.setupViews();
        devtest::choose(window, 0);
        // The folder is removed after the device was chosen, so the action starts from a selection
        // whose data has gone.
        if (kind == QLatin1String("gone")) {
            QVERIFY(QDir(folder).removeRecursively());
            devtest::cache()->query();
            warning = warning.arg(folder);
        }
        // Comes after the folder is filled in, since the scripted answer takes the finished
        // warning text.
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Błąd"), warning);
        QCOMPARE(run(window, action.toLatin1().constData()), warning);
    }

    void about()
    {
        MainWindow window;
        window.setupViews();
        QString shown;
        // The class name is taken before the click that ends the dialog. Nothing waits after the
        // trigger below, so the dialog has to open and close within it.
        prompts().answerDialog([&shown](QDialog &d) {
            shown = QString::fromLatin1(d.metaObject()->className());
            d.findChild<QPushButton *>(QStringLiteral("m_exit"))->click();
        });
        window.findChild<QAction *>(QStringLiteral("actionO_Aplikacji"))->trigger();
        QCOMPARE(shown, QStringLiteral("AboutAppDialog"));
        QCOMPARE(prompts().records().last().kind, R7ScriptedPrompts::Record::Dialog);
    }
};

R7_KELAPP_TEST_MAIN(DeviceReportsTest)
#include "tst_devicereports.moc"
