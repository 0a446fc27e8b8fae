// The widget test harness catches what it claims to catch: unexpected Qt
// warnings (from any thread), unscripted prompts and unused answers, URLs and
// standard dialogs past the prompt seam, modal dialogs left running, and it
// pins the environment every widget test relies on.
#include "R7GuiTest.h"
#include "R7StandInOpener.h"
#include "WaiterDialog.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimeZone>
#include <QTimer>

#include <sys/stat.h>
#include <thread>

namespace {

// A form class whose auto-connected slot names a button that does not exist.
class MisspeltSlotWidget : public QWidget
{
    Q_OBJECT
public:
    // connectSlotsByName() matches slots named on_<object>_<signal> against the object names of
    // child widgets. The only child here is m_ok, so on_m_okk_clicked finds no partner and Qt
    // prints a warning instead of connecting.
    MisspeltSlotWidget()
    {
        auto *ok = new QPushButton(QStringLiteral("OK"), this);
        ok->setObjectName(QStringLiteral("m_ok"));
        QMetaObject::connectSlotsByName(this);
    }
private slots:
    // The doubled k is the point: spelt on_m_ok_clicked the slot would connect, Qt would stay
    // silent and misspeltAutoConnectedSlotIsReported would fail.
    void on_m_okk_clicked() {}
};

// A test class that would hide the harness's per-function checks.
class HidingTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls a slot named init before every test function, and a slot declared here takes
    // the place of the one a base class has. refusalFor() names this declaration in its answer.
    void init() {}
    void someTest() {}
};

// Stops at the first line that contains the part, compared case-sensitively; an empty list gives
// false. It serves the checks that should not depend on the order of the reports.
bool anyContains(const QStringList &lines, const QString &part)
{
    for (const QString &line : lines) {
        if (line.contains(part))
            return true;
    }
    return false;
}

} // namespace

class GuiTestSupportTest : public R7GuiTestCase
{
    Q_OBJECT
private slots:
    void misspeltAutoConnectedSlotIsReported()
    {
        MisspeltSlotWidget widget;
        // The report is taken out, not just read, so the warning provoked on purpose does not
        // remain among the recorded ones.
        const QStringList unexpected = messages().takeUnexpected();
        QCOMPARE(unexpected.size(), 1);
        QVERIFY2(unexpected.first().contains(QLatin1String("No matching signal for on_m_okk_clicked()")),
                 qPrintable(unexpected.first()));
    }

    void expectedWarningsAreSwallowedAndUnmetOnesReported()
    {
        // The 2 is how many messages the expectation covers: the pattern's single digit matches
        // the 1 and the 2 of the warnings below, and both are used up, so nothing is left to
        // report.
        messages().expect(QRegularExpression(QStringLiteral("^celowe ostrzeżenie \\d$")), 2);
        qWarning("celowe ostrzeżenie 1");
        qWarning("celowe ostrzeżenie 2");
        QVERIFY(messages().takeUnexpected().isEmpty());

        // No message follows this expectation. takeUnexpected() then returns a line for the
        // expectation itself, so an empty result means both that nothing unforeseen was printed
        // and that everything announced did come.
        messages().expect(QRegularExpression(QStringLiteral("nigdy")));
        const QStringList unmet = messages().takeUnexpected();
        QCOMPARE(unmet.size(), 1);
        QVERIFY(unmet.first().contains(QLatin1String("not seen")));
    }

    void warningsOfOtherThreadsAreRecorded()
    {
        std::thread worker([] { qWarning("z wątku roboczego"); });
        // Qt's message handler is one for the whole process and runs in the thread that logs.
        // Joining first makes sure the warning has been handled before the list is read.
        worker.join();
        QVERIFY(anyContains(messages().takeUnexpected(), QStringLiteral("z wątku roboczego")));
    }

    void replacedTrapIsNoticed()
    {
        QVERIFY(messages().isInstalled());
        // Passing null puts Qt's default handler in place and returns the one that was installed.
        // That pointer has to be kept and put back below, or later warnings would no longer reach
        // the trap.
        const QtMessageHandler trap = qInstallMessageHandler(nullptr);
        QVERIFY(!messages().isInstalled());
        qInstallMessageHandler(trap);
        QVERIFY(messages().isInstalled());
    }

