// The main window's print actions and listings on an opened device: the
// viewer from the sale list (the first document's selected lines marked,
// stepping line by line), the copy of the chosen sale lines the sale-lines
// report reads, and "Zestawienie dokumentów" (sorted rows, the cells as a
// spreadsheet reads them with python's csv module, the report folder, a
// cancelled chooser, a write failure that keeps the old file).
#include "PrintRig.h"
#include "SaleRig.h"

#include "MainWindow.h"
#include "R7GuiTest.h"
#include "R7KelApp.h"
#include "R7KelAppTestMain.h"
#include "R7ListColumns.h"
#include "R7Settings.h"

#include "Process.h"

#include <QAbstractProxyModel>
#include <QFile>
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

QTableView *viewOf(MainWindow &window, const char *name)
{
    return window.findChild<QTableView *>(QLatin1String(name));
}

// The view rows whose source row has the given value in the column.
QVector<int> rowsWhere(QTableView *view, int column, const QVariant &value)
{
    QVector<int> rows;
    const auto *proxy = qobject_cast<const QAbstractProxyModel *>(view->model());
    for (int r = 0; r < view->model()->rowCount(); ++r) {
        const QModelIndex source = proxy->mapToSource(view->model()->index(r, 0));
        if (source.model()->index(source.row(), column).data() == value)
            rows << r;
    }
    return rows;
}

