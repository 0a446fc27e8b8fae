/*
 * Decodes a daily report from device bytes and keeps its counters, packed-BCD amounts, sale times
 * and signature, with conversions to JSON and to a text dump. The bytes do not say which blocks
 * they contain: the layout and flags held by the record decide that, so they must be set before
 * operator>> runs. storedSize derives the length from the same two values and has to stay in step
 * with the reading order. Amounts are set through r7fm::assignAmount, except that fromJson copies
 * their raw bytes back from hex.
 */
#include "R7fmRecordDaily.h"

#include "R7fmIo.h"

#include "bcdCalculus.h"

#include <QIODevice>
#include <QJsonArray>
#include <QTextStream>

#include <algorithm>
#include <cstring>

namespace {

// The sense is negative: when this bit is set, the 44-byte pharmacy block is absent. It matters in
// layout 1 alone.
constexpr unsigned long long noPharmacyFlag = 0x8000;
// When set in layout 1, 14 more bytes with ticket data follow the signature.
constexpr unsigned long long ticketTailFlag = 0x1000000;

} // namespace

// Both values steer operator>> and storedSize, so a record built with the wrong pair reads later
// fields from the wrong positions.
R7fmRecordDaily::R7fmRecordDaily(R7DeviceDescription::layoutTypes layout, unsigned long long flags)
    : R7fmRecordBase(R7fm::recDaily)
    , m_layout(layout)
    , m_flags(flags)
{
}

// Unlike assignment, copy construction takes over the other record's type as well.
R7fmRecordDaily::R7fmRecordDaily(const R7fmRecordDaily &other) = default;

// Copies the contents but keeps this record's own type. The fields are listed by hand, so a new
// member must be added here too; the defaulted copy constructor picks it up by itself.
R7fmRecordDaily &R7fmRecordDaily::operator=(const R7fmRecordDaily &other)
{
    if (this == &other)
        return *this;
    // Saved first because the base assignment below overwrites m_type.
    const R7fm::recTypes ownType = m_type;
    // Every field is a value: copy them all, then give the type back.
    R7fmRecordBase::operator=(other);
    m_receiptsCount = other.m_receiptsCount;
    m_receiptsVoidedCount = other.m_receiptsVoidedCount;
    m_invoices = other.m_invoices;
    m_invoicesVoidedCount = other.m_invoicesVoidedCount;
    m_pharmacyQuotes = other.m_pharmacyQuotes;
    m_tickets = other.m_tickets;
    m_ticketsInternational = other.m_ticketsInternational;
    m_ticketsNoPTU = other.m_ticketsNoPTU;
    m_ticketsNormal = other.m_ticketsNormal;
    m_ticketsReducedNoSurch = other.m_ticketsReducedNoSurch;
    m_ticketsReducedWithSurch = other.m_ticketsReducedWithSurch;
    m_lastNonfiscalNo = other.m_lastNonfiscalNo;
    m_emergenciesCount = other.m_emergenciesCount;
    m_userEventsCount = other.m_userEventsCount;
    m_onlineEnevtsCount = other.m_onlineEnevtsCount;
    m_failedUploads = other.m_failedUploads;
    m_changes = other.m_changes;
    m_voidedValue = other.m_voidedValue;
    m_total = other.m_total;
    m_startSale = other.m_startSale;
    m_endSale = other.m_endSale;
    m_sign = other.m_sign;
    m_voidedFVValue = other.m_voidedFVValue;
    m_totalNoPTU = other.m_totalNoPTU;
    m_layout = other.m_layout;
    m_flags = other.m_flags;
    // Built-in arrays cannot be assigned with =, so the whole arrays are copied as bytes.
    std::memcpy(m_totalizers, other.m_totalizers, sizeof(m_totalizers));
    std::memcpy(m_totalizersFV, other.m_totalizersFV, sizeof(m_totalizersFV));
    std::memcpy(m_totalizersPh, other.m_totalizersPh, sizeof(m_totalizersPh));
    m_type = ownType;
    return *this;
}

R7fmRecordDaily::~R7fmRecordDaily() = default;

