// Getters of the sale-document records of a journal document file.
#include "R7ProtMemFile.h"

#include "R7Log.h"

namespace {

// Layouts with their own sale-record forms: stand-alone cash registers (0),
// fiscal printers (1) and virtual cash registers (2).
constexpr quint32 kRegisterLayout = 0;

// Getters that branch on the layout use this as their second test. For a value of 3 or more
// neither branch runs, and the layout-dependent fields keep what the record was constructed with;
// no error is reported.
bool isKnownLayout(quint32 layout)
{
    return layout <= 2;
}

// A VAT letter 'A'..'G' as an index 0..6; any other byte wraps to 8 bits.
quint8 vatIndexOfLetter(quint8 letter)
{
    // 'A' (65) gives 0 and 'G' (71) gives 6, while 'H' gives 7 and '@' (64) wraps to 255. Nothing
    // is range-checked here, so a caller must test the result before indexing a table of seven
    // rates with it.
    return quint8(letter - 65);
}

} // namespace

// Reads just the first 11 payload bytes of an 'A' record, whose positions do not depend on the
// device layout. An index without a catalog entry yields a default-constructed record, the
// convention of the record getters below.
R7ProtMemFile::Record_A R7ProtMemFile::headOfA(unsigned int index) const
{
    Record_A r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const quint64 p = entry->payloadOffset();
    r.kind = getU8(p);
    r.fiscalMark = getU8(p + 1);
    r.cancelled = getU8(p + 2);
    r.number = getU32(p + 3);
    r.date = dateAt(p + 7);
    return r;
}

// Extends headOfA() with the fields whose place depends on the layout. The entry is looked up
// again because headOfA() returns a plain record and does not tell whether the index was found.
R7ProtMemFile::Record_A R7ProtMemFile::getA(unsigned int index) const
{
    Record_A r = headOfA(index);
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const quint64 p = entry->payloadOffset();
    // Bytes 11 to 24 sit in the same place in all layouts, so this is read before the layout is
    // examined. The text is kept untrimmed.
    r.deviceNumber = getUniString(p + 11, 14);

    const quint32 layout = m_device.eclayout();
    if (layout == kRegisterLayout) {
        // The short form (85 bytes) carries a one-character register text.
        const bool shortForm = entry->length() == 85;
        // Width of the register text, which shifts all the fields behind it. In the short form
        // cashier, nip and printFlags start at 26, 48 and 78; in the long form they start at 33,
        // 55 and 85.
        const int h = shortForm ? 1 : 8;
        // Only the eight-character form is trimmed. The single character is returned as stored,
        // even when it is a blank.
        r.registerId = shortForm ? getLatin1String(p + 25, 1) : getLatin1String(p + 25, 8).trimmed();
        r.cashier = getUniStringTrimmed(p + 25 + h, 22);
        r.nip = getUniStringTrimmed(p + 47 + h, 30);
        r.printFlags = getU8(p + 77 + h);
    } else if (isKnownLayout(layout)) {
        // In layouts 1 and 2 the register text is always eight bytes wide, so the offsets are
        // fixed. The cashier field is 32 bytes instead of 22, and nipLabel and flag are filled
        // only in this branch.
        r.registerId = getLatin1String(p + 25, 8).trimmed();
        r.cashier = getUniStringTrimmed(p + 33, 32);
        r.nip = getUniStringTrimmed(p + 65, 30);
        r.nipLabel = getUniStringTrimmed(p + 95, 56);
        r.printFlags = getU8(p + 151);
        r.flag = getU8(p + 152);
    }
    return r;
}

// Reads the ten leading bytes shared by all layouts. The date comes before the number here, the
// reverse of the 'A' head, so the two head readers cannot share offsets.
R7ProtMemFile::Record_D R7ProtMemFile::headOfD(unsigned int index) const
{
    Record_D r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const quint64 p = entry->payloadOffset();
    r.kind = getU8(p);
    r.date = dateAt(p + 1);
    r.number = getU32(p + 5);
    r.flag = getU8(p + 9);
    return r;
}

R7ProtMemFile::Record_D R7ProtMemFile::getD(unsigned int index) const
{
    Record_D r = headOfD(index);
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const quint64 p = entry->payloadOffset();
    r.nip = getUniStringTrimmed(p + 10, 10);
    const quint32 layout = m_device.eclayout();
    // Bytes 20 to 22 are read for layouts 1 and 2 only. With the register layout or an unknown one
    // the three fields keep their constructed values.
    if (layout != kRegisterLayout && isKnownLayout(layout)) {
        r.byteAt20 = getU8(p + 20);
        r.byteAt21 = getU8(p + 21);
        r.byteAt22 = getU8(p + 22);
    }
    return r;
}

