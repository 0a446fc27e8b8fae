#include "R7KELTimestampDB.h"

#include "R7Log.h"

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QVarLengthArray>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <istream>
#include <streambuf>
#include <string>

namespace {

// QJsonDocument's limit, whose error text the log then shows.
constexpr int kMaxJsonNesting = 1024;
// The most bytes read between two parser events (a text, a number, or the
// blanks before a value): the parser holds a text or a number whole before
// it hands it over.
constexpr qint64 kMaxJsonGap = qint64(16) << 20;
constexpr qint64 kStreamBlock = qint64(64) << 10;

// A time as JSON carries it: a whole number from 1 to 2^53, beyond which a
// double no longer holds every integer.
bool wholeSeconds(double t, qint64 *out)
{
    if (!(t >= 1.0 && t <= 9007199254740992.0) || std::floor(t) != t)
        return false;
    *out = qint64(t);
    return true;
}

// A number with a fraction or an exponent, or an integer too large for 64
// bits, as QJsonDocument takes it: its own conversion of the text, which
// refuses a number that overflows, or whose digits are not all zero but
// that comes out as zero. The parser hands the text over with the decimal
// point of the C library's locale (a comma in Polish) in place of JSON's.
bool qtNumber(const std::string &text, double *out)
{
    QByteArray number(text.data(), int(text.size()));
    for (char &c : number) {
        if ((c < '0' || c > '9') && c != '-' && c != '+' && c != 'e' && c != 'E')
            c = '.';
    }
    bool ok = false;
    *out = number.toDouble(&ok);
    return ok;
}

bool asciiOnly(const char *bytes, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (uchar(bytes[i]) >= 0x80)
            return false;
    }
    return true;
}

// Bytes in memcmp's order, the shorter first when one begins the other. An
// empty name may lie in an empty block, whose pointer memcmp must not get.
int compareBytes(const char *a, size_t aLength, const char *b, size_t bLength)
{
    const size_t common = std::min(aLength, bLength);
    const int c = common == 0 ? 0 : std::memcmp(a, b, common);
    return c != 0 ? c : aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}

// The name as the table keys it: QString::toUpper() in UTF-8.
QByteArray upperUtf8(const QString &name)
{
    return name.toUpper().toUtf8();
}

// The parser's input over a QIODevice, a block at a time. It ends early, as
// the end of the input, when the parser has gone kMaxJsonGap bytes without an
// event or the device failed; drain() then reads the rest of the device.
class DeviceStream : public std::streambuf
{
public:
    explicit DeviceStream(QIODevice &device)
        : m_device(device)
        , m_buffer(size_t(kStreamBlock))
    {
        setg(m_buffer.data(), m_buffer.data(), m_buffer.data());
    }

    void event() { m_eventAt = tell(); }
    bool gapTooLong() const { return m_gapTooLong; }
    // Whether the parser was given the end of the input (the parser also
    // stops at a NUL byte, which is no end).
    bool endGiven() const { return m_endGiven; }
    // Reads the device to its end; false when a read failed.
    bool drain()
    {
        m_eventAt = -1;
        while (!m_eof && !m_failed) {
            setg(m_buffer.data(), m_buffer.data(), m_buffer.data());
            refill();
        }
        return !m_failed;
    }

protected:
    int_type underflow() override
    {
        if (gptr() < egptr() || (!m_gapTooLong && refill()))
            return traits_type::to_int_type(*gptr());
        m_endGiven = true;
        return traits_type::eof();
    }

private:
    qint64 tell() const { return m_consumed + (gptr() - eback()); }
    bool refill()
    {
        if (m_eof || m_failed)
            return false;
        if (m_eventAt >= 0 && tell() - m_eventAt > kMaxJsonGap) {
            m_gapTooLong = true;
            return false;
        }
        m_consumed += egptr() - eback();
        const qint64 n = m_device.read(m_buffer.data(), kStreamBlock);
        setg(m_buffer.data(), m_buffer.data(), m_buffer.data() + qMax<qint64>(n, 0));
        m_failed = n < 0;
        m_eof = n == 0;
        return n > 0;
    }

    QIODevice &m_device;
    std::vector<char> m_buffer;
    qint64 m_consumed = 0;
    qint64 m_eventAt = 0;
    bool m_eof = false;
    bool m_failed = false;
    bool m_gapTooLong = false;
    bool m_endGiven = false;
};

} // namespace

// The parser's handler: follows the root object's "timestampdb" array and
// takes its elements as QJsonDocument would hand them over (the last of
// duplicate keys counts, "f" that is no text reads as an empty name).
class R7KELTimestampDB::Builder
{
public:
    Builder(DeviceStream &stream, const SlotOf &slotOf, int slotCount)
        : m_stream(stream)
        , m_slotOf(slotOf)
        , m_slots(static_cast<bool>(slotOf) ? slotCount : 0)
    {
    }

    using json = nlohmann::json;

