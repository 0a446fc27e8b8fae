// The main window's state rules: which actions, menus and filter fields are
// enabled and shown on the normal page and on the sale-analysis page, as a
// table over the pure rules, then applied to the real window.
#include "MainWindow.h"
#include "MainWindowRig.h"
#include "MainWindowRules.h"
#include "R7KelAppTestMain.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QTableWidget>

using MainWindowRules::NormalPageInput;
using MainWindowRules::PageStates;
using MainWindowRules::SalePageInput;

// Tests the page states in two layers. Rows of inputs travel through QTest's data table to
// MainWindowRules::normalPage or salePage, and checkStates compares the returned PageStates with a
// list of short strings; no window is built for that. Two direct tests compare the label and
// summary values of the same result. The last two tests build a MainWindow, call setupViews and
// read the states back from its widgets after a row is selected or a device is opened. The
// metatype declarations let QTest carry both input types as columns, so they stand at global scope
// ahead of the addColumn and QFETCH calls.
Q_DECLARE_METATYPE(NormalPageInput)
Q_DECLARE_METATYPE(SalePageInput)

namespace {

// "name=1" enabled, "name=0" disabled, "name=-" not set, "!name=1" shown.
void checkStates(const PageStates &states, const QStringList &expected)
{
    // QVERIFY2 returns from this helper alone, so the first mismatch ends the list while the
    // calling test carries on. Both callers therefore make this call their last step.
    for (const QString &item : expected) {
        const bool visibility = item.startsWith(QLatin1Char('!'));
        // "!menuX=0" gives visibility true, the name "menuX" after the mark is cut off, and the
        // wanted value "0", looked up in states.visible. Without the mark the whole left part is
        // the name and states.enabled is used.
        const QString name = item.section(QLatin1Char('='), 0, 0).mid(visibility ? 1 : 0);
        const QString want = item.section(QLatin1Char('='), 1);
        const QMap<QString, bool> &map = visibility ? states.visible : states.enabled;
        // Absent is a third result, distinct from false: the rules leave that widget's state
        // alone. It has to be handled before the value comparison, which would take "-" for
        // disabled.
        if (want == QLatin1String("-")) {
            QVERIFY2(!map.contains(name), qPrintable(name));
            continue;
        }
        // QMap::value gives false for a missing key, so without this check an entry the rules
        // never set would pass as "=0".
        QVERIFY2(map.contains(name), qPrintable(name + QStringLiteral(" not set")));
        QVERIFY2(map.value(name) == (want == QLatin1String("1")), qPrintable(item));
    }
}

// Common starting point for the rows: a chosen, open device with both kinds of data and its
// documents loaded. Fields not named here keep their defaults, so a row states just what differs
// from this.
NormalPageInput openDevice()
{
    NormalPageInput in;
    in.deviceChosen = in.fiscalData = in.journalData = in.deviceOpen = in.docLoaded = true;
    return in;
}

// Holds for the normal page with no device chosen. The sale page is different: its first row
// expects actionOdczytaj_nowe_urz_dzenie to be disabled.
const QStringList kAlwaysOn = {QStringLiteral("actionOdczytaj_nowe_urz_dzenie=1"),
                               QStringLiteral("actionZa_aduj_pami_fiskaln_z_plik_w=1")};

} // namespace