// Shortcut to the number that headOfD() reads at the same offset 5, without building a record; the
// two offsets must stay equal. A missing entry gives 0, which the caller cannot tell from a stored
// 0.
quint32 R7ProtMemFile::getDNumber(unsigned int index) const
{
    const CatalogEntry *entry = entryAt(index);
    return entry ? getU32(entry->payloadOffset() + 5) : 0;
}

// One fixed form of 320 bytes, read without consulting the layout. The four long texts are
// returned untrimmed, whereas unit and adjustmentName are trimmed, so code comparing the long
// texts has to allow for padding.
R7ProtMemFile::Record_J R7ProtMemFile::getJ(unsigned int index) const
{
    Record_J r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const quint64 p = entry->payloadOffset();
    r.flag = getU8(p);
    r.number = getU32(p + 1);
    r.name = getUniString(p + 5, 80);
    r.pkwiu = getUniString(p + 85, 49);
    r.extraText = getUniString(p + 134, 50);
    r.code = getUniString(p + 184, 51);
    r.price = bcd6At(p + 235);
    r.value = bcd6At(p + 241);
    // The quantity is returned as the stored BCD digits with the decimals count beside it. The two
    // are not combined here, so a caller needs both.
    r.quantity = bcd6At(p + 247);
    r.quantityDecimals = getU8(p + 253);
    r.unit = getUniStringTrimmed(p + 254, 4);
    // Taken as the stored byte, without the letter conversion that getL() applies to its VAT byte.
    r.vatIndex = getU8(p + 258);
    r.vatRate = getU16(p + 259);
    r.gross = bcd6At(p + 261);
    r.net = bcd6At(p + 267);
    r.vatAmount = bcd6At(p + 273);
    r.adjustmentKind = getU8(p + 279);
    r.adjustmentAmount = bcd6At(p + 280);
    r.adjustmentName = getUniStringTrimmed(p + 286, 34);
    return r;
}

// The offsets and widths equal those geta() uses for layouts 1 and 2, up to and including storno
// at 154. A change to one of these positions therefore concerns both getters.
R7ProtMemFile::Record_L R7ProtMemFile::getL(unsigned int index) const
{
    Record_L r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const quint64 p = entry->payloadOffset();
    r.name = getUniStringTrimmed(p, 80);
    r.vatIndex = vatIndexOfLetter(getU8(p + 80));
    r.price = bcd6At(p + 81);
    // The reads do not follow the storage order: value lies at 87, between price at 81 and
    // quantity at 93. Each read has its own absolute offset, so the order of these statements has
    // no effect.
    r.quantity = bcd6At(p + 93);
    r.unit = getUniStringTrimmed(p + 100, 4);
    r.value = bcd6At(p + 87);
    r.quantityDecimals = getU8(p + 99);
    r.extraText = getUniString(p + 104, 50);
    r.storno = getU8(p + 154);
    return r;
}

// Both texts are returned untrimmed: the first fills bytes 1 to 80 and the second bytes 81 to 120,
// directly before the two closing bytes.
R7ProtMemFile::Record_M R7ProtMemFile::getM(unsigned int index) const
{
    Record_M r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const quint64 p = entry->payloadOffset();
    r.kind = getU8(p);
    r.textAt1 = getUniString(p + 1, 80);
    r.textAt81 = getUniString(p + 81, 40);
    r.byteAt121 = getU8(p + 121);
    r.byteAt122 = getU8(p + 122);
    return r;
}

// The six-byte BCD amount fills bytes 3 to 8, which is why the last single byte is at 9.
R7ProtMemFile::Record_N R7ProtMemFile::getN(unsigned int index) const
{
    Record_N r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const quint64 p = entry->payloadOffset();
    r.byteAt0 = getU8(p);
    r.byteAt1 = getU8(p + 1);
    r.byteAt2 = getU8(p + 2);
    r.amount = bcd6At(p + 3);
    r.byteAt9 = getU8(p + 9);
    return r;
}

