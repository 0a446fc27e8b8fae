#pragma once

#include "r7protmem_export.h"

#include "BcdCore.h"
#include "R7DeviceDescription.h"
#include "R7fmRecordDaily.h"
#include "datePresented.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <tuple>
#include <vector>

// One journal document file: its bytes, the catalogue of its records and the
// getters that decode single records on demand.
//
// A file is a plain sequence of records, each a 6-byte big-endian header
// (a field nobody reads, the record code, the record length counting the
// header) followed by its payload. Every getter takes a catalogue index (the
// position in the whole catalogue, not the n-th record of a code) and decodes
// whatever record is there with its own layout; an index or payload offset
// outside the file gives the getter's empty value, and layout bytes beyond the
// end of the file read as 0. Nothing here throws, and no getter reads outside
// the bytes given to parse().
//
// A value type; one object per document. Not thread-safe, but distinct
// objects may live on different threads.
class R7PROTMEM_EXPORT R7ProtMemFile
{
public:
    // One record of the catalogue. Only named accessors, so that length and
    // offset can never be swapped by position.
    class CatalogEntry
    {
    public:
        constexpr CatalogEntry(quint16 code, quint32 length, quint32 payloadOffset)
            : m_code(code)
            , m_length(length)
            , m_payloadOffset(payloadOffset)
        {
        }
        // The record code.
        constexpr quint16 code() const { return m_code; }
        // The record length in bytes, the 6-byte header included.
        constexpr quint32 length() const { return m_length; }
        // The file offset of the first byte after the header.
        constexpr quint32 payloadOffset() const { return m_payloadOffset; }

        friend constexpr bool operator==(const CatalogEntry &a, const CatalogEntry &b)
        {
            return a.m_code == b.m_code && a.m_length == b.m_length && a.m_payloadOffset == b.m_payloadOffset;
        }
        friend constexpr bool operator!=(const CatalogEntry &a, const CatalogEntry &b) { return !(a == b); }

    private:
        quint16 m_code;
        quint32 m_length;
        quint32 m_payloadOffset;
    };

    // ---- result structures: configuration, event and text records ----

    // 0x8C: command code with its online and offline state.
    struct Record_0x8C
    {
        QString commandCode;
        quint32 numberAt42 = 0;
        quint32 numberAt46 = 0;
        quint8 byteAt50 = 0;
    };

    // 'F'
    struct Record_F
    {
        quint32 number = 0;
        QString textAt0;
        QString textAt57;
    };

    // 'l': text block; lines holding line feeds are split into their parts.
    struct Record_l
    {
        QStringList lines;
        quint8 mark = 0x28;
    };

    // 0xE4, 0xE5: port of departure, destination or transfer.
    struct Record_E4E5
    {
        QString port;
        QString text;
    };

    // ---- result structures: sale documents ----
    //
    // Members keep the order of the record layouts. Bytes are stored as read,
    // amounts are the packed-BCD bytes as stored (Bcd2U64 turns them into
    // hundredths), and a member that a layout does not carry keeps its empty
    // value. VAT indexes are 0..6 for A..G where the layout stores a letter,
    // but any byte can arrive: check < 7 before indexing a rate list.

    // 'A': document header.
    struct Record_A
    {
        quint8 kind = 0;
        datePresented date;
        quint32 number = 0;
        quint8 fiscalMark = 0; // 1 for a fiscal document
        QString nip;           // buyer tax number
        // Print attributes of the header line: 0x01 wide, 0x02 underlined.
        // Byte 77+h in layout 0, byte 151 in layouts 1 and 2.
        quint8 printFlags = 0;
        QString cashier;
        QString registerId;   // register text, printed after "#"
        QString deviceNumber; // 14-character device number text
        quint8 cancelled = 0; // non-zero: cancelled
        QString nipLabel;     // replaces the default buyer tax number label when not empty
        quint8 flag = 0;      // byte 152, separate from printFlags
    };

    // 'D': older document header.
    struct Record_D
    {
        quint8 kind = 0;
        datePresented date;
        quint32 number = 0;
        quint8 flag = 0;
        QString nip;
        quint8 byteAt20 = 0;
        quint8 byteAt21 = 0;
        quint8 byteAt22 = 0;
    };