class MainWindowRulesTest : public R7GuiTestCase
{
    Q_OBJECT
private slots:
    // QTest runs this before normalPage and calls that once per row. The values streamed into a
    // row must follow the order and types of the columns. Each row stores a copy of its input, so
    // a variable may be changed afterwards and used for the next row.
    void normalPage_data()
    {
        QTest::addColumn<NormalPageInput>("input");
        QTest::addColumn<QStringList>("expected");

        NormalPageInput none;
        QTest::newRow("no device row") << none
            << kAlwaysOn + QStringList {"actionOdczytaj_ponownie=0", "actionUsu_urz_dzenie=0",
                                        "menuRaporty_z_pami_ci_fiskalnej=0", "actionOdczytaj_numer_fabryczny=0",
                                        "menuWydruki_i_raporty_z_pami_ci_chronionej_bazy_danych=0",
                                        "actionTryb_analizy_sprzeda_y=0", "actionWydruk_dokument_w_z_pami_ci_chronionej=0",
                                        "m_filterframe=0", "m_useNumbers=-", "m_docStatus=-",
                                        "!menuRaporty_fiskalne_dla_urrz_dze_wirtualnych=0"};
        // Journal data alone keeps the sale analysis and the rebuild from the archive available,
        // while everything that reads the fiscal memory goes off.
        NormalPageInput noFiscal = openDevice();
        noFiscal.fiscalData = false;
        QTest::newRow("no fiscal data") << noFiscal
            << QStringList {"actionRegeneruj_baz_danych_dokument_w_z_archiwum=1", "menuRaporty_z_pami_ci_fiskalnej=0",
                            "actionRaport_okresowy_z_pami_ci_fiskalnej=0", "actionOdczytaj_numer_fabryczny=0",
                            "actionTryb_analizy_sprzeda_y=1"};
        // The reverse case: fiscal data is there but the device is not open, so the fiscal memory
        // menu stays on and the sale analysis and filter panel go off.
        NormalPageInput closed = openDevice();
        closed.deviceOpen = false;
        closed.docLoaded = false;
        QTest::newRow("journal data not open") << closed
            << QStringList {"actionTryb_analizy_sprzeda_y=0", "actionWydruk_dokument_w_z_pami_ci_chronionej=0",
                            "menuRaporty_z_pami_ci_fiskalnej=1", "m_filterframe=0"};
        // Differs from the row above in docSelection alone. That is enough for the document
        // printout to go from 0 to 1, though the device is still not open; the sale analysis does
        // not follow the selection.
        NormalPageInput selected = closed;
        selected.docSelection = true;
        QTest::newRow("selection without open device") << selected
            << QStringList {"actionTryb_analizy_sprzeda_y=0", "actionWydruk_dokument_w_z_pami_ci_chronionej=1",
                            "actionZestawienie_dokument_w=1", "actionEksport_podpis_w_plik_w=1"};
        NormalPageInput open = openDevice();
        QTest::newRow("open, nothing selected") << open
            << QStringList {"actionTryb_analizy_sprzeda_y=1", "actionRaport_aktualnej_konfiguracji_urz_dzenia=1",
                            "actionWydruk_dokument_w_z_pami_ci_chronionej=0", "actionWydruk_zaznaczonych_linii=0",
                            "actionPosumowanie_zaznaczonych_linii=0", "actionRaport_okresowy_ulg_biletowych=0",
                            "m_filterframe=1", "!actionRaport_zmian_harmonogramu_z_pami_ci_chronionej_bazy_danych=0",
                            "!actionRaport_okresowy_wirtualne=0"};
        // The ticket report needs both the device flag and fiscal data: the first row has both and
        // expects 1, the second drops fiscalData and expects 0.
        NormalPageInput tickets = openDevice();
        tickets.deviceFlags = MainWindowRules::kReducedTicketsFlag;
        QTest::newRow("reduced tickets (T)") << tickets << QStringList {"actionRaport_okresowy_ulg_biletowych=1"};
        tickets.fiscalData = false;
        QTest::newRow("T without fiscal data") << tickets << QStringList {"actionRaport_okresowy_ulg_biletowych=0"};
        NormalPageInput virtualDevice = openDevice();
        virtualDevice.journalLayout = 2;
        QTest::newRow("virtual device") << virtualDevice
            << QStringList {"!menuRaporty_fiskalne_dla_urrz_dze_wirtualnych=1", "!actionRaport_zdarzen_wirtualne=1",
                            "!actionRaport_zmian_w_konfiguracji_kasy_z_pami_ci_chronionej_bazy_danych=1"};

        // The check boxes are offered, but none is ticked in the input, so the value fields that
        // belong to them stay disabled.
        NormalPageInput all = openDevice();
        QTest::newRow("type all (-1)") << all
            << QStringList {"m_useNumbers=1", "m_docStatus=1", "m_rstStatus=1", "m_payforms=1", "m_cashier=1",
                            "m_withNip=1", "m_withTotal=1", "m_labNumNip=1", "m_wSyst=1", "m_wTrans=1",
                            "m_nipNab=0", "m_totalFrom=0", "m_sysNum=0", "m_numFrom=0", "m_dateFrom=0"};
        // Base for the typed rows below. withTransact is left unset, so m_transactNum is 0 beside
        // m_sysNum at 1: each value field follows its own box.
        NormalPageInput invoice = openDevice();
        invoice.typeIndex = 5;
        invoice.typeCode = 257;
        invoice.withNip = invoice.withTotal = invoice.withSysnum = invoice.useNumbers = true;
        QTest::newRow("invoice 257") << invoice
            << QStringList {"m_payforms=0", "m_rstPayforms=0", "m_withNip=1", "m_nipNab=1", "m_rstNip=1",
                            "m_totalFrom=1", "m_rstTotal=1", "m_sysNum=1", "m_transactNum=0", "m_cashier=1",
                            "m_useNumbers=1", "m_numFrom=1", "m_docNumMainType=1"};
        NormalPageInput receipt = invoice;
        receipt.typeCode = 258;
        QTest::newRow("receipt 258") << receipt << QStringList {"m_payforms=1", "m_nipNab=1"};
        // withNip and withTotal are still true from the invoice, yet m_nipNab and m_totalFrom are
        // expected at 0. A document type that rules a filter out wins over its ticked box.
        NormalPageInput printout = invoice;
        printout.typeCode = 259;
        printout.withTransact = true;
        QTest::newRow("non-fiscal 259") << printout
            << QStringList {"m_withNip=0", "m_nipNab=0", "m_withTotal=0", "m_totalFrom=0", "m_payforms=0",
                            "m_wSyst=1", "m_sysNum=1", "m_wTrans=1", "m_transactNum=1", "m_rstTransact=1"};
        NormalPageInput daily = invoice;
        daily.typeCode = 256;
        QTest::newRow("daily report 256") << daily
            << QStringList {"m_withNip=0", "m_nipNab=0", "m_wSyst=0", "m_cashier=1", "m_payforms=0"};
        // useNumbers is inherited as true, but for this type the box itself is disabled and the
        // number fields go with it.
        NormalPageInput event = invoice;
        event.typeCode = 2;
        QTest::newRow("event 2: no numbers, no status") << event
            << QStringList {"m_useNumbers=0", "m_numFrom=0", "m_docNumMainType=0", "m_docStatus=0",
                            "m_cashier=0"};
        // With documents not loaded, the number and status boxes must be absent from the result,
        // not false, while m_nipNab is still worked out from type and box.
        NormalPageInput notLoaded = invoice;
        notLoaded.docLoaded = false;
        QTest::newRow("panel disabled keeps type fields") << notLoaded
            << QStringList {"m_filterframe=0", "m_useNumbers=-", "m_docStatus=-", "m_numFrom=0", "m_nipNab=1"};
    }