// Four single bytes, three amounts at 4, 10 and 16, two texts, then a run of seven amounts.
R7ProtMemFile::Record_O R7ProtMemFile::getO(unsigned int index) const
{
    Record_O r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const quint64 p = entry->payloadOffset();
    r.byteAt0 = getU8(p);
    r.byteAt1 = getU8(p + 1);
    r.byteAt2 = getU8(p + 2);
    r.byteAt3 = getU8(p + 3);
    r.amountAt4 = bcd6At(p + 4);
    r.amountAt16 = bcd6At(p + 16);
    r.amountAt10 = bcd6At(p + 10);
    r.textAt22 = getUniStringTrimmed(p + 22, 25);
    r.textAt47 = getUniStringTrimmed(p + 47, 9);
    // Seven consecutive six-byte amounts: element 0 is at 56 and element 6 at 92, so the run ends
    // at byte 97.
    for (int i = 0; i < 7; ++i)
        r.amountsAt56[i] = bcd6At(p + 56 + 6 * i);
    return r;
}

// The single byte at 7 separates the amount in bytes 1 to 6 from the text that starts at 8.
R7ProtMemFile::Record_P R7ProtMemFile::getP(unsigned int index) const
{
    Record_P r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const quint64 p = entry->payloadOffset();
    r.kind = getU8(p);
    r.amount = bcd6At(p + 1);
    r.text = getUniStringTrimmed(p + 8, 25);
    r.byteAt7 = getU8(p + 7);
    return r;
}

// Mixes number widths: numberAt46 takes four bytes and numberAt50 only two, which puts the next
// byte at 52 and the four closing amounts at 53, 59, 65 and 71.
R7ProtMemFile::Record_R R7ProtMemFile::getR(unsigned int index) const
{
    Record_R r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const quint64 p = entry->payloadOffset();
    r.byteAt0 = getU8(p);
    r.byteAt1 = getU8(p + 1);
    r.amountAt2 = bcd6At(p + 2);
    r.amountAt8 = bcd6At(p + 8);
    r.amountAt14 = bcd6At(p + 14);
    r.byteAt20 = getU8(p + 20);
    r.text = getUniStringTrimmed(p + 21, 25);
    r.numberAt46 = getU32(p + 46);
    r.numberAt50 = getU16(p + 50);
    r.byteAt52 = getU8(p + 52);
    r.amountAt53 = bcd6At(p + 53);
    r.amountAt59 = bcd6At(p + 59);
    r.amountAt65 = bcd6At(p + 65);
    r.amountAt71 = bcd6At(p + 71);
    return r;
}

R7ProtMemFile::Record_U R7ProtMemFile::getU(unsigned int index) const
{
    Record_U r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const quint64 p = entry->payloadOffset();
    r.byteAt0 = getU8(p);
    r.byteAt1 = getU8(p + 1);
    r.amountAt2 = bcd6At(p + 2);
    r.amountAt8 = bcd6At(p + 8);
    r.amountAt14 = bcd6At(p + 14);
    r.text = getUniStringTrimmed(p + 20, 25);
    // Both VAT bytes are stored as letters and converted separately, so either can come out above
    // 6 when its byte is not 'A' to 'G'.
    r.vatIndex = vatIndexOfLetter(getU8(p + 45));
    r.vatIndex2 = vatIndexOfLetter(getU8(p + 46));
    r.amountAt47 = bcd6At(p + 47);
    r.amountAt53 = bcd6At(p + 53);
    r.byteAt59 = getU8(p + 59);
    return r;
}

// Serves two record codes, 'V' and 'Q', with one result type. Which fields are filled depends on
// the layout and, for layouts 1 and 2, also on the entry's code.
R7ProtMemFile::Record_VQ R7ProtMemFile::getVQ(unsigned int index) const
{
    Record_VQ r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const quint64 p = entry->payloadOffset();
    const quint32 layout = m_device.eclayout();
    // The register form does not look at the code, so number stays unset even for 'Q'. It fills
    // amount2, while the other branch fills amount3 instead.
    if (layout == kRegisterLayout) {
        r.kind = getU8(p);
        r.amount1 = bcd6At(p + 1);
        r.amount2 = bcd6At(p + 7);
        r.text = getUniStringTrimmed(p + 13, 24);
        r.flag = getU8(p + 37);
    } else if (isKnownLayout(layout)) {
        // 'Q' carries a document number before the fields 'V' starts with.
        const bool q = entry->code() == 'Q';
        // Base of the fields common to both codes. For 'V' the text starts at 0 and kind is at 81;
        // for 'Q' the four-byte number moves them to 4 and 85.
        const quint64 b = p + (q ? 4 : 0);
        if (q)
            r.number = getU32(p);
        r.kind = getU8(b + 81);
        r.amount1 = bcd6At(b + 82);
        r.amount3 = bcd6At(b + 88);
        r.text = getUniStringTrimmed(b, 80);
        r.flag = getU8(b + 80);
        // The byte after amount3 is read only while bit 0x4000 of the device flags is clear. With
        // the bit set, flag2 keeps its constructed value.
        if (!(m_device.flags() & 0x4000))
            r.flag2 = getU8(b + 94);
    }
    return r;
}

