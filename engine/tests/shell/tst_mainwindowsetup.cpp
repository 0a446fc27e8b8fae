// The main window's one-time list set-up: page, sort indicators, amount
// range, hidden actions and notice, palettes, icons; the members other work
// invokes by name; both lists' context menus; fitting a column by its
// header handle; closing with the question and the stored placement.
#include "HeadersStates.h"
#include "MainWindow.h"
#include "MainWindowRig.h"
#include "R7KelApp.h"
#include "R7KelAppTestMain.h"
#include "R7ScriptedPrompts.h"
#include "R7Settings.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>

namespace {

// The popup that opened, once it is up (null after 5 s).
QMenu *openPopup()
{
    // Up to 500 looks 10 ms apart, the first before any waiting, so a menu already open is
    // returned at once. A popup of another kind, such as a combo box's list, fails the cast and
    // the wait goes on.
    for (int waited = 0; waited < 5000; waited += 10) {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget()))
            return menu;
        // qWait runs the event loop, which a popup still to be shown needs; a plain sleep would
        // hold it back.
        QTest::qWait(10);
    }
    return nullptr;
}

// One string per action in menu order, as text|data|enabled: "Zaznacz wszystkie|2|1" is an enabled
// entry whose data is 2. An action without data reads 0, so one list comparison covers order,
// texts, ids and states.
QStringList entries(const QMenu *menu)
{
    QStringList list;
    for (const QAction *action : menu->actions())
        list << QStringLiteral("%1|%2|%3").arg(action->text()).arg(action->data().toInt()).arg(action->isEnabled());
    return list;
}

} // namespace

class MainWindowSetupTest : public R7GuiTestCase
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;

    // The settings belong to the application object and outlive each test's window, so what one
    // test stores, or a closing window writes, would otherwise reach the next one.
    void initEach() override
    {
        R7Settings &settings = r7guitest::kelApp()->settings();
        settings.sortOrders().clear();
        settings.setMainWindowMaximized(false);
        // QPoint() is 0,0, while QSize(-1, -1) is an invalid size, equal to a default QSize().
        settings.setMainWindowPosition(QPoint());
        settings.setMainWindowSize(QSize(-1, -1));
        settings.setSplitterSizes({});
    }

