// The sale-line filter: the panel's fields as bound conditions, description
// lines, statement form and warnings; the panel's reset buttons ("Wyczyść
// wszystkie" leaves the click-bound fields disabled); the help page of the
// name search through the prompt seam.
#include "MainWindow.h"
#include "R7KelAppTestMain.h"
#include "R7ScriptedPrompts.h"
#include "SaleFilter.h"
#include "SaleItemListModel.h"
#include "SaleRig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QToolButton>

// Lets a QTest data column carry the whole struct, for both addColumn and QFETCH. The macro must
// stand at global scope, so it cannot move into the unnamed namespace below.
Q_DECLARE_METATYPE(SaleFilterFields)

namespace {

using Binds = QMap<QString, QVariant>;

} // namespace

// build() checks the translation from fields to conditions without a window. The other tests drive
// a real MainWindow, where the same filter depends on the panel's enabled states and on the data
// of a fixture.
class SaleFilterTest : public R7GuiTestCase
{
    Q_OBJECT
private slots:
    // Rows share one struct that is changed step by step. Streaming it into a row stores a copy,
    // so later changes do not reach earlier rows, but moving a row or a reset changes the input of
    // those after it.
    void build_data()
    {
        QTest::addColumn<SaleFilterFields>("fields");
        QTest::addColumn<bool>("cardTicked");
        QTest::addColumn<QString>("where");
        QTest::addColumn<Binds>("binds");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("fullText");
        QTest::addColumn<QString>("warning");

        // With nothing chosen the condition must be empty, not a condition that is always true.
        QTest::newRow("nothing") << SaleFilterFields() << false << QString() << Binds() << QStringList() << false
                                 << QString();

        SaleFilterFields f;
        f.useValues = true;
        // Amounts are bound as whole hundredths. In floating point 1.15 * 100 comes out just under
        // 115, so cutting off the fraction would bind 114; the expected 115 requires rounding.
        f.valueFrom = f.valueTo = 1.15;
        QTest::newRow("value 1.15 exactly")
            << f << false << QStringLiteral("sale.value BETWEEN :vfrom AND :vto ")
            << Binds {{":vfrom", qint64(115)}, {":vto", qint64(115)}} << QStringList {"Zakres kwot: 1.15 do 1.15"}
            << false << QString();
        f.valueFrom = 12.5;
        // The description must show 1234567.5 in full. Qt's default number formatting keeps six
        // significant digits and would turn it into 1.23457e+06.
        f.valueTo = 1234567.5;
        QTest::newRow("values without trailing zeros")
            << f << false << QStringLiteral("sale.value BETWEEN :vfrom AND :vto ")
            << Binds {{":vfrom", qint64(1250)}, {":vto", qint64(123456750)}}
            << QStringList {"Zakres kwot: 12.5 do 1234567.5"} << false << QString();
        // Now below the start value of 12.5. A warning comes alone: condition, binds and
        // description lines all stay empty.
        f.valueTo = 12.49;
        QTest::newRow("values reversed") << f << false << QString() << Binds() << QStringList() << false
                                         << QStringLiteral("Kwota końcowa zakresu nie może być niższa niż początkowa.");

        // Forms chosen: the tax number reads the documents table all the same.
        f = SaleFilterFields();
        // With no number typed, the box asks merely for the presence of a tax number and needs no
        // bind.
        f.withNip = true;
        QTest::newRow("forms and nip present")
            << f << true << QStringLiteral(" (payform IS NOT NULL)  AND (documents.nip IS NOT NULL) ") << Binds()
            << QStringList {"Z formami płatności: KARTA (4)", "Z NIP-em nabywcy"} << false << QString();
        // A typed number replaces the presence test, although withNip is still set. It is trimmed
        // for the bind, so " 526 " is searched as "526".
        f.nip = QStringLiteral(" 526 ");
        QTest::newRow("nip containing") << f << false << QStringLiteral("instr(documents.nip,:nip) ")
                                        << Binds {{":nip", "526"}} << QStringList {"Z NIP-em zawierającym: 526"}
                                        << false << QString();

        f = SaleFilterFields();
        f.advanced = true;
        // The leading blank is removed for the search and the trailing one is kept, while the
        // description line repeats the text as typed. That explains the double spaces in the
        // expected line.
        f.name = QStringLiteral(" Chleb* ");
        QTest::newRow("name advanced, leading blank")
            << f << false << QStringLiteral("textindex.name MATCH :tn ") << Binds {{":tn", "Chleb* "}}
            << QStringList {"Nazwa:  Chleb*  FTS5"} << true << QString();
        f.advanced = false;
        // Without the advanced option the text goes to LIKE unchanged, so % and _ typed by the
        // user keep their meaning as wildcards.
        f.name = QStringLiteral("%ab_%");
        QTest::newRow("name simple") << f << false << QStringLiteral("sale.name LIKE :tn ")
                                     << Binds {{":tn", "%ab_%"}} << QStringList {"Nazwa: %ab_% PROSTY"} << false
                                     << QString();
        f.advanced = true;
        // advanced is set, but blanks alone are no search: fullText must stay false, as there is
        // no MATCH condition to need the text index.
        f.name = QStringLiteral("   ");
        QTest::newRow("advanced, blank name: plain form") << f << false << QString() << Binds() << QStringList()
                                                          << false << QString();
        f.name = QStringLiteral("chleb");
        // A disabled name field counts as empty whatever text it still holds.
        f.nameEnabled = false;
        QTest::newRow("name disabled: plain form") << f << false << QString() << Binds() << QStringList() << false
                                                   << QString();

        f = SaleFilterFields();
        // The list order does not follow the document codes: index 2 binds 257 and index 1 binds
        // 258, so the code cannot be had by adding the index to a base.
        f.docTypeIndex = 2;
        QTest::newRow("invoice") << f << false << QStringLiteral("sale.doctype=:doctype ")
                                 << Binds {{":doctype", 257}} << QStringList {"Typ dokumentów: Faktura"} << false
                                 << QString();
        f.docTypeIndex = 1;
        QTest::newRow("receipt") << f << false << QStringLiteral("sale.doctype=:doctype ")
                                 << Binds {{":doctype", 258}} << QStringList {"Typ dokumentów: Paragon"} << false
                                 << QString();
        // The index still points at receipts, which shows that the enabled flag alone switches the
        // condition off.
        f.docTypeEnabled = false;
        QTest::newRow("type disabled") << f << false << QString() << Binds() << QStringList() << false << QString();

        f = SaleFilterFields();
        // Index 0 means any rate, so the bound rate is one less than the index: 3 gives 2, shown
        // as the letter C.
        f.vatIndex = 3;
        QTest::newRow("vat C") << f << false << QStringLiteral("sale.vat=:vatrate ") << Binds {{":vatrate", 2}}
                               << QStringList {"Stawka PTU: C"} << false << QString();
        f = SaleFilterFields();
        f.nonfiscal = true;
        QTest::newRow("non-fiscal alone") << f << false << QStringLiteral("sale.volid>0 ") << Binds()
                                          << QStringList {"Nie zezwalaj na pozycje niefiskalne"} << false << QString();
        f = SaleFilterFields();
        // The status is also bound as the index less one, here 0 for documents not cancelled. The
        // two fragments each end in a blank and are joined by " AND ", hence the double space in
        // the expected text.
        f.statusIndex = 1;
        f.lineTypeIndex = 2;
        QTest::newRow("status and line type")
            << f << false << QStringLiteral("sale.cancelled=:docstate  AND sale.storno=:linetype ")
            << Binds {{":docstate", 0}, {":linetype", true}}
            << QStringList {"Status dokumentów: Nie anulowane", "Typ linii: Storno"} << false << QString();

        f = SaleFilterFields();
        // The default kind accepts a hit in either number column. Each placeholder is used once,
        // so the same two limits are bound twice. The outer brackets matter: AND binds tighter
        // than OR, and without them a further condition would apply to one half only.
        f.useNumbers = true;
        f.numberFrom = 3;
        f.numberTo = 7;
        QTest::newRow("numbers either")
            << f << false
            << QStringLiteral("((sale.docnum BETWEEN :nfrom AND :nto) OR (sale.fiscalnumber BETWEEN :nfrom1 AND :nto1)) ")
            << Binds {{":nfrom", 3}, {":nto", 7}, {":nfrom1", 3}, {":nto1", 7}}
            << QStringList {"Zakres numerów: 3 do 7"} << false << QString();
        // One column is searched now, so the second pair of binds must disappear as well.
        f.numberKind = 2;
        QTest::newRow("fiscal numbers") << f << false << QStringLiteral("sale.fiscalnumber BETWEEN :nfrom AND :nto ")
                                        << Binds {{":nfrom", 3}, {":nto", 7}}
                                        << QStringList {"Zakres numerów: 3 do 7"} << false << QString();
        f.numberTo = 2;
        QTest::newRow("numbers reversed") << f << false << QString() << Binds() << QStringList() << false
                                          << QStringLiteral("Numer końcowy nie może być mniejszy niż początkowy.");
        // The range is still reversed, 3 to 2, but a disabled range is skipped before it is
        // checked and so raises no warning.
        f.numbersEnabled = false;
        QTest::newRow("numbers disabled") << f << false << QString() << Binds() << QStringList() << false << QString();

        f = SaleFilterFields();
        f.useDates = true;
        f.dateFrom = QDate(2024, 3, 2);
        f.dateTo = QDate(2024, 3, 1);
        QTest::newRow("dates reversed") << f << false << QString() << Binds() << QStringList() << false
                                        << QStringLiteral("Data końcowa okresu nie może być wcześniejsza niż początkowa.");
        // Date and time are now joined into one moment. The day is the same on both ends, so the
        // reversal lies in the times alone: 10:00 to 09:59.
        f.useTimes = true;
        f.dateAndTime = true;
        f.dateTo = QDate(2024, 3, 2);
        f.timeFrom = QTime(10, 0);
        f.timeTo = QTime(9, 59);
        QTest::newRow("joined reversed")
            << f << false << QString() << Binds() << QStringList() << false
            << QStringLiteral("Data i czask końcowe okresu nie mogą być wcześniejsza niż początkowe.");
        // Equal ends are allowed. The upper limit is extended to 10:00:59.999, so sales made
        // during the last chosen minute still count.
        f.timeTo = QTime(10, 0);
        QTest::newRow("joined")
            << f << false << QStringLiteral("datetime(sale.saledate) BETWEEN datetime(:dfrom) AND datetime(:dto) ")
            << Binds {{":dfrom", QDateTime(QDate(2024, 3, 2), QTime(10, 0))},
                      {":dto", QDateTime(QDate(2024, 3, 2), QTime(10, 0, 59, 999))}}
            << QStringList {"Zakres dat: 2024-03-02 do 2024-03-02"} << false << QString();
        // Separate ranges: the dates cover whole days, up to 23:59:59 on the last one, and the
        // time range applies within each day.
        f.dateAndTime = false;
        f.dateFrom = QDate(2024, 3, 1);
        // From 22:00 to 06:30 runs over midnight and is no error here. It becomes two ranges
        // joined by OR, 22:00:00 to 23:59:59 and 00:00:00 to 06:30:59, since a single BETWEEN with
        // these limits would match nothing.
        f.timeFrom = QTime(22, 0);
        f.timeTo = QTime(6, 30);
        QTest::newRow("dates and wrapping times")
            << f << false
            << QStringLiteral("datetime(sale.saledate) BETWEEN datetime(:dfrom) AND datetime(:dto)  AND "
                              "((time(sale.saledate) BETWEEN time(:tfrom) AND time('23:59:59')) OR "
                              "(time(sale.saledate) BETWEEN time('00:00:00') AND time(:tto))) ")
            << Binds {{":dfrom", QDateTime(QDate(2024, 3, 1), QTime(0, 0))},
                      {":dto", QDateTime(QDate(2024, 3, 2), QTime(23, 59, 59))},
                      {":tfrom", "22:00:00"},
                      {":tto", "06:30:59"}}
            << QStringList {"Zakres dat: 2024-03-01 do 2024-03-02", "Zakres czasu: 22:00:00 do 06:30:00"} << false
            << QString();

        // Every kind at once: the conditions in the panel's order.
        f = SaleFilterFields();
        // Only the upper value is set, so the lower one keeps its default and binds 0.
        f.useValues = true;
        f.valueTo = 5;
        f.statusIndex = 2;
        f.withNip = true;
        f.nonfiscal = true;
        f.vatIndex = 7;
        f.name = QStringLiteral("x");
        // Trimmed for the bind and for the description line alike, and a non-ASCII letter has to
        // pass through unchanged.
        f.cashier = QStringLiteral(" Ż ");
        // Conditions and description lines must come in the same fixed order, because both are
        // compared as a whole.
        QTest::newRow("order of the conditions")
            << f << true
            << QStringLiteral("sale.value BETWEEN :vfrom AND :vto  AND sale.cancelled=:docstate  AND  (payform IS NOT "
                              "NULL)  AND (documents.nip IS NOT NULL)  AND sale.volid>0  AND sale.vat=:vatrate  AND "
                              "sale.name LIKE :tn  AND instr(documents.cashier,:cash) ")
            << Binds {{":vfrom", qint64(0)}, {":vto", qint64(500)}, {":docstate", 1}, {":vatrate", 6},
                      {":tn", "x"},          {":cash", "Ż"}}
            << QStringList {"Zakres kwot: 0 do 5",   "Status dokumentów: Anulowane", "Z formami płatności: KARTA (4)",
                            "Z NIP-em nabywcy",      "Nie zezwalaj na pozycje niefiskalne", "Stawka PTU: G",
                            "Nazwa: x PROSTY",       "Z kasjerem zawierającym: Ż"}
            << false << QString();
    }