// The text fills bytes 1 to 113 between the leading kind and the three single bytes that follow
// it.
R7ProtMemFile::Record_X R7ProtMemFile::getX(unsigned int index) const
{
    Record_X r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const quint64 p = entry->payloadOffset();
    r.text = getUniStringTrimmed(p + 1, 113);
    r.byteAt114 = getU8(p + 114);
    r.byteAt115 = getU8(p + 115);
    r.byteAt116 = getU8(p + 116);
    r.kind = getU8(p);
    return r;
}

// The text is returned untrimmed, with its full 30-byte field ending right before the single byte
// at 30.
R7ProtMemFile::Record_Y R7ProtMemFile::getY(unsigned int index) const
{
    Record_Y r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const quint64 p = entry->payloadOffset();
    r.byteAt30 = getU8(p + 30);
    r.text = getUniString(p, 30);
    return r;
}

// The register form and the form of layouts 1 and 2 differ in order and in number encoding, not
// just in offsets. A caller has to know the layout to pick the right quantity field.
R7ProtMemFile::Record_a R7ProtMemFile::geta(unsigned int index) const
{
    Record_a r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const quint64 p = entry->payloadOffset();
    const quint32 layout = m_device.eclayout();
    if (layout == kRegisterLayout) {
        r.flag = getU8(p);
        r.storno = getU8(p + 1);
        r.name = getUniStringTrimmed(p + 2, 41);
        // Stored as a plain byte in the register form; layouts 1 and 2 store a letter that has to
        // go through vatIndexOfLetter().
        r.vatIndex = getU8(p + 43);
        r.price = bcd6At(p + 44);
        // A four-byte binary integer, unlike the BCD quantity of the other branch. Only one of
        // quantityMilli and quantity is filled, and quantityDecimals is not set here.
        r.quantityMilli = getU32(p + 50);
        r.unit = getUniStringTrimmed(p + 54, 5);
        r.value = bcd6At(p + 59);
        // The size must be set before the elements are assigned by index. The seven bytes are
        // copied unchanged, so zero bytes and padding remain in the code.
        r.articleCode.resize(7);
        for (int i = 0; i < 7; ++i)
            r.articleCode[i] = char(getU8(p + 65 + i));
    } else if (isKnownLayout(layout)) {
        r.name = getUniStringTrimmed(p, 80);
        r.vatIndex = vatIndexOfLetter(getU8(p + 80));
        r.price = bcd6At(p + 81);
        r.value = bcd6At(p + 87);
        r.quantity = bcd6At(p + 93);
        r.quantityDecimals = getU8(p + 99);
        r.unit = getUniStringTrimmed(p + 100, 4);
        r.extraText = getUniString(p + 104, 50);
        r.storno = getU8(p + 154);
        r.adjustmentText = getUniStringTrimmed(p + 155, 26);
        r.adjustmentKind = getU8(p + 181);
    }
    return r;
}

// The position of the data depends on kind, so the getter walks a cursor over the optional bytes
// instead of using fixed offsets. Each conditional read must advance it by exactly what it
// consumed, or the length below is taken from the wrong place.
R7ProtMemFile::Record_b R7ProtMemFile::getb(unsigned int index) const
{
    Record_b r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    quint64 c = entry->payloadOffset();
    // The signed conversion turns bytes of 128 and above into negative values. Like 0 and 5, they
    // fall outside the ranges below, so the length follows kind directly.
    r.kind = qint8(getU8(c));
    c += 1;
    if (r.kind >= 1 && r.kind <= 4)
        r.p1 = getU8(c++);
    // Kind 4 has p1 and p3 but no p2, so p3 is at offset 2 for kind 4 and at offset 3 for kinds 1
    // to 3.
    if (r.kind >= 1 && r.kind <= 3)
        r.p2 = getU8(c++);
    if (r.kind >= 1 && r.kind <= 4)
        r.p3 = getU8(c++);
    // Three more bytes exist for kind 3 alone, and p6 is stored between p4 and p5.
    if (r.kind == 3) {
        r.p4 = getU8(c);
        r.p6 = getU8(c + 1);
        r.p5 = getU8(c + 2);
        c += 3;
    }
    // A two-byte length precedes the data. It is at offset 4 for kinds 1 and 2, at 7 for kind 3,
    // at 3 for kind 4 and at 1 otherwise; the data starts two bytes later.
    r.data = bytesAt(c + 2, getU16(c));
    return r;
}