    // 'J': sale line with full VAT data.
    struct Record_J
    {
        quint8 flag = 0;
        quint32 number = 0;
        QString name;
        QString pkwiu; // statistical classification, printed after "PKWiU:"
        QString extraText;
        QString code; // drawn as a barcode
        tBcdVal price;
        tBcdVal value;
        tBcdVal quantity;
        quint8 quantityDecimals = 0;
        QString unit;
        quint8 vatIndex = 0; // 0..6 for A..G
        quint16 vatRate = 0; // rate code; 0xEEEE exempt
        tBcdVal gross;
        tBcdVal net;
        tBcdVal vatAmount;
        quint8 adjustmentKind = 0; // 0 none, 1 discount, other surcharge
        tBcdVal adjustmentAmount;
        QString adjustmentName;
    };

    // 'a': sale line.
    struct Record_a
    {
        quint8 flag = 0;
        quint8 storno = 0; // cancelled-line mark
        QString name;
        quint8 vatIndex = 0; // layout 0 as stored, layouts 1/2 the letter minus 'A'
        tBcdVal price;
        quint32 quantityMilli = 0; // layout 0: quantity in thousandths
        tBcdVal quantity;          // layouts 1/2, with quantityDecimals
        QString unit;
        tBcdVal value;
        QByteArray articleCode; // layout 0: 7 bytes, 13 packed digits
        quint8 quantityDecimals = 0;
        QString extraText;
        QString adjustmentText; // surcharge or discount included in the line
        quint8 adjustmentKind = 0; // 0 surcharge, other discount
    };

    // 'L': sale line.
    struct Record_L
    {
        QString name;
        quint8 vatIndex = 0;
        tBcdVal price;
        tBcdVal quantity;
        QString unit;
        tBcdVal value;
        quint8 quantityDecimals = 0;
        QString extraText;
        quint8 storno = 0;
    };

    // 'j': one form of payment.
    struct Record_j
    {
        quint8 byte0 = 0;
        quint8 byte1 = 0;
        quint8 prefix1 = 0; // older layout-0 form only
        quint8 prefix2 = 0;
        quint8 kind = 0; // payment form number
        tBcdVal amount;
        QString name; // payment form name
        QString currency;
        tBcdVal secondAmount; // cashback amount
    };

    // 'k': change given.
    struct Record_k
    {
        quint8 byte0 = 0;
        quint8 prefix1 = 0;
        quint8 prefix2 = 0;
        quint8 kind = 0;
        QString name;
        tBcdVal amount;
        QString currency;
    };

    // 'V', 'Q': advance payment settlement.
    struct Record_VQ
    {
        quint32 number = 0;
        quint8 kind = 0;
        tBcdVal amount1;
        tBcdVal amount2;
        tBcdVal amount3;
        QString text;
        quint8 flag = 0;
        quint8 flag2 = 0;
    };

    // 's': document total.
    struct Record_s
    {
        quint8 flag1 = 0;
        quint8 flag2 = 0;
        tBcdVal total;
        tBcdVal secondAmount;
        QString currency;
    };

    // 'v': VAT summary of a receipt. rates is empty in the empty value.
    struct Record_v
    {
        std::vector<quint16> rates;
        std::array<tBcdVal, 7> taxable {};
        std::array<tBcdVal, 7> vatAmount {};
        QString currency;
    };

    // 0xB2: VAT summary of an invoice. rates is empty in the empty value.
    struct Record_0xB2
    {
        quint32 number = 0;
        std::vector<quint16> rates;
        std::array<tBcdVal, 7> gross {};
        tBcdVal total; // to pay
        std::array<tBcdVal, 3> otherTotals {};
        QString currency;
    };

    // 'M': ticket line.
    struct Record_M
    {
        quint8 kind = 0;
        QString textAt1;
        QString textAt81;
        quint8 byteAt121 = 0;
        quint8 byteAt122 = 0;
    };

    // 'N': free tickets and price to pay.
    struct Record_N
    {
        quint8 byteAt0 = 0;
        quint8 byteAt1 = 0;
        quint8 byteAt2 = 0;
        tBcdVal amount;
        quint8 byteAt9 = 0;
    };

    // 'O': subtotal.
    struct Record_O
    {
        quint8 byteAt0 = 0;
        quint8 byteAt1 = 0;
        quint8 byteAt2 = 0;
        quint8 byteAt3 = 0;
        tBcdVal amountAt4;
        tBcdVal amountAt16;
        tBcdVal amountAt10;
        QString textAt22;
        QString textAt47;
        std::array<tBcdVal, 7> amountsAt56 {};
    };