    void normalPage()
    {
        QFETCH(NormalPageInput, input);
        QFETCH(QStringList, expected);
        checkStates(MainWindowRules::normalPage(input), expected);
    }

    // Both results come from one input that differs in filterActive alone, so text and style must
    // change together with that flag.
    void filterLabel()
    {
        NormalPageInput in = openDevice();
        PageStates off = MainWindowRules::normalPage(in);
        QCOMPARE(off.filterLabelText, QStringLiteral("Filtrowanie danych nieaktywne."));
        QCOMPARE(off.filterLabelStyle, QStringLiteral("color: gray; font-style: italic;"));
        in.filterActive = true;
        PageStates on = MainWindowRules::normalPage(in);
        QCOMPARE(on.filterLabelText, QStringLiteral("Filtrowanie danych aktywne."));
        QCOMPARE(on.filterLabelStyle, QStringLiteral("color: darkorange; font-weight: bold;"));
    }

    void salePage_data()
    {
        QTest::addColumn<SalePageInput>("input");
        QTest::addColumn<QStringList>("expected");
        // The default input. The three "-" entries require the sale rules to leave those actions
        // out of their result, so applying it cannot switch them off.
        SalePageInput plain;
        QTest::newRow("nothing") << plain
            << QStringList {"actionOdczytaj_nowe_urz_dzenie=0", "menuRaporty_z_pami_ci_fiskalnej=0",
                            "actionImportuj_dane_z_achiwum=-", "actionTryb_analizy_sprzeda_y=-", "actionUstawienia=-",
                            "m_saleDateFrom=0", "m_salePayforms=1", "m_saleDocType=0",
                            "actionWydruk_zaznaczonych_linii=0"};
        SalePageInput busy;
        busy.saleSelection = busy.useDates = busy.useNumbers = busy.withNip = true;
        busy.deviceFlags = MainWindowRules::kSaleDocTypeFlag;
        busy.saleDocTypeIndex = 2;
        QTest::newRow("selection, flag 0x1000, Faktura") << busy
            << QStringList {"m_saleDateFrom=1", "m_saleNumFrom=1", "m_docNumType=1", "m_saleNipNab=1",
                            "m_salePayforms=0", "m_saleRstPayforms=0", "m_saleDocType=1", "m_saleRstDocType=1",
                            "actionPosumowanie_zaznaczonych_linii=1"};
        // useNumbers is still true here. m_saleNumFrom falls from 1 in the previous row to 0
        // because a ticked box counts only while the box itself is enabled.
        busy.useNumbersEnabled = false;
        QTest::newRow("numbers checked but disabled") << busy << QStringList {"m_saleNumFrom=0"};
    }

    void salePage()
    {
        QFETCH(SalePageInput, input);
        QFETCH(QStringList, expected);
        checkStates(MainWindowRules::salePage(input), expected);
    }