// Number of bytes operator>> consumes from a complete record with this layout and these flags. Any
// change to the reading order's fields or widths must be repeated in these sums.
int R7fmRecordDaily::storedSize() const
{
    // 346 = 4 for the receipt counts + 42 for seven amounts + 6 voided + 4 changes + 6 total + 4
    // last number + 8 sale times + 16 event counters + 256 signature. The flags play no part
    // outside layout 1.
    if (quint32(m_layout) != 1)
        return 346;
    // The 346 common bytes plus 42 for the invoice totalizers, 4 for the invoice counts, 6 for
    // their voided value and 4 for the two ticket counts.
    int size = 402;
    // A 2-byte quote count and seven 6-byte amounts.
    if (!(m_flags & noPharmacyFlag))
        size += 44;
    // One 6-byte amount and four 2-byte counts. With the pharmacy block as well, the record
    // reaches its largest size: 402 + 44 + 14 = 460.
    if (m_flags & ticketTailFlag)
        size += 14;
    return size;
}

unsigned short R7fmRecordDaily::receiptsCount() const
{
    return m_receiptsCount;
}

unsigned short R7fmRecordDaily::receiptsVoidedCount() const
{
    return m_receiptsVoidedCount;
}

unsigned short R7fmRecordDaily::invoices() const
{
    return m_invoices;
}

unsigned short R7fmRecordDaily::invoicesVoidedCount() const
{
    return m_invoicesVoidedCount;
}

unsigned short R7fmRecordDaily::pharmacyQuotes() const
{
    return m_pharmacyQuotes;
}

unsigned short R7fmRecordDaily::tickets() const
{
    return m_tickets;
}

unsigned short R7fmRecordDaily::ticketsInternational() const
{
    return m_ticketsInternational;
}

unsigned short R7fmRecordDaily::ticketsNoPTU() const
{
    return m_ticketsNoPTU;
}

unsigned short R7fmRecordDaily::ticketsNormal() const
{
    return m_ticketsNormal;
}

unsigned short R7fmRecordDaily::ticketsReducedNoSurch() const
{
    return m_ticketsReducedNoSurch;
}

unsigned short R7fmRecordDaily::ticketsReducedWithSurch() const
{
    return m_ticketsReducedWithSurch;
}

unsigned int R7fmRecordDaily::lastNonfiscalNo() const
{
    return m_lastNonfiscalNo;
}

unsigned int R7fmRecordDaily::emergenciesCount() const
{
    return m_emergenciesCount;
}

unsigned int R7fmRecordDaily::userEventsCount() const
{
    return m_userEventsCount;
}

unsigned int R7fmRecordDaily::onlineEnevtsCount() const
{
    return m_onlineEnevtsCount;
}

unsigned int R7fmRecordDaily::failedUploads() const
{
    return m_failedUploads;
}

unsigned int R7fmRecordDaily::changes() const
{
    return m_changes;
}

// The index is not checked. Callers must stay within 0 to 6, which the dump labels A to G; the
// same holds for the FV and Ph variants and for the three indexed setters.
tBcdVal R7fmRecordDaily::totalizers(int i) const
{
    return m_totalizers[i];
}

tBcdVal R7fmRecordDaily::totalizersFV(int i) const
{
    return m_totalizersFV[i];
}

tBcdVal R7fmRecordDaily::totalizersPh(int i) const
{
    return m_totalizersPh[i];
}

tBcdVal R7fmRecordDaily::voidedValue() const
{
    return m_voidedValue;
}

tBcdVal R7fmRecordDaily::voidedFVValue() const
{
    return m_voidedFVValue;
}

tBcdVal R7fmRecordDaily::total() const
{
    return m_total;
}

// Points into the record, unlike the other amount getters, which return copies. The pointer is
// valid only as long as the record lives and shows later changes to it.
const tBcdVal *R7fmRecordDaily::totalNoPTU() const
{
    return &m_totalNoPTU;
}

datePresented R7fmRecordDaily::startSale() const
{
    return m_startSale;
}

datePresented R7fmRecordDaily::endSale() const
{
    return m_endSale;
}

QByteArray R7fmRecordDaily::sign() const
{
    return m_sign;
}

R7DeviceDescription::layoutTypes R7fmRecordDaily::layout() const
{
    return m_layout;
}

unsigned long long R7fmRecordDaily::flags() const
{
    return m_flags;
}

void R7fmRecordDaily::setReceiptsCount(const unsigned short &value)
{
    m_receiptsCount = value;
}

void R7fmRecordDaily::setReceiptsVoidedCount(const unsigned short &value)
{
    m_receiptsVoidedCount = value;
}

