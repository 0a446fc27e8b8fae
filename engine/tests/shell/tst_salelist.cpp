// The sale-analysis page: entering and leaving the mode (information page,
// bounds read once and asynchronously, payment forms), the statement form
// kept with the filter, sorting on every column, the selection restored by
// document and scrolled to, the volume marking, the row limit and its
// warning, the database's errors as the user's messages, the document
// view's neighbour step, and a file that browsing never changes.
#include "ListStatements.h"
#include "LogCapture.h"
#include "MainWindow.h"
#include "QueuedInput.h"
#include "R7KelApp.h"
#include "R7KelAppTestMain.h"
#include "R7ListColumns.h"
#include "R7ScriptedPrompts.h"
#include "R7Settings.h"
#include "SaleItemListModel.h"
#include "SaleListProxyModel.h"
#include "SaleRig.h"
#include "SqlRig.h"
#include "WaiterDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>

class SaleListTest : public R7GuiTestCase
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_small;
    QString m_scale;
    QString m_limit;
    QString m_noSale;
    QString m_noText;

    void initCase() override
    {
        m_small = m_dir.filePath(QStringLiteral("small"));
        QVERIFY(saletest::writeSaleFixture(m_small));
        m_noSale = m_dir.filePath(QStringLiteral("nosale"));
        QVERIFY(saletest::writeSaleFixture(m_noSale));
        QVERIFY(saletest::dropTable(m_noSale + QStringLiteral("/documents.db"), QStringLiteral("textindex")));
        QVERIFY(saletest::dropTable(m_noSale + QStringLiteral("/documents.db"), QStringLiteral("sale")));
        m_noText = m_dir.filePath(QStringLiteral("notext"));
        QVERIFY(saletest::writeSaleFixture(m_noText));
        QVERIFY(saletest::dropTable(m_noText + QStringLiteral("/documents.db"), QStringLiteral("textindex")));
        testkit::ScaleIndexSpec spec;
        spec.documents = 20000;
        spec.saleLinesPerDocument = 5;
        m_scale = m_dir.filePath(QStringLiteral("scale"));
        QVERIFY(testkit::writeScaleDocumentIndex(m_scale, spec));
        // One line per document, a little more than the limit.
        spec.documents = 102000;
        spec.saleLinesPerDocument = 1;
        m_limit = m_dir.filePath(QStringLiteral("limit"));
        QVERIFY(testkit::writeScaleDocumentIndex(m_limit, spec));
    }

    void initEach() override { r7guitest::kelApp()->settings().sortOrders().clear(); }

    static mwtest::DeviceRow row(const QString &folder)
    {
        mwtest::DeviceRow r;
        r.uniq = QStringLiteral("SAL0000001");
        r.folder = folder;
        r.type = mwtest::deviceType("layout1");
        return r;
    }

    static QTableView *view(MainWindow &window) { return window.findChild<QTableView *>(QStringLiteral("m_sale")); }
    template <typename T>
    static T *child(MainWindow &window, const char *name)
    {
        return window.findChild<T *>(QLatin1String(name));
    }

    static QStringList column(MainWindow &window, int source)
    {
        QStringList values;
        SaleItemListModel *model = saletest::saleModel(window);
        for (int r = 0; r < model->rowCount(); ++r)
            values << model->index(r, source).data().toString();
        return values;
    }

    // Opens the folder's device in the sale mode.
    bool openInSaleMode(MainWindow &window, const QString &folder)
    {
        window.setupViews();
        window.resize(1200, 700);
        return mwtest::openDevice(window, row(folder)) && saletest::enterSaleMode(window);
    }

    // The statement of the window's stored filter, by the tool.
    static QJsonArray toolRows(MainWindow &window, const QString &file)
    {
        const QString sql = ListStatements::saleStatement(
            window.m_saleWhere, window.m_salePayformIds,
            ListStatements::saleSortText(window.m_saleSortColumn, window.m_saleSortOrder), window.m_saleFullText);
        QString error;
        const QJsonArray rows = mwtest::sqliteRows(file + QStringLiteral("/documents.db"), sql,
                                                   QVariantMap(window.m_saleBinds.toStdMap()), saletest::resultNames(),
                                                   &error);
        if (!error.isEmpty())
            qWarning("sqlite3: %s", qPrintable(error));
        return rows;
    }

    // Scripts the database-error dialog: its text lands in *text.
    void expectErrorDialog(QString *text)
    {
        prompts().answerDialog([text](QDialog &dialog) {
            if (auto *edit = dialog.findChild<QTextEdit *>(QStringLiteral("m_errText")))
                *text = edit->toPlainText();
            dialog.accept();
        });
    }

    // Each shown row as "cancelled storno volume background text", read from
    // the screen: the background is the commonest colour of the row's
    // date cell, the text colour its darkest pixel.
    static QStringList shownRows(MainWindow &window)
    {
        QTableView *table = view(window);
        const auto near = [](const QColor &c, int r, int g, int b) {
            return qAbs(c.red() - r) <= 3 && qAbs(c.green() - g) <= 3 && qAbs(c.blue() - b) <= 3;
        };
        SaleItemListModel *model = saletest::saleModel(window);
        QStringList rows;
        for (int r = 0; r < model->rowCount(); ++r) {
            // The page leaves the list a row or two of height: one at a time.
            const QModelIndex index = table->model()->index(r, 0);
            table->scrollTo(index, QAbstractItemView::PositionAtTop);
            QCoreApplication::processEvents();
            const QImage shot = table->viewport()->grab().toImage();
            const QRect cell = table->visualRect(index).adjusted(1, 1, -1, -1) & shot.rect();
            QHash<QRgb, int> counts;
            QColor darkest = Qt::white;
            for (int y = cell.top(); y <= cell.bottom(); ++y) {
                for (int x = cell.left(); x <= cell.right(); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    ++counts[c.rgb()];
                    if (c.lightness() < darkest.lightness())
                        darkest = c;
                }
            }
            QRgb common = 0;
            for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
                if (it.value() > counts.value(common))
                    common = it.key();
            }
            const QColor background(common);
            QString name = QStringLiteral("other %1").arg(background.name());
            if (near(background, 51, 153, 255))
                name = QStringLiteral("storno");
            else if (near(background, 255, 175, 175))
                name = QStringLiteral("cancelled");
            else if (near(background, 255, 102, 255))
                name = QStringLiteral("both");
            else if (background == table->palette().color(QPalette::Base)
                     || background == table->palette().color(QPalette::AlternateBase))
                name = QStringLiteral("plain");
            QString text = QStringLiteral("other %1").arg(darkest.name());
            if (near(darkest, 105, 105, 105))
                text = QStringLiteral("dimgrey");
            else if (darkest.lightness() < 40)
                text = QStringLiteral("black");
            rows << QStringLiteral("%1 %2 %3 %4 %5")
                        .arg(model->index(r, R7ListColumns::SaleCancelled).data().toInt())
                        .arg(model->index(r, R7ListColumns::SaleStorno).data().toInt())
                        .arg(model->index(r, R7ListColumns::SaleVolId).data().toInt())
                        .arg(name, text);
        }
        return rows;
    }

