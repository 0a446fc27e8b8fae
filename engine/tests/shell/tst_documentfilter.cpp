// The documents filter: the panel's fields as bound conditions, description
// lines and warnings; the panel's reset buttons; the type list per journal
// layout.
#include "DocItemlistModel.h"
#include "DocumentFilter.h"
#include "MainWindow.h"
#include "MainWindowRig.h"
#include "R7KelAppTestMain.h"
#include "R7ScriptedPrompts.h"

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

// Checks the documents filter at two levels. A table of field sets goes straight to
// DocumentFilter::build, and each row fixes the exact SQL text, bound values, description lines
// and warning that must come back. The other tests open a small device in a MainWindow, drive the
// panel's widgets by object name, and then read the widgets, the model or the window's stored
// condition. There setupViews() runs before a child is looked up, and the device is open before
// its types and ranges are checked. The metatype declaration lets a whole field set travel as one
// table column.
Q_DECLARE_METATYPE(DocumentFilterFields)

namespace {

using Binds = QMap<QString, QVariant>;

// Sets only the three type fields; everything else keeps its default, so a row built from this
// alone expects a type condition and nothing more.
DocumentFilterFields typed(int index, int code, const QString &text)
{
    DocumentFilterFields f;
    f.typeIndex = index;
    f.typeCode = code;
    f.typeText = text;
    return f;
}

} // namespace

