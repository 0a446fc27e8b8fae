// The main window's print actions and listings on an opened device: the
// viewer from the sale list (the first document's selected lines marked,
// stepping line by line), the copy of the chosen sale lines the sale-lines
// report reads, "Zestawienie dokumentów" (sorted rows, the cells as a
// spreadsheet reads them with python's csv module, the report folder, a
// cancelled chooser, a write failure that keeps the old file); document
// prints in row order with the marked record sets (poppler: title, text),
// the choices of the output-format dialog, the sale-lines report on its copy
// while the list changes, the journal reports (titles, the documents against
// the sqlite3 tool, volume 10 after volume 2), the work mode of a print, the
// preview, and the context menus.
#include "ConfigReportFixtures.h"
#include "PrintRig.h"
#include "SaleRig.h"

#include "MainWindow.h"
#include "R7GuiTest.h"
#include "R7KelApp.h"
#include "R7KelAppTestMain.h"
#include "R7ListColumns.h"
#include "R7Settings.h"
#include "R7StringFormatter.h"
#include "SaleLinesReport.h"

#include "Files.h"
#include "LogCapture.h"
#include "PdfTools.h"
#include "Process.h"

#include <QAbstractButton>
#include <QAbstractProxyModel>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QRegularExpression>
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextEdit>

#include <csignal>

#include <sys/resource.h>

namespace {

// Views are looked up by object name among the window's descendants, so these tests depend on the
// names given in the form. The name must exist: findChild gives null for an unknown one, and the
// callers use the result directly.
QTableView *viewOf(MainWindow &window, const char *name)
{
    return window.findChild<QTableView *>(QLatin1String(name));
}

// The view rows whose source row has the given value in the column.
QVector<int> rowsWhere(QTableView *view, int column, const QVariant &value)
{
    // Rows are collected in ascending view order, so first() is the topmost match. The tests rely
    // on this when they compare first.at(0) with second.first() to learn which document comes
    // first in the list.
    QVector<int> rows;
    // The view's model must be a proxy; with a plain model the cast gives null and mapToSource
    // below would crash.
    const auto *proxy = qobject_cast<const QAbstractProxyModel *>(view->model());
    for (int r = 0; r < view->model()->rowCount(); ++r) {
        // Column numbers such as R7ListColumns::SaleFilePath belong to the source model, so the
        // view row is mapped first and the value is read there. The result still holds view rows,
        // which is what selecting needs.
        const QModelIndex source = proxy->mapToSource(view->model()->index(r, 0));
        if (source.model()->index(source.row(), column).data() == value)
            rows << r;
    }
    return rows;
}

// Replaces the selection with the given view rows, added in the order given. Tests pass them out
// of order on purpose, so that a print or export in list order shows that the window sorted them.
void select(QTableView *view, const QVector<int> &rows)
{
    // Without this the rows of an earlier selection would stay chosen, since the loop below just
    // adds to it.
    view->clearSelection();
    // The Rows flag widens column 0 to the whole row. selectedRows() reports a row when its full
    // width is selected, so selecting the single cell would look like no selection.
    for (int r : rows)
        view->selectionModel()->select(view->model()->index(r, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// An unreadable file gives a marker text instead of an empty array, so a comparison fails with a
// visible cause and a missing file is not taken for an empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Runs the Python checker with the kind of listing ("documents" or "sale") and the file. Exit code
// 0 gives an empty string; otherwise the script's output and error text come back, ready to be the
// failure message of a QVERIFY2.
QString checkCsv(const QString &form, const QString &file)
{
    const testkit::ProcessResult r = testkit::runProcess(
        QStringLiteral("python3"), {testkit::sourceDir() + QStringLiteral("/engine/tests/shell/check_csv.py"), form, file});
    return r.exitCode == 0 ? QString() : QString::fromUtf8(r.out + r.err);
}

// The ink of a word's box on a page drawn at dpi: pixels in "darkred"'s hue
// and neutral grey-to-black ones (anti-aliased edges included in both).
struct Ink
{
    int red = 0;
    int grey = 0;
};

// Counts the two kinds of ink inside a word's box. The box is in PDF points, 72 to the inch, while
// the page image has dpi pixels to the inch, so the box must be scaled with the dpi the page was
// drawn at.
Ink inkOf(const QImage &page, const QRectF &points, int dpi)
{
    // At 100 dpi the scale is about 1.389: a box from (72, 72) to (144, 90) points covers about
    // (100, 100) to (200, 125) pixels.
    const double scale = dpi / 72.0;
    // toAlignedRect rounds outwards so that edge pixels of the letters are kept, and the
    // intersection with the page keeps pixelColor within the image. A box wholly outside the page
    // becomes empty and counts nothing.
    const QRect box = QRectF(points.topLeft() * scale, points.bottomRight() * scale).toAlignedRect() & page.rect();
    Ink ink;
    // QRect's bottom() and right() are the last pixels inside the rectangle, hence <= in both
    // loops.
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = page.pixelColor(x, y);
            // A pixel whose darkest channel is still above 160 is paper or a faint edge: (255,
            // 200, 200) is skipped, while the edge pixel (197, 128, 128) goes on to the colour
            // tests.
            if (qMin(c.red(), qMin(c.green(), c.blue())) > 160)
                continue;
            // Red must lead both other channels by more than 40: dark red (139, 0, 0) leads by
            // 139, the edge pixel (197, 128, 128) by 69. Black and (128, 128, 128) lead by 0 and
            // fall to the grey branch. Other hues count as neither.
            if (c.red() - qMax(c.green(), c.blue()) > 40)
                ++ink.red;
            else if (qAbs(c.red() - c.green()) < 24 && qAbs(c.red() - c.blue()) < 24)
                ++ink.grey;
        }
    }
    return ink;
}

// The settings belong to the application and not to a window, so a report folder stored by one
// test would still be there in the next; initEach clears it.
R7Settings &settings()
{
    return r7guitest::kelApp()->settings();
}

} // namespace

// Drives a real MainWindow, made anew in each test, against device folders written once in
// initCase. The usual order is: open the device, select rows, queue the answers for the coming
// dialogs in prompts(), run the action by its slot name, wait for the worker, then compare
// window.lastReportParams and the written file. The devices are shared, so a test that damages a
// database must write a folder of its own, as failedSelectionStartsNothing does.
class PrintActionsTest : public R7GuiTestCase
{
    Q_OBJECT
private:
    // Holds the device folders for the whole run; QTemporaryDir deletes them when the test object
    // goes away.
    QTemporaryDir m_dir;
    // The printrig device most tests open. Its document n has the id 5000 + n and text lines
    // starting "Dn linia", which is how the tests recognise a document in a list or in a printed
    // file.
    QString m_device;
    QString m_journal;   // configuration documents in volumes 0, 1, 2 and 10
    QString m_nonFiscal; // the same without the fiscalisation
    QString m_workMode;  // a work-mode-3 volume with a numbered document

    // What the output-format dialog offered. It has to be filled while the dialog is open, because
    // isVisible() is false for the children of a hidden dialog.
    struct DialogSeen
    {
        bool noGraphics = false;
        bool csv = false;
    };

    // The output-format dialog answered with the format button (and the file
    // chooser with the file when one is given); seen gets what it offered.
    void answerFormat(const char *button, const QString &file, DialogSeen *seen = nullptr)
    {
        // The lambda runs later, when the dialog opens, so the name is copied now.
        // saleLinesReportReadsTheCopy passes constData() of a temporary array that is gone by
        // then.
        const QString name = QLatin1String(button);
        // The pointer seen is captured as it is, so the caller's DialogSeen must live until the
        // dialog has been answered.
        prompts().answerDialog([name, seen](QDialog &d) {
            // Visibility is read before the clicks below, as m_execute ends the dialog.
            if (seen)
                *seen = DialogSeen{d.findChild<QWidget *>(QStringLiteral("m_noGraphics"))->isVisible(),
                                   d.findChild<QWidget *>(QStringLiteral("m_formatCSV"))->isVisible()};
            // The format has to be chosen before m_execute is clicked, otherwise the report would
            // run with the dialog's preset format.
            d.findChild<QAbstractButton *>(name)->click();
            d.findChild<QAbstractButton *>(QStringLiteral("m_execute"))->click();
        });
        // A preview asks for no file name, so an empty file queues no chooser answer;
        // previewOpensThePdf uses this.
        if (!file.isEmpty())
            prompts().answerFile(file);
    }

