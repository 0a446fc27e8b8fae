/*
 * Condenses a document's record catalog into a summary, and decodes its fiscalisation, long-text
 * and daily-report records. buildDocInfo looks records up by code and fills m_docInfo, which the
 * accessors after it return unchanged, so it has to run before they are read. The decoders work on
 * demand instead: they read payload bytes at fixed offsets and leave m_docInfo alone. Some of
 * those offsets depend on m_device, so the device description must match the file before anything
 * is decoded. A lookup through idxOf counts as failed when the index is not below the catalog
 * size.
 */
#include "R7ProtMemFile.h"

#include "R7Log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>

namespace {

// Codes without a printable letter get a name here; records with letter codes are compared against
// character literals such as 'A' or 'p'.
constexpr quint16 kEventCode = 0x80;
constexpr quint16 kLineCode = 0x0A;
constexpr quint16 kInvoiceBuyerCode = 0xB1;
constexpr quint16 kInvoiceSummaryCode = 0xB2;
constexpr quint16 kFiscalizationCode = 0xD1;
constexpr quint16 kJsonTextCode = 0xC2;
constexpr quint16 kCertificateExchangeCode = 0x8F;

constexpr quint64 kFlagNoPharmacy = 0x8000;
constexpr quint64 kFlagDailyNoPtu = 0x1000000;

// Document type by the kind byte of the header record.
int typeFromKind(quint8 kind)
{
    // Kinds 1 to 3 follow 259 - kind, but 4 gives 260, so the mapping stays a table. Kind 0 and
    // unknown kinds fall to 259.
    switch (kind) {
    case 1:
        return 258; // receipt
    case 2:
        return 257; // invoice
    case 3:
        return 256; // daily report
    case 4:
        return 260;
    default:
        return 259; // non-fiscal
    }
}

// The system-number line as printed, possibly behind the printer's escape
// sequence for emphasis. Compiled once: the summary runs for every document
// of an import.
const QRegularExpression &systemNumberLine()
{
    static const QRegularExpression expression = [] {
        // Optional ESC and '!', any leading blanks, "Nr sys." and exactly one whitespace
        // character; the rest of the line is captured. "  Nr sys. 1234" yields "1234", while a
        // second blank after the full stop would become part of the capture.
        QRegularExpression re(QStringLiteral("^(?:\\e!)?\\s*Nr sys\\.\\s(.*)"));
        if (!re.isValid())
            R7LOG(10) << "Invalid match: '" << re.pattern() << "' err=" << re.errorString();
        else
            re.optimize();
        return re;
    }();
    return expression;
}

// The payload layouts of a daily report record.
enum class DailyVariant { B, P0, P1, P2, None };

// Code 'B' has its own layout on any device; other codes are judged by the device alone. The code
// is not checked further, so an index passed on to here must belong to a daily report, or foreign
// bytes are read as one.
DailyVariant dailyVariant(quint16 code, const R7DeviceDescription &device)
{
    if (code == 'B')
        return DailyVariant::B;
    switch (device.eclayout()) {
    case 0:
        return DailyVariant::P0;
    case 1:
        return DailyVariant::P1;
    case 2:
        // The flag matters for layout 2 only: with 0x1000000 set the report is P2, without it P1.
        // Layout 1 gives P1 whatever the flag says.
        return (device.flags() & kFlagDailyNoPtu) ? DailyVariant::P2 : DailyVariant::P1;
    default:
        return DailyVariant::None;
    }
}

} // namespace

// ---- summary ----