// number is filled only from the register form, while amount1, byte1 and byte2 come only from
// layouts 1 and 2. There the flag closes the record at 60 instead of opening it.
R7ProtMemFile::Record_c R7ProtMemFile::getc(unsigned int index) const
{
    Record_c r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const quint64 p = entry->payloadOffset();
    const quint32 layout = m_device.eclayout();
    if (layout == kRegisterLayout) {
        r.flag = getU8(p);
        r.flag2 = getU8(p + 1);
        r.text = getUniStringTrimmed(p + 2, 25);
        r.number = getU32(p + 27);
        r.amount2 = bcd6At(p + 31);
        r.amount3 = bcd6At(p + 37);
    } else if (isKnownLayout(layout)) {
        r.text = getUniStringTrimmed(p, 40);
        r.amount2 = bcd6At(p + 40);
        r.amount1 = bcd6At(p + 46);
        r.byte1 = getU8(p + 52);
        r.amount3 = bcd6At(p + 53);
        r.byte2 = getU8(p + 59);
        r.flag = getU8(p + 60);
    }
    return r;
}

// The first ten bytes are the same in all layouts; layouts 1 and 2 add one more byte at 10.
R7ProtMemFile::Record_d R7ProtMemFile::getd(unsigned int index) const
{
    Record_d r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const quint64 p = entry->payloadOffset();
    r.kind = getU8(p);
    r.amount = bcd6At(p + 1);
    r.text = getUniStringTrimmed(p + 7, 3);
    const quint32 layout = m_device.eclayout();
    if (layout != kRegisterLayout && isKnownLayout(layout))
        r.byteAt10 = getU8(p + 10);
    return r;
}

// Five single bytes come first, so the amounts start at 5. The seven closing amounts run from 50,
// with the last one at 86.
R7ProtMemFile::Record_h R7ProtMemFile::geth(unsigned int index) const
{
    Record_h r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const quint64 p = entry->payloadOffset();
    r.byteAt0 = getU8(p);
    r.byteAt2 = getU8(p + 2);
    r.byteAt1 = getU8(p + 1);
    r.byteAt3 = getU8(p + 3);
    r.byteAt4 = getU8(p + 4);
    r.amountAt5 = bcd6At(p + 5);
    r.amountAt11 = bcd6At(p + 11);
    r.textAt17 = getUniStringTrimmed(p + 17, 24);
    r.textAt41 = getUniStringTrimmed(p + 41, 9);
    for (int i = 0; i < 7; ++i)
        r.amountsAt50[i] = bcd6At(p + 50 + 6 * i);
    return r;
}

// For the register layout the entry length decides between a plain form and one with a two-byte
// prefix. Layouts 1 and 2 have a single form with one extra leading byte.
R7ProtMemFile::Record_j R7ProtMemFile::getj(unsigned int index) const
{
    Record_j r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const quint64 p = entry->payloadOffset();
    const quint32 layout = m_device.eclayout();
    if (layout == kRegisterLayout) {
        // Older firmware wrote two more bytes before the payment fields.
        quint64 q = 0;
        // The length is compared with the catalog entry's own value, which is six more than the 41
        // bytes read below. Any length other than 47 counts as prefixed, so kind moves from 0 to 2
        // and amount from 1 to 3.
        if (entry->length() != 47) {
            R7LOG(10) << "Legacy J mode";
            q = 2;
            r.prefix1 = getU8(p);
            r.prefix2 = getU8(p + 1);
        }
        r.kind = getU8(p + q);
        r.amount = bcd6At(p + q + 1);
        r.name = getUniStringTrimmed(p + q + 7, 25);
        r.currency = getUniStringTrimmed(p + q + 32, 3);
        r.secondAmount = bcd6At(p + q + 35);
    } else if (isKnownLayout(layout)) {
        // The leading byte puts the remaining fields one byte later than in the plain register
        // form. secondAmount is not filled here.
        r.byte1 = getU8(p);
        r.kind = getU8(p + 1);
        r.amount = bcd6At(p + 2);
        r.name = getUniStringTrimmed(p + 8, 25);
        r.currency = getUniStringTrimmed(p + 33, 3);
    }
    return r;
}

