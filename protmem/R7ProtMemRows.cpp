#include "R7ProtMemRows.h"

#include "R7DeviceDescription.h"
#include "R7ProtMemFile.h"

#include <QDateTime>
#include <QFileInfo>

#include <array>

namespace {

const char kDateFormat[] = "yyyy-MM-dd HH:mm:ss";

// Record codes the import reads.
const quint16 kSaleLine = 'a';
const quint16 kSaleLineJ = 'J';
const quint16 kPayment = 'j';
const quint16 kVatSummary = 'v';
const quint16 kInvoiceVatSummary = 0xB2;

// Device flags that turn payment code 9 into a phone payment.
const quint64 kPhonePaymentFlags = 0x400000 | 0x1000000;
const quint64 kNoPhonePaymentFlag = 0x200000;

// Base names of the payment forms by code: journal layout 0, other layouts.
struct PaymentName
{
    const char *layout0;
    const char *otherLayouts;
};
const std::array<PaymentName, 10> kPaymentNames = {{
    {"GOTÓWKA", "GOTÓWKA"},
    {"WALUTA", "WALUTA"},
    {"KARTA", "KARTA"},
    {"CZEK", "CZEK"},
    {"BON", "BON"},
    {"KREDYT", "KREDYT"},
    {"INNA", "INNA"},
    {"KARTA", "VOUCHER"},
    {"PRZELEW", "PRZELEW"},
    {"MOBILNA", "MOBILNA"},
}};

QString paymentName(quint8 code, const QString &text, const R7DeviceDescription &device)
{
    const quint64 flags = device.flags();
    const bool phonePayments = (flags & kPhonePaymentFlags) && !(flags & kNoPhonePaymentFlag);
    if (code == 0 || (code == 9 && !phonePayments))
        return QString::fromUtf8(kPaymentNames[0].layout0);
    QString name;
    if (code < kPaymentNames.size())
        name = QString::fromUtf8(device.eclayout() == 0 ? kPaymentNames[code].layout0
                                                         : kPaymentNames[code].otherLayouts);
    if (!text.isEmpty())
        name += QLatin1Char(' ') + text;
    return name;
}

bool isZero(const tBcdVal &amount)
{
    for (int i = 0; i < tBcdVal::size; ++i) {
        if (amount[i] != 0)
            return false;
    }
    return true;
}

// The quantity with four decimal places. Past 18 extra places the divisor no
// longer fits 64 bits, and the quotient of any stored quantity is 0 anyway.
qint64 fourPlaceQuantity(qint64 quantity, int decimals)
{
    static const std::array<qint64, 19> powers = [] {
        std::array<qint64, 19> p {};
        p[0] = 1;
        for (size_t i = 1; i < p.size(); ++i)
            p[i] = p[i - 1] * 10;
        return p;
    }();
    if (decimals <= 4)
        return quantity * powers[4 - decimals];
    if (decimals - 4 > 18)
        return 0;
    return quantity / powers[decimals - 4];
}

QVariant nullText()
{
    return QVariant(QVariant::String);
}

QVariant nullNumber()
{
    return QVariant(QVariant::LongLong);
}

QVariant textOrNull(const QString &text)
{
    return text.isEmpty() ? nullText() : QVariant(text);
}

QVariant numberOrNull(int number)
{
    return number < 0 ? nullNumber() : QVariant(number);
}

// The file number: the base name up to its first full stop as a decimal, else 0.
int fileToId(const QString &path)
{
    bool isNumber = false;
    const int id = QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0).toInt(&isNumber);
    return isNumber ? id : 0;
}

} // namespace

// A document file's time as the rows take it: its UTC text for the document
// row, its local-time text for the sale rows of a document without a date.
// From seconds, the UTC text needs no time-zone conversion (and so no look at
// the zone file, which the C library makes on every conversion when TZ is not
// set). Within the range where the local time is the C library's own, the
// UTC text of the local date equals that of the seconds themselves; outside
// it the text goes through the local date as before.
class R7ProtMemRows::FileTime
{
public:
    explicit FileTime(const QDateTime &local)
        : m_local(local)
    {
    }
    explicit FileTime(qint64 seconds)
        : m_seconds(seconds)
    {
    }

    QString utcText() const
    {
        if (!m_local && m_seconds >= 0 && m_seconds <= kLastPlainSecond)
            return QDateTime::fromSecsSinceEpoch(m_seconds, Qt::UTC).toString(QLatin1String(kDateFormat));
        return local().toUTC().toString(QLatin1String(kDateFormat));
    }
    QString localText() const { return local().toString(QLatin1String(kDateFormat)); }

private:
    // 2037-12-31 23:59:59 UTC: later local times are Qt's own estimate.
    static constexpr qint64 kLastPlainSecond = 2145916799;

