// The main window's report runs on a device's fiscal memory: the preview file
// reserved before the worker starts, the three ends of a run ("Raport
// gotowy.", the opened preview, the worker's error), the refusals that start
// nothing, which action (and which device-list menu entry) runs which report,
// and the cache's error of an earlier read never shown for a later one. The
// fiscal memory is read on a worker behind the waiter, so each step after an
// action is waited for.
#include "DeviceActionsRig.h"
#include "DeviceBuilder.h"
#include "Files.h"
#include "MainReportsRig.h"
#include "MainWindow.h"
#include "R7KELReportParams.h"
#include "R7KELDiskCache.h"
#include "R7KelApp.h"
#include "R7KelAppTestMain.h"
#include "R7ScriptedPrompts.h"
#include "R7StandInOpener.h"
#include "Process.h"
#include "WaiterDialog.h"

#include <QAction>
#include <QDir>
#include <QRegularExpression>
#include <QMenu>
#include <QPushButton>
#include <QAbstractButton>
#include <QDialog>
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QUuid>

using namespace reportrig;

// Each test writes synthetic devices into an emptied cache, opens a real MainWindow, queues the
// answers to coming prompts and triggers a report action. The answers go in before the trigger
// because the dialogs and boxes come up later, from the event loop, while the test is waiting.
// What the window did is then read back from three places: the recorded prompts and opened
// addresses, window.lastReportParams, and the files on disk. Finished documents are checked from
// outside, PDFs with the poppler command-line tools and text reports by their bytes.
class MainReportsTest : public R7GuiTestCase
{
    Q_OBJECT
private:
    // Tests choose row 0 of the device list without looking at what it holds, so the cache has to
    // be emptied first: the only device listed is then the one the test wrote.
    void initEach() override
    {
        devtest::clearCache();
        QVERIFY(m_out.isValid());
    }

    // One folder serves the whole test object, so the tests and data rows that write here use
    // different file names. No test creates a "missing" subfolder in it, and the worker-error row
    // of runEnds depends on that.
    QTemporaryDir m_out;

