// The program's dialogs, of the shell and of the documents room alike, open
// inside the available area of their screen: centred over a main window at
// the screen's top (which puts their title bar above it), made larger than
// the screen, and the document viewer at a size and position stored on a
// larger screen. A message box and a dialog that Qt centres open centred
// over a window away from the screen's corner. The offscreen screen is
// 800 x 600, its frames a fixed few pixels; the same rows run again on real
// screens of the common sizes whose display a window manager (openbox)
// manages, as a user's is, each screen in a child on an X server of its own
// (r7xvfb::run). There the frames are those the window manager drew.
#include "AboutAppDialog.h"
#include "DBErrorDialog.h"
#include "DocumentViewDialog.h"
#include "GetSingleTextDialog.h"
#include "R7KELHelpDialog.h"
#include "R7KELReloadQuestionDialog.h"
#include "R7KELReportParamsDialog.h"
#include "R7KelApp.h"
#include "R7KelAppTestMain.h"
#include "R7Settings.h"
#include "R7UserPrompts.h"
#include "R7Xvfb.h"
#include "ReportParamsDialog.h"
#include "SettingsDialog.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QScreen>

#include <functional>
#include <memory>

namespace {

using MakeDialog = std::function<QDialog *(QWidget *parent)>;

const int kChildSeconds = 240;

QString rectText(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Shown and placed: under a window manager, once its frame stays put.
bool settle(QWidget *window)
{
    return QTest::qWaitForWindowExposed(window) && r7xvfb::waitForSteadyFrame(window, 10000);
}

// The tag of the screen's rows in a child's artefacts.
QString screenTag()
{
    if (!r7xvfb::hasWindowManager())
        return QString();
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

private slots:
    void opensInsideScreen_data()
    {
        QTest::addColumn<MakeDialog>("make");
        QTest::addColumn<bool>("oversized");
        const struct
        {
            const char *name;
            MakeDialog make;
        } dialogs[] = {
            { "GetSingleTextDialog", [](QWidget *p) { return new GetSingleTextDialog(p); } },
            { "SettingsDialog", [](QWidget *p) { return new SettingsDialog(p); } },
            { "DBErrorDialog", [](QWidget *p) { return new DBErrorDialog(p); } },
            { "R7KELHelpDialog", [](QWidget *p) { return new R7KELHelpDialog(p); } },
            { "R7KELReloadQuestionDialog", [](QWidget *p) { return new R7KELReloadQuestionDialog(p); } },
            { "ReportParamsDialog", [](QWidget *p) { return new ReportParamsDialog(p); } },
            { "AboutAppDialog", [](QWidget *p) { return new AboutAppDialog(p); } },
            { "R7KELReportParamsDialog", [](QWidget *p) { return new R7KELReportParamsDialog(p); } },
            { "DocumentViewDialog", [](QWidget *p) { return new DocumentViewDialog(p); } },
        };
        for (const auto &dialog : dialogs) {
            QTest::addRow("%s-centred", dialog.name) << dialog.make << false;
            QTest::addRow("%s-oversized", dialog.name) << dialog.make << true;
        }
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
        checkShown(dialog, QLatin1String(QTest::currentDataTag()));
        delete dialog;
    }

    // Where the user left it on a larger screen.
    void documentViewerFromStoredGeometry()
    {
        R7Settings &settings = r7guitest::kelApp()->settings();
        settings.setDocumentViewSize(QSize(600, 1400));
        settings.setDocumentViewPosition(QPoint(1500, -300));
        DocumentViewDialog viewer(nullptr, &settings);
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
        QTest::newRow("message box") << MakeDialog([](QWidget *p) {
            auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("Pytanie"),
                QStringLiteral("Czy rozpocząć odczyt urządzenia?"), QMessageBox::Yes | QMessageBox::No, p);
            box->setProperty(R7UserPrompts::throughSeamProperty, true);
            return box;
        });
        QTest::newRow("report parameters") << MakeDialog([](QWidget *p) { return new R7KELReportParamsDialog(p); });
    }

    void centredOverWindow()
    {
        QFETCH(MakeDialog, make);
        QWidget parent;
        parent.setWindowTitle(QStringLiteral("Okno"));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        parent.move(screen.x() + 40, screen.y() + screen.height() / 4);
        parent.resize(screen.width() * 3 / 5, 300);
        parent.show();
        QVERIFY(settle(&parent));
        const std::unique_ptr<QDialog> dialog(make(&parent));
        dialog->show();
        QVERIFY(settle(dialog.get()));
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        saveArtefact(dialog.get(), tag + screenTag());
        const QRect area = r7xvfb::areaInPixels(parent.screen());
        const QRect window = r7xvfb::frameInPixels(&parent);
        const QRect frame = r7xvfb::frameInPixels(dialog.get());
        const QString where = QStringLiteral("%1 over %2 in %3").arg(rectText(frame), rectText(window), rectText(area));
        qInfo("%s: %s", QTest::currentDataTag(), qPrintable(where));
        QVERIFY2(area.contains(window) && area.contains(frame), qPrintable(where));
        const QPoint offset = frame.center() - window.center();
        QVERIFY2(qAbs(offset.x()) <= 3 && qAbs(offset.y()) <= 3, qPrintable(where));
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

    void underWindowManager()
    {
        QFETCH(QSize, pixels);
        QFETCH(double, scale);
        QString output;
        const int code = r7xvfb::runSelf(pixels, scale,
            { QStringLiteral("centredOverWindow"), QStringLiteral("opensInsideScreen") }, {}, kChildSeconds,
            r7xvfb::Desktop::WindowManager, &output);
        QVERIFY2(code == 0, qPrintable(QStringLiteral("the run ended with %1:\n%2").arg(code).arg(output)));
    }
};

R7_KELAPP_TEST_MAIN(DialogScreenFitTest)
#include "tst_dialogscreenfit.moc"