    // Calls the builder directly and compares each part of its result, so a row with a warning
    // also proves that nothing else was produced.
    void build()
    {
        QFETCH(SaleFilterFields, fields);
        QFETCH(bool, cardTicked);
        QFETCH(QString, where);
        QFETCH(Binds, binds);
        QFETCH(QStringList, lines);
        QFETCH(bool, fullText);
        QFETCH(QString, warning);
        PayformSelection payforms;
        // Without the tick the selection stays default-constructed, which must add neither a
        // condition nor a description line.
        if (cardTicked) {
            payforms.ticked = {4};
            payforms.tickedText = QStringLiteral("KARTA");
        }
        const QMap<int, PayformInfo> info {{4, {4, 7, QStringLiteral("KARTA")}}};
        const SaleFilterResult result = SaleFilter::build(fields, payforms, info, 0);
        // Compared first, because an unexpected warning empties the other parts and would
        // otherwise show up as a puzzling difference in the condition.
        QCOMPARE(result.warning, warning);
        QCOMPARE(result.where, where);
        QCOMPARE(result.binds, binds);
        QCOMPARE(result.lines, lines);
        QCOMPARE(result.fullText, fullText);
        // The ids of the chosen payment forms are returned apart from the condition, which says no
        // more than that payform is not null.
        QCOMPARE(result.payformIds, cardTicked && warning.isEmpty() ? QStringLiteral("4") : QString());
    }

