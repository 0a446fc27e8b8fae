// The busy dialog: hide and accept deferred by whole seconds (with a test
// clock and the real 500 ms timer), a show that cancels the previous job's
// late hide, close events and Escape refused while shown, the abort button
// (never pressed by Enter), its window settings, placement and animation.
#include "R7GuiTest.h"
#include "WaiterDialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QTimer>

namespace {

// Seconds shown to the dialog in place of the real clock. Tests add to it to make the dialog look
// shown for longer, with no waiting; the deferred-hide timer still runs in real milliseconds.
qint64 g_now = 1000;

qint64 testClock()
{
    return g_now;
}

} // namespace

// Each test gets a fresh parent window and dialog. Elapsed whole seconds come from g_now and
// decide whether a hide or accept is deferred; runFor() and the timed waits then let the real
// timer fire.
class WaiterDialogTest : public R7GuiTestCase
{
    Q_OBJECT

private:
    // Parent of m_dialog, so resetting it in cleanupEach() also destroys the dialog; m_dialog is a
    // plain pointer that initEach() sets anew.
    std::unique_ptr<QWidget> m_window;
    WaiterDialog *m_dialog = nullptr;

    void initCase() override { WaiterDialog::setSecondsClock(testClock); }
    // The clock is a static setting of WaiterDialog, not of one instance, so it is taken back once
    // the last test has run.
    void cleanupCase() override { WaiterDialog::setSecondsClock(nullptr); }

    void initEach() override
    {
        // Earlier tests moved the clock forward; each one starts again from the same second.
        g_now = 1000;
        m_window = std::make_unique<QWidget>();
        // Placed away from the screen's origin, so that the centring check in showSetsItUp()
        // depends on the window's position as well as its size.
        m_window->setGeometry(100, 80, 800, 600);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_dialog = new WaiterDialog(m_window.get());
    }

    void cleanupEach() override { m_window.reset(); }

    QTimer *deferredTimer() const { return m_dialog->findChild<QTimer *>(QStringLiteral("deferredHide")); }

