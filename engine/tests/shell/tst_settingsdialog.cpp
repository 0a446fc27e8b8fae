// The settings dialog "Konfiguracja": filling from the settings (level items,
// font look-up, the form's fixed shape), "Zapisz" (what the file holds, read
// with jq; logging re-applied), "Anuluj" (file byte-identical), the report
// place check, Enter, the log folder (the per-user "logs" whatever the data
// folder; the log being written survives a clear), the open-folder warning,
// and the main window's "Ustawienia" action running it through the prompt
// seam.
#include "CGlobalDebugFileHandler.h"
#include "MainWindow.h"
#include "R7KelApp.h"
#include "R7KelAppTestMain.h"
#include "R7Log.h"
#include "R7Settings.h"
#include "R7StandInOpener.h"
#include "SettingsDialog.h"
#include "ShellRig.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>

namespace {

R7KelApp *app()
{
    return r7guitest::kelApp();
}

QString settingsPath()
{
    return QDir(app()->dataDirectory()).filePath(QStringLiteral("ustawienia.json"));
}

// Replaces the application's settings with those of a file holding these
// values (and nothing else): what the start-up would have read.
void useSettingsFile(const QJsonObject &values)
{
    // A failing QVERIFY in a helper returns from the helper alone: the test is marked failed, but
    // the caller goes on.
    QVERIFY(testkit::writeWholeFile(settingsPath(), QJsonDocument(values).toJson()));
    // A new object comes first because loading does not reset everything: sort orders, for one,
    // are merged into those already there, and would otherwise carry over from the test before.
    app()->settings() = R7Settings();
    QVERIFY(app()->settings().loadSettings(settingsPath()));
}

// The state the refused and cancelled cases expect to find unchanged: place "Warszawa" and timeout
// 20. Level 4 is the middle item of the level list, so a move to either side can be seen.
QJsonObject baseValues()
{
    return {{QStringLiteral("raport_miejsce"), QStringLiteral("Warszawa")},
            {QStringLiteral("timeout_odczytu"), 20},
            {QStringLiteral("sledzenie_poziom"), 4}};
}

// Stops the program with the missing name instead of returning null, so callers use the result
// without a check of their own.
template <typename Widget>
Widget *child(QWidget &dialog, const char *name)
{
    auto *widget = dialog.findChild<Widget *>(QLatin1String(name));
    if (!widget)
        qFatal("no %s in the settings dialog", name);
    return widget;
}

// sha256sum prints 64 hexadecimal digits and then the file name, hence the cut. A failed run gives
// an empty string, and two failures would compare equal, so a caller that needs proof has to rule
// that out.
QString sha256(const QString &path)
{
    const testkit::ProcessResult r = ShellRig::run(QStringLiteral("sha256sum"), {path});
    return r.exitCode == 0 ? QString::fromLatin1(r.out.left(64)) : QString();
}

// jq's reading of one key of the saved file: strings raw, other values as JSON.
QString savedValue(const QString &key)
{
    const testkit::ProcessResult r
        = ShellRig::run(QStringLiteral("jq"), {QStringLiteral("-r"), QLatin1Char('.') + key, settingsPath()});
    if (r.exitCode != 0)
        return QStringLiteral("<jq failed: %1>").arg(QString::fromUtf8(r.err));
    // Takes off the one line break jq ends with. Trimming would also eat the blanks of a value
    // such as "  Gdańsk ", which the report place test has to see.
    return QString::fromUtf8(r.out).chopped(1);
}

// A file of the given name in the folder, holding its own name.
void place(const QString &folder, const QString &name)
{
    // Makes the folders on the way too, so a name like "sub/inner.log" works.
    QVERIFY(QDir().mkpath(QFileInfo(QDir(folder).filePath(name)).absolutePath()));
    QVERIFY(testkit::writeWholeFile(QDir(folder).filePath(name), name.toUtf8()));
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// The tests work on state that outlives them: the application's settings object and its file, the
// log folder, and the process-wide log sink. initEach() rebuilds the folder and the settings
// before a test, and cleanupEach() puts the sink and the settings back, so a test may change them
// freely.
class SettingsDialogTest : public R7GuiTestCase
{
    Q_OBJECT

    QString m_startFolder;

private:
    void initCase() override
    {
        // As the start-up does: the per-user folder is the current one, and
        // the log sink writes into its "logs".
        m_startFolder = QDir::currentPath();
        const QString userFolder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        // The folder has to exist before it can become the current one; setCurrent() fails on a
        // missing folder.
        QVERIFY(QDir().mkpath(userFolder));
        QVERIFY(QDir::setCurrent(userFolder));
    }
    void cleanupCase() override { QDir::setCurrent(m_startFolder); }

    void initEach() override
    {
        // Removed and made anew, so that tests listing the folder find just what they put there
        // themselves.
        QVERIFY(QDir(R7KelApp::logDirectory()).removeRecursively());
        QVERIFY(QDir().mkpath(R7KelApp::logDirectory()));
        useSettingsFile(baseValues());
    }

    void cleanupEach() override
    {
        // Back to the harness's console-only log.
        CGlobalDebugFileHandler *sink = CGlobalDebugFileHandler::instance();
        // The sink is one instance for the whole process: tracing switched on by one test would
        // otherwise go on writing into the folder that the next initEach() removes.
        sink->suppressFileLogging(true);
        sink->SetLogLevel(0);
        app()->settings() = R7Settings();
    }

    // Fills the dialog, clicks "Zapisz", and says whether it accepted.
    bool saveWith(SettingsDialog &dialog, const std::function<void(SettingsDialog &)> &edit = {})
    {
        // The edit runs after the filling, which would overwrite it. It also means that a dialog
        // already filled is filled again, so earlier changes to its controls are lost.
        dialog.loadFromSettings();
        if (edit)
            edit(dialog);
        // click() runs the button's handler before it returns and works on a dialog that is not
        // shown, so the result can be read at once. A refused save leaves it at Rejected, where a
        // new dialog starts.
        child<QPushButton>(dialog, "m_accept")->click();
        return dialog.result() == QDialog::Accepted;
    }

private slots:
    // The items 0, 1 and 2 stand for the levels 0, 4 and 10. A stored level takes the first item
    // that is not below it, or the last if there is none: 5 becomes item 2 and is saved as 10, and
    // 50 comes down to 10 as well.
    void levels_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("item");
        QTest::addColumn<int>("saved");
        QTest::newRow("-10, the default without a file") << -10 << 0 << 0;
        QTest::newRow("0") << 0 << 0 << 0;
        QTest::newRow("4") << 4 << 1 << 4;
        QTest::newRow("5 takes the next level up") << 5 << 2 << 10;
        QTest::newRow("10") << 10 << 2 << 10;
        QTest::newRow("50, above every level") << 50 << 2 << 10;
    }
    void levels()
    {
        QFETCH(int, stored);
        QFETCH(int, item);
        QFETCH(int, saved);
        QCOMPARE(SettingsDialog::levelItemFor(stored), item);
        QCOMPARE(SettingsDialog::levelOfItem(item), saved);

        QJsonObject values = baseValues();
        values.insert(QStringLiteral("sledzenie_poziom"), stored);
        useSettingsFile(values);
        SettingsDialog dialog(nullptr);
        dialog.loadFromSettings();
        QCOMPARE(child<QComboBox>(dialog, "m_traceLevel")->currentIndex(), item);
        // Nothing is edited, so this is what opening the dialog and pressing "Zapisz" does to a
        // stored level: one that lies between the items is changed by it.
        QVERIFY(saveWith(dialog));
        QCOMPARE(savedValue(QStringLiteral("sledzenie_poziom")), QString::number(saved));
    }

    void filledFromSettings()
    {
        useSettingsFile({{QStringLiteral("raport_miejsce"), QStringLiteral("  Gdańsk ")},
                         {QStringLiteral("timeout_odczytu"), 45},
                         {QStringLiteral("sledzenie_wlaczone"), true},
                         {QStringLiteral("sledzenie_komunikacji"), true}});
        SettingsDialog dialog(nullptr);
        // Another page is chosen first, so that the check for "tab_3" shows the filling going back
        // to the first page.
        child<QTabWidget>(dialog, "m_tabs")->setCurrentIndex(1);
        QVERIFY(dialog.loadFromSettings());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Konfiguracja"));
        QCOMPARE(child<QTabWidget>(dialog, "m_tabs")->currentWidget()->objectName(), QStringLiteral("tab_3"));
        // The blanks around the stored place are shown as they are; filling does not trim.
        QCOMPARE(child<QLineEdit>(dialog, "m_city")->text(), QStringLiteral("  Gdańsk "));
        QCOMPARE(child<QLineEdit>(dialog, "m_city")->maxLength(), 48);
        QCOMPARE(child<QSpinBox>(dialog, "m_timeout")->value(), 45);
        QCOMPARE(child<QSpinBox>(dialog, "m_timeout")->minimum(), 10);
        QCOMPARE(child<QSpinBox>(dialog, "m_timeout")->maximum(), 300);
        QVERIFY(child<QCheckBox>(dialog, "m_isOn")->isChecked());
        QVERIFY(child<QCheckBox>(dialog, "m_debugComm")->isChecked());
        // isHidden() is asked because isVisible() would be false for any child of a dialog not yet
        // shown.
        QVERIFY(child<QLabel>(dialog, "m_warn")->isHidden());
        QVERIFY(!dialog.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
        // Equal minimum and maximum sizes are what makes the dialog fixed; it is checked again
        // below, once the dialog has been shown and may have grown.
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        QCOMPARE(child<QFontComboBox>(dialog, "m_font")->fontFilters(),
                 QFontComboBox::MonospacedFonts | QFontComboBox::ScalableFonts);

        // Shown, it is at least as large as its content asks, and stays fixed.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_VERIFY(dialog.width() >= dialog.minimumSizeHint().width()
                    && dialog.height() >= dialog.minimumSizeHint().height());
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        saveArtefact(&dialog, QStringLiteral("tab-aplikacja"));
        child<QTabWidget>(dialog, "m_tabs")->setCurrentIndex(1);
        // The wrapped explanation gets every line it needs at its width.
        auto *text = child<QLabel>(dialog, "label_8");
        QTRY_VERIFY(text->isVisible() && text->height() >= text->heightForWidth(text->width()));
        saveArtefact(&dialog, QStringLiteral("tab-sledzenie"));
    }

    // `checked` is the expected state of the check box. It needs both the stored flag and a stored
    // name found exactly, upper and lower case included, among the combo's fonts. The combo offers
    // monospaced ones, so a proportional font counts as unknown.
    void font_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("useStored");
        QTest::addColumn<bool>("checked");
        QTest::newRow("known, in use") << QStringLiteral("Liberation Mono") << true << true;
        QTest::newRow("known, not in use") << QStringLiteral("Liberation Mono") << false << false;
        QTest::newRow("other case") << QStringLiteral("liberation mono") << true << false;
        QTest::newRow("unknown") << QStringLiteral("Brak Takiej Czcionki") << true << false;
        QTest::newRow("a proportional font") << QStringLiteral("Open Sans") << true << false;
        QTest::newRow("empty") << QString() << true << false;
    }
    void font()
    {
        QFETCH(QString, stored);
        QFETCH(bool, useStored);
        QFETCH(bool, checked);
        QJsonObject values = baseValues();
        values.insert(QStringLiteral("czcionka_alternatywna"), stored);
        values.insert(QStringLiteral("uzyj_czcionki_alternatywnej"), useStored);
        useSettingsFile(values);

        SettingsDialog dialog(nullptr);
        dialog.loadFromSettings();
        auto *useAlt = child<QCheckBox>(dialog, "m_useAlt");
        auto *font = child<QFontComboBox>(dialog, "m_font");
        QCOMPARE(useAlt->isChecked(), checked);
        QCOMPARE(font->isEnabled(), checked);
        // With a font that was not found, or one not in use, the test makes no claim about which
        // entry the combo shows.
        if (checked)
            QCOMPARE(font->currentText(), stored);

        // Switched there and back, so the combo is seen following the check box both ways and the
        // box ends in the state it was filled with.
        useAlt->setChecked(!checked);
        QCOMPARE(font->isEnabled(), !checked);
        useAlt->setChecked(checked);
        QCOMPARE(font->isEnabled(), checked);

        // The combo's text is stored whatever the check box says.
        QVERIFY(saveWith(dialog));
        QCOMPARE(savedValue(QStringLiteral("czcionka_alternatywna")), font->currentText());
        QCOMPARE(savedValue(QStringLiteral("uzyj_czcionki_alternatywnej")), QLatin1String(checked ? "true" : "false"));
    }

