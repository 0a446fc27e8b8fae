/*
 * Builds the text report of a device's configuration as it stands after the listed journal
 * documents. generate() walks the archive once, sorts each document with slotOf() into one of
 * seven slots and keeps a single document per slot. It then fills a set of values from those
 * slots, starting with placeholders and letting the more specific change documents overwrite what
 * the fiscalization or daily document gave. Only after that does it write the lines through the
 * formatter, ending with a section on skipped files and missing data if there are any.
 */
#include "CurrentConfigReport.h"

#include "ConfigChangeReport_p.h"
#include "NameTables.h"
#include "R7StringFormatter.h"
#include "R7VatTab.h"
#include "VatRate.h"

#include <optional>

namespace {

// The slots in the order a document is tested against them.
enum Slot { Fiscalization, Header, Daily, VatChange, CurrencyChange, AddressChange, ProgramUpdate, SlotCount };

// Returns the first slot whose test matches, so the order of the tests decides where a document
// with several kinds of record goes. One holding both 'o' and 'H' counts as Fiscalization and
// never reaches the Header slot.
int slotOf(const R7ProtMemFile &doc)
{
    if (doc.contains('o') || doc.contains(0xD1))
        return Fiscalization;
    if (doc.contains('H'))
        return Header;
    if (doc.type() == 256 && doc.contains('p'))
        return Daily;
    // The first value of the 0x80 record tells the change documents apart; codes other than these
    // four fall through to -1.
    if (doc.contains(0x80)) {
        switch (std::get<0>(doc.get0x80(doc.idxOf(0x80)))) {
        case 3:
            return VatChange;
        case 5:
            return CurrencyChange;
        case 7:
            return AddressChange;
        case 8:
            return ProgramUpdate;
        default:
            break;
        }
    }
    // A negative slot tells generate() to ignore the document, which is not an error and is not
    // listed as skipped.
    return -1;
}

// The two special codes are tested first because they stand for a state, not a percentage; other
// codes are formatted as a number by VatRate.
QString rateText(quint16 code)
{
    if (code == VatRate::notInUse)
        return QStringLiteral("Nieaktywna");
    if (code == VatRate::exempt)
        return QStringLiteral("Zwolniona");
    return VatRate(code).toStringShort(true, true);
}

} // namespace

CurrentConfigReport::CurrentConfigReport() = default;
CurrentConfigReport::~CurrentConfigReport() = default;

QString CurrentConfigReport::title() const
{
    return QStringLiteral("RAPORT KONFIGURACJI");
}

QString CurrentConfigReport::subtitle() const
{
    // Before generate() has run there are no parameters, and the number is left empty. Afterwards
    // the caller's object is read through the stored pointer, so it must outlive calls to this
    // method.
    return QStringLiteral("Numer unikatowy: %1").arg(m_params ? m_params->uniqueNumber : QString());
}