    // Queues the answer to the closing message box. It has to be called before the action runs,
    // because the message comes up from the event loop while waitForDone is waiting.
    void expectDone()
    {
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Raport"), QStringLiteral("Raport gotowy."));
    }

    // Waits up to 120 seconds for the closing message. An error text starting with "Błąd" ends the
    // wait too, so a failed report does not use up the whole time. True therefore means that the
    // report has ended; whether it went well is for the checks that follow.
    bool waitForDone()
    {
        // qWaitFor keeps the event loop running, which the worker's results and the message box
        // need in order to arrive.
        return QTest::qWaitFor(
            [&] {
                // The whole record list is searched, so an earlier "Raport gotowy." would end the
                // wait at once. A test that prints twice must call prompts().clear() in between.
                for (const R7ScriptedPrompts::Record &r : prompts().records()) {
                    if (r.text == QLatin1String("Raport gotowy.") || r.text.startsWith(QLatin1String("Błąd")))
                        return true;
                }
                return false;
            },
            120000);
    }

    // (docdate, filepath) rows of the statement as the sqlite3 tool reads them.
    QList<QPair<QString, QString>> cliDocuments(const QString &folder, const QString &sql)
    {
        QList<QPair<QString, QString>> rows;
        // The list of column names sets the order of the values in a row, not the SELECT: the
        // statements here say "filepath,docdate" and still give docdate at 0 and filepath at 1,
        // the order of the pairs in lastReportParams.documents.
        const QJsonArray cli = mwtest::sqliteRows(folder + QStringLiteral("/documents.db"), sql, {},
                                                  {QStringLiteral("docdate"), QStringLiteral("filepath")});
        // The rows stay in the statement's order. The callers compare whole lists, so a wrong
        // ORDER BY in the window fails the test even when the set of documents is right.
        for (const QJsonValue &row : cli)
            rows << qMakePair(row.toArray().at(0).toString(), row.toArray().at(1).toString());
        return rows;
    }

    // The chosen sale rows as the fixture wrote them (not as the list shows
    // them): found by document and record index.
    QVector<R7SaleLineRow> fixtureLines(QTableView *sale, const QVector<int> &rows)
    {
        // Only the path and the record index are taken from the list, to identify the line; the
        // values come from the fixture. A list that shows a wrong price thus cannot hide the same
        // mistake in the report.
        const auto *proxy = qobject_cast<const QAbstractProxyModel *>(sale->model());
        const QVector<testkit::IndexDocument> docs = printrig::documents();
        QVector<R7SaleLineRow> out;
        // The result follows the order of rows, so callers pass view rows in the ascending order
        // the report is expected to use.
        for (int r : rows) {
            const QModelIndex source = proxy->mapToSource(sale->model()->index(r, 0));
            const QString path = source.model()->index(source.row(), R7ListColumns::SaleFilePath).data().toString();
            const int recidx = source.model()->index(source.row(), R7ListColumns::SaleRecIdx).data().toInt();
            for (const printrig::Line &l : printrig::lines()) {
                // The record index is unique just within a document, so the path must match as
                // well. A row that matches no fixture line adds nothing, and the comparison with
                // the report then fails.
                if (printrig::entry(l.doc) != path || l.recidx != recidx)
                    continue;
                const testkit::IndexDocument &d = docs.at(l.doc);
                R7SaleLineRow row;
                row.saleDate = d.docdate;
                // The index keeps the document number as text, the report row as a number.
                row.docNumber = d.docnumber.toInt();
                row.docType = d.doctype;
                row.vat = l.vat;
                row.value = l.value;
                row.name = QString::fromUtf8(l.name);
                row.cancelled = d.cancelled;
                row.storno = l.storno;
                row.volume = d.volume;
                row.quantity = l.quantity;
                row.quantityDiv = l.div;
                row.price = l.price;
                row.unit = QString::fromUtf8(l.unit);
                // The quantity brought to four decimal places whatever its divisor: 1500 with div
                // 3 gives 1500 * 10000 / 1000 = 15000, that is 1.5000. The cast to qint64 comes
                // before the multiplication, as an int would overflow from 214749 upwards. Digits
                // beyond the fourth place are cut off, not rounded.
                row.quantityNorm = qint64(l.quantity) * 10000 / qint64(std::pow(10, l.div));
                row.cashier = d.cashier;
                // Just the name of the first payment is expected, and an empty text for a document
                // without payments, such as document 5 of the fixture.
                row.payForms = d.payments.isEmpty() ? QString() : d.payments.first().second;
                out << row;
            }
        }
        return out;
    }

    // A document of a single text record. That is enough where a report picks documents by type,
    // because the type is taken from the index row and not from these bytes.
    static QByteArray textDocument(const QString &text)
    {
        testkit::JournalDocumentWriter writer;
        writer.record(0x0A, testkit::summary::line(text));
        return writer.bytes();
    }

    // Configuration changes of the currency in volumes 0, 2 and 10, daily
    // reports in 2 and 10, a schedule change, an event and a receipt.
    static bool writeJournalDevice(const QString &folder, bool fiscal)
    {
        using namespace configfix;
        const std::array<quint16, 7> rates{{0x2300, 0x0800, 0x0500, 0x0000, 0xEEEE, 0xFFFF, 0xFFFF}};
        // A configuration change that sets the currency. The code differs from volume to volume,
        // so the currency a report ends with tells which volume's change was applied last.
        const auto currency = [](int day, const char *code) {
            return change(5, feb(day, 10), 1, {{0x83, testkit::config::currency(QString::fromLatin1(code))}});
        };
        // One document of the table below. Its id, entry name and date are not listed, as they
        // follow from its position.
        struct Doc
        {
            int volume;
            int type;
            QByteArray bytes;
        };
        // Position decides the id: the first row is document 1, and the daily report of volume 10
        // is document 6, which currentConfigurationLetsTheLaterVolumeWin checks by name. The last
        // two rows go back to volume 2 with ids 8 and 9, so ordering by id alone differs from
        // ordering by volume and id. Inserting a row shifts the ids after it.
        QVector<Doc> docs = {
            {0, 5, currency(1, "GBP")},
            {1, 1, fiscalization(Fiscal{})},
            {2, 5, currency(3, "EUR")},
            {2, 256, daily(1, feb(3, 20), 1, false, rates, QStringLiteral("PLN"))},
            {10, 5, currency(5, "USD")},
            {10, 256, daily(2, feb(5, 20), 1, false, rates, QStringLiteral("USD"))},
            {10, 103, textDocument(QStringLiteral("harmonogram"))},
            {2, 26, textDocument(QStringLiteral("zdarzenie"))},
            {2, 258, textDocument(QStringLiteral("paragon"))},
        };
        // Index 1 is the fiscalisation row and must stay there for this to work. Without it the
        // later ids move down by one, so the EUR change is document 2 instead of 3.
        if (!fiscal)
            docs.removeAt(1);
        testkit::DeviceBuilder builder(testkit::DeviceBuilder::standardPhysical());
        testkit::ZipOptions options;
        QVector<testkit::IndexDocument> rows;
        // The archive and the index are filled from the same loop, so each document has its bytes
        // in one and its row in the other.
        for (int i = 0; i < docs.size(); ++i) {
            testkit::IndexDocument row;
            row.volume = docs[i].volume;
            row.docid = i + 1;
            row.doctype = docs[i].type;
            // The same name goes into the index row and the archive entry; it is the link by which
            // a listed document's bytes are found.
            row.filepath = testkit::documentEntryName(docs[i].volume, quint32(i + 1));
            // The day is the document's id padded to two digits, so document 3 gets "2024-02-03
            // 10:00:00". February 2024 has 29 days, which limits the table to 29 rows.
            row.docdate = QStringLiteral("2024-02-%1 10:00:00").arg(i + 1, 2, 10, QLatin1Char('0'));
            row.filedate = row.docdate;
            options.extraEntries << qMakePair(row.filepath, docs[i].bytes);
            rows << row;
        }
        // The folder does not exist yet, so it is made before the files. If the archive cannot be
        // written, the index is not attempted and the caller's QVERIFY sees false.
        QDir().mkpath(folder);
        return builder.writeCacheZip(folder + QStringLiteral("/cache"), options)
               && testkit::writeDocumentIndex(folder, rows);
    }

