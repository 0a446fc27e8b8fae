// The small dialogs, run through the prompt seam and driven by object name:
// the name prompt's validation, the database error texts and joins, the
// re-read question's skip flag, and the help page with its link.
#include "DBErrorDialog.h"
#include "GetSingleTextDialog.h"
#include "R7GuiTest.h"
#include "R7KELHelpDialog.h"
#include "R7KELReloadQuestionDialog.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextEdit>

namespace {

// Key presses carrying each character, as a keyboard layout with Polish
// letters sends them (QTest::keyClicks knows only ASCII keys).
void typeText(QWidget *widget, const QString &text)
{
    // The key code is unknown, but the event carries the character as its text, which is what a
    // line edit inserts. That is how "Łódź" gets in letter by letter, with the dialog's validation
    // running as it would for a user.
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

} // namespace

// The dialogs block their caller, so a test first queues a handler with answerDialog() and then
// calls the dialog. The handler runs inside that call with the live dialog, checks it and clicks a
// button to end it; the returned values are compared afterwards.
class SmallDialogsTest : public R7GuiTestCase
{
    Q_OBJECT

private:
    // Parent for the dialogs, made anew before each test and destroyed after it.
    std::unique_ptr<QWidget> m_window;

    void initEach() override
    {
        m_window = std::make_unique<QWidget>();
        m_window->setGeometry(50, 50, 900, 700);
        m_window->show();
        // Waits until the window is really on screen, so that the dialogs opened over it have a
        // shown parent.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanupEach() override
    {
        // Destroying the parent also destroys dialogs still attached to it, so none is left for
        // the next test.
        m_window.reset();
        // Dialogs without a parent are deleted later.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The error dialog's heading and text, read while it runs.
    QPair<QString, QString> readErrorDialog(const std::function<void()> &show, bool *html = nullptr)
    {
        // Filled by the handler through a reference. This works because show() returns only after
        // the dialog has closed, so both the pair and the html flag are set by then.
        QPair<QString, QString> seen;
        prompts().answerDialog([&](QDialog &d) {
            QCOMPARE(d.windowTitle(), QStringLiteral("Komunikat"));
            QCOMPARE(d.size(), QSize(422, 315));
            // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
            QCOMPARE(d.minimumSize(), d.maximumSize());
            seen.first = d.findChild<QLabel *>(QStringLiteral("m_errLabel"))->text();
            auto *text = d.findChild<QTextEdit *>(QStringLiteral("m_errText"));
            seen.second = text->toPlainText();
            // toPlainText() drops the markup, so bold is looked for in the document's HTML, where
            // Qt writes it as font-weight:600.
            if (html)
                *html = text->toHtml().contains(QLatin1String("font-weight:600"));
            saveArtefact(&d, QStringLiteral("error"));
            // Without this click the dialog would stay open and show() would not return.
            d.findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
        });
        show();
        return seen;
    }

private slots:
    // The used names set up in namePrompt() are "Kasa 1" and "Drukarka " with a trailing blank;
    // the rows lean on both. Where OK is expected to be disabled, the row cancels, as a click on a
    // disabled button would leave the dialog open.
    void namePrompt_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("okEnabled");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("returned");
        QTest::addColumn<bool>("confirmed");
        const QString required = QStringLiteral("Podanie wartości jest wymagane.");
        const QString used
            = QStringLiteral("Taka nazwa urządzenia jest już użyta.\nPodaj inną nazwę dla nowego urządzenia.");
        // Mode 0 does no validation: blanks and a used name are both accepted and come back as
        // typed.
        QTest::newRow("mode 0 takes blanks") << 0 << QString() << QStringLiteral("   ") << true << QString() << false
                                             << QStringLiteral("   ") << true;
        QTest::newRow("mode 0 takes a used name")
            << 0 << QString() << QStringLiteral("Kasa 1") << true << QString() << false << QStringLiteral("Kasa 1")
            << true;
        QTest::newRow("mode 1 refuses blanks") << 1 << QString() << QStringLiteral("   ") << false << required << true
                                               << QString() << false;
        // The comparison ignores case and outer blanks: " kASA 1 " counts as "Kasa 1".
        QTest::newRow("mode 1 refuses a used name in other case")
            << 1 << QString() << QStringLiteral(" kASA 1 ") << false << used << true << QString() << false;
        // Blanks are ignored on the list's side too, so "drukarka" meets "Drukarka ".
        QTest::newRow("a used name listed with blanks")
            << 1 << QString() << QStringLiteral("drukarka") << false << used << true << QString() << false;
        // "Kasa 1" is among the used names, yet it is accepted because it is the initial text:
        // keeping a device's own name is no clash.
        QTest::newRow("the initial name itself")
            << 1 << QStringLiteral("Kasa 1") << QStringLiteral("Kasa 1") << true << QString() << false
            << QStringLiteral("Kasa 1") << true;
        // Trimming serves the comparison alone; the confirmed text keeps its blanks.
        QTest::newRow("a new name, untrimmed") << 1 << QStringLiteral("Kasa 1") << QStringLiteral(" Sklep Łódź ")
                                               << true << QString() << false << QStringLiteral(" Sklep Łódź ")
                                               << true;
        // "Nowa" is valid and OK is enabled, but cancelling discards it and returns "Kasa 1"
        // unconfirmed.
        QTest::newRow("cancel gives the initial text")
            << 1 << QStringLiteral("Kasa 1") << QStringLiteral("Nowa") << true << QString() << true
            << QStringLiteral("Kasa 1") << false;
    }

    void namePrompt()
    {
        QFETCH(int, mode);
        QFETCH(QString, initial);
        QFETCH(QString, typed);
        QFETCH(bool, okEnabled);
        QFETCH(QString, error);
        QFETCH(bool, cancel);
        QFETCH(QString, returned);
        QFETCH(bool, confirmed);
        QStringList usedNames = {QStringLiteral("Kasa 1"), QStringLiteral("Drukarka ")};
        // The handler captures the row's values by reference, which is valid because getText()
        // runs it before returning.
        prompts().answerDialog([&](QDialog &d) {
            QCOMPARE(d.windowTitle(), QStringLiteral("Nazwa urządzenia"));
            QCOMPARE(d.findChild<QLabel *>(QStringLiteral("m_topLabel"))->text(),
                     QStringLiteral("Podaj nową nazwę urządzenia"));
            auto *edit = d.findChild<QLineEdit *>(QStringLiteral("m_lineEdit"));
            QCOMPARE(edit->text(), initial);
            QCOMPARE(edit->maxLength(), 256);
            // With the old text selected, the first typed character replaces it. Otherwise "Nowa"
            // would be added to "Kasa 1".
            edit->selectAll();
            typeText(edit, typed);
            auto *ok = d.findChild<QPushButton *>(QStringLiteral("m_ok"));
            QCOMPARE(ok->isEnabled(), okEnabled);
            // The label is compared in the accepted rows too, where it must be empty.
            QCOMPARE(d.findChild<QLabel *>(QStringLiteral("m_errorLabel"))->text(), error);
            saveArtefact(&d, QStringLiteral("typed"));
            (cancel ? d.findChild<QPushButton *>(QStringLiteral("m_cancel")) : ok)->click();
        });
        const GetSingleTextDialog::Result result
            = GetSingleTextDialog::getText(m_window.get(), QStringLiteral("Nazwa urządzenia"),
                                           QStringLiteral("Podaj nową nazwę urządzenia"), initial, mode, &usedNames);
        // An unconfirmed prompt must hand back the initial text, whatever was typed.
        QCOMPARE(result.text, confirmed ? returned : initial);
        QCOMPARE(result.confirmed, confirmed);
    }

    // The line edit cuts the 300 characters to its maximum length of 256, so OK stays enabled and
    // the shortened text is returned. The null list shows that mode 1 also works without used
    // names.
    void namePromptAcceptsNoMoreThan256Characters()
    {
        prompts().answerDialog([](QDialog &d) {
            auto *edit = d.findChild<QLineEdit *>(QStringLiteral("m_lineEdit"));
            edit->setText(QString(300, QLatin1Char('x')));
            d.findChild<QPushButton *>(QStringLiteral("m_ok"))->click();
        });
        const auto result = GetSingleTextDialog::getText(m_window.get(), QStringLiteral("t"), QStringLiteral("l"),
                                                         QString(), 1, nullptr);
        QVERIFY(result.confirmed);
        QCOMPARE(result.text.size(), 256);
    }

    // Builds three rows for each of the four stages (no text, blank text, a database text) and one
    // for a stage outside the range, thirteen in total.
    void queryErrorTexts_data()
    {
        QTest::addColumn<int>("stage");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("text");
        const QString head = QStringLiteral("Wystąpił błąd wewnętrzny bazy danych w trakcie ");
        const QString tail = QStringLiteral(". Operacja przerwana.");
        const QString none = QStringLiteral("\nBrak połączenia z bazą danych.");
        const QString db = QStringLiteral("\nKomunikat bazy danych: no such table: documents");
        // Each stage text starts with a blank and the heading part ends with one, so the joined
        // sentence has two blanks in the middle. Trimming either side here would make the
        // comparison fail.
        const char *const stages[] = {" przygotowywania zapytania", " wykonywania zapytania",
                                      " wykonywania połączenia z bazą", " innej operacji"};
        for (int stage = 0; stage < 4; ++stage) {
            const QString middle = QString::fromUtf8(stages[stage]);
            QTest::addRow("stage %d, no text", stage) << stage << QString() << head + middle + tail + none;
            // A text of blanks and tabs counts as missing, so it gets the line about the lacking
            // connection instead of an empty database message.
            QTest::addRow("stage %d, blank text", stage) << stage << QStringLiteral(" \t") << head + middle + tail
                    + none;
            QTest::addRow("stage %d, database text", stage)
                << stage << QStringLiteral("no such table: documents") << head + middle + tail + db;
        }
        // Stage numbers beyond 3 fall back to the wording of stage 3.
        QTest::newRow("stage 7 is another operation") << 7 << QString() << head + stages[3] + tail + none;
    }

    void queryErrorTexts()
    {
        QFETCH(int, stage);
        QFETCH(QString, error);
        QFETCH(QString, text);
        const auto seen = readErrorDialog([&] { DBErrorDialog::showQueryError(m_window.get(), stage, error); });
        QCOMPARE(seen.first, QStringLiteral("Błąd bazy danych"));
        QCOMPARE(seen.second, text);
        // Looks at the expected text, which the line before has shown to equal the dialog's. It
        // pins the double blank for stage 1 in the row without an error text.
        if (stage == 1 && error.isEmpty())
            QVERIFY(text.contains(QStringLiteral("trakcie  wykonywania")));
    }

    // The same first line is passed in both rows. As plain text its tags must be shown literally
    // and nothing is bold; as HTML they vanish from the plain text and the bold check must
    // succeed.
    void errorMessagesJoinTheirLines_data()
    {
        QTest::addColumn<bool>("html");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<bool>("bold");
        QTest::newRow("plain text") << false << QStringLiteral("<b>Plik 1</b>: zły podpis\nPlik 2 & 3") << false;
        QTest::newRow("html") << true << QStringLiteral("Plik 1: zły podpis\nPlik 2 & 3")
                              << true;
    }

    void errorMessagesJoinTheirLines()
    {
        QFETCH(bool, html);
        QFETCH(QString, plain);
        QFETCH(bool, bold);
        // The ampersand is escaped for the HTML row alone, so both rows end in "Plik 2 & 3" once
        // displayed. The two list entries must come out as two lines.
        const QStringList lines = {QStringLiteral("<b>Plik 1</b>: zły podpis"),
                                   html ? QStringLiteral("Plik 2 &amp; 3") : QStringLiteral("Plik 2 & 3")};
        bool sawBold = false;
        const auto seen = readErrorDialog(
            [&] {
                DBErrorDialog::showMessage(m_window.get(), QStringLiteral("Wystąpiły błędy weryfikacji."), lines,
                                           html);
            },
            &sawBold);
        QCOMPARE(seen.first, QStringLiteral("Wystąpiły błędy weryfikacji."));
        QCOMPARE(seen.second, plain);
        QCOMPARE(sawBold, bold);
    }

    // showText() takes no heading, so the dialog must supply its own. The "<" in the text must
    // survive, which it might not if the text were read as HTML.
    void showTextUsesTheDefaultHeading()
    {
        const auto seen = readErrorDialog(
            [&] { DBErrorDialog::showText(m_window.get(), QStringLiteral("fts5: syntax error near \"<\"")); });
        QCOMPARE(seen.first, QStringLiteral("Błąd bazy danych"));
        QCOMPARE(seen.second, QStringLiteral("fts5: syntax error near \"<\""));
    }

    // The columns "before" and "after" are the caller's skip flag around the call, and "toggle"
    // clicks the box before the answer.
    void reloadQuestion_data()
    {
        QTest::addColumn<bool>("forceSkip");
        QTest::addColumn<bool>("before");
        QTest::addColumn<bool>("toggle");
        QTest::addColumn<bool>("execute");
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("after");
        QTest::newRow("execute, box as it was") << false << true << false << true << true << true;
        QTest::newRow("execute, box unticked") << false << true << true << true << true << false;
        // The box gets ticked, but cancelling must not write it back: the flag stays false.
        QTest::newRow("cancel keeps the flag") << false << false << true << false << false << false;
        // Under force the box is ticked and disabled, so the click has no effect and the flag
        // still ends up true, although it began as false.
        QTest::newRow("forced, execute") << true << false << true << true << true << true;
        // Force sets the flag whatever the answer: it goes from false to true while the dialog
        // returns false.
        QTest::newRow("forced, cancel still sets the flag") << true << false << false << false << false << true;
    }

    void reloadQuestion()
    {
        QFETCH(bool, forceSkip);
        QFETCH(bool, before);
        QFETCH(bool, toggle);
        QFETCH(bool, execute);
        QFETCH(bool, result);
        QFETCH(bool, after);
        prompts().answerDialog([&](QDialog &d) {
            QCOMPARE(d.objectName(), QStringLiteral("R7KELReloadQuestionDialog"));
            QCOMPARE(d.windowTitle(), QStringLiteral("Pytanie"));
            auto *box = d.findChild<QCheckBox *>(QStringLiteral("m_noFm"));
            auto *cancel = d.findChild<QPushButton *>(QStringLiteral("m_cancel"));
            // The box shows the caller's flag unless force ticks it, and force also locks it.
            QCOMPARE(box->isChecked(), forceSkip || before);
            QCOMPARE(box->isEnabled(), !forceSkip);
            // Cancel is both the default button and the focused one, so pressing Enter or Space
            // right away does not start a re-read.
            QVERIFY(cancel->isDefault());
            QCOMPARE(d.focusWidget(), cancel);
            auto *label = d.findChild<QLabel *>(QStringLiteral("m_label"));
            // The question carries a line break and a strong tag, so the label has to treat it as
            // rich text. That is also why the number is escaped before it is inserted.
            QCOMPARE(label->textFormat(), Qt::RichText);
            saveArtefact(&d, QStringLiteral("asked"));
            if (toggle)
                QTest::mouseClick(box, Qt::LeftButton);
            d.findChild<QPushButton *>(execute ? QStringLiteral("m_execute") : QStringLiteral("m_cancel"))->click();
        });
        // In and out value: the dialog reads the box's state from it and may write it back, so it
        // starts as the row's "before".
        bool skip = before;
        const bool answer = R7KELReloadQuestionDialog::ask(
            m_window.get(),
            QStringLiteral("Czy dokonać ponownego odczytu urządzenia o numerze unikatowym<br /><strong>%1</strong>?")
                .arg(QStringLiteral("ABC12345678901").toHtmlEscaped()),
            &skip, forceSkip);
        QCOMPARE(answer, result);
        QCOMPARE(skip, after);
    }

    // Force would set the flag, but here there is none. The null pointer must be accepted and the
    // answer still returned.
    void reloadQuestionWithoutAFlag()
    {
        prompts().answerDialog(
            [](QDialog &d) { d.findChild<QPushButton *>(QStringLiteral("m_execute"))->click(); });
        QVERIFY(R7KELReloadQuestionDialog::ask(m_window.get(), QStringLiteral("?"), nullptr, true));
    }

    void helpPageTitleAndLink()
    {
        prompts().answerDialog([this](QDialog &d) {
            QCOMPARE(d.windowTitle(), QStringLiteral("Pomoc - filtr tekstu"));
            auto *browser = d.findChild<QTextBrowser *>(QStringLiteral("m_help"));
            QVERIFY(browser->toPlainText().contains(QStringLiteral("Pomoc - filtr tekstowy")));
            saveArtefact(&d, QStringLiteral("page"));
            // Click the link at the end of the page, as a user would.
            QTextCursor found = browser->document()->find(QStringLiteral("dokumentacja modułu FTS5"));
            QVERIFY(!found.isNull());
            QTextCursor at(browser->document());
            // Three characters past the start puts the cursor inside the link's words, so the
            // click does not land on their edge.
            at.setPosition(found.selectionStart() + 3);
            browser->setTextCursor(at);
            // Scrolling has to come before cursorRect(), which gives viewport coordinates; a
            // position taken earlier would be wrong after the scroll. The click goes to the
            // viewport for the same reason.
            browser->ensureCursorVisible();
            const QPoint point = browser->cursorRect(at).center();
            QTest::mouseClick(browser->viewport(), Qt::LeftButton, Qt::NoModifier, point);
            // The page must stay where it is: the web link is handed on to be opened outside and
            // does not replace the help text.
            QCOMPARE(browser->source(), QUrl(QStringLiteral("qrc:/help/textfilter.html")));
            d.findChild<QPushButton *>(QStringLiteral("m_close"))->click();
        });
        R7KELHelpDialog dialog(m_window.get());
        dialog.showPage(QStringLiteral("qrc:/help/textfilter.html"));
        // The prompt seam records the address instead of starting a web browser, so the click can
        // be checked here after the dialog has closed.
        QCOMPARE(prompts().openedUrls(), QList<QUrl>({QUrl(QStringLiteral("https://www.sqlite.org/fts5.html"))}));
        // The help dialog is the single record, so opening the link raised no further prompt.
        QCOMPARE(prompts().records().size(), 1);
        QCOMPARE(prompts().records().first().title, QStringLiteral("Pomoc - filtr tekstu"));
    }
};

// As the class is defined in this .cpp file, moc's output is included below it, where the class is
// already known.
R7_GUI_TEST_MAIN(SmallDialogsTest)
#include "tst_smalldialogs.moc"