R7ProtMemFile::Record_k R7ProtMemFile::getk(unsigned int index) const
{
    Record_k r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const quint64 p = entry->payloadOffset();
    const quint32 layout = m_device.eclayout();
    if (layout == kRegisterLayout) {
        quint64 q = 0;
        // The same two-byte shift as in getj(), but the plain length is 41 instead of 47 because
        // the six-byte second amount is absent. Both lengths are exact matches, so another size is
        // read as prefixed.
        if (entry->length() != 41) {
            q = 2;
            r.prefix1 = getU8(p);
            r.prefix2 = getU8(p + 1);
        }
        r.kind = getU8(p + q);
        r.amount = bcd6At(p + q + 1);
        r.name = getUniStringTrimmed(p + q + 7, 25);
        r.currency = getUniStringTrimmed(p + q + 32, 3);
    } else if (isKnownLayout(layout)) {
        r.byte0 = getU8(p);
        r.kind = getU8(p + 1);
        r.amount = bcd6At(p + 2);
        r.name = getUniStringTrimmed(p + 8, 25);
        r.currency = getUniStringTrimmed(p + 33, 3);
    }
    return r;
}

// Kind and the first amount are common. Layouts 1 and 2 insert a flag at 7, which pushes the
// second amount to 8.
R7ProtMemFile::Record_n R7ProtMemFile::getn(unsigned int index) const
{
    Record_n r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const quint64 p = entry->payloadOffset();
    r.kind = getU8(p);
    r.amount1 = bcd6At(p + 1);
    const quint32 layout = m_device.eclayout();
    if (layout == kRegisterLayout) {
        r.amount2 = bcd6At(p + 7);
    } else if (isKnownLayout(layout)) {
        r.flag = getU8(p + 7);
        r.amount2 = bcd6At(p + 8);
    }
    return r;
}

// Two three-byte currency texts lie side by side at 7 and 10. The value at 19 is read with
// bcd12At(), so it has a different type of reader from the two six-byte amounts.
R7ProtMemFile::Record_r R7ProtMemFile::getr(unsigned int index) const
{
    Record_r r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const quint64 p = entry->payloadOffset();
    r.kind = getU8(p);
    r.currency = getUniStringTrimmed(p + 7, 3);
    r.amountAt1 = bcd6At(p + 1);
    r.amountAt13 = bcd6At(p + 13);
    r.amountExAt19 = bcd12At(p + 19);
    r.currency2 = getUniStringTrimmed(p + 10, 3);
    return r;
}

R7ProtMemFile::Record_s R7ProtMemFile::gets(unsigned int index) const
{
    Record_s r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const quint64 p = entry->payloadOffset();
    const quint32 layout = m_device.eclayout();
    if (layout == kRegisterLayout) {
        r.flag1 = getU8(p);
        r.total = bcd6At(p + 1);
        r.secondAmount = bcd6At(p + 7);
        r.currency = getUniStringTrimmed(p + 13, 3);
        // The register form has no second flag to read, so a constant 1 is reported; in layouts 1
        // and 2 the value comes from byte 16.
        r.flag2 = 1;
    } else if (isKnownLayout(layout)) {
        r.total = bcd6At(p);
        r.secondAmount = bcd6At(p + 6);
        r.currency = getUniStringTrimmed(p + 12, 3);
        r.flag1 = getU8(p + 15);
        r.flag2 = getU8(p + 16);
    }
    return r;
}

// amountB is read from the record in the register layout but calculated in layouts 1 and 2. b1,
// amountC, amountD and text3 are filled only in the latter.
R7ProtMemFile::Record_u R7ProtMemFile::getu(unsigned int index) const
{
    Record_u r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const quint64 p = entry->payloadOffset();
    const quint32 layout = m_device.eclayout();
    if (layout == kRegisterLayout) {
        r.b0 = getU8(p);
        r.b2 = getU8(p + 1);
        r.b3 = getU8(p + 2);
        r.b4 = getU8(p + 3);
        r.amountA = bcd6At(p + 4);
        r.amountB = bcd6At(p + 10);
        r.text = getUniStringTrimmed(p + 16, 24);
        r.text2 = getUniStringTrimmed(p + 40, 9);
        r.flag = getU8(p + 49);
    } else if (isKnownLayout(layout)) {
        // The extra byte b1 comes before b0, so b0 is at 1 here but at 0 in the register form. b0
        // must be read before amountB is worked out, since it selects the operation.
        r.b1 = getU8(p);
        r.b0 = getU8(p + 1);
        r.b2 = getU8(p + 2);
        r.b3 = getU8(p + 3);
        r.b4 = getU8(p + 4);
        r.amountC = bcd6At(p + 5);
        r.amountD = bcd6At(p + 11);
        r.amountA = bcd6At(p + 17);
        // Packed-BCD arithmetic modulo 10^12, as the device computes it.
        r.amountB = r.amountD;
        // amountB already holds amountD and is changed in place, so amountD itself stays as
        // stored. With amountD 100 and amountA 30, a nonzero b0 gives 70 and zero gives 130; 30
        // minus 100 would wrap to 999999999930.
        if (r.b0 != 0)
            BcdSub(&r.amountB, &r.amountA);
        else
            BcdAdd(&r.amountB, &r.amountA);
        r.flag = getU8(p + 23);
        r.text = getUniStringTrimmed(p + 24, 25);
        r.text2 = getUniStringTrimmed(p + 49, 9);
        r.text3 = getUniStringTrimmed(p + 58, 80);
    }
    return r;
}