class DocumentFilterTest : public R7GuiTestCase
{
    Q_OBJECT
private slots:
    // One field set is changed step by step and copied into each row, so a row inherits what
    // earlier rows switched on until f is assigned afresh. Check what is still set before
    // inserting or moving a row.
    void build_data()
    {
        QTest::addColumn<DocumentFilterFields>("fields");
        QTest::addColumn<QString>("where");
        QTest::addColumn<Binds>("binds");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("warning");

        QTest::newRow("nothing") << DocumentFilterFields() << QString() << Binds() << QStringList() << QString();

        DocumentFilterFields f;
        // Equal dates are a valid range. The upper bound is 23:59:59 of the end date, so the one
        // day runs from 00:00:00 to its last second instead of being an empty interval.
        f.useDates = true;
        f.dateFrom = f.dateTo = QDate(2024, 3, 1);
        QTest::newRow("one day")
            << f << QStringLiteral("datetime(docdate) BETWEEN datetime(:dfrom) AND datetime(:dto) ")
            << Binds {{":dfrom", QDateTime(QDate(2024, 3, 1), QTime(0, 0))},
                      {":dto", QDateTime(QDate(2024, 3, 1), QTime(23, 59, 59, 0))}}
            << QStringList {"Zakres dat: 2024-03-01 do 2024-03-01"} << QString();
        // 29 February 2024 is one day before the start date still held in f. A warning comes with
        // an empty condition, no binds and no lines.
        f.dateTo = QDate(2024, 2, 29);
        QTest::newRow("dates reversed") << f << QString() << Binds() << QStringList()
                                        << QStringLiteral("Data końcowa okresu nie może być wcześniejsza niż początkowa.");

        f = DocumentFilterFields();
        // The end, 06:30, lies before the start, 22:00, so the range splits in two: 22:00:00 to
        // 23:59:59, or 00:00:00 to 06:30:59. The bound end gains 59 seconds to take in the whole
        // last minute, while the description still says 06:30:00.
        f.useTimes = true;
        f.timeFrom = QTime(22, 0);
        f.timeTo = QTime(6, 30);
        QTest::newRow("time wraps midnight")
            << f
            << QStringLiteral("((time(docdate) BETWEEN time(:tfrom) AND time('23:59:59')) OR (time(docdate) BETWEEN "
                              "time('00:00:00') AND time(:tto))) ")
            << Binds {{":tfrom", "22:00:00"}, {":tto", "06:30:59"}} << QStringList {"Zakres czasu: 22:00:00 do 06:30:00"}
            << QString();
        // useTimes is still on from the row above. With 08:15 before 09:45 no split is needed and
        // one BETWEEN is enough.
        f.timeFrom = QTime(8, 15);
        f.timeTo = QTime(9, 45);
        QTest::newRow("time range") << f << QStringLiteral("time(docdate) BETWEEN time(:tfrom) AND time(:tto) ")
                                    << Binds {{":tfrom", "08:15:00"}, {":tto", "09:45:59"}}
                                    << QStringList {"Zakres czasu: 08:15:00 do 09:45:00"} << QString();

        // With dateAndTime the four fields form a single interval, from 1 March 12:00 to 2 March
        // 08:00:59.999. The end time being earlier than the start time is no wrap here, because
        // the dates differ. The description line names the dates only.
        f.useDates = f.dateAndTime = true;
        f.dateFrom = QDate(2024, 3, 1);
        f.dateTo = QDate(2024, 3, 2);
        f.timeFrom = QTime(12, 0);
        f.timeTo = QTime(8, 0);
        QTest::newRow("joined date and time")
            << f << QStringLiteral("datetime(docdate) BETWEEN datetime(:dfrom) AND datetime(:dto) ")
            << Binds {{":dfrom", QDateTime(QDate(2024, 3, 1), QTime(12, 0, 0, 0))},
                      {":dto", QDateTime(QDate(2024, 3, 2), QTime(8, 0, 59, 999))}}
            << QStringList {"Zakres daty i czasu: 2024-03-01 do 2024-03-02"} << QString();
        // Now the interval would run from 2 March 12:00 back to 1 March 08:00, which gives the
        // joined warning instead of the one for dates alone.
        std::swap(f.dateFrom, f.dateTo);
        QTest::newRow("joined reversed")
            << f << QString() << Binds() << QStringList()
            << QStringLiteral("Data i czask końcowe okresu nie mogą być wcześniejsza niż początkowe.");

        f = DocumentFilterFields();
        // Index 2 turns into a bound true on the cancelled column, and the description carries the
        // status name.
        f.statusIndex = 2;
        QTest::newRow("cancelled") << f << QStringLiteral("cancelled=:docstate ") << Binds {{":docstate", true}}
                                   << QStringList {"Status dokumentów: Anulowane"} << QString();
        // A chosen status counts only while its field is enabled; index 1 with the field disabled
        // leaves no trace in the result.
        f.statusIndex = 1;
        f.statusEnabled = false;
        QTest::newRow("status disabled") << f << QString() << Binds() << QStringList() << QString();

        f = DocumentFilterFields();
        f.useNumbers = true;
        // Kind 2 accepts a match in either number column. The same limits are bound twice under
        // different names, :nfrom and :nfrom1, so each placeholder in the statement has its own
        // value.
        f.numberKind = 2;
        f.numberFrom = 10;
        f.numberTo = 50;
        QTest::newRow("either number")
            << f << QStringLiteral("((docnumber BETWEEN :nfrom AND :nto) OR (fiscalnumber BETWEEN :nfrom1 AND :nto1))")
            << Binds {{":nfrom", 10}, {":nto", 50}, {":nfrom1", 10}, {":nto1", 50}}
            << QStringList {"Zakres numerów: 10 do 50"} << QString();
        // The limits 10 and 50 are still in f; only the column changes, and the second pair of
        // binds goes away.
        f.numberKind = 1;
        QTest::newRow("fiscal numbers") << f << QStringLiteral("fiscalnumber BETWEEN :nfrom AND :nto ")
                                        << Binds {{":nfrom", 10}, {":nto", 50}} << QStringList {"Zakres numerów: 10 do 50"}
                                        << QString();
        f.numberFrom = 50;
        f.numberTo = 10;
        QTest::newRow("numbers reversed") << f << QString() << Binds() << QStringList()
                                          << QStringLiteral("Numer końcowy nie może być mniejszy niż początkowy.");

        // Code 513 is a group: it is written out as a list of the document types it covers. Type
        // codes go into the text as numbers, so nothing is bound for them.
        QTest::newRow("group") << typed(1, 513, QStringLiteral("Dokumenty fiskalne"))
                               << QStringLiteral("(documents.doctype IN (1,256,257,258,260)) ") << Binds()
                               << QStringList {"Rodzaj dokumentu: Dokumenty fiskalne"} << QString();
        QTest::newRow("single type") << typed(3, 258, QStringLiteral("Paragon"))
                                     << QStringLiteral("(documents.doctype=258) ") << Binds()
                                     << QStringList {"Rodzaj dokumentu: Paragon"} << QString();

        // Both conditions are switched on, yet for type 256 neither the SQL nor the description
        // lines may mention them.
        f = typed(2, 256, QStringLiteral("Raport dobowy"));
        f.withNip = f.withTotal = true;
        QTest::newRow("daily report drops nip and total")
            << f << QStringLiteral("(documents.doctype=256) ") << Binds() << QStringList {"Rodzaj dokumentu: Raport dobowy"}
            << QString();
        // Type 259 also drops the nip and total conditions but keeps the other two. The
        // transaction text is trimmed before binding, so "  T-7 " becomes "T-7". Each condition
        // ends in a space and is joined by " AND ", which is why the expected text has double
        // spaces.
        f = typed(4, 259, QStringLiteral("Dokument niefiskalny"));
        f.withNip = f.withTotal = f.withSysnum = f.withTransact = true;
        f.transact = QStringLiteral("  T-7 ");
        QTest::newRow("259 keeps system and transaction numbers")
            << f
            << QStringLiteral("(documents.doctype=259)  AND (documents.sysnum IS NOT NULL)  AND "
                              "instr(documents.transactno,:trnum) ")
            << Binds {{":trnum", "T-7"}}
            << QStringList {"Rodzaj dokumentu: Dokument niefiskalny", "Z nr systemowym",
                            "Z nr transakcji. zawierającym: T-7"}
            << QString();

        f = DocumentFilterFields();
        f.withNip = true;
        f.nip = QStringLiteral(" 526 ");
        f.withTotal = true;
        // Totals are bound as whole hundredths, and 0.29 is a value that shows rounding: 0.29 *
        // 100 in a double is slightly below 29, so cutting off the fraction would bind 28.
        f.totalFrom = f.totalTo = 0.29;
        f.cashier = QStringLiteral("Łucja");
        QTest::newRow("nip, total, cashier")
            << f
            << QStringLiteral("instr(documents.nip,:nip)  AND documents.totalvalue BETWEEN :tvfrom AND :tvto  AND "
                              "instr(documents.cashier,:cash) ")
            << Binds {{":nip", "526"}, {":tvfrom", qint64(29)}, {":tvto", qint64(29)}, {":cash", "Łucja"}}
            << QStringList {"Z NIP-em zawierającym: 526", "Z kwotą pomiędzy: 0.29 i 0.29 ", "Z kasjerem zawierającym: Łucja"}
            << QString();
        // Lower limit 5 against upper 4.99. The nip and cashier are still set and valid, but one
        // bad range empties the whole result, not just its own condition.
        f.totalFrom = 5;
        f.totalTo = 4.99;
        QTest::newRow("total reversed") << f << QString() << Binds() << QStringList()
                                        << QStringLiteral("Kwota górna zakresu nie może być niższa niż dolna.");
        // Without a number typed, the nip box asks only that a nip is present. The cashier text is
        // ignored because its field is disabled.
        f = DocumentFilterFields();
        f.withNip = true;
        f.cashierEnabled = false;
        f.cashier = QStringLiteral("x");
        QTest::newRow("nip present, cashier disabled") << f << QStringLiteral("(documents.nip IS NOT NULL) ") << Binds()
                                                       << QStringList {"Z NIP-em nabywcy"} << QString();
    }