    // 'P': reduction.
    struct Record_P
    {
        quint8 kind = 0;
        tBcdVal amount;
        QString text;
        quint8 byteAt7 = 0;
    };

    // 'R'
    struct Record_R
    {
        quint8 byteAt0 = 0;
        quint8 byteAt1 = 0;
        tBcdVal amountAt2;
        tBcdVal amountAt8;
        tBcdVal amountAt14;
        quint8 byteAt20 = 0;
        QString text;
        quint32 numberAt46 = 0;
        quint16 numberAt50 = 0;
        quint8 byteAt52 = 0;
        tBcdVal amountAt53;
        tBcdVal amountAt59;
        tBcdVal amountAt65;
        tBcdVal amountAt71;
    };

    // 'U': relief, as a percentage or an amount.
    struct Record_U
    {
        quint8 byteAt0 = 0;
        quint8 byteAt1 = 0;
        tBcdVal amountAt2;
        tBcdVal amountAt8;
        tBcdVal amountAt14;
        QString text;
        quint8 vatIndex = 0;
        quint8 vatIndex2 = 0;
        tBcdVal amountAt47;
        tBcdVal amountAt53;
        quint8 byteAt59 = 0;
    };

    // 'X': line identifier; with kind 0 the text is the transaction number.
    struct Record_X
    {
        QString text;
        quint8 byteAt114 = 0;
        quint8 byteAt115 = 0;
        quint8 byteAt116 = 0;
        quint8 kind = 0;
    };

    // 'Y': system number.
    struct Record_Y
    {
        quint8 byteAt30 = 0;
        QString text;
    };

    // 'b': barcode; kind, data and parameters go to the barcode library.
    struct Record_b
    {
        qint8 kind = 0;
        QByteArray data;
        quint8 p1 = 1;
        quint8 p2 = 0;
        quint8 p3 = 0;
        quint8 p4 = 0;
        quint8 p5 = 0;
        quint8 p6 = 1;
    };

    // 'c': returnable packaging line.
    struct Record_c
    {
        quint8 flag = 0;
        quint8 flag2 = 0;
        QString text;
        quint32 number = 0;
        tBcdVal amount1;
        tBcdVal amount2;
        tBcdVal amount3;
        quint8 byte1 = 0;
        quint8 byte2 = 0;
    };

    // 'd': amount to return; sale outside VAT.
    struct Record_d
    {
        quint8 kind = 0;
        tBcdVal amount;
        QString text;
        quint8 byteAt10 = 0;
    };

    // 'h': read from bytes 0, 2, 1, 3, 4 in member order.
    struct Record_h
    {
        quint8 byteAt0 = 0;
        quint8 byteAt2 = 0;
        quint8 byteAt1 = 0;
        quint8 byteAt3 = 0;
        quint8 byteAt4 = 0;
        tBcdVal amountAt5;
        tBcdVal amountAt11;
        QString textAt17;
        QString textAt41;
        std::array<tBcdVal, 7> amountsAt50 {};
    };

    // 'n': total of discounts or surcharges.
    struct Record_n
    {
        quint8 kind = 0;
        tBcdVal amount1;
        tBcdVal amount2;
        quint8 flag = 0;
    };

    // 'r': exchange rate.
    struct Record_r
    {
        quint8 kind = 0;
        QString currency;
        tBcdVal amountAt1;      // the rate, printed with 4 decimals
        tBcdVal amountAt13;     // the amount
        tBcdValEx amountExAt19; // the converted total
        QString currency2;
    };

    // 'u'
    struct Record_u
    {
        quint8 b0 = 0;
        quint8 b1 = 0;
        quint8 b2 = 0;
        quint8 b3 = 0;
        quint8 b4 = 0;
        tBcdVal amountA;
        tBcdVal amountB; // layouts 1/2: amountD - amountA when b0 is set, else amountD + amountA
        QString text;    // line name
        QString text2;   // percent text
        quint8 flag = 0; // VAT index byte as stored
        tBcdVal amountC;
        tBcdVal amountD;
        QString text3; // PLU text
    };

    // 'w': reduction.
    struct Record_w
    {
        quint8 kind = 0;
        tBcdVal amount;
        QString text;
        quint8 byteAt31 = 0;
    };

