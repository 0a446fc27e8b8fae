// The main window's layout with the fonts the program really draws with:
// every caption of both pages shows whole at the first-start size and at
// the common maximised sizes, the first-start size holds the whole layout,
// and the sale-line table (not the summary strip) takes the sale page's free
// height. It needs a screen wider than every size it tries: CTest runs it on
// an X server of its own (R7_XVFB_SCREEN=1920x1200, as mainwindow.cmake sets).
#include "CaptionCheck.h"
#include "MainWindow.h"
#include "R7KelApp.h"
#include "R7KelAppTestMain.h"
#include "R7Settings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QTextEdit>

namespace {

enum class Page {
    Documents,   // device list beside the documents list
    SaleInfo,    // sale analysis before the first filter: the request for a criterion
    SaleLines,   // sale analysis with lines, summary strip closed (as it starts)
    SaleSummary, // the same with the summary strip open and the 100 000 lines notice
};

} // namespace

Q_DECLARE_METATYPE(Page)

class MainWindowLayoutTest : public R7GuiTestCase
{
    Q_OBJECT
private:
    void initCase() override
    {
        // The test runs on an X server of its own with a screen wide enough
        // for every size below (the window never grows past its screen, and
        // the offscreen platform's is 800 x 600). The program on X11 gets
        // Qt's generic theme font, "Sans Serif" at 9 points, which fontconfig
        // resolves among the installed and the registered fonts; at the
        // harness's 96 dpi, as on most desktops (Xvfb's own 100 dpi draws a
        // pixel larger; the window's minimum size follows that at run time).
        QApplication::setFont(QFont(QStringLiteral("Sans Serif"), 9));
        R7Settings &settings = r7guitest::kelApp()->settings();
        settings.setMainWindowMaximized(false);
        settings.setMainWindowPosition(QPoint());
        settings.setMainWindowSize(QSize(-1, -1));
        settings.setSplitterSizes({});
    }

    template<typename T>
    static T *child(const QWidget &window, const char *name)
    {
        T *found = window.findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no %s", name);
        return found;
    }

    static void showPage(MainWindow &window, Page page)
    {
        child<QLabel>(window, "m_uniq")->setText(QStringLiteral("Numer unikatowy: ABC12345678"));
        child<QLabel>(window, "m_uniq_2")->setText(QStringLiteral("Numer unikatowy: ABC12345678"));
        child<QStackedWidget>(window, "m_stack")->setCurrentIndex(page == Page::Documents ? 0 : 1);
        child<QStackedWidget>(window, "m_saleStack")->setCurrentIndex(page == Page::SaleInfo ? 1 : 0);
        child<QTextEdit>(window, "m_summaryTable")->setVisible(page == Page::SaleSummary);
        child<QLabel>(window, "m_countWarning")->setVisible(page == Page::SaleSummary);
    }

    // The window as the application object leaves it, then maximised on a
    // screen of the size without a window manager (an empty size: as it
    // opens the first time).
    static bool showWindow(MainWindow &window, const QSize &size)
    {
        window.setupViews();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        settle();
        if (!size.isEmpty())
            window.resize(size);
        settle();
        return true;
    }

    // With the word-wrapped notice shown, a layout's height depends on its width.
    static int ownHeight(const QLayout *layout)
    {
        return layout->hasHeightForWidth() ? layout->heightForWidth(layout->geometry().width())
                                           : layout->sizeHint().height();
    }

    static void settle() { captioncheck::settle(); }

private slots:
    void captionsShowWhole_data()
    {
        QTest::addColumn<QSize>("size"); // empty: the first-start size
        QTest::addColumn<Page>("page");
        const struct
        {
            const char *tag;
            QSize size;
        } sizes[] = {{"first-start", QSize()}, {"1366x768", QSize(1366, 768)}, {"1600x1000", QSize(1600, 1000)}};
        const struct
        {
            const char *tag;
            Page page;
        } pages[] = {{"documents", Page::Documents},
                     {"sale-info", Page::SaleInfo},
                     {"sale-lines", Page::SaleLines},
                     {"sale-summary", Page::SaleSummary}};
        for (const auto &size : sizes) {
            for (const auto &page : pages)
                QTest::addRow("%s-%s", size.tag, page.tag) << size.size << page.page;
        }
    }

    void captionsShowWhole()
    {
        QFETCH(QSize, size);
        QFETCH(Page, page);
        MainWindow window;
        QVERIFY(showWindow(window, size));
        showPage(window, page);
        settle();
        saveArtefact(&window, QLatin1String(QTest::currentDataTag()));
        const QStringList clipped = captioncheck::clippedCaptions(&window);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
        const QSize minimum = window.minimumSize();
        QVERIFY(minimum.width() >= 880 && minimum.height() >= 400);
        if (size.isEmpty()) {
            // No stored placement: the window opens at its minimum size, and
            // that holds the whole layout.
            QCOMPARE(window.size(), minimum);
            QCOMPARE(minimum, minimum.expandedTo(window.minimumSizeHint()));
            qInfo("first-start size %dx%d", minimum.width(), minimum.height());
        } else {
            QCOMPARE(window.size(), size);
        }
    }

    // A caption that grows after the start (the document types are replaced
    // when a device opens) takes the window's minimum size with it, through
    // the splitter that holds the documents filter panel.
    void minimumFollowsLongerCaption()
    {
        MainWindow window;
        QVERIFY(showWindow(window, QSize()));
        const QSize before = window.minimumSize();
        auto *types = child<QComboBox>(window, "m_docType");
        // Wider than the rest of its row, which the other rows outgrow.
        types->addItem(QStringLiteral("Raport zmian w konfiguracji urządzenia wirtualnego z pamięci chronionej "
                                      "(zestawienie rozszerzone o zmiany harmonogramu)"),
                       9999);
        types->setCurrentIndex(types->count() - 1);
        settle();
        saveArtefact(&window, QStringLiteral("longer-type"));
        QVERIFY2(window.minimumWidth() > before.width(),
                 qPrintable(QStringLiteral("%1 -> %2").arg(before.width()).arg(window.minimumWidth())));
        QCOMPARE(window.size(), window.minimumSize());
        const QStringList clipped = captioncheck::clippedCaptions(&window);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
    }

    void saleTableTakesFreeHeight_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1366x768") << QSize(1366, 768);
        QTest::newRow("1600x1000") << QSize(1600, 1000);
    }

    void saleTableTakesFreeHeight()
    {
        QFETCH(QSize, size);
        MainWindow window;
        QVERIFY(showWindow(window, size));
        showPage(window, Page::SaleLines);
        settle();
        const QWidget *pageWidget = child<QWidget>(window, "m_salePage");
        const QTableView *table = child<QTableView>(window, "m_sale");
        QVERIFY2(table->height() * 10 >= pageWidget->height() * 6,
                 qPrintable(QStringLiteral("table %1 of page %2").arg(table->height()).arg(pageWidget->height())));
        // The summary strip stays as high as it asks to be, closed and open.
        const QLayout *strip = child<QWidget>(window, "frame_3")->findChild<QLayout *>(QStringLiteral("horizontalLayout_30"));
        QVERIFY(strip);
        QCOMPARE(strip->geometry().height(), ownHeight(strip));
        showPage(window, Page::SaleSummary);
        settle();
        QCOMPARE(strip->geometry().height(), ownHeight(strip));
        QVERIFY(child<QTextEdit>(window, "m_summaryTable")->height() >= 50);
    }
};

R7_KELAPP_TEST_MAIN(MainWindowLayoutTest)
#include "tst_mainwindowlayout.moc"
