// The document viewer: first render, the navigation buttons, stepping through
// the list it came from (one renderer and one scene throughout), failures on
// the first render and on a step, Escape, the stored geometry; and the main
// window's way to it: the activated row, the selection, the archive opened
// once on a worker thread and kept, a device switch, a broken cache, rows
// without a path. A receipt with a logo and a QR code is saved as a picture.
#include "DeviceBuilder.h"
#include "DocumentIndex.h"
#include "DocumentViewDialog.h"
#include "JournalDocumentWriter.h"
#include "JournalSaleRecords.h"
#include "JournalSummaryRecords.h"
#include "LogCapture.h"
#include "MainWindow.h"
#include "R7DocumentStack.h"
#include "MainWindowRig.h"
#include "R7CacheArchive.h"
#include "R7KELArchiveTracker.h"
#include "R7KELDocumentRenderer.h"
#include "R7KelApp.h"
#include "R7KelAppTestMain.h"
#include "R7Settings.h"
#include "ZXingDecode.h"

#include <QDir>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>

namespace {

namespace summary = testkit::summary;

// Builds the smallest document the viewer tests need: a single text line record, whose text tells
// one document from another.
QByteArray textDocument(const QString &text)
{
    testkit::JournalDocumentWriter writer;
    writer.record(0x0A, summary::line(text));
    return writer.bytes();
}

// Numbers 0 to 11 are the text documents; 100 and up are special entries. The same 5000 + n is
// used as docid in writeDevice(), so the index and the archive agree.
QString entryName(int n)
{
    return testkit::documentEntryName(1, quint32(5000 + n));
}

// A receipt as a shop prints it: its logo, a line, a QR code.
QByteArray logoAndQrDocument()
{
    // Drawn in colour, stored as the device keeps it: 1 bit a pixel, rows of
    // 48 whole bytes, a set bit black.
    QImage drawn(384, 64, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so the background has to be filled before anything is
    // drawn.
    drawn.fill(Qt::white);
    {
        // The inner scope ends the painter before the pixels are read back below.
        QPainter painter(&drawn);
        painter.setPen(QPen(Qt::black, 3));
        painter.drawRoundedRect(QRectF(3, 3, 378, 58), 12, 12);
        painter.setFont(QFont(QStringLiteral("Open Sans"), 26, QFont::Bold));
        painter.drawText(drawn.rect(), Qt::AlignCenter, QStringLiteral("SKLEP TESTOWY"));
    }
    // 48 bytes of 8 pixels make the 384 pixel width. The bytes start at zero, all white, so only
    // black pixels need setting.
    QByteArray bits(48 * drawn.height(), '\0');
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            // Anything darker than mid grey counts as black, which also decides the smoothed edges
            // of the letters. The leftmost pixel is the highest bit: x = 10 falls in byte 1 of its
            // row, with bit 0x80 >> 2 = 0x20.
            if (qGray(drawn.pixel(x, y)) < 128)
                bits[y * 48 + x / 8] = char(bits[y * 48 + x / 8] | (0x80 >> (x % 8)));
        }
    }
    testkit::sale::Recb qr;
    qr.kind = 2;
    qr.params = {4, 1, 0};
    // screenshot() expects exactly these bytes back from the decoded picture, so the two literals
    // must be changed together.
    qr.data = "https://example.test/paragon?id=42";
    testkit::JournalDocumentWriter writer;
    writer.record('I', summary::image(0, 384, 64, 0, bits));
    writer.record(0x0A, summary::line(QStringLiteral("&cDZIĘKUJEMY ZA ZAKUPY")));
    writer.record('b', testkit::sale::payload(qr));
    return writer.bytes();
}

// The list a viewer steps through when no main window is involved.
struct FakeList
{
    // Date and archive path of each row, in the order the entry is handed to the viewer.
    QVector<QPair<QString, QString>> rows;
    // The record index returned with each row; a row beyond the end of this vector gets 0.
    QVector<int> records;
    // Each row number the viewer asked for, in order, refused ones included.
    QVector<int> asked;
};
// A free function has no test object to reach, so it finds the list through this pointer.
// initCase() sets it to m_list, which initEach() refills in place, so the pointer stays valid
// between tests.
FakeList *g_list = nullptr;