    void build()
    {
        QFETCH(DocumentFilterFields, fields);
        QFETCH(QString, where);
        QFETCH(Binds, binds);
        QFETCH(QStringList, lines);
        QFETCH(QString, warning);
        // The type, its lines and the ranges all come from the fields here; the other three
        // arguments stay empty or zero in every row.
        const DocumentFilterResult result = DocumentFilter::build(fields, {}, {}, 0);
        // The strings are compared exactly, trailing spaces included, so a change of spacing in
        // the builder shows up as a failure here.
        QCOMPARE(result.warning, warning);
        QCOMPARE(result.where, where);
        QCOMPARE(result.binds, binds);
        QCOMPARE(result.lines, lines);
    }

    void typeListPerLayout_data()
    {
        // The two flags say whether codes 257 and 26 are offered as entries: layouts 0 and 1 list
        // 257 but not 26, layout 2 the reverse.
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("invoice");
        QTest::addColumn<bool>("blockade");
        QTest::newRow("layout 0") << QStringLiteral("layout0") << true << false;
        QTest::newRow("layout 1") << QStringLiteral("layout1") << true << false;
        QTest::newRow("layout 2") << QStringLiteral("layout2") << false << true;
    }

    void typeListPerLayout()
    {
        QFETCH(QString, type);
        QFETCH(bool, invoice);
        QFETCH(bool, blockade);
        QTemporaryDir dir;
        QVERIFY(mwtest::writeSmallFixture(dir.path()));
        MainWindow window;
        window.setupViews();
        auto *types = window.findChild<QComboBox *>(QStringLiteral("m_docType"));
        mwtest::DeviceRow row;
        row.uniq = QStringLiteral("TYP0000001");
        row.folder = dir.path();
        row.type = mwtest::deviceType(type.toLatin1().constData());
        // The layout comes from the device row, so the list is checked only once that device is
        // open.
        QVERIFY(mwtest::openDevice(window, row));
        QCOMPARE(types->itemText(0), QStringLiteral("--- Wszystkie ---"));
        // The first entry means no type restriction and carries -1, a value distinct from the type
        // codes looked up below.
        QCOMPARE(types->itemData(0).toInt(), -1);
        QCOMPARE(types->findData(257u) >= 0, invoice);
        QCOMPARE(types->findData(26u) >= 0, blockade);
        // 260 is no entry of its own in these layouts, although the group condition in
        // build_data() covers it.
        QCOMPARE(types->findData(260u), -1);
        // Starts at 2 so that the fixed first entry stays out of the order check; the first pair
        // compared is entries 1 and 2.
        for (int i = 2; i < types->count(); ++i)
            QVERIFY(types->itemText(i - 1) <= types->itemText(i));
        // Kept across a refill when the type is still offered.
        types->setCurrentIndex(types->findData(258u));
        // True keeps the current type, found again by its code; false goes back to the first
        // entry.
        window.fillDocTypes(true);
        QCOMPARE(types->currentData().toInt(), 258);
        window.fillDocTypes(false);
        QCOMPARE(types->currentIndex(), 0);
    }