    bool null() { return scalar(Kind::Other, 0); }
    bool boolean(bool) { return scalar(Kind::Other, 0); }
    // Any integer within 64 bits is a sound number to QJsonDocument too.
    bool number_integer(json::number_integer_t i) { return scalar(Kind::Number, double(i)); }
    bool number_unsigned(json::number_unsigned_t u) { return scalar(Kind::Number, double(u)); }
    bool number_float(json::number_float_t, const json::string_t &text)
    {
        double number = 0;
        if (!qtNumber(text, &number)) {
            m_illegalNumber = true;
            return false;
        }
        return scalar(Kind::Number, number);
    }
    bool string(json::string_t &text)
    {
        if (inElement() && m_key == Field::F) {
            m_name.assign(text);
            m_hasF = true;
        }
        return scalar(Kind::Text, 0);
    }
    bool binary(json::binary_t &) { return false; }
    bool key(json::string_t &text)
    {
        m_stream.event();
        if (m_depth == 1) {
            ++m_rootKeys;
            m_tableKey = text == "timestampdb";
        } else if (inElement()) {
            m_key = text == "f" ? Field::F : text == "t" ? Field::T : Field::Other;
        }
        return true;
    }
    bool start_object(std::size_t) { return open(true); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(false); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &error)
    {
        // A number that overflows a double, which QJsonDocument refuses too.
        if (error.id == 406) {
            m_illegalNumber = true;
            return false;
        }
        // The parser's text ends with the token read, which may be megabytes.
        const std::string what = error.what();
        m_syntaxError = QString::fromUtf8(what.substr(0, std::min<size_t>(what.find("; last read"), 200)).c_str());
        return false;
    }

    bool tooDeep() const { return m_tooDeep; }
    bool illegalNumber() const { return m_illegalNumber; }
    const QString &syntaxError() const { return m_syntaxError; }
    bool rootScalar() const { return m_rootScalar; }
    bool rootIsObject() const { return m_rootIsObject; }
    bool rootEmpty() const { return m_rootKeys == 0; }
    bool tableIsArray() const { return m_table == Table::Array; }
    // The table collected, sorted by name, the later of equal names kept.
    void finish(R7KELTimestampDB *db)
    {
        const char *names = m_names.data();
        const auto less = [names](const Row &a, const Row &b) {
            const int c = compareBytes(names + a.offset, a.length, names + b.offset, b.length);
            return c != 0 ? c < 0 : a.offset < b.offset;
        };
        if (!std::is_sorted(m_rows.begin(), m_rows.end(), less))
            std::sort(m_rows.begin(), m_rows.end(), less);
        const auto same = [names](const Row &a, const Row &b) {
            return compareBytes(names + a.offset, a.length, names + b.offset, b.length) == 0;
        };
        // Keeps the last row of each run of one name.
        size_t kept = 0;
        for (size_t i = 0; i < m_rows.size(); ++i) {
            if (i + 1 < m_rows.size() && same(m_rows[i], m_rows[i + 1]))
                continue;
            m_rows[kept++] = m_rows[i];
        }
        m_rows.resize(kept);
        m_rows.shrink_to_fit();
        db->m_names = std::move(m_names);
        db->m_rows = std::move(m_rows);
    }

private:
    static constexpr int kElementDepth = 3; // root object, table array, element object
    enum class Kind { Text, Number, Container, Other };
    enum class Field { F, T, Other };
    enum class Table { None, Array, Other };