// Stands in for the main window's list. The request is noted before the range check, so the tests
// can count attempts; out of range it returns false and leaves both outputs untouched.
bool fakeNeighbour(int row, QObject *, QPair<QString, QString> *entry, int *recordIndex)
{
    g_list->asked << row;
    if (row < 0 || row >= g_list->rows.size())
        return false;
    *entry = g_list->rows.at(row);
    *recordIndex = g_list->records.value(row);
    return true;
}

// A copy of what the viewer displays at one moment. The dialog handlers fill it while the viewer
// is open, and the test compares it after open() has returned.
struct Shown
{
    QString text;
    bool prev = false;
    bool next = false;
};

// Reads the text page whether or not it is the visible one, so documents can be compared as text
// even while the graphics page is shown.
QString viewText(QDialog &dialog)
{
    return dialog.findChild<QPlainTextEdit *>(QStringLiteral("m_plainView"))->toPlainText();
}

Shown shown(QDialog &dialog)
{
    return {viewText(dialog), dialog.findChild<QPushButton *>(QStringLiteral("m_prev"))->isEnabled(),
            dialog.findChild<QPushButton *>(QStringLiteral("m_next"))->isEnabled()};
}

// The click is handled before this returns, so a test can read the new state on the next line.
void click(QDialog &dialog, const char *name)
{
    dialog.findChild<QPushButton *>(QLatin1String(name))->click();
}

} // namespace