    void scriptedAnswerReachesQuestion()
    {
        // The two strings are fragments: "Usuń" occurs in the title and "na pewno" in the text of
        // the question below, so a script need not repeat the full wording.
        prompts().answerMessage(QMessageBox::Yes, QStringLiteral("Usuń"), QStringLiteral("na pewno"));
        // The default button is No while the script says Yes, so a Yes can only have come from the
        // script.
        const auto answer = R7UserPrompts::question(nullptr, QStringLiteral("Usuń urządzenie"),
                                                    QStringLiteral("Czy na pewno usunąć?"),
                                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        QCOMPARE(answer, QMessageBox::Yes);
        QCOMPARE(prompts().records().size(), 1);
        const R7ScriptedPrompts::Record &r = prompts().records().first();
        QCOMPARE(r.kind, R7ScriptedPrompts::Record::Message);
        QCOMPARE(r.icon, QMessageBox::Question);
        QCOMPARE(r.title, QStringLiteral("Usuń urządzenie"));
        QCOMPARE(r.buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(r.defaultButton, QMessageBox::No);
        QVERIFY(r.scripted);
    }

    // Without a script each kind of prompt returns as if the user had cancelled it, so the code
    // under test goes on instead of hanging, and the prompt is reported afterwards. An answer that
    // no prompt asked for is reported too.
    void unscriptedPromptAndUnusedAnswerAreReported()
    {
        const auto answer = R7UserPrompts::question(nullptr, QStringLiteral("Pytanie"), QStringLiteral("Bez skryptu"));
        QCOMPARE(answer, QMessageBox::No); // the cancelling answer of Yes/No
        QVERIFY(R7UserPrompts::getOpenFileName(nullptr, QStringLiteral("Otwórz archiwum")).isEmpty());
        QDialog dialog;
        QCOMPARE(R7UserPrompts::current().execDialog(dialog), int(QDialog::Rejected));

        const QStringList failures = prompts().takeFailures();
        QCOMPARE(failures.size(), 3);
        QVERIFY(anyContains(failures, QStringLiteral("unscripted prompt, cancelled: message box \"Pytanie\"")));
        QVERIFY(anyContains(failures, QStringLiteral("unscripted prompt, cancelled: file chooser \"Otwórz archiwum\"")));
        QVERIFY(anyContains(failures, QStringLiteral("unscripted prompt, cancelled: dialog QDialog")));

        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Nigdy nie zapytany"));
        prompts().answerFile(QStringLiteral("/nieużyty/plik.zip"));
        // The earlier takeFailures() emptied the list: the three failures from above do not come
        // back, and only the two unused answers are counted.
        const QStringList unused = prompts().takeFailures();
        QCOMPARE(unused.size(), 2);
        QVERIFY(unused.first().contains(QLatin1String("scripted answer not used")));
    }

    void dialogRunIsDrivenByTheScript()
    {
        QDialog dialog;
        dialog.setObjectName(QStringLiteral("m_probe"));
        auto *ok = new QPushButton(QStringLiteral("OK"), &dialog);
        ok->setObjectName(QStringLiteral("m_accept"));
        connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
        bool wasVisible = false;
        // The callback runs while execDialog() is still busy with the dialog already on show. Its
        // click goes through the clicked-to-accept connection made above, which ends the run with
        // Accepted. The captured reference stays valid because execDialog() returns before
        // wasVisible goes out of scope.
        prompts().answerDialog([&wasVisible](QDialog &d) {
            wasVisible = d.isVisible();
            d.findChild<QPushButton *>(QStringLiteral("m_accept"))->click();
        });
        QCOMPARE(R7UserPrompts::current().execDialog(dialog), int(QDialog::Accepted));
        QVERIFY(wasVisible);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(prompts().records().first().objectName, QStringLiteral("m_probe"));
    }

    // The program's own seam hands a local file to the desktop's opener and
    // learns, later, whether it opened it: the exit status of an opener
    // that ran, and false for one that could not start.
    void desktopOpenerAnswers_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("startable");
        QTest::addColumn<bool>("opened");
        QTest::newRow("opened") << 0 << true << true;
        QTest::newRow("no application") << 3 << true << false;
        // The exit code 0 has no effect in this row: an opener that never starts has no exit
        // status, so the answer must be false all the same.
        QTest::newRow("cannot start") << 0 << false << false;
    }

    void desktopOpenerAnswers()
    {
        QFETCH(int, exitCode);
        QFETCH(bool, startable);
        QFETCH(bool, opened);
        const R7StandInOpener opener(exitCode,
            startable ? R7StandInOpener::Start::Runs : R7StandInOpener::Start::Fails);
        QVERIFY(opener.isReady());
        prompts().passUrlsToDesktop();
        const QString file = environment().root() + QStringLiteral("/raport.pdf");
        QObject context;
        int answers = 0;
        // Starts as the opposite of the expected value, so the comparison below passes only if the
        // callback really wrote it. In the "opened" row, for example, it goes from false to true.
        bool answer = !opened;
        R7UserPrompts::current().openUrl(QUrl::fromLocalFile(file), &context, [&](bool value) {
            ++answers;
            answer = value;
        });
        // The answer comes from the event loop, never from within the call.
        QCOMPARE(answers, 0);
        QTRY_COMPARE_WITH_TIMEOUT(answers, 1, 60000);
        QCOMPARE(answer, opened);
        QCOMPARE(opener.givenPaths(), startable ? QStringList { file } : QStringList());
    }

    void urlsAreCapturedAtTheSeamAndReportedPastIt()
    {
        const QUrl help(QStringLiteral("qrc:/help/filtr.html"));
        bool opened = false;
        R7UserPrompts::current().openUrl(help, nullptr, [&opened](bool answer) { opened = answer; });
        // The URL is recorded during the call, so it can be compared at once, while the answer
        // arrives through the event loop and has to be waited for.
        QCOMPARE(prompts().openedUrls(), QList<QUrl>{help});
        QTRY_VERIFY(opened);

        // Calls Qt directly, around R7UserPrompts, so it must turn up as a guard report and not
        // among the opened URLs.
        QDesktopServices::openUrl(QUrl::fromLocalFile(environment().root() + QStringLiteral("/raport.pdf")));
        const QStringList reports = takeGuardReports();
        QCOMPARE(reports.size(), 1);
        QVERIFY(reports.first().contains(QLatin1String("URL opened past the prompt seam: file://")));
    }

    void standardDialogsPastTheSeamAreRejected_data()
    {
        // The number picks the case in the switch of the test; the string is the class name the
        // guard must put right after its fixed text.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("reported");
        QTest::newRow("message box") << 0 << QStringLiteral("QMessageBox");
        QTest::newRow("file dialog") << 1 << QStringLiteral("QFileDialog");
        QTest::newRow("input dialog") << 2 << QStringLiteral("QInputDialog");
    }
    // Each of these static calls runs a modal loop of its own and returns only once the dialog is
    // closed. Nothing in the test closes it, so returning at all shows that the guard did, and the
    // empty strings are what Qt gives for a cancelled dialog.
    void standardDialogsPastTheSeamAreRejected()
    {
        QFETCH(int, kind);
        QFETCH(QString, reported);
        switch (kind) {
        case 0:
            QMessageBox::warning(nullptr, QStringLiteral("Błąd"), QStringLiteral("Obok szwu"));
            break;
        case 1:
            QVERIFY(QFileDialog::getOpenFileName(nullptr, QStringLiteral("Otwórz"), environment().root()).isEmpty());
            break;
        case 2:
            QVERIFY(QInputDialog::getText(nullptr, QStringLiteral("Nazwa"), QStringLiteral("Nazwa:")).isEmpty());
            break;
        }
        const QStringList reports = takeGuardReports();
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports.first().startsWith(QStringLiteral("standard dialog shown past the prompt seam, rejected: ")
                                            + reported),
                 qPrintable(reports.first()));
    }

