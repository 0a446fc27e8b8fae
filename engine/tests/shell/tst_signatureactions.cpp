// The signature listing and the signature check of the chosen documents of
// the open device: rows in list order whatever the order they were chosen
// in, the file chooser's proposal and suffix, the long-operation note from
// 500 documents on, and the entries of the documents' context menu.
#include "DeviceActionsRig.h"
#include "DeviceBuilder.h"
#include "LogCapture.h"
#include "MainWindow.h"
#include "MainWindowRig.h"
#include "R7KELDiskCache.h"
#include "R7KelApp.h"
#include "R7KelAppTestMain.h"
#include "R7ListColumns.h"
#include "R7ScriptedPrompts.h"
#include "WaiterDialog.h"

#include <QAbstractProxyModel>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QMenu>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>

namespace {

// The unique number by which open() finds the device's row, and which the expected report
// parameters and question text repeat. It has to match the number of the device built in
// initCase().
const char kUniq[] = "ABC12345678901";

} // namespace

// The tests share one device folder, written once before the first of them, while each test makes
// its own MainWindow. Qt Test runs the private slots in the order they are declared, so a test
// added after verifyWithFolderGone() would find no folder.
class SignatureActionsTest : public R7GuiTestCase
{
    Q_OBJECT
private:
    // Serves as the stored export folder and as the place the listing is written to; QTemporaryDir
    // deletes it together with the test object.
    QTemporaryDir m_out;
    // The folder of the built device. open() compares the window's device path with it, and the
    // last test deletes it.
    QString m_device;

    void initCase() override
    {
        devtest::clearCache();
        m_device = devtest::writeBuiltDevice(testkit::DeviceBuilder(testkit::DeviceBuilder::standardPhysical()), true);
    }

    // Chooses the device by its number, then waits for the document list and for the worker, so
    // that a test starts with filled rows and no job running. The result is false if a wait fails
    // or if another device ended up open, hence the QVERIFY around each call.
    bool open(MainWindow &window)
    {
        window.setupViews();
        devtest::choose(window, devtest::rowOf(window, QString::fromLatin1(kUniq)));
        window.changeDevice();
        return mwtest::waitForDocuments(window) && devtest::waitForWorker(window) && window.m_devicePath == m_device;
    }

    static QTableView *documents(MainWindow &window)
    {
        return window.findChild<QTableView *>(QStringLiteral("m_documents"));
    }