    // The icon number follows summaryVisible: 20 while the strip is hidden, as in the default
    // input, and 19 once it is shown.
    void summaryStrip()
    {
        SalePageInput in;
        QCOMPARE(MainWindowRules::salePage(in).summaryIcon, 20);
        in.summaryVisible = true;
        const PageStates shown = MainWindowRules::salePage(in);
        QCOMPARE(shown.summaryIcon, 19);
        QCOMPARE(shown.summaryLabelStyle, QStringLiteral("font-style: italic; font-size: 8pt; color: darkslateblue;"));
    }

    // Applying the rules reaches the real actions, menus and fields.
    void appliedToTheWindow()
    {
        MainWindow window;
        window.setupViews();
        auto *devices = window.findChild<QTableWidget *>(QStringLiteral("m_devices"));
        // Both lookups give null for an unknown object name and the results are used unchecked, so
        // renaming an action or menu in the window would crash this test instead of failing it.
        auto action = [&](const char *name) { return window.findChild<QAction *>(QLatin1String(name)); };
        auto menu = [&](const char *name) { return window.findChild<QMenu *>(QLatin1String(name)); };
        window.refreshState();
        QVERIFY(action("actionOdczytaj_nowe_urz_dzenie")->isEnabled());
        QVERIFY(action("actionImportuj_dane_z_achiwum")->isEnabled());
        QVERIFY(action("actionUstawienia")->isEnabled());
        QVERIFY(!action("actionOdczytaj_ponownie")->isEnabled());
        QVERIFY(!menu("menuRaporty_z_pami_ci_fiskalnej")->isEnabled());
        // The menu and the action that stands for it in its parent are separate objects; the entry
        // a user sees is the action, so both are checked.
        QVERIFY(!menu("menuRaporty_z_pami_ci_fiskalnej")->menuAction()->isEnabled());
        // A QMenu widget is not visible until it pops up, so whether its entry is shown can be
        // read from menuAction() alone.
        QVERIFY(!menu("menuRaporty_fiskalne_dla_urrz_dze_wirtualnych")->menuAction()->isVisible());
        QVERIFY(!window.findChild<QWidget *>(QStringLiteral("m_filterframe"))->isEnabled());

        mwtest::DeviceRow row;
        row.uniq = QStringLiteral("ABC1234567");
        // The folder does not exist, so this row has neither fiscal nor journal data to offer:
        // reading the device again becomes possible, the sale analysis does not.
        row.folder = environment().root() + QStringLiteral("/no-such-device");
        row.fiscalData = false;
        mwtest::addDeviceRow(devices, row);
        // No refreshState follows, so the checks below also prove that selecting a row updates the
        // states by itself, before selectRow returns.
        devices->selectRow(0);
        QVERIFY(action("actionOdczytaj_ponownie")->isEnabled());
        QVERIFY(!action("actionOdczytaj_numer_fabryczny")->isEnabled());
        QVERIFY(!action("actionTryb_analizy_sprzeda_y")->isEnabled());
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("m_filterLabel"))->text(),
                 QStringLiteral("Filtrowanie danych nieaktywne."));
    }

    // "Wyczyść wszystkie" unchecks boxes whose own slot reacts to clicks
    // only; the fields still follow their boxes.
    void resetAllLeavesFieldsRight()
    {
        // Declared ahead of the window so that it is destroyed after it: the directory is removed
        // only when the window using its files is gone.
        QTemporaryDir folder;
        QVERIFY(mwtest::writeSmallFixture(folder.path()));
        MainWindow window;
        window.setupViews();
        mwtest::DeviceRow row;
        row.uniq = QStringLiteral("ABC1234567");
        row.folder = folder.path();
        row.type = mwtest::deviceType("layout1");
        // A device must really be open here, because isEnabled() on a field is false while the
        // panel around it is disabled, and the check after the first click would fail.
        QVERIFY(mwtest::openDevice(window, row));
        auto *withNip = window.findChild<QCheckBox *>(QStringLiteral("m_withNip"));
        auto *nip = window.findChild<QWidget *>(QStringLiteral("m_nipNab"));
        // click() emits clicked() as a user's click does; setChecked() would emit only toggled()
        // and not reach a slot that listens for clicks.
        withNip->click();
        QVERIFY(withNip->isChecked());
        QVERIFY(nip->isEnabled());
        // The box is now unticked from code, without a click of its own, so the field can go off
        // only if the reset brings the states up to date as well.
        window.findChild<QAbstractButton *>(QStringLiteral("m_rstTAll"))->click();
        QVERIFY(!withNip->isChecked());
        QVERIFY(!nip->isEnabled());
    }
};

R7_KELAPP_TEST_MAIN(MainWindowRulesTest)
#include "tst_mainwindowrules.moc"
