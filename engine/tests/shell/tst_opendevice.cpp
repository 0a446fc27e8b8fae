// Opening and closing a device in the main window: labels, payment forms,
// document types and the first documents query of the device's
// "documents.db"; the one SQL connection following the open device; closing;
// broken files reported; the check for fiscal receipts.
#include "CheckableCombo.h"
#include "DocItemlistModel.h"
#include "MainWindow.h"
#include "MainWindowRig.h"
#include "R7KelApp.h"
#include "R7KelAppTestMain.h"
#include "R7ProtMem.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimeEdit>

namespace {

// Asks SQLite itself which file is open, so the tests need not rely on what the window believes.
// The query runs in the connection's own thread, since Qt allows a QSqlDatabase to be used only
// there. The lambda fills a local by reference, so the call has to be finished before the return.
QString connectedFile()
{
    QString file;
    R7KelApp *app = r7guitest::kelApp();
    app->openUniqueConnection().runInConnectionThread([&file](QSqlDatabase &db) {
        QSqlQuery query(QStringLiteral("PRAGMA database_list;"), db);
        while (query.next()) {
            // Each row is (seq, name, file). "main" is the database the connection was opened
            // with, and other names are temporary or attached ones.
            if (query.value(1).toString() == QLatin1String("main"))
                file = query.value(2).toString();
        }
    });
    return file;
}

QStringList comboTexts(const QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

} // namespace

// Each test builds its own window on its own folder, but the SQL connection asked by
// connectedFile() belongs to the application and is shared by them all. Opening goes through
// mwtest::openDevice() or, for a row already in the table, through setCurrentCell() followed by
// changeDevice() and waitForDocuments(). The tests then compare the window's fields and widgets
// with that connection.
class OpenDeviceTest : public R7GuiTestCase
{
    Q_OBJECT
private:
    // Lives as long as the test object, so folders of earlier tests are still there when later
    // ones run.
    QTemporaryDir m_dir;

    // The name must differ between tests, and between data rows, because mkpath() accepts an
    // existing folder and an old documents.db would be found in it.
    QString device(const QString &name)
    {
        const QString folder = m_dir.filePath(name);
        QDir().mkpath(folder);
        return folder;
    }