void R7fmRecordDaily::setInvoices(const unsigned short &value)
{
    m_invoices = value;
}

void R7fmRecordDaily::setInvoicesVoidedCount(const unsigned short &value)
{
    m_invoicesVoidedCount = value;
}

void R7fmRecordDaily::setPharmacyQuotes(const unsigned short &value)
{
    m_pharmacyQuotes = value;
}

void R7fmRecordDaily::setTickets(const unsigned short &value)
{
    m_tickets = value;
}

void R7fmRecordDaily::setTicketsInternational(const unsigned short &value)
{
    m_ticketsInternational = value;
}

void R7fmRecordDaily::setTicketsNoPTU(unsigned short value)
{
    m_ticketsNoPTU = value;
}

void R7fmRecordDaily::setTicketsNormal(unsigned short value)
{
    m_ticketsNormal = value;
}

void R7fmRecordDaily::setTicketsReducedNoSurch(unsigned short value)
{
    m_ticketsReducedNoSurch = value;
}

void R7fmRecordDaily::setTicketsReducedWithSurch(unsigned short value)
{
    m_ticketsReducedWithSurch = value;
}

void R7fmRecordDaily::setLastNonfiscalNo(const unsigned int &value)
{
    m_lastNonfiscalNo = value;
}

void R7fmRecordDaily::setEmergenciesCount(const unsigned int &value)
{
    m_emergenciesCount = value;
}

void R7fmRecordDaily::setUserEventsCount(const unsigned int &value)
{
    m_userEventsCount = value;
}

void R7fmRecordDaily::setOnlineEnevtsCount(const unsigned int &value)
{
    m_onlineEnevtsCount = value;
}

void R7fmRecordDaily::setFailedUploads(const unsigned int &value)
{
    m_failedUploads = value;
}

void R7fmRecordDaily::setChanges(const unsigned int &value)
{
    m_changes = value;
}

// Replaces the amount rather than adding to the old one, since assignAmount clears the field
// first.
void R7fmRecordDaily::setTotalizers(int i, const tBcdVal &value)
{
    r7fm::assignAmount(m_totalizers[i], value);
}

void R7fmRecordDaily::setTotalizersFV(int i, const tBcdVal &value)
{
    r7fm::assignAmount(m_totalizersFV[i], value);
}

void R7fmRecordDaily::setTotalizersPh(int i, const tBcdVal &value)
{
    r7fm::assignAmount(m_totalizersPh[i], value);
}

void R7fmRecordDaily::setVoidedValue(const tBcdVal &value)
{
    r7fm::assignAmount(m_voidedValue, value);
}

void R7fmRecordDaily::setVoidedFVValue(const tBcdVal &value)
{
    r7fm::assignAmount(m_voidedFVValue, value);
}

void R7fmRecordDaily::setTotal(const tBcdVal &value)
{
    r7fm::assignAmount(m_total, value);
}

void R7fmRecordDaily::setTotalNoPTU(const tBcdVal &value)
{
    r7fm::assignAmount(m_totalNoPTU, value);
}

// Only the tick count is taken over from the given date; setEndSale does the same.
void R7fmRecordDaily::setStartSale(const datePresented &value)
{
    m_startSale = datePresented(value.GetTicks());
}

void R7fmRecordDaily::setEndSale(const datePresented &value)
{
    m_endSale = datePresented(value.GetTicks());
}

// Stores the bytes at whatever length they have; the fixed 256 bytes are enforced by operator>>
// alone.
void R7fmRecordDaily::setSign(const QByteArray &value)
{
    m_sign = value;
}

// Changes what storedSize returns and which blocks the next operator>> expects. Fields already
// decoded are not converted.
void R7fmRecordDaily::setLayout(const R7DeviceDescription::layoutTypes &layout)
{
    m_layout = layout;
}

// Writes the raw bytes of an amount from hex text, two digits a byte: "000000012345" gives 00 00
// 00 01 23 45. This is the inverse of bcd2Array.
void R7fmRecordDaily::array2bcd(const QString &hex, tBcdVal *out)
{
    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    // Digits beyond six bytes are dropped. With fewer, only the leading bytes are overwritten and
    // the rest of out keeps its old contents, so out must be initialised beforehand.
    std::memcpy(out, bytes.constData(), std::min<size_t>(size_t(bytes.size()), sizeof(tBcdVal)));
}

