/*
 * Turns a snapshot of the window's state into maps from object name to a flag, without touching a
 * widget. The normal page is worked out in two steps, the actions and then the filter fields; the
 * sale page is worked out in one. Both write through the same small helpers into a fresh
 * PageStates and end with the filter label. No state is kept between calls. The device actions
 * that the sale page switches off are decided again by the normal page, so changing pages needs no
 * memory of what was enabled before.
 */
#include "MainWindowRules.h"

#include "NameTables.h"

#include <initializer_list>

namespace MainWindowRules {

namespace {

// A second insert under the same name replaces the first, so where two calls name one object the
// later call decides. The names must match the form's object names letter by letter, because they
// are the sole link to the widgets.
void set(QMap<QString, bool> &map, std::initializer_list<const char *> names, bool on)
{
    for (const char *name : names)
        map.insert(QLatin1String(name), on);
}

void filterLabel(PageStates &out, const char *label, bool active)
{
    out.filterLabel = QLatin1String(label);
    out.filterLabelText = active ? QStringLiteral("Filtrowanie danych aktywne.")
                                 : QStringLiteral("Filtrowanie danych nieaktywne.");
    out.filterLabelStyle = active ? QStringLiteral("color: darkorange; font-weight: bold;")
                                  : QStringLiteral("color: gray; font-style: italic;");
}

// The conditions get stricter group by group: nothing, a device, a device with fiscal data, then
// journal data with the device open or with documents selected. The three actions on marked lines
// are forced off here, because they need a selection in the sale list, which salePage tests.
void normalActions(const NormalPageInput &in, PageStates &out)
{
    const bool d = in.deviceChosen;
    const bool f = in.fiscalData;
    const bool p = in.journalData;
    // The 64-bit result becomes true for a non-zero value, so bit 24 survives. Storing it in a
    // narrower integer could lose higher bits.
    const bool t = in.deviceFlags & kReducedTicketsFlag;
    // Layout 2 decides visibility, not enabling. The configuration and schedule change reports are
    // in both maps, so they can be shown yet disabled while no device is open.
    const bool v = in.journalLayout == 2;
    set(out.enabled, {"actionOdczytaj_nowe_urz_dzenie", "actionZa_aduj_pami_fiskaln_z_plik_w"}, true);
    set(out.enabled,
        {"actionOdczytaj_ponownie", "actionZmie_ustawienia_komunikacji", "actionZmie_nazw_urz_dzenia",
         "actionUsu_urz_dzenie", "actionEksportuj_dane_urz_dzenia_jako_archiwum", "actionWeryfikuj_podpisy_plik_w",
         "actionRegeneruj_baz_danych_dokument_w_z_archiwum"},
        d);
    set(out.enabled,
        {"menuRaporty_z_pami_ci_fiskalnej", "actionRaport_okresowy_z_pami_ci_fiskalnej",
         "actionRaport_zdarze_z_pami_ci_fiskalnej", "actionRaport_certyfikat_w_z_pami_ci_fiskalnej",
         "actionRaport_dokument_w_sprzeda_y_z_pami_ci_fiskalnej", "actionSumy_kontrolne_w_pami_ci_fiskalnej",
         "actionOdczytaj_numer_fabryczny"},
        d && f);
    set(out.enabled, {"actionRaport_okresowy_ulg_biletowych"}, d && f && t);
    set(out.enabled,
        {"menuWydruki_i_raporty_z_pami_ci_chronionej_bazy_danych", "actionTryb_analizy_sprzeda_y",
         "actionRaport_zdarze_z_pami_ci_chronionej_bazy_danych", "actionRaport_aktualnej_konfiguracji_urz_dzenia",
         "actionRaport_zmian_w_konfiguracji_kasy_z_pami_ci_chronionej_bazy_danych",
         "actionRaport_zmian_harmonogramu_z_pami_ci_chronionej_bazy_danych"},
        d && p && in.deviceOpen);
    set(out.enabled,
        {"actionWydruk_dokument_w_z_pami_ci_chronionej", "actionZestawienie_dokument_w",
         "actionEksport_podpis_w_plik_w"},
        d && p && in.docSelection);
    set(out.enabled,
        {"actionWydruk_zaznaczonych_linii", "actionWydruk_dokument_w_z_zaznaczonymi_liniami",
         "actionPosumowanie_zaznaczonych_linii"},
        false);
    set(out.visible,
        {"menuRaporty_fiskalne_dla_urrz_dze_wirtualnych", "actionRaport_okresowy_wirtualne",
         "actionRaport_zdarzen_wirtualne", "actionRaport_zmian_w_konfiguracji_kasy_z_pami_ci_chronionej_bazy_danych",
         "actionRaport_zmian_harmonogramu_z_pami_ci_chronionej_bazy_danych"},
        v);
}

// Field availability depends on the document type code, with -1 accepted wherever a type-specific
// field is. For code 259, the m_wSyst, m_wTrans and cashier fields open, but the NIP, total and
// payment fields stay off; code 258 opens the payment fields as well.
void normalFilter(const NormalPageInput &in, PageStates &out)
{
    const int c = in.typeCode;
    const bool all = c == -1;
    // Stays false while no documents are loaded, so the number fields are off even if their box is
    // still ticked.
    bool numbersOn = false;
    out.enabled.insert(QStringLiteral("m_filterframe"), in.docLoaded);
    if (in.docLoaded) {
        bool numbers = true;
        bool status = true;
        // Index 0 and an empty combo (-1) skip the table and leave both filters available. From
        // index 1 on, a code missing from the table switches both off.
        if (in.typeIndex >= 1) {
            const NameTables names;
            const auto entry = names.entries().find(c);
            numbers = entry != names.entries().end() && entry->second.numberFilter;
            status = entry != names.entries().end() && entry->second.statusFilter;
        }
        // Entered while documents are loaded. Otherwise the key is absent and the box keeps its
        // own state under the disabled frame.
        out.enabled.insert(QStringLiteral("m_useNumbers"), numbers);
        set(out.enabled, {"m_docStatus", "m_rstStatus"}, status);
        // A field inside a disabled panel counts as disabled.
        numbersOn = numbers;
    }
    const bool invoice = c == 257 || c == 258 || all;
    const bool withNumbers = invoice || c == 259;
    set(out.enabled, {"m_dateFrom", "m_dateTo", "m_rstD"}, in.useDates);
    set(out.enabled, {"m_timeFrom", "m_timeTo", "m_rstT"}, in.useTimes);
    set(out.enabled, {"m_numFrom", "m_numTo", "m_rstN", "m_docNumMainType"}, in.useNumbers && numbersOn);
    set(out.enabled, {"m_payforms", "m_rstPayforms"}, c == 258 || all);
    set(out.enabled, {"m_cashier", "m_rstCashier"}, c >= 256 || all);
    set(out.enabled, {"m_withNip", "m_withTotal", "m_labNumNip"}, invoice);
    set(out.enabled, {"m_nipNab", "m_rstNip"}, invoice && in.withNip);
    set(out.enabled, {"m_totalFrom", "m_totalTo", "m_rstTotal"}, invoice && in.withTotal);
    set(out.enabled, {"m_wSyst", "m_wTrans"}, withNumbers);
    set(out.enabled, {"m_sysNum", "m_rstSys"}, withNumbers && in.withSysnum);
    set(out.enabled, {"m_transactNum", "m_rstTransact"}, withNumbers && in.withTransact);
    filterLabel(out, "m_filterLabel", in.filterActive);
}

} // namespace

// The two steps write different names, so their order doesn't matter. The summary fields keep
// their defaults, with -1 as the icon key.
PageStates normalPage(const NormalPageInput &in)
{
    PageStates out;
    normalActions(in, out);
    normalFilter(in, out);
    return out;
}

// A ticked number or value box counts just while the box itself is enabled, hence the paired
// conditions. Document type index 2 switches the payment fields off. The mode action
// actionTryb_analizy_sprzeda_y is not in the disabled list, so it keeps the state the normal page
// gave it.
PageStates salePage(const SalePageInput &in)
{
    PageStates out;
    out.summaryIcon = in.summaryVisible ? 19 : 20;
    out.summaryLabelStyle = in.summaryVisible
        ? QStringLiteral("font-style: italic; font-size: 8pt; color: darkslateblue;")
        : QStringLiteral("font-style: italic; font-size: 8pt; color: darkslategray;");
    set(out.enabled,
        {"actionOdczytaj_nowe_urz_dzenie", "actionUsu_urz_dzenie", "actionOdczytaj_ponownie",
         "actionZmie_ustawienia_komunikacji", "actionZmie_nazw_urz_dzenia",
         "actionRaport_okresowy_z_pami_ci_fiskalnej", "actionRaport_zdarze_z_pami_ci_fiskalnej",
         "actionRaport_certyfikat_w_z_pami_ci_fiskalnej", "actionRaport_dokument_w_sprzeda_y_z_pami_ci_fiskalnej",
         "actionWydruk_dokument_w_z_pami_ci_chronionej", "actionEksportuj_dane_urz_dzenia_jako_archiwum",
         "actionZa_aduj_pami_fiskaln_z_plik_w", "actionSumy_kontrolne_w_pami_ci_fiskalnej",
         "actionWeryfikuj_podpisy_plik_w", "actionRegeneruj_baz_danych_dokument_w_z_archiwum",
         "actionEksport_podpis_w_plik_w", "actionOdczytaj_numer_fabryczny", "actionZestawienie_dokument_w",
         "actionRaport_zdarze_z_pami_ci_chronionej_bazy_danych", "actionRaport_aktualnej_konfiguracji_urz_dzenia",
         "actionRaport_zmian_w_konfiguracji_kasy_z_pami_ci_chronionej_bazy_danych",
         "actionRaport_zmian_harmonogramu_z_pami_ci_chronionej_bazy_danych", "menuRaporty_z_pami_ci_fiskalnej",
         "menuWydruki_i_raporty_z_pami_ci_chronionej_bazy_danych"},
        false);
    set(out.enabled, {"m_saleDateFrom", "m_saleDateTo", "m_saleRstD"}, in.useDates);
    set(out.enabled, {"m_saleNipNab", "m_saleRstNIP"}, in.withNip);
    set(out.enabled, {"m_saleTimeFrom", "m_saleTimeTo", "m_saleRstT"}, in.useTimes);
    set(out.enabled, {"m_saleNumFrom", "m_saleNumTo", "m_saleRstN", "m_docNumType"},
        in.useNumbers && in.useNumbersEnabled);
    set(out.enabled, {"m_fromValue", "m_toValue", "m_saleRstValue"}, in.useValues && in.useValuesEnabled);
    set(out.enabled, {"m_salePayforms", "m_saleRstPayforms"}, in.saleDocTypeIndex != 2);
    set(out.enabled, {"m_saleDocType", "m_saleRstDocType"}, in.deviceFlags & kSaleDocTypeFlag);
    set(out.enabled,
        {"actionWydruk_zaznaczonych_linii", "actionWydruk_dokument_w_z_zaznaczonymi_liniami",
         "actionPosumowanie_zaznaczonych_linii"},
        in.saleSelection);
    filterLabel(out, "m_saleFiltered", in.filterActive);
    return out;
}

} // namespace MainWindowRules