    // Runs the event loop for the given time, waiting on a timer's signal.
    static void runFor(int ms)
    {
        // The spy's wait spins the event loop, so the dialog's own timer can fire meanwhile. The
        // extra 5000 ms is only a ceiling for a slow machine; the wait ends when the sentinel
        // fires.
        QTimer sentinel;
        sentinel.setSingleShot(true);
        QSignalSpy fired(&sentinel, &QTimer::timeout);
        sentinel.start(ms);
        QVERIFY(fired.wait(ms + 5000));
    }

private slots:
    void showSetsItUp()
    {
        auto *abort = m_dialog->findChild<QPushButton *>(QStringLiteral("m_abort"));
        auto *label = m_dialog->findChild<QLabel *>(QStringLiteral("m_label"));
        auto *animate = m_dialog->findChild<QLabel *>(QStringLiteral("m_animate"));
        // Leftovers of a previous job, set before the show: show() must put the standard text back
        // and hide the abort button again.
        m_dialog->enableAbort(true);
        m_dialog->progress(QStringLiteral("Poprzednie zadanie"));
        m_dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dialog));
        QCOMPARE(label->text(), QStringLiteral("Proszę czekać, trwa przetwarzanie..."));
        QVERIFY(abort->isHidden());
        QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Operacja w tle"));
        QCOMPARE(m_dialog->windowFlags(), Qt::Window | Qt::CustomizeWindowHint);
        QCOMPARE(m_dialog->windowModality(), Qt::WindowModal);
        QCOMPARE(m_dialog->minimumSize(), QSize(271, 220));
        QCOMPARE(m_dialog->maximumSize(), QSize(271, 220));
        // With an unframed window at (100, 80), the centres (399, 299) and (135, 109) give a
        // dialog position of (364, 270).
        const QPoint centred = m_window->frameGeometry().topLeft() + m_window->rect().center()
            - m_dialog->rect().center();
        QCOMPARE(m_dialog->pos(), centred);
        QVERIFY(animate->movie());
        QCOMPARE(animate->movie()->state(), QMovie::Running);
        m_dialog->progress(QStringLiteral("Odczyt pliku 3 z 10"));
        m_dialog->enableAbort(true);
        QCOMPARE(label->text(), QStringLiteral("Odczyt pliku 3 z 10"));
        QVERIFY(abort->isVisible());
        saveArtefact(m_dialog, QStringLiteral("shown"));

        QSignalSpy aborted(m_dialog, &WaiterDialog::abortSignalled);
        abort->click();
        QCOMPARE(aborted.size(), 1);
        // Five seconds shown is past the deferral, so the hide below takes effect at once and the
        // movie's stop can be checked directly.
        g_now += 5;
        m_dialog->hide();
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(animate->movie()->state(), QMovie::NotRunning);
    }

    void hideIsDeferredOnlyEarly_data()
    {
        QTest::addColumn<int>("secondsShown");
        QTest::addColumn<bool>("deferred");
        // The limit lies between 1 and 2 whole seconds: with the clock at 1000 on show, a hide at
        // 1001 is deferred and one at 1002 is immediate.
        QTest::newRow("at once") << 0 << true;
        QTest::newRow("1 s") << 1 << true;
        QTest::newRow("2 s") << 2 << false;
        QTest::newRow("3 s") << 3 << false;
    }

    void hideIsDeferredOnlyEarly()
    {
        QFETCH(int, secondsShown);
        QFETCH(bool, deferred);
        m_dialog->show();
        g_now += secondsShown;
        m_dialog->hide();
        QCOMPARE(m_dialog->isVisible(), deferred);
        if (deferred) {
            QVERIFY(deferredTimer()->isActive());
            QTRY_VERIFY_WITH_TIMEOUT(!m_dialog->isVisible(), 5000);
        }
    }

    void hideOfAHiddenDialogStartsNothing()
    {
        // The clock has not moved, so elapsed time alone would not rule out a deferral; a dialog
        // that is not visible must leave the timer idle.
        m_dialog->hide();
        QVERIFY(!deferredTimer()->isActive());
        QVERIFY(!m_dialog->isVisible());
    }

    void acceptIsDeferredUnlessMoreThanASecond_data()
    {
        QTest::addColumn<int>("secondsShown");
        QTest::addColumn<bool>("deferred");
        QTest::newRow("at once") << 0 << true;
        QTest::newRow("1 s") << 1 << true;
        QTest::newRow("2 s") << 2 << false;
    }

    void acceptIsDeferredUnlessMoreThanASecond()
    {
        QFETCH(int, secondsShown);
        QFETCH(bool, deferred);
        QSignalSpy accepted(m_dialog, &QDialog::accepted);
        m_dialog->show();
        g_now += secondsShown;
        m_dialog->accept();
        // A deferred accept must not emit its signal early: callers see accepted() only when the
        // dialog really closes.
        QCOMPARE(accepted.size(), deferred ? 0 : 1);
        QCOMPARE(m_dialog->isVisible(), deferred);
        if (deferred)
            QVERIFY(accepted.wait(5000));
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
    }

    void acceptDoesNotLookAtVisibility()
    {
        QSignalSpy accepted(m_dialog, &QDialog::accepted);
        // Unlike hide(), accept() on a dialog that is not visible still emits accepted(), and does
        // so before returning.
        m_dialog->accept(); // never shown: the clock says "just shown"... of long ago
        QCOMPARE(accepted.size(), 1);
    }

    void aNewShowCancelsTheLateHideOfTheJobBefore()
    {
        m_dialog->show();
        m_dialog->hide(); // job A ends early: hidden in 500 ms
        runFor(100);
        // Job A's hide is due 500 ms after it was asked for. This show comes at about 100 ms and
        // the next wait ends near 800 ms, so a timer left running would have hidden job B's dialog
        // by then.
        m_dialog->show(); // job B starts
        runFor(700);
        QVERIFY(m_dialog->isVisible());
        // The same for a late accept.
        m_dialog->accept();
        m_dialog->show();
        runFor(700);
        QVERIFY(m_dialog->isVisible());
        // Cancelling the late hide must not block a real one: after three seconds on the clock,
        // hide() works at once.
        g_now += 3;
        m_dialog->hide();
        QVERIFY(!m_dialog->isVisible());
    }

    void itCannotBeClosedWhileShown()
    {
        m_dialog->show();
        QVERIFY(!m_dialog->close());
        QVERIFY(m_dialog->isVisible());
        // A new close event starts out accepted, so finding it not accepted shows that the dialog
        // refused it.
        QCloseEvent close;
        QCoreApplication::sendEvent(m_dialog, &close);
        QVERIFY(!close.isAccepted());
        QVERIFY(m_dialog->isVisible());

        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(m_dialog, &escape);
        QVERIFY(!escape.isAccepted());
        // The same key again through QTest's key simulation, besides the event sent straight to
        // the dialog.
        QTest::keyClick(m_dialog, Qt::Key_Escape);
        QVERIFY(m_dialog->isVisible());
        QCOMPARE(m_dialog->result(), 0);

        g_now += 3;
        m_dialog->hide();
        QVERIFY(!m_dialog->isVisible());
    }

    // A stray Enter, such as the second press of one that started the job,
    // must not abort it: only a deliberate press of the button does.
    void enterDoesNotAbort_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    }

    void enterDoesNotAbort()
    {
        QFETCH(int, key);
        QSignalSpy aborted(m_dialog, &WaiterDialog::abortSignalled);
        m_dialog->show();
        m_dialog->enableAbort(true);
        m_dialog->activateWindow();
        // Without an active window no widget of the dialog would hold the focus, and the key would
        // not go where a user's Enter goes.
        QVERIFY(QTest::qWaitForWindowActive(m_dialog));
        QWidget *focused = QApplication::focusWidget();
        // QDialog turns Enter into a click on its default button, so the visible abort button is
        // the one at risk here.
        QTest::keyClick(focused ? focused : m_dialog, Qt::Key(key));
        QCOMPARE(aborted.size(), 0);
        QVERIFY(m_dialog->isVisible());
        QCOMPARE(m_dialog->result(), 0);

        g_now += 3;
        m_dialog->hide();
    }

    void itsDeferredHideDiesWithIt()
    {
        m_dialog->show();
        m_dialog->hide();
        QPointer<WaiterDialog> gone(m_dialog);
        // Deleted with the hide still pending. The dialog leaves its parent's child list as it
        // dies, so cleanupEach() does not delete it a second time.
        delete m_dialog;
        QVERIFY(!gone);
        runFor(700); // the timer went with the dialog: nothing fires
    }
};

R7_GUI_TEST_MAIN(WaiterDialogTest)
#include "tst_waiterdialog.moc"
