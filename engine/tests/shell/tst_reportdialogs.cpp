// The report dialogs offscreen through the prompt seam: the fiscal-memory
// report parameters (what the memory holds, range, event filter, settlement,
// format and file) and the output-format dialog (preselection from the stored
// format, the no-graphics rule on every format change, the file question).
#include "R7GuiTest.h"
#include "R7KelAppTestMain.h"

#include "R7DeviceDescriptionCatalog.h"
#include "R7KELReportParams.h"
#include "R7KELReportParamsDialog.h"
#include "R7KelApp.h"
#include "R7Settings.h"
#include "ReportMemories.h"
#include "ReportParamsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>

namespace {

// Hands out the settings object of the shared application by reference, so a value written here is
// what the dialogs read and what later tests still find. A test that needs a particular value has
// to set it before it builds its dialog.
R7Settings &settings()
{
    return r7guitest::kelApp()->settings();
}

// Finds a widget by object name and by type. findChild returns null for a right name with the
// wrong class as well, so asking for a QLabel under the name of a QLineEdit ends in the same abort
// as a misspelt name.
template <typename W>
W *child(QDialog &dialog, const char *name)
{
    // The search is recursive by default, so widgets nested in frames are found without naming the
    // frame.
    W *widget = dialog.findChild<W *>(QString::fromLatin1(name));
    // qFatal ends the whole run instead of failing one test. That is why callers may dereference
    // the result without a null check.
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

// Looks the widget up as QAbstractButton, so one helper serves tool buttons, push buttons and
// check boxes. QAbstractButton::click does nothing on a disabled button, so a test that depends on
// the click must check the effect afterwards.
void click(QDialog &dialog, const char *name)
{
    child<QAbstractButton>(dialog, name)->click();
}

// Collects the texts in index order, so entry i of the result belongs to itemData(i) of the combo.
QStringList comboTexts(QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

} // namespace

// Both dialogs are built on the stack in each test, either inspected directly after show() or run
// through run(), which plays the user. Results are read back from dialog.params() and, for
// accepted dialogs, also from the shared settings.
class ReportDialogsTest : public R7GuiTestCase
{
    Q_OBJECT
private:
    // Lent by address to each loaded memory, so it has to outlive them. It belongs to the fixture,
    // not to one test: a device registered in eventFilterList is still there for tests that run
    // after it.
    R7DeviceDescriptionCatalog m_catalog;

    // Gives the tests a known start: preview (3) as the stored format, the test root as the report
    // folder, and graphics on. Tests such as paramsSetup and paramsValidation expect format 3
    // without setting it themselves.
    void initEach() override
    {
        settings().setReportFormat(3);
        settings().setReportFolder(environment().root());
        settings().setReportWithoutGraphics(false);
    }

    // Runs the dialog through the seam; `drive` acts as the user.
    int run(QDialog &dialog, const std::function<void(QDialog &)> &drive)
    {
        // The handler has to be queued before execDialog, which does not return until the dialog
        // is finished. The return value is the dialog's result code, Accepted or Rejected.
        prompts().answerDialog(drive);
        return R7UserPrompts::current().execDialog(dialog);
    }

private slots:
    // ---- output-format dialog ----

    void formatPreselection_data()
    {
        // Each row gives the stored format and whether CSV may be offered, then the format the
        // dialog must report and the one visible button that must be checked. An empty name means
        // that no visible button is checked.
        QTest::addColumn<int>("stored");
        QTest::addColumn<bool>("csvAllowed");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("visibleChecked");
        QTest::newRow("PDF") << 0 << true << 0 << QStringLiteral("m_formatPDF");
        // Format 2 survives as the dialog's format although its button is hidden, so the user sees
        // no button pressed. A fallback to preview here would break the text row of formatExecute.
        QTest::newRow("text: hidden button, none visible") << 2 << true << 2 << QString();
        QTest::newRow("CSV") << 4 << true << 4 << QStringLiteral("m_formatCSV");
        // The stored 4 cannot be used when CSV is not offered, so the dialog falls back to 3. The
        // next row shows the same fallback for a stored 1, which has no button here even with CSV
        // allowed.
        QTest::newRow("CSV not allowed") << 4 << false << 3 << QStringLiteral("m_formatPreview");
        QTest::newRow("spreadsheet") << 1 << true << 3 << QStringLiteral("m_formatPreview");
        QTest::newRow("preview") << 3 << false << 3 << QStringLiteral("m_formatPreview");
    }

    // Opens the dialog on each stored format and checks the reported format and the visible
    // buttons separately, because the two differ for text.
    void formatPreselection()
    {
        QFETCH(int, stored);
        QFETCH(bool, csvAllowed);
        QFETCH(int, format);
        QFETCH(QString, visibleChecked);
        // Stored before the dialog is constructed, so the value is in place whichever of the
        // constructor, setOptions or show reads it.
        settings().setReportFormat(stored);
        ReportParamsDialog dialog;
        dialog.setOptions(true, csvAllowed);
        // isVisible() is true only once the window itself is shown, so without this call each
        // visibility check below would see false.
        dialog.show();
        QCOMPARE(dialog.format(), format);
        // All checked visible buttons are gathered, not just the expected one, so a second button
        // left checked also fails the comparison.
        QStringList checked;
        for (const char *name : {"m_formatPDF", "m_formatTXT", "m_formatCSV", "m_formatPreview"}) {
            auto *button = child<QToolButton>(dialog, name);
            if (button->isVisible() && button->isChecked())
                checked << QString::fromLatin1(name);
        }
        // An empty expected name has to become an empty list. A list holding one empty string
        // would never equal the result.
        QCOMPARE(checked, visibleChecked.isEmpty() ? QStringList() : QStringList{visibleChecked});
        QCOMPARE(child<QToolButton>(dialog, "m_formatCSV")->isVisible(), csvAllowed);
        QVERIFY(!child<QToolButton>(dialog, "m_formatTXT")->isVisible());
        QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
        // One picture is enough, so it is taken for the PDF row alone.
        if (stored == 0 && csvAllowed)
            saveArtefact(&dialog, QStringLiteral("options"));
    }

    // Each row holds a sequence of clicks and, at the same index, whether the box must be enabled
    // after that click. With PDF then CSV the list is true, false: the box is usable after the
    // first click and blocked after the second.
    void noGraphicsFollowsTheFormat_data()
    {
        QTest::addColumn<bool>("offered");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QList<bool>>("enabled"); // after each click
        QTest::newRow("PDF to CSV disables") << true << false << QStringList{"m_formatPDF", "m_formatCSV"}
                                             << QList<bool>{true, false};
        QTest::newRow("CSV to PDF enables") << true << false << QStringList{"m_formatCSV", "m_formatPDF"}
                                            << QList<bool>{false, true};
        QTest::newRow("CSV to preview enables") << true << true << QStringList{"m_formatCSV", "m_formatPreview"}
                                                << QList<bool>{false, true};
        // With the option not offered, even a click on PDF, which enables the box in the rows
        // above, leaves it disabled.
        QTest::newRow("not offered: nothing changes") << false << true << QStringList{"m_formatPDF", "m_formatCSV"}
                                                      << QList<bool>{false, false};
    }

    // Clicks through the formats in one open dialog, so the rule is checked on each change and not
    // just for the format the dialog started with.
    void noGraphicsFollowsTheFormat()
    {
        QFETCH(bool, offered);
        QFETCH(bool, stored);
        QFETCH(QStringList, clicks);
        QFETCH(QList<bool>, enabled);
        settings().setReportWithoutGraphics(stored);
        ReportParamsDialog dialog;
        dialog.setOptions(offered, true);
        dialog.show();
        auto *box = child<QCheckBox>(dialog, "m_noGraphics");
        QCOMPARE(box->isVisible(), offered);
        // The stored choice is read even when the box is hidden.
        QCOMPARE(box->isChecked(), stored);
        // params() reports the stored choice as well, so a caller that does not offer the box
        // still gets the user's earlier setting.
        QCOMPARE(dialog.params().noGraphics, stored);
        // The two lists must have the same length, since the index runs over the clicks and reads
        // the expectation with at().
        for (int i = 0; i < clicks.size(); ++i) {
            // The temporary byte array lives until the end of the full expression, so the pointer
            // stays valid throughout the click. Keeping it in a variable for later use would leave
            // it dangling.
            click(dialog, clicks.at(i).toLatin1().constData());
            // QVERIFY2 puts the button's name in the failure message, which tells the steps of one
            // row apart.
            QVERIFY2(box->isEnabled() == enabled.at(i), qPrintable(clicks.at(i)));
        }
    }

    // The answer is the file name the user gives, relative to the test root, and the path is what
    // the dialog must make of it. An empty answer stands for a row in which no file question may
    // appear.
    void formatExecute_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("mode");
        QTest::newRow("PDF gets its suffix") << 0 << QStringLiteral("raporty/wydruk") << QStringLiteral("Pliki PDF (*.pdf)")
                                             << QStringLiteral("raporty/wydruk.pdf") << 0;
        QTest::newRow("CSV keeps a suffix") << 4 << QStringLiteral("lista.dane") << QStringLiteral("Pliki CSV (*.csv)")
                                            << QStringLiteral("lista.dane") << 4;
        // The text button is hidden in this dialog, so mode 2 is reached here by way of the stored
        // format.
        QTest::newRow("text from the stored format") << 2 << QStringLiteral("t") << QStringLiteral("Pliki Tekstowe (*.txt)")
                                                     << QStringLiteral("t.txt") << 2;
        QTest::newRow("preview asks nothing") << 3 << QString() << QString() << QString() << 3;
    }

    // Runs the dialog to acceptance and follows the result into three places: the returned
    // parameters, the stored settings and the record of the file question.
    void formatExecute()
    {
        QFETCH(int, stored);
        QFETCH(QString, answer);
        QFETCH(QString, filter);
        QFETCH(QString, path);
        QFETCH(int, mode);
        settings().setReportFormat(stored);
        const QString root = environment().root();
        // An answer is queued just for the rows that expect a question, so the preview row also
        // shows that the dialog completes without one.
        if (!answer.isEmpty())
            prompts().answerFile(root + QLatin1Char('/') + answer);
        ReportParamsDialog dialog;
        dialog.setOptions(true, true);
        const int result = run(dialog, [](QDialog &d) {
            // A user can tick the box only where it is enabled.
            auto *box = child<QCheckBox>(d, "m_noGraphics");
            // In the CSV and text rows the box is disabled and stays as it was stored, which is
            // what the settings check further down depends on.
            if (box->isEnabled())
                box->click();
            click(d, "m_execute");
        });
        QCOMPARE(result, int(QDialog::Accepted));
        const R7KELReportParams p = dialog.params();
        QCOMPARE(p.outputMode, mode);
        // The suffix is added only where the name has none: raporty/wydruk becomes
        // raporty/wydruk.pdf, while lista.dane stays as typed although the filter offers *.csv.
        QCOMPARE(p.outputPath, path.isEmpty() ? QString() : root + QLatin1Char('/') + path);
        QCOMPARE(settings().reportFormat(), mode);
        // initEach stored false, and the handler could tick the box for PDF (0) and preview (3)
        // alone. So those two modes must store true, and CSV and text must leave false.
        QCOMPARE(settings().reportWithoutGraphics(), mode == 0 || mode == 3);
        const auto files = prompts().records();
        int asked = 0;
        // The record also holds other kinds of prompt, such as a dialog run, so these are skipped
        // and the file questions counted on their own.
        for (const auto &r : files) {
            if (r.kind != R7ScriptedPrompts::Record::File)
                continue;
            ++asked;
            QCOMPARE(r.title, QStringLiteral("Nazwa pliku do zapisania raportu"));
            // The question opens in the stored report folder, which initEach set to the root.
            QCOMPARE(r.text, root);
            QCOMPARE(r.filter, filter);
        }
        // The checks inside the loop pass trivially when there was no file question, so the count
        // is needed to prove that one was asked, and asked once.
        QCOMPARE(asked, answer.isEmpty() ? 0 : 1);
        // Accepting a file stores its folder for the next question: raporty/wydruk.pdf moves the
        // report folder from the root to its raporty subfolder.
        if (!path.isEmpty())
            QCOMPARE(settings().reportFolder(), QFileInfo(root + QLatin1Char('/') + path).absolutePath());
    }

    // Giving up the file question must bring the user back to the dialog with the chosen options,
    // not close it or accept it without a path.
    void formatCancelledFileStaysOpen()
    {
        settings().setReportFormat(0);
        // An empty name is what a cancelled file question returns.
        prompts().answerFile(QString());
        ReportParamsDialog dialog;
        dialog.setOptions(false, false);
        bool openAfterCancel = false;
        const int result = run(dialog, [&openAfterCancel](QDialog &d) {
            click(d, "m_execute");
            // Has to be read inside the handler, because after run() the dialog is closed whether
            // or not the first click left it open.
            openAfterCancel = d.isVisible() && d.result() != QDialog::Accepted;
            // Ends the dialog so that execDialog can return. It also makes the final result
            // Rejected rather than Accepted.
            click(d, "m_cancel");
        });
        QVERIFY(openAfterCancel);
        QCOMPARE(result, int(QDialog::Rejected));
        QCOMPARE(settings().reportFormat(), 0);
    }

    // ---- fiscal-memory report parameters ----

    void paramsSetup_data()
    {
        // The kind is the report type handed to setup(). It selects the window title, shows the
        // event filter for kind 1 alone, and offers the summary box for kinds 0 and 1 but not for
        // 4 and 10.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("filterShown");
        QTest::addColumn<bool>("shortShown");
        QTest::newRow("periodic") << 0 << QStringLiteral("Parametry raportu okresowego") << false << true;
        QTest::newRow("events") << 1 << QStringLiteral("Parametry raportu zdarzeń") << true << true;
        QTest::newRow("sale") << 4 << QStringLiteral("Parametry raportu dokumentów sprzedaży") << false << false;
        QTest::newRow("tickets") << 10 << QStringLiteral("Parametry raportu ulg biletowych") << false << false;
    }

    // Checks the state straight after setup(): which controls a kind shows, and the limits and
    // defaults taken from what the memory holds.
    void paramsSetup()
    {
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(bool, filterShown);
        QFETCH(bool, shortShown);
        // setup() receives a raw pointer while this smart pointer keeps ownership. Declaring it
        // before the dialog means the dialog is destroyed first and is never left with a dead
        // memory.
        const auto fm = reportrig::load(reportrig::oneCurrency(), &m_catalog);
        R7KELReportParamsDialog dialog(nullptr, &settings());
        dialog.setup(fm.get(), kind);
        dialog.show();
        QCOMPARE(dialog.windowTitle(), title);
        QCOMPARE(child<QComboBox>(dialog, "m_eventFilter")->isVisible(), filterShown);
        // The label is checked together with its combo box, since hiding just one of the two would
        // leave a stray caption or an unnamed field.
        QCOMPARE(child<QLabel>(dialog, "m_evFilter_label")->isVisible(), filterShown);
        QCOMPARE(child<QCheckBox>(dialog, "m_short")->isVisible(), shortShown);
        QCOMPARE(child<QLabel>(dialog, "m_title")->text(), QStringLiteral("Dostępne zapisy w pamięci fiskalnej"));
        QVERIFY(!child<QFrame>(dialog, "m_rozliczeniowyFrame")->isVisible());
        // The memory: fiscalisation 2024-03-01 09:00 local, three daily reports.
        QCOMPARE(child<QLineEdit>(dialog, "m_existsFrom")->text(), QStringLiteral("2024-03-01 09:00"));
        QCOMPARE(child<QLineEdit>(dialog, "m_existsTo")->text(), QStringLiteral("2024-03-03 21:00"));
        QCOMPARE(child<QLineEdit>(dialog, "m_dailyNum")->text(), QStringLiteral("3"));
        QCOMPARE(child<QLineEdit>(dialog, "m_dailyDate")->text(), QStringLiteral("2024-03-03"));
        QCOMPARE(child<QSpinBox>(dialog, "m_numTo")->value(), 3);
        // The last daily report is both the default and the upper limit, so the user cannot ask
        // for a number beyond the third report.
        QCOMPARE(child<QSpinBox>(dialog, "m_numTo")->maximum(), 3);
        QCOMPARE(child<QDateEdit>(dialog, "m_dateFrom")->date(), QDate(2024, 3, 1));
        QCOMPARE(child<QDateEdit>(dialog, "m_dateTo")->maximumDate(), QDate(2024, 3, 3));
        // With daily reports present the range starts out by number, and the date fields stay
        // disabled until the other radio button is chosen.
        QVERIFY(child<QRadioButton>(dialog, "m_byNumber")->isChecked());
        QVERIFY(!child<QDateEdit>(dialog, "m_dateFrom")->isEnabled());
        QVERIFY(child<QSpinBox>(dialog, "m_numFrom")->isEnabled());
        // Preview from the stored format 3; the size is fixed once shown.
        QVERIFY(child<QToolButton>(dialog, "m_pdfview")->isChecked());
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        if (kind == 1)
            saveArtefact(&dialog, QStringLiteral("events"));
    }

    // A memory with no daily report has no numbers to choose from, so the dialog must block the
    // number range and switch to dates by itself.
    void paramsWithoutDailyReports()
    {
        testkit::FmBuilder b(104, 1, 0x3d000);
        b.fiscalization(reportrig::utc(2024, 5, 1, 8), reportrig::fiscalisation());
        // An event two days after fiscalisation gives the memory a later record that is not a
        // daily report.
        b.event(reportrig::utc(2024, 5, 3, 8), 4, testkit::fmByteBody(3));
        const auto fm = reportrig::load(b, &m_catalog);
        R7KELReportParamsDialog dialog(nullptr, &settings());
        dialog.setup(fm.get(), 0);
        // The fields say "Brak" (none) instead of showing a zero or an empty date.
        QCOMPARE(child<QLineEdit>(dialog, "m_dailyNum")->text(), QStringLiteral("Brak"));
        QCOMPARE(child<QLineEdit>(dialog, "m_dailyDate")->text(), QStringLiteral("Brak"));
        QVERIFY(!child<QRadioButton>(dialog, "m_byNumber")->isEnabled());
        QVERIFY(child<QRadioButton>(dialog, "m_byDate")->isChecked());
        QVERIFY(child<QDateEdit>(dialog, "m_dateFrom")->isEnabled());
        QVERIFY(!child<QSpinBox>(dialog, "m_numFrom")->isEnabled());
        // The parameters must follow the switch too, although no user touched the radio buttons.
        QVERIFY(dialog.params().byDate);
    }

    // Compares the offered events with a list computed from the event table, then names a few
    // exclusions outright.
    void eventFilterList()
    {
        // A test device of trivial type 4: events 21 and 24 are never offered.
        const quint64 id = 990;
        // device() gives a reference into the catalogue, so the assignment registers the
        // description. This is done before load(), which is handed the same catalogue, and under
        // the same id that the builder below writes.
        m_catalog.device(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + id) =
            R7DeviceDescription(0, quint32(id), 1, 1, true, 4, QString(), QStringLiteral("test"), 0);
        testkit::FmBuilder b(quint32(id), 1, 0);
        b.fiscalization(reportrig::utc(2024, 5, 1, 8), reportrig::fiscalisation());
        const auto fm = reportrig::load(b, &m_catalog);
        R7KELReportParamsDialog dialog(nullptr, &settings());
        dialog.setup(fm.get(), 1);
        auto *combo = child<QComboBox>(dialog, "m_eventFilter");
        const QStringList texts = comboTexts(combo);
        QCOMPARE(texts.value(0), QStringLiteral("--- Wszystkie ---"));
        // The first entry means no filter and carries -1, a value that cannot be mistaken for an
        // event id because the ids below are all positive.
        QCOMPARE(combo->itemData(0).toInt(), -1);
        QStringList expected;
        for (const R7fm::R7FMEventTypes &e : R7fm::getEventTypes()) {
            // validity is a bit mask and 4 is the bit for this device. An event with validity 3
            // (binary 011) gives 0 and is left out, while 7 (binary 111) would be kept. Events 21
            // and 24 are dropped even where the bit is set.
            if ((e.validity & 4) && e.id != 21 && e.id != 24)
                expected << e.name;
        }
        // std::sort compares QStrings by character code, not by the rules of a locale. The dialog
        // has to order its entries in the same way, or names with Polish letters would land
        // elsewhere.
        std::sort(expected.begin(), expected.end());
        // Skips the "all" entry, which stays on top and takes no part in the sorting.
        QCOMPARE(texts.mid(1), expected);
        // Fixed names back up the computed list: if the condition above and the dialog changed in
        // the same wrong way, the two lists would still match, but these checks would fail.
        QVERIFY(!texts.contains(QStringLiteral("Zapełnienie pamięci chronionej")));
        QVERIFY(!texts.contains(QStringLiteral("Odłączenie wyświetlacza nabywcy")));
        QVERIFY(!texts.contains(QStringLiteral("Błąd weryfikacji danych"))); // validity 3: no bit of 4
        for (int i = 1; i < combo->count(); ++i)
            QVERIFY(combo->itemData(i).toInt() > 0);
    }

    // Covers two rules of the event report: a summary cannot be combined with one chosen event,
    // and the range goes to the parameters' own event fields instead of the general ones.
    void eventChoiceAndSummary()
    {
        const auto fm = reportrig::load(reportrig::oneCurrency(), &m_catalog);
        R7KELReportParamsDialog dialog(nullptr, &settings());
        dialog.setup(fm.get(), 1);
        auto *combo = child<QComboBox>(dialog, "m_eventFilter");
        auto *summary = child<QCheckBox>(dialog, "m_short");
        // Ticked first, so that the choice of an event has something to clear.
        summary->setChecked(true);
        combo->setCurrentIndex(2);
        QVERIFY(!summary->isEnabled());
        QVERIFY(!summary->isChecked());
        // The filter value is the id stored with the entry, not its position, because the position
        // depends on the sorting.
        QCOMPARE(dialog.params().eventFilter, combo->itemData(2).toInt());
        combo->setCurrentIndex(0);
        QVERIFY(summary->isEnabled());
        // Going back to all events makes the box usable again but does not bring back the tick
        // that was cleared.
        QVERIFY(!summary->isChecked());
        QCOMPARE(dialog.params().eventFilter, -1);

        // Both the number and the date mode are changed, so that the checks below can tell the
        // event fields from the general ones.
        child<QSpinBox>(dialog, "m_numFrom")->setValue(2);
        child<QRadioButton>(dialog, "m_byDate")->setChecked(true);
        const R7KELReportParams p = dialog.params();
        QVERIFY(p.eventsByDate);
        QCOMPARE(p.eventsNumberFrom, quint32(2));
        // The upper end was not touched and stays at the last of the three daily reports.
        QCOMPARE(p.eventsNumberTo, quint32(3));
        QCOMPARE(p.eventsDateFrom.date(), QDate(2024, 3, 1));
        QCOMPARE(p.eventsDateTo.date(), QDate(2024, 3, 3));
        // The general range keeps its defaults.
        QVERIFY(!p.byDate);
        // The spin box shows 2, yet the general lower number remains 1: for kind 1 the choice
        // appears in eventsNumberFrom alone.
        QCOMPARE(p.numberFrom, quint32(1));
        QCOMPARE(p.reportType, 1);
    }

    // Ticking the settlement box overrides the chosen range with the whole memory, and unticking
    // it must give the user's own range back.
    void settlementCoversTheWholeMemory()
    {
        // A virtual device with a read-only (type 4) record.
        testkit::FmBuilder b(200, 2, 0);
        b.fiscalization(reportrig::utc(2024, 3, 1, 8), reportrig::fiscalisation());
        b.daily(reportrig::utc(2024, 3, 1, 20), 1, reportrig::report({100, 0, 0, 0, 0, 0, 0}, 1, 0, 0));
        b.daily(reportrig::utc(2024, 3, 2, 20), 2, reportrig::report({100, 0, 0, 0, 0, 0, 0}, 1, 0, 0));
        // Dated two days after the last daily report, so the end of the whole memory (4 March)
        // differs from the last report's date (2 March) and the test can tell which one is used.
        b.event(reportrig::utc(2024, 3, 4, 9), 4, testkit::fmByteBody(3));
        const auto fm = reportrig::load(b, &m_catalog);
        // A precondition of the test: the title about the data base and the settlement frame
        // checked below belong to such a device, while the memory in paramsSetup keeps the frame
        // hidden.
        QVERIFY(fm->getThisDevice().isVirtual());
        R7KELReportParamsDialog dialog(nullptr, &settings());
        dialog.setup(fm.get(), 0);
        dialog.show();
        QCOMPARE(child<QLabel>(dialog, "m_title")->text(), QStringLiteral("Dostępne zapisy w bazie danych"));
        QVERIFY(child<QFrame>(dialog, "m_rozliczeniowyFrame")->isVisible());
        auto *settlement = child<QCheckBox>(dialog, "m_rozliczeniowy");
        QVERIFY(settlement->isEnabled());
        // Narrows the range to report 2 alone. With the defaults left in place, the override to
        // 1-2 could not be noticed.
        child<QSpinBox>(dialog, "m_numFrom")->setValue(2);
        child<QSpinBox>(dialog, "m_numTo")->setValue(2);
        settlement->setChecked(true);
        QVERIFY(!child<QFrame>(dialog, "m_paramsFrame")->isEnabled());
        R7KELReportParams p = dialog.params();
        QVERIFY(p.isRozliczeniowy());
        // The by-number radio button was never changed, so byDate comes from the settlement
        // itself.
        QVERIFY(p.byDate);
        // The number range is reported in full as well, 1 to 2 in place of the chosen 2 to 2.
        QCOMPARE(p.numberFrom, quint32(1));
        QCOMPARE(p.numberTo, quint32(2));
        // The limits are whole days given at midnight, not the times of the records: fiscalisation
        // took place during 1 March.
        QCOMPARE(p.dateFrom, QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
        QCOMPARE(p.dateTo, QDateTime(QDate(2024, 3, 4), QTime(0, 0)));
        settlement->setChecked(false);
        QVERIFY(child<QFrame>(dialog, "m_paramsFrame")->isEnabled());
        p = dialog.params();
        QVERIFY(!p.isRozliczeniowy());
        // The spin boxes were disabled but never overwritten, so the chosen 2 comes back as soon
        // as the box is cleared.
        QCOMPARE(p.numberFrom, quint32(2));
        saveArtefact(&dialog, QStringLiteral("settlement"));
    }

    // from and to serve both as days of March 2024 and as daily report numbers, which works
    // because both values lie within the three days and three reports of the memory. An empty
    // warning marks a range that must be accepted.
    void paramsValidation_data()
    {
        QTest::addColumn<bool>("byDate");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("warning");
        QTest::newRow("dates reversed") << true << 3 << 2
                                        << QStringLiteral("Data końca zakresu raportu jest wcześniejsza niż data początku.");
        QTest::newRow("numbers reversed") << false << 3 << 2
                                          << QStringLiteral("Numer końcowy raportu jest niższy niż początkowy.");
        // Equal ends are a valid range of one day or one report; the end is refused only when it
        // lies below the start.
        QTest::newRow("equal dates") << true << 2 << 2 << QString();
        QTest::newRow("equal numbers") << false << 2 << 2 << QString();
    }

    // Both pairs of fields receive the same values, so in a reversed row the dates and the numbers
    // are both wrong. The wording of the warning then shows that just the pair in use is checked.
    void paramsValidation()
    {
        QFETCH(bool, byDate);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, warning);
        const auto fm = reportrig::load(reportrig::oneCurrency(), &m_catalog);
        R7KELReportParamsDialog dialog(nullptr, &settings());
        dialog.setup(fm.get(), 0);
        // Title and text are given along with the answer, so the expected warning is tied to the
        // row.
        if (!warning.isEmpty())
            prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Błąd"), warning);
        bool stayedOpen = false;
        const int result = run(dialog, [&](QDialog &d) {
            child<QRadioButton>(d, byDate ? "m_byDate" : "m_byNumber")->setChecked(true);
            child<QDateEdit>(d, "m_dateFrom")->setDate(QDate(2024, 3, from));
            child<QDateEdit>(d, "m_dateTo")->setDate(QDate(2024, 3, to));
            child<QSpinBox>(d, "m_numFrom")->setValue(from);
            child<QSpinBox>(d, "m_numTo")->setValue(to);
            click(d, "m_okButton");
            // Read right after the OK click: a refused range must leave the dialog without the
            // Accepted result.
            stayedOpen = d.result() != QDialog::Accepted;
            // Cancels only a dialog that refused the range. Cancelling an accepted one would
            // overwrite its result with Rejected.
            if (stayedOpen)
                click(d, "m_cancelButton");
        });
        QCOMPARE(stayedOpen, !warning.isEmpty());
        QCOMPARE(result, int(warning.isEmpty() ? QDialog::Accepted : QDialog::Rejected));
        if (warning.isEmpty()) {
            const R7KELReportParams p = dialog.params();
            QCOMPARE(p.byDate, byDate);
            // No format button was clicked, so the preview stored by initEach comes through, and a
            // preview has no path.
            QCOMPARE(p.outputMode, 3);
            QVERIFY(p.outputPath.isEmpty());
        }
    }

    // Here the user picks the format with a button, text included, which this dialog does offer.
    // An empty answer again means that no file question may appear.
    void paramsOutput_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("mode");
        QTest::newRow("PDF gets its suffix") << QStringLiteral("m_pdfexport") << QStringLiteral("okres")
                                             << QStringLiteral("Pliki PDF (*.pdf)") << QStringLiteral("okres.pdf") << 0;
        QTest::newRow("text gets its suffix") << QStringLiteral("m_txtExport") << QStringLiteral("okres")
                                              << QStringLiteral("Pliki Tekstowe (*.txt)") << QStringLiteral("okres.txt") << 2;
        QTest::newRow("text keeps a suffix") << QStringLiteral("m_txtExport") << QStringLiteral("okres.lst")
                                             << QStringLiteral("Pliki Tekstowe (*.txt)") << QStringLiteral("okres.lst") << 2;
        QTest::newRow("preview") << QStringLiteral("m_pdfview") << QString() << QString() << QString() << 3;
    }