    // 'x': payment in a foreign currency.
    struct Record_x
    {
        tBcdVal amount1;  // foreign amount
        tBcdVal amount2;  // exchange rate, 4 decimals (an 8-digit field in layout 0)
        tBcdVal amount3;  // amount in the base currency
        QString name;     // currency name
        QString code;     // currency code
        QString currency; // base currency code
    };

    // 'y': change in a foreign currency.
    struct Record_y
    {
        tBcdVal amount1;  // base amount
        tBcdVal amount2;  // foreign amount
        tBcdVal amount3;  // rate (an 8-digit field in layout 0)
        QString code;     // currency code
        QString name;
        QString currency; // base currency code
    };

    // 0xB1: buyer name, address and tax number.
    struct Record_0xB1
    {
        QString name;
        QString address;
        QString nip;
        quint8 kind = 0;
    };

    // 0xB3
    struct Record_0xB3
    {
        QString text;
        quint32 number = 0;
        quint8 kind = 0;
    };

    // 0xB4: invoice number and copy mark.
    struct Record_0xB4
    {
        QString text;
        quint32 number = 0;
        quint8 kind = 0;
    };

    // 0xA5: enforcement authority and debtor.
    struct Record_0xA5
    {
        QString authority;
        QString debtor;
        quint8 byteAt1 = 0;
        quint8 byteAt0 = 0;
    };

    // 0xA7: means of transport.
    struct Record_0xA7
    {
        QString text;
        quint8 byteAt1 = 0;
        quint8 byteAt0 = 0;
        quint32 numberAt2 = 0;
        quint32 numberAt28 = 0;
    };

    // 0xA4, 0xA6, 0xA8, 0xA9, 0xAA: invoice annotations.
    struct Record_0xAx
    {
        QString text;
        quint8 byteAt1 = 0;
        quint8 byteAt0 = 0;
    };

    // ---- result structures: fiscalisation ----

    // 'o', 0xD1: fiscalisation record. L, the width of the factory number, is
    // 64 on a virtual device and 11 otherwise; the fields after it move with it.
    // The identifiers match the same-named fields of the fiscal-memory
    // fiscalisation record. vat is empty in the empty value, else seven rate
    // codes for A..G.
    struct Record_o0xD1
    {
        QString name; // heading, trimmed
        datePresented date;
        std::vector<quint16> vat;
        quint8 workMode = 0;  // device category
        QString inventoryNo;  // registration number, 14
        QString serialNo;     // factory number, L
        quint8 counterMode = 0; // non-zero: the receipt counter restarts daily
        QString currency;
        QString nip;      // 10 at 77+L
        QString textAt87; // 20 at 87+L; carried, not interpreted
        QString taxOffice;
        QString serviceNip;
        QString technicianId;
        QString technicianData;
        quint8 usageType = 0;     // 0xD1: byte at 177+L; 'o': always 1
        quint8 ownershipType = 0; // 0xD1: byte at 178+L; 'o': always 1
    };

    // 'p', 'B': daily report. The counters, totalisers, voided values and
    // sale period go to daily (a fiscal-memory daily record of layout 0 and
    // flags 0, whatever the device); vat holds seven rate codes when the
    // record was read and is empty otherwise. finalValue is passed on as
    // stored.
    struct Record_pB
    {
        R7fmRecordDaily daily { R7DeviceDescription::LayoutClassic, 0 };
        quint16 number = 0; // report number
        std::vector<quint16> vat;
        bool flag = false;
        QString currency;
        datePresented date;
        quint32 finalValue = 0;
    };

    R7ProtMemFile();
    R7ProtMemFile(const R7ProtMemFile &other);
    R7ProtMemFile(R7ProtMemFile &&other) noexcept;
    R7ProtMemFile &operator=(const R7ProtMemFile &other);
    R7ProtMemFile &operator=(R7ProtMemFile &&other) noexcept;
    ~R7ProtMemFile();

    // ---- input ----

