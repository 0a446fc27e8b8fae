/*
 * Turns the raw bytes of one journal document into a catalogue of records and decodes single
 * records from it on demand. Parsing copies the bytes and the device description in, walks the
 * record headers once and notes code, length and payload offset; nothing is decoded until a getter
 * asks. A getter looks its index up through entryAt, then reads fixed offsets from the payload
 * start with small readers that are bounded by the end of the file, not by the end of the record.
 * Getters that need a whole payload take its end from payloadEnd. Text runs through lookup tables
 * built from the Windows-1250 codec and shared by all objects, so parsing must come before reading
 * and the device description must fit the document wherever a layout depends on it.
 */
#include "R7ProtMemFile.h"

#include "R7Log.h"

#include <QTextCodec>

#include <array>
#include <cstring>
#include <utility>

namespace {

// Every journal text is Windows-1250, whatever the host's locale. Looked up
// once; a missing codec is a broken Qt installation, never a reason to guess.
QTextCodec *journalCodec()
{
    // A function-local static is initialised once even when several threads arrive together, which
    // objects living on different threads rely on. The tables below use the same pattern.
    static QTextCodec *const codec = [] {
        QTextCodec *c = QTextCodec::codecForName("Windows-1250");
        if (!c)
            qFatal("The Windows-1250 text codec is not available");
        return c;
    }();
    return codec;
}

// Per byte: the box-drawing character a printed text line shows for it, or a
// null character for an ordinary byte.
const std::array<QChar, 256> &boxDrawingMap()
{
    // The map starts as 256 null characters, and null is what textToQString takes to mean that a
    // byte has no box character. An entry must therefore never map to U+0000.
    static const std::array<QChar, 256> map = [] {
        std::array<QChar, 256> m {};
        const std::pair<quint8, char16_t> table[] = {
            { 0x81, 0x2514 }, { 0x88, 0x2518 }, { 0x90, 0x250C }, { 0x98, 0x2510 },
            { 0xA0, 0x2534 }, { 0xA4, 0x252C }, { 0xA8, 0x251C }, { 0xAD, 0x2524 },
            { 0xB2, 0x2502 }, { 0xB4, 0x2500 }, { 0xB8, 0x253C }, { 0x7F, 0x2588 },
        };
        for (const auto &entry : table)
            m[entry.first] = QChar(entry.second);
        return m;
    }();
    return map;
}

// Per byte: its Windows-1250 character, for the byte-by-byte decoding of
// printed text lines.
const std::array<QChar, 256> &singleByteCharacters()
{
    static const std::array<QChar, 256> chars = [] {
        std::array<QChar, 256> c {};
        QTextCodec *codec = journalCodec();
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            const QString s = codec->toUnicode(&byte, 1);
            // A byte for which the codec gives nothing becomes a null character, so the table has
            // an entry for every index from 0 to 255.
            c[b] = s.isEmpty() ? QChar() : s.at(0);
        }
        return c;
    }();
    return chars;
}

// Windows-1250 gives one character per byte, so a table made from the codec
// decodes exactly as the codec does, without the converter the codec sets up
// for every call (which cost more than the rest of a document's parsing).
QString decodeJournal(const char *bytes, int length)
{
    // The table carries its own proof: oneToOne stays true only if each of the 256 bytes decoded
    // to exactly one character. If one did not, decodeJournal goes back to the codec for every
    // call, because output length would no longer equal input length.
    struct Table
    {
        std::array<QChar, 256> chars {};
        bool oneToOne = true;
        QString empty;
    };
    static const Table table = [] {
        Table t;
        QTextCodec *codec = journalCodec();
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            const QString s = codec->toUnicode(&byte, 1);
            t.oneToOne = t.oneToOne && s.size() == 1;
            t.chars[size_t(b)] = s.isEmpty() ? QChar() : s.at(0);
        }
        // What the codec returns for no input is kept and handed out as it is, so an empty text is
        // the same kind of empty QString whether it came from the table or from the codec.
        t.empty = codec->toUnicode("", 0);
        return t;
    }();
    if (!table.oneToOne)
        return journalCodec()->toUnicode(bytes, length);
    if (length <= 0)
        return table.empty;
    // The characters start uninitialised, which is sound only because the loop below writes all of
    // them. The quint8 cast matters too: where char is signed, a byte such as 0xB3 would otherwise
    // give a negative index.
    QString text(length, Qt::Uninitialized);
    QChar *out = text.data();
    for (int i = 0; i < length; ++i)
        out[i] = table.chars[quint8(bytes[i])];
    return text;
}

