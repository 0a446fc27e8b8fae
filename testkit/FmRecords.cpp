/*
 * Lays out the record bodies and the certificate file of a fiscal memory from plain values. Each
 * body function chains its fields in stored order into a JournalPayload, with FmText::field() and
 * padded() bringing text and binary blocks to their fixed widths. The two long bodies are compared
 * with their expected size at the end, and a mismatch stops the program. CertDatWriter instead
 * appends to one growing buffer, so the order of its calls is the order in the file.
 */
#include "FmRecords.h"

#include "JournalPayload.h"

#include <QtGlobal>

namespace testkit {

FmText::FmText(const QString &text)
    : m_text(text)
{
}

FmText::FmText(const char *utf8)
    : m_text(QString::fromUtf8(utf8))
{
}

FmText FmText::raw(const QByteArray &bytes)
{
    FmText t;
    t.m_raw = bytes;
    t.m_isRaw = true;
    return t;
}

// Raw bytes that fill the width exactly get no zero behind them. Longer ones stop the program
// instead of being cut, so a mistake in test data cannot pass unnoticed or shift the fields that
// follow.
QByteArray FmText::field(int width) const
{
    if (!m_isRaw)
        return JournalPayload().text1250(m_text, width).data();
    if (m_raw.size() > width)
        qFatal("testkit: %d raw text bytes do not fit a field of %d", int(m_raw.size()), width);
    return m_raw + QByteArray(width - m_raw.size(), '\0');
}

namespace {

// Does for binary blocks what FmText::field() does for raw text; `what` only names the block in
// the message.
QByteArray padded(const QByteArray &bytes, int width, const char *what)
{
    if (bytes.size() > width)
        qFatal("testkit: %s of %d bytes does not fit %d", what, int(bytes.size()), width);
    return bytes + QByteArray(width - bytes.size(), '\0');
}

// Appends 6 + 3 * 70 + 2 * 15 = 246 bytes. Both the address record and the end of the
// fiscalisation body use it, so a change here alters both.
void address(JournalPayload &p, const FmAddress &a)
{
    p.bytes(a.postalCode.field(6))
        .bytes(a.city.field(70))
        .bytes(a.post.field(70))
        .bytes(a.street.field(70))
        .bytes(a.number.field(15))
        .bytes(a.room.field(15));
}

} // namespace

QByteArray fmStringBody(const FmText &text, int width)
{
    return text.field(width);
}

QByteArray fmByteBody(quint8 value)
{
    return JournalPayload().u8(value).data();
}

QByteArray fmUpdateFailedBody(quint32 cause)
{
    return JournalPayload().u32(cause).data();
}

QByteArray fmClearRamBody(quint16 fiscalCause, quint16 appCause)
{
    return JournalPayload().u16(fiscalCause).u16(appCause).data();
}

QByteArray fmProtMemChangeBody(quint16 lastDailyNumber, quint32 lastDocNumber)
{
    return JournalPayload().u16(lastDailyNumber).u32(lastDocNumber).data();
}

QByteArray fmKeyReplaceBody(quint32 offset, quint8 certType)
{
    return JournalPayload().u32(offset).u8(certType).data();
}

QByteArray fmDateChangeBody(quint32 before, quint32 after)
{
    return JournalPayload().date(before).date(after).data();
}

QByteArray fmFirmwareUpdateBody(const FmText &version, const QByteArray &sha256)
{
    return JournalPayload().bytes(version.field(64)).bytes(padded(sha256, 32, "digest")).data();
}

QByteArray fmAddressBody(const FmAddress &a)
{
    JournalPayload p;
    address(p, a);
    return p.data();
}

QByteArray fmPtuBody(const std::array<quint16, 7> &codes)
{
    JournalPayload p;
    for (quint16 code : codes)
        p.u16(code);
    return p.data();
}

QByteArray fmFiscalizationBody(const FmFiscalization &r)
{
    JournalPayload p;
    p.bytes(r.nip.field(10))
        .u8(r.counterMode)
        .u8(r.workMode)
        .bytes(r.inventoryNo.field(14))
        .bytes(r.serialNo.field(11))
        .bytes(r.currency.field(3));
    for (quint16 code : r.vat)
        p.u16(code);
    p.u32(r.tlsOffset)
        .u32(r.jsonOffset)
        .bytes(padded(r.checksum, 32, "checksum"))
        .bytes(r.updateUrl.field(140))
        .bytes(r.cpdUrl.field(100))
        .bytes(r.name.field(256));
    address(p, r.address);
    // The parts add up as 40 bytes up to the currency, 14 for the seven rates, 8 for the two
    // offsets, 32 + 140 + 100 + 256 for checksum, addresses and name, and 246 for the point of
    // sale.
    if (p.size() != 836)
        qFatal("testkit: fiscalisation body of %d bytes", p.size());
    return p.data();
}

int fmDailySize(quint32 layout, quint64 flags)
{
    if (layout != 1)
        return 346;
    // The two flags work in opposite ways: 0x8000 removes a block when set, 0x1000000 adds one.
    // The first block is a 2-byte counter and seven 6-byte amounts, 44 bytes; the second is one
    // amount and four counters, 14 bytes. With both flags set the size is 402 + 14 = 416.
    return 402 + ((flags & 0x8000) ? 0 : 44) + ((flags & 0x1000000) ? 14 : 0);
}

QByteArray fmDailyBody(const FmDaily &r, quint32 layout, quint64 flags)
{
    const bool long1 = layout == 1;
    // Both flags count only in layout 1; in any other layout they are ignored, as in
    // fmDailySize(). The two functions must change together, or the check at the end stops the
    // program.
    const bool pharmacy = long1 && !(flags & 0x8000);
    const bool tail = long1 && (flags & 0x1000000);
    JournalPayload p;
    p.u16(r.receipts).u16(r.receiptsVoided);
    for (qint64 amount : r.totalizers)
        p.bcd6(amount);
    p.bcd6(r.voidedValue).u32(r.changes);
    if (long1) {
        for (qint64 amount : r.totalizersFV)
            p.bcd6(amount);
        p.u16(r.invoices).u16(r.invoicesVoided).bcd6(r.voidedFVValue);
    }
    // These optional blocks sit in the middle of the record, so the total and everything after it
    // move with the layout and flags. Only the last block, behind the signature, leaves the
    // earlier offsets alone.
    if (pharmacy) {
        p.u16(r.pharmacyQuotes);
        for (qint64 amount : r.totalizersPh)
            p.bcd6(amount);
    }
    p.bcd6(r.total).u32(r.lastNonfiscalNo).date(r.startSale).date(r.endSale);
    if (long1)
        p.u16(r.ticketsInternational).u16(r.tickets);
    p.u32(r.emergencies).u32(r.userEvents).u32(r.onlineEvents).u32(r.failedUploads);
    p.bytes(padded(r.sign, 256, "signature"));
    if (tail) {
        p.bcd6(r.totalNoPTU)
            .u16(r.ticketsNoPTU)
            .u16(r.ticketsNormal)
            .u16(r.ticketsReducedWithSurch)
            .u16(r.ticketsReducedNoSurch);
    }
    if (p.size() != fmDailySize(layout, flags))
        qFatal("testkit: daily body of %d bytes for layout %u", p.size(), layout);
    return p.data();
}

CertDatWriter::CertDatWriter(bool bigEndian)
    : m_bigEndian(bigEndian)
{
}

quint32 CertDatWriter::offset() const
{
    return quint32(m_data.size());
}

CertDatWriter &CertDatWriter::entry(quint8 type, const QByteArray &der)
{
    // The stored length covers the type byte and the four length bytes too: a 100-byte certificate
    // is written with length 105.
    header(type, quint32(der.size() + 5));
    m_data.append(der);
    return *this;
}

// Writes the length as given, without comparing it with the data that follows, which lets tests
// build broken entries. The byte order chosen in the constructor affects this field alone.
CertDatWriter &CertDatWriter::header(quint8 type, quint32 length)
{
    JournalPayload p;
    p.u8(type);
    if (m_bigEndian)
        p.u32(length);
    else
        p.u32le(length);
    m_data.append(p.data());
    return *this;
}

CertDatWriter &CertDatWriter::raw(const QByteArray &bytes)
{
    m_data.append(bytes);
    return *this;
}

CertDatWriter &CertDatWriter::erased(int n)
{
    m_data.append(QByteArray(n, char(0xFF)));
    return *this;
}

} // namespace testkit