    // Stores the bytes and the description of the device that wrote them and
    // catalogues the records. False only when the first record header is
    // unusable (a length below 6). A second call appends to the catalogue.
    bool parse(const QByteArray &bytes, const R7DeviceDescription &device);
    // As parse(), without the document summary (type(), number(), the dates
    // and texts of the summary stay at their empty values): for callers that
    // read records alone, such as signature checks of millions of documents.
    bool parseRecords(const QByteArray &bytes, const R7DeviceDescription &device);
    // As parse(), with only the summary's type(), number(), fiscalNumber(),
    // cancelled() and origDate(); date(), total(), nip(), cashier(), sysnum()
    // and transactno() stay at their empty values: for callers that need the
    // kind of every document of a large journal but none of its texts.
    bool parseKind(const QByteArray &bytes, const R7DeviceDescription &device);
    const QByteArray &getBinary() const;
    R7DeviceDescription getThisDevice() const;
    // Later getters decode layout-dependent records by the new description;
    // the summary is not recomputed.
    void setThisDevice(const R7DeviceDescription &device);

    // ---- document summary, derived once by parse() ----
    //
    // The accessors return what parse() stored; none recomputes.

    // 256 daily report, 257 invoice, 258 receipt, 259 non-fiscal, 260, 261
    // (free text only), 262 (graphics only), 1 fiscalisation, 143 certificate
    // exchange; an event document carries its signed event number; 0 when no
    // record says.
    int type() const;
    int number() const;       // -1 when none
    int fiscalNumber() const; // -1 when none
    // The total in hundredths, signed; -1 when none. A real total can be -1
    // (-0,01), so hasTotal() tells whether the document gave one.
    qint64 total() const;
    bool hasTotal() const;
    bool cancelled() const;
    // Local date and time "yyyy-MM-dd HH:mm:ss"; empty when the document has
    // no date (origDate() is the zero time).
    QString date() const;
    datePresented origDate() const;
    // Replaces the date value only; date() keeps its text.
    void setOrigDate(const datePresented &value);
    QString nip() const; // buyer tax number
    QString cashier() const;
    QString sysnum() const;     // system number
    QString transactno() const; // transaction number

    // ---- catalogue (linear scans in file order) ----

    const std::vector<CatalogEntry> &catalog() const;
    bool contains(quint16 code) const;
    // Index of the first record with the code, or the record count.
    unsigned int idxOf(quint16 code) const;
    // Payload offset of the first record with the code, or its header offset
    // with withHeader set; 0xFFFFFFFF when there is none. Signature checks
    // hash the file up to these offsets, so they must stay exact.
    quint32 offsetOf(quint16 code, bool withHeader) const;
    // The code at the index, or 0 at or past the count.
    int typeAt(quint32 index) const;

    // The twelve packed-BCD digits as one number, signed: a first byte above
    // 0x49 marks a ten's-complement negative. Amounts give hundredths.
    static qint64 Bcd2U64(const tBcdVal &value);

    // ---- signature, chain and key records: bytes exactly as stored ----

    // A run of the file's bytes, not copied: valid while the bytes given to
    // parse live unchanged.
    struct Span
    {
        const char *data = nullptr;
        int size = 0;
    };
    // What get0x20 (count 64), gett (256), getm and get0xB7 (32) copy: up to
    // count bytes from the record's payload on, fewer at the end of the file,
    // none when the record starts past it.
    Span fixedAt(unsigned int index, int count) const;
    QByteArray get0x20(unsigned int index) const; // 64-byte SHA-1 signature
    QByteArray gett(unsigned int index) const;    // 256-byte SHA-256 signature
    QByteArray getm(unsigned int index) const;    // 32-byte chained SHA-256 value
    QByteArray get0xB7(unsigned int index) const; // same as getm
    QByteArray get0x8E(unsigned int index) const; // whole payload: device public key
    QByteArray getZ(unsigned int index) const;    // whole payload

    // ---- configuration, event, text and graphics records ----

    // 0x0A: printed text line, box-drawing bytes turned into their characters.
    QString get0x0A(unsigned int index) const;
    // 'H': the whole payload as text.
    QString getH(unsigned int index) const;
    QString get0xC1(unsigned int index) const;
    // 0xE0..0xE3: text whose width follows the record code, trailing line feeds removed.
    QString get0xE0E1E2E3(unsigned int index) const;
    // Text of exactly the given width at payload offset 0 (0x83: 3, 0x84: 100,
    // 0x88: 20, 0x89: 140, 'G': 10, 'q': 41, 0xC1: 124, 0xC3: 165).
    QString get0x8xG(unsigned int index, int length) const;

