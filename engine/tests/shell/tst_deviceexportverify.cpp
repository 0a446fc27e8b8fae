// Exporting, verifying and deleting a whole device from the main window: the
// proposed export file and its suffix, the archive checked by unzip and
// python's zipfile, the verifier's outcomes (intact, tampered, the branded
// edition's key, a vanished folder), and the deletion with its question, the
// open device closed before its folder goes and a refused removal reported.
#include "DeviceActionsRig.h"
#include "DeviceBuilder.h"
#include "DeviceList.h"
#include "DocItemlistModel.h"
#include "MainWindow.h"
#include "MainWindowRig.h"
#include "Process.h"
#include "R7KELDiskCache.h"
#include "R7KelApp.h"
#include "R7KelAppTestMain.h"
#include "R7ScriptedPrompts.h"
#include "SideloadTestRig.h"
#include "WaiterDialog.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTextEdit>

namespace {

// A device with two volumes under the given number. Each caller passes a number of its own, so the
// folder, the table row and the prompts of one device can be told from those of another.
testkit::DeviceSpec small(const char *uniq)
{
    return devtest::twoVolumeDevice(uniq, 5);
}

// Runs the script with python3 -c, so the first of args is sys.argv[1]. Standard error is appended
// to the output and the exit code is not looked at: a traceback ends up in the returned text and
// fails the caller's comparison with its reason on show. The trim drops the newline that print
// leaves at the end.
QString python(const QString &script, const QStringList &args)
{
    const testkit::ProcessResult r = testkit::runProcess(QStringLiteral("python3"), QStringList {QStringLiteral("-c"), script} + args);
    return QString::fromUtf8(r.out + r.err).trimmed();
}

// Finds a document by volume and file number in the builder's list and returns its entry name, or
// an empty string when the device has no such document.
QString entryOf(const testkit::DeviceBuilder &device, int volume, int fileNo)
{
    for (const testkit::BuiltDocument &document : device.documents()) {
        if (document.volume == volume && document.fileNo == fileNo)
            return document.entry;
    }
    return QString();
}

// The entry that follows the given document in the builder's order, whatever its volume. The loop
// stops one short of the end, so the last document, like an unknown one, gives an empty string.
QString nextOf(const testkit::DeviceBuilder &device, int volume, int fileNo)
{
    const QVector<testkit::BuiltDocument> &documents = device.documents();
    for (int i = 0; i + 1 < documents.size(); ++i) {
        if (documents[i].volume == volume && documents[i].fileNo == fileNo)
            return documents[i + 1].entry;
    }
    return QString();
}

} // namespace

// The tests share one application with its settings and device cache. Each writes its devices to
// disk first, then sets up a main window that lists them, queues the answers to the prompts, and
// only then triggers the action. The answers have to be queued beforehand because the prompts come
// up while the action or its worker runs; what was shown is read afterwards from the prompt
// records.
class DeviceExportVerifyTest : public R7GuiTestCase
{
    Q_OBJECT
private:
    // One temporary folder for the whole class. The tests keep apart by using different names in
    // it, and exportArchive removes the subfolder it made.
    QTemporaryDir m_dir;

    // Most tests address their device as row 0 and compare the whole column of numbers, which
    // holds only when no device of an earlier test is left. The empty export folder is what makes
    // the chooser propose the documents folder.
    void initEach() override
    {
        devtest::clearCache();
        devtest::app()->settings().setExportFolder(QString());
    }

    // The error dialog's heading and text, read when it runs.
    struct Shown
    {
        QString heading;
        QString text;
    };

private slots:
    // The rows fix the replacement rules. Separators, blanks, control characters and non-ASCII
    // letters become one underscore per character, not per byte: in "ŁÓDŹ 1" the first two letters
    // give "__", D stays, the last letter and the blank give "__", hence "__D__1". Dots inside the
    // number stay, leading ones are dropped, so "..." leaves the bare suffix.
    void proposedNames_data()
    {
        QTest::addColumn<QString>("uniq");
        QTest::addColumn<QString>("file");
        QTest::newRow("blank") << "ABC 12345678" << "ABC_12345678.zip";
        QTest::newRow("path") << "A/../B" << "A_.._B.zip";
        QTest::newRow("back slash and control") << QStringLiteral("A\\B\tC\n") << "A_B_C_.zip";
        QTest::newRow("hidden") << ".hidden" << "hidden.zip";
        QTest::newRow("only dots") << "..." << ".zip";
        QTest::newRow("Polish") << "ŁÓDŹ 1" << "__D__1.zip";
        QTest::newRow("plain") << "ABC12345678901" << "ABC12345678901.zip";
    }