int CurrentConfigReport::generate(R7KELReportParams *params, R7StringFormatter *formatter)
{
    m_params = params;
    m_formatter = formatter;
    m_flag = false;
    const NameTables names;
    R7StringFormatter *f = formatter;
    f->setWidth(50);
    r7configreports::ListedDocuments documents;
    // Opened before the first line is appended, so a failure leaves the formatter without any text
    // from this report.
    if (!documents.open(*params, m_errorText))
        return 1;
    f->AppFormatC(QStringLiteral("Raport bieżącej konfiguracji"));

    // One optional per slot bounds the memory to seven documents, however long the list is.
    std::optional<R7ProtMemFile> kept[SlotCount];
    // A later document replaces an earlier one in the same slot, so the last in list order wins.
    // The report is current only if the list runs from oldest to newest.
    documents.forEach([&kept](const QString &, const R7ProtMemFile &doc) {
        const int slot = slotOf(doc);
        if (slot >= 0)
            kept[slot] = doc;
    });
    const auto &fiscal = kept[Fiscalization];
    const auto &header = kept[Header];
    const auto &daily = kept[Daily];
    const auto &vat = kept[VatChange];
    const auto &currencyDoc = kept[CurrencyChange];
    const auto &address = kept[AddressChange];
    const auto &program = kept[ProgramUpdate];

    // An address can come from a header or from an address change, so the second note appears only
    // when both are absent.
    QStringList notes;
    if (!fiscal)
        notes << QStringLiteral("Brak rekordu fiskalizacji");
    if (!header && !address)
        notes << QStringLiteral("Brak danych adresowych");

    // Each value starts as the placeholder and keeps it unless a block below finds a source. The
    // order of those blocks sets the precedence.
    const QString none = QStringLiteral("brak danych");
    QString deviceName = none, registration = none, serial = none, usage = none, ownership = none;
    QString version = none, installed = none, checksum = none, nip = none, taxpayer = none, currency = none;
    QStringList addressFields = QVector<QString>(6).toList();
    // Seven entries, so the rate table can be indexed from 0 to 6 even when no document supplies
    // rates.
    tVatTab rates = toTab(std::vector<quint16>(7, VatRate().code));

    if (fiscal && fiscal->contains('D')) {
        const R7ProtMemFile::Record_o0xD1 r = fiscal->geto0xD1(fiscal->idxOf(fiscal->contains('o') ? 'o' : 0xD1));
        deviceName = r.name;
        registration = r.inventoryNo;
        serial = r.serialNo;
        currency = r.currency;
        version = r.textAt87;
        rates = toTab(r.vat);
        installed = r.date.FormatISOLocalDate() + QLatin1Char(' ') + r.date.FormatISOLocalTime();
        checksum = fiscal->getFwHashFromFiscalization();
        nip = fiscal->getD(fiscal->idxOf('D')).nip;
        usage = names.usageTypeName(r.usageType);
        ownership = names.ownershipTypeName(r.ownershipType);
    }
    // Dereferences the optional without a test, so call it only where daily is known to be set.
    const auto dailyRecord = [&daily]() { return daily->getpB(daily->idxOf(daily->contains('p') ? 'p' : 'B')); };
    // Replaces the rates from the fiscalization record, so this has to stay after the block above.
    if (vat && vat->contains(0x81))
        rates = toTab(vat->get0x81(vat->idxOf(0x81)));
    // The daily document is only a fallback: it supplies rates when there is neither a
    // fiscalization nor a VAT change. The currency and the NIP below follow the same idea.
    if (!vat && !fiscal && daily)
        rates = toTab(dailyRecord().vat);
    if (currencyDoc && currencyDoc->contains(0x83))
        currency = currencyDoc->get0x8xG(currencyDoc->idxOf(0x83), 3);
    if (!fiscal && !currencyDoc && daily)
        currency = dailyRecord().currency;
    if (!fiscal && daily && daily->contains('D'))
        nip = daily->getD(daily->idxOf('D')).nip;
    // A program update replaces version, checksum and installation date together, so the three
    // lines describe the same program. A text missing from the record becomes empty, not the
    // placeholder.
    if (program && program->contains(0x80) && program->contains(0x85)) {
        const QStringList texts = program->get0x85(program->idxOf(0x85));
        version = texts.value(0);
        checksum = texts.value(1);
        installed = program->date();
    }
    if (header && header->contains('H')) {
        // headerFields() returns seven entries even for an incomplete record, so entry 0 and the
        // six after it exist.
        const QStringList fields = r7configreports::headerFields(*header);
        taxpayer = fields.at(0);
        addressFields = fields.mid(1, 6);
    }
    // Runs after the header block so that an address change wins over the header's address. The
    // taxpayer's name is left as the header gave it.
    if (address && address->contains(0x8B)) {
        const QStringList texts = address->get0x8x2(address->idxOf(0x8B), {6, 70, 70, 70, 15, 15});
        for (int i = 0; i < 6; ++i)
            addressFields[i] = texts.value(i);
    }

    f->AppendSeparator(false);
    f->Append(QStringLiteral("Urządzenie"), true);
    f->AppFormatW(QStringLiteral("Nazwa:"), deviceName);
    f->AppFormatW(QStringLiteral("Nr unikatowy:"), params->uniqueNumber);
    f->AppFormatW(QStringLiteral("Nr ewidencyjny:"), registration);
    if (params->deviceDescription.isVirtual()) {
        f->AppFormatW(QStringLiteral("Nr seryjny:"), serial);
        f->AppFormatW(QStringLiteral("Typ użytkowania:"), usage);
        f->AppFormatW(QStringLiteral("Typ własności:"), ownership);
    }
    f->AppFormatWIndentMultiline(QStringLiteral("Wersja programu:"), version, 0);
    f->AppFormatW(QStringLiteral("Data instalacji programu:"), installed);
    f->AppFormatWIndentMultiline(QStringLiteral("Suma kontrolna programu:"), checksum, 0);
    f->AppendEmpty(1);

    f->Append(QStringLiteral("Podatnik"), true);
    f->AppFormatW(QStringLiteral("NIP:"), nip);
    f->AppFormatWIndentMultiline(QStringLiteral("Nazwa:"), taxpayer, 0);
    const QString addressLabels[6] = {QStringLiteral("Kod pocztowy:"), QStringLiteral("Miejscowość:"),
                                      QStringLiteral("Poczta:"),        QStringLiteral("Ulica:"),
                                      QStringLiteral("Numer domu:"),    QStringLiteral("Numer lokalu:")};
    for (int i = 0; i < 6; ++i)
        f->AppFormatWIndentMultiline(addressLabels[i], addressFields.at(i), 0);
    f->AppendEmpty(1);

    f->Append(QStringLiteral("Stawki PTU"), true);
    // With no source the table holds only default codes, so one placeholder line is printed
    // instead of seven made-up rates.
    if (!fiscal && !vat && !daily) {
        f->AppFormatW(QStringLiteral("  "), none);
    } else {
        // Index 0 is printed as A and index 6 as G.
        for (int i = 0; i < 7; ++i)
            f->AppFormatW(QStringLiteral("  %1").arg(QChar(QLatin1Char(char('A' + i)))), rateText(rates[i]));
    }
    f->AppFormatW(QStringLiteral("Waluta ewidencyjna:"), currency);

    // The closing section appears if files were skipped or data is missing; the report still
    // returns 0, since it was written.
    const QStringList &skipped = documents.skipped();
    if (!skipped.isEmpty() || !notes.isEmpty()) {
        f->AppendEmpty(1);
        f->AppendSeparator(false);
        f->AppFormatC(QStringLiteral("BŁĘDY"));
        if (!skipped.isEmpty()) {
            f->Append(QStringLiteral("Pominięto pliki z powodu problemów"), true);
            f->Append(QStringLiteral("z ich załadowaniem:"), true);
            for (const QString &path : skipped)
                f->Append(path, true);
            if (!notes.isEmpty())
                f->AppendEmpty(1);
        }
        for (const QString &note : qAsConst(notes))
            f->Append(note, true);
    }
    f->AppendEmpty(1);
    f->AppendSeparator(false);
    f->AppFormatC(QStringLiteral("KONIEC RAPORTU"));
    f->AppendSeparator(false);
    return 0;
}