    void saveStoresEveryControl()
    {
        SettingsDialog dialog(nullptr);
        QVERIFY(saveWith(dialog, [](SettingsDialog &d) {
            child<QLineEdit>(d, "m_city")->setText(QStringLiteral("Zielona Góra"));
            child<QSpinBox>(d, "m_timeout")->setValue(120);
            child<QCheckBox>(d, "m_useAlt")->setChecked(true);
            auto *font = child<QFontComboBox>(d, "m_font");
            // Picked from the combo's own list, as a user would; if the font were not installed,
            // findText() would give -1 and the stored name below would not match.
            font->setCurrentIndex(font->findText(QStringLiteral("Liberation Mono")));
            child<QCheckBox>(d, "m_isOn")->setChecked(true);
            child<QCheckBox>(d, "m_debugComm")->setChecked(true);
            // The last item, which levelOfItem() turns into 10: the value expected in the file and
            // as the sink's level below.
            child<QComboBox>(d, "m_traceLevel")->setCurrentIndex(2);
        }));
        QCOMPARE(savedValue(QStringLiteral("raport_miejsce")), QStringLiteral("Zielona Góra"));
        QCOMPARE(savedValue(QStringLiteral("timeout_odczytu")), QStringLiteral("120"));
        QCOMPARE(savedValue(QStringLiteral("uzyj_czcionki_alternatywnej")), QStringLiteral("true"));
        QCOMPARE(savedValue(QStringLiteral("czcionka_alternatywna")), QStringLiteral("Liberation Mono"));
        QCOMPARE(savedValue(QStringLiteral("sledzenie_wlaczone")), QStringLiteral("true"));
        QCOMPARE(savedValue(QStringLiteral("sledzenie_komunikacji")), QStringLiteral("true"));
        QCOMPARE(savedValue(QStringLiteral("sledzenie_poziom")), QStringLiteral("10"));

        // Logging re-applied: tracing on starts a file log in the log folder,
        // at the chosen level.
        CGlobalDebugFileHandler *sink = CGlobalDebugFileHandler::instance();
        QVERIFY(!sink->fileLoggingSuppressed());
        QVERIFY(CGlobalDebugFileHandler::Enough(10));
        // The canonical path has links resolved, so it can be compared with that of the log
        // folder. It is empty for a file that does not exist, which makes this a check that the
        // log was really created.
        const QString current = QFileInfo(sink->logFileName()).canonicalFilePath();
        QCOMPARE(QFileInfo(current).absolutePath(), QFileInfo(R7KelApp::logDirectory()).canonicalFilePath());
    }