QString R7fmRecordDaily::bcd2Array(const tBcdVal &value)
{
    return bcd2Array(&value);
}

// Gives the memory of the amount as 12 lower-case hex digits, which array2bcd restores byte for
// byte.
QString R7fmRecordDaily::bcd2Array(const tBcdVal *value)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(value), sizeof(tBcdVal)).toHex());
}

QString R7fmRecordDaily::bcd2String(const tBcdVal &value)
{
    return bcd2String(&value);
}

// Text for people to read. The JSON code writes it beside the hex form but does not read it back.
QString R7fmRecordDaily::bcd2String(const tBcdVal *value)
{
    return bcdCalculus::Bcd2AscStr(value, 2);
}

// Each amount is written twice: as hex under its plain key, which fromJson loads, and as readable
// text under the same key with "_s", which fromJson ignores. Editing just the "_s" text therefore
// has no effect on a reload.
QJsonObject R7fmRecordDaily::toJson() const
{
    QJsonObject obj = R7fmRecordBase::toJson();
    obj.insert(QStringLiteral("class"), QStringLiteral("63bb5019"));
    obj.insert(QStringLiteral("layout"), qint32(m_layout));
    // Written as decimal text because the 64-bit value may not fit exactly into a JSON number.
    obj.insert(QStringLiteral("flags"), QString::number(m_flags));
    obj.insert(QStringLiteral("tickets_no_ptu"), int(m_ticketsNoPTU));
    obj.insert(QStringLiteral("tickets_normal"), int(m_ticketsNormal));
    obj.insert(QStringLiteral("tickets_reduced"), int(m_ticketsReducedNoSurch));
    // The key says refund while the member says surcharge-style "WithSurch". fromJson uses the
    // same pairing, so the two must be changed together.
    obj.insert(QStringLiteral("tickets_reduced_refund"), int(m_ticketsReducedWithSurch));
    obj.insert(QStringLiteral("tickets"), int(m_tickets));
    obj.insert(QStringLiteral("tickets_inter"), int(m_ticketsInternational));
    obj.insert(QStringLiteral("pha_quotes"), int(m_pharmacyQuotes));
    obj.insert(QStringLiteral("invoices"), int(m_invoices));
    obj.insert(QStringLiteral("invoices_voided"), int(m_invoicesVoidedCount));
    obj.insert(QStringLiteral("receipts"), int(m_receiptsCount));
    obj.insert(QStringLiteral("receipts_voided"), int(m_receiptsVoidedCount));
    // The unsigned counters go out as signed 32-bit numbers, because jsonInt reads them with
    // toInt, which would fall back to 0 above 2147483647. 4294967295 is written as -1, and the
    // cast in fromJson turns it back into 4294967295.
    obj.insert(QStringLiteral("last_nonfiscal"), qint32(m_lastNonfiscalNo));
    obj.insert(QStringLiteral("emergencies"), qint32(m_emergenciesCount));
    obj.insert(QStringLiteral("user_events"), qint32(m_userEventsCount));
    obj.insert(QStringLiteral("online_events"), qint32(m_onlineEnevtsCount));
    obj.insert(QStringLiteral("failed_uploads"), qint32(m_failedUploads));
    obj.insert(QStringLiteral("changes"), qint32(m_changes));
    obj.insert(QStringLiteral("start_sale"), QString::number(m_startSale.GetTicks()));
    obj.insert(QStringLiteral("end_sale"), QString::number(m_endSale.GetTicks()));
    obj.insert(QStringLiteral("voided_invoices_value"), bcd2Array(m_voidedFVValue));
    obj.insert(QStringLiteral("voided_invoices_value_s"), bcd2String(m_voidedFVValue));
    obj.insert(QStringLiteral("voided_receipts_value"), bcd2Array(m_voidedValue));
    obj.insert(QStringLiteral("voided_receipts_value_s"), bcd2String(m_voidedValue));
    obj.insert(QStringLiteral("total_value"), bcd2Array(m_total));
    obj.insert(QStringLiteral("total_value_s"), bcd2String(m_total));
    obj.insert(QStringLiteral("total_noptu_value"), bcd2Array(m_totalNoPTU));
    obj.insert(QStringLiteral("total_noptu_value_s"), bcd2String(m_totalNoPTU));
    QJsonArray totalizers;
    // The position in the array is the only link to the tax letter: element 0 is A, element 6 is
    // G. Each element holds the receipt, invoice and pharmacy amounts of that letter.
    for (int i = 0; i < 7; ++i) {
        QJsonObject letter;
        letter.insert(QStringLiteral("total_receipts"), bcd2Array(m_totalizers[i]));
        letter.insert(QStringLiteral("total_receipts_s"), bcd2String(m_totalizers[i]));
        letter.insert(QStringLiteral("total_invoices"), bcd2Array(m_totalizersFV[i]));
        letter.insert(QStringLiteral("total_invoices_s"), bcd2String(m_totalizersFV[i]));
        letter.insert(QStringLiteral("total_pha"), bcd2Array(m_totalizersPh[i]));
        letter.insert(QStringLiteral("total_pha_s"), bcd2String(m_totalizersPh[i]));
        totalizers.append(letter);
    }
    obj.insert(QStringLiteral("totalizers"), totalizers);
    obj.insert(QStringLiteral("sign"), QString::fromLatin1(m_sign.toBase64()));
    return obj;
}