    // Walks through the reset buttons one after another on a single window, so each step starts
    // from the state the one before it left behind.
    void resets()
    {
        // Declared before the window, so that the window is destroyed first and the folder with
        // its data is removed afterwards.
        QTemporaryDir dir;
        QVERIFY(saletest::writeSaleFixture(dir.path()));
        MainWindow window;
        window.setupViews();
        mwtest::DeviceRow row;
        row.uniq = QStringLiteral("RST0000002");
        row.folder = dir.path();
        row.type = mwtest::deviceType("layout1");
        QVERIFY(mwtest::openDevice(window, row));
        // Sale mode needs an opened device. The limits of the number and date fields checked below
        // come from the data written into its folder.
        QVERIFY(saletest::enterSaleMode(window));
        // Returns null for an unknown name, and the casts below are unchecked, so each name has to
        // belong to a widget of the class it is cast to.
        auto child = [&](const char *name) { return window.findChild<QWidget *>(QLatin1String(name)); };
        auto click = [&](const char *name) { static_cast<QAbstractButton *>(child(name))->click(); };
        auto *from = static_cast<QDateEdit *>(child("m_saleDateFrom"));
        auto *to = static_cast<QDateEdit *>(child("m_saleDateTo"));
        auto *numFrom = static_cast<QSpinBox *>(child("m_saleNumFrom"));
        auto *numTo = static_cast<QSpinBox *>(child("m_saleNumTo"));
        auto *kind = static_cast<QComboBox *>(child("m_docNumType"));
        // The bounds of receipts and invoices: numbers 1-13, fiscal 5-106.
        QCOMPARE(numFrom->value(), 1);
        // The default kind covers both number columns, so the range spans the two: from 1, the
        // lower of 1 and 5, to 106, the higher of 13 and 106.
        QCOMPARE(numTo->value(), 106);
        kind->setCurrentIndex(1);
        QCOMPARE(numTo->maximum(), 13);
        kind->setCurrentIndex(2);
        QCOMPARE(numFrom->minimum(), 5);
        // Ticks the box by a click, as a user would, before the date fields are changed.
        click("m_saleUseDates");
        from->setDate(QDate(2024, 3, 1));
        to->setDate(QDate(2024, 3, 2));
        click("m_saleRstD");
        // A reset goes back to the first and last day in the data, not to the current date.
        QCOMPARE(from->date(), QDate(2024, 2, 28));
        QCOMPARE(to->date(), QDate(2024, 3, 4));
        click("m_saleUseNumbers");
        numTo->setValue(50);
        click("m_saleRstN");
        // The fiscal kind is still selected, so the reset restores the upper limit of that kind,
        // 106, and not 13.
        QCOMPARE(numTo->value(), 106);
        static_cast<QLineEdit *>(child("m_saleName"))->setText(QStringLiteral("x"));
        click("m_saleRstName");
        QVERIFY(static_cast<QLineEdit *>(child("m_saleName"))->text().isEmpty());
        click("m_saleUseValues");
        static_cast<QDoubleSpinBox *>(child("m_toValue"))->setValue(3);
        click("m_saleRstValue");
        QCOMPARE(static_cast<QDoubleSpinBox *>(child("m_toValue"))->value(), 0.0);
        static_cast<QComboBox *>(child("m_saleVat"))->setCurrentIndex(3);
        click("m_saleRstVat");
        QCOMPARE(static_cast<QComboBox *>(child("m_saleVat"))->currentIndex(), 0);
        // These boxes were ticked above, so a second click clears them. This leaves the time range
        // as the only one in use for the part that follows.
        click("m_saleUseDates");
        click("m_saleUseNumbers");
        click("m_saleUseValues");

        // Only the time range ticked, by the user; the joined box ticked too.
        click("m_saleUseTimes");
        // setChecked changes the state without emitting clicked(), unlike the click() used for the
        // time box. Anything bound to clicked() therefore does not run for this box or the next
        // one.
        static_cast<QCheckBox *>(child("m_saleDateAndTime"))->setChecked(true);
        static_cast<QCheckBox *>(child("m_simple"))->setChecked(true);
        static_cast<QTimeEdit *>(child("m_saleTimeTo"))->setTime(QTime(1, 0));
        // Confirms that the clicks enabled the fields. Otherwise the checks for disabled fields
        // after the full reset would prove nothing.
        QVERIFY(child("m_saleTimeFrom")->isEnabled());
        click("m_saleWithNip");
        QVERIFY(child("m_saleNipNab")->isEnabled());
        click("m_saleRstAll");
        QVERIFY(!static_cast<QCheckBox *>(child("m_saleUseTimes"))->isChecked());
        QVERIFY(!child("m_saleTimeFrom")->isEnabled());
        QVERIFY(!child("m_saleNipNab")->isEnabled());
        QVERIFY(!static_cast<QCheckBox *>(child("m_simple"))->isChecked());
        // The joined box is the exception: the full reset clears the time range and the simple
        // option but leaves this tick in place.
        QVERIFY(static_cast<QCheckBox *>(child("m_saleDateAndTime"))->isChecked());
        QCOMPARE(static_cast<QTimeEdit *>(child("m_saleTimeTo"))->time(), QTime(23, 59, 59));
        // The kind goes back to the first entry, and with it the lower number returns from 5 to 1.
        QCOMPARE(kind->currentIndex(), 0);
        QCOMPARE(numFrom->value(), 1);
    }