    void resets()
    {
        QTemporaryDir dir;
        QVERIFY(mwtest::writeSmallFixture(dir.path()));
        MainWindow window;
        window.setupViews();
        mwtest::DeviceRow row;
        row.uniq = QStringLiteral("RST0000001");
        row.folder = dir.path();
        row.type = mwtest::deviceType("layout1");
        QVERIFY(mwtest::openDevice(window, row));
        // Both helpers cast without a check, so a name must exist in the window and belong to a
        // widget of the type it is cast to.
        auto child = [&](const char *name) { return window.findChild<QWidget *>(QLatin1String(name)); };
        auto click = [&](const char *name) { static_cast<QAbstractButton *>(child(name))->click(); };
        auto *from = static_cast<QDateEdit *>(child("m_dateFrom"));
        auto *to = static_cast<QDateEdit *>(child("m_dateTo"));
        auto *total = static_cast<QDoubleSpinBox *>(child("m_totalTo"));
        auto *numTo = static_cast<QSpinBox *>(child("m_numTo"));
        static_cast<QCheckBox *>(child("m_useDates"))->setChecked(true);
        static_cast<QCheckBox *>(child("m_withTotal"))->setChecked(true);
        static_cast<QCheckBox *>(child("m_useNumbers"))->setChecked(true);
        // These values lie inside the device's ranges and differ from the limits, so each check
        // after a reset can tell that the button really moved them.
        from->setDate(QDate(2024, 3, 2));
        to->setDate(QDate(2024, 3, 3));
        total->setValue(10);
        numTo->setValue(5);
        static_cast<QLineEdit *>(child("m_cashier"))->setText(QStringLiteral("Jan"));
        click("m_rstD");
        // Reset dates are the limits for the opened device, not fixed defaults; the total and the
        // number below go back to an upper limit in the same way.
        QCOMPARE(from->date(), QDate(2024, 2, 28));
        QCOMPARE(to->date(), QDate(2024, 3, 4));
        click("m_rstTotal");
        QCOMPARE(total->value(), 450.0);
        click("m_rstN");
        QCOMPARE(numTo->value(), 17);
        click("m_rstCashier");
        QVERIFY(static_cast<QLineEdit *>(child("m_cashier"))->text().isEmpty());
        static_cast<QTimeEdit *>(child("m_timeTo"))->setTime(QTime(1, 0));
        click("m_rstTAll");
        // The edit works to the minute, so the end of the day is 23:59; the filter adds the 59
        // seconds itself.
        QCOMPARE(static_cast<QTimeEdit *>(child("m_timeTo"))->time(), QTime(23, 59));
        // After the clicks above the box is off again, and edits whose box is off are disabled, so
        // they cannot be changed without effect.
        QVERIFY(!static_cast<QCheckBox *>(child("m_useDates"))->isChecked());
        QVERIFY(!child("m_dateFrom")->isEnabled());
        QVERIFY(!child("m_totalFrom")->isEnabled());
    }