namespace {

// An absent key copies no byte: the amount stays as it was.
void amountFromJson(const QJsonObject &obj, const QString &key, tBcdVal *amount)
{
    // A key whose value is not a string has the same effect as an absent one, since it converts to
    // an empty text.
    if (obj.contains(key))
        R7fmRecordDaily::array2bcd(obj.value(key).toString(), amount);
}

} // namespace

// Needs only the type and the two sale times. Among the other keys, an absent count becomes 0
// while an absent amount keeps its previous value, so loading into a used record can leave old
// amounts behind. On false, nothing but the type can have changed.
bool R7fmRecordDaily::fromJson(const QJsonObject &obj)
{
    using r7fm::jsonInt;
    if (!R7fmRecordBase::fromJson(obj) || !r7fm::hasKeys(obj, { "start_sale", "end_sale" }))
        return false;
    m_startSale = datePresented(r7fm::jsonDecimal(obj, QStringLiteral("start_sale")));
    m_endSale = datePresented(r7fm::jsonDecimal(obj, QStringLiteral("end_sale")));
    // The casts to unsigned short keep the low 16 bits: 65537 in the JSON becomes 1.
    m_ticketsNoPTU = static_cast<unsigned short>(jsonInt(obj, QStringLiteral("tickets_no_ptu")));
    m_ticketsNormal = static_cast<unsigned short>(jsonInt(obj, QStringLiteral("tickets_normal")));
    m_ticketsReducedNoSurch = static_cast<unsigned short>(jsonInt(obj, QStringLiteral("tickets_reduced")));
    m_ticketsReducedWithSurch = static_cast<unsigned short>(jsonInt(obj, QStringLiteral("tickets_reduced_refund")));
    m_tickets = static_cast<unsigned short>(jsonInt(obj, QStringLiteral("tickets")));
    m_ticketsInternational = static_cast<unsigned short>(jsonInt(obj, QStringLiteral("tickets_inter")));
    m_pharmacyQuotes = static_cast<unsigned short>(jsonInt(obj, QStringLiteral("pha_quotes")));
    m_invoices = static_cast<unsigned short>(jsonInt(obj, QStringLiteral("invoices")));
    m_invoicesVoidedCount = static_cast<unsigned short>(jsonInt(obj, QStringLiteral("invoices_voided")));
    m_receiptsCount = static_cast<unsigned short>(jsonInt(obj, QStringLiteral("receipts")));
    m_receiptsVoidedCount = static_cast<unsigned short>(jsonInt(obj, QStringLiteral("receipts_voided")));
    m_lastNonfiscalNo = static_cast<unsigned int>(jsonInt(obj, QStringLiteral("last_nonfiscal")));
    m_emergenciesCount = static_cast<unsigned int>(jsonInt(obj, QStringLiteral("emergencies")));
    m_userEventsCount = static_cast<unsigned int>(jsonInt(obj, QStringLiteral("user_events")));
    m_onlineEnevtsCount = static_cast<unsigned int>(jsonInt(obj, QStringLiteral("online_events")));
    m_failedUploads = static_cast<unsigned int>(jsonInt(obj, QStringLiteral("failed_uploads")));
    m_changes = static_cast<unsigned int>(jsonInt(obj, QStringLiteral("changes")));
    // Passes through quint32 to undo the signed form in which toJson writes the layout.
    m_layout = static_cast<R7DeviceDescription::layoutTypes>(static_cast<quint32>(jsonInt(obj, QStringLiteral("layout"))));
    m_flags = r7fm::jsonDecimal(obj, QStringLiteral("flags"));
    amountFromJson(obj, QStringLiteral("voided_invoices_value"), &m_voidedFVValue);
    amountFromJson(obj, QStringLiteral("voided_receipts_value"), &m_voidedValue);
    amountFromJson(obj, QStringLiteral("total_value"), &m_total);
    amountFromJson(obj, QStringLiteral("total_noptu_value"), &m_totalNoPTU);
    const QJsonValue totalizers = obj.value(QStringLiteral("totalizers"));
    if (totalizers.isArray()) {
        const QJsonArray letters = totalizers.toArray();
        // A shorter array leaves the remaining letters unchanged, and elements after the seventh
        // are ignored. An element that is not an object counts as an empty one and changes
        // nothing.
        for (int i = 0; i < 7 && i < letters.size(); ++i) {
            const QJsonObject letter = letters.at(i).toObject();
            amountFromJson(letter, QStringLiteral("total_receipts"), &m_totalizers[i]);
            amountFromJson(letter, QStringLiteral("total_invoices"), &m_totalizersFV[i]);
            amountFromJson(letter, QStringLiteral("total_pha"), &m_totalizersPh[i]);
        }
    }
    // An absent signature becomes an empty array here, not 256 zero bytes as after a short device
    // read.
    m_sign = QByteArray::fromBase64(r7fm::jsonText(obj, QStringLiteral("sign")).toLatin1());
    return true;
}