    // A range error shows the box; nothing is stored or queried.
    void rangeErrorChangesNothing()
    {
        // Applies a valid filter first, then a reversed value range, and checks that the state of
        // the first one is untouched.
        QTemporaryDir dir;
        QVERIFY(saletest::writeSaleFixture(dir.path()));
        MainWindow window;
        window.setupViews();
        mwtest::DeviceRow row;
        row.uniq = QStringLiteral("FLT0000002");
        row.folder = dir.path();
        row.type = mwtest::deviceType("layout1");
        QVERIFY(mwtest::openDevice(window, row));
        QVERIFY(saletest::enterSaleMode(window));
        // This condition is the reference for later: its text and its 11 rows must both survive
        // the failed attempt.
        window.findChild<QCheckBox *>(QStringLiteral("m_saleNonfiscal"))->setChecked(true);
        QVERIFY(saletest::filterSale(window));
        QCOMPARE(saletest::saleModel(window)->rowCount(), 11);
        window.findChild<QAbstractButton *>(QStringLiteral("m_saleUseValues"))->click();
        window.findChild<QDoubleSpinBox *>(QStringLiteral("m_fromValue"))->setValue(5);
        window.findChild<QDoubleSpinBox *>(QStringLiteral("m_toValue"))->setValue(1);
        // Queued before the click, because the warning appears while the click is being handled.
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Błąd"));
        // Created after the valid filter has finished, so the query of that filter is not counted.
        QSignalSpy finished(saletest::saleModel(window), &MSqlQueryModel::queryFinished);
        window.findChild<QAbstractButton *>(QStringLiteral("m_saleFilter"))->click();
        QCOMPARE(finished.count(), 0);
        // The stored condition is still the one from the first filter, although the values 5 to 1
        // are now ticked in the panel.
        QCOMPARE(window.m_saleWhere, QStringLiteral("sale.volid>0 "));
        QCOMPARE(saletest::saleModel(window)->rowCount(), 11);
        QVERIFY(prompts().records().last().text.contains(
            QStringLiteral("Kwota końcowa zakresu nie może być niższa niż początkowa.")));
    }

    // The help button must open a dialog through the prompt seam. The handler closes it, so no
    // real window waits for a user.
    void helpPage()
    {
        MainWindow window;
        window.setupViews();
        QString title;
        prompts().answerDialog([&title](QDialog &dialog) {
            // Copied while the dialog exists, since the reference is not usable after the click
            // returns. An empty title afterwards means that the handler never ran or that the page
            // has no title.
            title = dialog.windowTitle();
            // Closes the dialog so that the click below can return.
            dialog.reject();
        });
        window.findChild<QAbstractButton *>(QStringLiteral("m_saleQHelp"))->click();
        QVERIFY(!title.isEmpty());
        QCOMPARE(prompts().records().last().kind, R7ScriptedPrompts::Record::Dialog);
    }
};

// Generates main for this class. The moc output has to be included in this source file, because
// the class with Q_OBJECT is defined here.
R7_KELAPP_TEST_MAIN(SaleFilterTest)
#include "tst_salefilter.moc"