void select(QTableView *view, const QVector<int> &rows)
{
    view->clearSelection();
    for (int r : rows)
        view->selectionModel()->select(view->model()->index(r, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QString checkCsv(const QString &form, const QString &file)
{
    const testkit::ProcessResult r = testkit::runProcess(
        QStringLiteral("python3"), {QStringLiteral(CHECK_CSV_SCRIPT), form, file});
    return r.exitCode == 0 ? QString() : QString::fromUtf8(r.out + r.err);
}

R7Settings &settings()
{
    return r7guitest::kelApp()->settings();
}

} // namespace

class PrintActionsTest : public R7GuiTestCase
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_device;

    void initCase() override
    {
        QVERIFY(m_dir.isValid());
        m_device = m_dir.filePath(QStringLiteral("device"));
        QVERIFY(printrig::writeDevice(m_device));
    }

    void initEach() override { settings().setReportFolder(QString()); }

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
        select(sale, {second.first(), first.at(2), first.at(0)});
        const QModelIndex activated = sale->model()->index(second.first(), 4);

        QStringList texts;
        prompts().answerDialog([&](QDialog &d) {
            texts << d.findChild<QPlainTextEdit *>(QStringLiteral("m_plainView"))->toPlainText();
            if (second.first() + 1 < sale->model()->rowCount())
                d.findChild<QPushButton *>(QStringLiteral("m_next"))->click();
            texts << d.findChild<QPlainTextEdit *>(QStringLiteral("m_plainView"))->toPlainText();
        });
        window.on_m_sale_activated(activated);
        // The archive is being opened: the request waits with its marks.
        QVERIFY(window.m_pendingView);
        const bool firstIsDocument0 = first.at(0) < second.first();
        const int firstDoc = firstIsDocument0 ? 0 : 1;
        QCOMPARE(window.m_pendingView->path, printrig::entry(firstDoc));
        QCOMPARE(window.m_pendingView->records, firstIsDocument0 ? (QSet<int>{1, 3}) : (QSet<int>{2}));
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
        QCoreApplication::processEvents();
        const int before = window.m_saleSummaryRuns;
        QVERIFY(saletest::enterSaleMode(window));
        QTRY_VERIFY(window.m_saleSummaryRuns > before);
        const int entered = window.m_saleSummaryRuns;
        QVERIFY(saletest::filterSale(window));
        QTRY_VERIFY(window.m_saleSummaryRuns > entered);
        auto *panel = window.findChild<QTextEdit *>(QStringLiteral("m_summaryTable"));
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
        const QModelIndexList chosen = {sale->model()->index(rows - 1, 3), sale->model()->index(0, 0),
                                        sale->model()->index(2, 7)};
        const QVector<R7SaleLineRow> lines = window.saleSnapshot(MainWindow::sortedSelection(chosen));
        QCOMPARE(lines.size(), 3);
        const QVector<int> order = {0, 2, rows - 1};
        const auto *proxy = qobject_cast<const QAbstractProxyModel *>(sale->model());
        for (int i = 0; i < 3; ++i) {
            const QModelIndex source = proxy->mapToSource(sale->model()->index(order[i], 0));
            const QString file = source.model()->index(source.row(), R7ListColumns::SaleFilePath).data().toString();
            const int recidx = source.model()->index(source.row(), R7ListColumns::SaleRecIdx).data().toInt();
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
        const int row7 = rowsWhere(documents, R7ListColumns::DocDocId, 5007).value(0, -1);
        const int row3 = rowsWhere(documents, R7ListColumns::DocDocId, 5003).value(0, -1);
        const int row1 = rowsWhere(documents, R7ListColumns::DocDocId, 5001).value(0, -1);
        const int row5 = rowsWhere(documents, R7ListColumns::DocDocId, 5005).value(0, -1);
        QVERIFY(row7 >= 0 && row3 >= 0 && row1 >= 0 && row5 >= 0);
        select(documents, {row7, row3, row1, row5});

        QTemporaryDir out;
        const QString proposedFirst =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/dokumenty.csv");
        const QString file = out.filePath(QStringLiteral("lista"));
        prompts().answerFile(file);
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Informacja"), QStringLiteral("Raport wykonany."));
        QMetaObject::invokeMethod(&window, "on_actionZestawienie_dokument_w_triggered");
        QCOMPARE(prompts().records().value(0).text, proposedFirst);
        QCOMPARE(prompts().records().value(0).title, QStringLiteral("Podaj nazwę pliku dla zestawienia:"));
        QCOMPARE(prompts().records().value(0).filter, QStringLiteral("Pliki CSV (*.csv)"));
        const QString written = file + QStringLiteral(".csv");
        const QString fault = checkCsv(QStringLiteral("documents"), written);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));

        QStringList lines = QString::fromUtf8(readAll(written).mid(3)).split(QLatin1Char('\n'));
        QCOMPARE(lines.takeLast(), QString());
        QCOMPARE(lines.size(), 5);
        QVector<int> order;
        for (const QString &line : lines.mid(1))
            order << line.section(QLatin1Char(';'), 1, 1).toInt();
        const QVector<int> rows = {row7, row3, row1, row5};
        QVector<int> sortedRows = rows;
        std::sort(sortedRows.begin(), sortedRows.end());
        QVector<int> expected;
        for (int r : sortedRows)
            expected << 5000 + (r == row7 ? 7 : r == row3 ? 3 : r == row1 ? 1 : 5);
        QCOMPARE(order, expected);
        const QString doc3 = lines.at(1 + sortedRows.indexOf(row3));
        QCOMPARE(doc3.section(QLatin1Char(';'), 8, 8), QStringLiteral("1234,56"));
        QCOMPARE(doc3.section(QLatin1Char(';'), 9, 9), QStringLiteral("\"=\"\"0123456789\"\"\""));
        const QString doc1 = lines.at(1 + sortedRows.indexOf(row1));
        QVERIFY2(doc1.contains(QStringLiteral("\"=\"\"Jan \"\"\"\"K\"\"\"")), qPrintable(doc1));
        const QString doc5 = lines.at(1 + sortedRows.indexOf(row5));
        QVERIFY2(doc5.endsWith(QStringLiteral(";\"=\"\"\"\"\"")), qPrintable(doc5));
        QCOMPARE(settings().reportFolder(), out.path());

        // The next export proposes the same name in that folder.
        prompts().clear();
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
        QMetaObject::invokeMethod(&window, "on_actionZestawienie_dokument_w_triggered");
        QVERIFY(prompts().records().isEmpty());
        QTableView *documents = viewOf(window, "m_documents");
        select(documents, {0});
        prompts().answerFile(QString());
        QMetaObject::invokeMethod(&window, "on_actionZestawienie_dokument_w_triggered");
        QCOMPARE(prompts().records().size(), 1);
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
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        small.rlim_cur = 300;
        prompts().answerFile(file);
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Błąd"),
                                QStringLiteral("Nie można utworzyć pliku zestawienia."));
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        window.exportDocumentsCsv(documents->selectionModel()->selectedRows(0));
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        QCOMPARE(readAll(file), old);
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("dokumenty.csv")});
        QCOMPARE(settings().reportFolder(), QString());

        prompts().answerFile(out.filePath(QStringLiteral("brak/dokumenty.csv")));
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Błąd"),
                                QStringLiteral("Nie można utworzyć pliku zestawienia."));
        window.exportDocumentsCsv(documents->selectionModel()->selectedRows(0));
        QCOMPARE(settings().reportFolder(), QString());
    }
};

R7_KELAPP_TEST_MAIN(PrintActionsTest)
#include "tst_printactions.moc"