    void modalDialogPastTheSeamIsEndedByTheWatchdog()
    {
        // The limit is in seconds and is the same 1 that the report quotes. Nothing else ends the
        // exec() below, so it also sets how long the test takes.
        setModalWatchdog(1);
        QDialog dialog;
        dialog.setObjectName(QStringLiteral("m_hanging"));
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        const QStringList reports = takeGuardReports();
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports.first().contains(QLatin1String("modal dialog still open after 1 s, rejected: QDialog "
                                                        "\"m_hanging\"")),
                 qPrintable(reports.first()));
    }

    // A background job's waiting dialog is shown, not run: the watchdog
    // leaves it to the test however long the job takes, and still ends a
    // dialog that runs its own loop (whose return says the watchdog fired).
    void jobWaiterOutlastsTheWatchdog()
    {
        setModalWatchdog(1);
        QWidget owner;
        owner.show();
        WaiterDialog waiter(&owner);
        waiter.show();
        QDialog hanging;
        hanging.setObjectName(QStringLiteral("m_hanging"));
        QCOMPARE(hanging.exec(), int(QDialog::Rejected));
        // By now the watchdog has fired while both dialogs were open. The waiter still being
        // visible, and the single report naming m_hanging, show that it was passed over.
        QVERIFY(waiter.isVisible());
        const QStringList reports = takeGuardReports();
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports.first().contains(QLatin1String("rejected: QDialog \"m_hanging\"")), qPrintable(reports.first()));
    }

    void environmentIsPinned()
    {
        // The closing slash keeps a sibling directory from passing: with the root /tmp/a, the path
        // /tmp/ab/x would start with /tmp/a but not with /tmp/a/.
        const QString root = environment().root() + QLatin1Char('/');
        QVERIFY(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation).startsWith(root));
        QVERIFY(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).startsWith(root));
        QVERIFY(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation).startsWith(root));
        QCOMPARE(QTimeZone::systemTimeZoneId(), QByteArray("Europe/Warsaw"));
        QCOMPARE(QLocale::system().name(), QStringLiteral("pl_PL"));
        // QLocale() is the program's default locale, which can be set apart from the system one,
        // so both are checked.
        QCOMPARE(QLocale().name(), QStringLiteral("pl_PL"));
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(environment().runtimeDir()).constData(), &st), 0);
        // The mask drops the file type bits: a directory's 040700 becomes 0700. The comparison is
        // exact, so any right for group or others fails it.
        QCOMPARE(int(st.st_mode & 0777), 0700);
    }

    void testClassHidingTheChecksIsRefused()
    {
        HidingTest hiding;
        const QString refusal = r7guitest::refusalFor(hiding);
        QVERIFY(refusal.contains(QLatin1String("declares init()")));
        // An empty string means the class is accepted. This second check makes sure that the
        // refusal is not given to a sound test class as well.
        QVERIFY(r7guitest::refusalFor(*this).isEmpty());
    }

    void qtImplementationShowsARealMessageBox()
    {
        // Passing null brings in the implementation that shows real Qt dialogs and returns the
        // scripted one, which has to be put back after the question.
        R7UserPrompts *scripted = R7UserPrompts::install(nullptr);
        QString seen;
        QString artefact;
        // question() blocks until the box is closed, so the timer is set beforehand and fires
        // inside the box's own event loop. The lambda may use the locals by reference because they
        // outlive that loop.
        QTimer::singleShot(0, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            seen = QStringLiteral("%1|%2|%3|%4")
                       .arg(box->windowTitle(), box->text())
                       .arg(int(box->standardButtons()))
                       .arg(int(box->standardButton(box->defaultButton())));
            // The picture has to be taken before the click, which closes the box.
            artefact = saveArtefact(box, QStringLiteral("question"));
            // No is clicked although Yes is the default, so the answer shows that the click came
            // through and not the default button.
            box->button(QMessageBox::No)->click();
        });
        const auto answer = R7UserPrompts::question(nullptr, QStringLiteral("Zamknij program"),
                                                    QStringLiteral("Czy zakończyć pracę?"),
                                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        // The scripted prompts return before the first comparison, because a failing QCOMPARE
        // leaves the function at once and would otherwise leave the real dialogs installed for the
        // tests that follow.
        R7UserPrompts::install(scripted);
        QCOMPARE(answer, QMessageBox::No);
        QCOMPARE(seen, QStringLiteral("Zamknij program|Czy zakończyć pracę?|%1|%2")
                           .arg(int(QMessageBox::Yes | QMessageBox::No))
                           .arg(int(QMessageBox::Yes)));
        QVERIFY(!artefact.isEmpty());
    }

    void saveArtefactWritesAPng()
    {
        QLabel label(QStringLiteral("Zażółć gęślą jaźń"));
        label.resize(240, 40);
        const QString path = saveArtefact(&label, QStringLiteral("label"));
        // The path is built from the program's name, the running test function and the given tag,
        // so renaming this function means changing the expected ending too.
        QVERIFY(path.endsWith(QLatin1String("/tst_guitestsupport/saveArtefactWritesAPng-label.png")));
        QImage image;
        QVERIFY(image.load(path, "PNG"));
        // The label was never shown, only resized, yet the picture has its 240 by 40 size: one
        // pixel for each widget unit, which holds at a device pixel ratio of 1.
        QCOMPARE(image.size(), QSize(240, 40));
    }
};

// The classes with Q_OBJECT are defined in this source file itself, so their moc output has to be
// included after them, at the end.
R7_GUI_TEST_MAIN(GuiTestSupportTest)

#include "tst_guitestsupport.moc"