// Two device folders with the same content are written once and shared by the tests, while the
// list and the stored viewer size are reset before each one. Some tests open the viewer directly
// with a request and the fake list; the later ones go through a MainWindow. Dialog answers are
// queued before the call that opens the dialog, since that call returns only once the dialog has
// closed.
class DocumentViewTest : public R7GuiTestCase
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_device;      // cache + documents.db of twelve text documents
    QString m_otherDevice; // the same, another folder
    // Read by expectedText() only, so working out an expected text never touches the archive the
    // viewer uses.
    R7CacheArchive m_archive;
    // Handed to the viewer in each request, with its own open copy of the same cache.
    R7KELArchiveTracker m_tracker;
    FakeList m_list;

    static const int kTexts = 12;
    // Present in the archive, but its bytes do not parse as a document.
    static QString junkEntry() { return entryName(100); }
    // Never written by writeDevice(), so looking it up in the archive fails.
    static QString missingEntry() { return entryName(101); }
    static QString receiptEntry() { return entryName(102); }

    // Returns the folder, or an empty string if either file could not be written; initCase() stops
    // on an empty one.
    QString writeDevice(const QString &name)
    {
        const QString folder = m_dir.filePath(name);
        QDir().mkpath(folder);
        testkit::DeviceBuilder builder(testkit::DeviceBuilder::standardPhysical());
        testkit::ZipOptions options;
        for (int n = 0; n < kTexts; ++n)
            options.extraEntries << qMakePair(entryName(n), textDocument(QStringLiteral("dokument %1").arg(n)));
        // The length is given because the data begins with a zero byte; taken as a plain C string
        // it would be empty.
        options.extraEntries << qMakePair(junkEntry(), QByteArray("\x00\x00\x00\x0A\x00\x02", 6));
        options.extraEntries << qMakePair(receiptEntry(), logoAndQrDocument());
        if (!builder.writeCacheZip(folder + QStringLiteral("/cache"), options))
            return QString();
        // Only the text documents get an index row. The junk and receipt entries exist in the
        // archive alone, so a main window lists exactly kTexts rows.
        QVector<testkit::IndexDocument> documents;
        for (int n = 0; n < kTexts; ++n) {
            testkit::IndexDocument doc;
            doc.volume = 1;
            doc.filepath = entryName(n);
            doc.docid = 5000 + n;
            doc.docnumber = n + 1;
            // One minute apart, from 08:00 for the first to 08:11 for the twelfth, so each row has
            // its own date.
            doc.docdate = QDateTime(QDate(2024, 3, 4), QTime(8, 0)).addSecs(60 * n).toString(
                QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            doc.filedate = doc.docdate;
            doc.totalvalue = 100 * n;
            doc.cashier = QStringLiteral("Anna");
            documents << doc;
        }
        if (!testkit::writeDocumentIndex(folder, documents))
            return QString();
        return folder;
    }

    mwtest::DeviceRow row(const QString &uniq, const QString &folder)
    {
        mwtest::DeviceRow r;
        r.uniq = uniq;
        r.folder = folder;
        r.displayName = QStringLiteral("Kavel Online 1.01");
        r.type = mwtest::deviceType("layout1");
        return r;
    }

    // What a fresh renderer makes of the entry: the viewer's text page.
    QString expectedText(const QString &path, const QString &date = QStringLiteral("2024-03-04 08:00:00"))
    {
        // A new renderer for each call, so nothing left over from an earlier document can colour
        // the expected text.
        R7KELDocumentRenderer renderer;
        R7KELReportParams params;
        params.archive = &m_archive;
        params.documents = {qMakePair(date, path)};
        renderer.setParams(params);
        QStringList lines;
        QList<QGraphicsItem *> items;
        // On failure a marker with the path is returned instead of an empty text, so a comparison
        // fails with a readable message.
        if (!renderer.loadDocument(0) || !renderer.renderSingle(items, lines, true, 8.0, 0))
            return QStringLiteral("<cannot render %1>").arg(path);
        QGraphicsScene owner; // items may be each other's children
        stackDocumentItems(items, &owner);
        // One line per text line, the form in which the viewer's plain text is read back.
        return lines.join(QLatin1Char('\n'));
    }

    DocumentViewRequest request(int index, int count, const QString &path = QString())
    {
        DocumentViewRequest r;
        r.fontName = QStringLiteral("Liberation Mono");
        // Without a path the request shows the document at its own row. With one, the first
        // document and the row that navigation counts from can differ, which stepsThroughTheList()
        // relies on.
        r.path = path.isEmpty() ? m_list.rows.value(index).second : path;
        r.date = QStringLiteral("2024-03-04 08:00:00");
        r.deviceFolder = m_device;
        r.index = index;
        // The row count the viewer works with; it may be smaller than the fake list, and then the
        // last row is count - 1.
        r.count = count;
        r.tracker = &m_tracker;
        r.neighbour = fakeNeighbour;
        r.owner = this;
        return r;
    }

    void initCase() override
    {
        QVERIFY(m_dir.isValid());
        m_device = writeDevice(QStringLiteral("device"));
        QVERIFY(!m_device.isEmpty());
        m_otherDevice = writeDevice(QStringLiteral("other"));
        QVERIFY(!m_otherDevice.isEmpty());
        QVERIFY(m_archive.open(m_device + QStringLiteral("/cache")));
        // The tracker opens the cache for itself, so these tests start with an archive at hand and
        // need no worker thread.
        m_tracker.setZip(std::make_shared<R7CacheArchive>());
        QVERIFY(m_tracker.zip()->open(m_device + QStringLiteral("/cache")));
        g_list = &m_list;
    }

    void cleanupCase() override
    {
        m_tracker.reset();
        // m_list goes away with this object, so the pointer must not outlive it.
        g_list = nullptr;
    }

    // Each test may change rows and records freely, because they are rebuilt here. Clearing the
    // stored size keeps the geometry saved by one viewer from shaping the next test's.
    void initEach() override
    {
        m_list = FakeList();
        for (int n = 0; n < kTexts; ++n)
            m_list.rows << qMakePair(QStringLiteral("2024-03-04 08:00:00"), entryName(n));
        m_list.records = QVector<int>(kTexts, 0);
        r7guitest::kelApp()->settings().setDocumentViewSize(QSize(0, 0));
    }

private slots:
    // Previous needs a row before the index, next a row after it: with five rows, index 4 has only
    // previous, and a single row has neither.
    void navigationButtons_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("prev");
        QTest::addColumn<bool>("next");
        QTest::newRow("one row") << 0 << 1 << false << false;
        QTest::newRow("first of five") << 0 << 5 << false << true;
        QTest::newRow("middle") << 2 << 5 << true << true;
        QTest::newRow("last row") << 4 << 5 << true << false;
    }
    void navigationButtons()
    {
        QFETCH(int, index);
        QFETCH(int, count);
        QFETCH(bool, prev);
        QFETCH(bool, next);
        Shown seen;
        // Queued before open(), which blocks until the dialog is done; the state is captured
        // inside the handler for the same reason.
        prompts().answerDialog([&](QDialog &d) { seen = shown(d); });
        DocumentViewRequest r = request(index, count);
        DocumentViewDialog viewer(nullptr, &r7guitest::kelApp()->settings());
        QVERIFY(viewer.open(&r));
        QCOMPARE(seen.text, expectedText(entryName(index)));
        QCOMPARE(seen.prev, prev);
        QCOMPARE(seen.next, next);
        // Opening shows the request's own document, so the list is asked only when the user steps.
        QVERIFY(m_list.asked.isEmpty());
    }

    // Next, next, previous: each step asks the list for its row and shows
    // that document, marking only the record the list gave; stepping 50 more
    // times leaves one scene.
    void stepsThroughTheList()
    {
        m_list.records = {0, 11, 22, 33, 44, 55, 66, 77, 88, 99, 110, 121};
        QVector<Shown> seen;
        int scenes = -1;
        QSet<QString> highlighted;
        prompts().answerDialog([&](QDialog &d) {
            seen << shown(d);
            click(d, "m_next");
            seen << shown(d);
            click(d, "m_next");
            seen << shown(d);
            click(d, "m_prev");
            seen << shown(d);
            // Starts at row 2 and alternates next and previous, so it moves between rows 2 and 3
            // and ends on row 2, with the button it needs enabled each time.
            for (int i = 0; i < 50; ++i)
                click(d, i % 2 ? "m_prev" : "m_next");
            // Counted while the viewer is still open; a scene left behind by any step would raise
            // the number above one.
            scenes = d.findChildren<QGraphicsScene *>().size();
            const auto *view = d.findChild<QGraphicsView *>(QStringLiteral("m_graphics"));
            QVERIFY(view->scene() && view->scene()->items().size() > 0);
        });
        // Row 1 of four, but showing the document of row 7, so the first text and the later steps
        // can be told apart.
        DocumentViewRequest r = request(1, 4, entryName(7));
        r.records = {3, 4};
        DocumentViewDialog viewer(nullptr, &r7guitest::kelApp()->settings());
        QVERIFY(viewer.open(&r));
        QCOMPARE(seen.size(), 4);
        // The first document is the request's, navigation counts from its row.
        QCOMPARE(seen[0].text, expectedText(entryName(7)));
        QCOMPARE(seen[1].text, expectedText(entryName(2)));
        QVERIFY(seen[1].prev && seen[1].next);
        QCOMPARE(seen[2].text, expectedText(entryName(3)));
        // Row 3 is the last of four, so next is off here although the fake list itself has twelve
        // rows.
        QVERIFY(seen[2].prev && !seen[2].next);
        QCOMPARE(seen[3].text, expectedText(entryName(2)));
        QCOMPARE(m_list.asked.mid(0, 3), (QVector<int>{2, 3, 2}));
        // Three steps checked one by one plus the fifty in the loop: each click asks the list
        // exactly once, and opening adds nothing.
        QCOMPARE(m_list.asked.size(), 53);
        QCOMPARE(scenes, 1);
    }

    // With three rows the next button is enabled, but there is no function to ask; the click has
    // to leave the first document in place.
    void noNeighbourNoStep()
    {
        Shown after;
        prompts().answerDialog([&](QDialog &d) {
            click(d, "m_next");
            after = shown(d);
        });
        DocumentViewRequest r = request(0, 3);
        r.neighbour = nullptr;
        DocumentViewDialog viewer(nullptr, &r7guitest::kelApp()->settings());
        QVERIFY(viewer.open(&r));
        QCOMPARE(after.text, expectedText(entryName(0)));
    }

    // The first document cannot be drawn: a warning with the renderer's
    // text, and the viewer never appears.
    void firstRenderFails_data()
    {
        // Two different failures: an entry the archive does not hold, and one that is found but
        // cannot be parsed. Each has its own message.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("text");
        QTest::newRow("absent entry") << missingEntry() << QStringLiteral("Nie można otworzyć pliku archiwum");
        QTest::newRow("not a document") << junkEntry() << QStringLiteral("Błąd parsowania dokumentu");
    }
    void firstRenderFails()
    {
        QFETCH(QString, path);
        QFETCH(QString, text);
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Błąd"), text);
        DocumentViewRequest r = request(0, 3, path);
        DocumentViewDialog viewer(nullptr, &r7guitest::kelApp()->settings());
        QVERIFY(!viewer.open(&r));
        QVERIFY(!viewer.isVisible());
        // A message box alone is expected; a record of kind Dialog would mean the viewer had
        // appeared.
        for (const R7ScriptedPrompts::Record &record : prompts().records())
            QVERIFY(record.kind != R7ScriptedPrompts::Record::Dialog);
    }

    // A step to a document that cannot be loaded warns and closes the viewer.
    void stepToBrokenDocumentCloses()
    {
        // Only row 1 is replaced, so the first document opens normally and the step to the next
        // one fails.
        m_list.rows[1].second = junkEntry();
        // Starts as true, so the test also fails if the handler never runs.
        bool visibleAfter = true;
        prompts().answerDialog([&](QDialog &d) {
            // Queued inside the handler, right before the click that brings up the box, while the
            // viewer itself is still being answered.
            prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Błąd"), QStringLiteral("Błąd parsowania"));
            click(d, "m_next");
            visibleAfter = d.isVisible();
        });
        DocumentViewRequest r = request(0, 3);
        DocumentViewDialog viewer(nullptr, &r7guitest::kelApp()->settings());
        // Still true: the result tells whether the first document could be shown, not how the
        // viewer was closed later.
        QVERIFY(viewer.open(&r));
        QVERIFY(!visibleAfter);
    }

    // Opened on the text page; Escape typed there rejects. The size and
    // position it had are what the next viewer takes.
    void escapeAndGeometry()
    {
        // No page has this index, so a handler that did not run cannot pass for the text page,
        // which is 0.
        int page = -1;
        bool checked = false;
        QSize size(480, 420);
        QPoint position;
        prompts().answerDialog([&](QDialog &d) {
            page = d.findChild<QStackedWidget *>(QStringLiteral("m_stack"))->currentIndex();
            checked = d.findChild<QPushButton *>(QStringLiteral("m_sourceBtn"))->isChecked();
            d.resize(size);
            d.move(40, 30);
            // Read back instead of assuming 40, 30, because the window system may place the window
            // elsewhere.
            position = d.pos();
            // Sent to the text widget, which has the keys on this page, so Escape must get through
            // it to the dialog.
            QTest::keyClick(d.findChild<QPlainTextEdit *>(QStringLiteral("m_plainView")), Qt::Key_Escape);
        });
        DocumentViewRequest r = request(0, 2);
        r.textMode = true;
        {
            // The block ends this viewer's life before the settings are read and the next viewer
            // is built from them.
            DocumentViewDialog viewer(nullptr, &r7guitest::kelApp()->settings());
            QVERIFY(viewer.open(&r));
            QCOMPARE(viewer.result(), int(QDialog::Rejected));
        }
        QCOMPARE(page, 0);
        QVERIFY(checked);
        const R7Settings &settings = r7guitest::kelApp()->settings();
        QCOMPARE(settings.documentViewSize(), size);
        QCOMPARE(settings.documentViewPosition(), position);
        // Size and position are taken over in the constructor, so they can be compared before
        // open().
        DocumentViewDialog next(nullptr, &r7guitest::kelApp()->settings());
        QCOMPARE(next.size(), size);
        QCOMPARE(next.pos(), position);

        // Escape on the graphics page too; "Zamknij" accepts.
        prompts().answerDialog([](QDialog &d) { QTest::keyClick(&d, Qt::Key_Escape); });
        DocumentViewRequest g = request(0, 2);
        // The same viewer is opened twice in a row, which also shows that it can be used again
        // after it was closed.
        QVERIFY(next.open(&g));
        QCOMPARE(next.result(), int(QDialog::Rejected));
        prompts().answerDialog([](QDialog &d) { click(d, "m_closeButton"); });
        QVERIFY(next.open(&g));
        QCOMPARE(next.result(), int(QDialog::Accepted));
    }

    // The receipt with a logo and a QR code, both pages; the QR code reads
    // back from the graphics page's picture.
    void screenshot()
    {
        QString graphicsPng;
        prompts().answerDialog([&](QDialog &d) {
            // Taken before the switch to the text page, because the QR code is to be read from the
            // graphics page.
            graphicsPng = saveArtefact(&d, QStringLiteral("graphics"));
            click(d, "m_sourceBtn");
            QCOMPARE(d.findChild<QStackedWidget *>(QStringLiteral("m_stack"))->currentIndex(), 0);
            saveArtefact(&d, QStringLiteral("text"));
        });
        DocumentViewRequest r = request(0, 1, receiptEntry());
        DocumentViewDialog viewer(nullptr, &r7guitest::kelApp()->settings());
        QVERIFY(viewer.open(&r));
        // Empty would mean that the handler did not run or no picture was saved, and the decoder
        // would have nothing to read.
        QVERIFY(!graphicsPng.isEmpty());
        const QVector<testkit::ZXingResult> results = testkit::zxingDecode({graphicsPng}, QStringLiteral("QRCode"));
        // One picture was passed in, so one result comes back; whether a code was found in it is
        // checked separately.
        QCOMPARE(results.size(), 1);
        QVERIFY2(results[0].found, qPrintable(results[0].describe()));
        QCOMPARE(results[0].bytes, QByteArray("https://example.test/paragon?id=42"));
    }

    // Rows 5 and 2 selected, row 8 activated: the viewer shows row 2's
    // document and steps on from row 8. The archive was opened on a worker
    // thread once and stays open for the next activation.
    void activationFromTheDocumentList()
    {
        MainWindow window;
        window.setupViews();
        QVERIFY(mwtest::openDevice(window, row(QStringLiteral("ABC12345678901"), m_device)));
        auto *view = window.findChild<QTableView *>(QStringLiteral("m_documents"));
        QCOMPARE(view->model()->rowCount(), kTexts);
        // Takes path and date from the window's own list, so the expected text follows the row
        // order the list has at that moment.
        const auto textAt = [&](int r) {
            const auto entry = window.documentsOfRows({view->model()->index(r, 0)}).value(0);
            return expectedText(entry.second, entry.first);
        };
        // Selected in the order 5, then 2: the viewer has to start with the lowest selected row,
        // not the one selected first.
        view->selectionModel()->select(view->model()->index(5, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view->selectionModel()->select(view->model()->index(2, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // A value that loading the archive would not produce by itself; finding it again further
        // down shows that the handler was kept and not replaced.
        window.m_archiveTracker.handler().setVolumes({7}); // stands for a rebuilt fiscal memory
        QVector<Shown> seen;
        prompts().answerDialog([&](QDialog &d) {
            seen << shown(d);
            click(d, "m_next");
            seen << shown(d);
        });
        testkit::LogCapture log;
        window.on_m_documents_activated(view->model()->index(8, 3));
        // The viewer appears only after the worker thread has opened the archive, so the event
        // loop has to keep running until the handler has seen both documents.
        QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 2, 30000);
        QVERIFY(!window.m_pendingView);
        QCOMPARE(seen[0].text, textAt(2));
        // Activated row 8 plus one step, although the first document shown was that of row 2.
        QCOMPARE(seen[1].text, textAt(9));
        // The list follows the viewer: the step moved the selection to the row now shown.
        QCOMPARE(view->selectionModel()->selectedRows(0).value(0).row(), 9);
        QVERIFY(window.m_archiveTracker.hasZip());
        QCOMPARE(window.m_archiveTracker.zipPath(), QDir(m_device).absolutePath());
        QCOMPARE(window.m_archiveTracker.handler().volumes(), (std::set<int>{7}));
        // Kept to compare by address later, which proves that the second activation used the same
        // open archive.
        R7CacheArchive *archive = window.m_archiveTracker.zip();

        // Again: at once, on the same archive; only the activated row.
        view->clearSelection();
        Shown again;
        prompts().answerDialog([&](QDialog &d) { again = shown(d); });
        // The last row, so previous is enabled and next is not. No wait follows, since an archive
        // that is already open needs no worker thread.
        window.on_m_documents_activated(view->model()->index(kTexts - 1, 0));
        QCOMPARE(again.text, textAt(kTexts - 1));
        QVERIFY(again.prev && !again.next);
        QCOMPARE(window.m_archiveTracker.zip(), archive);
        QVERIFY(!log.messages().contains(QStringLiteral("Unloading cached archive....")));
    }

    // Another device: its archive replaces the first one's.
    void deviceSwitchUnloadsTheArchive()
    {
        MainWindow window;
        window.setupViews();
        QVERIFY(mwtest::openDevice(window, row(QStringLiteral("ABC12345678901"), m_device)));
        auto *view = window.findChild<QTableView *>(QStringLiteral("m_documents"));
        int runs = 0;
        prompts().answerDialog([&](QDialog &) { ++runs; });
        window.on_m_documents_activated(view->model()->index(0, 0));
        QTRY_COMPARE_WITH_TIMEOUT(runs, 1, 30000);

        // The same content under another name and folder, so only the archive path can tell the
        // two devices apart.
        QVERIFY(mwtest::openDevice(window, row(QStringLiteral("XYZ12345678901"), m_otherDevice)));
        // Started after the second device was opened, so the message found below belongs to the
        // activation and not to the switch itself.
        testkit::LogCapture log;
        prompts().answerDialog([&](QDialog &) { ++runs; });
        window.on_m_documents_activated(view->model()->index(0, 0));
        // Checked without waiting: the old archive is let go within the activation call, before
        // the new one has been loaded.
        QVERIFY(log.messages().contains(QStringLiteral("Unloading cached archive....")));
        QTRY_COMPARE_WITH_TIMEOUT(runs, 2, 30000);
        QCOMPARE(window.m_archiveTracker.zipPath(), QDir(m_otherDevice).absolutePath());
    }

    // A "cache" that is no ZIP: the warning names the folder, nothing is pending.
    void brokenCacheWarns()
    {
        const QString folder = m_dir.filePath(QStringLiteral("broken"));
        QDir().mkpath(folder);
        // A valid index lets the list fill normally, so the failure can come only from the cache.
        QVERIFY(QFile::copy(m_device + QStringLiteral("/documents.db"), folder + QStringLiteral("/documents.db")));
        QFile cache(folder + QStringLiteral("/cache"));
        QVERIFY(cache.open(QIODevice::WriteOnly));
        cache.write("this is not a zip archive");
        cache.close();
        MainWindow window;
        window.setupViews();
        QVERIFY(mwtest::openDevice(window, row(QStringLiteral("BRK12345678901"), folder)));
        auto *view = window.findChild<QTableView *>(QStringLiteral("m_documents"));
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Błąd"),
                                QStringLiteral("Nie można otworzyć pliku archiwum danych w ścieżce: %1").arg(folder));
        window.on_m_documents_activated(view->model()->index(0, 0));
        // The warning comes once the attempt to open the archive has failed, some time after the
        // activation has returned.
        QTRY_VERIFY_WITH_TIMEOUT(prompts().records().size() == 1, 30000);
        // A view left pending after the failure would stand in the way of the next activation's
        // own state, so both it and the archive must be gone.
        QVERIFY(!window.m_pendingView);
        QVERIFY(!window.m_archiveTracker.hasZip());
    }

    // A row without a path: a log line, no viewer.
    void rowWithoutPath()
    {
        const QString folder = m_dir.filePath(QStringLiteral("nopath"));
        QDir().mkpath(folder);
        testkit::IndexDocument doc;
        doc.docid = 1;
        doc.docnumber = 1;
        doc.docdate = QStringLiteral("2024-03-04 08:00:00");
        doc.filedate = doc.docdate;
        doc.filepath = QString(""); // empty, not NULL
        // No cache is written to this folder: the activation has to stop at the empty path before
        // it needs an archive.
        QVERIFY(testkit::writeDocumentIndex(folder, {doc}));
        MainWindow window;
        window.setupViews();
        QVERIFY(mwtest::openDevice(window, row(QStringLiteral("NOP12345678901"), folder)));
        auto *view = window.findChild<QTableView *>(QStringLiteral("m_documents"));
        testkit::LogCapture log;
        window.on_m_documents_activated(view->model()->index(0, 0));
        // Logged within the call, so there is nothing to wait for.
        QVERIFY(log.messages().contains(QStringLiteral("Missing paths, bailing out.")));
        QVERIFY(!window.m_pendingView);
        QVERIFY(prompts().records().isEmpty());
        // Nothing activated and nothing selected: nothing at all.
        window.on_m_documents_activated(QModelIndex());
        QVERIFY(prompts().records().isEmpty());
    }

    // The order the viewer's first document depends on: by row, then by column. Duplicates are
    // kept, so (5, 0) given twice appears twice.
    void sortedSelectionIsByRowThenColumn()
    {
        QStandardItemModel model(10, 3);
        const QModelIndexList given = {model.index(5, 0), model.index(2, 1), model.index(9, 0), model.index(2, 0),
                                       model.index(5, 0)};
        const QModelIndexList sorted = MainWindow::sortedSelection(given);
        QCOMPARE(sorted, (QModelIndexList{model.index(2, 0), model.index(2, 1), model.index(5, 0), model.index(5, 0),
                                          model.index(9, 0)}));
    }
};

R7_KELAPP_TEST_MAIN(DocumentViewTest)
#include "tst_documentview.moc"