bool R7ProtMemFile::buildDocInfo(Summary summary)
{
    // Without texts the headers are read through headOfA and headOfD, and the date text, total,
    // NIP, system number and transaction number are not filled in.
    const bool texts = summary == Summary::Whole;
    const QRegularExpression &sysnumExpression = systemNumberLine();
    DocInfo &info = m_docInfo;
    const unsigned int count = unsigned(m_catalog.size());

    const unsigned int eventIdx = idxOf(kEventCode);
    const unsigned int headerIdx = idxOf('A');
    const unsigned int oldHeaderIdx = idxOf('D');
    const bool hasEvent = eventIdx < count;
    const bool hasHeader = headerIdx < count;
    const bool hasOldHeader = oldHeaderIdx < count;

    // Later calls overwrite earlier ones. With both an event and an 'A' record the date therefore
    // comes from 'A', although the type stays the event's.
    const auto setDate = [&info, texts](const datePresented &value) {
        info.origDate = value;
        if (texts)
            info.dateText = value.FormatISOLocalDate() + QLatin1Char(' ') + value.FormatISOLocalTime();
    };

    if (hasEvent) {
        const auto event = get0x80(eventIdx);
        info.type = std::get<0>(event);
        setDate(std::get<1>(event));
    }

    if (hasHeader) {
        const Record_A header = texts ? getA(headerIdx) : headOfA(headerIdx);
        // The event's type has priority, and the branches below test info.type rather than
        // header.kind, so it also decides which numbers and totals are looked for.
        if (!hasEvent)
            info.type = typeFromKind(header.kind);
        info.cancelled = header.cancelled != 0;
        info.cashier = header.cashier;
        setDate(header.date);

        if (info.type == 256) {
            unsigned int reportIdx = idxOf('p');
            // 'p' is preferred; 'B' is tried only when there is no 'p'. With neither, fiscalNumber
            // is left as it was.
            if (reportIdx >= count)
                reportIdx = idxOf('B');
            if (reportIdx < count)
                info.fiscalNumber = dailyReportNumber(reportIdx);
        }

        if (info.type == 257 || info.type == 258)
            info.fiscalNumber = qint32(header.number);
        if (texts && (info.type == 257 || info.type == 258)) {
            info.nip = header.nip;
            const unsigned int totalIdx = idxOf('s');
            const unsigned int summaryIdx = idxOf(kInvoiceSummaryCode);
            // The 's' record wins over the invoice summary when both exist. hasTotal is set only
            // together with a value, so a total of zero stays distinguishable from a missing one.
            if (totalIdx < count) {
                info.total = Bcd2U64(gets(totalIdx).total);
                info.hasTotal = true;
            } else if (summaryIdx < count) {
                info.total = Bcd2U64(get0xB2(summaryIdx).total);
                info.hasTotal = true;
            }
            const unsigned int buyerIdx = idxOf(kInvoiceBuyerCode);
            if (buyerIdx < count) {
                const QString buyerNip = get0xB1(buyerIdx).nip;
                // A buyer record with an empty NIP must not wipe out the one taken from the
                // header.
                if (!buyerNip.isEmpty())
                    info.nip = buyerNip;
            }
        }

        // Backwards from the end to the header: the system-number line and
        // the line identifiers printed after the sale lines. Record 0 is
        // never looked at.
        if (texts && count >= 2) {
            bool seekingSystemNumber = true;
            // The index is unsigned, so the loop has to end at 1; a condition of i >= 0 would
            // always hold and the index would wrap round.
            for (unsigned int i = count - 1; i >= 1; --i) {
                const quint16 code = m_catalog[i].code();
                if (code == 'A')
                    break;
                if (code == kLineCode && seekingSystemNumber) {
                    const QRegularExpressionMatch match = sysnumExpression.match(get0x0A(i));
                    if (match.hasMatch()) {
                        // Walking backwards, the first match is the last such line printed, and
                        // the search ends with it.
                        info.systemNumber = match.captured(1);
                        seekingSystemNumber = false;
                    }
                } else if (code == 'X') {
                    // System-number lines that precede an 'X' record are not considered, so
                    // meeting one ends that search even if nothing was found.
                    seekingSystemNumber = false;
                    const Record_X identifier = getX(i);
                    // Only kind 0 carries the transaction number. If there are several, the one
                    // nearest the header is assigned last and stays.
                    if (identifier.kind == 0)
                        info.transactionNumber = identifier.text;
                }
            }
        }

        // Runs after the backward walk on purpose of order: a 'Y' record replaces a system number
        // picked from a printed line.
        const unsigned int systemIdx = idxOf('Y');
        if (texts && systemIdx < count)
            info.systemNumber = getY(systemIdx).text;
    }

    if (hasOldHeader) {
        const Record_D header = texts ? getD(oldHeaderIdx) : headOfD(oldHeaderIdx);
        info.number = qint32(header.number);
        // 'D' always supplies the number, but type and date only when neither an event nor an 'A'
        // record has set them.
        if (!hasEvent && !hasHeader) {
            info.type = typeFromKind(header.kind);
            setDate(header.date);
        }
    }

    const bool hasFreeText = contains('H');
    if (hasFreeText && !hasEvent && !hasHeader && !hasOldHeader)
        info.type = 261;
    if ((contains('I') || contains('Z')) && !hasEvent && !hasHeader && !hasOldHeader && !hasFreeText)
        info.type = 262;
    // These two checks come last because they override any type found so far. A document with both
    // fiscalisation and certificate exchange ends up as 143, not 1.
    if (containsFiscalization())
        info.type = 1;
    if (contains(kCertificateExchangeCode))
        info.type = 143;

    // A record without a date (a short event record, a header written with
    // time 0) must not turn into a made-up "2000-01-01 00:00:00": the index
    // stores no date for it, and undated documents get their date later.
    if (!info.origDate.IsValid())
        info.dateText.clear();
    return true;
}