    // 0x80: (event number as a signed byte, date, 16-bit value); (-1, zero date, 0) when out of range.
    std::tuple<int, datePresented, int> get0x80(unsigned int index) const;
    // 0x81: the seven new VAT rate codes for A..G; always seven entries.
    std::vector<unsigned short> get0x81(unsigned int index) const;
    // 0x82: the date before and after a change; always two entries.
    std::vector<datePresented> get0x82(unsigned int index) const;
    // 0x85: program name and version, and 32 bytes as 64 upper-case hex digits; empty when out of range.
    QStringList get0x85(unsigned int index) const;
    // 0x86, 'e', 0xD2, 0xD3: the byte at 0.
    unsigned char get0x86eD3D2(unsigned int index) const;
    // 0x87, 0x8F, 0xB5, 0xB6, 'T': the u32 at 0.
    unsigned int get0x87(unsigned int index) const;
    unsigned int get0x8f(unsigned int index) const;
    unsigned int get0xB5(unsigned int index) const;
    unsigned int get0xB6(unsigned int index) const;
    unsigned int getT(unsigned int index) const;
    // 0x8A: (key offset in the certificate file, key type).
    std::tuple<unsigned int, unsigned char> get0x8A(unsigned int index) const;
    // Consecutive texts of the given widths (0x8B: 6, 70, 70, 70, 15, 15; 'f': 40, 13).
    QStringList get0x8x2(unsigned int index, std::vector<int> widths) const;
    Record_0x8C get0x8C(unsigned int index) const;
    Record_F getF(unsigned int index) const;
    // 'i': (byte, number of a graphic stored in another document).
    std::tuple<unsigned char, unsigned int> geti(unsigned int index) const;
    // 'I': four header values; unless the record length is 22, imageBytes
    // becomes the image data (cut at the end of the file).
    std::vector<unsigned int> getI(unsigned int index, QByteArray &imageBytes) const;
    Record_l getl(unsigned int index) const;
    Record_E4E5 get0xE4E5(unsigned int index) const;

    // ---- sale-document records ----
    //
    // Layout-dependent getters follow the device's journal layout (0, 1, 2);
    // for another layout they read only the fields all layouts share.

    Record_A getA(unsigned int index) const;
    Record_D getD(unsigned int index) const;
    // The number getD gives, without decoding the record's texts.
    quint32 getDNumber(unsigned int index) const;
    // The kind, marks, number and date getA gives, without decoding the
    // record's texts (which stay empty).
    Record_A headOfA(unsigned int index) const;
    Record_J getJ(unsigned int index) const;
    Record_L getL(unsigned int index) const;
    Record_M getM(unsigned int index) const;
    Record_N getN(unsigned int index) const;
    Record_O getO(unsigned int index) const;
    Record_P getP(unsigned int index) const;
    Record_R getR(unsigned int index) const;
    Record_U getU(unsigned int index) const;
    Record_VQ getVQ(unsigned int index) const;
    Record_X getX(unsigned int index) const;
    Record_Y getY(unsigned int index) const;
    Record_a geta(unsigned int index) const;
    Record_b getb(unsigned int index) const;
    Record_c getc(unsigned int index) const;
    Record_d getd(unsigned int index) const;
    Record_h geth(unsigned int index) const;
    Record_j getj(unsigned int index) const;
    Record_k getk(unsigned int index) const;
    Record_n getn(unsigned int index) const;
    Record_r getr(unsigned int index) const;
    Record_s gets(unsigned int index) const;
    Record_u getu(unsigned int index) const;
    Record_v getv(unsigned int index) const;
    Record_w getw(unsigned int index) const;
    Record_x getx(unsigned int index) const;
    Record_y gety(unsigned int index) const;
    Record_0xA5 get0xA5(unsigned int index) const;
    Record_0xA7 get0xA7(unsigned int index) const;
    // The text of the given length (0: none) follows the two bytes.
    Record_0xAx get0xAx(unsigned int index, int textLength) const;
    Record_0xB1 get0xB1(unsigned int index) const;
    Record_0xB2 get0xB2(unsigned int index) const;
    Record_0xB3 get0xB3(unsigned int index) const;
    Record_0xB4 get0xB4(unsigned int index) const;
    // 'g', 0x8D: (byte, amount).
    std::tuple<unsigned char, tBcdVal> get0x8Dg(unsigned int index) const;

    // ---- fiscalisation and long texts ----