private slots:
    void enteringAndLeaving()
    {
        MainWindow window;
        QVERIFY(openInSaleMode(window, m_small));
        QCOMPARE(child<QStackedWidget>(window, "m_stack")->currentIndex(), 1);
        QCOMPARE(child<QStackedWidget>(window, "m_saleStack")->currentIndex(), 1);
        QCOMPARE(saletest::saleModel(window)->rowCount(), 0);
        // Bounds of receipts and invoices only, numbers set to them.
        QCOMPARE(child<QSpinBox>(window, "m_saleNumFrom")->value(), 1);
        QCOMPARE(child<QSpinBox>(window, "m_saleNumTo")->value(), 106);
        QCOMPARE(child<QDateEdit>(window, "m_saleDateFrom")->minimumDate(), QDate(2024, 2, 28));
        QCOMPARE(child<QDateEdit>(window, "m_saleDateTo")->maximumDate(), QDate(2024, 3, 4));
        // Cash once (forms 1 and 9 stand for it), the card.
        QCOMPARE(child<QComboBox>(window, "m_salePayforms")->count(), 2);
        // The bounds equal those of the former statement, run by the tool.
        const QJsonArray bounds = mwtest::sqliteRows(m_small + QStringLiteral("/documents.db"),
                                                     ListStatements::saleBounds(), {},
                                                     {"mind", "maxd", "minf", "maxf"});
        QCOMPARE(bounds.size(), 1);
        QCOMPARE(window.m_saleRanges.minNumber, bounds.at(0).toArray().at(0).toInt());
        QCOMPARE(window.m_saleRanges.maxNumber, bounds.at(0).toArray().at(1).toInt());
        QCOMPARE(window.m_saleRanges.minFiscal, bounds.at(0).toArray().at(2).toInt());
        QCOMPARE(window.m_saleRanges.maxFiscal, bounds.at(0).toArray().at(3).toInt());

        QVERIFY(saletest::filterSale(window));
        QCOMPARE(child<QStackedWidget>(window, "m_saleStack")->currentIndex(), 0);
        QCOMPARE(saletest::saleModel(window)->rowCount(), saletest::lines().size());
        QVERIFY(window.m_saleWhere.isEmpty());
        saveArtefact(&window, QStringLiteral("all-lines"));
        // A re-sort applies the bounds kept with the device: the same values.
        const DocRanges before = window.m_saleRanges;
        window.saleSortIndicatorChanged(8, Qt::DescendingOrder);
        QVERIFY(saletest::waitForSale(window));
        QCOMPARE(window.m_saleRanges.maxFiscal, before.maxFiscal);
        QCOMPARE(window.m_saleRanges.minNumber, before.minNumber);

        // Leaving keeps the list; coming back shows the information page.
        child<QAction>(window, "actionTryb_analizy_sprzeda_y")->trigger();
        QCOMPARE(child<QStackedWidget>(window, "m_stack")->currentIndex(), 0);
        QCOMPARE(saletest::saleModel(window)->rowCount(), saletest::lines().size());
        QVERIFY(saletest::enterSaleMode(window));
        QCOMPARE(child<QStackedWidget>(window, "m_saleStack")->currentIndex(), 1);
        QCOMPARE(window.m_saleRanges.maxFiscal, before.maxFiscal);
    }

    // A bounds statement held at the gate: entering returns all the same
    // (had it waited for the statement, it would have waited for the gate's
    // own time-out, which the test counts), and "Filtruj" lists; the bounds
    // come when the statement is done.
    void boundsReadAsynchronously()
    {
        MainWindow window;
        window.setupViews();
        QVERIFY(mwtest::openDevice(window, row(m_small)));
        QVERIFY(sqltest::registerFunctions(window.dbForPath(m_small)));
        window.m_saleBoundsStatement = QStringLiteral("SELECT r7_gate('bounds') AS held,")
            + ListStatements::saleBounds().mid(int(qstrlen("SELECT ")));
        sqltest::resetCounters();
        sqltest::closeGate();
        const auto reopen = qScopeGuard([] { sqltest::openGate(); });
        child<QAction>(window, "actionTryb_analizy_sprzeda_y")->trigger();
        QVERIFY(sqltest::waitGateEntered(1));
        QCOMPARE(sqltest::takeGateTimeouts(), 0);
        QCOMPARE(child<QStackedWidget>(window, "m_stack")->currentIndex(), 1);
        QCOMPARE(window.m_saleRanges.maxFiscal, 0);
        SaleItemListModel *model = saletest::saleModel(window);
        QSignalSpy finished(model, &MSqlQueryModel::queryFinished);
        child<QAbstractButton>(window, "m_saleFilter")->click();
        sqltest::openGate();
        QVERIFY(finished.count() > 0 || finished.wait(30000));
        QCOMPARE(model->rowCount(), saletest::lines().size());
        QTRY_COMPARE_WITH_TIMEOUT(window.m_saleRanges.maxFiscal, 106, 30000);
        QCOMPARE(child<QSpinBox>(window, "m_saleNumTo")->value(), 106);
        QTRY_VERIFY(!window.m_waiter->isVisible());
        QCOMPARE(sqltest::takeGateTimeouts(), 0);
    }

    // Every column sorts as the statement says (the tool runs the same one);
    // the same sort or an empty list runs nothing.
    void sortingEveryColumn()
    {
        MainWindow window;
        QVERIFY(openInSaleMode(window, m_small));
        SaleItemListModel *model = saletest::saleModel(window);
        QSignalSpy finished(model, &MSqlQueryModel::queryFinished);
        // Nothing listed yet: the choice is kept, nothing runs.
        window.saleSortIndicatorChanged(3, Qt::DescendingOrder);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(r7guitest::kelApp()->settings().sortOrders().value(QStringLiteral("sale")).column, 3);
        child<QCheckBox>(window, "m_saleWithNip")->setChecked(true); // all 13 columns shown
        QVERIFY(saletest::filterSale(window));
        QCOMPARE(model->rowCount(), 4);
        QCOMPARE(view(window)->model()->columnCount(), 13);
        child<QCheckBox>(window, "m_saleWithNip")->setChecked(false);
        QVERIFY(saletest::filterSale(window));
        for (int c = 0; c < ListStatements::kSaleSortColumns; ++c) {
            for (Qt::SortOrder order : {Qt::DescendingOrder, Qt::AscendingOrder}) {
                window.saleSortIndicatorChanged(c, order);
                QVERIFY(saletest::waitForSale(window));
                QCOMPARE(sqltest::modelRows(*model), toolRows(window, m_small));
            }
        }
        const int before = finished.count();
        window.saleSortIndicatorChanged(12, Qt::AscendingOrder);
        QCOMPARE(finished.count(), before);
        // Names without regard to ASCII case.
        window.saleSortIndicatorChanged(9, Qt::AscendingOrder);
        QVERIFY(saletest::waitForSale(window));
        const QStringList names = column(window, R7ListColumns::SaleName);
        const int at = names.indexOf(QStringLiteral("TOWAR testowy"));
        QCOMPARE(names.mid(at, 3), (QStringList {"TOWAR testowy", "Towar-C.D", "towar_b"}));
        // A column the statement does not offer puts the indicator back.
        window.saleSortIndicatorChanged(13, Qt::AscendingOrder);
        QCOMPARE(window.m_saleSortColumn, 9);
        QCOMPARE(view(window)->horizontalHeader()->sortIndicatorSection(), 9);
    }

    // Sorted while the first result is on its way (nothing listed yet): the
    // list fills in the order chosen last, not in the one it started with.
    void resortBeforeTheFirstRows()
    {
        MainWindow window;
        QVERIFY(openInSaleMode(window, m_small));
        SaleItemListModel *model = saletest::saleModel(window);
        child<QAbstractButton>(window, "m_saleFilter")->click();
        QCOMPARE(model->rowCount(), 0);
        QVERIFY(model->isFetching());
        window.saleSortIndicatorChanged(4, Qt::DescendingOrder);
        QVERIFY(saletest::waitForSale(window));
        QTRY_VERIFY(!model->isFetching());
        QCOMPARE(sqltest::modelRows(*model), toolRows(window, m_small));
    }

    // Filtered by name in advanced mode, then the box unticked (or the name
    // emptied) and re-sorted: the stored form goes on, the same lines.
    void formKeptWithTheFilter_data()
    {
        QTest::addColumn<bool>("emptyName");
        QTest::newRow("advanced unticked") << false;
        QTest::newRow("name emptied") << true;
    }

    void formKeptWithTheFilter()
    {
        QFETCH(bool, emptyName);
        MainWindow window;
        QVERIFY(openInSaleMode(window, m_small));
        child<QCheckBox>(window, "m_simple")->setChecked(true);
        child<QLineEdit>(window, "m_saleName")->setText(QStringLiteral("tow*"));
        QVERIFY(saletest::filterSale(window));
        QStringList first = column(window, R7ListColumns::SaleName);
        QCOMPARE(first.size(), 3);
        if (emptyName)
            child<QLineEdit>(window, "m_saleName")->clear();
        else
            child<QCheckBox>(window, "m_simple")->setChecked(false);
        view(window)->horizontalHeader()->setSortIndicator(9, Qt::DescendingOrder);
        QVERIFY(saletest::waitForSale(window));
        QVERIFY(window.m_saleFullText);
        QStringList second = column(window, R7ListColumns::SaleName);
        QCOMPARE(second, (QStringList {"towar_b", "Towar-C.D", "TOWAR testowy"}));
        first.sort();
        second.sort();
        QCOMPARE(first, second);
    }

    // The rows before a re-sort, chosen again by document when the streamed
    // result is complete, and scrolled to.
    void selectionRestoredByDocument()
    {
        MainWindow window;
        QVERIFY(openInSaleMode(window, m_scale));
        QVERIFY(saletest::filterSale(window));
        SaleItemListModel *model = saletest::saleModel(window);
        QVERIFY(model->rowCount() > 90000);
        QTableView *table = view(window);
        // The third line of a document near the start.
        table->selectRow(102);
        const QString path = model->index(102, R7ListColumns::SaleFilePath).data().toString();
        int selectedWhileStreaming = 0;
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [&] { selectedWhileStreaming += table->selectionModel()->selectedRows().size(); });
        // The scroll queued as the result completes runs before the view's
        // timer lays out the last rows, as on a busy machine.
        connect(model, &MSqlQueryModel::queryFinished, this,
                [&window] { QCoreApplication::sendPostedEvents(&window, QEvent::MetaCall); });
        table->horizontalHeader()->setSortIndicator(0, Qt::DescendingOrder);
        QVERIFY(saletest::waitForSale(window));
        QCOMPARE(selectedWhileStreaming, 0);
        const QModelIndexList selected = table->selectionModel()->selectedRows();
        QCOMPARE(selected.size(), 1);
        const QStringList paths = column(window, R7ListColumns::SaleFilePath);
        QCOMPARE(selected.first().row(), paths.indexOf(path));
        QVERIFY(selected.first().row() > model->rowCount() - 200);
        QTRY_VERIFY(table->viewport()->rect().intersects(table->visualRect(selected.first())));
        QVERIFY(table->verticalScrollBar()->value() > table->verticalScrollBar()->maximum() / 2);
    }

    // What the rows look like on screen: the colours of storno, cancelled
    // and both, and volume zero's dim grey text only while volumes mix.
    void volumeMarking()
    {
        MainWindow window;
        QVERIFY(openInSaleMode(window, m_small));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *proxy = qobject_cast<SaleListProxyModel *>(view(window)->model());
        QVERIFY(saletest::filterSale(window));
        QVERIFY(proxy->markVolumeZero());
        saveArtefact(&window, QStringLiteral("volumes-mixed"));
        QStringList seen;
        for (const QString &row : shownRows(window))
            seen << row;
        seen.removeDuplicates();
        seen.sort();
        // Every combination the fixture holds, each looking as it should.
        QCOMPARE(seen, (QStringList {"0 0 0 plain dimgrey", "0 0 1 plain black", "0 1 1 storno black",
                                     "1 0 1 cancelled black", "1 1 1 both black"}));
        child<QCheckBox>(window, "m_saleNonfiscal")->setChecked(true);
        QVERIFY(saletest::filterSale(window));
        QVERIFY(!proxy->markVolumeZero());
        QCOMPARE(saletest::saleModel(window)->rowCount(), saletest::lines().size() - 1);
        for (const QString &row : shownRows(window))
            QVERIFY2(row.endsWith(QLatin1String(" black")), qPrintable(row));
    }

    // The statement stops at 100 000 lines; exactly that many shows the
    // warning, one fewer does not.
    void rowLimitWarning_data()
    {
        QTest::addColumn<int>("matching"); // 0: no condition
        QTest::addColumn<bool>("warning");
        QTest::newRow("100 000") << 100000 << true;
        QTest::newRow("99 999") << 99999 << false;
        QTest::newRow("all lines") << 0 << true;
    }

    void rowLimitWarning()
    {
        QFETCH(int, matching);
        QFETCH(bool, warning);
        // The query of 100 000 lines keeps its waiter open longer than the
        // default 30 s under the sanitizers on two slow cores.
        setModalWatchdog(180);
        const QString file = m_limit + QStringLiteral("/documents.db");
        MainWindow window;
        QVERIFY(openInSaleMode(window, m_limit));
        if (matching > 0) {
            QString error;
            const int last = mwtest::sqliteText(file,
                                                QStringLiteral("SELECT docnum FROM sale ORDER BY docnum LIMIT 1 "
                                                               "OFFSET %1;\n")
                                                    .arg(matching - 1),
                                                &error)
                                 .trimmed()
                                 .toInt();
            QVERIFY2(error.isEmpty(), qPrintable(error));
            child<QAbstractButton>(window, "m_saleUseNumbers")->click();
            child<QComboBox>(window, "m_docNumType")->setCurrentIndex(1);
            child<QSpinBox>(window, "m_saleNumFrom")->setValue(1);
            child<QSpinBox>(window, "m_saleNumTo")->setValue(last);
            QCOMPARE(child<QSpinBox>(window, "m_saleNumTo")->value(), last);
        }
        QVERIFY(saletest::filterSale(window));
        const int expected = matching > 0 ? matching : ListStatements::kSaleRowLimit;
        QCOMPARE(saletest::saleModel(window)->rowCount(), expected);
        QLabel *label = child<QLabel>(window, "m_countWarning");
        QCOMPARE(label->isVisible(), warning);
        if (warning) {
            saveArtefact(&window, QStringLiteral("warning"));
            const QImage shot = label->grab().toImage();
            int red = 0;
            for (int y = 0; y < shot.height(); ++y) {
                for (int x = 0; x < shot.width(); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    red += c.red() > 150 && c.green() < 60 && c.blue() < 60;
                }
            }
            QVERIFY(red > 20);
            // Hidden again at the start of the next query.
            child<QCheckBox>(window, "m_saleNonfiscal")->setChecked(true);
            child<QAbstractButton>(window, "m_saleFilter")->click();
            QVERIFY(!label->isVisible());
            QVERIFY(saletest::waitForSale(window));
        }
    }

    // No sale table: the regenerate message and back to the documents page.
    void noSaleTable()
    {
        MainWindow window;
        window.setupViews();
        QVERIFY(mwtest::openDevice(window, row(m_noSale)));
        QString text;
        expectErrorDialog(&text);
        child<QAction>(window, "actionTryb_analizy_sprzeda_y")->trigger();
        QCOMPARE(text, QStringLiteral("Baza danych nie posiada zainicjowanej tabeli sprzedaży.\nUżyj polecenia "
                                      "'Regeneruj bazę danych dokumentów z archiwum' aby zaktualizować bazę danych."));
        QVERIFY(!child<QAction>(window, "actionTryb_analizy_sprzeda_y")->isChecked());
        QCOMPARE(child<QStackedWidget>(window, "m_stack")->currentIndex(), 0);
        QTRY_VERIFY(!window.m_waiter->isVisible());
    }

    // A bad full-text expression gets its own message and the list keeps
    // its lines; a missing full-text table the general one.
    void fullTextErrors_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("start");
        QTest::newRow("unclosed quote") << "small" << "\"unclosed"
                                        << "Nieprawidłowa składnia zapytania pełnotekstowego.\n\nKomunikat serwera: ";
        QTest::newRow("bare AND") << "small" << "AND"
                                  << "Nieprawidłowa składnia zapytania pełnotekstowego.\n\nKomunikat serwera: ";
        QTest::newRow("bare star") << "small" << "*"
                                   << "Nieprawidłowa składnia zapytania pełnotekstowego.\n\nKomunikat serwera: ";
        QTest::newRow("NEAR(") << "small" << "NEAR("
                               << "Nieprawidłowa składnia zapytania pełnotekstowego.\n\nKomunikat serwera: ";
        QTest::newRow("no full-text table") << "notext" << "chleb"
                                            << "Błąd w trakcie wykonania zapytania do bazy danych.\n\nKomunikat "
                                               "serwera: ";
    }

    void fullTextErrors()
    {
        QFETCH(QString, folder);
        QFETCH(QString, expression);
        QFETCH(QString, start);
        MainWindow window;
        QVERIFY(openInSaleMode(window, folder == QLatin1String("small") ? m_small : m_noText));
        QVERIFY(saletest::filterSale(window));
        const int shown = saletest::saleModel(window)->rowCount();
        QCOMPARE(shown, saletest::lines().size());
        child<QCheckBox>(window, "m_simple")->setChecked(true);
        child<QLineEdit>(window, "m_saleName")->setText(expression);
        QString text;
        expectErrorDialog(&text);
        QVERIFY(saletest::filterSale(window));
        QVERIFY2(text.startsWith(start), qPrintable(text));
        QVERIFY(text.size() > start.size());
        QCOMPARE(saletest::saleModel(window)->rowCount(), shown);
        // A valid column filter is the user's expression too.
        if (folder == QLatin1String("small")) {
            child<QLineEdit>(window, "m_saleName")->setText(QStringLiteral("name:chleb"));
            QVERIFY(saletest::filterSale(window));
            QCOMPARE(saletest::saleModel(window)->rowCount(), 1);
        }
    }

    void neighbourSteps()
    {
        MainWindow window;
        QVERIFY(openInSaleMode(window, m_small));
        window.saleSortIndicatorChanged(0, Qt::AscendingOrder);
        QVERIFY(saletest::filterSale(window));
        QPair<QString, QString> entry;
        int record = -1;
        // Lines 2 and 3 (0-based 1, 2) of document 3, sold 2024-03-01 08:00.
        QVERIFY(saleNeighbour(2, &window, &entry, &record));
        QCOMPARE(entry.first, QStringLiteral("2024-03-01 08:00:00"));
        QCOMPARE(entry.second, QStringLiteral("docs/000003.bin"));
        QCOMPARE(record, saletest::saleModel(window)->index(2, R7ListColumns::SaleRecIdx).data().toInt());
        QVERIFY(record == 3 || record == 4);
        QCOMPARE(view(window)->selectionModel()->selectedRows().first().row(), 2);
        QVERIFY(!saleNeighbour(saletest::lines().size(), &window, &entry, &record));
        QVERIFY(!saleNeighbour(-1, &window, &entry, &record));
        QObject other;
        QVERIFY(!saleNeighbour(0, &other, &entry, &record));
    }

    // Two quick presses of "Filtruj", queued as the window system queues a
    // user's keys: the second waits while the first prepares its query, and
    // then finds the window busy. One filter run, one query.
    void twoQuickClicksRunOneQuery()
    {
        MainWindow window;
        QVERIFY(openInSaleMode(window, m_small));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(saletest::filterSale(window));
        QTRY_VERIFY(!window.m_waiter->isVisible());
        SaleItemListModel *model = saletest::saleModel(window);
        QSignalSpy finished(model, &MSqlQueryModel::queryFinished);
        testkit::LogCapture log;
        auto *button = child<QAbstractButton>(window, "m_saleFilter");
        QVERIFY(queuedinput::keyClick(button, Qt::Key_Space));
        QVERIFY(queuedinput::keyClick(button, Qt::Key_Space));
        QTRY_COMPARE(finished.count(), 1);
        QTRY_VERIFY(!window.m_waiter->isVisible());
        QCoreApplication::processEvents();
        QCOMPARE(log.messages().filter(QStringLiteral("Conditions: ")).size(), 1);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!model->isFetching());
    }

    // The three line actions follow the selection, also when it is made of
    // separate rows (Ctrl-clicks give one range per row).
    void lineActionsFollowTheSelection()
    {
        MainWindow window;
        QVERIFY(openInSaleMode(window, m_small));
        QVERIFY(saletest::filterSale(window));
        QVERIFY(saletest::waitForSale(window));
        QVERIFY(saletest::saleModel(window)->rowCount() >= 4);
        const char *actions[] = {"actionWydruk_zaznaczonych_linii", "actionWydruk_dokument_w_z_zaznaczonymi_liniami",
                                 "actionPosumowanie_zaznaczonych_linii"};
        auto enabled = [&] {
            int count = 0;
            for (const char *name : actions)
                count += child<QAction>(window, name)->isEnabled() ? 1 : 0;
            return count;
        };
        QItemSelectionModel *selection = view(window)->selectionModel();
        selection->clearSelection();
        QCOMPARE(enabled(), 0);
        const QAbstractItemModel *rows = view(window)->model();
        for (int row : {1, 3})
            selection->select(rows->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QCOMPARE(selection->selection().size(), 2);
        QCOMPARE(enabled(), 3);
        selection->clearSelection();
        QCOMPARE(enabled(), 0);
    }

    // Filtering by payment forms and sorting write nothing to the file.
    void browsingWritesNothing()
    {
        const QString file = m_small + QStringLiteral("/documents.db");
        const QString before = mwtest::sha256(file);
        MainWindow window;
        QVERIFY(openInSaleMode(window, m_small));
        auto *forms = child<QComboBox>(window, "m_salePayforms");
        auto *model = qobject_cast<QStandardItemModel *>(forms->model());
        QVERIFY(model);
        for (int i = 0; i < model->rowCount(); ++i)
            model->item(i)->setData(Qt::Checked, Qt::CheckStateRole);
        QVERIFY(saletest::filterSale(window));
        QCOMPARE(window.m_salePayformIds, QStringLiteral("1,9,4"));
        QCOMPARE(saletest::saleModel(window)->rowCount(), saletest::lines().size());
        for (int c : {10, 11, 12}) {
            window.saleSortIndicatorChanged(c, Qt::DescendingOrder);
            QVERIFY(saletest::waitForSale(window));
        }
        window.unloadDevice();
        QCOMPARE(mwtest::sha256(file), before);
        QString error;
        const QString tables = mwtest::sqliteText(file, QStringLiteral(".tables\n"), &error);
        QVERIFY(!tables.contains(QLatin1String("tempdocs")));
    }
};

R7_KELAPP_TEST_MAIN(SaleListTest)
#include "tst_salelist.moc"