R7ProtMemFile::Record_v R7ProtMemFile::getv(unsigned int index) const
{
    Record_v r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const quint64 p = entry->payloadOffset();
    r.rates.resize(7);
    // Three parallel tables share one index: two-byte rates from 0, taxable amounts from 14 and
    // VAT amounts from 56. For i = 6 the reads are at 12, 50 and 92, so the tables end right
    // before the currency at 98.
    for (int i = 0; i < 7; ++i) {
        r.rates[i] = getU16(p + 2 * i);
        r.taxable[i] = bcd6At(p + 14 + 6 * i);
        r.vatAmount[i] = bcd6At(p + 56 + 6 * i);
    }
    r.currency = getUniStringTrimmed(p + 98, 3);
    return r;
}

R7ProtMemFile::Record_w R7ProtMemFile::getw(unsigned int index) const
{
    Record_w r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const quint64 p = entry->payloadOffset();
    r.kind = getU8(p);
    r.amount = bcd6At(p + 1);
    r.text = getUniStringTrimmed(p + 7, 24);
    r.byteAt31 = getU8(p + 31);
    return r;
}

// The register form and the other layouts keep the same field order, code before amount3, but use
// different widths. Unlike getj(), the two prefix bytes are skipped without being stored.
R7ProtMemFile::Record_x R7ProtMemFile::getx(unsigned int index) const
{
    Record_x r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const quint64 p = entry->payloadOffset();
    const quint32 layout = m_device.eclayout();
    if (layout == kRegisterLayout) {
        // Only the 54-byte form lacks the two-byte prefix.
        const quint64 s = p + (entry->length() == 54 ? 0 : 2);
        r.amount1 = bcd6At(s);
        // Four BCD bytes here against six in layouts 1 and 2, while code is four bytes wide
        // instead of three. That is why name starts at 20 here and at 21 there.
        r.amount2 = bcd4At(s + 6);
        r.code = getUniStringTrimmed(s + 10, 4);
        r.amount3 = bcd6At(s + 14);
        r.name = getUniStringTrimmed(s + 20, 25);
        r.currency = getUniStringTrimmed(s + 45, 3);
    } else if (isKnownLayout(layout)) {
        r.amount1 = bcd6At(p);
        r.amount2 = bcd6At(p + 6);
        r.code = getUniStringTrimmed(p + 12, 3);
        r.amount3 = bcd6At(p + 15);
        r.name = getUniStringTrimmed(p + 21, 25);
        r.currency = getUniStringTrimmed(p + 46, 3);
    }
    return r;
}

// Close to getx(), but the code comes after all three amounts in both forms, so the offsets cannot
// be shared.
R7ProtMemFile::Record_y R7ProtMemFile::gety(unsigned int index) const
{
    Record_y r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const quint64 p = entry->payloadOffset();
    const quint32 layout = m_device.eclayout();
    if (layout == kRegisterLayout) {
        const quint64 s = p + (entry->length() == 54 ? 0 : 2);
        r.amount1 = bcd6At(s);
        r.amount2 = bcd6At(s + 6);
        // In the register form it is the third amount that has only four bytes; in getx() it is
        // the second.
        r.amount3 = bcd4At(s + 12);
        r.code = getUniStringTrimmed(s + 16, 4);
        r.name = getUniStringTrimmed(s + 20, 25);
        r.currency = getUniStringTrimmed(s + 45, 3);
    } else if (isKnownLayout(layout)) {
        r.amount1 = bcd6At(p);
        r.amount2 = bcd6At(p + 6);
        r.amount3 = bcd6At(p + 12);
        r.code = getUniStringTrimmed(p + 18, 3);
        r.name = getUniStringTrimmed(p + 21, 25);
        r.currency = getUniStringTrimmed(p + 46, 3);
    }
    return r;
}