    mwtest::DeviceRow row(const QString &uniq, const QString &folder, const char *type = "layout1")
    {
        mwtest::DeviceRow r;
        r.uniq = uniq;
        r.folder = folder;
        r.displayName = QStringLiteral("Kavel Online 1.01");
        r.type = mwtest::deviceType(type);
        return r;
    }

private slots:
    void opensTheFixture()
    {
        const QString folder = device(QStringLiteral("a"));
        QVERIFY(mwtest::writeSmallFixture(folder));
        // Taken before the window exists and compared at the very end: opening and listing a
        // device must not change a byte of its file.
        const QString hash = mwtest::sha256(folder + QStringLiteral("/documents.db"));
        MainWindow window;
        window.setupViews();
        QVERIFY(mwtest::openDevice(window, row(QStringLiteral("ABC0000001"), folder)));
        QCOMPARE(window.m_devicePath, folder);
        QCOMPARE(window.m_deviceUniq, QStringLiteral("ABC0000001"));
        QCOMPARE(window.m_deviceDescription.eclayout(), 1u);
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("m_uniq"))->text(),
                 QStringLiteral("Numer unikatowy: ABC0000001"));
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("m_uniq_2"))->text(),
                 QStringLiteral("Numer unikatowy: ABC0000001"));
        // One cash entry stands for forms 1 and 9.
        auto *payforms = window.findChild<CheckableCombo *>(QStringLiteral("m_payforms"));
        // Two entries for three forms: the list merges the cash forms, while m_payformInfo below
        // keeps 1, 4 and 9 apart, as the filter needs the single ids.
        QCOMPARE(comboTexts(payforms), (QStringList {QStringLiteral("GOTÓWKA"), QStringLiteral("KARTA")}));
        QCOMPARE(window.m_payformInfo.keys(), (QList<int> {1, 4, 9}));
        auto *types = window.findChild<QComboBox *>(QStringLiteral("m_docType"));
        QCOMPARE(types->itemText(0), QStringLiteral("--- Wszystkie ---"));
        QCOMPARE(types->currentIndex(), 0);
        // The entries carry the type number as their data. Type 257 is offered and 260 is not.
        QVERIFY(types->findData(257u) >= 0);
        QCOMPARE(types->findData(260u), -1);
        QCOMPARE(mwtest::documentsModel(window)->rowCount(), mwtest::smallDocuments().size());
        QCOMPARE(window.findChild<QTableView *>(QStringLiteral("m_documents"))->model()->columnCount(), 12);
        // The date fields span the device's documents once the result came.
        auto *from = window.findChild<QDateEdit *>(QStringLiteral("m_dateFrom"));
        auto *to = window.findChild<QDateEdit *>(QStringLiteral("m_dateTo"));
        QCOMPARE(from->date(), QDate(2024, 2, 28));
        QCOMPARE(to->date(), QDate(2024, 3, 4));
        // The last minute of the day, so that documents late on the last date stay inside the
        // range.
        QCOMPARE(window.findChild<QTimeEdit *>(QStringLiteral("m_timeTo"))->time(), QTime(23, 59));
        QCOMPARE(window.m_docRanges.minNumber, 1);
        QCOMPARE(window.m_docRanges.maxNumber, 17);
        QCOMPARE(window.m_docRanges.maxFiscal, 106);
        // The request to reset the dates is used up once the first result has set them; left
        // standing, it would let a later result overwrite dates the user chose.
        QVERIFY(!window.m_resetFilterDates);
        QVERIFY(window.m_docLoaded);
        QVERIFY(window.findChild<QWidget *>(QStringLiteral("m_filterframe"))->isEnabled());
        // Compared as absolute paths, because SQLite reports the full path of the file.
        QCOMPARE(connectedFile(), QFileInfo(folder + QStringLiteral("/documents.db")).absoluteFilePath());
        saveArtefact(&window, QStringLiteral("fixture"));
        QCOMPARE(mwtest::sha256(folder + QStringLiteral("/documents.db")), hash);
    }

    // A, then B chosen (A closes), B opened, back to A.
    void switchesBetweenDevices()
    {
        const QString a = device(QStringLiteral("switch-a"));
        const QString b = device(QStringLiteral("switch-b"));
        QVERIFY(mwtest::writeSmallFixture(a));
        QVector<testkit::IndexDocument> docs = mwtest::smallDocuments().mid(0, 3);
        // Gives B a card form with another name than A's, so that entries left over from A would
        // show in the list further down.
        docs[2].payments = {{2, QStringLiteral("KARTA VISA")}};
        QVERIFY(testkit::writeDocumentIndex(b, docs));
        MainWindow window;
        window.setupViews();
        auto *devices = window.findChild<QTableWidget *>(QStringLiteral("m_devices"));
        QVERIFY(mwtest::openDevice(window, row(QStringLiteral("AAA0000001"), a)));
        // Only adds the row. A stays open until the selection moves.
        mwtest::addDeviceRow(devices, row(QStringLiteral("BBB0000002"), b));

        // Moving to another row closes the open device at once and opens nothing: path and rows
        // are gone and the label says so, while the table keeps its 12 columns.
        devices->setCurrentCell(1, 0);
        QVERIFY(window.m_devicePath.isEmpty());
        QCOMPARE(mwtest::documentsModel(window)->rowCount(), 0);
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("m_uniq"))->text(), QStringLiteral("Nie załadowano"));
        QCOMPARE(window.findChild<QTableView *>(QStringLiteral("m_documents"))->model()->columnCount(), 12);

        // Opens the device of the selected row. Its documents come asynchronously, so the model
        // may be read only after waitForDocuments().
        window.changeDevice();
        QVERIFY(mwtest::waitForDocuments(window));
        QCOMPARE(mwtest::documentsModel(window)->rowCount(), 3);
        QCOMPARE(connectedFile(), QFileInfo(b + QStringLiteral("/documents.db")).absoluteFilePath());
        auto *payforms = window.findChild<CheckableCombo *>(QStringLiteral("m_payforms"));
        // Exactly B's forms: "KARTA" from A must be gone, not merely joined by "KARTA VISA".
        QCOMPARE(comboTexts(payforms), (QStringList {QStringLiteral("GOTÓWKA"), QStringLiteral("KARTA VISA")}));

        // The same path back: selecting A closes B, and changeDevice() opens A with its full list.
        devices->setCurrentCell(0, 0);
        window.changeDevice();
        QVERIFY(mwtest::waitForDocuments(window));
        QCOMPARE(mwtest::documentsModel(window)->rowCount(), mwtest::smallDocuments().size());
        QCOMPARE(connectedFile(), QFileInfo(a + QStringLiteral("/documents.db")).absoluteFilePath());

        // Opening the open device again reruns its query on the same file.
        window.changeDevice();
        QVERIFY(mwtest::waitForDocuments(window));
        QCOMPARE(window.m_dbFolder, a);
    }

    void unloadEmptiesTheLists()
    {
        const QString folder = device(QStringLiteral("unload"));
        QVERIFY(mwtest::writeSmallFixture(folder));
        MainWindow window;
        window.setupViews();
        QVERIFY(mwtest::openDevice(window, row(QStringLiteral("ABC0000001"), folder)));
        // Called directly, without a change of selection, so this covers the closing alone.
        window.unloadDevice();
        QVERIFY(window.m_devicePath.isEmpty());
        QVERIFY(!window.m_docLoaded);
        QVERIFY(window.m_docPreparing);
        // The unique number outlives the unloading while the path is cleared, so the path, not the
        // number, tells whether a device is open.
        QCOMPARE(window.m_deviceUniq, QStringLiteral("ABC0000001"));
        QCOMPARE(mwtest::documentsModel(window)->rowCount(), 0);
        QCOMPARE(window.findChild<QTableView *>(QStringLiteral("m_documents"))->model()->columnCount(), 12);
        // The shared connection has to let go of the file, not just the window's list.
        QVERIFY(!r7guitest::kelApp()->openUniqueConnection().isOpen());
        QVERIFY(!window.findChild<QLabel *>(QStringLiteral("m_countWarning"))->isVisible());
    }

    // A device whose file cannot serve the list: the database-error dialog
    // with SQLite's text, an empty list, no crash.
    void brokenFilesAreReported_data()
    {
        // "kind" chooses what is written to the file and also ends the folder name, so the two
        // rows do not share a file.
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("not a database") << QByteArray("garbage") << QStringLiteral("file is not a database");
        QTest::newRow("no documents table") << QByteArray("empty") << QStringLiteral("no such table: documents");
    }

    void brokenFilesAreReported()
    {
        QFETCH(QByteArray, kind);
        QFETCH(QString, message);
        const QString folder = device(QStringLiteral("broken-") + QString::fromLatin1(kind));
        QFile file(folder + QStringLiteral("/documents.db"));
        // Opening for writing creates the file, so the "empty" kind starts from a file of zero
        // bytes, which SQLite takes as a new database.
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 4096 bytes of 'x' lack the header SQLite looks for, which gives "file is not a
        // database".
        if (kind == "garbage")
            file.write(QByteArray(4096, 'x'));
        file.close();
        // A valid database with a payment form table but no documents table, so the failure comes
        // from the documents query. The file is closed above before SQLite writes to it.
        if (kind == "empty")
            mwtest::sqliteText(file.fileName(), QStringLiteral("CREATE TABLE payforms (id INTEGER, paytype INTEGER, payname TEXT);\n"));
        QString shown;
        // Set up before the device is opened, because the dialog appears during the opening and
        // has to be answered there. The text is copied out before reject(), as the dialog may not
        // outlive its answer.
        prompts().answerDialog([&shown](QDialog &dialog) {
            // Read as a property by name, so the test does not depend on the class of the text
            // widget.
            shown = dialog.findChild<QWidget *>(QStringLiteral("m_errText"))->property("plainText").toString();
            dialog.reject();
        });
        MainWindow window;
        window.setupViews();
        // Opening still counts as done with a broken file: the error goes to the dialog and the
        // list stays empty.
        QVERIFY(mwtest::openDevice(window, row(QStringLiteral("BRK0000001"), folder)));
        QVERIFY2(shown.contains(message), qPrintable(shown));
        QVERIFY(shown.contains(QStringLiteral("Komunikat bazy danych")));
        QCOMPARE(mwtest::documentsModel(window)->rowCount(), 0);
    }

    void deviceIsFiscal_data()
    {
        QTest::addColumn<QVector<int>>("types");
        QTest::addColumn<bool>("fiscal");
        QTest::newRow("no type 1") << QVector<int> {258, 256} << false;
        // Type 1 comes second here, so looking at the first document alone would not be enough.
        QTest::newRow("one type 1") << QVector<int> {258, 1} << true;
        QTest::newRow("empty database") << QVector<int>() << false;
    }

    void deviceIsFiscal()
    {
        QFETCH(QVector<int>, types);
        QFETCH(bool, fiscal);
        // The data tag makes the folder name, so each row writes a fresh file.
        const QString folder = device(QStringLiteral("fiscal-%1").arg(QTest::currentDataTag()));
        QVector<testkit::IndexDocument> docs;
        for (int type : types) {
            testkit::IndexDocument d;
            // The size before the append plus one: the ids run 1, 2 and so on, and the file paths
            // f1, f2 follow them.
            d.docid = docs.size() + 1;
            d.filepath = QStringLiteral("f%1").arg(d.docid);
            d.doctype = type;
            d.docdate = QStringLiteral("2024-03-01 10:00:00");
            docs << d;
        }
        // Also called with no documents at all; the empty row needs a file that exists but has
        // nothing in it.
        QVERIFY(testkit::writeDocumentIndex(folder, docs));
        MainWindow window;
        window.setupViews();
        // The path is set by hand and the device is not opened, so the check has to find the file
        // from the path alone.
        window.m_devicePath = folder;
        QCOMPARE(window.checkDeviceIsFiscal(), fiscal);
    }

    void deviceIsFiscalFailsOnABrokenFile()
    {
        const QString folder = device(QStringLiteral("fiscal-broken"));
        QFile file(folder + QStringLiteral("/documents.db"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'y'));
        file.close();
        // Accepts whatever text the failure logs, since only the result matters here.
        messages().expect(QRegularExpression(QStringLiteral(".*")));
        MainWindow window;
        window.setupViews();
        window.m_devicePath = folder;
        // An unreadable file gives false, the same answer as a file without a type 1 document.
        QVERIFY(!window.checkDeviceIsFiscal());
        messages().takeUnexpected();
    }

    // The journal store's own (empty) file opens as well.
    void fileOfTheJournalStore()
    {
        const QString folder = device(QStringLiteral("protmem"));
        {
            // The inner block ends the store's life before the window opens the same file, so the
            // two do not hold it together.
            R7ProtMem store;
            store.SetPath(folder);
            QVERIFY(store.OpenDB());
        }
        MainWindow window;
        window.setupViews();
        QVERIFY(mwtest::openDevice(window, row(QStringLiteral("PRM0000001"), folder)));
        // No answer to a dialog is prepared here: the store's file has what the list needs, and
        // just no documents.
        QCOMPARE(mwtest::documentsModel(window)->rowCount(), 0);
    }
};

R7_KELAPP_TEST_MAIN(OpenDeviceTest)
#include "tst_opendevice.moc"
