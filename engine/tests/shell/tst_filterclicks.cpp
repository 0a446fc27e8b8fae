// Two quick presses of the documents panel's "Filtruj", queued as the window
// system queues a user's keys: the event loop run while the first prepares
// its query holds the second back, which then finds the window busy. One
// filter run, one query.
#include "DocItemlistModel.h"
#include "LogCapture.h"
#include "MainWindow.h"
#include "MainWindowRig.h"
#include "QueuedInput.h"
#include "R7KelAppTestMain.h"
#include "WaiterDialog.h"

#include <QAbstractButton>
#include <QSignalSpy>
#include <QTemporaryDir>

class FilterClicksTest : public R7GuiTestCase
{
    Q_OBJECT
private slots:
    void twoQuickClicksRunOneQuery()
    {
        QTemporaryDir dir;
        QVERIFY(mwtest::writeSmallFixture(dir.path()));
        MainWindow window;
        window.setupViews();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        mwtest::DeviceRow row;
        row.uniq = QStringLiteral("CLK0000001");
        row.folder = dir.path();
        row.type = mwtest::deviceType("layout1");
        QVERIFY(mwtest::openDevice(window, row));
        QTRY_VERIFY(!window.m_waiter->isVisible());
        DocItemlistModel *model = mwtest::documentsModel(window);
        QSignalSpy finished(model, &MSqlQueryModel::queryFinished);
        testkit::LogCapture log;
        auto *button = window.findChild<QAbstractButton *>(QStringLiteral("m_filter"));
        QVERIFY(queuedinput::keyClick(button, Qt::Key_Space));
        QVERIFY(queuedinput::keyClick(button, Qt::Key_Space));
        // The placeholder result of the preparation, then the list's.
        QTRY_COMPARE(finished.count(), 2);
        QTRY_VERIFY(!window.m_waiter->isVisible());
        QCoreApplication::processEvents();
        QCOMPARE(log.messages().filter(QStringLiteral("Conditions: ")).size(), 1);
        QCOMPARE(finished.count(), 2);
        QVERIFY(!model->isFetching());
        QCOMPARE(model->rowCount(), mwtest::smallDocuments().size());
    }
};

R7_KELAPP_TEST_MAIN(FilterClicksTest)
#include "tst_filterclicks.moc"