// Reads the fields strictly in stored order, since each read moves the device forward. Blocks that
// the layout or flags rule out are not consumed, and their fields keep the values they had. A
// device that ends early raises no error: the remaining numbers and amounts come out as zero, so a
// caller that must notice this has to compare the available bytes with storedSize first.
QIODevice &operator>>(QIODevice &device, R7fmRecordDaily &record)
{
    using r7fm::readAmount;
    using r7fm::readNumber;
    R7fmRecordDaily &r = record;
    // Compared as a plain number, in the same way as in storedSize; the other layouts are all read
    // alike.
    const bool layout1 = quint32(r.m_layout) == 1;
    r.m_receiptsCount = static_cast<unsigned short>(readNumber(device, 2));
    r.m_receiptsVoidedCount = static_cast<unsigned short>(readNumber(device, 2));
    for (tBcdVal &amount : r.m_totalizers)
        readAmount(device, amount);
    readAmount(device, r.m_voidedValue);
    r.m_changes = static_cast<unsigned int>(readNumber(device, 4));
    // The invoice block sits between the change counter and the grand total, so it has to be
    // consumed before m_total is read.
    if (layout1) {
        for (tBcdVal &amount : r.m_totalizersFV)
            readAmount(device, amount);
        r.m_invoices = static_cast<unsigned short>(readNumber(device, 2));
        r.m_invoicesVoidedCount = static_cast<unsigned short>(readNumber(device, 2));
        readAmount(device, r.m_voidedFVValue);
        // Pharmacy data is nested in the layout 1 block: in other layouts the flag is not even
        // looked at.
        if (!(r.m_flags & noPharmacyFlag)) {
            r.m_pharmacyQuotes = static_cast<unsigned short>(readNumber(device, 2));
            for (tBcdVal &amount : r.m_totalizersPh)
                readAmount(device, amount);
        }
    }
    readAmount(device, r.m_total);
    r.m_lastNonfiscalNo = static_cast<unsigned int>(readNumber(device, 4));
    r.m_startSale = datePresented(readNumber(device, 4));
    r.m_endSale = datePresented(readNumber(device, 4));
    // The international count is stored ahead of the general one. Both are 2 bytes wide, so a swap
    // would go unnoticed by any size check.
    if (layout1) {
        r.m_ticketsInternational = static_cast<unsigned short>(readNumber(device, 2));
        r.m_tickets = static_cast<unsigned short>(readNumber(device, 2));
    }
    r.m_emergenciesCount = static_cast<unsigned int>(readNumber(device, 4));
    r.m_userEventsCount = static_cast<unsigned int>(readNumber(device, 4));
    r.m_onlineEnevtsCount = static_cast<unsigned int>(readNumber(device, 4));
    r.m_failedUploads = static_cast<unsigned int>(readNumber(device, 4));
    // The signature is always 256 bytes; missing ones read as zeros.
    QByteArray sign = r7fm::readAtMost(device, 256);
    // If 200 bytes were delivered, 56 zeros are added; a complete signature gets none.
    sign.append(QByteArray(256 - sign.size(), '\0'));
    r.m_sign = sign;
    // This tail comes after the signature, not beside the other ticket counts. Within it the
    // reduced count with surcharge precedes the one without, the opposite of the order used in the
    // dump and in toJson.
    if (layout1 && (r.m_flags & ticketTailFlag)) {
        readAmount(device, r.m_totalNoPTU);
        r.m_ticketsNoPTU = static_cast<unsigned short>(readNumber(device, 2));
        r.m_ticketsNormal = static_cast<unsigned short>(readNumber(device, 2));
        r.m_ticketsReducedWithSurch = static_cast<unsigned short>(readNumber(device, 2));
        r.m_ticketsReducedNoSurch = static_cast<unsigned short>(readNumber(device, 2));
    }
    return device;
}