    // Follows the format button, the file question and the number range through an accepted dialog
    // into the parameters and the settings.
    void paramsOutput()
    {
        QFETCH(QString, button);
        QFETCH(QString, answer);
        QFETCH(QString, filter);
        QFETCH(QString, path);
        QFETCH(int, mode);
        const auto fm = reportrig::load(reportrig::oneCurrency(), &m_catalog);
        const QString root = environment().root();
        // The file goes into a subfolder, so that the stored report folder visibly changes from
        // the root.
        if (!answer.isEmpty())
            prompts().answerFile(root + QStringLiteral("/sub/") + answer);
        R7KELReportParamsDialog dialog(nullptr, &settings());
        dialog.setup(fm.get(), 4);
        const int result = run(dialog, [&](QDialog &d) {
            // For kind 4 the range goes to the general number fields, unlike the event report, so
            // numberFrom must become 2 below.
            child<QSpinBox>(d, "m_numFrom")->setValue(2);
            click(d, button.toLatin1().constData());
            click(d, "m_okButton");
        });
        QCOMPARE(result, int(QDialog::Accepted));
        const R7KELReportParams p = dialog.params();
        QCOMPARE(p.outputMode, mode);
        QCOMPARE(p.reportType, 4);
        QCOMPARE(p.numberFrom, quint32(2));
        QCOMPARE(p.numberTo, quint32(3));
        QCOMPARE(p.outputPath, path.isEmpty() ? QString() : root + QStringLiteral("/sub/") + path);
        QCOMPARE(settings().reportFormat(), mode);
        int asked = 0;
        for (const auto &r : prompts().records()) {
            if (r.kind == R7ScriptedPrompts::Record::File) {
                ++asked;
                QCOMPARE(r.filter, filter);
                // Even though the answer lies in the subfolder, the question itself still opens in
                // the folder stored before it.
                QCOMPARE(r.text, root);
            }
        }
        QCOMPARE(asked, answer.isEmpty() ? 0 : 1);
        // The folder follows the chosen file, root to root/sub, while a preview picks no file and
        // leaves it alone.
        QCOMPARE(settings().reportFolder(), path.isEmpty() ? root : root + QStringLiteral("/sub"));
    }
};

// Supplies the program's main for this test class. The moc file included after it is needed
// because the Q_OBJECT class is defined in a source file and not in a header.
R7_KELAPP_TEST_MAIN(ReportDialogsTest)
#include "tst_reportdialogs.moc"