    QDateTime local() const { return m_local ? *m_local : QDateTime::fromSecsSinceEpoch(m_seconds, Qt::LocalTime); }

    std::optional<QDateTime> m_local;
    qint64 m_seconds = 0;
};

std::optional<R7ProtMemRows> R7ProtMemRows::fromFile(const QByteArray &data, const QString &filepath, int volume,
                                                     const QDateTime &filedate,
                                                     const R7DeviceDescription &description)
{
    return make(data, filepath, volume, FileTime(filedate), description);
}

std::optional<R7ProtMemRows> R7ProtMemRows::fromFile(const QByteArray &data, const QString &filepath, int volume,
                                                     qint64 fileSeconds, const R7DeviceDescription &description)
{
    return make(data, filepath, volume, FileTime(fileSeconds), description);
}

std::optional<R7ProtMemRows> R7ProtMemRows::make(const QByteArray &data, const QString &filepath, int volume,
                                                 const FileTime &filedate, const R7DeviceDescription &description)
{
    R7ProtMemFile file;
    if (!file.parse(data, description))
        return std::nullopt;
    R7ProtMemRows rows;
    rows.filepath = filepath;
    rows.volume = volume;
    rows.docid = fileToId(filepath);
    rows.type = file.type();
    rows.cancelled = file.cancelled();
    const QString date = file.date();
    rows.date = textOrNull(date);
    rows.documentNumber = numberOrNull(file.number());
    rows.fiscalNumber = numberOrNull(file.fiscalNumber());
    rows.nip = textOrNull(file.nip());
    rows.cashier = textOrNull(file.cashier());
    rows.fileUtcText = filedate.utcText();
    const bool fiscalSale = rows.type == 257 || rows.type == 258;
    // NULL where the type has none.
    rows.total = nullNumber();
    if (fiscalSale && file.hasTotal())
        rows.total = QVariant(qint64(file.total()));
    else if (fiscalSale && rows.cancelled && rows.type == 257)
        rows.total = QVariant(qint64(0));
    rows.sysnum = fiscalSale ? textOrNull(file.sysnum()) : nullText();
    rows.transactno = fiscalSale ? textOrNull(file.transactno()) : nullText();
    if (!file.contains(kSaleLine) && !file.contains(kSaleLineJ) && !file.contains(kPayment))
        return rows;

    std::vector<quint16> rates;
    if (file.contains(kVatSummary))
        rates = file.getv(file.idxOf(kVatSummary)).rates;
    if (file.contains(kInvoiceVatSummary))
        rates = file.get0xB2(file.idxOf(kInvoiceVatSummary)).rates;

    const R7DeviceDescription device = file.getThisDevice();
    const bool bcdQuantityLayout = description.eclayout() == 1 || description.eclayout() == 2;
    rows.saleDate = date.isEmpty() ? filedate.localText() : date;
    const auto &catalog = file.catalog();
    for (unsigned int i = 0; i < catalog.size(); ++i) {
        const quint16 code = catalog[i].code();
        if (code == kPayment) {
            const R7ProtMemFile::Record_j payment = file.getj(i);
            if (!isZero(payment.amount))
                rows.payments.push_back({payment.kind, paymentName(payment.kind, payment.name, device)});
            continue;
        }
        if (code != kSaleLine && code != kSaleLineJ)
            continue;

        SaleLine line;
        line.record = i;
        if (code == kSaleLine) {
            const R7ProtMemFile::Record_a record = file.geta(i);
            line.name = record.name;
            line.unit = record.unit;
            line.storno = record.storno;
            line.vat = record.vatIndex;
            line.price = R7ProtMemFile::Bcd2U64(record.price);
            line.value = R7ProtMemFile::Bcd2U64(record.value);
            if (bcdQuantityLayout) {
                const qint64 q = R7ProtMemFile::Bcd2U64(record.quantity);
                line.quantity = q;
                line.decimals = record.quantityDecimals;
                line.quantityNorm = fourPlaceQuantity(q, line.decimals);
            } else {
                line.quantity = record.quantityMilli;
                line.decimals = 3;
                line.quantityNorm = qint64(record.quantityMilli) * 10;
            }
        } else {
            const R7ProtMemFile::Record_J record = file.getJ(i);
            line.name = record.name;
            line.unit = record.unit;
            line.vat = record.vatIndex;
            line.price = R7ProtMemFile::Bcd2U64(record.price);
            line.value = R7ProtMemFile::Bcd2U64(record.value);
            const qint64 q = R7ProtMemFile::Bcd2U64(record.quantity);
            line.quantity = q;
            line.decimals = record.quantityDecimals;
            line.quantityNorm = fourPlaceQuantity(q, line.decimals);
        }
        line.rate = size_t(line.vat) < rates.size() ? QVariant(int(rates[size_t(line.vat)])) : nullNumber();
        rows.lines.push_back(std::move(line));
    }
    return rows;
}