// Prints the same lines whatever the layout, so some may show fields that this record's bytes do
// not contain. The last line has no line break; the caller adds one if needed.
QTextStream &operator<<(QTextStream &stream, const R7fmRecordDaily &r)
{
    const auto amount = [](const tBcdVal &value) { return bcdCalculus::Bcd2AscStr(&value, 2); };
    // Sale times are shown as local date and time, so the same record can print differently under
    // another time zone; the JSON keeps the raw ticks.
    const auto local = [](const datePresented &date) {
        return date.FormatISOLocalDate() + QLatin1Char(' ') + date.FormatISOLocalTime();
    };
    stream << ">>BEGIN R7fmRecordDaily\n"
           << "  Receipts        : " << r.receiptsCount() << "\n"
           << "  Receipts voided : " << r.receiptsVoidedCount() << "\n"
           << "  Invoices        : " << r.invoices() << "\n"
           << "  Invoices voided : " << r.invoicesVoidedCount() << "\n"
           << "  Pharmacy quotes : " << r.pharmacyQuotes() << "\n"
           << "  Last nonfiscal  : " << r.lastNonfiscalNo() << "\n"
           << "  Emergencies     : " << r.emergenciesCount() << "\n"
           << "  User events     : " << r.userEventsCount() << "\n"
           << "  Online events   : " << r.onlineEnevtsCount() << "\n"
           << "  Failed uploads  : " << r.failedUploads() << "\n"
           << "  DB changes      : " << r.changes() << "\n"
           << "  Tickets         : " << r.tickets() << "\n"
           << "  Tickets intern. : " << r.ticketsInternational() << "\n"
           << "  Tick.red.no sur.: " << r.ticketsReducedNoSurch() << "\n"
           << "  Tick.red.w.sur. : " << r.ticketsReducedWithSurch() << "\n"
           << "  Total no PTU    : " << amount(*r.totalNoPTU()) << "\n"
           << "  Start sale      : " << local(r.startSale()) << "\n"
           << "  End sale        : " << local(r.endSale()) << "\n"
           << "  Voided value    : " << amount(r.voidedValue()) << "\n"
           << "  Voided FV value : " << amount(r.voidedFVValue()) << "\n"
           << "  Total value     : " << amount(r.total()) << "\n";
    // The index becomes a letter by adding it to 'A': 0 prints A and 6 prints G. The two loops
    // below label the invoice and pharmacy amounts in the same way.
    for (int i = 0; i < 7; ++i)
        stream << "  Totalizer " << QChar(QLatin1Char(char('A' + i))) << "     : " << amount(r.totalizers(i)) << "\n";
    for (int i = 0; i < 7; ++i)
        stream << "  Totalizer FV" << QChar(QLatin1Char(char('A' + i))) << "   : " << amount(r.totalizersFV(i)) << "\n";
    for (int i = 0; i < 7; ++i)
        stream << "  Totalizer PH" << QChar(QLatin1Char(char('A' + i))) << "   : " << amount(r.totalizersPh(i)) << "\n";
    // A full 256-byte signature takes 344 Base64 characters on this one line.
    stream << "  Sign (B64)     : " << QString::fromLatin1(r.sign().toBase64()) << "\n"
           << "<<END R7fmRecordDaily";
    return stream;
}