    // Waits until the run's end has been shown (the last record is its box or
    // the preview was opened).
    bool waitForEnd(MainWindow &window, int records, int urls)
    {
        // Both counts are compared with "greater than": records = 2 ends the wait at the third
        // record, and urls = 0 at the first opened address. Callers therefore pass the number that
        // must be exceeded, not the number expected.
        const bool ended = QTest::qWaitFor(
            [&] { return prompts().records().size() > records || prompts().openedUrls().size() > urls; }, 240000);
        // After a timeout the && skips the second wait and the result is false at once. A true
        // result means both that the end was shown and that the worker was waited for, so the
        // caller may look at the files.
        return ended && devtest::waitForWorker(window);
    }

private slots:
    void previewFilesAreReserved()
    {
        // The program's preview files live in the current folder; this one
        // outlives the test, so the check after the program can see them gone.
        R7_REQUIRE_ENVIRONMENT("R7_PREVIEW_DIR");
        const QString folder = qEnvironmentVariable("R7_PREVIEW_DIR");
        // Files left by an earlier run would be counted by the search for part files below, so the
        // folder is emptied and made again.
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        // The current folder belongs to the whole process. The guard puts it back even when a
        // failing QVERIFY returns early, so later tests do not write their previews here.
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder));
        const auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });

        QVERIFY(!writeFmDevice({}).isEmpty());
        MainWindow window;
        window.setupViews();
        devtest::choose(window, 0);
        QStringList names;
        // Two runs on one window with the same device and the same answers: only the reservation
        // can make their file names differ, and the first file has to survive the second run.
        for (int run = 0; run < 2; ++run) {
            prompts().answerDialog(acceptWith(QStringLiteral("m_pdfview")));
            const int urls = prompts().openedUrls().size();
            // A change of outputPath is the sign that the run has been set up. In the second round
            // it still holds the first round's name, so waiting for a non-empty value would pass
            // too early.
            const QString before = window.lastReportParams.outputPath;
            window.findChild<QAction *>(QStringLiteral("actionRaport_okresowy_z_pami_ci_fiskalnej"))->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(window.lastReportParams.outputPath != before, 60000);
            const QString name = window.lastReportParams.outputPath;
            // Taken from the moment the action named it, before the worker wrote it.
            QVERIFY2(QFileInfo::exists(name), qPrintable(name));
            QCOMPARE(QFileInfo(name).absolutePath(), QFileInfo(folder).absoluteFilePath());
            QVERIFY(QFileInfo(name).fileName().startsWith(QLatin1String("kel_report_")));
            QVERIFY(name.endsWith(QLatin1String(".pdf")));
            // The list of opened addresses grows over the loop, so the wait is relative: the
            // second round starts with one more entry than the first and waits for the next.
            QTRY_COMPARE_WITH_TIMEOUT(prompts().openedUrls().size(), urls + 1, 240000);
            QVERIFY(devtest::waitForWorker(window));
            QCOMPARE(prompts().openedUrls().last(), QUrl::fromLocalFile(name));
            names << name;
        }
        QVERIFY(names[0] != names[1]);
        for (const QString &name : names) {
            QVERIFY(QFileInfo::exists(name));
            // pdfinfo ends with 0 only if it can open and parse the document, so a reserved file
            // that stayed empty would fail here.
            const auto info = testkit::runProcess(QStringLiteral("pdfinfo"), {name});
            QVERIFY2(info.exitCode == 0, qPrintable(info.err));
        }
        // A preview shows no box; the part files were all renamed.
        QVERIFY(prompts().records().isEmpty() || prompts().records().last().kind == R7ScriptedPrompts::Record::Dialog);
        // QDir::Hidden is needed because entryList otherwise leaves out names that begin with a
        // dot, and a part file under such a name would go unnoticed.
        QCOMPARE(QDir(folder).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden).size(), 0);
        // The check after the program reads this list.
        QFile list(QDir(folder).filePath(QStringLiteral("previews.txt")));
        QVERIFY(list.open(QIODevice::WriteOnly));
        // One name per line in UTF-8, with no line break after the last one.
        list.write(names.join(QLatin1Char('\n')).toUtf8());
    }

    // Where no application opens a PDF, the preview ends in a warning that
    // names its file, which stays there to be opened by hand: told by the
    // seam, or by the desktop's opener that ran and opened nothing.
    void previewThatDoesNotOpen_data()
    {
        QTest::addColumn<bool>("standIn");
        QTest::newRow("refused at the seam") << false;
        QTest::newRow("opener ends with 3") << true;
    }

    void previewThatDoesNotOpen()
    {
        QFETCH(bool, standIn);
        const QString previous = QDir::currentPath();
        // The preview is created in the current folder, so moving into the temporary one keeps it
        // out of the folder the tests were started from.
        QVERIFY(QDir::setCurrent(m_out.path()));
        const auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });
        // The opener is set up for both rows, although only one should reach it. That lets the
        // comparison of givenPaths() below prove that the refused row never ran it.
        const R7StandInOpener opener(3);
        QVERIFY(opener.isReady());
        QVERIFY(!writeFmDevice({}).isEmpty());
        MainWindow window;
        window.setupViews();
        devtest::choose(window, 0);
        if (standIn)
            prompts().passUrlsToDesktop();
        else
            prompts().refuseUrls();
        prompts().answerDialog(acceptWith(QStringLiteral("m_pdfview")));
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Ostrzeżenie"));
        window.findChild<QAction *>(QStringLiteral("actionRaport_okresowy_z_pami_ci_fiskalnej"))->trigger();
        // The attempt is recorded in both rows, also when it is refused, so one entry is expected
        // either way. The warning may come later and has a wait of its own.
        QTRY_COMPARE_WITH_TIMEOUT(prompts().openedUrls().size(), 1, 240000);
        QVERIFY(devtest::waitForWorker(window));
        const QString name = window.lastReportParams.outputPath;
        QCOMPARE(prompts().openedUrls().first(), QUrl::fromLocalFile(name));
        // The parameter dialog, then the warning once the desktop has answered.
        QTRY_COMPARE_WITH_TIMEOUT(prompts().records().size(), 2, 60000);
        const R7ScriptedPrompts::Record warning = prompts().records().last();
        QCOMPARE(warning.icon, QMessageBox::Warning);
        // absoluteFilePath() resolves a relative name against the current folder, so the expected
        // text has to be built before the guard leaves m_out.
        QCOMPARE(warning.text, QStringLiteral("Nie można otworzyć podglądu raportu. Raport zapisano w pliku:\n%1\n"
                                              "Plik zostanie usunięty po zamknięciu aplikacji.")
                                   .arg(QDir::toNativeSeparators(QFileInfo(name).absoluteFilePath())));
        // The opener must have been given exactly the name kept in lastReportParams, once, or
        // nothing at all in the refused row.
        QCOMPARE(opener.givenPaths(), standIn ? QStringList{name} : QStringList());
        const auto info = testkit::runProcess(QStringLiteral("pdfinfo"), {name});
        QVERIFY2(info.exitCode == 0, qPrintable(info.err));
    }

    void runEnds_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("pdf") << "m_pdfexport" << "period.pdf" << "Raport" << "Raport gotowy.";
        // The target has no suffix on purpose: the program is expected to add ".txt" itself, so
        // "period" is written as "period.txt".
        QTest::newRow("text") << "m_txtExport" << "period" << "Raport" << "Raport gotowy.";
        // The parent folder does not exist, so the dialogs go through normally and the failure
        // comes only when the worker opens the file. The %1 is filled with the path in runEnds().
        QTest::newRow("worker error") << "m_txtExport" << "missing/period.txt" << "Błąd"
                                      << "Błąd wykonania raportu: Nie można zapisać do pliku: %1";
    }

    void runEnds()
    {
        QFETCH(QString, format);
        QFETCH(QString, target);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QVERIFY(!writeFmDevice({}).isEmpty());
        MainWindow window;
        window.setupViews();
        devtest::choose(window, 0);
        const QString path = m_out.filePath(target);
        // The name the program should end up with: "period.pdf" and "missing/period.txt" stay as
        // they are, "period" becomes "period.txt". The later checks use this name, not the one
        // answered in the file dialog.
        QString written = path;
        if (QFileInfo(path).suffix().isEmpty())
            written += QStringLiteral(".txt");
        prompts().answerDialog(acceptWith(format));
        prompts().answerFile(path);
        prompts().answerMessage(QMessageBox::Ok, title);
        window.findChild<QAction *>(QStringLiteral("actionRaport_okresowy_z_pami_ci_fiskalnej"))->trigger();
        // outputPath is set when the run is set up, before its end. Waiting for it, and not for
        // the final box, is what leaves time to see the waiter in the next check.
        QTRY_COMPARE_WITH_TIMEOUT(window.lastReportParams.outputPath, written, 60000);
        // What the user sees while the worker runs.
        QVERIFY(window.m_waiter->isVisible());
        if (QTest::currentDataTag() == QByteArray("pdf"))
            QVERIFY(!saveArtefact(window.m_waiter, QStringLiteral("waiter")).isEmpty());
        QVERIFY(waitForEnd(window, 1, 0));
        // arg() is applied only to the text with a placeholder, since Qt prints a warning when a
        // string has no %1 to replace.
        QCOMPARE(prompts().records().last().text, text.contains(QLatin1String("%1")) ? text.arg(written) : text);
        QVERIFY(prompts().openedUrls().isEmpty());
        // After a worker error the target must not exist, so there is no content to check and the
        // row ends here.
        if (title == QStringLiteral("Błąd")) {
            QVERIFY(!QFileInfo::exists(written));
            return;
        }
        QVERIFY(QFileInfo::exists(written));
        QString body;
        if (format == QLatin1String("m_pdfexport")) {
            const auto fonts = testkit::runProcess(QStringLiteral("pdffonts"), {written});
            QVERIFY2(fonts.exitCode == 0, qPrintable(fonts.err));
            // The first page as a picture, for a person to look at.
            const QString page = QFileInfo(saveArtefact(&window, QStringLiteral("window"))).absolutePath()
                                 + QStringLiteral("/runEnds-period-page");
            // "-f 1 -l 1" limits the output to the first page and "-r 60" keeps the picture small.
            // The last argument is only a prefix: pdftoppm adds the page number and ".png" to it.
            QCOMPARE(testkit::runProcess(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("60"),
                                                                     QStringLiteral("-f"), QStringLiteral("1"),
                                                                     QStringLiteral("-l"), QStringLiteral("1"),
                                                                     QStringLiteral("-png"), written, page})
                         .exitCode,
                     0);
            // pdfinfo gives sizes in points. A4 upright is 210 mm wide, 210 / 25.4 * 72 = 595.3,
            // and only the whole part is matched, so the rounding does not matter. The height is
            // not checked.
            const auto info = testkit::runProcess(QStringLiteral("pdfinfo"), {written});
            QVERIFY2(QString::fromUtf8(info.out).contains(QStringLiteral("Page size:       595")), info.out.constData());
            // The "-" sends the text to standard output, so no extra file is made and the body can
            // go through the same checks as the text report.
            body = QString::fromUtf8(testkit::runProcess(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), written,
                                                                                       QStringLiteral("-")})
                                         .out);
        } else {
            QFile file(written);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            // The text report has to start with the UTF-8 byte order mark; without it some Windows
            // programs would misread the Polish letters.
            QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
            body = QString::fromUtf8(bytes);
        }
        // Both formats meet here: the same two values must be found whether the body came out of
        // the PDF or straight from the text file. A failure prints only the first 2000 characters.
        QVERIFY2(body.contains(QLatin1String("FMR00000000001")), qPrintable(body.left(2000)));
        QVERIFY2(body.contains(QLatin1String("5260250995")), qPrintable(body.left(2000)));
    }

    // The period report of the standard device to PDF, as a user asks for it
    // from the menu: every font embedded, the device's number and the
    // report place on the page.
    void periodPdfOfStandardDevice()
    {
        QVERIFY(!devtest::writeBuiltDevice(testkit::DeviceBuilder(testkit::DeviceBuilder::standardPhysical()), false)
                     .isEmpty());
        // The settings belong to the application object, which outlives this test. The guard
        // empties the report place again, also after a failure, so that "Gdańsk" does not get into
        // the reports of later tests.
        R7KelApp *app = R7KelApp::current();
        app->settings().setReportPlace(QStringLiteral("Gdańsk"));
        const auto restore = qScopeGuard([app] { app->settings().setReportPlace(QString()); });
        MainWindow window;
        window.setupViews();
        devtest::choose(window, 0);
        const QString target = m_out.filePath(QStringLiteral("report.pdf"));
        prompts().answerDialog(acceptWith(QStringLiteral("m_pdfexport")));
        prompts().answerFile(target);
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Raport"), QStringLiteral("Raport gotowy."));
        QAction *action = window.findChild<QAction *>(QStringLiteral("actionRaport_okresowy_z_pami_ci_fiskalnej"));
        QVERIFY(action->isEnabled());
        action->trigger();
        QVERIFY(waitForEnd(window, 1, 0));
        QCOMPARE(prompts().records().last().text, QStringLiteral("Raport gotowy."));

        const auto info = testkit::runProcess(QStringLiteral("pdfinfo"), {target});
        QCOMPARE(info.exitCode, 0);
        // The page count is taken from the "Pages:" line of pdfinfo; hasMatch() comes first so
        // that a missing line fails plainly and is not read as zero pages.
        const QRegularExpressionMatch pages
            = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(info.out));
        QVERIFY(pages.hasMatch() && pages.captured(1).toInt() >= 1);
        // pdffonts: two heading lines, then one line per font whose "emb" column is "yes".
        const auto fonts = testkit::runProcess(QStringLiteral("pdffonts"), {target});
        QCOMPARE(fonts.exitCode, 0);
        const QStringList fontLines = QString::fromUtf8(fonts.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
        QVERIFY(!fontLines.isEmpty());
        for (const QString &line : fontLines) {
            const QStringList columns = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // Columns are counted from the end because a font type may hold spaces. In "F CID
            // TrueType Identity-H yes yes yes 9 0" there are nine parts; the last five are emb,
            // sub, uni and the two numbers of the object ID, so index 9 - 5 = 4 is "emb".
            QVERIFY2(columns.size() >= 5 && columns.at(columns.size() - 5) == QLatin1String("yes"), qPrintable(line));
        }
        const QString text = QString::fromUtf8(
            testkit::runProcess(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), target, QStringLiteral("-")}).out);
        QVERIFY2(text.contains(QLatin1String("ABC12345678901")), qPrintable(text.left(3000)));
        QVERIFY2(text.contains(QStringLiteral("Gdańsk")), qPrintable(text.left(3000)));
        const QString page = QFileInfo(saveArtefact(&window, QStringLiteral("window"))).absolutePath()
                             + QStringLiteral("/periodPdfOfStandardDevice-page");
        QCOMPARE(testkit::runProcess(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("70"),
                                                                 QStringLiteral("-f"), QStringLiteral("1"),
                                                                 QStringLiteral("-l"), QStringLiteral("1"),
                                                                 QStringLiteral("-png"), target, page})
                     .exitCode,
                 0);
    }

    // The waiter's abort button ends a long PDF run: the worker's abort text
    // after the fixed prefix, no file, no part file left.
    void abortFromTheWaiter()
    {
        FmDevice spec;
        // Three years of data make the run long enough for the click on the abort button to arrive
        // before the document is finished.
        spec.years = 3;
        QVERIFY(!writeFmDevice(spec).isEmpty());
        MainWindow window;
        window.setupViews();
        devtest::choose(window, 0);
        const QString target = m_out.filePath(QStringLiteral("aborted.pdf"));
        prompts().answerDialog(acceptWith(QStringLiteral("m_pdfexport")));
        prompts().answerFile(target);
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Błąd"));
        window.findChild<QAction *>(QStringLiteral("actionRaport_okresowy_z_pami_ci_fiskalnej"))->trigger();
        auto *abort = window.m_waiter->findChild<QAbstractButton *>(QStringLiteral("m_abort"));
        // A child widget counts as visible only when its window is shown too, so this waits for
        // the waiter and its button together. The queued dialogs are answered while this wait runs
        // the event loop.
        QTRY_VERIFY_WITH_TIMEOUT(abort->isVisible(), 60000);
        abort->click();
        QVERIFY(waitForEnd(window, 2, 0));
        QCOMPARE(prompts().records().last().text,
                 QStringLiteral("Błąd wykonania raportu: Generowanie dokumentu przerwane przez użytkownika."));
        QVERIFY(!QFileInfo::exists(target));
        // The search covers the whole shared folder, so a part file left there by an earlier test
        // would fail this check as well.
        QCOMPARE(QDir(m_out.path()).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden).size(), 0);
    }

    // A device never fiscalised still has its certificates listed.
    void certificatesOfDeviceNeverFiscalised()
    {
        FmDevice spec;
        spec.fiscal = false;
        QVERIFY(!writeFmDevice(spec).isEmpty());
        MainWindow window;
        window.setupViews();
        devtest::choose(window, 0);
        const QString target = m_out.filePath(QStringLiteral("certificates.txt"));
        // The certificates report asks only for a format, in a dialog with its own button names,
        // so the buttons are clicked here directly and acceptWith() is not used.
        prompts().answerDialog([](QDialog &dialog) {
            dialog.findChild<QAbstractButton *>(QStringLiteral("m_formatTXT"))->click();
            dialog.findChild<QAbstractButton *>(QStringLiteral("m_execute"))->click();
        });
        prompts().answerFile(target);
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Raport"), QStringLiteral("Raport gotowy."));
        window.findChild<QAction *>(QStringLiteral("actionRaport_certyfikat_w_z_pami_ci_fiskalnej"))->trigger();
        QVERIFY(waitForEnd(window, 2, 0));
        QCOMPARE(prompts().records().last().text, QStringLiteral("Raport gotowy."));
        // Kind 3 is the certificates report; the other entries' kinds are 0, 1, 4 and 10 in
        // kindsOfTheEntries_data(). Its document list stays empty.
        QCOMPARE(window.lastReportParams.reportType, 3);
        QVERIFY(window.lastReportParams.documents.isEmpty());
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString body = QString::fromUtf8(file.readAll());
        // The one certificate of the memory, its length and its first bytes.
        const QByteArray der = testkit::DeviceBuilder::deviceACertificate();
        QVERIFY2(body.contains(QStringLiteral("RAPORT CERTYFIKATÓW")), qPrintable(body));
        QVERIFY2(body.contains(QStringLiteral("Długość: %1").arg(der.size())), qPrintable(body));
        // The expected text is computed from the certificate the builder supplies: the first 20
        // bytes give 40 upper-case hex digits, which must stand in the report unbroken.
        QVERIFY2(body.contains(QString::fromLatin1(der.left(20).toHex().toUpper())), qPrintable(body));
    }

    // Every refusal warns, starts nothing and keeps the last parameters.
    void refusals_data()
    {
        QTest::addColumn<QString>("action");
        // 0 fine, 1 not fiscalised, 2 no SALE.DAT, 3 no RECIDX.DAT, 4 folder
        // removed and the cache rescanned, 5 removed behind the cache's back
        QTest::addColumn<int>("device");
        QTest::addColumn<QString>("warning"); // empty: the report's own dialog comes (and is cancelled)
        const QString notFiscal = QStringLiteral("Urządzenie jest w trybie niefiskalnym.");
        const QString noSale = QStringLiteral("Nie można odczytać danych pamięci fiskalnej: Brakuje pliku SALE.DAT w archiwum.");
        const QString noIdx = QStringLiteral("Nie można odczytać danych pamięci fiskalnej: Brakuje pliku RECIDX.DAT w archiwum.");
        const QString unopened
            = QStringLiteral("Nie można odczytać danych pamięci fiskalnej: Nie można otworzyć archiwum w pliku -1000.");
        const QString gone = QStringLiteral("Nie można odnaleźć danych urządzenia w oczekiwanej lokalizacji: %1. "
                                            "Prawdopodnie usunięto katalog.");
        const struct
        {
            const char *name;
            const char *action;
        } actions[] = {
            {"period", "actionRaport_okresowy_z_pami_ci_fiskalnej"},
            {"events", "actionRaport_zdarze_z_pami_ci_fiskalnej"},
            {"sale documents", "actionRaport_dokument_w_sprzeda_y_z_pami_ci_fiskalnej"},
            {"reduced tickets", "actionRaport_okresowy_ulg_biletowych"},
            {"certificates", "actionRaport_certyfikat_w_z_pami_ci_fiskalnej"},
        };
        // Five actions times five device states give 25 rows. Only the certificates report accepts
        // a device that is not fiscalised, so its row expects the dialog and no warning.
        for (const auto &a : actions) {
            const bool certificates = QLatin1String(a.name) == QLatin1String("certificates");
            const bool sale = QLatin1String(a.name) == QLatin1String("sale documents");
            QTest::newRow(qPrintable(QStringLiteral("%1, not fiscalised").arg(QLatin1String(a.name))))
                << a.action << 1 << (certificates ? QString() : notFiscal);
            // Only the sale-documents report reads the cache with sale data.
            QTest::newRow(qPrintable(QStringLiteral("%1, no sale data").arg(QLatin1String(a.name))))
                << a.action << 2 << (sale ? noSale : QString());
            QTest::newRow(qPrintable(QStringLiteral("%1, unreadable").arg(QLatin1String(a.name))))
                << a.action << 3 << noIdx;
            // The text carries the path of the device folder, put in by refusals(). It differs
            // from the next row's text because here the rescanned cache knows that the folder is
            // gone, while there the attempt to open the archive fails.
            QTest::newRow(qPrintable(QStringLiteral("%1, folder removed").arg(QLatin1String(a.name))))
                << a.action << 4 << gone;
            QTest::newRow(qPrintable(QStringLiteral("%1, folder removed, cache not rescanned").arg(QLatin1String(a.name))))
                << a.action << 5 << unopened;
        }
    }

    void refusals()
    {
        QFETCH(QString, action);
        QFETCH(int, device);
        QFETCH(QString, warning);
        FmDevice spec;
        // Each state spoils one thing only. States 4 and 5 write a complete device, which is taken
        // away later.
        spec.fiscal = device != 1;
        spec.sale = device != 2;
        spec.recIdx = device != 3;
        const QString folder = writeFmDevice(spec);
        QVERIFY(!folder.isEmpty());
        MainWindow window;
        window.setupViews();
        devtest::choose(window, 0);
        // The folder may go only after the device has been chosen, since the row must still be in
        // the list to be selected.
        if (device >= 4)
            QVERIFY(QDir(folder).removeRecursively());
        // Only state 4 lets the cache notice the removal. In state 5 it still believes in the
        // folder, and the read itself has to fail.
        if (device == 4)
            devtest::cache()->query();
        SeenDialog seen;
        if (warning.isEmpty())
            prompts().answerDialog(cancelAndRecord(&seen));
        else
            prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Błąd"));
        // Counted after the window is built, so that threads started by its set-up belong to the
        // baseline and only the reading worker's thread can make a difference.
        const int threads = runningThreads();
        window.findChild<QAction *>(action)->trigger();
        if (warning.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(!seen.type.isEmpty(), 60000);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(prompts().records().size(), 1, 60000);
            QCOMPARE(prompts().records().last().text, warning.contains(QLatin1String("%1")) ? warning.arg(folder) : warning);
        }
        // The window is new, so an empty path means that no run was ever set up, neither after the
        // warning nor after the cancelled dialog.
        QVERIFY(window.lastReportParams.outputPath.isEmpty());
        QVERIFY(!window.m_waiter->isVisible());
        // The reading worker's thread ends with it.
        QTRY_COMPARE_WITH_TIMEOUT(runningThreads(), threads, 60000);
        // One prompt: the warning, or the report's own dialog.
        QCOMPARE(prompts().records().size(), 1);
    }

    // Each action, each device-list menu entry and the by-name call run the
    // report of their kind.
    void kindsOfTheEntries_data()
    {
        // A plain entry is the object name of an action. "menu:N" picks the device menu entry
        // whose data is N, and "name:N" calls the window's method by name with the argument N.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<int>("kind");
        QTest::newRow("period action") << "actionRaport_okresowy_z_pami_ci_fiskalnej" << "range" << 0;
        QTest::newRow("events action") << "actionRaport_zdarze_z_pami_ci_fiskalnej" << "range" << 1;
        QTest::newRow("sale documents action") << "actionRaport_dokument_w_sprzeda_y_z_pami_ci_fiskalnej" << "range" << 4;
        QTest::newRow("reduced tickets action") << "actionRaport_okresowy_ulg_biletowych" << "range" << 10;
        // The format dialog has no kind to record, so -1 is expected for it.
        QTest::newRow("certificates action") << "actionRaport_certyfikat_w_z_pami_ci_fiskalnej" << "format" << -1;
        // The menu's data is not the report kind: entry 1 runs kind 0 and entry 2 runs kind 1. The
        // by-name call takes the kind itself, so 4 stays 4.
        QTest::newRow("device menu 1") << "menu:1" << "range" << 0;
        QTest::newRow("device menu 2") << "menu:2" << "range" << 1;
        QTest::newRow("by name 4") << "name:4" << "range" << 4;
    }

    void kindsOfTheEntries()
    {
        QFETCH(QString, entry);
        QFETCH(QString, dialog);
        QFETCH(int, kind);
        QVERIFY(!writeFmDevice({}).isEmpty());
        MainWindow window;
        window.setupViews();
        devtest::choose(window, 0);
        SeenDialog seen;
        prompts().answerDialog(cancelAndRecord(&seen));
        if (entry.startsWith(QLatin1String("menu:"))) {
            QTableWidget *devices = devtest::devices(window);
            // The slot is called directly with the middle of the first cell. visualItemRect()
            // gives viewport coordinates, the same ones a table view uses in its own context menu
            // request.
            window.onDevicesViewcustomContextMenuRequested(devices->visualItemRect(devices->item(0, 0)).center());
            // This works only because the slot returns with the menu still open; a menu run with
            // exec() would hold the test in the line above.
            auto *menu = window.findChild<QMenu *>(QStringLiteral("devicesContextMenu"));
            QVERIFY(menu);
            const int data = entry.mid(5).toInt();
            QAction *chosen = nullptr;
            // An action without data reads as 0, so it cannot be taken for the entries 1 and 2
            // asked for here.
            for (QAction *a : menu->actions())
                if (a->data().toInt() == data && !a->isSeparator())
                    chosen = a;
            QVERIFY(chosen && chosen->isEnabled());
            chosen->trigger();
            // Triggering an action from code does not close its menu as a mouse click would, so
            // the open popup is closed by hand before the dialog comes.
            menu->close();
        } else if (entry.startsWith(QLatin1String("name:"))) {
            // The name is looked up at run time, so the method has to stay a slot or Q_INVOKABLE
            // with one int. Renaming it would still compile and fail only here.
            QVERIFY(QMetaObject::invokeMethod(&window, "runFiscalMemoryReport", Q_ARG(int, entry.mid(5).toInt())));
        } else {
            QAction *action = window.findChild<QAction *>(entry);
            // The user can reach it: the window's rules enable it for a
            // device with fiscal memory (the reduced-tickets one is hidden).
            if (kind != 10)
                QVERIFY(action->isEnabled());
            action->trigger();
        }
        // The fiscal memory is read on a worker: the action leaves the window
        // behind the waiter and asks nothing until the model is there.
        QVERIFY(window.m_waiter->isVisible());
        // No wait has run between the trigger and this check, so a dialog already seen would mean
        // that it was opened inside the trigger itself, before the memory was read.
        QVERIFY(seen.type.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(seen.type, dialog, 60000);
        QCOMPARE(seen.kind, kind);
        // The waiter must be gone by the time the dialog is up, or it would stand in the way of
        // the user's answer.
        QVERIFY(!window.m_waiter->isVisible());
    }

    // A failed read leaves an error in the cache; the next device's invalid
    // model must show its own errors, not that one.
    void earlierCacheErrorNotShown()
    {
        // Two different failures are needed: the first device lacks a file, the second has its
        // files but a garbled description. Separate numbers let rowOf() find each one, whatever
        // the order of the list.
        FmDevice missing;
        missing.uniq = QStringLiteral("FMR00000000001");
        missing.recIdx = false;
        FmDevice garbled;
        garbled.uniq = QStringLiteral("FMR00000000002");
        garbled.garbledEcr = true;
        QVERIFY(!writeFmDevice(missing).isEmpty());
        QVERIFY(!writeFmDevice(garbled).isEmpty());
        MainWindow window;
        window.setupViews();
        QAction *period = window.findChild<QAction *>(QStringLiteral("actionRaport_okresowy_z_pami_ci_fiskalnej"));
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Błąd"));
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Błąd"));
        devtest::choose(window, devtest::rowOf(window, missing.uniq));
        period->trigger();
        // The first warning has to be shown before the second device is chosen. Only then has the
        // cache met its error, and only then does the order of the two records match the devices.
        QTRY_COMPARE_WITH_TIMEOUT(prompts().records().size(), 1, 60000);
        devtest::choose(window, devtest::rowOf(window, garbled.uniq));
        period->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(prompts().records().size(), 2, 60000);
        // Proves that the first read really failed over the missing file; otherwise the absence of
        // that error in the second text would show nothing.
        QVERIFY(prompts().records().at(0).text.contains(QLatin1String("RECIDX.DAT")));
        const QString second = prompts().records().at(1).text;
        QVERIFY2(second.startsWith(QStringLiteral("Nie można odczytać danych pamięci fiskalnej: ")), qPrintable(second));
        // "Brakuje pliku" opens the missing-file error of the first device, so finding it here
        // would mean that the old error had leaked into the second warning.
        QVERIFY2(!second.contains(QLatin1String("Brakuje pliku")), qPrintable(second));
        QVERIFY2(second.contains(QStringLiteral("Błąd formatu danych opisu urządzenia")), qPrintable(second));
    }

    void noDeviceChosenDoesNothing()
    {
        QVERIFY(!writeFmDevice({}).isEmpty());
        MainWindow window;
        window.setupViews();
        // A device is in the list but none is current, so the missing choice is the only reason
        // for the actions to do nothing.
        devtest::devices(window)->setCurrentItem(nullptr);
        for (const char *name : {"actionRaport_okresowy_z_pami_ci_fiskalnej", "actionRaport_certyfikat_w_z_pami_ci_fiskalnej",
                                 "actionRaport_okresowy_wirtualne"})
            window.findChild<QAction *>(QLatin1String(name))->trigger();
        // Nothing is read either: the waiter of a reading never came.
        QVERIFY(!window.m_waiter->isVisible());
        // No wait is needed: kindsOfTheEntries() shows that the waiter is up as soon as an action
        // that reads returns, so its absence here already settles the matter.
        QVERIFY(prompts().records().isEmpty());
    }
};

// The class is declared in a .cpp file, so the moc output has to be included after it, where the
// full declaration is known.
R7_KELAPP_TEST_MAIN(MainReportsTest)
#include "tst_mainreports.moc"
