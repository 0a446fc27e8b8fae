// The program's dialogs, of the shell and of the documents room alike, open
// inside the available area of their screen, one row for each way a dialog
// gets its place: centred over a main window at the screen's top by Qt (which
// puts their title bar above it) or by its own code, before it is shown or in
// its own show event, a message box that settles its size late, and dialogs
// made larger than the screen. The document viewer at a size and position
// stored on a larger screen, now gone. A message box and a dialog that Qt
// centres open centred over a window away from the screen's corner. The
// offscreen screen is 800 x 600, its frames a fixed few pixels; the same rows
// run again on real screens of the common sizes whose display a window
// manager (openbox) manages, as a user's is, each screen in a child on an X
// server of its own (r7xvfb::run). There the frames are those the window
// manager drew. On a desktop of two heads, a small one and a larger one to
// its right, the viewer stored on the larger head comes back there at its
// size, also after it was minimised, and a dialog Qt centres over a window on
// the larger head opens there.
#include "DocumentViewDialog.h"
#include "GetSingleTextDialog.h"
#include "R7KELReportParamsDialog.h"
#include "R7KelApp.h"
#include "R7KelAppTestMain.h"
#include "R7Settings.h"
#include "R7UserPrompts.h"
#include "R7Xvfb.h"
#include "ReportParamsDialog.h"
#include "SettingsDialog.h"
#include "WaiterDialog.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>

#include <functional>
#include <memory>

namespace {

using MakeDialog = std::function<QDialog *(QWidget *parent)>;

const int kChildSeconds = 240;
// Set in the child that runs on the desktop of two heads.
const char kTwoHeadsVariable[] = "R7_TEST_TWO_HEADS";

QString rectText(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Shown and placed: under a window manager, once it says so.
bool settle(QWidget *window)
{
    return QTest::qWaitForWindowExposed(window) && r7xvfb::waitForPlaced(window);
}

QMessageBox *questionBox(QWidget *parent)
{
    auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("Pytanie"),
        QStringLiteral("Czy rozpocząć odczyt urządzenia?"), QMessageBox::Yes | QMessageBox::No, parent);
    box->setProperty(R7UserPrompts::throughSeamProperty, true);
    return box;
}

// The larger of the two heads, on the desktop of two.
QScreen *largerHead()
{
    QScreen *larger = nullptr;
    for (QScreen *screen : QGuiApplication::screens()) {
        if (!larger || screen->geometry().height() > larger->geometry().height())
            larger = screen;
    }
    return larger;
}

// The tag of the screen's rows in a child's artefacts.
QString screenTag()
{
    if (!r7xvfb::hasWindowManager())
        return QString();
    if (qEnvironmentVariableIsSet(kTwoHeadsVariable))
        return QStringLiteral("-wm-two-heads");
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QSize pixels = screen->geometry().size() * screen->devicePixelRatio();
    return QStringLiteral("-wm-%1x%2").arg(pixels.width()).arg(pixels.height());
}

} // namespace

Q_DECLARE_METATYPE(MakeDialog)

class DialogScreenFitTest : public R7GuiTestCase
{
    Q_OBJECT
private:
    // The 9-point interface font of the desktops the program is used on, in
    // a face it carries (the offscreen platform would draw at 12 points).
    void initCase() override { QApplication::setFont(QFont(QStringLiteral("Open Sans"), 9)); }

    void cleanupEach() override
    {
        const QStringList unexpected = r7xvfb::withoutUnmanageRaces(messages().takeUnexpected());
        QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(QLatin1Char('\n'))));
    }

    // Shown as the prompt seam shows it; its frame must lie in the area.
    void checkShown(QDialog *dialog, const QString &name)
    {
        dialog->show();
        QVERIFY(settle(dialog));
        const QRect area = r7xvfb::areaInPixels(dialog->screen());
        saveArtefact(dialog, name + screenTag());
        QVERIFY2(area.contains(r7xvfb::frameInPixels(dialog)),
            qPrintable(
                QStringLiteral("%1 at %2 in %3").arg(name, rectText(r7xvfb::frameInPixels(dialog)), rectText(area))));
        dialog->hide();
    }

    // Over a window a quarter of the screen down, away from its corner: the
    // frame within the area, its centre within 3 px of the window's.
    void checkCentred(const QScreen *screen, const MakeDialog &make, const QString &name)
    {
        QWidget parent;
        parent.setWindowTitle(QStringLiteral("Okno"));
        const QRect available = screen->availableGeometry();
        parent.move(available.x() + 40, available.y() + available.height() / 4);
        parent.resize(available.width() * 3 / 5, 300);
        parent.show();
        QVERIFY(settle(&parent));
        const std::unique_ptr<QDialog> dialog(make(&parent));
        dialog->show();
        QVERIFY(settle(dialog.get()));
        const QString tag = name.isEmpty()
            ? QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))
            : name;
        saveArtefact(dialog.get(), tag + screenTag());
        const QRect area = r7xvfb::areaInPixels(screen);
        const QRect window = r7xvfb::frameInPixels(&parent);
        const QRect frame = r7xvfb::frameInPixels(dialog.get());
        const QString where = QStringLiteral("%1 over %2 in %3").arg(rectText(frame), rectText(window), rectText(area));
        qInfo("%s: %s", qPrintable(tag), qPrintable(where));
        QVERIFY2(area.contains(window) && area.contains(frame), qPrintable(where));
        const QPoint offset = frame.center() - window.center();
        QVERIFY2(qAbs(offset.x()) <= 3 && qAbs(offset.y()) <= 3, qPrintable(where));
    }

