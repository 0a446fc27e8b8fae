/*
 * Turns numeric codes into Polish names by searching tables that the constructor fills once and
 * the look-ups only read. Type look-ups ask layout2Override() first, then the entry map, and fall
 * back to entry 0 for an unknown code. Payment forms and extra-line labels are keyed by their
 * position in the constant arrays, while usage and ownership types come straight from switches.
 */
#include "NameTables.h"

#include <R7fm.h>

#include <array>

namespace {

// Layout-2 devices report event 26 under this name, whatever the event table says.
const QString &recordingBlockedName()
{
    // Built once, on the first call, and kept until the program ends, so layout2Override() may
    // hand out a pointer to it.
    static const QString name = QStringLiteral("Blokada prowadzenia ewidencji");
    return name;
}

constexpr int kRecordingBlockedCode = 26;

// The index is the form code, so the order is fixed. The constructor takes its loop bound from
// this array and reads both with it, so the two need the same length; they differ at 7 and 9.
const std::array<const char *, 10> kPaymentFormsFirst = {
    "GOTÓWKA", "WALUTA", "KARTA", "CZEK", "BON", "KREDYT", "INNA", "KARTA", "PRZELEW", "MOBILNA",
};
// Form 9 reads "GOTÓWKA" in the second set: that is what such devices print.
const std::array<const char *, 10> kPaymentFormsSecond = {
    "GOTÓWKA", "WALUTA", "KARTA", "CZEK", "BON", "KREDYT", "INNA", "VOUCHER", "PRZELEW", "GOTÓWKA",
};

// The position is the key: "Nr transakcji:" is 0 and "Ad." is 40. The blank items hold their
// places, so that "Ilość sprzedanych towarów:" stays at 26.
const std::array<const char *, 43> kExtraLineLabels = {
    "Nr transakcji:", "Punkty:", "Suma punktów:", "Nr rejestracyjny:", "Nazwisko:", "Karta:", "Numer karty:",
    "Ważna do:", "Kasjer:", "Nazw. kasjera:", "Zaliczka:", "Waluta:", "Przelicznik:", "Nr zamówienia:",
    "Nr pracownika:", "Nazw. pracownika:", "Konto przed tr.:", "Przyznano:", "Wykorzystano:", "Konto po trans.:",
    "Klient stały:", "Voucher:", "Wartość Voucher:", "Zapłata Voucher:", "", "", "Ilość sprzedanych towarów:",
    "Numer pracownika:", "Numer klienta:", "Udzielono łącznie rabatów:", "Numer:", "Kod:", "Nazwa:", "Opis:",
    "Liczba:", "Klient:", "Kwota:", "Promocja:", "Info:", "Do faktury:", "Ad.", "", "",
};

} // namespace

NameTables::NameTables()
{
    // Entry 0 must exist: typeName() and displayName() read it with at() for an unknown code, and
    // at() throws when the key is absent.
    addEntry(0, QStringLiteral("Nieznany"), false, false);
    m_entries[0].label = QStringLiteral("Nieznany");

    std::set<int> allEvents;
    const int maxEvent = R7fm::getMaxEventId();
    for (int code = 1; code <= maxEvent; ++code) {
        addEntry(code, R7fm::getEventName(code), false, code == 1);
        allEvents.insert(code);
    }
    // Added after the loop, so these names win if the event table reaches their codes.
    addEntry(100, QStringLiteral("Konfiguracja QRCode"), false, false);
    addEntry(103, QStringLiteral("Zmiana harmonogramu przekazu danych"), false, false);
    addEntry(143, QStringLiteral("Wymiana/wysłanie certyfikatów"), false, false);
    allEvents.insert({ 100, 103, 143 });

    addEntry(256, QStringLiteral("Raport dobowy"), false, true);
    addEntry(257, QStringLiteral("Faktura"), true, true);
    addEntry(258, QStringLiteral("Paragon"), true, true);
    addEntry(259, QStringLiteral("Dokument niefiskalny"), true, true);
    addEntry(260, QStringLiteral("Raport fiskalny"), false, true);
    addEntry(261, QStringLiteral("Dane nagłówka"), false, false);
    addEntry(262, QStringLiteral("Dane grafiki"), false, false);

    // Groups name their members: 513 takes event 1 and four document types, leaving out 259. 512
    // gets a copy of allEvents, so the set has to be complete by this point.
    addEntry(513, QStringLiteral("Dokumenty fiskalne"), true, true, { 1, 256, 257, 258, 260 });
    addEntry(512, QStringLiteral("Wszystkie zdarzenia"), false, false, allEvents);

    for (int form = 0; form < int(kPaymentFormsFirst.size()); ++form) {
        m_paymentForms[0][form] = QString::fromUtf8(kPaymentFormsFirst[size_t(form)]);
        m_paymentForms[1][form] = QString::fromUtf8(kPaymentFormsSecond[size_t(form)]);
    }
    for (int key = 0; key < int(kExtraLineLabels.size()); ++key)
        m_extraLineLabels[key] = QString::fromUtf8(kExtraLineLabels[size_t(key)]);
}

void NameTables::addEntry(int code, const QString &name, bool statusFilter, bool numberFilter, std::set<int> codes)
{
    NameEntry entry;
    entry.statusFilter = statusFilter;
    entry.numberFilter = numberFilter;
    // An empty set means the entry stands for itself: code 257 gives { 257 }.
    entry.codes = codes.empty() ? std::set<int> { code } : std::move(codes);
    entry.code = code;
    entry.name = name;
    // A later entry for a code replaces the earlier one.
    m_entries[code] = std::move(entry);
}

const QString *NameTables::layout2Override(int code, bool layout2) const
{
    return layout2 && code == kRecordingBlockedCode ? &recordingBlockedName() : nullptr;
}

QString NameTables::typeName(int code, bool layout2) const
{
    if (const QString *name = layout2Override(code, layout2))
        return *name;
    const auto it = m_entries.find(code);
    return it != m_entries.end() ? it->second.name : m_entries.at(0).name;
}

QString NameTables::displayName(int code, bool layout2) const
{
    if (const QString *name = layout2Override(code, layout2))
        return *name;
    const auto it = m_entries.find(code);
    if (it == m_entries.end())
        return m_entries.at(0).label;
    return it->second.label.isEmpty() ? it->second.name : it->second.label;
}

QString NameTables::paymentFormName(int form, bool secondSet) const
{
    // The constructor creates both sets, so at() finds its key. Form 7 gives "KARTA" from the
    // first and "VOUCHER" from the second.
    const std::map<int, QString> &set = m_paymentForms.at(secondSet ? 1 : 0);
    const auto it = set.find(form);
    return it != set.end() ? it->second : QStringLiteral("???");
}

QString NameTables::extraLineLabel(int key) const
{
    const auto it = m_extraLineLabels.find(key);
    return it != m_extraLineLabels.end() ? it->second : QString();
}

QString NameTables::usageTypeName(int code) const
{
    // The table starts at 1, so 0 also reads "Inny".
    switch (code) {
    case 1: return QStringLiteral("Stała");
    case 2: return QStringLiteral("Rezerwowa");
    case 3: return QStringLiteral("Mobilna");
    case 4: return QStringLiteral("Wirtualna");
    default: return QStringLiteral("Inny");
    }
}

QString NameTables::ownershipTypeName(int code) const
{
    switch (code) {
    case 1: return QStringLiteral("Własna");
    case 2: return QStringLiteral("Dzierżawiona");
    case 3: return QStringLiteral("Leasing");
    case 4: return QStringLiteral("Wynajem");
    default: return QStringLiteral("Inny");
    }
}
