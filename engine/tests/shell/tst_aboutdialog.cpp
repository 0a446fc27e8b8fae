// The about dialog: the version line from the launcher's record, the build
// and database line, the year text, each edition's logo, title and firm line,
// its place over the parent window, and its link through the prompt seam.
#include "AboutAppDialog.h"
#include "R7FileVersion.h"
#include "R7KelApp.h"
#include "R7KelAppTestMain.h"

#include <QDate>
#include <QLabel>
#include <QPushButton>

namespace {

R7KelApp *app()
{
    return r7guitest::kelApp();
}

// The break after the comma is what the test needs: the dialog has to show ", d=" on one line. The
// flag is ignored, so the text is the same for either value.
QString twoLineBuildText(bool)
{
    return QStringLiteral("v=heads/master-0-g49a5581,\nd=Tue Mar 24 16:50:20 2020");
}

// The label is used without a null check, so the name must be the object name of a QLabel in the
// dialog.
QString labelText(const AboutAppDialog &dialog, const char *name)
{
    return dialog.findChild<QLabel *>(QLatin1String(name))->text();
}

// Only the product and the product version vary; the file version is fixed at a different number,
// so it cannot be mistaken for the version passed in.
R7FileVersion record(const QByteArray &product, const QByteArray &version)
{
    return R7FileVersion::fromBlockText("ProductName=" + product + "\nProductVersion=" + version
                                        + "\nFileVersion=1.0.0.0\n");
}

} // namespace

// Each test changes the shared application object first and builds its dialog afterwards, because
// the labels are read as soon as the dialog is constructed. Functions ending in _data supply the
// rows, and QtTest runs the function of the same name once per row.
class AboutDialogTest : public R7GuiTestCase
{
    Q_OBJECT
private:
    // Brand names and the build text callback belong to the shared application object, so they are
    // put back after each row and cannot leak into the next.
    void cleanupEach() override { r7guitest::restoreKelApp(); }

private slots:
    void versionLine_data()
    {
        // The expected text takes the first number, a point, and then the second and third numbers
        // without a separator: 3.0.6 gives 3.06. An empty record counts as zeros and gives 0.00.
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<QString>("expected");
        QTest::newRow("1.9.9.0") << QByteArray("ProductName=TRAVEK KEL\nProductVersion=1.9.9.0\nFileVersion=1.9.9.0\n")
                                 << QStringLiteral("Wersja : 1.99");
        QTest::newRow("3.0.6") << QByteArray("ProductName=TRAVEK KEL\nProductVersion=3.0.6\nFileVersion=3.0.6.0\n")
                               << QStringLiteral("Wersja : 3.06");
        QTest::newRow("empty record") << QByteArray() << QStringLiteral("Wersja : 0.00");
    }

    void versionLine()
    {
        QFETCH(QByteArray, block);
        QFETCH(QString, expected);
        // Declared before the dialog, so the record outlives it; the application is given a
        // pointer to it.
        R7FileVersion version = R7FileVersion::fromBlockText(block);
        app()->setBrandNames(&version);
        AboutAppDialog dialog(nullptr);
        QCOMPARE(labelText(dialog, "m_wersja"), expected);
    }

    void buildAndDatabaseLine()
    {
        AboutAppDialog dialog(nullptr);
        QCOMPARE(labelText(dialog, "m_version"),
                 QStringLiteral("Wersja kompilacji aplikacji:: v=test-rev,d=Tue Mar 24 16:50:20 2020 (64-bit)\n"
                                "Wersja bazy danych: 9"));
        QCOMPARE(labelText(dialog, "m_progtitle"), QStringLiteral("Program do obsługi urządzeń\nfiskalnych on-line."));

        // Line breaks of the short build text become blanks.
        app()->setBuildTextCallback(&twoLineBuildText);
        // A second dialog is needed to see the new callback's text. Only the start of the label is
        // compared, because the database line was already checked above.
        AboutAppDialog joined(nullptr);
        QVERIFY(labelText(joined, "m_version")
                    .startsWith(QStringLiteral("Wersja kompilacji aplikacji:: v=heads/master-0-g49a5581, d=Tue Mar 24 "
                                               "16:50:20 2020 (64-bit)\n")));
    }

    void yearText_data()
    {
        QTest::addColumn<int>("year");
        QTest::addColumn<QString>("expected");
        // 2018 is the boundary: it stands alone, and 2019 is the first year that gives a range.
        QTest::newRow("2018") << 2018 << QStringLiteral("2018");
        QTest::newRow("2019") << 2019 << QStringLiteral("2018-2019");
        QTest::newRow("2026") << 2026 << QStringLiteral("2018-2026");
    }

    void yearText()
    {
        QFETCH(int, year);
        QFETCH(QString, expected);
        // The year is passed in, so these rows hold whatever the date is; the editions test covers
        // the current year.
        QCOMPARE(AboutAppDialog::yearText(year), expected);
    }