    // A volume in work mode 3 holding one receipt numbered 77.
    static bool writeWorkModeDevice(const QString &folder)
    {
        // Starts from the standard physical device and replaces its volumes with a single one, so
        // the work mode under test is the only one present.
        testkit::DeviceSpec spec = testkit::DeviceBuilder::standardPhysical();
        testkit::VolumeSpec volume;
        volume.number = 1;
        volume.documents = 1;
        volume.workMode = 3;
        spec.volumes = {volume};
        testkit::DeviceBuilder builder(spec);
        testkit::sale::RecD d;
        d.kind = 1;
        // The printed number comes from this record. The document's id is 9077, so a print showing
        // the id in place of the number would not contain "nr: B77".
        d.number = 77;
        d.seconds = configfix::feb(2, 10);
        d.nip = QStringLiteral("5555555555");
        testkit::JournalDocumentWriter writer;
        writer.record('D', testkit::sale::payload(d, 1));
        writer.record(0x0A, testkit::summary::line(QStringLiteral("paragon 77")));
        testkit::ZipOptions options;
        // The name is built once and used for both the archive entry and the index row, which have
        // to agree.
        const QString entry = testkit::documentEntryName(1, 9077);
        options.extraEntries << qMakePair(entry, writer.bytes());
        testkit::IndexDocument row;
        row.docid = 9077;
        row.filepath = entry;
        row.docdate = QStringLiteral("2024-02-02 10:00:00");
        row.filedate = row.docdate;
        QDir().mkpath(folder);
        return builder.writeCacheZip(folder + QStringLiteral("/cache"), options)
               && testkit::writeDocumentIndex(folder, {row});
    }

    void initCase() override
    {
        QVERIFY(m_dir.isValid());
        m_device = m_dir.filePath(QStringLiteral("device"));
        QVERIFY(printrig::writeDevice(m_device));
        m_journal = m_dir.filePath(QStringLiteral("journal"));
        QVERIFY(writeJournalDevice(m_journal, true));
        m_nonFiscal = m_dir.filePath(QStringLiteral("nonfiscal"));
        QVERIFY(writeJournalDevice(m_nonFiscal, false));
        m_workMode = m_dir.filePath(QStringLiteral("workmode"));
        QVERIFY(writeWorkModeDevice(m_workMode));
    }

    // An export stores the chosen folder in the application's settings. Without this reset the
    // tests that expect the Documents folder or an empty setting would depend on which test ran
    // before them.
    void initEach() override { settings().setReportFolder(QString()); }

    // The order counts: the views are set up before the device opens, and the sale query runs
    // after the sale page is entered. The && chain stops at the first step that fails. On success
    // the list holds every line of the fixture, which viewerFromTheSaleList confirms by its row
    // count.
    bool openSale(MainWindow &window)
    {
        window.setupViews();
        return mwtest::openDevice(window, printrig::deviceRow(m_device)) && saletest::enterSaleMode(window)
               && saletest::filterSale(window);
    }

private slots:
    // Two lines of document 0 and one of document 1 selected, a line of
    // document 1 activated: the viewer shows document 0 with both lines
    // marked, and "Następny" goes on from the activated row.
    void viewerFromTheSaleList()
    {
        MainWindow window;
        QVERIFY(openSale(window));
        QTableView *sale = viewOf(window, "m_sale");
        QCOMPARE(sale->model()->rowCount(), printrig::lines().size());
        const QVector<int> first = rowsWhere(sale, R7ListColumns::SaleFilePath, printrig::entry(0));
        const QVector<int> second = rowsWhere(sale, R7ListColumns::SaleFilePath, printrig::entry(1));
        QCOMPARE(first.size(), 3);
        QCOMPARE(second.size(), 1);
        // The middle line of document 0 is left out, so the marks must be {1, 3}. Marking the
        // whole document, or the range between the chosen lines, would give {1, 2, 3} and fail.
        select(sale, {second.first(), first.at(2), first.at(0)});
        // The activated cell is in column 4 and not column 0, so the window has to work from the
        // row of the index it gets.
        const QModelIndex activated = sale->model()->index(second.first(), 4);

        QStringList texts;
        // The lambda runs later, inside the waiting macro below, and uses texts, second and sale
        // by reference; they live until the end of the test.
        prompts().answerDialog([&](QDialog &d) {
            texts << d.findChild<QPlainTextEdit *>(QStringLiteral("m_plainView"))->toPlainText();
            // If the activated row is the last one there is nothing to step to, so the button is
            // not clicked. The check after the wait has the same condition.
            if (second.first() + 1 < sale->model()->rowCount())
                d.findChild<QPushButton *>(QStringLiteral("m_next"))->click();
            // A second text is added whether or not a step was made, so two texts mean that the
            // viewer has come and gone through the lambda.
            texts << d.findChild<QPlainTextEdit *>(QStringLiteral("m_plainView"))->toPlainText();
        });
        window.on_m_sale_activated(activated);
        // The archive is being opened: the request waits with its marks.
        QVERIFY(window.m_pendingView);
        // The viewer opens the document whose chosen line is topmost in the list, which need not
        // be the one that was activated. The list's order is not fixed here, so both outcomes are
        // worked out from the rows found.
        const bool firstIsDocument0 = first.at(0) < second.first();
        const int firstDoc = firstIsDocument0 ? 0 : 1;
        QCOMPARE(window.m_pendingView->path, printrig::entry(firstDoc));
        // These checks have to stay ahead of the waiting macro below: no events run in between, so
        // the request is still pending with its marks.
        QCOMPARE(window.m_pendingView->records, firstIsDocument0 ? (QSet<int>{1, 3}) : (QSet<int>{2}));
        // Stepping starts from the activated row even when the document shown belongs to another
        // row.
        QCOMPARE(window.m_pendingView->index, second.first());
        QCOMPARE(window.m_pendingView->count, printrig::lines().size());
        QVERIFY(window.m_pendingView->neighbour == saleNeighbour);
        QTRY_COMPARE_WITH_TIMEOUT(texts.size(), 2, 30000);
        QVERIFY2(texts[0].contains(QStringLiteral("D%1 linia 1").arg(firstDoc)), qPrintable(texts[0]));
        // Stepping selected the next row of the sale list.
        if (second.first() + 1 < sale->model()->rowCount())
            QCOMPARE(sale->selectionModel()->selectedRows(0).value(0).row(), second.first() + 1);
    }

    // The summary panel is made again when the page is entered and when a
    // sale query has delivered its rows, selection or not.
    void summaryFollowsQueries()
    {
        MainWindow window;
        window.setupViews();
        QVERIFY(mwtest::openDevice(window, printrig::deviceRow(m_device)));
        // Lets the work queued by opening the device finish, so that the count taken next is a
        // steady baseline.
        QCoreApplication::processEvents();
        const int before = window.m_saleSummaryRuns;
        QVERIFY(saletest::enterSaleMode(window));
        // The test asks for a larger count, not for exactly one more, since entering the page may
        // refresh the panel several times.
        QTRY_VERIFY(window.m_saleSummaryRuns > before);
        const int entered = window.m_saleSummaryRuns;
        QVERIFY(saletest::filterSale(window));
        QTRY_VERIFY(window.m_saleSummaryRuns > entered);
        auto *panel = window.findChild<QTextEdit *>(QStringLiteral("m_summaryTable"));
        // No line is selected in this test, so the panel has to show a zero sum rather than stay
        // blank.
        QVERIFY(panel->toPlainText().contains(QStringLiteral("0.00")));
    }

