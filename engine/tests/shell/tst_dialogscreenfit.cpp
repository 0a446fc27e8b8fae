// The program's dialogs, of the shell and of the documents room alike, open
// inside the available area of their screen: centred over a main window at
// the screen's top (which puts their title bar above it), made larger than
// the screen, and the document viewer at a size and position stored on a
// larger screen. The offscreen screen is 800 x 600.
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
#include "ReportParamsDialog.h"
#include "SettingsDialog.h"

#include <QApplication>
#include <QDialog>
#include <QScreen>

#include <functional>

namespace {

using MakeDialog = std::function<QDialog *(QWidget *parent)>;

QString rectText(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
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

    // Shown as the prompt seam shows it; its frame must lie in the area.
    void checkShown(QDialog *dialog, const QString &name)
    {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        const QRect area = dialog->screen()->availableGeometry();
        saveArtefact(dialog, name);
        QVERIFY2(area.contains(dialog->frameGeometry()),
            qPrintable(QStringLiteral("%1 at %2 in %3").arg(name, rectText(dialog->frameGeometry()), rectText(area))));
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
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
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
};

R7_KELAPP_TEST_MAIN(DialogScreenFitTest)
#include "tst_dialogscreenfit.moc"