    // Filtering runs the query; a range error shows the box and changes nothing.
    void filterRunsOrWarns()
    {
        QTemporaryDir dir;
        QVERIFY(mwtest::writeSmallFixture(dir.path()));
        MainWindow window;
        window.setupViews();
        mwtest::DeviceRow row;
        row.uniq = QStringLiteral("FLT0000001");
        row.folder = dir.path();
        row.type = mwtest::deviceType("layout1");
        QVERIFY(mwtest::openDevice(window, row));
        DocItemlistModel *model = mwtest::documentsModel(window);
        auto *cashier = window.findChild<QLineEdit *>(QStringLiteral("m_cashier"));
        cashier->setText(QStringLiteral("Łucja"));
        // Created before the first click, so its count covers that query and can serve as the
        // baseline for the refused one.
        QSignalSpy finished(model, &MSqlQueryModel::queryFinished);
        window.findChild<QToolButton *>(QStringLiteral("m_filter"))->click();
        // The query delivers its rows later, so the row count means something only after this
        // wait.
        QVERIFY(mwtest::waitForDocuments(window));
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(window.m_docFilterLines, QStringList {QStringLiteral("Z kasjerem zawierającym: Łucja")});
        saveArtefact(&window, QStringLiteral("filtered"));

        auto *useNumbers = window.findChild<QCheckBox *>(QStringLiteral("m_useNumbers"));
        useNumbers->setChecked(true);
        window.findChild<QSpinBox *>(QStringLiteral("m_numFrom"))->setValue(10);
        window.findChild<QSpinBox *>(QStringLiteral("m_numTo"))->setValue(5);
        // The answer has to be queued before the click, because the message box holds up the click
        // until it is answered.
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Błąd"));
        const int before = finished.count();
        window.findChild<QToolButton *>(QStringLiteral("m_filter"))->click();
        QCOMPARE(finished.count(), before);
        // The condition is still the cashier's from the first click: the refused range neither
        // replaced it nor was added to it, and the two rows found then stay in the list.
        QCOMPARE(window.m_docWhere, QStringLiteral("instr(documents.cashier,:cash) "));
        QCOMPARE(model->rowCount(), 2);
        const R7ScriptedPrompts::Record shown = prompts().records().last();
        QVERIFY(shown.text.contains(QStringLiteral("Numer końcowy nie może być mniejszy niż początkowy.")));
    }
};

// The moc file is included at the end because a Q_OBJECT class defined in a .cpp file needs its
// generated code in the same translation unit.
R7_KELAPP_TEST_MAIN(DocumentFilterTest)
#include "tst_documentfilter.moc"