    // Selects the view's rows in the order given.
    static void select(MainWindow &window, const QVector<int> &rows)
    {
        QTableView *view = documents(window);
        // The loop below adds to the selection, so rows left from an earlier call would otherwise
        // stay chosen.
        view->clearSelection();
        for (int row : rows)
            view->selectionModel()->select(view->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Gives the document path shown in a view row. The view's model is a proxy, so the row is
    // first mapped to the source model, and the path column is read there.
    static QString entryOf(MainWindow &window, int row)
    {
        const auto *proxy = qobject_cast<QAbstractProxyModel *>(documents(window)->model());
        const QModelIndex source = proxy->mapToSource(proxy->index(row, 0));
        return source.model()->index(source.row(), R7ListColumns::DocFilePath).data().toString();
    }

    // The documents' context menu entry with the data, triggered.
    static bool chooseMenuEntry(MainWindow &window, int data)
    {
        QTableView *view = documents(window);
        // The menu is asked for at the middle of the first row, whatever rows are selected, so the
        // list must not be empty.
        window.showContextMenuForDocuments(view->visualRect(view->model()->index(0, 0)).center());
        auto *menu = window.findChild<QMenu *>(QStringLiteral("documentsContextMenu"));
        if (!menu)
            return false;
        QAction *chosen = nullptr;
        // Entries are told apart by their integer data, not by their text: the tests use 3 for the
        // listing and 5 for the check. If no entry carries the number, nothing is triggered and
        // the result is false.
        for (QAction *action : menu->actions())
            if (action->data().toInt() == data)
                chosen = action;
        // Triggering can open prompts at once, so callers queue their answers before calling this
        // method.
        if (chosen)
            chosen->trigger();
        menu->close();
        // Deleting the menu keeps a later findChild() from returning this one under the same
        // object name.
        delete menu;
        return chosen;
    }

private slots:
    // Rows 5, 2 and 9 are selected in that order, and the written file must name them as 2, 5, 9.
    void listingInListOrder()
    {
        MainWindow window;
        QVERIFY(open(window));
        // Row 9 is the highest one selected below, so at least ten rows are needed.
        QVERIFY(documents(window)->model()->rowCount() > 9);
        R7KelApp *app = R7KelApp::current();
        app->settings().setExportFolder(m_out.path());
        select(window, {5, 2, 9});
        // A name typed without a suffix gets ".txt".
        prompts().answerFile(m_out.filePath(QStringLiteral("podpisy-wybrane")));
        // Both answers are queued before the action is triggered: the chooser takes the first, and
        // the message that ends the report takes the second.
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Raport"), QStringLiteral("Raport gotowy."));
        window.findChild<QAction *>(QStringLiteral("actionEksport_podpis_w_plik_w"))->trigger();
        const R7ScriptedPrompts::Record chooser = prompts().records().first();
        QCOMPARE(chooser.kind, R7ScriptedPrompts::Record::File);
        QCOMPARE(chooser.title, QStringLiteral("Podaj nazwę pliku dla podpisów:"));
        QCOMPARE(chooser.text, QDir(m_out.path()).filePath(QStringLiteral("podpisy.txt")));
        QCOMPARE(chooser.filter, QStringLiteral("Pliki tekstowe (*.txt)"));
        // The report is made by the worker, so its closing message arrives later as the second
        // record; the wait allows two minutes.
        QTRY_COMPARE_WITH_TIMEOUT(prompts().records().size(), 2, 120000);
        QVERIFY(devtest::waitForWorker(window));
        QCOMPARE(prompts().records().last().text, QStringLiteral("Raport gotowy."));
        QCOMPARE(window.lastReportParams.reportType, 6);
        QCOMPARE(window.lastReportParams.uniqueNumber, QString::fromLatin1(kUniq));
        // The export folder is the proposal's only: choosing elsewhere keeps it.
        QCOMPARE(app->settings().exportFolder(), m_out.path());

        QFile file(m_out.filePath(QStringLiteral("podpisy-wybrane.txt")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QStringList listed;
        // Captures the run of non-blank characters after "Plik: ", which is compared with the
        // paths entryOf() reads from the list.
        const QRegularExpression plik(QStringLiteral("Plik: (\\S+)"));
        for (auto it = plik.globalMatch(text); it.hasNext();)
            listed << it.next().captured(1);
        QCOMPARE(listed, (QStringList {entryOf(window, 2), entryOf(window, 5), entryOf(window, 9)}));
        QVERIFY(text.contains(QStringLiteral("SYGNATURY PLIKÓW")) || text.contains(QStringLiteral("PODPISY PLIKÓW")));
    }

    // The three cases share one window, so the record counts add up: none after the empty
    // selection, one after the cancelled chooser, and still one after the rows without a path.
    void refusedOrEmpty()
    {
        MainWindow window;
        QVERIFY(open(window));
        // Nothing chosen: the action does nothing.
        documents(window)->clearSelection();
        window.findChild<QAction *>(QStringLiteral("actionEksport_podpis_w_plik_w"))->trigger();
        QVERIFY(prompts().records().isEmpty());
        // The chooser cancelled: nothing started, nothing stored.
        select(window, {0});
        // An empty name stands for a cancelled chooser.
        prompts().answerFile(QString());
        QVERIFY(chooseMenuEntry(window, 3));
        QCOMPARE(prompts().records().size(), 1);
        QCOMPARE(prompts().records().last().title, QStringLiteral("Podaj nazwę pliku dla podpisów:"));
        QVERIFY(!window.m_waiter->isVisible());
        // The window is new and has made no report, so an empty output path shows that the
        // cancelled run did not get as far as storing its parameters.
        QVERIFY(window.lastReportParams.outputPath.isEmpty());
        // Rows without a document path: logged, nothing asked.
        QStandardItemModel empty(1, 15);
        // The capture has to exist before the two calls, as each of them must add one of the two
        // messages counted below.
        testkit::LogCapture log;
        window.docSignExport({empty.index(0, 0)});
        window.docSignVerify({empty.index(0, 0)});
        QCOMPARE(prompts().records().size(), 1);
        QCOMPARE(log.messages().filter(QStringLiteral("Missing paths, bailing out.")).size(), 2);
    }

    // The two counts lie on either side of the limit: 499 must give the question without the note,
    // 500 with it.
    void verifyQuestion_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("note");
        QTest::newRow("499") << 499 << QString();
        QTest::newRow("500") << 500 << QStringLiteral("\nOperacja może być długotrwała.");
    }

    // Hands docSignVerify() rows of a made-up model, so no device with 500 documents is needed.
    // The answer is No, so the invented paths are never opened.
    void verifyQuestion()
    {
        QFETCH(int, count);
        QFETCH(QString, note);
        MainWindow window;
        QVERIFY(open(window));
        QStandardItemModel rows(count, 15);
        QModelIndexList chosen;
        // The index passed on is in column 0 while the path sits in another column of the same
        // row, as with the view's selected rows. Row 7, for example, gets 1/EJ0/DOC/7.BIN.
        for (int row = 0; row < count; ++row) {
            rows.setData(rows.index(row, R7ListColumns::DocFilePath), QStringLiteral("1/EJ0/DOC/%1.BIN").arg(row));
            chosen << rows.index(row, 0);
        }
        prompts().answerMessage(QMessageBox::No, QStringLiteral("Pytanie"));
        window.docSignVerify(chosen);
        QCOMPARE(prompts().records().size(), 1);
        const R7ScriptedPrompts::Record question = prompts().records().last();
        // The note fills %2 directly after the question mark and brings its own line break, so
        // with 499 rows the text ends at the question mark.
        QCOMPARE(question.text, QStringLiteral("Czy rozpocząć weryfikację kryptograficzną wybranych plików danych\n"
                                               "dla urządzenia o numerze unikatowym: %1?%2")
                                    .arg(QString::fromLatin1(kUniq), note));
        QCOMPARE(question.defaultButton, QMessageBox::NoButton);
        QVERIFY(!window.m_waiter->isVisible());
    }

    // Runs the check on real documents through the context menu. The first answer agrees to the
    // question, and the second takes the success message that the finished check shows.
    void verifyChosenFiles()
    {
        MainWindow window;
        QVERIFY(open(window));
        select(window, {3, 1});
        prompts().answerMessage(QMessageBox::Yes, QStringLiteral("Pytanie"));
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Sukces"), QStringLiteral("Dane zweryfikowane poprawnie."));
        QVERIFY(chooseMenuEntry(window, 5));
        QTRY_COMPARE_WITH_TIMEOUT(prompts().records().size(), 2, 120000);
        // The message may appear before the worker is done, so the test waits for it before the
        // window is destroyed.
        QVERIFY(devtest::waitForWorker(window));
        QCOMPARE(prompts().records().last().text, QStringLiteral("Dane zweryfikowane poprawnie."));
    }

    // Last: removes the device's folder.
    void verifyWithFolderGone()
    {
        MainWindow window;
        QVERIFY(open(window));
        select(window, {0});
        // The rows are taken while the folder still exists, so the removal and the cache query
        // below cannot change what is handed to the check.
        const QModelIndexList rows = documents(window)->selectionModel()->selectedRows(0);
        QVERIFY(QDir(m_device).removeRecursively());
        devtest::cache()->query();
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Błąd"));
        window.docSignVerify(rows);
        // The message must name the missing folder by its full path. It is the last record, so no
        // later prompt followed it.
        QCOMPARE(prompts().records().last().text,
                 QStringLiteral("Nie można odnaleźć danych urządzenia w oczekiwanej lokalizacji: %1. Prawdopodnie "
                                "usunięto katalog.")
                     .arg(m_device));
    }
};

// The .moc file is included after the class because Q_OBJECT is used in a .cpp file, and moc's
// output needs the full class definition.
R7_KELAPP_TEST_MAIN(SignatureActionsTest)
#include "tst_signatureactions.moc"
