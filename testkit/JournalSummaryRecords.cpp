/*
 * Builds record payloads by appending fields to a JournalPayload in file order, so the sequence of
 * calls alone fixes every offset: a field added, dropped or resized moves all that follow it. The
 * functions share no state, and each returns only the payload. The two payload() overloads choose
 * their fields by record code or report form, while the smaller writers have one fixed sequence
 * each. A size that would break a layout ends the test run through qFatal.
 */
#include "JournalSummaryRecords.h"

#include "JournalPayload.h"

// Offsets in the comments are payload offsets.
namespace testkit {
namespace summary {

// The fields before the serial number have fixed offsets, and those after it shift by its width L.
// The common part ends at 177+L, so code O gives 188 bytes with L = 11 and 241 with L = 64. D1
// adds two bytes to that.
QByteArray payload(const RecFiscalization &r, int serialWidth, FiscalizationCode code)
{
    // The width must be one of these two, because it sets the offset of every field from the
    // counter mode on.
    if (serialWidth != 11 && serialWidth != 64)
        qFatal("testkit: the factory number is 11 or 64 bytes wide, not %d", serialWidth);
    const int l = serialWidth;
    JournalPayload p;
    p.text1250(r.name, 40).date(r.seconds);                 // 0, 40
    for (quint16 rate : r.vat)                              // 44..56
        p.u16(rate);
    p.u8(r.workMode).text1250(r.inventoryNo, 14);           // 58, 59
    p.text1250(r.serialNo, l).u8(r.counterMode);            // 73, 73+L
    p.text1250(r.currency, 3).text1250(r.nip, 10);          // 74+L, 77+L
    p.text1250(r.textAt87, 20).text1250(r.taxOffice, 10);   // 87+L, 107+L
    p.text1250(r.serviceNip, 10).text1250(r.technicianId, 10); // 117+L, 127+L
    p.text1250(r.technicianData, 40);                       // 137+L
    if (code == FiscalizationCode::D1)
        p.u8(r.usageType).u8(r.ownershipType); // 177+L, 178+L
    return p;
}

// All forms share the first 88 bytes, and the switch then appends the tail of the chosen form.
// Fields of r that the form doesn't carry are ignored without notice, so a test that sets them
// sees no change in the bytes.
QByteArray payload(const RecDaily &r, DailyForm form)
{
    JournalPayload p;
    p.u16(r.number).date(r.seconds).text1250(r.currency, 3); // 0, 2, 6
    for (quint16 rate : r.vat)                               // 9..21
        p.u16(rate);
    p.u8(r.flag).u32(r.emergencies).u32(r.userEvents).u32(r.onlineEvents); // 23, 24, 28, 32
    for (qint64 value : r.totalizers)                                     // 36..72
        p.bcd6(value);
    p.u16(r.receipts).u16(r.receiptsVoided).bcd6(r.voidedValue); // 78, 80, 82

    // Takes 52 bytes (7 * 6 + 2 + 2 + 6), which moves the position from 88 to 140. It must come
    // directly after the common part for its offsets to hold.
    const auto invoiceBlock = [&] {
        for (qint64 value : r.totalizersFV) // 88..124
            p.bcd6(value);
        p.u16(r.invoices).u16(r.invoicesVoided).bcd6(r.voidedFVValue); // 130, 132, 134
    };
    const auto reducedTickets = [&] {
        p.u16(r.ticketsReducedWithSurch).u16(r.ticketsReducedNoSurch);
    };
    // Five fields of 4 bytes each, 20 in total. P0 therefore ends at 88 + 20 = 108 and P2 at 102 +
    // 20 = 122.
    const auto closing = [&] {
        p.u32(r.changes).u32(r.lastNonfiscalNo).date(r.startSale).date(r.endSale).u32(r.finalValue);
    };

    switch (form) {
    case DailyForm::P0:
        closing(); // 88..104
        break;
    case DailyForm::P1:
    case DailyForm::P1Pharmacy:
        invoiceBlock();
        if (form == DailyForm::P1Pharmacy) {
            for (qint64 value : r.totalizersPh) // 140..176
                p.bcd6(value);
            p.u16(r.pharmacyQuotes); // 182
        }
        // X is 140 in plain P1 and 184 with the pharmacy block, which adds 7 * 6 + 2 = 44 bytes.
        // The totals are 164 and 208.
        p.u16(r.tickets).u16(r.ticketsInternational); // X, X+2
        closing();                                    // X+4..X+20
        break;
    case DailyForm::P2:
        p.bcd6(r.totalNoPTU).u16(r.tickets).u16(r.ticketsInternational); // 88, 94, 96
        reducedTickets();                                                 // 98, 100
        closing();                                                        // 102..118
        break;
    case DailyForm::B:
        invoiceBlock();
        // Any other length would shift every field from 144 on and change the total of 178 bytes.
        if (r.reservedB.size() != 4)
            qFatal("testkit: the reserved bytes of a 'B' record are 4");
        p.bytes(r.reservedB);                                                      // 140
        p.u32(r.changes).u32(r.lastNonfiscalNo).date(r.startSale).date(r.endSale); // 144..156
        p.u32(r.finalValue).bcd6(r.totalNoPTU);                                    // 160, 164
        p.u16(r.tickets).u16(r.ticketsInternational);                              // 170, 172
        reducedTickets();                                                          // 174, 176
        break;
    }
    return p;
}

// The text length isn't stored, so it follows only from the payload size less the flag byte.
QByteArray chainPiece(quint8 flag, const QByteArray &text)
{
    return JournalPayload().u8(flag).bytes(text);
}

// The payload takes 1 + 4 + 2 = 7 bytes. A negative number is stored as its two's-complement byte,
// so -1 becomes 0xFF.
QByteArray event(qint8 number, quint32 seconds, quint16 value)
{
    return JournalPayload().u8(quint8(number)).date(seconds).u16(value);
}

QByteArray eventShort(qint8 number)
{
    return JournalPayload().u8(quint8(number));
}

// Encodes first, so that the length byte counts encoded bytes.
QByteArray line(const QString &text)
{
    return lineBytes(encode1250(text));
}

QByteArray lineBytes(const QByteArray &text)
{
    // The length has to fit its single byte: 256 would be stored as 0 while the text still
    // followed.
    if (text.size() > 255)
        qFatal("testkit: a printed line holds at most 255 bytes");
    return JournalPayload().u8(quint8(text.size())).bytes(text);
}

QByteArray freeText(const QString &text)
{
    return encode1250(text);
}

// The data starts at offset 16, after four 4-byte values, and its length isn't written.
QByteArray image(quint32 kind, quint32 width, quint32 height, quint32 flags, const QByteArray &data)
{
    return JournalPayload().u32(kind).u32(width).u32(height).u32(flags).bytes(data);
}

QByteArray graphics(const QByteArray &data)
{
    return data;
}

QByteArray keyReference(quint32 offset, quint8 keyType)
{
    return JournalPayload().u32(offset).u8(keyType);
}

QByteArray publicKey(const QByteArray &key)
{
    return key;
}

QByteArray certificateExchange(quint32 number)
{
    return JournalPayload().u32(number);
}

} // namespace summary
} // namespace testkit