    // Each row ties a product name to the logo, title, firm and site the dialog must derive from
    // it; the test sets nothing else that differs between editions.
    void editions_data()
    {
        QTest::addColumn<QByteArray>("product");
        QTest::addColumn<QString>("logo");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("firm");
        QTest::addColumn<QString>("site");
        QTest::newRow("maker") << QByteArray("TRAVEK KEL") << QStringLiteral(":/images/logo.png")
                               << QStringLiteral("TRAVEK KEL") << QStringLiteral("TRAVEK")
                               << QStringLiteral("https://www.travek.example/");
        QTest::newRow("branded") << QByteArray("BRENZ KEL") << QStringLiteral(":/images/logobrenz.png")
                                 << QStringLiteral("BRENZ KEL") << QStringLiteral("BRENZ")
                                 << QStringLiteral("https://www.brenz.example/");
    }

    void editions()
    {
        QFETCH(QByteArray, product);
        QFETCH(QString, logo);
        QFETCH(QString, title);
        QFETCH(QString, firm);
        QFETCH(QString, site);
        R7FileVersion version = record(product, "1.9.9.0");
        app()->setBrandNames(&version);

        QWidget owner;
        owner.setGeometry(200, 150, 900, 700);
        // The dialog's parent is a small child in the corner, not the window itself. Its centre
        // lies 390 pixels left of and 290 above the window's centre, so a dialog centred on the
        // child would fail the position check below.
        auto *inner = new QWidget(&owner);
        inner->setGeometry(10, 10, 100, 100);
        owner.show();
        // The window has to be on screen before the dialog is built, so that its position is
        // settled when the two centres are compared.
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        AboutAppDialog dialog(inner);

        QCOMPARE(dialog.windowTitle(), QStringLiteral("O aplikacji"));
        QCOMPARE(labelText(dialog, "m_title"), title);
        const QPixmap shown = dialog.findChild<QLabel *>(QStringLiteral("m_logo"))->pixmap(Qt::ReturnByValue);
        // Compared as images, so the pixels decide and not the identity of the pixmap.
        QCOMPARE(shown.toImage(), QPixmap(logo).toImage());
        // The visible link text drops the scheme, while the href keeps the full address; a
        // trailing slash stays in both.
        const QString shownSite = QString(site).remove(QStringLiteral("https://"));
        QCOMPARE(labelText(dialog, "m_copyright"),
                 QStringLiteral("© %1 %2&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<a href=\"%3\">%4</a>")
                     .arg(AboutAppDialog::yearText(QDate::currentDate().year()), firm, site, shownSite));

        // Centred over the parent's window, fixed in size, no help button.
        const QPoint windowCentre = owner.mapToGlobal(owner.rect().center());
        // Two pixels in total are allowed, because the centre of a rectangle with an even side is
        // rounded to a whole pixel.
        QVERIFY2((dialog.geometry().center() - windowCentre).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("%1,%2 vs %3,%4")
                                .arg(dialog.geometry().center().x())
                                .arg(dialog.geometry().center().y())
                                .arg(windowCentre.x())
                                .arg(windowCentre.y())));
        QCOMPARE(dialog.minimumSize(), dialog.size());
        QCOMPARE(dialog.maximumSize(), dialog.size());
        QVERIFY(!dialog.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));

        // The link goes through the prompt seam, never straight to the desktop.
        auto *copyright = dialog.findChild<QLabel *>(QStringLiteral("m_copyright"));
        // With external links off, the label emits linkActivated instead of opening the address
        // itself. The test raises that signal directly, so no mouse click on the text is needed,
        // and then expects exactly one recorded address.
        QVERIFY(!copyright->openExternalLinks());
        QVERIFY(QMetaObject::invokeMethod(copyright, "linkActivated", Q_ARG(QString, site)));
        QCOMPARE(prompts().openedUrls(), QList<QUrl>{QUrl(site)});

        // Shown as the menu entry runs it, then closed with its button.
        prompts().answerDialog([this](QDialog &d) {
            QVERIFY(QTest::qWaitForWindowExposed(&d));
            // The row's tag names the saved picture, so the editions do not overwrite each other.
            saveArtefact(&d, QString::fromLatin1(QTest::currentDataTag()));
            auto *close = d.findChild<QPushButton *>(QStringLiteral("m_exit"));
            QCOMPARE(close->text(), QStringLiteral("Zamknij"));
            QVERIFY(close->icon().isNull());
            close->click();
        });
        // The handler above runs inside this call. Its click on the close button ends the dialog,
        // which must report Rejected and not Accepted.
        QCOMPARE(R7UserPrompts::current().execDialog(dialog), int(QDialog::Rejected));
    }
};

// The moc include after this line is needed because a class with Q_OBJECT is defined in this
// source file and not in a header.
R7_KELAPP_TEST_MAIN(AboutDialogTest)
#include "tst_aboutdialog.moc"