    // True when an 'o' or a 0xD1 record is present.
    bool containsFiscalization() const;
    Record_o0xD1 geto0xD1(unsigned int index) const;
    // The first 'o' record, else the first 0xD1, else the empty value.
    Record_o0xD1 getFiscalization() const;
    // 0xC0 (text), 0xC2 (JSON): a text split over records of the same code.
    // Joins the piece at the index with the following records of its code
    // (others in between are skipped) up to a piece flagged as the last one
    // or the end of the catalogue.
    QString get0xC0C2(unsigned int index) const;
    // The firmware checksum ("sumaZm") from the JSON of the first 0xC2 chain;
    // empty when there is none or the JSON does not hold it.
    QString getFwHashFromFiscalization() const;

    // ---- daily reports ----

    // The layout follows the record code ('B' has its own), the device's
    // journal layout and its flag bits 0x8000 (no pharmacy block) and
    // 0x1000000 (reduced-ticket counters); a journal layout other than 0, 1
    // and 2 gives the empty value.
    Record_pB getpB(unsigned int index) const;

private:
    // The document summary, derived once after parsing.
    struct DocInfo
    {
        bool cancelled = false;
        qint32 number = -1;
        qint32 fiscalNumber = -1;
        qint32 type = 0;
        qint64 total = -1;
        bool hasTotal = false;
        QString dateText;
        datePresented origDate;
        QString nip;
        QString systemNumber;
        QString transactionNumber;
        QString cashier;
    };

    enum class Summary
    {
        Whole,
        Kind // what parseKind() promises
    };
    bool buildDocInfo(Summary summary);
    // The numbers and date of 'D' as getD reads them, without decoding the texts.
    Record_D headOfD(unsigned int index) const;
    // The report number of a daily report record as getpB reads it (0 where
    // no layout applies), without building the whole record.
    quint16 dailyReportNumber(unsigned int index) const;

    // The entry at the index when its payload starts inside the file, else null.
    const CatalogEntry *entryAt(unsigned int index) const;
    // The payload end of the entry, cut at the end of the file.
    quint64 payloadEnd(const CatalogEntry &entry) const;

    // Readers of absolute file offsets; bytes past the end read as 0. Inline:
    // parsing a journal of millions of documents calls them for every byte.
    quint8 getU8(quint64 offset) const;
    quint16 getU16(quint64 offset) const;
    quint32 getU32(quint64 offset) const;
    quint32 getU32LE(quint64 offset) const;
    static constexpr quint32 recHeaderSize() { return 6; }
    // Up to count bytes from offset, fewer at the end of the file.
    QByteArray bytesAt(quint64 offset, qint64 count) const;
    Span spanAt(quint64 offset, qint64 count) const;
    tBcdVal bcd6At(quint64 offset) const;
    tBcdVal bcd4At(quint64 offset) const;
    tBcdValEx bcd12At(quint64 offset) const;
    datePresented dateAt(quint64 offset) const;

    // Text rules.
    QString getUniString(quint64 offset, int length) const;        // text(n)
    QString getUniStringTrimmed(quint64 offset, int length) const; // trimmed text(n)
    QString getLatin1String(quint64 offset, int length) const;     // Latin-1 text(n)
    QString textToQString(quint64 offset, int count) const;        // printable text, NULs kept
    QString getUniStringR(quint64 offset, int length) const;       // printable text(n)
    static QString stripTrailingZeros(const QString &text);
    static QString removeTrailingLineFeeds(QString text);
    QString getStrAuto(unsigned int index) const;

    QByteArray m_binary;
    DocInfo m_docInfo;
    std::vector<CatalogEntry> m_catalog;
    R7DeviceDescription m_device;
};

inline quint8 R7ProtMemFile::getU8(quint64 offset) const
{
    return offset < quint64(m_binary.size()) ? quint8(m_binary.constData()[offset]) : 0;
}

inline quint16 R7ProtMemFile::getU16(quint64 offset) const
{
    return quint16((getU8(offset) << 8) | getU8(offset + 1));
}

inline quint32 R7ProtMemFile::getU32(quint64 offset) const
{
    return (quint32(getU8(offset)) << 24) | (quint32(getU8(offset + 1)) << 16) | (quint32(getU8(offset + 2)) << 8)
        | quint32(getU8(offset + 3));
}

inline quint32 R7ProtMemFile::getU32LE(quint64 offset) const
{
    return (quint32(getU8(offset + 3)) << 24) | (quint32(getU8(offset + 2)) << 16) | (quint32(getU8(offset + 1)) << 8)
        | quint32(getU8(offset));
}