    void reportPlace_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("stored");
        // For refused input the last column is not read: the test returns before it compares the
        // stored place.
        QTest::newRow("empty") << QString() << false << QString();
        QTest::newRow("blanks only") << QStringLiteral(" \t  ") << false << QString();
        QTest::newRow("padded, stored as typed") << QStringLiteral("  Gdańsk ") << true << QStringLiteral("  Gdańsk ");
        // 47 times U+017B and one U+0416 make 48 characters. Both take two bytes in UTF-8, so the
        // text is 96 bytes long, and a limit counted in bytes would cut it.
        const QString unicode48 = QString(47, QChar(0x017B)) + QChar(0x0416);
        QTest::newRow("48 characters of any script") << unicode48 << true << unicode48;
        // The field's maximum length cuts what setText() gives it: of the 49 characters the last,
        // "x", is dropped and the save still succeeds.
        QTest::newRow("a 49th is not taken") << unicode48 + QLatin1Char('x') << true << unicode48;
    }
    void reportPlace()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(QString, stored);
        const QString before = sha256(settingsPath());
        // The answer has to be in place before the click, because the message comes up while the
        // click is being handled.
        if (!accepted)
            prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Błąd"),
                                    QStringLiteral("Pole miejsca wykonania raportu musi być wypełnione."));
        SettingsDialog dialog(nullptr);
        QCOMPARE(saveWith(dialog, [&](SettingsDialog &d) { child<QLineEdit>(d, "m_city")->setText(typed); }), accepted);
        if (!accepted) {
            QCOMPARE(prompts().records().constLast().icon, QMessageBox::Information);
            // A refused save must touch neither the file nor the settings in memory; checking one
            // alone would miss a dialog that changes the object and then fails to write.
            QCOMPARE(sha256(settingsPath()), before);
            QCOMPARE(app()->settings().reportPlace(), QStringLiteral("Warszawa"));
            return;
        }
        QCOMPARE(app()->settings().reportPlace(), stored);
        QCOMPARE(savedValue(QStringLiteral("raport_miejsce")), stored);
    }

    void cancelChangesNothing()
    {
        const QString before = sha256(settingsPath());
        // An empty digest means sha256sum failed; without this check two failed runs would look
        // like an unchanged file.
        QVERIFY(!before.isEmpty());
        SettingsDialog dialog(nullptr);
        dialog.loadFromSettings();
        // The four edits differ from what initEach() loaded: place "Warszawa", timeout 20, tracing
        // off, level 4. Anything that slipped through "Anuluj" would show.
        child<QLineEdit>(dialog, "m_city")->setText(QStringLiteral("Kraków"));
        child<QSpinBox>(dialog, "m_timeout")->setValue(300);
        child<QCheckBox>(dialog, "m_isOn")->setChecked(true);
        child<QComboBox>(dialog, "m_traceLevel")->setCurrentIndex(2);
        child<QPushButton>(dialog, "m_cancel")->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(sha256(settingsPath()), before);
        QCOMPARE(app()->settings().reportPlace(), QStringLiteral("Warszawa"));
        QCOMPARE(app()->settings().readTimeout(), 20);
        QVERIFY(!app()->settings().tracingEnabled());
        // Logging must not be re-applied either: the tracing box was ticked, but the sink still
        // writes no file.
        QVERIFY(CGlobalDebugFileHandler::instance()->fileLoggingSuppressed());
    }

    // Enter on either page saves what was typed, as "Zapisz" does; the log
    // folder's buttons before it neither open nor delete anything.
    void enterSaves_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key"); // pressed after the typing; 0: none
        QTest::addColumn<QString>("savedKey");
        QTest::addColumn<QString>("saved");
        QTest::newRow("report place") << "m_city" << "Opole" << 0 << "raport_miejsce" << "Opole";
        QTest::newRow("read timeout") << "m_timeout" << "120" << 0 << "timeout_odczytu" << "120";
        // Nothing is typed into a list; the End key moves it to its last item, which is saved as
        // level 10.
        QTest::newRow("trace level, on the tracing page")
            << "m_traceLevel" << "" << int(Qt::Key_End) << "sledzenie_poziom" << "10";
    }
    void enterSaves()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(int, key);
        QFETCH(QString, savedKey);
        QFETCH(QString, saved);
        const QString logs = R7KelApp::logDirectory();
        // A witness for the button that clears the log folder: were Enter to press it, this file
        // would be gone, or the question would be on record.
        place(logs, QStringLiteral("old.log"));

        SettingsDialog dialog(nullptr);
        dialog.loadFromSettings();
        dialog.show();
        dialog.activateWindow();
        // Without an active window the application has no focus widget, and the focus check below
        // could not succeed.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        auto *edited = child<QWidget>(dialog, qPrintable(field));
        auto *tabs = child<QTabWidget>(dialog, "m_tabs");
        // Brings up the page that holds the field, because a widget on a hidden page cannot take
        // the focus.
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->widget(i)->isAncestorOf(edited))
                tabs->setCurrentIndex(i);
        }
        edited->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), edited);
        if (!typed.isEmpty()) {
            // Selects the old content first, so the typing replaces "Warszawa" or 20 instead of
            // adding to it.
            QTest::keyClick(edited, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edited, typed);
        }
        if (key)
            QTest::keyClick(edited, Qt::Key(key));
        saveArtefact(&dialog, QStringLiteral("typed"));
        // Return goes to the widget that has the focus, as from a keyboard, and not straight to
        // the dialog, so a field that kept the key for itself would fail the test.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(savedValue(savedKey), saved);
        // No folder opened and no message asked: neither of the log folder's buttons was set off
        // by the key.
        QCOMPARE(prompts().openedUrls(), QList<QUrl>());
        QVERIFY(prompts().records().isEmpty());
        QCOMPARE(entries(logs), QStringList{QStringLiteral("old.log")});
    }

    // Started with "-d", the data folder holds no logs: both buttons work on
    // the per-user "logs" the sink writes to.
    void logFolderIsTheSinks()
    {
        const QString logs = R7KelApp::logDirectory();
        QCOMPARE(logs, environment().dataHome() + QStringLiteral("/TRAVEK/TRAVEK KEL/logs"));
        // The two folders differ here, and that is what gives the test its point: with one shared
        // folder, a button working on the wrong one would go unnoticed.
        QCOMPARE(app()->dataDirectory(), environment().dataHome() + QStringLiteral("/data"));
        const QString dataLogs = app()->dataDirectory() + QStringLiteral("/logs");
        place(dataLogs, QStringLiteral("keep.log"));
        place(logs, QStringLiteral("old.log"));

        SettingsDialog dialog(nullptr);
        dialog.loadFromSettings();
        child<QPushButton>(dialog, "m_showDir")->click();
        // One entry, for the per-user folder: the button must not open the data folder's logs
        // instead of it or along with it.
        QCOMPARE(prompts().openedUrls(), QList<QUrl>{QUrl::fromLocalFile(logs)});

        prompts().answerMessage(QMessageBox::Yes, QStringLiteral("Pytanie"),
                                QStringLiteral("Czy na pewno usunąć wszystkie zgromadzone pliki dziennika?"));
        child<QPushButton>(dialog, "m_clear")->click();
        QCOMPARE(entries(dataLogs), QStringList{QStringLiteral("keep.log")});
        // Nothing is left, because tracing is off in the base values and there is no log in use
        // that has to be spared.
        QCOMPARE(entries(logs), QStringList());
    }

    void clearKeepsTheCurrentLog_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("left");
        // In name order, as entries() lists them. The log being written is not included, since its
        // name is not known until the sink has made it; the test adds it.
        const QStringList all{QStringLiteral("crash.dmp"), QStringLiteral("notes.txt"), QStringLiteral("old-1.log"),
                              QStringLiteral("old-2.log"), QStringLiteral("sub")};
        // After "yes" the .log and .dmp files are gone; a file of another type and the subfolder
        // remain.
        QTest::newRow("yes") << int(QMessageBox::Yes) << QStringList{QStringLiteral("notes.txt"), QStringLiteral("sub")};
        QTest::newRow("no") << int(QMessageBox::No) << all;
    }
    void clearKeepsTheCurrentLog()
    {
        QFETCH(int, answer);
        QFETCH(QStringList, left);
        const QString logs = R7KelApp::logDirectory();
        for (const char *name : {"old-1.log", "old-2.log", "crash.dmp", "notes.txt", "sub/inner.log"})
            place(logs, QLatin1String(name));

        // Tracing switched on through the dialog: the sink writes a file there.
        SettingsDialog dialog(nullptr);
        QVERIFY(saveWith(dialog, [](SettingsDialog &d) { child<QCheckBox>(d, "m_isOn")->setChecked(true); }));
        CGlobalDebugFileHandler *sink = CGlobalDebugFileHandler::instance();
        const QString current = QFileInfo(sink->logFileName()).canonicalFilePath();
        // An empty path would mean the sink has made no file, and the checks on the survivor would
        // then say nothing.
        QVERIFY(!current.isEmpty());

        prompts().answerMessage(QMessageBox::StandardButton(answer), QStringLiteral("Pytanie"));
        child<QPushButton>(dialog, "m_clear")->click();
        // "No" is the default, so an Enter pressed too quickly deletes nothing.
        QCOMPARE(prompts().records().constLast().defaultButton, QMessageBox::No);
        QVERIFY2(QFileInfo::exists(current), qPrintable(current));
        QStringList expected = left;
        expected << QFileInfo(current).fileName();
        // The current log was put at the end; sorting brings the list into the order in which
        // entries() gives it.
        expected.sort();
        QCOMPARE(entries(logs), expected);
        // Clearing does not go into subfolders: a log in there stays even after "yes".
        QCOMPARE(entries(logs + QStringLiteral("/sub")), QStringList{QStringLiteral("inner.log")});

        // Still the file the sink writes, and readable on disk.
        R7LOG(-10) << "Line after the clear";
        // Brings out lines the sink may still hold back. The file is then read by its path,
        // because writing to a file that has been deleted but is still open can succeed without
        // any sign of trouble.
        sink->flushLogs();
        QVERIFY(testkit::readWholeFile(current).contains("Line after the clear"));
    }

    // A missing folder: nothing to delete, nothing reported.
    void clearWithoutFolder()
    {
        const QString logs = R7KelApp::logDirectory();
        QVERIFY(QDir(logs).removeRecursively());
        SettingsDialog dialog(nullptr);
        dialog.loadFromSettings();
        prompts().answerMessage(QMessageBox::Yes, QStringLiteral("Pytanie"));
        child<QPushButton>(dialog, "m_clear")->click();
        // The clear must not make the missing folder again either.
        QVERIFY(!QFileInfo::exists(logs));
    }

    // A log folder the desktop does not open is named in a warning, told by
    // the seam or by an opener that ran and opened nothing.
    void openFolderWarning_data()
    {
        QTest::addColumn<bool>("standIn");
        QTest::newRow("refused at the seam") << false;
        QTest::newRow("opener ends with 3") << true;
    }

    void openFolderWarning()
    {
        QFETCH(bool, standIn);
        // Stands in for the desktop's opener and ends with code 3. It is made in both rows, so
        // that the refused one can show at the end that it was given nothing.
        const R7StandInOpener opener(3);
        QVERIFY(opener.isReady());
        if (standIn)
            prompts().passUrlsToDesktop();
        else
            prompts().refuseUrls();
        const QString logs = R7KelApp::logDirectory();
        const QString text = QStringLiteral("Nie można otworzyć katalogu dziennika:\n") + QDir::toNativeSeparators(logs);
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Ostrzeżenie"), text);
        SettingsDialog dialog(nullptr);
        dialog.loadFromSettings();
        child<QPushButton>(dialog, "m_showDir")->click();
        QCOMPARE(prompts().openedUrls(), QList<QUrl>{QUrl::fromLocalFile(logs)});
        // The click does not wait for the desktop's answer.
        QVERIFY(prompts().records().isEmpty());
        // The warning comes from the event loop some time after the click, in one row not before
        // another process has run and ended; hence the long limit. The wait ends as soon as the
        // record is there.
        QTRY_COMPARE_WITH_TIMEOUT(prompts().records().size(), 1, 60000);
        QCOMPARE(prompts().records().constLast().icon, QMessageBox::Warning);
        QCOMPARE(prompts().records().constLast().text, text);
        // The opener receives the folder as a path, and exactly once. When the seam refuses, it
        // must not be run at all.
        QCOMPARE(opener.givenPaths(), standIn ? QStringList{logs} : QStringList());
    }

    void settingsAction()
    {
        MainWindow window;
        QString shownPlace;
        // Called while the dialog runs inside trigger(), so it has to be set up before that. It
        // keeps the place shown on opening, types another and saves, which also ends the dialog
        // and lets trigger() return.
        prompts().answerDialog([&](QDialog &d) {
            shownPlace = child<QLineEdit>(d, "m_city")->text();
            child<QLineEdit>(d, "m_city")->setText(QStringLiteral("Gdańsk"));
            child<QPushButton>(d, "m_accept")->click();
        });
        window.findChild<QAction *>(QStringLiteral("actionUstawienia"))->trigger();

        const R7ScriptedPrompts::Record &run = prompts().records().constLast();
        QCOMPARE(run.kind, R7ScriptedPrompts::Record::Dialog);
        QCOMPARE(run.dialogClass, QStringLiteral("SettingsDialog"));
        QCOMPARE(run.title, QStringLiteral("Konfiguracja"));
        // The value read before the edit: the action must fill the dialog from the current
        // settings and not open it empty.
        QCOMPARE(shownPlace, QStringLiteral("Warszawa"));
        QCOMPARE(savedValue(QStringLiteral("raport_miejsce")), QStringLiteral("Gdańsk"));
        // Its parent is the window, and it goes later.
        QTRY_VERIFY(window.findChildren<SettingsDialog *>().isEmpty());
    }
};

R7_KELAPP_TEST_MAIN(SettingsDialogTest)
#include "tst_settingsdialog.moc"