// Reads just the leading two payload bytes, the same field getpB stores as number, without
// decoding the whole report. A missing entry or unknown layout gives 0.
quint16 R7ProtMemFile::dailyReportNumber(unsigned int index) const
{
    const CatalogEntry *entry = entryAt(index);
    if (!entry || dailyVariant(entry->code(), m_device) == DailyVariant::None)
        return 0;
    return getU16(entry->payloadOffset());
}

int R7ProtMemFile::type() const
{
    return m_docInfo.type;
}

int R7ProtMemFile::number() const
{
    return m_docInfo.number;
}

int R7ProtMemFile::fiscalNumber() const
{
    return m_docInfo.fiscalNumber;
}

qint64 R7ProtMemFile::total() const
{
    return m_docInfo.total;
}

bool R7ProtMemFile::hasTotal() const
{
    return m_docInfo.hasTotal;
}

bool R7ProtMemFile::cancelled() const
{
    return m_docInfo.cancelled;
}

QString R7ProtMemFile::date() const
{
    return m_docInfo.dateText;
}

datePresented R7ProtMemFile::origDate() const
{
    return m_docInfo.origDate;
}

// Replaces the date value only. The text returned by date() is not rebuilt, so a document without
// a date text still has none afterwards.
void R7ProtMemFile::setOrigDate(const datePresented &value)
{
    m_docInfo.origDate = datePresented(value.GetTicks());
}

QString R7ProtMemFile::nip() const
{
    return m_docInfo.nip;
}

QString R7ProtMemFile::cashier() const
{
    return m_docInfo.cashier;
}

QString R7ProtMemFile::sysnum() const
{
    return m_docInfo.systemNumber;
}

QString R7ProtMemFile::transactno() const
{
    return m_docInfo.transactionNumber;
}

// ---- fiscalisation ----

bool R7ProtMemFile::containsFiscalization() const
{
    return contains('o') || contains(kFiscalizationCode);
}