private slots:
    void opensInsideScreen_data()
    {
        QTest::addColumn<MakeDialog>("make");
        QTest::addColumn<bool>("oversized");
        // Qt centres these over their parent as they are shown; the second
        // fixes the size it is shown at.
        QTest::newRow("placed by Qt") << MakeDialog([](QWidget *p) { return new ReportParamsDialog(p); }) << false;
        QTest::newRow("placed by Qt, fixes its size")
            << MakeDialog([](QWidget *p) { return new R7KELReportParamsDialog(p); }) << false;
        // These centre themselves before they are shown; the second then
        // grows to its contents.
        QTest::newRow("placed by code") << MakeDialog([](QWidget *p) { return new GetSingleTextDialog(p); }) << false;
        QTest::newRow("placed by code, grows")
            << MakeDialog([](QWidget *p) { return new SettingsDialog(p); }) << false;
        QTest::newRow("placed in its show event")
            << MakeDialog([](QWidget *p) { return new WaiterDialog(p); }) << false;
        QTest::newRow("message box sized late") << MakeDialog([](QWidget *p) { return questionBox(p); }) << false;
        QTest::newRow("larger than the screen, placed by Qt")
            << MakeDialog([](QWidget *p) { return new ReportParamsDialog(p); }) << true;
        QTest::newRow("larger than the screen, fixes its size")
            << MakeDialog([](QWidget *p) { return new R7KELReportParamsDialog(p); }) << true;
        QTest::newRow("larger than the screen, placed by code")
            << MakeDialog([](QWidget *p) { return new DocumentViewDialog(p); }) << true;
    }

    void opensInsideScreen()
    {
        QFETCH(MakeDialog, make);
        QFETCH(bool, oversized);
        // A short main window at the top of the screen: a dialog centred
        // over it reaches above the screen.
        QWidget parent;
        parent.setGeometry(0, 0, 800, 60);
        parent.show();
        QVERIFY(settle(&parent));
        QDialog *dialog = make(&parent);
        if (oversized)
            dialog->resize(2400, 1600);
        checkShown(dialog, QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression(QStringLiteral("[ ,]+")), QStringLiteral("-")));
        delete dialog;
    }

    // Where the user left it on a larger screen, now gone: fitted to the
    // screen of its parent, the main window.
    void documentViewerFromStoredGeometry()
    {
        QWidget parent;
        parent.setGeometry(QRect(QGuiApplication::primaryScreen()->availableGeometry().topLeft(), QSize(800, 60)));
        parent.show();
        QVERIFY(settle(&parent));
        R7Settings &settings = r7guitest::kelApp()->settings();
        settings.setDocumentViewSize(QSize(600, 1400));
        settings.setDocumentViewPosition(QPoint(1500, -300));
        DocumentViewDialog viewer(&parent, &settings);
        checkShown(&viewer, QStringLiteral("stored"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(viewer.height() <= viewer.screen()->availableGeometry().height());
        settings.setDocumentViewSize(QSize(0, 0));
        settings.setDocumentViewPosition(QPoint());
    }

    // Over a window a quarter of the screen down: the short message box that
    // asks before a readout and the parameter dialog of the periodic report.
    void centredOverWindow_data()
    {
        QTest::addColumn<MakeDialog>("make");
        QTest::newRow("message box") << MakeDialog([](QWidget *p) { return questionBox(p); });
        QTest::newRow("report parameters") << MakeDialog([](QWidget *p) { return new R7KELReportParamsDialog(p); });
    }

    void centredOverWindow()
    {
        QFETCH(MakeDialog, make);
        checkCentred(QGuiApplication::primaryScreen(), make, QString());
    }

    // On the desktop of two heads, the small one left and primary: the viewer
    // the user left on the larger head, over a window on the small one.
    void viewerOnLargerHead()
    {
        if (!qEnvironmentVariableIsSet(kTwoHeadsVariable))
            QSKIP("runs on the desktop of two heads");
        QCOMPARE(QGuiApplication::screens().size(), 2);
        const QScreen *small = QGuiApplication::primaryScreen();
        const QScreen *larger = largerHead();
        QVERIFY(larger != small);
        QWidget parent;
        parent.setWindowTitle(QStringLiteral("Okno"));
        parent.setGeometry(QRect(small->availableGeometry().topLeft() + QPoint(40, 100), QSize(700, 400)));
        parent.show();
        QVERIFY(settle(&parent));
        QVERIFY(small->availableGeometry().contains(parent.frameGeometry()));

        R7Settings &settings = r7guitest::kelApp()->settings();
        const QSize stored(600, 1080);
        settings.setDocumentViewSize(stored);
        settings.setDocumentViewPosition(larger->availableGeometry().topLeft() + QPoint(300, 40));
        const QRect area = r7xvfb::areaInPixels(larger);
        const auto where = [&](const DocumentViewDialog &viewer, const char *when) {
            const QRect frame = r7xvfb::frameInPixels(&viewer);
            const QString text = QStringLiteral("the viewer %1: %2, client %3x%4, in %5")
                                     .arg(QLatin1String(when), rectText(frame))
                                     .arg(viewer.width())
                                     .arg(viewer.height())
                                     .arg(rectText(area));
            qInfo("%s", qPrintable(text));
            return std::make_pair(frame, text);
        };
        QRect first;
        {
            DocumentViewDialog viewer(&parent, &settings);
            viewer.show();
            QVERIFY(settle(&viewer));
            const auto [frame, text] = where(viewer, "first shown");
            QVERIFY2(area.contains(frame) && viewer.size() == stored, qPrintable(text));
            first = frame;
            // Closed by the user: it stores where it stands.
            viewer.accept();
        }
        QCOMPARE(settings.documentViewSize(), stored);

        DocumentViewDialog viewer(&parent, &settings);
        viewer.show();
        QVERIFY(settle(&viewer));
        const auto [reopened, text] = where(viewer, "reopened");
        QVERIFY2(reopened == first && viewer.size() == stored, qPrintable(text));
        saveArtefact(&viewer, QStringLiteral("viewer-larger-head") + screenTag());

        const auto minimiseAndRestore = [&viewer] {
            viewer.showMinimized();
            QVERIFY(r7xvfb::waitForMinimised(&viewer, true));
            viewer.showNormal();
            QVERIFY(r7xvfb::waitForMinimised(&viewer, false));
            QVERIFY(settle(&viewer));
        };
        minimiseAndRestore();
        if (QTest::currentTestFailed())
            return;
        const auto [restored, restoredText] = where(viewer, "restored from minimised");
        QVERIFY2(restored == first && viewer.size() == stored, qPrintable(restoredText));

        // Put by the user partly past the desktop's right edge: a window
        // restored from minimised stays where the user left it.
        viewer.move(larger->geometry().right() - 200, larger->availableGeometry().top() + 40);
        QVERIFY(settle(&viewer));
        const QRect moved = r7xvfb::frameInPixels(&viewer);
        minimiseAndRestore();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(r7xvfb::frameInPixels(&viewer), moved);
    }

    // A tall dialog that Qt centres over a window on the larger head.
    void centredOnLargerHead()
    {
        if (!qEnvironmentVariableIsSet(kTwoHeadsVariable))
            QSKIP("runs on the desktop of two heads");
        QCOMPARE(QGuiApplication::screens().size(), 2);
        checkCentred(largerHead(), [](QWidget *p) {
            auto *dialog = new ReportParamsDialog(p);
            // Taller than the small head, shorter than the larger one.
            dialog->resize(dialog->width(), 850);
            return dialog;
        }, QStringLiteral("tall-on-larger-head"));
    }

    // The rows above on real screens with a window manager.
    void underWindowManager_data()
    {
        QTest::addColumn<QSize>("pixels");
        QTest::addColumn<double>("scale");
        QTest::newRow("1280x800") << QSize(1280, 800) << 1.0;
        QTest::newRow("1024x768") << QSize(1024, 768) << 1.0;
        QTest::newRow("1366x768@1.25") << QSize(1366, 768) << 1.25;
    }

    void onTwoHeads()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xephyr")).isEmpty())
            QSKIP("no Xephyr for a desktop of two heads");
        QString output;
        const int code = r7xvfb::runSelf(std::vector<QSize> { QSize(1366, 768), QSize(1920, 1200) }, 1.0,
            { QStringLiteral("viewerOnLargerHead"), QStringLiteral("centredOnLargerHead") },
            { { QLatin1String(kTwoHeadsVariable), QStringLiteral("1") } }, kChildSeconds,
            r7xvfb::Desktop::WindowManager, &output);
        QVERIFY2(code == 0, qPrintable(QStringLiteral("the run ended with %1:\n%2").arg(code).arg(output)));
    }

    void underWindowManager()
    {
        QFETCH(QSize, pixels);
        QFETCH(double, scale);
        QString output;
        const int code = r7xvfb::runSelf(pixels, scale,
            { QStringLiteral("centredOverWindow"), QStringLiteral("opensInsideScreen"),
                QStringLiteral("documentViewerFromStoredGeometry") },
            {}, kChildSeconds,
            r7xvfb::Desktop::WindowManager, &output);
        QVERIFY2(code == 0, qPrintable(QStringLiteral("the run ended with %1:\n%2").arg(code).arg(output)));
    }
};

R7_KELAPP_TEST_MAIN(DialogScreenFitTest)
#include "tst_dialogscreenfit.moc"