    bool inElement() const { return m_inElement && m_depth == kElementDepth; }
    // A value where the current key or place says what it is.
    bool scalar(Kind kind, double number)
    {
        m_stream.event();
        if (m_depth == 0 && kind != Kind::Container) {
            // QJsonDocument takes only an object or an array.
            m_rootScalar = true;
            return false;
        }
        if (m_depth == 1 && m_tableKey) {
            // The last "timestampdb" of the root counts.
            clearTable();
            m_table = Table::Other;
        } else if (inElement()) {
            if (m_key == Field::F && kind != Kind::Text) {
                m_name.clear();
                m_hasF = true;
            } else if (m_key == Field::T) {
                m_hasT = true;
                m_tIsNumber = kind == Kind::Number;
                m_t = number;
            }
        }
        return true;
    }
    bool open(bool object)
    {
        if (m_depth >= kMaxJsonNesting) {
            m_tooDeep = true;
            return false;
        }
        if (m_depth == 0)
            m_rootIsObject = object;
        if (m_depth == 1 && m_tableKey) {
            clearTable();
            m_table = object ? Table::Other : Table::Array;
            m_inTable = !object;
        } else if (m_depth == 2 && m_inTable && object) {
            m_inElement = true;
            m_hasF = m_hasT = false;
            m_key = Field::Other;
        } else {
            scalar(Kind::Container, 0);
        }
        m_stream.event();
        ++m_depth;
        return true;
    }
    bool close()
    {
        m_stream.event();
        --m_depth;
        if (m_depth == 2 && m_inElement) {
            m_inElement = false;
            qint64 seconds = 0;
            if (m_hasF && m_hasT && m_tIsNumber && wholeSeconds(m_t, &seconds))
                add(seconds);
        } else if (m_depth == 1 && m_inTable) {
            m_inTable = false;
        }
        return true;
    }
    void add(qint64 seconds)
    {
        QByteArray upper;
        const bool ascii = asciiOnly(m_name.data(), m_name.size());
        if (m_slotOf || !ascii) {
            const QString name = ascii ? QString::fromLatin1(m_name.data(), int(m_name.size()))
                                       : QString::fromUtf8(m_name.data(), int(m_name.size()));
            if (m_slotOf) {
                const int slot = m_slotOf(name);
                if (slot < 0 || slot >= m_slots)
                    return;
                if (m_rowOfSlot.empty())
                    m_rowOfSlot.assign(size_t(m_slots), -1);
                // Equal slotCount are equal names: the later element's time wins
                // in place, so repeated names never grow the table.
                const qint32 row = m_rowOfSlot[size_t(slot)];
                if (row >= 0) {
                    m_rows[size_t(row)].seconds = seconds;
                    return;
                }
                m_rowOfSlot[size_t(slot)] = qint32(m_rows.size());
            }
            if (!ascii)
                upper = upperUtf8(name);
        }
        const quint64 offset = m_names.size();
        if (ascii) {
            for (const char c : m_name)
                m_names.push_back(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
        } else {
            m_names.insert(m_names.end(), upper.constData(), upper.constData() + upper.size());
        }
        m_rows.push_back({ offset, quint32(m_names.size() - offset), seconds });
    }
    void clearTable()
    {
        m_names.clear();
        m_rows.clear();
        m_rowOfSlot.clear();
    }

    DeviceStream &m_stream;
    const SlotOf &m_slotOf;
    const int m_slots;
    int m_depth = 0;
    bool m_tooDeep = false;
    bool m_illegalNumber = false;
    QString m_syntaxError;
    bool m_rootScalar = false;
    bool m_rootIsObject = false;
    qint64 m_rootKeys = 0;
    bool m_tableKey = false;
    Table m_table = Table::None;
    bool m_inTable = false;
    bool m_inElement = false;
    Field m_key = Field::Other;
    std::string m_name;
    bool m_hasF = false;
    bool m_hasT = false;
    bool m_tIsNumber = false;
    double m_t = 0;
    std::vector<char> m_names;
    std::vector<Row> m_rows;
    std::vector<qint32> m_rowOfSlot;
};

bool R7KELTimestampDB::load(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return load(buffer) == Read::Table;
}

R7KELTimestampDB::Read R7KELTimestampDB::load(QIODevice &device, const SlotOf &slotOf, int slotCount)
{
    m_names.clear();
    m_names.shrink_to_fit();
    m_rows.clear();
    m_rows.shrink_to_fit();
    DeviceStream stream(device);
    Builder builder(stream, slotOf, slotCount);
    std::istream input(&stream);
    const bool parsed = nlohmann::json::sax_parse(input, &builder);
    QString error;
    if (builder.tooDeep())
        error = QStringLiteral("too deeply nested document");
    else if (builder.rootScalar())
        error = QStringLiteral("illegal value");
    else if (stream.gapTooLong())
        error = QStringLiteral("a value or a gap longer than 16 MiB");
    else if (builder.illegalNumber())
        error = QStringLiteral("illegal number");
    else if (!parsed)
        error = builder.syntaxError().isEmpty() ? QStringLiteral("not JSON") : builder.syntaxError();
    else if (!stream.endGiven())
        error = QStringLiteral("garbage at the end of the document");
    if (!stream.drain())
        return Read::Unreadable;
    if (!error.isEmpty()) {
        R7LOG(-10) << "Invalid json value - err: " << error;
        return Read::WrongShape;
    }
    if (!builder.rootIsObject() || builder.rootEmpty()) {
        R7LOG(-10) << "Empty JSON root object!";
        return Read::WrongShape;
    }
    if (!builder.tableIsArray()) {
        R7LOG(-10) << "Root is not a timestampdb or is not an array";
        return Read::WrongShape;
    }
    builder.finish(this);
    R7LOG(10) << "Timestampdb size: " << size();
    return Read::Table;
}

qint64 R7KELTimestampDB::lookup(const QString &name) const
{
    // The usual name is ASCII: upper-cased in place, without a new string.
    QVarLengthArray<char, 256> key;
    bool ascii = true;
    for (const QChar c : name)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
        key.resize(name.size());
        for (int i = 0; i < name.size(); ++i) {
            const char c = char(name.at(i).unicode());
            key[i] = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
        }
    } else {
        const QByteArray upper = upperUtf8(name);
        key.append(upper.constData(), upper.size());
    }
    const size_t length = size_t(key.size());
    const char *names = m_names.data();
    const auto it = std::lower_bound(m_rows.begin(), m_rows.end(), 0, [&](const Row &row, int) {
        return compareBytes(names + row.offset, row.length, key.constData(), length) < 0;
    });
    if (it == m_rows.end() || compareBytes(names + it->offset, it->length, key.constData(), length) != 0)
        return 0;
    return it->seconds;
}