R7ProtMemFile::Record_o0xD1 R7ProtMemFile::geto0xD1(unsigned int index) const
{
    Record_o0xD1 r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const quint64 p = entry->payloadOffset();
    // The serial number is the one field of variable width, and everything behind it shifts along.
    // The counter mode at p + 73 + l lies at p + 84 on a physical device and at p + 137 on a
    // virtual one.
    const int l = m_device.isVirtual() ? 64 : 11;
    r.name = getUniStringTrimmed(p, 40);
    r.date = dateAt(p + 40);
    r.vat.resize(7);
    for (int i = 0; i < 7; ++i)
        r.vat[i] = getU16(p + 44 + 2 * i);
    r.workMode = getU8(p + 58);
    r.inventoryNo = getUniStringTrimmed(p + 59, 14);
    r.serialNo = getUniStringTrimmed(p + 73, l);
    r.counterMode = getU8(p + 73 + l);
    r.currency = getUniStringTrimmed(p + 74 + l, 3);
    r.nip = getUniStringTrimmed(p + 77 + l, 10);
    r.textAt87 = getUniStringTrimmed(p + 87 + l, 20);
    r.taxOffice = getUniStringTrimmed(p + 107 + l, 10);
    r.serviceNip = getUniStringTrimmed(p + 117 + l, 10);
    r.technicianId = getUniStringTrimmed(p + 127 + l, 10);
    r.technicianData = getUniStringTrimmed(p + 137 + l, 40);
    // Only the newer record carries the two bytes; the older one stands for 1, 1.
    if (entry->code() == kFiscalizationCode) {
        r.usageType = getU8(p + 177 + l);
        r.ownershipType = getU8(p + 178 + l);
    } else {
        r.usageType = 1;
        r.ownershipType = 1;
    }
    return r;
}

R7ProtMemFile::Record_o0xD1 R7ProtMemFile::getFiscalization() const
{
    const unsigned int count = unsigned(m_catalog.size());
    unsigned int index = idxOf('o');
    // 'o' is tried first, then 0xD1; without either the caller gets a default-constructed record.
    if (index >= count)
        index = idxOf(kFiscalizationCode);
    return index < count ? geto0xD1(index) : Record_o0xD1();
}

// ---- long texts ----

QString R7ProtMemFile::get0xC0C2(unsigned int index) const
{
    QString text;
    const std::size_t count = m_catalog.size();
    std::size_t i = index;
    // Indices only grow, so every chain ends.
    while (const CatalogEntry *entry = entryAt(unsigned(i))) {
        const quint64 p = entry->payloadOffset();
        // Flag 1 marks the last piece of a text. Otherwise the text continues in the next record
        // of the same code, and records of other codes in between are skipped. If no further piece
        // follows, what was gathered so far is returned.
        const quint8 flag = getU8(p);
        // Header and flag byte take 7 bytes; a shorter record holds no text.
        const int length = entry->length() > 7 ? int(entry->length() - 7) : 0;
        text += getUniString(p + 1, length);
        if (flag == 1)
            break;
        const quint16 code = entry->code();
        do
            ++i;
        while (i < count && m_catalog[i].code() != code);
        if (i >= count)
            break;
    }
    return text;
}

QString R7ProtMemFile::getFwHashFromFiscalization() const
{
    const unsigned int index = idxOf(kJsonTextCode);
    if (index >= m_catalog.size())
        return {};
    const QString text = get0xC0C2(index);
    R7LOG(10) << "JPK: " << text;

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Empty or malformed text gives a null document and an empty hash.
    if (document.isNull()) {
        R7LOG(-10) << "Invalid json value: " << text << " err: " << error.errorString();
        return {};
    }
    // If the root is an array, object() is empty, so the lookup fails the isObject test and ends
    // here too.
    const QJsonValue jpk = document.object().value(QLatin1String("JPK"));
    if (!jpk.isObject())
        return {};
    const QJsonValue content = jpk.toObject().value(QLatin1String("content"));
    if (!content.isArray())
        return {};
    const QJsonArray parts = content.toArray();
    // The first rapFisk object with a string sumaZm wins; parts lacking either are passed over.
    for (const QJsonValue &part : parts) {
        if (!part.isObject())
            continue;
        const QJsonValue report = part.toObject().value(QLatin1String("rapFisk"));
        if (!report.isObject())
            continue;
        const QJsonValue checksum = report.toObject().value(QLatin1String("sumaZm"));
        if (checksum.isString())
            return checksum.toString();
    }
    return {};
}

// ---- daily reports ----

