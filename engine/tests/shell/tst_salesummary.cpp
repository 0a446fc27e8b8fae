// The sale-selection summary: the four groups (a voided line of a cancelled
// document only under "Anulowane storno"), sums in double precision shown
// with 2 decimals and a point, the HTML against hand-written golden files;
// the main window's panel following the sale list's selection, made once per
// event-loop turn however many selection signals come; and the strip above
// the panel showing and hiding it on a real window.
#include "Files.h"
#include "MainWindow.h"
#include "R7GuiTest.h"
#include "R7KelAppTestMain.h"
#include "R7ListColumns.h"
#include "SaleRig.h"
#include "SaleSummary.h"

#include <QAbstractProxyModel>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>

namespace {

// A file that can't be opened gives a marker with its name instead of an error, so the comparison
// in goldenTables fails and its message says which file was wanted.
QString golden(const QString &name)
{
    QFile file(testkit::sourceDir() + QStringLiteral("/engine/tests/documents/data/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing %1>").arg(name);
    return QString::fromUtf8(file.readAll());
}

// An icon as the 16 x 16 picture a tool button shows.
QImage iconPicture(const QIcon &icon)
{
    // QIcon has no equality operator, so icons are compared as pictures; one fixed size and one
    // pixel format on both sides keep a difference in storage from counting as a difference in
    // looks.
    return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class SaleSummaryTest : public R7GuiTestCase
{
    Q_OBJECT
private slots:
    void goldenTables()
    {
        QCOMPARE(SaleSummary().html(), golden(QStringLiteral("summary-empty.html")));
        SaleSummary s;
        // Amounts go in as whole hundredths: 1234 stands for 12.34 and 500 for 5.00. The two flags
        // are cancelled, then storno.
        s.add(1234, false, false);
        s.add(500, false, true);
        QCOMPARE(s.html(), golden(QStringLiteral("summary-ordinary-storno.html")));
    }

    void groups_data()
    {
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<bool>("storno");
        QTest::addColumn<int>("group");
        QTest::newRow("ordinary") << false << false << 0;
        QTest::newRow("storno") << false << true << 1;
        QTest::newRow("cancelled") << true << false << 2;
        QTest::newRow("cancelled storno") << true << true << 3;
    }
    // One amount is added, then the four groups are read: the expected one must hold count 1 and
    // 250 / 100 = 2.5, the others 0. A line counted in two groups, or in the wrong one, fails
    // here. The group number is 2 for cancelled plus 1 for storno.
    void groups()
    {
        QFETCH(bool, cancelled);
        QFETCH(bool, storno);
        QFETCH(int, group);
        SaleSummary s;
        s.add(250, cancelled, storno);
        for (int g = 0; g < 4; ++g) {
            QCOMPARE(s.count(g), g == group ? 1 : 0);
            QCOMPARE(s.sum(g), g == group ? 2.5 : 0.0);
        }
    }

    // 100 000 lines of 0.01 add up in double precision and show as 1000.00.
    void manyLinesRound()
    {
        SaleSummary s;
        for (int i = 0; i < 100000; ++i)
            s.add(1, false, false);
        // 0.01 has no exact binary form, so the check is on the shown text and not on the sum. The
        // match starts at the table body, which makes this its first row.
        QVERIFY(s.html().contains(QStringLiteral("<tbody><tr><td>100000</td><td>1000.00</td>")));
    }

    void panelFollowsTheSelection()
    {
        using namespace R7ListColumns;
        QStandardItemModel source(0, SaleColumnCount);
        // Value, cancelled, storno. The first four lines fall one into each group: 1234 into 0,
        // 500 into 1, 300 into 3 and 7 into 2. The fifth, 99, stays unselected, so a panel that
        // summed the whole list would fail.
        const QVector<QVector<int>> lines = {{1234, 0, 0}, {500, 0, 1}, {300, 1, 1}, {7, 1, 0}, {99, 0, 0}};
        for (const QVector<int> &line : lines) {
            QList<QStandardItem *> row;
            for (int c = 0; c < SaleColumnCount; ++c)
                row << new QStandardItem;
            row[SaleValue]->setData(line[0], Qt::DisplayRole);
            row[SaleCancelled]->setData(line[1], Qt::DisplayRole);
            row[SaleStorno]->setData(line[2], Qt::DisplayRole);
            row[SaleVolId]->setData(1, Qt::DisplayRole);
            source.appendRow(row);
        }
        MainWindow window;
        window.setupViews();
        auto *view = window.findChild<QTableView *>(QStringLiteral("m_sale"));
        auto *proxy = qobject_cast<QAbstractProxyModel *>(view->model());
        QVERIFY(proxy);
        // The model under the proxy is replaced, not the view's own model, so the view keeps the
        // selection model it got during setupViews().
        proxy->setSourceModel(&source);
        auto *panel = window.findChild<QTextEdit *>(QStringLiteral("m_summaryTable"));
        // Lets a run still pending from the set-up or the new source finish before the counter is
        // read; otherwise it would be counted as the selection's.
        QCoreApplication::processEvents();
        const int before = window.m_saleSummaryRuns;

        // Four separate select() calls bring four selection signals. The row numbers index the
        // proxy here and `lines` below, so the test relies on the proxy showing the rows in source
        // order.
        for (int row : {0, 1, 2, 3})
            view->selectionModel()->select(proxy->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // No event has been handled since the selection, so the counter must not have moved: the
        // summary is put off to the event loop.
        QCOMPARE(window.m_saleSummaryRuns, before);
        QTRY_COMPARE(window.m_saleSummaryRuns, before + 1);
        // Another round of events would bring out a second run left over from the same four
        // signals.
        QCoreApplication::processEvents();
        QCOMPARE(window.m_saleSummaryRuns, before + 1);
        SaleSummary expected;
        for (int row : {0, 1, 2, 3})
            expected.add(lines[row][0], lines[row][1], lines[row][2]);
        // The expected HTML passes through a QTextEdit too, because the panel can be read back as
        // plain text but does not return the HTML it was given.
        QTextEdit reference;
        reference.setHtml(expected.html());
        QCOMPARE(panel->toPlainText(), reference.toPlainText());
        // A fixed value, so that two equally empty texts cannot pass: 12.34 is the ordinary line
        // of 1234.
        QVERIFY(panel->toPlainText().contains(QStringLiteral("12.34")));
        panel->resize(520, 90);
        saveArtefact(panel, QStringLiteral("summary"));

        view->clearSelection();
        QTRY_COMPARE(window.m_saleSummaryRuns, before + 2);
        reference.setHtml(SaleSummary().html());
        QCOMPARE(panel->toPlainText(), reference.toPlainText());
        proxy->setSourceModel(nullptr);
    }

    // The strip's button shows and hides the panel; the arrow points down at
    // an open panel and right at a closed one, and the label changes colour.
    void stripShowsAndHidesThePanel()
    {
        // Declared before the window, so it is destroyed after it and the device folder outlives
        // the window that has it open.
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("device"));
        QVERIFY(saletest::writeSaleFixture(folder));
        mwtest::DeviceRow row;
        row.uniq = QStringLiteral("SAL0000001");
        row.folder = folder;
        row.type = mwtest::deviceType("layout1");
        MainWindow window;
        window.setupViews();
        window.resize(1200, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(mwtest::openDevice(window, row));
        QVERIFY(saletest::enterSaleMode(window));
        auto *button = window.findChild<QToolButton *>(QStringLiteral("m_summary"));
        auto *label = window.findChild<QLabel *>(QStringLiteral("m_summaryLabel"));
        auto *panel = window.findChild<QTextEdit *>(QStringLiteral("m_summaryTable"));
        QVERIFY(button && label && panel);
        const QImage down = iconPicture(QIcon(QStringLiteral(":/images/arrdown.png")));
        const QImage right = iconPicture(QIcon(QStringLiteral(":/images/arrright.png")));
        // If the two pictures were missing or equal, the arrow checks below would pass whatever
        // the button showed.
        QVERIFY(!down.isNull() && down != right);
        const QString open = QStringLiteral("font-style: italic; font-size: 8pt; color: darkslateblue;");
        const QString closed = QStringLiteral("font-style: italic; font-size: 8pt; color: darkslategray;");

        // isVisible() is false while any ancestor is hidden, so this says something about the
        // panel itself because the window is exposed and in sale mode by now.
        QVERIFY(!panel->isVisible());
        QCOMPARE(iconPicture(button->icon()), right);
        QCOMPARE(label->styleSheet(), closed);

        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(panel->isVisible());
        QCOMPARE(iconPicture(button->icon()), down);
        QCOMPARE(label->styleSheet(), open);
        QCOMPARE(label->text(), QStringLiteral("Podsumowanie"));
        saveArtefact(&window, QStringLiteral("strip-open"));

        // The second click must bring back the panel, arrow and label style of the start, so the
        // button works as a toggle.
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!panel->isVisible());
        QCOMPARE(iconPicture(button->icon()), right);
        QCOMPARE(label->styleSheet(), closed);
        saveArtefact(&window, QStringLiteral("strip-closed"));
    }
};

R7_KELAPP_TEST_MAIN(SaleSummaryTest)
#include "tst_salesummary.moc"