    // The chosen lines, sorted, copied with every column the report reads,
    // each equal to what the sqlite3 tool reads of the file.
    void snapshotOfTheChosenLines()
    {
        MainWindow window;
        QVERIFY(openSale(window));
        QTableView *sale = viewOf(window, "m_sale");
        const int rows = sale->model()->rowCount();
        // The cells are out of order and in different columns, so sortedSelection has to reduce
        // them to rows and sort those; the copy is expected in the order 0, 2, last.
        const QModelIndexList chosen = {sale->model()->index(rows - 1, 3), sale->model()->index(0, 0),
                                        sale->model()->index(2, 7)};
        const QVector<R7SaleLineRow> lines = window.saleSnapshot(MainWindow::sortedSelection(chosen));
        QCOMPARE(lines.size(), 3);
        const QVector<int> order = {0, 2, rows - 1};
        const auto *proxy = qobject_cast<const QAbstractProxyModel *>(sale->model());
        for (int i = 0; i < 3; ++i) {
            // The view row is traced back to its path and record index, the key used to ask the
            // database for the same line.
            const QModelIndex source = proxy->mapToSource(sale->model()->index(order[i], 0));
            const QString file = source.model()->index(source.row(), R7ListColumns::SaleFilePath).data().toString();
            const int recidx = source.model()->index(source.row(), R7ListColumns::SaleRecIdx).data().toInt();
            // The values are read by the separate sqlite3 tool, so a fault in the application's
            // own query or model cannot hide itself. The join is needed for the cashier, which is
            // stored with the document and not with the line.
            const QJsonArray cli = mwtest::sqliteRows(
                m_device + QStringLiteral("/documents.db"),
                QStringLiteral("SELECT sale.saledate,sale.docnum,sale.doctype,sale.vat,sale.value,sale.name,"
                               "sale.cancelled,sale.storno,sale.volid,sale.quantity,sale.quantitydiv,sale.price,"
                               "sale.jm,sale.quantitynorm,documents.cashier FROM sale JOIN documents ON "
                               "documents.id=sale.docid WHERE sale.filepath=:f AND sale.recidx=:r;"),
                {{QStringLiteral(":f"), file}, {QStringLiteral(":r"), recidx}},
                {QStringLiteral("saledate"), QStringLiteral("docnum"), QStringLiteral("doctype"),
                 QStringLiteral("vat"), QStringLiteral("value"), QStringLiteral("name"), QStringLiteral("cancelled"),
                 QStringLiteral("storno"), QStringLiteral("volid"), QStringLiteral("quantity"),
                 QStringLiteral("quantitydiv"), QStringLiteral("price"), QStringLiteral("jm"),
                 QStringLiteral("quantitynorm"), QStringLiteral("cashier")});
            // A path and record index must name a single sale row; with none or two, the
            // comparisons below would say nothing.
            QCOMPARE(cli.size(), 1);
            const QJsonArray row = cli.at(0).toArray();
            const R7SaleLineRow &l = lines.at(i);
            QCOMPARE(l.saleDate, row.at(0).toString());
            QCOMPARE(l.docNumber, row.at(1).toInt());
            QCOMPARE(l.docType, row.at(2).toInt());
            QCOMPARE(l.vat, row.at(3).toInt());
            QCOMPARE(l.value, qint64(row.at(4).toDouble()));
            QCOMPARE(l.name, row.at(5).toString());
            QCOMPARE(l.cancelled, row.at(6).toInt() != 0);
            QCOMPARE(l.storno, row.at(7).toInt() != 0);
            QCOMPARE(l.volume, row.at(8).toInt());
            QCOMPARE(l.quantity, row.at(9).toInt());
            QCOMPARE(l.quantityDiv, row.at(10).toInt());
            QCOMPARE(l.price, qint64(row.at(11).toDouble()));
            QCOMPARE(l.unit, row.at(12).toString());
            QCOMPARE(l.quantityNorm, qint64(row.at(13).toDouble()));
            QCOMPARE(l.cashier, row.at(14).toString());
            // The payment form is not part of the statement above, so it is checked against the
            // fixture: document 5 has no payment, the other documents were paid in cash.
            QCOMPARE(l.payForms,
                     file == printrig::entry(5) ? QString() : QStringLiteral("GOTÓWKA"));
        }
    }

    // Rows 7 and 3 chosen in that order: written 3, 7; the cells as a
    // spreadsheet reads them; the folder remembered for the next export.
    void exportWritesSortedRows()
    {
        MainWindow window;
        window.setupViews();
        QVERIFY(mwtest::openDevice(window, printrig::deviceRow(m_device)));
        QTableView *documents = viewOf(window, "m_documents");
        // value(0, -1) turns a document that is not in the list into -1, so the QVERIFY below
        // reports it instead of first() failing on an empty vector.
        const int row7 = rowsWhere(documents, R7ListColumns::DocDocId, 5007).value(0, -1);
        const int row3 = rowsWhere(documents, R7ListColumns::DocDocId, 5003).value(0, -1);
        const int row1 = rowsWhere(documents, R7ListColumns::DocDocId, 5001).value(0, -1);
        const int row5 = rowsWhere(documents, R7ListColumns::DocDocId, 5005).value(0, -1);
        QVERIFY(row7 >= 0 && row3 >= 0 && row1 >= 0 && row5 >= 0);
        select(documents, {row7, row3, row1, row5});

        QTemporaryDir out;
        // The report folder was emptied by initEach, so the chooser has to propose the system's
        // Documents folder.
        const QString proposedFirst =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/dokumenty.csv");
        // The name is given without an extension; the export is expected to add ".csv".
        const QString file = out.filePath(QStringLiteral("lista"));
        prompts().answerFile(file);
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Informacja"), QStringLiteral("Raport wykonany."));
        // The slot is called by name and, being in the same thread, runs to its end before the
        // call returns. The answers must therefore be queued beforehand, and the records can be
        // checked right after.
        QMetaObject::invokeMethod(&window, "on_actionZestawienie_dokument_w_triggered");
        QCOMPARE(prompts().records().value(0).text, proposedFirst);
        QCOMPARE(prompts().records().value(0).title, QStringLiteral("Podaj nazwę pliku dla zestawienia:"));
        QCOMPARE(prompts().records().value(0).filter, QStringLiteral("Pliki CSV (*.csv)"));
        const QString written = file + QStringLiteral(".csv");
        const QString fault = checkCsv(QStringLiteral("documents"), written);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));

        // mid(3) drops the three bytes of the UTF-8 byte order mark, which would otherwise stick
        // to the first heading. The file ends in a newline, so the split leaves an empty last
        // piece, taken off next; the five lines left are the heading and four documents.
        QStringList lines = QString::fromUtf8(readAll(written).mid(3)).split(QLatin1Char('\n'));
        QCOMPARE(lines.takeLast(), QString());
        QCOMPARE(lines.size(), 5);
        QVector<int> order;
        // Field 1 of a line is the document's id. Cutting at semicolons works here because no
        // field before it contains one.
        for (const QString &line : lines.mid(1))
            order << line.section(QLatin1Char(';'), 1, 1).toInt();
        const QVector<int> rows = {row7, row3, row1, row5};
        // The list's own order is not assumed: the chosen rows are sorted and each is turned back
        // into its id, so row3 gives 5003 wherever it stands.
        QVector<int> sortedRows = rows;
        std::sort(sortedRows.begin(), sortedRows.end());
        QVector<int> expected;
        for (int r : sortedRows)
            expected << 5000 + (r == row7 ? 7 : r == row3 ? 3 : r == row1 ? 1 : 5);
        QCOMPARE(order, expected);
        // The 1 skips the heading line.
        const QString doc3 = lines.at(1 + sortedRows.indexOf(row3));
        QCOMPARE(doc3.section(QLatin1Char(';'), 8, 8), QStringLiteral("1234,56"));
        // A number with a leading zero is written as a formula, so that a spreadsheet keeps it as
        // text. 0123456789 becomes ="0123456789", and the CSV quoting then doubles the inner
        // quotes and puts a pair around the cell.
        QCOMPARE(doc3.section(QLatin1Char(';'), 9, 9), QStringLiteral("\"=\"\"0123456789\"\"\""));
        const QString doc1 = lines.at(1 + sortedRows.indexOf(row1));
        // A quote inside a value is doubled twice, once for the formula's string and once for the
        // CSV cell, so the one quote before K turns into four in the file.
        QVERIFY2(doc1.contains(QStringLiteral("\"=\"\"Jan \"\"\"\"K\"\"\"")), qPrintable(doc1));
        const QString doc5 = lines.at(1 + sortedRows.indexOf(row5));
        // An empty value still becomes a formula: ="" has two quotes, the CSV quoting makes them
        // four, and the cell's closing quote gives the five expected after the equals sign.
        QVERIFY2(doc5.endsWith(QStringLiteral(";\"=\"\"\"\"\"")), qPrintable(doc5));
        QCOMPARE(settings().reportFolder(), out.path());