// Letters and digits print as themselves and other codes in lower-case hex without padding: 0x41
// gives "A", 0xB6 gives "0xb6" and 0x0A gives "0xa".
QString describeCode(quint16 code)
{
    if (code <= 0xFF && ((code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z') || (code >= '0' && code <= '9')))
        return QString(QChar(code));
    return QStringLiteral("0x") + QString::number(code, 16);
}

// Builds the log line for a catalogue. Two records 'A' and 0xB6 give "Count: 2 A,0xb6", or with
// lengths of 76 and 10 bytes "Count: 2 A[l=0x4c],0xb6[l=0xa]".
QString catalogDump(const std::vector<R7ProtMemFile::CatalogEntry> &catalog, bool withLengths)
{
    QString text = QStringLiteral("Count: ") + QString::number(catalog.size()) + QLatin1Char(' ');
    bool first = true;
    for (const auto &entry : catalog) {
        if (!first)
            text += QLatin1Char(',');
        first = false;
        text += describeCode(entry.code());
        if (withLengths)
            text += QStringLiteral("[l=0x") + QString::number(entry.length(), 16) + QLatin1Char(']');
    }
    return text;
}

} // namespace

// Looks the codec up at once, so that a Qt without it stops the program when the first object is
// made and not in the middle of reading a document.
R7ProtMemFile::R7ProtMemFile()
{
    journalCodec();
}

R7ProtMemFile::R7ProtMemFile(const R7ProtMemFile &other) = default;

R7ProtMemFile::R7ProtMemFile(R7ProtMemFile &&other) noexcept
    : m_binary(std::move(other.m_binary))
    , m_docInfo(std::move(other.m_docInfo))
    , m_catalog(std::move(other.m_catalog))
    , m_device(std::move(other.m_device))
{
    // The catalogue's offsets are meaningful only together with the bytes that have just moved
    // away, so the source must end up with no records. Its getters then give their empty values,
    // while plain numbers of its summary are merely copied and stay behind.
    other.m_catalog.clear();
}

R7ProtMemFile &R7ProtMemFile::operator=(const R7ProtMemFile &other) = default;

R7ProtMemFile &R7ProtMemFile::operator=(R7ProtMemFile &&other) noexcept
{
    // Without this test a self-move would reach the clear() below and empty the object's own
    // catalogue.
    if (this != &other) {
        m_binary = std::move(other.m_binary);
        m_docInfo = std::move(other.m_docInfo);
        m_catalog = std::move(other.m_catalog);
        m_device = std::move(other.m_device);
        other.m_catalog.clear();
    }
    return *this;
}

R7ProtMemFile::~R7ProtMemFile() = default;

// ---- input ----

bool R7ProtMemFile::parse(const QByteArray &bytes, const R7DeviceDescription &device)
{
    // The summary is built from the catalogue, so it runs second, and the short circuit skips it
    // when the records could not be read.
    return parseRecords(bytes, device) && buildDocInfo(Summary::Whole);
}

bool R7ProtMemFile::parseKind(const QByteArray &bytes, const R7DeviceDescription &device)
{
    return parseRecords(bytes, device) && buildDocInfo(Summary::Kind);
}

bool R7ProtMemFile::parseRecords(const QByteArray &bytes, const R7DeviceDescription &device)
{
    m_device = device;
    m_binary = bytes;
    const quint64 size = quint64(m_binary.size());

    // The catalogue gets its own size at once: a first walk over the lengths
    // counts the records (tens in a document), which costs less than a
    // generous fixed reserve, too large for the allocator's quick path, or
    // than growing step by step.
    size_t records = 0;
    // Counts with the same stop rules as the cataloguing loop below; the two must change together
    // or the reserve no longer fits. The length check also guarantees progress, as a length of 0
    // would keep the offset in place forever.
    for (quint64 offset = 0; offset + recHeaderSize() <= size; ++records) {
        const quint16 length = getU16(offset + 4);
        if (length < recHeaderSize())
            break;
        offset += length;
    }
    // The present size is added because a repeated call appends to the catalogue instead of
    // replacing it.
    m_catalog.reserve(m_catalog.size() + records + 1);

    // Fewer than six bytes cannot hold a header. Such input, empty input included, adds no record
    // and still counts as success.
    if (size >= recHeaderSize()) {
        quint64 offset = 0;
        do {
            // A header cut by the end of the file reads as zeros.
            const bool whole = offset + recHeaderSize() <= size;
            // The header fields are the code at byte 2 and the length at byte 4. Reading a cut
            // header as zeros sends it into the length check below, so one to five stray bytes at
            // the end of a file finish the walk the same way as a bad length.
            const quint16 code = whole ? getU16(offset + 2) : 0;
            const quint16 length = whole ? getU16(offset + 4) : 0;
            if (length < recHeaderSize()) {
                // A length below the header's own size would step backwards
                // or stand still; everything after it is unreliable.
                R7LOG(-10) << "Invalid file record size of " << length << " ";
                // With nothing catalogued there is nothing to work with, so the call fails.
                // Otherwise the records before the bad header are kept and the call succeeds.
                if (m_catalog.empty())
                    return false;
                break;
            }
            // The length is stored as the header gives it, even if it reaches past the end of the
            // file; payloadEnd cuts it later. In a 20-byte file with lengths 14 and 6 the payload
            // offsets are 6 and 20, and the walk ends at offset 20.
            m_catalog.emplace_back(code, length, quint32(offset + recHeaderSize()));
            offset += length;
        } while (offset < size);
    }

    R7LOG(10) << "Parsed data. Record list: " << catalogDump(m_catalog, false) << "\n"
              << catalogDump(m_catalog, true);
    return true;
}

const QByteArray &R7ProtMemFile::getBinary() const
{
    return m_binary;
}

R7DeviceDescription R7ProtMemFile::getThisDevice() const
{
    return m_device;
}

void R7ProtMemFile::setThisDevice(const R7DeviceDescription &device)
{
    m_device = device;
}

// ---- catalogue ----

const std::vector<R7ProtMemFile::CatalogEntry> &R7ProtMemFile::catalog() const
{
    return m_catalog;
}

// Relies on idxOf returning the record count, which is no valid index, when the code is absent.
bool R7ProtMemFile::contains(quint16 code) const
{
    return idxOf(code) < m_catalog.size();
}

unsigned int R7ProtMemFile::idxOf(quint16 code) const
{
    unsigned int i = 0;
    for (const auto &entry : m_catalog) {
        if (entry.code() == code)
            return i;
        ++i;
    }
    return i;
}

quint32 R7ProtMemFile::offsetOf(quint16 code, bool withHeader) const
{
    for (const auto &entry : m_catalog) {
        // Only the first record with the code counts. Stored payload offsets are at least 6, so
        // taking the header size off cannot wrap: a payload at 120 has its header at 114.
        if (entry.code() == code)
            return withHeader ? entry.payloadOffset() - recHeaderSize() : entry.payloadOffset();
    }
    return 0xFFFFFFFFu;
}

// A result of 0 is ambiguous, since a record whose stored code is 0 gives the same value as an
// index past the end.
int R7ProtMemFile::typeAt(quint32 index) const
{
    return index < m_catalog.size() ? int(m_catalog[index].code()) : 0;
}

// Reads the digits from the highest down, two per byte. Bytes 00 00 00 01 23 45 give 12345, that
// is 123.45.
qint64 R7ProtMemFile::Bcd2U64(const tBcdVal &value)
{
    const quint8 *bytes = value.data();
    qint64 result = 0;
    for (int i = 0; i < 6; ++i) {
        // No digit check: a nibble above 9 adds its value, as the devices' own tools do.
        result = result * 10 + (bytes[i] >> 4);
        result = result * 10 + (bytes[i] & 0x0F);
    }
    // With valid digits a leading 50 or more means negative. Six bytes of 0x99 read as
    // 999999999999, and taking off 10^12 leaves -1, that is -0.01.
    if (bytes[0] > 0x49)
        result -= Q_INT64_C(1000000000000);
    return result;
}

// ---- readers ----

const R7ProtMemFile::CatalogEntry *R7ProtMemFile::entryAt(unsigned int index) const
{
    if (index >= m_catalog.size())
        return nullptr;
    const CatalogEntry &entry = m_catalog[index];
    // A record with an empty payload at the very end of the file is in the catalogue, but its
    // payload offset equals the file size. It is treated like a missing one, so getters need only
    // the null check.
    if (entry.payloadOffset() >= quint64(m_binary.size()))
        return nullptr;
    return &entry;
}

quint64 R7ProtMemFile::payloadEnd(const CatalogEntry &entry) const
{
    // Catalogued lengths include the header, so a record of length 14 at the start of a file has
    // its payload from 6 to 14. If the file is only 10 bytes long, the end becomes 10.
    const quint64 length = entry.length() > recHeaderSize() ? entry.length() - recHeaderSize() : 0;
    return qMin(quint64(entry.payloadOffset()) + length, quint64(m_binary.size()));
}

R7ProtMemFile::Span R7ProtMemFile::spanAt(quint64 offset, qint64 count) const
{
    const quint64 size = quint64(m_binary.size());
    // Both tests must precede the subtraction below: the offset is unsigned, and size - offset
    // would wrap for an offset past the end. In a 100-byte file, 64 bytes from offset 90 come out
    // as 10.
    if (count <= 0 || offset >= size)
        return {};
    return { m_binary.constData() + offset, int(qMin(quint64(count), size - offset)) };
}

QByteArray R7ProtMemFile::bytesAt(quint64 offset, qint64 count) const
{
    const Span span = spanAt(offset, count);
    // This constructor copies, so the result stays valid after the object is gone, unlike the span
    // it was made from.
    return span.size > 0 ? QByteArray(span.data, span.size) : QByteArray();
}

tBcdVal R7ProtMemFile::bcd6At(quint64 offset) const
{
    tBcdVal value;
    for (int i = 0; i < tBcdVal::size; ++i)
        value[i] = getU8(offset + i);
    return value;
}

// Puts eight packed digits into the low four of the six bytes, so that Bcd2U64 gives them their
// proper weight. With the two leading bytes zero, 12 34 56 78 reads as 12345678.
tBcdVal R7ProtMemFile::bcd4At(quint64 offset) const
{
    tBcdVal value;
    for (int i = 0; i < 4; ++i)
        value[2 + i] = getU8(offset + i);
    return value;
}

tBcdValEx R7ProtMemFile::bcd12At(quint64 offset) const
{
    tBcdValEx value;
    for (int i = 0; i < tBcdValEx::size; ++i)
        value[i] = getU8(offset + i);
    return value;
}

datePresented R7ProtMemFile::dateAt(quint64 offset) const
{
    return datePresented(quint64(getU32(offset)));
}

// ---- text rules ----

QString R7ProtMemFile::getUniString(quint64 offset, int length) const
{
    const QByteArray bytes = bytesAt(offset, length);
    // Fixed-width fields are padded, so the text ends at the first NUL, or fills the whole width
    // if there is none.
    const int nul = bytes.indexOf('\0');
    return decodeJournal(bytes.constData(), nul < 0 ? bytes.size() : nul);
}

QString R7ProtMemFile::getUniStringTrimmed(quint64 offset, int length) const
{
    return getUniString(offset, length).trimmed();
}

// Differs from getUniString only in the character set, where each byte is its own code point: 0xB3
// gives U+00B3 here and the Polish letter U+0142 there.
QString R7ProtMemFile::getLatin1String(quint64 offset, int length) const
{
    const QByteArray bytes = bytesAt(offset, length);
    const int nul = bytes.indexOf('\0');
    return QString::fromLatin1(bytes.constData(), nul < 0 ? bytes.size() : nul);
}

QString R7ProtMemFile::textToQString(quint64 offset, int count) const
{
    const QByteArray bytes = bytesAt(offset, count);
    const auto &boxes = boxDrawingMap();
    bool special = false;
    for (const char byte : bytes) {
        if (!boxes[quint8(byte)].isNull()) {
            special = true;
            break;
        }
    }
    // Without a box byte the quick path decodes the run in one go, and it stops at the first NUL.
    // The path below keeps NULs, so a caller that needs one rule for both has to cut the result
    // itself, as getUniStringR does.
    if (!special) {
        const int nul = bytes.indexOf('\0');
        return decodeJournal(bytes.constData(), nul < 0 ? bytes.size() : nul);
    }
    const auto &chars = singleByteCharacters();
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const QChar box = boxes[quint8(byte)];
        // The box character wins over the Windows-1250 character of the same byte.
        text += box.isNull() ? chars[quint8(byte)] : box;
    }
    return text;
}

QString R7ProtMemFile::getUniStringR(quint64 offset, int length) const
{
    return stripTrailingZeros(textToQString(offset, length));
}

// Cuts at the first NUL wherever it stands, not only at the end: "AB", NUL, "CD" gives "AB".
QString R7ProtMemFile::stripTrailingZeros(const QString &text)
{
    const int nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

QString R7ProtMemFile::removeTrailingLineFeeds(QString text)
{
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

QString R7ProtMemFile::getStrAuto(unsigned int index) const
{
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return {};
    // The subtraction cannot wrap, because entryAt has ensured that the payload starts inside the
    // file and payloadEnd is never below that start.
    const quint64 length = payloadEnd(*entry) - entry->payloadOffset();
    return getUniString(entry->payloadOffset(), int(length));
}

// ---- signature, chain and key records ----

R7ProtMemFile::Span R7ProtMemFile::fixedAt(unsigned int index, int count) const
{
    const CatalogEntry *entry = entryAt(index);
    return entry ? spanAt(entry->payloadOffset(), count) : Span();
}

// The count is fixed and the record's own length is not consulted. Near the end of the file the
// result can be shorter than 64 bytes, so a caller that needs the full size has to check it; gett
// and getm work the same way.
QByteArray R7ProtMemFile::get0x20(unsigned int index) const
{
    const CatalogEntry *entry = entryAt(index);
    return entry ? bytesAt(entry->payloadOffset(), 64) : QByteArray();
}

QByteArray R7ProtMemFile::gett(unsigned int index) const
{
    const CatalogEntry *entry = entryAt(index);
    return entry ? bytesAt(entry->payloadOffset(), 256) : QByteArray();
}

QByteArray R7ProtMemFile::getm(unsigned int index) const
{
    const CatalogEntry *entry = entryAt(index);
    return entry ? bytesAt(entry->payloadOffset(), 32) : QByteArray();
}

QByteArray R7ProtMemFile::get0xB7(unsigned int index) const
{
    return getm(index);
}

QByteArray R7ProtMemFile::get0x8E(unsigned int index) const
{
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return {};
    // A record of length 300 gives 294 bytes, and one without payload gives an empty array.
    return bytesAt(entry->payloadOffset(), qint64(payloadEnd(*entry) - entry->payloadOffset()));
}

QByteArray R7ProtMemFile::getZ(unsigned int index) const
{
    return get0x8E(index);
}

// ---- configuration, event, text and graphics records ----

QString R7ProtMemFile::get0x0A(unsigned int index) const
{
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return {};
    // The first payload byte is the text's length, 255 at most, and the text starts right after
    // it.
    const quint64 p = entry->payloadOffset();
    return getUniStringR(p + 1, getU8(p));
}

QString R7ProtMemFile::getH(unsigned int index) const
{
    return getStrAuto(index);
}

QString R7ProtMemFile::get0xC1(unsigned int index) const
{
    return get0x8xG(index, 124);
}

QString R7ProtMemFile::get0xE0E1E2E3(unsigned int index) const
{
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return {};
    // The width depends on the code of the record found at the index. With a code outside these
    // four a single character is read. In each case the text starts at payload byte 1.
    int width = 1;
    switch (entry->code()) {
    case 0xE0:
        width = 560;
        break;
    case 0xE1:
    case 0xE2:
        width = 244;
        break;
    case 0xE3:
        width = 120;
        break;
    default:
        break;
    }
    return removeTrailingLineFeeds(getUniString(quint64(entry->payloadOffset()) + 1, width));
}

QString R7ProtMemFile::get0x8xG(unsigned int index, int length) const
{
    const CatalogEntry *entry = entryAt(index);
    return entry ? getUniString(entry->payloadOffset(), length) : QString();
}

std::tuple<int, datePresented, int> R7ProtMemFile::get0x80(unsigned int index) const
{
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return { -1, datePresented(), 0 };
    const quint64 p = entry->payloadOffset();
    // The cast makes the event number signed: a stored 0xFE gives -2. A stored 0xFF gives -1, the
    // same number as a missing record.
    const int number = qint8(getU8(p));
    // A length of 7 is the header and the event byte alone. Without this exit the date and value
    // would be taken from the bytes that follow the record.
    if (entry->length() < 8)
        return { number, datePresented(), 0 };
    return { number, dateAt(p + 1), getU16(p + 5) };
}

std::vector<unsigned short> R7ProtMemFile::get0x81(unsigned int index) const
{
    // Sized before the lookup, so callers may index 0 to 6 even when there is no record.
    std::vector<unsigned short> rates(7, 0);
    if (const CatalogEntry *entry = entryAt(index)) {
        for (int i = 0; i < 7; ++i)
            rates[i] = getU16(quint64(entry->payloadOffset()) + 2 * i);
    }
    return rates;
}

std::vector<datePresented> R7ProtMemFile::get0x82(unsigned int index) const
{
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return { datePresented(), datePresented() };
    const quint64 p = entry->payloadOffset();
    return { dateAt(p), dateAt(p + 4) };
}

QStringList R7ProtMemFile::get0x85(unsigned int index) const
{
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return {};
    const quint64 p = entry->payloadOffset();
    // The 32 bytes are read one at a time through getU8, which gives 0 past the end of the file,
    // so the hex text always has 64 digits. bytesAt would return fewer.
    QByteArray digest(32, '\0');
    for (int i = 0; i < digest.size(); ++i)
        digest[i] = char(getU8(p + 64 + i));
    return { getUniString(p, 64), QString::fromLatin1(digest.toHex().toUpper()) };
}

unsigned char R7ProtMemFile::get0x86eD3D2(unsigned int index) const
{
    const CatalogEntry *entry = entryAt(index);
    return entry ? getU8(entry->payloadOffset()) : 0;
}

// The shared reader behind several getters. It gives 0 for a missing record as well as for a
// stored 0, so a caller that must tell them apart checks contains() or the index first.
unsigned int R7ProtMemFile::get0x87(unsigned int index) const
{
    const CatalogEntry *entry = entryAt(index);
    return entry ? getU32(entry->payloadOffset()) : 0;
}

unsigned int R7ProtMemFile::get0x8f(unsigned int index) const
{
    return get0x87(index);
}

unsigned int R7ProtMemFile::get0xB5(unsigned int index) const
{
    return get0x87(index);
}

unsigned int R7ProtMemFile::get0xB6(unsigned int index) const
{
    return get0x87(index);
}

unsigned int R7ProtMemFile::getT(unsigned int index) const
{
    return get0x87(index);
}

std::tuple<unsigned int, unsigned char> R7ProtMemFile::get0x8A(unsigned int index) const
{
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return { 0, 0 };
    const quint64 p = entry->payloadOffset();
    return { getU32(p), getU8(p + 4) };
}

// Each text starts where the previous field ends by width, not where its text ended at a NUL.
// Widths 40 and 13 read from payload bytes 0 and 40, even if the first text has only five
// characters.
QStringList R7ProtMemFile::get0x8x2(unsigned int index, std::vector<int> widths) const
{
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return {};
    QStringList texts;
    quint64 position = entry->payloadOffset();
    for (const int width : widths) {
        texts.append(getUniString(position, width));
        // A width below zero reads nothing and never steps backwards.
        position += quint64(qMax(width, 0));
    }
    return texts;
}

R7ProtMemFile::Record_0x8C R7ProtMemFile::get0x8C(unsigned int index) const
{
    Record_0x8C r;
    if (const CatalogEntry *entry = entryAt(index)) {
        const quint64 p = entry->payloadOffset();
        // The devices write Windows-1250 here as everywhere else; the host's
        // own 8-bit code page would turn Polish letters into U+FFFD.
        r.commandCode = getUniString(p, 42);
        r.numberAt42 = getU32(p + 42);
        r.numberAt46 = getU32(p + 46);
        r.byteAt50 = getU8(p + 50);
    }
    return r;
}

R7ProtMemFile::Record_F R7ProtMemFile::getF(unsigned int index) const
{
    Record_F r;
    if (const CatalogEntry *entry = entryAt(index)) {
        const quint64 p = entry->payloadOffset();
        // The number stands behind the two 57-byte texts, hence offset 114.
        r.number = getU32(p + 114);
        r.textAt0 = getUniString(p, 57);
        r.textAt57 = getUniString(p + 57, 57);
    }
    return r;
}

std::tuple<unsigned char, unsigned int> R7ProtMemFile::geti(unsigned int index) const
{
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return { 0, 0 };
    const quint64 p = entry->payloadOffset();
    return { getU8(p), getU32(p + 1) };
}

std::vector<unsigned int> R7ProtMemFile::getI(unsigned int index, QByteArray &imageBytes) const
{
    // Four zeros for a missing record; imageBytes then keeps whatever the caller passed in.
    std::vector<unsigned int> header(4, 0);
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return header;
    const quint64 p = entry->payloadOffset();
    // Width and height were written little-endian by some firmware; a value
    // that cannot be a size in big-endian order is read the other way.
    const auto size = [this](quint64 offset) {
        // Big-endian bytes 00 00 01 80 give 384 and are kept. Bytes 80 01 00 00 give 0x80010000,
        // which is above 0xFFFF, and read little-endian they also give 384.
        const quint32 value = getU32(offset);
        return value > 0xFFFF ? getU32LE(offset) : value;
    };
    header[0] = getU32(p);
    header[1] = size(p + 4);
    header[2] = size(p + 8);
    header[3] = getU32(p + 12);
    // 22 is the 6-byte record header plus the 16-byte image header. A length of 1022 gives up to
    // 1000 image bytes from payload byte 16. At exactly 22 imageBytes is left untouched, whereas a
    // shorter record empties it.
    if (entry->length() != 22) {
        // A record shorter than its image header has no image bytes at all.
        const qint64 count = qMax<qint64>(qint64(entry->length()) - 22, 0);
        imageBytes = bytesAt(p + 16, count);
    }
    return header;
}

R7ProtMemFile::Record_l R7ProtMemFile::getl(unsigned int index) const
{
    Record_l r;
    const CatalogEntry *entry = entryAt(index);
    if (!entry)
        return r;
    // The layout comes from the device description and not from the record, so the same bytes
    // decode differently after setThisDevice(). A layout above 2 gives no lines and the default
    // mark.
    const quint32 layout = m_device.eclayout();
    if (layout > 2)
        return r;

    const quint64 p = entry->payloadOffset();
    const quint64 end = payloadEnd(*entry);
    const char *data = m_binary.constData();
    // Every text must end with a NUL inside this record's own payload; the
    // bytes of the following records are never read as part of the block.
    const auto nextText = [&](quint64 &position, QString &text) {
        // Must come before the memchr, whose size argument would wrap around for a position past
        // the end.
        if (position >= end)
            return false;
        const void *nul = std::memchr(data + position, 0, size_t(end - position));
        if (!nul)
            return false;
        const quint64 length = quint64(static_cast<const char *>(nul) - data) - position;
        text = decodeJournal(data + position, int(length));
        // Steps over the NUL to the start of the next text. Two NULs in a row therefore give an
        // empty text, which becomes an empty line.
        position += length + 1;
        return true;
    };

    QStringList texts;
    QString text;
    // Layout 0 starts with a 16-bit count of texts and has no mark, so mark keeps its default. The
    // bytes 00 02 'A' 00 'B' 00 give "A" and "B". Reading stops early if the payload runs out
    // before the count is reached.
    if (layout == 0) {
        const quint16 count = getU16(p);
        quint64 position = p + 2;
        for (quint16 i = 0; i < count && nextText(position, text); ++i)
            texts.append(text);
    } else {
        // The other layouts start with the mark byte and have no count: texts follow until the
        // payload ends, and a last piece without its NUL is dropped.
        r.mark = getU8(p);
        quint64 position = p + 1;
        while (nextText(position, text))
            texts.append(text);
    }

    // Splitting happens after decoding, so one stored text can give several lines. "C", line feed,
    // "D" gives two, and a line feed at the end of a text gives an empty line after it.
    for (const QString &line : qAsConst(texts)) {
        if (line.contains(QLatin1Char('\n')))
            r.lines.append(line.split(QLatin1Char('\n')));
        else
            r.lines.append(line);
    }
    return r;
}

R7ProtMemFile::Record_E4E5 R7ProtMemFile::get0xE4E5(unsigned int index) const
{
    Record_E4E5 r;
    if (const CatalogEntry *entry = entryAt(index)) {
        const quint64 p = entry->payloadOffset();
        r.port = getUniString(p, 20);
        // The text follows the 20-byte port field at a fixed offset, however short the port name
        // is.
        r.text = getUniString(p + 20, 300);
    }
    return r;
}