// Two texts of 627 bytes each follow the two leading bytes, the second starting at 2 + 627 = 629.
R7ProtMemFile::Record_0xA5 R7ProtMemFile::get0xA5(unsigned int index) const
{
    Record_0xA5 r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const quint64 p = entry->payloadOffset();
    r.authority = getUniStringTrimmed(p + 2, 627);
    r.debtor = getUniStringTrimmed(p + 629, 627);
    r.byteAt1 = getU8(p + 1);
    r.byteAt0 = getU8(p);
    return r;
}

// The text occupies bytes 6 to 27, between two four-byte numbers.
R7ProtMemFile::Record_0xA7 R7ProtMemFile::get0xA7(unsigned int index) const
{
    Record_0xA7 r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const quint64 p = entry->payloadOffset();
    r.text = getUniStringTrimmed(p + 6, 22);
    r.byteAt1 = getU8(p + 1);
    r.byteAt0 = getU8(p);
    r.numberAt2 = getU32(p + 2);
    r.numberAt28 = getU32(p + 28);
    return r;
}

// Shared reader for records that have two leading bytes and a text whose length the caller must
// supply. It is not taken from the entry, so the caller has to match it to the record code.
R7ProtMemFile::Record_0xAx R7ProtMemFile::get0xAx(unsigned int index, int textLength) const
{
    Record_0xAx r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const quint64 p = entry->payloadOffset();
    // With a length of zero or less no text is read and only the two leading bytes are returned.
    // Line feeds at the end are stripped here instead of using the trimming reader.
    if (textLength > 0)
        r.text = removeTrailingLineFeeds(getUniString(p + 2, textLength));
    r.byteAt1 = getU8(p + 1);
    r.byteAt0 = getU8(p);
    return r;
}

R7ProtMemFile::Record_0xB1 R7ProtMemFile::get0xB1(unsigned int index) const
{
    Record_0xB1 r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const quint64 p = entry->payloadOffset();
    // Only 342 bytes are read from each long field although the next one starts 399 bytes later
    // (1, 400, 799). The 57 bytes in between are skipped, so the offsets cannot be derived from
    // the text lengths.
    r.name = getUniStringTrimmed(p + 1, 342);
    r.address = getUniStringTrimmed(p + 400, 342);
    r.nip = getUniStringTrimmed(p + 799, 20);
    r.kind = getU8(p);
    return r;
}

R7ProtMemFile::Record_0xB2 R7ProtMemFile::get0xB2(unsigned int index) const
{
    Record_0xB2 r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const quint64 p = entry->payloadOffset();
    r.number = getU32(p);
    r.rates.resize(7);
    // The gross amounts are stored ahead of the rates here, the opposite of getv(). For i = 6 the
    // rate is at 58 and the gross amount at 40.
    for (int i = 0; i < 7; ++i) {
        r.rates[i] = getU16(p + 46 + 2 * i);
        r.gross[i] = bcd6At(p + 4 + 6 * i);
    }
    r.total = bcd6At(p + 60);
    // Three further amounts at 66, 72 and 78 lie between the total and the currency at 84.
    for (int i = 0; i < 3; ++i)
        r.otherTotals[i] = bcd6At(p + 66 + 6 * i);
    r.currency = getUniStringTrimmed(p + 84, 3);
    return r;
}

// Kind comes first and the number follows at 1. get0xB4() has them the other way round, although
// the text starts at 5 in both.
R7ProtMemFile::Record_0xB3 R7ProtMemFile::get0xB3(unsigned int index) const
{
    Record_0xB3 r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const quint64 p = entry->payloadOffset();
    r.text = getUniStringTrimmed(p + 5, 40);
    r.number = getU32(p + 1);
    r.kind = getU8(p);
    return r;
}

// The number comes first and kind follows at 4; the text is 39 bytes long, one less than in
// get0xB3().
R7ProtMemFile::Record_0xB4 R7ProtMemFile::get0xB4(unsigned int index) const
{
    Record_0xB4 r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    const quint64 p = entry->payloadOffset();
    r.text = getUniStringTrimmed(p + 5, 39);
    r.number = getU32(p);
    r.kind = getU8(p + 4);
    return r;
}

// Returns the leading byte and the six-byte amount after it as a pair. A missing entry gives 0
// with a value-initialised amount, so the caller cannot detect it from a separate status.
std::tuple<unsigned char, tBcdVal> R7ProtMemFile::get0x8Dg(unsigned int index) const
{
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return { 0, tBcdVal {} };
    const quint64 p = entry->payloadOffset();
    return { getU8(p), bcd6At(p + 1) };
}