        // The next export proposes the same name in that folder.
        prompts().clear();
        // An empty file name stands for a cancelled chooser. The proposed path is what counts
        // here, so nothing needs to be written.
        prompts().answerFile(QString());
        window.exportDocumentsCsv({documents->model()->index(row3, 0)});
        QCOMPARE(prompts().records().value(0).text, out.filePath(QStringLiteral("dokumenty.csv")));
        QCOMPARE(prompts().records().size(), 1);
    }

    // A cancelled chooser writes nothing, says nothing and keeps the folder;
    // an action without a selection asks nothing.
    void exportCancelledOrEmpty()
    {
        MainWindow window;
        window.setupViews();
        QVERIFY(mwtest::openDevice(window, printrig::deviceRow(m_device)));
        QTemporaryDir out;
        settings().setReportFolder(out.path());
        // Run before anything is selected. The empty record list shows that neither the chooser
        // nor a message came up.
        QMetaObject::invokeMethod(&window, "on_actionZestawienie_dokument_w_triggered");
        QVERIFY(prompts().records().isEmpty());
        QTableView *documents = viewOf(window, "m_documents");
        select(documents, {0});
        prompts().answerFile(QString());
        QMetaObject::invokeMethod(&window, "on_actionZestawienie_dokument_w_triggered");
        QCOMPARE(prompts().records().size(), 1);
        // Hidden files are listed too, so a temporary file left behind would also fail the check.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(settings().reportFolder(), out.path());
    }

    // A write failure (here the file-size limit, as a full disk) warns, keeps
    // the old file byte for byte and the folder setting as it was; a folder
    // that does not exist warns too.
    void exportFailureKeepsOldFile()
    {
        MainWindow window;
        window.setupViews();
        QVERIFY(mwtest::openDevice(window, printrig::deviceRow(m_device)));
        QTableView *documents = viewOf(window, "m_documents");
        // The whole list is exported so that the text is longer than the 300 bytes allowed below;
        // a shorter one would be written without an error.
        documents->selectAll();
        QTemporaryDir out;
        const QString file = out.filePath(QStringLiteral("dokumenty.csv"));
        const QByteArray old("stare zestawienie\n");
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(old);
        }
        struct rlimit saved;
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Going over the file-size limit raises SIGXFSZ, whose default action ends the process.
        // With the signal ignored, the write returns an error instead, which is the case to be
        // tested.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        // Only the soft limit is lowered. The hard limit stays, so the process may raise its own
        // limit again afterwards without special rights.
        small.rlim_cur = 300;
        prompts().answerFile(file);
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Błąd"),
                                QStringLiteral("Nie można utworzyć pliku zestawienia."));
        // The limit holds for every file the process writes, including test output, so it is set
        // directly before the export and lifted directly after it.
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        window.exportDocumentsCsv(documents->selectionModel()->selectedRows(0));
        ::setrlimit(RLIMIT_FSIZE, &saved);
        // The signal is given back its handler once the limit has been lifted, so no write can
        // meet the limit with the default action in force.
        std::signal(SIGXFSZ, oldHandler);
        QCOMPARE(readAll(file), old);
        // The old file must be the sole entry: a failed export may not leave a half-written
        // temporary file beside it.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("dokumenty.csv")});
        QCOMPARE(settings().reportFolder(), QString());

        // The folder "brak" is not created, so opening the output fails before a byte is written,
        // unlike the first case, where the writing itself fails.
        prompts().answerFile(out.filePath(QStringLiteral("brak/dokumenty.csv")));
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Błąd"),
                                QStringLiteral("Nie można utworzyć pliku zestawienia."));
        window.exportDocumentsCsv(documents->selectionModel()->selectedRows(0));
        QCOMPARE(settings().reportFolder(), QString());
    }

    // --- print actions through the report worker ---

    // Rows 5, 2, 0 chosen in that order print 0, 2, 5 as text; the dialog
    // offers the no-graphics choice and no CSV; the report ends in
    // "Raport gotowy." with the documents' lines in that order.
    void docPrintInRowOrder()
    {
        MainWindow window;
        window.setupViews();
        QVERIFY(mwtest::openDevice(window, printrig::deviceRow(m_device)));
        QTableView *documents = viewOf(window, "m_documents");
        // The order of choosing is the reverse of the list's, so a print that followed the
        // selection would come out as 5, 2, 0.
        select(documents, {5, 2, 0});
        QTemporaryDir out;
        const QString file = out.filePath(QStringLiteral("wydruk.txt"));
        DialogSeen seen;
        answerFormat("m_formatTXT", file, &seen);
        expectDone();
        // The call returns once the dialogs are answered; the report itself is made by the worker,
        // hence the wait before anything is checked.
        QMetaObject::invokeMethod(&window, "on_actionWydruk_dokument_w_z_pami_ci_chronionej_triggered");
        QVERIFY(waitForDone());
        QVERIFY(seen.noGraphics && !seen.csv);
        QList<QPair<QString, QString>> expected;
        // The expected list is built by asking for one row at a time in ascending order, so it
        // does not depend on how the window sorts a selection of several.
        for (int r : {0, 2, 5})
            expected << window.documentsOfRows({documents->model()->index(r, 0)});
        QCOMPARE(window.lastReportParams.documents, expected);
        QCOMPARE(window.lastReportParams.reportType, 2);
        QVERIFY(window.lastReportParams.highlightedRecords.isEmpty());
        const QString text = QString::fromUtf8(readAll(file));
        int at = 0;
        for (const auto &doc : expected) {
            // The last 12 characters of the path are eight digits and a four-character extension.
            // Digits 00005002 give 5002, and less 5000 this is document 2, the number its text
            // lines carry.
            const int n = doc.second.right(8 + 4).left(8).toInt() - 5000;
            // Each search starts at the previous hit, so the documents have to follow one another
            // in the file. A text that is missing gives -1 and fails the same check.
            const int found = text.indexOf(QStringLiteral("D%1 linia 1").arg(n), at);
            QVERIFY2(found > at, qPrintable(text));
            at = found;
        }
    }

    // Three lines of document 0 and one of document 1: two documents, the
    // first the one whose line comes first, with all its chosen lines marked.
    void saleDocPrintMarksTheLines()
    {
        MainWindow window;
        QVERIFY(openSale(window));
        QTableView *sale = viewOf(window, "m_sale");
        const QVector<int> first = rowsWhere(sale, R7ListColumns::SaleFilePath, printrig::entry(0));
        const QVector<int> second = rowsWhere(sale, R7ListColumns::SaleFilePath, printrig::entry(1));
        // The line of document 1 is chosen first, and those of document 0 out of order. Neither
        // may affect the order of the printed documents, which follows the list.
        select(sale, {second.first(), first.at(1), first.at(0), first.at(2)});
        QTemporaryDir out;
        DialogSeen seen;
        answerFormat("m_formatPDF", out.filePath(QStringLiteral("wydruk")), &seen);
        expectDone();
        QMetaObject::invokeMethod(&window, "on_actionWydruk_dokument_w_z_zaznaczonymi_liniami_triggered");
        QVERIFY(waitForDone());
        QVERIFY(seen.noGraphics && !seen.csv);
        // Which document comes first depends on the list's order, so it is worked out from the
        // rows. The record sets below are the same in both cases.
        const bool zeroFirst = first.at(0) < second.first();
        const QList<QPair<QString, QString>> docs = window.lastReportParams.documents;
        QCOMPARE(docs.size(), 2);
        QCOMPARE(docs.at(0).second, printrig::entry(zeroFirst ? 0 : 1));
        QCOMPARE(docs.at(1).second, printrig::entry(zeroFirst ? 1 : 0));
        QCOMPARE(window.lastReportParams.highlightedRecords.value(printrig::entry(0)), (QSet<int>{1, 2, 3}));
        QCOMPARE(window.lastReportParams.highlightedRecords.value(printrig::entry(1)), (QSet<int>{2}));
        testkit::PdfTools tools;
        const QString pdf = out.filePath(QStringLiteral("wydruk.pdf"));
        QCOMPARE(tools.pdfInfo(pdf).value(QStringLiteral("Title")), QStringLiteral("WYDRUK DOKUMENTÓW"));
        const QString text = tools.pdfRawText(pdf).join(QLatin1Char('\n'));
        QVERIFY2(text.contains(QStringLiteral("Woda")) && text.contains(QStringLiteral("Ser"))
                     && text.contains(QStringLiteral("D1 linia 2")),
                 qPrintable(text));
        QCOMPARE(tools.error(), QString());
        // What the user sees of the first page: the marked sale lines dark
        // red, the documents' other records as black as ever.
        constexpr int dpi = 100;
        // Just page 1 is drawn. The text checks above cover the whole file, the colour checks
        // below this page alone.
        const QStringList pages = tools.pdfToPng(pdf, dpi, out.filePath(QStringLiteral("strona")), 1, 1);
        QCOMPARE(pages.size(), 1);
        const QImage image(pages.first());
        QVERIFY(!image.isNull());
        QStringList marked;
        QStringList plain;
        // The word boxes come in points and the picture is in pixels; inkOf needs the same dpi the
        // page was drawn with to bring them together.
        for (const testkit::PdfWord &word : tools.pdfWords(pdf, 1)) {
            const Ink ink = inkOf(image, word.box, dpi);
            const QString seen = QStringLiteral("%1 (red %2, grey %3)").arg(word.text).arg(ink.red).arg(ink.grey);
            if (word.text == QLatin1String("Chleb") || word.text == QLatin1String("Woda")
                || word.text == QLatin1String("Ser")) {
                // A marked word needs at least 10 red pixels and grey ones of at most a tenth of
                // that: with 57 red pixels up to 5 grey ones pass. Some tolerance is needed
                // because smoothed edges can look neutral.
                QVERIFY2(ink.red >= 10 && ink.grey <= ink.red / 10, qPrintable(seen));
                marked << word.text;
            } else if (word.text == QLatin1String("linia")) {
                // For an unmarked word no red pixel is tolerated, so colour running over from a
                // marked line into the next record would show.
                QVERIFY2(ink.grey >= 10 && ink.red == 0, qPrintable(seen));
                plain << word.text;
            }
        }
        QCOMPARE(tools.error(), QString());
        // Without this the loop above would pass on a page holding none of the words. "Ser" is not
        // asked for here, as it may fall on a later page; the text check has already found it in
        // the file.
        QVERIFY2(marked.contains(QStringLiteral("Chleb")) && marked.contains(QStringLiteral("Woda")),
                 qPrintable(marked.join(QLatin1Char(' '))));
        QVERIFY(plain.size() >= 2);
        // saveArtefact takes a widget, so the page is put into a label of exactly its size to be
        // saved unscaled.
        QLabel shown;
        shown.setPixmap(QPixmap::fromImage(image));
        shown.resize(image.size());
        QVERIFY(!saveArtefact(&shown, QStringLiteral("page1")).isEmpty());
    }

    // Which choices the output-format dialog offers, per action; cancelling
    // it starts nothing and says nothing.
    void formatDialogChoices_data()
    {
        QTest::addColumn<QString>("action");
        // The column "sale" tells which page the action works on, and so which list is opened and
        // selected. The two last columns are the choices expected to be visible.
        QTest::addColumn<bool>("sale");
        QTest::addColumn<bool>("noGraphics");
        QTest::addColumn<bool>("csv");
        QTest::newRow("documents") << "on_actionWydruk_dokument_w_z_pami_ci_chronionej_triggered" << false << true
                                   << false;
        QTest::newRow("documents with lines") << "on_actionWydruk_dokument_w_z_zaznaczonymi_liniami_triggered"
                                              << true << true << false;
        QTest::newRow("sale lines") << "on_actionWydruk_zaznaczonych_linii_triggered" << true << false << true;
        QTest::newRow("sale summary") << "on_actionPosumowanie_zaznaczonych_linii_triggered" << true << false
                                      << false;
        QTest::newRow("events") << "on_actionRaport_zdarze_z_pami_ci_chronionej_bazy_danych_triggered" << false
                                << false << false;
        QTest::newRow("current configuration") << "on_actionRaport_aktualnej_konfiguracji_urz_dzenia_triggered"
                                               << false << false << false;
    }
    void formatDialogChoices()
    {
        QFETCH(QString, action);
        QFETCH(bool, sale);
        QFETCH(bool, noGraphics);
        QFETCH(bool, csv);
        MainWindow window;
        if (sale)
            QVERIFY(openSale(window));
        else {
            window.setupViews();
            QVERIFY(mwtest::openDevice(window, printrig::deviceRow(m_device)));
        }
        // The print actions leave without a dialog when nothing is chosen, as nothingToPrint
        // shows, so rows have to be selected before the choices can be seen.
        viewOf(window, sale ? "m_sale" : "m_documents")->selectAll();
        DialogSeen seen;
        // answerFormat would start the report, so this dialog gets its own answer: note what is
        // offered, then cancel.
        prompts().answerDialog([&](QDialog &d) {
            seen = DialogSeen{d.findChild<QWidget *>(QStringLiteral("m_noGraphics"))->isVisible(),
                              d.findChild<QWidget *>(QStringLiteral("m_formatCSV"))->isVisible()};
            d.findChild<QAbstractButton *>(QStringLiteral("m_cancel"))->click();
        });
        testkit::LogCapture log;
        // invokeMethod gives false for a slot name that does not exist, so a renamed action fails
        // here and not in the later checks.
        QVERIFY(QMetaObject::invokeMethod(&window, action.toLatin1().constData()));
        QCOMPARE(seen.noGraphics, noGraphics);
        QCOMPARE(seen.csv, csv);
        QCOMPARE(prompts().records().size(), 1);
        // A report type of 0 and no documents are the untouched parameters of a new window, so
        // they show that no report was prepared.
        QCOMPARE(window.lastReportParams.reportType, 0);
        QVERIFY(window.lastReportParams.documents.isEmpty());
        // A message or a report started late would come through the event loop, so the record
        // count is checked again after the loop has run.
        QCoreApplication::processEvents();
        QCOMPARE(prompts().records().size(), 1);
    }

    // The chosen lines' report reads the copy taken when the action ran: the
    // list's query replaced while the worker runs changes nothing in it.
    void saleLinesReportReadsTheCopy_data()
    {
        // The column "button" names the format button to click. Its value also decides the output
        // mode the expected text is generated with.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("name");
        QTest::newRow("text") << "on_actionWydruk_zaznaczonych_linii_triggered" << "m_formatTXT" << "linie.txt";
        QTest::newRow("CSV") << "on_actionWydruk_zaznaczonych_linii_triggered" << "m_formatCSV" << "linie.csv";
        QTest::newRow("summary") << "on_actionPosumowanie_zaznaczonych_linii_triggered" << "m_formatTXT"
                                 << "podsumowanie.txt";
    }
    void saleLinesReportReadsTheCopy()
    {
        QFETCH(QString, action);
        QFETCH(QString, button);
        QFETCH(QString, name);
        MainWindow window;
        QVERIFY(openSale(window));
        QTableView *sale = viewOf(window, "m_sale");
        const int rows = sale->model()->rowCount();
        select(sale, {rows - 1, 1, 0, rows - 2});
        // Taken before the action and the new sorting: these row numbers refer to the present
        // order and would point to other lines afterwards.
        const QVector<R7SaleLineRow> expectedLines = fixtureLines(sale, {0, 1, rows - 2, rows - 1});
        QTemporaryDir out;
        const QString file = out.filePath(name);
        answerFormat(button.toLatin1().constData(), file);
        expectDone();
        QVERIFY(QMetaObject::invokeMethod(&window, action.toLatin1().constData()));
        // The worker runs: the list gets other rows in another order.
        sale->sortByColumn(R7ListColumns::SaleName, Qt::DescendingOrder);
        // The new query has to finish while the report may still be running, so that a report
        // reading the live list would meet the changed rows.
        QVERIFY(saletest::waitForSale(window));
        QVERIFY(waitForDone());

        // The expected text is made by the same report class, but from the fixture's lines and
        // with parameters set here. The comparison therefore tests what the window hands to the
        // worker, not the layout of the report.
        R7KELReportParams p;
        p.outputMode = button == QLatin1String("m_formatCSV") ? 4 : 2;
        p.uniqueNumber = QStringLiteral("ABC12345678901");
        p.deviceDescription = window.m_deviceDescription;
        p.saleLines = expectedLines;
        R7StringFormatter formatter;
        // The last argument chooses the summary over the list of lines, and is read from the
        // action's name as given in the data table.
        SaleLinesReport().generate(&p, &formatter, action.contains(QLatin1String("Posumowanie")));
        const QByteArray bytes = readAll(file);
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        // The file must be the byte order mark, the lines joined by newlines and a closing
        // newline, with nothing more.
        QCOMPARE(QString::fromUtf8(bytes.mid(3)), formatter.lines().join(QLatin1Char('\n')) + QLatin1Char('\n'));
        // With no model in the parameters the worker has nothing live to read, just the copied
        // lines.
        QCOMPARE(window.lastReportParams.saleModel, nullptr);
        QCOMPARE(window.lastReportParams.saleRows, (QVector<int>{0, 1, rows - 2, rows - 1}));
        // Mode 4 is the CSV output, which also has to be readable by Python's csv module, as the
        // documents' listing is.
        if (p.outputMode == 4) {
            const QString fault = checkCsv(QStringLiteral("sale"), file);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
    }

    // Nothing chosen, or chosen rows without a path: a log line, no dialog.
    void nothingToPrint()
    {
        MainWindow window;
        QVERIFY(openSale(window));
        testkit::LogCapture log;
        // An empty selection stops both line reports with the "Missing data" text and both
        // document prints with "Missing paths", hence two of each in the log.
        window.saleLinesPrint({});
        window.saleLinesSum({});
        QCOMPARE(log.messages().count(QStringLiteral("Missing data, bailing out.")), 2);
        window.docPrint({});
        window.saleDocPrint({});
        QCOMPARE(log.messages().count(QStringLiteral("Missing paths, bailing out.")), 2);
        QVERIFY(prompts().records().isEmpty());
    }

    // The current configuration of a fiscal device: its configuration
    // documents after fiscalisation in volume order, then the last daily
    // report, exactly the rows the sqlite3 tool gives for the statement; where
    // volumes 2 and 10 both changed the currency, volume 10's wins.
    void currentConfigurationLetsTheLaterVolumeWin()
    {
        MainWindow window;
        window.setupViews();
        QVERIFY(mwtest::openDevice(window, printrig::deviceRow(m_journal, "layout1", QStringLiteral("JRN12345678901"))));
        QTemporaryDir out;
        const QString file = out.filePath(QStringLiteral("konfiguracja.txt"));
        answerFormat("m_formatTXT", file);
        expectDone();
        QMetaObject::invokeMethod(&window, "on_actionRaport_aktualnej_konfiguracji_urz_dzenia_triggered");
        QVERIFY(waitForDone());
        QCOMPARE(window.lastReportParams.reportType, 8);
        QCOMPARE(window.lastReportParams.title, QStringLiteral("Raport bieżącej konfiguracji urządzenia"));
        // Of the journal device this picks the type 1 and 5 documents 2, 3 and 5, and then
        // document 6, the last daily report. Volume 0 with its GBP change is left out by
        // volumeno>0. The inner query has its own ORDER BY and LIMIT to find the last report; the
        // outer ORDER BY puts the four in order.
        const QList<QPair<QString, QString>> expected = cliDocuments(m_journal,
            QStringLiteral("SELECT filepath,docdate FROM (SELECT filepath,docdate,volumeno,docid FROM documents "
                           "WHERE doctype IN (1,5,3,7,8,261) AND volumeno>0 UNION ALL SELECT * FROM (SELECT "
                           "filepath,docdate,volumeno,docid FROM documents WHERE doctype=256 AND volumeno>0 ORDER BY "
                           "volumeno DESC,docid DESC LIMIT 1)) ORDER BY volumeno,docid;"));
        QCOMPARE(window.lastReportParams.documents, expected);
        QCOMPARE(expected.size(), 4);
        QCOMPARE(expected.last().second, testkit::documentEntryName(10, 6));
        const QString text = QString::fromUtf8(readAll(file));
        // The first currency line in the text is taken. EUR here would mean that volume 2 was
        // applied after volume 10, as happens when volume numbers are sorted as text.
        const QRegularExpression currency(QStringLiteral("Waluta ewidencyjna:\\s+(\\w+)"));
        QCOMPARE(currency.match(text).captured(1), QStringLiteral("USD"));
    }

    // The journal reports: titles by journal layout and virtual flag, the
    // documents of their types (volume 0 only on a device never fiscalised),
    // a virtual device's configuration changes as the register (kind 9).
    void journalReports_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("fiscal");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("kind");
        // The condition the documents must meet. The test puts it into a full statement ordered by
        // volume and id and runs it with the sqlite3 tool.
        QTest::addColumn<QString>("statement");
        const QString events = QStringLiteral("on_actionRaport_zdarze_z_pami_ci_chronionej_bazy_danych_triggered");
        const QString schedule =
            QStringLiteral("on_actionRaport_zmian_harmonogramu_z_pami_ci_chronionej_bazy_danych_triggered");
        const QString changes =
            QStringLiteral("on_actionRaport_zmian_w_konfiguracji_kasy_z_pami_ci_chronionej_bazy_danych_triggered");
        const QString eventTypes = QStringLiteral("doctype BETWEEN 1 AND 26 OR doctype IN (100,103,143)");
        // The brackets around the types are needed because AND binds tighter than OR; without them
        // volumeno>0 would apply to the second half alone. On the journal device this gives
        // documents 2, 3, 8, 5 and 7, in that order.
        QTest::newRow("events, layout 1") << events << "layout1" << true << "Raport zdarzeń z pamięci chronionej" << 2
                                          << QStringLiteral("(%1) AND volumeno>0").arg(eventTypes);
        QTest::newRow("events, layout 2") << events << "layout2" << true << "Raport zdarzeń z bazy danych" << 2
                                          << QStringLiteral("(%1) AND volumeno>0").arg(eventTypes);
        QTest::newRow("schedule, physical") << schedule << "layout1" << true
                                            << "Raport zmian harmonogramu z pamięci chronionej" << 2
                                            << "doctype=103 AND volumeno>0";
        QTest::newRow("schedule, virtual") << schedule << "layout2" << true
                                           << "Raport zmian harmonogramu z bazy danych" << 2
                                           << "doctype=103 AND volumeno>0";
        QTest::newRow("changes, physical") << changes << "layout1" << true
                                           << "Raport zmian konfiguracji z pamięci chronionej" << 2
                                           << "doctype IN (1,3,5,7,8,261) AND volumeno>0";
        // There is no volume condition here, so the change in volume 0 belongs to the report:
        // documents 1, 2 and 4 of the device without fiscalisation.
        QTest::newRow("changes, never fiscalised") << changes << "layout1" << false
                                                   << "Raport zmian konfiguracji z pamięci chronionej" << 2
                                                   << "doctype IN (1,3,5,7,8,261)";
        // Here types are excluded, not listed: besides volume 0 only the type 258 document 9 drops
        // out, which leaves seven documents, daily reports included.
        QTest::newRow("changes, virtual") << changes << "layout2" << true
                                          << "Raport zmian konfiguracji z bazy danych" << 9
                                          << "doctype NOT IN (257,258) AND volumeno>0";
    }
    void journalReports()
    {
        QFETCH(QString, action);
        QFETCH(QString, type);
        QFETCH(bool, fiscal);
        QFETCH(QString, title);
        QFETCH(int, kind);
        QFETCH(QString, statement);
        MainWindow window;
        window.setupViews();
        QVERIFY(mwtest::openDevice(window, printrig::deviceRow(fiscal ? m_journal : m_nonFiscal,
                                                               type.toLatin1().constData(),
                                                               QStringLiteral("JRN12345678901"))));
        QTemporaryDir out;
        answerFormat("m_formatTXT", out.filePath(QStringLiteral("raport.txt")));
        expectDone();
        QVERIFY(QMetaObject::invokeMethod(&window, action.toLatin1().constData()));
        QVERIFY(waitForDone());
        QCOMPARE(window.lastReportParams.title, title);
        QCOMPARE(window.lastReportParams.reportType, kind);
        // Whole lists are compared, so the order by volume and id is tested together with the
        // choice of documents.
        QCOMPARE(window.lastReportParams.documents,
                 cliDocuments(fiscal ? m_journal : m_nonFiscal, QStringLiteral("SELECT filepath,docdate FROM documents WHERE %1 ORDER BY volumeno,docid;")
                                  .arg(statement)));
    }

    // A selection statement that fails is logged and starts nothing.
    void failedSelectionStartsNothing()
    {
        // The table is about to be renamed, which would break the shared journal device for other
        // tests, so this one gets a folder of its own.
        const QString folder = m_dir.filePath(QStringLiteral("broken-journal"));
        QVERIFY(writeJournalDevice(folder, true));
        MainWindow window;
        window.setupViews();
        QVERIFY(mwtest::openDevice(window, printrig::deviceRow(folder)));
        QString error;
        // This happens after the device was opened, so opening succeeds and the report's own query
        // is the one that fails.
        mwtest::sqliteText(folder + QStringLiteral("/documents.db"),
                           QStringLiteral("ALTER TABLE documents RENAME TO gone;\n"), &error);
        QCOMPARE(error, QString());
        testkit::LogCapture log;
        // Has to be announced before the action runs, since the database's complaint is a message
        // this test provokes.
        messages().expect(QRegularExpression(QStringLiteral(".*no such table.*")));
        QMetaObject::invokeMethod(&window, "on_actionRaport_zdarze_z_pami_ci_chronionej_bazy_danych_triggered");
        bool logged = false;
        for (const QString &line : log.messages())
            logged = logged || line.startsWith(QStringLiteral("Query error: "));
        QVERIFY2(logged, qPrintable(log.messages().join(QLatin1Char('\n'))));
        QVERIFY(prompts().records().isEmpty());
        messages().takeUnexpected();
    }

    // A work-mode-3 device prints a document as the viewer shows it, with
    // the "B" before its number, whether or not the viewer opened the archive.
    void printsCarryTheWorkMode()
    {
        MainWindow window;
        window.setupViews();
        QVERIFY(mwtest::openDevice(window, printrig::deviceRow(m_workMode, "layout1", QStringLiteral("WMD12345678901"))));
        window.m_deviceDescription.setFlags(window.m_deviceDescription.flags() | 0x1000000);
        QTableView *documents = viewOf(window, "m_documents");
        QString viewer;
        // The first round prints before the viewer has opened the archive, the second after. Both
        // must give the same number, so the work mode may not depend on what the viewer has
        // loaded.
        for (bool archiveOpen : {false, true}) {
            // waitForDone looks through the records kept so far; without clearing them the second
            // round would end its wait on the first round's message.
            prompts().clear();
            if (archiveOpen) {
                prompts().answerDialog([&](QDialog &d) {
                    viewer = d.findChild<QPlainTextEdit *>(QStringLiteral("m_plainView"))->toPlainText();
                });
                window.on_m_documents_activated(documents->model()->index(0, 0));
                // Opening the archive takes place in the background, so the viewer's text, which
                // is empty until then, is what the test waits for.
                QTRY_VERIFY_WITH_TIMEOUT(!viewer.isEmpty(), 30000);
                // Makes sure that this round really prints with the archive open; otherwise it
                // would repeat the first.
                QVERIFY(window.m_archiveTracker.hasZip());
            }
            select(documents, {0});
            QTemporaryDir out;
            const QString file = out.filePath(QStringLiteral("wydruk.txt"));
            answerFormat("m_formatTXT", file);
            expectDone();
            QMetaObject::invokeMethod(&window, "on_actionWydruk_dokument_w_z_pami_ci_chronionej_triggered");
            QVERIFY(waitForDone());
            QStringList said;
            for (const R7ScriptedPrompts::Record &r : prompts().records())
                said << r.text;
            // The wait also ends on an error message, so the success text is asked for here, and
            // the collected texts are shown if it is missing.
            QVERIFY2(said.contains(QStringLiteral("Raport gotowy.")), qPrintable(said.join(QLatin1Char('|'))));
            QCOMPARE(window.lastReportParams.mediumWorkMode, 3);
            const QString text = QString::fromUtf8(readAll(file));
            QVERIFY2(text.contains(QStringLiteral("nr: B77")), qPrintable(text));
            if (archiveOpen) {
                QVERIFY2(viewer.contains(QStringLiteral("nr: B77")), qPrintable(viewer));
                // The number line as the viewer shows it (the viewer adds a
                // "Plik:" line of its own).
                for (const QString &line : viewer.split(QLatin1Char('\n'))) {
                    // The line is trimmed because the viewer and the text file may indent it
                    // differently; the contents must agree.
                    if (line.contains(QLatin1String("nr:")))
                        QVERIFY2(text.contains(line.trimmed()), qPrintable(line));
                }
            }
        }
    }

    // A preview goes to a reserved file that is opened when the report ends.
    void previewOpensThePdf()
    {
        MainWindow window;
        QVERIFY(openSale(window));
        viewOf(window, "m_sale")->selectAll();
        // No file name is given, and expectDone is not called: a preview ends by opening the file,
        // not with the closing message. The wait below therefore looks for the opened address.
        answerFormat("m_formatPreview", QString());
        QMetaObject::invokeMethod(&window, "on_actionPosumowanie_zaznaczonych_linii_triggered");
        QTRY_COMPARE_WITH_TIMEOUT(prompts().openedUrls().size(), 1, 120000);
        const QString file = prompts().openedUrls().first().toLocalFile();
        // The file opened has to be the one the report was written to, and it must still be there
        // for the title to be read.
        QCOMPARE(file, window.lastReportParams.outputPath);
        testkit::PdfTools tools;
        QCOMPARE(tools.pdfInfo(file).value(QStringLiteral("Title")),
                 QStringLiteral("RAPORT LINII SPRZEDAŻY - PODSUMOWANIE"));
        QCOMPARE(tools.error(), QString());
    }

    // The lists' context menus run the same actions on the selected rows.
    void contextMenusRunTheActions_data()
    {
        QTest::addColumn<bool>("sale");
        // The number stored in the menu action's data, not its position in the menu, so separators
        // and reordering do not matter.
        QTest::addColumn<int>("entry");
        QTest::addColumn<int>("kind"); // 0 format dialog, 1 CSV file chooser
        QTest::addColumn<bool>("noGraphics");
        QTest::addColumn<bool>("csv");
        QTest::newRow("documents: print") << false << 1 << 0 << true << false;
        // The listing asks for a file name and shows no format dialog, so the two last values of
        // this row are not looked at.
        QTest::newRow("documents: listing") << false << 4 << 1 << false << false;
        QTest::newRow("sale: lines") << true << 3 << 0 << false << true;
        QTest::newRow("sale: documents") << true << 1 << 0 << true << false;
        QTest::newRow("sale: summary") << true << 4 << 0 << false << false;
    }
    void contextMenusRunTheActions()
    {
        QFETCH(bool, sale);
        QFETCH(int, entry);
        QFETCH(int, kind);
        QFETCH(bool, noGraphics);
        QFETCH(bool, csv);
        MainWindow window;
        if (sale) {
            QVERIFY(openSale(window));
        } else {
            window.setupViews();
            QVERIFY(mwtest::openDevice(window, printrig::deviceRow(m_device)));
        }
        QTableView *view = viewOf(window, sale ? "m_sale" : "m_documents");
        view->selectAll();
        DialogSeen seen;
        // The queued answer has to suit what the entry opens. Both answers cancel, as the test is
        // about which dialog comes up and not about its result.
        if (kind == 0) {
            prompts().answerDialog([&](QDialog &d) {
                seen = DialogSeen{d.findChild<QWidget *>(QStringLiteral("m_noGraphics"))->isVisible(),
                                  d.findChild<QWidget *>(QStringLiteral("m_formatCSV"))->isVisible()};
                d.findChild<QAbstractButton *>(QStringLiteral("m_cancel"))->click();
            });
        } else {
            prompts().answerFile(QString());
        }
        // The point lies just inside the view's corner. The menu is shown without blocking, so it
        // can be looked up by its object name as soon as the call returns.
        QVERIFY(QMetaObject::invokeMethod(&window, sale ? "showContextMenuForSale" : "showContextMenuForDocuments",
                                          Q_ARG(QPoint, QPoint(5, 5))));
        auto *menu = window.findChild<QMenu *>(sale ? QStringLiteral("saleContextMenu")
                                                    : QStringLiteral("documentsContextMenu"));
        QVERIFY(menu);
        // Stays null when no action carries the number, and the QVERIFY below then fails.
        QAction *chosen = nullptr;
        for (QAction *action : menu->actions())
            chosen = action->data().toInt() == entry ? action : chosen;
        // A disabled action ignores trigger(), so this is checked first to tell a greyed-out entry
        // from one that does nothing.
        QVERIFY(chosen && chosen->isEnabled());
        chosen->trigger();
        menu->close();
        // One record means that the entry opened one dialog and that cancelling it led to no
        // further message.
        QCOMPARE(prompts().records().size(), 1);
        if (kind == 0) {
            QCOMPARE(prompts().records().first().kind, R7ScriptedPrompts::Record::Dialog);
            QCOMPARE(seen.noGraphics, noGraphics);
            QCOMPARE(seen.csv, csv);
        } else {
            QCOMPARE(prompts().records().first().title, QStringLiteral("Podaj nazwę pliku dla zestawienia:"));
        }
    }
};

// Supplies the program's main for this test class. The class has Q_OBJECT inside a .cpp file, so
// the moc output is included below, after the class it refers to.
R7_KELAPP_TEST_MAIN(PrintActionsTest)
#include "tst_printactions.moc"