private slots:
    void setupResults()
    {
        R7Settings &settings = r7guitest::kelApp()->settings();
        // Column 5 with order 1, which is Qt::DescendingOrder. It has to be stored before
        // setupViews() puts the indicators in place. Nothing is stored for the sale list, whose
        // indicator is expected on column 0, ascending.
        settings.sortOrders()[QStringLiteral("documents")] = {5, 1};
        MainWindow window;
        window.setupViews();
        QCOMPARE(window.findChild<QStackedWidget *>(QStringLiteral("m_stack"))->currentIndex(), 0);
        auto *documents = window.findChild<QTableView *>(QStringLiteral("m_documents"));
        auto *sale = window.findChild<QTableView *>(QStringLiteral("m_sale"));
        QCOMPARE(documents->horizontalHeader()->sortIndicatorSection(), 5);
        QCOMPARE(documents->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
        QCOMPARE(sale->horizontalHeader()->sortIndicatorSection(), 0);
        QCOMPARE(sale->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
        QCOMPARE(documents->horizontalHeader()->height(), 26);
        QVERIFY(documents->horizontalHeader()->inherits("ColoredHeaderView"));
        QCOMPARE(documents->font().family(), QStringLiteral("Go Mono"));
        QCOMPARE(window.findChild<QDoubleSpinBox *>(QStringLiteral("m_totalFrom"))->value(), 0.0);
        QCOMPARE(window.findChild<QDoubleSpinBox *>(QStringLiteral("m_totalTo"))->value(), 450.0);
        QVERIFY(!window.findChild<QAction *>(QStringLiteral("actionRaport_okresowy_ulg_biletowych"))->isVisible());
        QVERIFY(!window.findChild<QAction *>(QStringLiteral("actionOdczytaj_dane_o_urz_dzeniu"))->isVisible());
        // isHidden() reads the widget's own hidden state; !isVisible() would also hold for a
        // widget that merely sits on a page not showing.
        QVERIFY(window.findChild<QLabel *>(QStringLiteral("m_countWarning"))->isHidden());
        QVERIFY(window.findChild<QWidget *>(QStringLiteral("m_summaryTable"))->isHidden());
        for (const char *name : {"m_documents", "m_sale", "m_devices"}) {
            const QPalette palette = window.findChild<QAbstractItemView *>(QLatin1String(name))->palette();
            QCOMPARE(palette.color(QPalette::Inactive, QPalette::Highlight), QColor(QStringLiteral("#3a7fc2")));
            QCOMPARE(palette.color(QPalette::Active, QPalette::HighlightedText), QColor(Qt::white));
        }
        QCOMPARE(window.m_icons.size(), 22);
        // An icon object can exist although its image did not load, so each one is made to deliver
        // a 16x16 pixmap; a failure prints the icon's key.
        for (auto it = window.m_icons.constBegin(); it != window.m_icons.constEnd(); ++it)
            QVERIFY2(!it.value().pixmap(16, 16).isNull(), qPrintable(QString::number(it.key())));
        QVERIFY(window.m_waiter);
        QVERIFY(window.m_headersStates);
        QCOMPARE(window.windowTitle(), QCoreApplication::organizationName() + QStringLiteral(" KEL"));
        QCOMPARE(window.findChild<QMenu *>(QStringLiteral("menuWydruki_i_raporty_z_pami_ci_chronionej_bazy_danych"))
                     ->title(),
                 QStringLiteral("Wydruki i raporty z pamięci chronionej"));
        QCOMPARE(documents->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("PCh"));
    }

    // Signals count as well as slots, since both are in the meta-object. Calls by name are
    // resolved only at run time: renaming one of these members or changing its parameters still
    // compiles, and this table is what notices.
    void invokableNames_data()
    {
        QTest::addColumn<QByteArray>("signature");
        for (const char *name :
             {"changeDevice()", "setSplitter()", "scrollToDocument(QModelIndex)",
              "docSortIndicatorChanged(int,Qt::SortOrder)", "onDocsQueryFinished()", "onDocsQueryError(QString)",
              "selectionChangedForTables(QItemSelection,QItemSelection)",
              "docItemsCurrentRowChanged(QModelIndex,QModelIndex)", "sectionHandleDoubleClicked(int)",
              "showContextMenuForDocuments(QPoint)", "showContextMenuForSale(QPoint)", "abortSignalled()",
              "unmodifyHeader(int)", "sectionHandleWasDoubleClicked(QHeaderView*,int)"})
            QTest::newRow(name) << QByteArray(name);
    }

    void invokableNames()
    {
        QFETCH(QByteArray, signature);
        // indexOfMethod() matches normalised text only: "scrollToDocument(const QModelIndex &)"
        // has to be written "scrollToDocument(QModelIndex)". Checking the row first tells a badly
        // written row from a missing member.
        QCOMPARE(QMetaObject::normalizedSignature(signature.constData()), signature);
        QVERIFY(MainWindow::staticMetaObject.indexOfMethod(signature.constData()) >= 0);
    }

    void documentsContextMenu()
    {
        // Declared before the window and so destroyed after it: the folder is still there for as
        // long as the window has the device open.
        QTemporaryDir dir;
        QVERIFY(mwtest::writeSmallFixture(dir.path()));
        MainWindow window;
        window.setupViews();
        // Nothing under the click and nothing selected: no menu.
        window.showContextMenuForDocuments(QPoint(5, 5));
        // Gives a menu that would open through the event loop its chance to appear, so that the
        // check below does not pass merely by being early.
        QCoreApplication::processEvents();
        QVERIFY(!QApplication::activePopupWidget());
        mwtest::DeviceRow row;
        row.uniq = QStringLiteral("CTX0000001");
        row.folder = dir.path();
        row.type = mwtest::deviceType("layout1");
        QVERIFY(mwtest::openDevice(window, row));
        auto *documents = window.findChild<QTableView *>(QStringLiteral("m_documents"));

        const QPoint onRow = documents->visualRect(documents->model()->index(1, 1)).center();
        // The handler is called directly, with no mouse press, so the row under the point is not
        // selected. It must return without waiting for the menu to close, or openPopup() would not
        // be reached.
        window.showContextMenuForDocuments(onRow);
        QMenu *menu = openPopup();
        QVERIFY(menu);
        // With a row under the click but none selected, only the last entry, which selects
        // everything, is enabled; the other four show 0.
        QCOMPARE(entries(menu), (QStringList {QStringLiteral("Wydruk dokumentów z pamięci chronionej|1|0"),
                                              QStringLiteral("Eksportuj podpisy dokumentu|3|0"),
                                              QStringLiteral("Zestawienie dokumentów z pamięci chronionej|4|0"),
                                              QStringLiteral("Weryfikuj podpisy zaznaczonych plików|5|0"),
                                              QStringLiteral("Zaznacz wszystkie|2|1")}));
        for (const QAction *action : menu->actions())
            QVERIFY(!action->icon().isNull());
        saveArtefact(menu, QStringLiteral("documents-menu"));
        // trigger() runs the action but does not close the popup as a user's click does. The menu
        // is closed by hand, or the next openPopup() could return this old one.
        menu->actions().last()->trigger();
        menu->close();
        // selectedRows() counts a row only when all its columns are selected, so this also shows
        // that whole rows were taken.
        QCOMPARE(documents->selectionModel()->selectedRows().size(), mwtest::smallDocuments().size());
        QVERIFY(window.findChild<QAction *>(QStringLiteral("actionWydruk_dokument_w_z_pami_ci_chronionej"))->isEnabled());

        // The same point as before; only the selection differs, and now every entry must be
        // enabled.
        window.showContextMenuForDocuments(onRow);
        menu = openPopup();
        QVERIFY(menu);
        for (const QAction *action : menu->actions())
            QVERIFY(action->isEnabled());
        menu->close();
    }

    // No device is open and nothing is selected, so the click must open no menu.
    void saleContextMenu()
    {
        MainWindow window;
        window.setupViews();
        window.showContextMenuForSale(QPoint(3, 3));
        QCoreApplication::processEvents();
        QVERIFY(!QApplication::activePopupWidget());
    }

    void saleMenuEntries()
    {
        // The entries, with a selection standing in for sale lines.
        MainWindow window;
        window.setupViews();
        auto *sale = window.findChild<QTableView *>(QStringLiteral("m_sale"));
        QStandardItemModel rows(3, 3);
        // setModel() gives the view a new selection model, so the row is selected afterwards; a
        // selection made earlier would be lost with the old one.
        sale->setModel(&rows);
        sale->selectRow(1);
        window.showContextMenuForSale(QPoint(3, 3));
        QMenu *menu = openPopup();
        QVERIFY(menu);
        // One selected row of the three is enough to enable all four entries.
        QCOMPARE(entries(menu), (QStringList {QStringLiteral("Wydruk zaznaczonych linii|3|1"),
                                              QStringLiteral("Wydruk dokumentów z zaznaczonymi liniami|1|1"),
                                              QStringLiteral("Podsumuj dokumenty|4|1"),
                                              QStringLiteral("Zaznacz wszystkie|2|1")}));
        saveArtefact(menu, QStringLiteral("sale-menu"));
        menu->actions().last()->trigger();
        menu->close();
        QCOMPARE(sale->selectionModel()->selectedRows().size(), 3);
    }

    void handleDoubleClick()
    {
        QTemporaryDir dir;
        QVERIFY(mwtest::writeSmallFixture(dir.path()));
        MainWindow window;
        window.setupViews();
        mwtest::DeviceRow row;
        row.uniq = QStringLiteral("HDL0000001");
        row.folder = dir.path();
        row.type = mwtest::deviceType("layout1");
        QVERIFY(mwtest::openDevice(window, row));
        auto *documents = window.findChild<QTableView *>(QStringLiteral("m_documents"));
        QHeaderView *header = documents->horizontalHeader();
        // The spy has to store the signal's QHeaderView * argument, so the type is registered
        // before the spy is made.
        qRegisterMetaType<QHeaderView *>();
        QSignalSpy cleared(&window, &MainWindow::sectionHandleWasDoubleClicked);
        // Narrowing column 11 to 5 pixels marks the header state kept under 2 as modified. The
        // double click must then widen the column, announce it once and clear that mark.
        header->resizeSection(11, 5);
        QVERIFY(window.m_headersStates->isModified(2));
        // Emitted from the header itself, so the window's own connection to it is tested along
        // with the slot.
        emit header->sectionHandleDoubleClicked(11);
        QCOMPARE(cleared.count(), 1);
        QVERIFY(header->sectionSize(11) > 5);
        QVERIFY(!window.m_headersStates->isModified(2));
        // A header that is not a table's horizontal header: nothing.
        QHeaderView loose(Qt::Horizontal);
        // The signal carries just a section number, so the slot must find the sending header by
        // other means. This one has no table around it, and the count has to stay at 1.
        connect(&loose, &QHeaderView::sectionHandleDoubleClicked, &window, &MainWindow::sectionHandleDoubleClicked);
        emit loose.sectionHandleDoubleClicked(0);
        QCOMPARE(cleared.count(), 1);
    }

    void closeAsks_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("no") << int(QMessageBox::No);
        QTest::newRow("yes") << int(QMessageBox::Yes);
    }

    void closeAsks()
    {
        QFETCH(int, answer);
        R7Settings &settings = r7guitest::kelApp()->settings();
        settings.setMainWindowPosition(QPoint(40, 30));
        settings.setMainWindowSize(QSize(1000, 600));
        settings.setSplitterSizes({600, 600});
        MainWindow window;
        window.setupViews();
        // The offscreen screen (800 x 600) is narrower than the window's
        // minimum, so the splitter's panes sit at their minimum sizes; the
        // restore's arithmetic is tst_windowplacement's.
        window.resize(1100, 650);
        // Emptied after the window has read its placement, so that a size found here later can
        // only have come from closing: No must leave it invalid, Yes must fill it in.
        settings.setMainWindowSize(QSize());
        // Scripted before close(), which asks the question and returns only once it is answered.
        // close() gives false when the window refuses to close.
        prompts().answerMessage(QMessageBox::StandardButton(answer), QStringLiteral("Pytanie"));
        const bool closed = window.close();
        QCOMPARE(closed, answer == QMessageBox::Yes);
        const R7ScriptedPrompts::Record asked = prompts().records().last();
        QCOMPARE(asked.text, QStringLiteral("Czy zakończyć pracę?"));
        QCOMPARE(asked.defaultButton, QMessageBox::NoButton);
        if (answer == QMessageBox::Yes) {
            // Size and position are both those of the frame, decoration included, not of the
            // window's inner area.
            QCOMPARE(settings.mainWindowSize(), window.frameGeometry().size());
            QCOMPARE(settings.mainWindowPosition(), window.frameGeometry().topLeft());
            // Only the number of panes is compared, as their widths here come from the minimum
            // sizes and not from the stored 600 and 600.
            QCOMPARE(settings.splitterSizes().size(), 2);
        } else {
            QCOMPARE(settings.mainWindowSize(), QSize());
            QVERIFY(window.isVisible());
        }
    }
};

// The moc include that follows is needed because a Q_OBJECT class declared in a .cpp file has its
// generated code compiled into that same file.
R7_KELAPP_TEST_MAIN(MainWindowSetupTest)
#include "tst_mainwindowsetup.moc"