    void proposedNames()
    {
        QFETCH(QString, uniq);
        QFETCH(QString, file);
        QCOMPARE(proposedExportFileName(uniq), file);
        // Whatever the number, the file stays in the folder it is put in.
        QCOMPARE(QFileInfo(QDir(QStringLiteral("/export")).absoluteFilePath(proposedExportFileName(uniq))).absolutePath(),
                 QStringLiteral("/export"));
    }

    // The suffix is recognised in either case and is appended, never swapped in: "/x/out.tar"
    // keeps its own ending and becomes "/x/out.tar.zip".
    void chosenNames_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("file");
        QTest::newRow("no suffix") << "/x/out" << "/x/out.zip";
        QTest::newRow("suffix") << "/x/out.zip" << "/x/out.zip";
        QTest::newRow("upper-case suffix") << "/x/out.ZIP" << "/x/out.ZIP";
        QTest::newRow("other suffix") << "/x/out.tar" << "/x/out.tar.zip";
    }

    void chosenNames()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, file);
        QCOMPARE(exportFileWithSuffix(chosen), file);
    }

    // The whole export: proposed file in the documents folder, the suffix
    // added, the folder remembered, and an archive whose entries are the
    // device's files plus its description.
    void exportArchive()
    {
        // The blank in the number shows both forms: the chooser's title keeps it, the proposed
        // file name has an underscore in its place.
        testkit::DeviceSpec s = small("ABC 1234567890");
        const testkit::DeviceBuilder device(s);
        // The name is set on the item while the device is being written, so that the script below
        // can find it again in the exported description.
        const QString folder = devtest::writeBuiltDevice(device, false, [](R7KELDiskCacheItem &item) {
            item.name = QStringLiteral("Kasa eksportowa");
        });
        QVERIFY(!folder.isEmpty());
        MainWindow window;
        window.setupViews();
        devtest::choose(window, 0);
        // Cancelled: no setting changes.
        prompts().answerFile(QString());
        window.findChild<QAction *>(QStringLiteral("actionEksportuj_dane_urz_dzenia_jako_archiwum"))->trigger();
        QCOMPARE(devtest::app()->settings().exportFolder(), QString());
        // The chooser is recorded even when it is cancelled, so its title and proposed path can be
        // checked without exporting anything.
        const R7ScriptedPrompts::Record chooser = prompts().records().last();
        QCOMPARE(chooser.title, QStringLiteral("Podaj nazwę pliku dla urządzenia ABC 1234567890"));
        QCOMPARE(chooser.text, QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                                   .absoluteFilePath(QStringLiteral("ABC_1234567890.zip")));

        // The answer has no suffix, and its folder is created first, since an export into a
        // missing folder is expected to fail (see exportFailureIsReported).
        const QString out = m_dir.filePath(QStringLiteral("export/out"));
        QDir().mkpath(QFileInfo(out).absolutePath());
        prompts().answerFile(out);
        window.findChild<QAction *>(QStringLiteral("actionEksportuj_dane_urz_dzenia_jako_archiwum"))->trigger();
        // The archive is written by a worker, so the file may be looked at only after it has
        // ended.
        QVERIFY(devtest::waitForWorker(window));
        const QString zip = out + QStringLiteral(".zip");
        QVERIFY(QFileInfo::exists(zip));
        QCOMPARE(devtest::app()->settings().exportFolder(), QFileInfo(zip).absolutePath());
        // The two records are the cancelled chooser and the answered one; a message about success
        // would be a third.
        QCOMPARE(prompts().records().size(), 2); // success shows nothing

        // unzip -t reads every entry and checks its checksum, which covers the contents; the
        // script below compares only names and sizes.
        const testkit::ProcessResult test = testkit::runProcess(QStringLiteral("unzip"), {QStringLiteral("-t"), zip});
        QVERIFY2(test.exitCode == 0, test.out.constData());
        const testkit::ProcessResult list = testkit::runProcess(QStringLiteral("unzip"), {QStringLiteral("-l"), zip});
        QVERIFY(QString::fromUtf8(list.out).contains(QStringLiteral("device.json")));
        // The first argument is the exported archive, the second the device's own cache file,
        // itself a zip. With device.json set aside, the sorted pairs of name and unpacked size
        // must be equal in both, so a missing, extra or shortened entry shows. On a difference the
        // first three pairs of each side are printed. The name is stored as base64 and is decoded
        // before printing.
        const QString script = QStringLiteral(
            "import sys, zipfile, json, base64\n"
            "z = zipfile.ZipFile(sys.argv[1]); c = zipfile.ZipFile(sys.argv[2])\n"
            "d = json.loads(z.read('device.json'))\n"
            "print(d['uniq'], base64.b64decode(d['name']).decode())\n"
            "got = sorted((i.filename, i.file_size) for i in z.infolist() if i.filename != 'device.json')\n"
            "want = sorted((i.filename, i.file_size) for i in c.infolist())\n"
            "print('same' if got == want else 'differ %r %r' % (got[:3], want[:3]))\n");
        QCOMPARE(python(script, {zip, folder + QStringLiteral("/cache")}),
                 QStringLiteral("ABC 1234567890 Kasa eksportowa\nsame"));

        // A stored folder that is gone: the documents folder again.
        QVERIFY(QDir(QFileInfo(zip).absolutePath()).removeRecursively());
        // The setting still names the folder just removed. Cancelling is enough here, as only the
        // proposed path matters.
        prompts().answerFile(QString());
        window.exportDevice(0);
        QCOMPARE(prompts().records().last().text,
                 QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                     .absoluteFilePath(QStringLiteral("ABC_1234567890.zip")));
    }

    void exportFailureIsReported()
    {
        const testkit::DeviceBuilder device(small("EXF12345678901"));
        devtest::writeBuiltDevice(device, false);
        MainWindow window;
        window.setupViews();
        // None of these parent folders is created, so the worker cannot open its output file.
        prompts().answerFile(m_dir.filePath(QStringLiteral("no/such/folder/out.zip")));
        // The scripted text stops at the colon: the reason that follows it is not pinned down.
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Błąd"), QStringLiteral("Zapis pliku eksportu nie powiódł się: "));
        window.exportDevice(0);
        QVERIFY(devtest::waitForWorker(window));
    }

    // A cache entry the import would refuse is left out, and the end of the
    // export says so.
    void exportWithLeftOutEntriesSaysSo()
    {
        const testkit::DeviceBuilder device(small("EXL12345678901"));
        const QString folder = devtest::writeBuiltDevice(device, false);
        // The cache file is written a second time, now with one more entry whose name climbs out
        // of the folder. That single entry is the 1 in the message expected below.
        testkit::ZipOptions options;
        options.extraEntries = {{QStringLiteral("../x.BIN"), QByteArray("outside")}};
        QVERIFY(device.writeCacheZip(folder + QStringLiteral("/cache"), options));
        MainWindow window;
        window.setupViews();
        prompts().answerFile(m_dir.filePath(QStringLiteral("left-out.zip")));
        // Only the title is scripted; the icon and the full text are checked from the record
        // afterwards. The export did finish, yet the icon must be a warning because the archive is
        // not complete.
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Wykonano"));
        window.exportDevice(0);
        QVERIFY(devtest::waitForWorker(window));
        const R7ScriptedPrompts::Record end = prompts().records().last();
        QCOMPARE(end.icon, QMessageBox::Warning);
        QCOMPARE(end.text, QStringLiteral("Eksport zakończony. Liczba pominiętych plików o niedozwolonej nazwie: 1."));
    }

    // Intact devices: "Sukces"; a tampered document: the error dialog with
    // the verifier's lines; the branded edition checked with its own key.
    void verification_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("physical") << "physical";
        QTest::newRow("virtual") << "virtual";
        QTest::newRow("branded edition") << "brand1";
        QTest::newRow("tampered") << "tampered";
    }

    void verification()
    {
        QFETCH(QString, kind);
        // The branded and tampered kinds both start from the standard physical device. Changes to
        // the spec have to come before the builder is constructed from it.
        testkit::DeviceSpec s = kind == QLatin1String("virtual") ? testkit::DeviceBuilder::standardVirtual()
                                                                  : testkit::DeviceBuilder::standardPhysical();
        if (kind == QLatin1String("brand1"))
            s.deviceType = 3;
        // Damages the document with file number 30 in volume 1, the one the expected lines below
        // are worked out from.
        if (kind == QLatin1String("tampered"))
            s.tampers << testkit::TamperSwitch::document(testkit::Tamper::FlipByteBeforeT, 1, 30);
        const testkit::DeviceBuilder device(s);
        QVERIFY(!devtest::writeBuiltDevice(device, false).isEmpty());
        MainWindow window;
        window.setupViews();
        devtest::choose(window, 0);
        // The question is queued first and the result after it, in the order in which they appear.
        prompts().answerMessage(QMessageBox::Yes, QStringLiteral("Pytanie"),
                                QStringLiteral("Czy rozpocząć weryfikację kryptograficzną wszystkich plików danych\ndla "
                                               "urządzenia o numerze unikatowym: %1?\nOperacja może być długotrwała.")
                                    .arg(device.uniq()));
        // Filled by the dialog's handler through a reference, so it is declared in the test's own
        // scope, where it outlives the dialog. The handler copies the texts before it accepts the
        // dialog.
        Shown shown;
        if (kind == QLatin1String("tampered")) {
            prompts().answerDialog([&shown](QDialog &d) {
                shown.heading = d.findChild<QLabel *>(QStringLiteral("m_errLabel"))->text();
                // Reading the plainText property works for QTextEdit and QPlainTextEdit alike, so
                // the check does not depend on which of them the dialog uses.
                shown.text = d.findChild<QWidget *>(QStringLiteral("m_errText"))->property("plainText").toString();
                d.accept();
            });
        } else {
            prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Sukces"), QStringLiteral("Dane zweryfikowane poprawnie."));
        }
        window.findChild<QAction *>(QStringLiteral("actionWeryfikuj_podpisy_plik_w"))->trigger();
        QVERIFY(devtest::waitForWorker(window));
        // The result may appear a little after the worker has ended, so the count is polled: one
        // record for the question, one for the result.
        QTRY_COMPARE(prompts().records().size(), 2);
        if (kind == QLatin1String("tampered")) {
            QCOMPARE(shown.heading, QStringLiteral("Wystąpiły błędy weryfikacji."));
            const QStringList lines = shown.text.split(QLatin1Char('\n'));
            // One flipped byte gives exactly two lines: the damaged file fails its signature, and
            // the next document in the builder's order fails its [M,SHA256] check. A third line
            // would mean that an intact file was reported.
            QCOMPARE(lines.size(), 2);
            // Compared only up to the opening of the bracket, so the error code itself is left
            // free.
            QVERIFY2(lines[0].startsWith(QStringLiteral("Błąd weryfikacji pliku - błąd sygnatury: %1 (Kod: ")
                                             .arg(entryOf(device, 1, 30))),
                     qPrintable(lines[0]));
            QCOMPARE(lines[1], QStringLiteral("Błąd weryfikacji pliku [M,SHA256]: %1").arg(nextOf(device, 1, 30)));
        }
    }

    void verificationOfAVanishedFolder()
    {
        const testkit::DeviceBuilder device(small("VAN12345678901"));
        const QString folder = devtest::writeBuiltDevice(device, false);
        MainWindow window;
        window.setupViews();
        devtest::choose(window, 0);
        // The folder goes after the row was chosen, so the window still has a device to verify
        // when the action is triggered.
        QVERIFY(QDir(folder).removeRecursively());
        devtest::cache()->query();
        // The only answer queued is the error: the missing folder has to be noticed before the
        // question about starting is asked.
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Błąd"),
                                QStringLiteral("Nie można odnaleźć danych urządzenia w oczekiwanej lokalizacji: %1. "
                                               "Prawdopodnie usunięto katalog.")
                                    .arg(folder));
        window.findChild<QAction *>(QStringLiteral("actionWeryfikuj_podpisy_plik_w"))->trigger();
        // No worker is waited for, because none should have started; a visible waiter would mean
        // that one had.
        QVERIFY(!window.m_waiter->isVisible());
    }

    void deletion_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("no") << "no";
        QTest::newRow("yes") << "yes";
        QTest::newRow("the open device") << "open";
        QTest::newRow("refused removal") << "busy";
    }

    void deletion()
    {
        QFETCH(QString, kind);
        const testkit::DeviceBuilder device(small("DEL12345678901"));
        const QString folder = devtest::writeBuiltDevice(device, kind == QLatin1String("open"));
        // The second device shows that only the chosen one is deleted. DEL sorts before OTH in the
        // table, so row 0 is the device to delete.
        const testkit::DeviceBuilder other(small("OTH12345678901"));
        const QString otherFolder = devtest::writeBuiltDevice(other, false);
        MainWindow window;
        window.setupViews();
        devtest::choose(window, 0);
        // Stays null except for the open device, so the test of it further down also selects that
        // case.
        std::unique_ptr<devtest::UnlinkWatch> watch;
        if (kind == QLatin1String("open")) {
            window.changeDevice();
            QVERIFY(mwtest::waitForDocuments(window));
            // Proves that the database really is held open before the deletion; without this,
            // finding it closed at the unlink would prove nothing.
            QVERIFY(devtest::holdsFile(folder + QStringLiteral("/documents.db")));
            watch = std::make_unique<devtest::UnlinkWatch>(folder + QStringLiteral("/documents.db"));
        }
        // Declared outside the condition so that the mark returned by markBusy lasts until the
        // deletion has been tried. In the other cases it stays empty and marks nothing.
        R7KELDiskCache::BusyFolder busy;
        if (kind == QLatin1String("busy"))
            busy = devtest::cache()->markBusy(folder);
        prompts().answerMessage(kind == QLatin1String("no") ? QMessageBox::No : QMessageBox::Yes, QStringLiteral("Pytanie"),
                                QStringLiteral("Czy usunąć dane odczytane z urządzenia o numerze unikatowym "
                                               "DEL12345678901? Operacja jest nieodwracalna."));
        // Queued after the question: the user agrees first, and only then is the removal refused.
        if (kind == QLatin1String("busy"))
            prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Błąd"),
                                    QStringLiteral("Nie można usunąć plików z dysku, ścieżka: %1.").arg(folder));
        window.findChild<QAction *>(QStringLiteral("actionUsu_urz_dzenie"))->trigger();
        // The operation cannot be undone, so a stray Enter must not confirm it.
        QCOMPARE(prompts().records().first().defaultButton, QMessageBox::No);
        // Refusing and being refused must end alike: the files are in place and both rows are
        // still listed. A row that vanished while its folder stayed would fail here.
        if (kind == QLatin1String("no") || kind == QLatin1String("busy")) {
            QVERIFY(QFileInfo::exists(folder + QStringLiteral("/device.json")));
            QCOMPARE(devtest::column(window, 0), (QStringList {"DEL12345678901", "OTH12345678901"}));
            return;
        }
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(QFileInfo::exists(otherFolder));
        QCOMPARE(devtest::column(window, 0), QStringList {"OTH12345678901"});
        // On Linux a file can be unlinked while it is open, so the missing folder alone does not
        // show that the database was closed first. The watch has to have seen the unlink, and the
        // file must not have been held at that moment.
        if (watch) {
            QVERIFY(watch->seen());
            QVERIFY(!watch->heldAtUnlink());
            // The window must drop what it showed of the deleted device: no documents remain and
            // the number label is back to its text for nothing loaded.
            QCOMPARE(mwtest::documentsModel(window)->rowCount(), 0);
            QCOMPARE(window.findChild<QLabel *>(QStringLiteral("m_uniq"))->text(), QStringLiteral("Nie załadowano"));
        }
    }

    // A device folder moved to another disk and linked back: deleting it
    // takes the link, never the files it names, and the user is told where
    // they stay. A later start (a scan of its own) lists it no more.
    void deletionOfALinkedDevice_data()
    {
        QTest::addColumn<bool>("open");
        QTest::newRow("listed") << false;
        QTest::newRow("the open device") << true;
    }

    void deletionOfALinkedDevice()
    {
        QFETCH(bool, open);
        const testkit::DeviceBuilder device(small("LNK12345678901"));
        const QString folder = devtest::writeBuiltDevice(device, open);
        QTemporaryDir elsewhere;
        // The target keeps the folder's own name, so only its place changes.
        const QString target = elsewhere.filePath(QFileInfo(folder).fileName());
        // The folder has to be moved away first, as the link is created under the path it leaves
        // free.
        QVERIFY(QDir().rename(folder, target));
        QVERIFY(QFile::link(target, folder));
        devtest::cache()->query();
        // The digest taken before the deletion is compared with one taken after it. The check for
        // device.json makes sure that it covers real files; two digests of nothing would be equal
        // as well.
        const QString before = sideloadtest::everyFileDigest(target);
        QVERIFY2(before.contains(QStringLiteral("device.json ")), qPrintable(before));
        MainWindow window;
        window.setupViews();
        devtest::choose(window, devtest::rowOf(window, QStringLiteral("LNK12345678901")));
        if (open) {
            window.changeDevice();
            QVERIFY(mwtest::waitForDocuments(window));
        }
        prompts().answerMessage(
            QMessageBox::Yes, QStringLiteral("Pytanie"), QStringLiteral("Operacja jest nieodwracalna."));
        // The message has to name the target, where the files still are, and not the path of the
        // link that is gone.
        const QString told = QStringLiteral("Urządzenie usunięto z listy razem z dowiązaniem do jego katalogu. Pliki "
                                            "urządzenia nie zostały usunięte i pozostają w katalogu: %1")
                                 .arg(target);
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Informacja"), told);
        window.findChild<QAction *>(QStringLiteral("actionUsu_urz_dzenie"))->trigger();
        qInfo("%s: link %s, prompts: %s", QTest::currentDataTag(), QFileInfo(folder).isSymLink() ? "kept" : "gone",
            qPrintable(prompts().records().last().text.simplified()));

        // Both checks are needed: QFileInfo::exists follows a link, so a link left behind with a
        // missing target would count as absent, while isSymLink looks at the link itself.
        QVERIFY(!QFileInfo(folder).isSymLink() && !QFileInfo::exists(folder));
        QCOMPARE(sideloadtest::everyFileDigest(target), before);
        QCOMPARE(devtest::column(window, 0), QStringList());
        // A separate cache object on the same data folder carries over nothing the running one
        // remembers, so an empty result comes from the disk alone.
        R7KELDiskCache nextStart;
        nextStart.setDataPath(devtest::app()->dataDirectory());
        QCOMPARE(nextStart.query().size(), 0);
        // Prompts that did not go as scripted are collected here, so that their texts appear in
        // this test's failure message.
        const QStringList failures = prompts().takeFailures();
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
        if (open)
            QCOMPARE(window.findChild<QLabel *>(QStringLiteral("m_uniq"))->text(), QStringLiteral("Nie załadowano"));
    }
};

// Supplies the program's entry point for the test class. The moc file is included after it because
// the Q_OBJECT class is defined in this source file and not in a header.
R7_KELAPP_TEST_MAIN(DeviceExportVerifyTest)
#include "tst_deviceexportverify.moc"