R7ProtMemFile::Record_pB R7ProtMemFile::getpB(unsigned int index) const
{
    Record_pB r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const DailyVariant variant = dailyVariant(entry->code(), m_device);
    if (variant == DailyVariant::None)
        return r;

    // Bytes 0 to 87 are common to all variants: seven rates from 9, seven 6-byte totals from 36,
    // and the voided value at 82. The variants diverge from byte 88.
    const quint64 p = entry->payloadOffset();
    R7fmRecordDaily &daily = r.daily;
    r.number = getU16(p);
    r.date = dateAt(p + 2);
    r.currency = getUniStringTrimmed(p + 6, 3);
    r.vat.resize(7);
    for (int i = 0; i < 7; ++i)
        r.vat[i] = getU16(p + 9 + 2 * i);
    r.flag = getU8(p + 23) != 0;
    daily.setEmergenciesCount(getU32(p + 24));
    daily.setUserEventsCount(getU32(p + 28));
    daily.setOnlineEnevtsCount(getU32(p + 32));
    for (int i = 0; i < 7; ++i)
        daily.setTotalizers(i, bcd6At(p + 36 + 6 * i));
    daily.setReceiptsCount(getU16(p + 78));
    daily.setReceiptsVoidedCount(getU16(p + 80));
    daily.setVoidedValue(bcd6At(p + 82));

    // Covers bytes 88 to 139: 42 bytes of totals, two 2-byte counts and a 6-byte value.
    const auto invoices = [&] {
        for (int i = 0; i < 7; ++i)
            daily.setTotalizersFV(i, bcd6At(p + 88 + 6 * i));
        daily.setInvoices(getU16(p + 130));
        daily.setInvoicesVoidedCount(getU16(p + 132));
        daily.setVoidedFVValue(bcd6At(p + 134));
    };
    // Changes, last non-fiscal number, sale period and the final value.
    const auto closing = [&](quint64 at) {
        daily.setChanges(getU32(at));
        daily.setLastNonfiscalNo(getU32(at + 4));
        daily.setStartSale(dateAt(at + 8));
        daily.setEndSale(dateAt(at + 12));
        r.finalValue = getU32(at + 16);
    };
    const auto reducedTickets = [&](quint64 at) {
        daily.setTicketsReducedWithSurch(getU16(at));
        daily.setTicketsReducedNoSurch(getU16(at + 2));
    };

    switch (variant) {
    case DailyVariant::B:
        // Bytes 140..143 are not read.
        invoices();
        closing(p + 144);
        daily.setTotalNoPTU(bcd6At(p + 164));
        daily.setTickets(getU16(p + 170));
        daily.setTicketsInternational(getU16(p + 172));
        reducedTickets(p + 174);
        break;
    case DailyVariant::P0:
        closing(p + 88);
        break;
    case DailyVariant::P1: {
        invoices();
        quint64 x = p + 140;
        // The pharmacy block takes 44 bytes, seven totals and a 2-byte count. With it the tickets
        // start at p + 184 and the closing part at p + 188; with the flag set they move up to p +
        // 140 and p + 144.
        if (!(m_device.flags() & kFlagNoPharmacy)) {
            for (int i = 0; i < 7; ++i)
                daily.setTotalizersPh(i, bcd6At(p + 140 + 6 * i));
            daily.setPharmacyQuotes(getU16(p + 182));
            x = p + 184;
        }
        daily.setTickets(getU16(x));
        daily.setTicketsInternational(getU16(x + 2));
        closing(x + 4);
        break;
    }
    case DailyVariant::P2:
        // P2 has no invoice block, so its fields start directly at byte 88 and the closing part
        // follows at 102.
        daily.setTotalNoPTU(bcd6At(p + 88));
        daily.setTickets(getU16(p + 94));
        daily.setTicketsInternational(getU16(p + 96));
        reducedTickets(p + 98);
        closing(p + 102);
        break;
    case DailyVariant::None:
        break;
    }
    return r;
}
