// The printed bodies of a built device's documents: what a shop's fiscal
// printer writes into its journal. Records stand in the order the device
// prints them: the header text and the logo (references to the documents
// that hold them), the document number and title, the sale lines with their
// discounts, the VAT summary and the total, payments and change, the footer
// (number, register, cashier, date, unique number) and the barcode last.
//
// The amounts add up the way a device adds them: line values from price and
// quantity, discounts shared over the VAT rates, the tax of each rate from
// its gross sales, change from what was paid. Everything varies with the
// document's running number, so a device of 80 documents holds receipts of 1
// to 12 lines, every payment form, three cashiers and every barcode kind.
#include "DeviceBuilderPrivate.h"

#include "JournalDocumentWriter.h"
#include "JournalPayload.h"
#include "JournalReferenceRecords.h"
#include "JournalSaleRecords.h"
#include "JournalSummaryRecords.h"

#include <QtEndian>

#include <cmath>

namespace testkit {
namespace devbuild {

namespace {

const QString kSellerNip = QStringLiteral("5252344078");
const QString kRegister = QStringLiteral("K1");
const QString kCurrency = QStringLiteral("PLN");

// Differ in letter case and in Polish letters, so the cashier filter's rows
// show whether it compares case and letters as typed.
QString cashierFor(quint32 number)
{
    static const char *const names[] = { "Anna Kowalska", "ŁUKASZ Żak", "ewa nowak" };
    return QString::fromUtf8(names[number % 3]);
}

struct Goods
{
    const char *name;
    qint64 price; // hundredths
    quint8 vat;   // 0..6 for A..G
    const char *unit;
    qint64 quantity; // in units of its last decimal
    quint8 decimals;
    const char *description;
};

// A, B, C and E (exempt) of the standard rates.
const Goods kShopGoods[] = {
    { "Chleb żytni 500 g", 650, 2, "szt", 2, 0, "" },
    { "Masło ekstra 200 g", 899, 2, "szt", 1, 0, "" },
    { "Jabłka Ligol", 499, 2, "kg", 1235, 3, "" },
    { "Kawa ziarnista 1 kg", 5990, 0, "szt", 1, 0, "100% arabika" },
    { "Woda mineralna 1,5 l", 219, 0, "szt", 6, 0, "" },
    { "Płyn do naczyń 1 l", 749, 0, "szt", 1, 0, "" },
    { "Gazeta codzienna", 350, 1, "szt", 1, 0, "" },
    { "Pomidory malinowe", 1299, 2, "kg", 640, 3, "" },
    { "Usługa krawiecka", 2500, 4, "usł", 1, 0, "skrócenie spodni" },
    { "Kawa na miejscu", 1200, 1, "szt", 2, 0, "" },
    { "Torba papierowa", 50, 0, "szt", 1, 0, "" },
    { "Żurek śląski 0,5 l", 999, 2, "szt", 1, 0, "" },
};
constexpr int kShopGoodsCount = int(sizeof kShopGoods / sizeof kShopGoods[0]);

struct InvoiceGoods
{
    const char *name;
    const char *pkwiu;
    const char *code; // the shop's own article code, printed as a barcode under the line
    qint64 price;
    quint8 vat;
    const char *unit;
    qint64 quantity;
};

const InvoiceGoods kInvoiceGoods[] = {
    { "Papier ksero A4 80 g/m2, karton 5 ryz", "17.12.14.0", "20143507", 10990, 0, "szt", 2 },
    { "Toner do drukarki laserowej, czarny", "20.59.12.0", "", 24900, 0, "szt", 1 },
    { "Kawa ziarnista 1 kg", "10.83.11.0", "", 5990, 2, "szt", 3 },
    { "Dostawa", "49.41.19.0", "", 1500, 1, "usł", 1 },
    { "Szkolenie BHP", "85.59.13.0", "", 35000, 4, "usł", 1 },
};
constexpr int kInvoiceGoodsCount = int(sizeof kInvoiceGoods / sizeof kInvoiceGoods[0]);

qint64 roundDiv(qint64 numerator, qint64 denominator)
{
    return (numerator + denominator / 2) / denominator;
}

qint64 roundUp(qint64 value, qint64 step)
{
    return (value + step - 1) / step * step;
}

qint64 power10(int exponent)
{
    qint64 out = 1;
    while (exponent-- > 0)
        out *= 10;
    return out;
}

bool taxed(quint16 rate)
{
    return rate != 0xEEEE && rate != 0xFFFF;
}

// The tax inside a gross amount: a rate code holds the percent as four BCD
// digits with two decimals (0x2300 is 23 %).
qint64 taxOf(qint64 gross, quint16 rate)
{
    if (!taxed(rate))
        return 0;
    const qint64 hundredths = ((rate >> 12) & 0xF) * 1000 + ((rate >> 8) & 0xF) * 100 + ((rate >> 4) & 0xF) * 10
        + (rate & 0xF);
    return roundDiv(gross * hundredths, 10000 + hundredths);
}

// Shares an adjustment over the rates in proportion to their sales; the last
// rate with sales takes what rounding leaves.
void share(std::array<qint64, 7> &gross, qint64 adjustment)
{
    qint64 sum = 0;
    int last = -1;
    for (int k = 0; k < 7; ++k) {
        sum += gross[size_t(k)];
        if (gross[size_t(k)] != 0)
            last = k;
    }
    if (sum == 0)
        return;
    qint64 left = adjustment;
    for (int k = 0; k < 7; ++k) {
        if (gross[size_t(k)] == 0)
            continue;
        const qint64 part = k == last ? left : roundDiv(adjustment * gross[size_t(k)], sum);
        gross[size_t(k)] += part;
        left -= part;
    }
}

// The 1-bit logo: a frame, a linden tree and three lines of blocks where a
// shop's name would stand. Drawn from arithmetic alone, so its bytes never
// depend on the fonts of the machine.
bool logoPixel(int x, int y, int width, int height)
{
    if (x < 2 || y < 2 || x >= width - 2 || y >= height - 2)
        return true;
    const double cx = height * 0.6;
    const double cy = height * 0.4;
    const double r = height * 0.28;
    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
        return true;
    if (std::abs(x - cx) <= 2 && y >= cy && y < height - 8)
        return true;
    if (y >= height - 9 && y < height - 6 && x >= 8 && x < int(cx * 2) - 8)
        return true;
    const int left = int(height * 1.35);
    if (x < left || x >= width - 10)
        return false;
    for (int row = 0; row < 3; ++row) {
        const int top = 10 + row * (height - 20) / 3;
        if (y >= top && y < top + 7)
            return ((x - left) / 8 + row * 3) % 6 != 5;
    }
    return false;
}

// Rows of ceil(width / 8) bytes, the first pixel in the highest bit, a set bit black.
QByteArray logoBits(int width, int height)
{
    const int rowBytes = (width + 7) / 8;
    QByteArray bits(rowBytes * height, '\0');
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (logoPixel(x, y, width, height))
                bits[y * rowBytes + x / 8] = char(quint8(bits[y * rowBytes + x / 8]) | (0x80 >> (x % 8)));
        }
    }
    return bits;
}

QByteArray le16(quint16 value)
{
    QByteArray out(2, '\0');
    qToLittleEndian(value, out.data());
    return out;
}


// The logo as a Windows bitmap file, 1 bit a pixel, rows bottom up and padded
// to four bytes: the image file a 'Z' record carries.
QByteArray logoBmp(int width, int height)
{
    const int rowBytes = (width + 31) / 32 * 4;
    const QByteArray bits = logoBits(width, height);
    const int packed = (width + 7) / 8;
    QByteArray pixels;
    for (int y = height - 1; y >= 0; --y)
        pixels += bits.mid(y * packed, packed) + QByteArray(rowBytes - packed, '\0');
    const quint32 offset = 14 + 40 + 8;
    QByteArray out = "BM" + u32le(offset + quint32(pixels.size())) + u32le(0) + u32le(offset);
    out += u32le(40) + u32le(quint32(width)) + u32le(quint32(height)) + le16(1) + le16(1) + u32le(0)
        + u32le(quint32(pixels.size())) + u32le(2835) + u32le(2835) + u32le(2) + u32le(0);
    out += QByteArray::fromHex("ffffff00") + QByteArray::fromHex("00000000"); // 0 white, 1 black
    return out + pixels;
}

sale::RecA footer(const ResolvedDevice &dev, quint8 kind, bool fiscal, quint32 number, quint32 seconds,
                  quint32 cashierKey)
{
    sale::RecA a;
    a.kind = kind;
    a.fiscalMark = fiscal ? 1 : 0;
    a.number = number;
    a.seconds = seconds;
    a.deviceNumber = dev.uniq;
    a.registerId = kRegister;
    a.cashier = cashierFor(cashierKey);
    return a;
}

sale::RecD title(quint8 kind, bool fiscal, quint32 number, quint32 seconds)
{
    sale::RecD d;
    d.kind = kind;
    d.flag = fiscal ? 1 : 0;
    d.seconds = seconds;
    d.number = number;
    d.nip = kSellerNip;
    return d;
}

QByteArray barcode(qint8 kind, std::vector<quint8> params, const QByteArray &data)
{
    sale::Recb b;
    b.kind = kind;
    b.params = std::move(params);
    b.data = data;
    return record('b', sale::payload(b));
}

QByteArray printedLines(const QStringList &lines)
{
    QByteArray out;
    for (const QString &line : lines)
        out += record(0x0A, summary::line(line));
    return out;
}

// The sale lines of a receipt with their discounts and the sums by rate.
struct Sale
{
    QByteArray records; // 'a' lines, 'u' line discounts, 'O' subtotal adjustments
    std::array<qint64, 7> gross {};
};

Sale receiptSale(int r, int layout)
{
    Sale out;
    const int lines = 1 + (r * 5) % 12;
    for (int i = 0; i < lines; ++i) {
        const Goods &g = kShopGoods[(r * 7 + i * 5) % kShopGoodsCount];
        sale::Reca a;
        a.name = QString::fromUtf8(g.name);
        a.vatIndex = g.vat;
        a.price = g.price;
        a.value = roundDiv(g.price * g.quantity, power10(g.decimals));
        a.unit = QString::fromUtf8(g.unit);
        if (layout == 0) {
            a.quantity = g.quantity * power10(3 - g.decimals);
            a.articleCode = QByteArray(7, '\0');
        } else {
            a.quantity = g.quantity;
            a.quantityDecimals = g.decimals;
            a.extraText = QString::fromUtf8(g.description);
        }
        out.records += record('a', sale::payload(a, layout));
        qint64 value = a.value;
        if (i == 1 && r % 3 == 1) {
            const qint64 discount = roundDiv(a.value, 10);
            sale::Recu u;
            u.b0 = 1; // a discount
            u.b1 = 1; // on this line
            u.b3 = 1; // with its percent
            u.b4 = 1; // and the value after it
            u.amountA = discount;
            u.amountB = a.value - discount;
            u.amountD = a.value;
            u.text = QStringLiteral("Promocja");
            u.text2 = QStringLiteral("10%");
            u.flag = g.vat;
            out.records += record('u', sale::payload(u, layout));
            value -= discount;
        }
        out.gross[g.vat] += value;
    }
    if (lines >= 3 && (r % 8 == 2 || r % 8 == 6)) {
        const bool discount = r % 8 == 2;
        qint64 subtotal = 0;
        for (qint64 g : out.gross)
            subtotal += g;
        const qint64 amount = roundDiv(subtotal * (discount ? 5 : 10), 100);
        sale::RecO o;
        o.bytes = { 1, quint8(discount ? 1 : 0), 0, 1 }; // last position, kind, no inversion, percent shown
        o.amount4 = amount;
        o.amount10 = discount ? subtotal - amount : subtotal + amount;
        o.amount16 = subtotal;
        o.text22 = discount ? QStringLiteral("Karta Stałego Klienta") : QStringLiteral("Obsługa");
        o.text47 = discount ? QStringLiteral("5%") : QStringLiteral("10%");
        out.records += record('O', sale::payload(o));
        share(out.gross, discount ? -amount : amount);
    }
    return out;
}

// "SUMA PLN", printed large.
QByteArray sum(int layout, qint64 total)
{
    sale::Recs s;
    s.total = total;
    s.flag2 = 1;
    s.currency = kCurrency;
    return record('s', sale::payload(s, layout));
}

QByteArray payment(int layout, quint8 kind, qint64 amount, const QString &name)
{
    sale::Recj j;
    j.kind = kind;
    j.amount = amount;
    j.name = name;
    j.currency = kCurrency;
    return record('j', sale::payload(j, layout));
}

QByteArray change(int layout, qint64 amount)
{
    if (amount <= 0)
        return {};
    sale::Reck k;
    k.amount = amount;
    k.currency = kCurrency;
    return record('k', sale::payload(k, layout));
}

// Five ways to pay, by the receipt's running count: cash, card, voucher and
// cash, euros, card and cash. Returns whether a card paid.
bool payments(QByteArray &c, int r, int layout, qint64 total)
{
    switch (r % 5) {
    case 0: {
        const qint64 paid = r % 10 == 0 ? total : roundUp(total, 1000);
        c += payment(layout, 0, paid, QString()) + change(layout, paid - total);
        return false;
    }
    case 1:
        c += payment(layout, 2, total, QStringLiteral("Visa"));
        return true;
    case 2: {
        const qint64 voucher = std::min<qint64>(2000, total);
        c += payment(layout, 7, voucher, QStringLiteral("Bon podarunkowy"));
        if (voucher < total) {
            const qint64 paid = roundUp(total - voucher, 100);
            c += payment(layout, 0, paid, QString()) + change(layout, paid + voucher - total);
        }
        return false;
    }
    case 3: {
        const qint64 rate = 43125; // 4,3125 PLN for 1 EUR
        const qint64 euros = roundUp(total * 10000 / rate + 1, 100);
        const qint64 base = roundDiv(euros * rate, 10000);
        sale::Recx x;
        x.foreignAmount = euros;
        x.rate = rate;
        x.baseAmount = base;
        x.code = QStringLiteral("EUR");
        x.name = QStringLiteral("Euro");
        x.baseCurrency = kCurrency;
        c += record('x', sale::payload(x, layout)) + payment(layout, 1, base, QStringLiteral("EUR"))
            + change(layout, base - total);
        return false;
    }
    default: {
        const qint64 card = total * 6 / 10;
        const qint64 paid = roundUp(total - card, 100);
        c += payment(layout, 2, card, QStringLiteral("Mastercard")) + payment(layout, 0, paid, QString())
            + change(layout, paid + card - total);
        return true;
    }
    }
}

// An amount as a receipt prints it: "51,47".
QByteArray printedAmount(qint64 hundredths)
{
    return QByteArray::number(hundredths / 100) + ',' + QByteArray::number(hundredths % 100).rightJustified(2, '0');
}

// Every barcode kind in turn over the receipts that are paid (b counts them),
// two in nine without one. The data say what such codes carry on receipts;
// module sizes and short linear codes keep them readable on the 384-pixel
// paper, and on a screen that shows that paper about 250 pixels wide.
QByteArray receiptBarcode(int b, const ResolvedDevice &dev, quint32 number, qint64 total, const QDateTime &time)
{
    const QByteArray no = QByteArray::number(number).rightJustified(7, '0');
    switch (b % 9) {
    case 0:
        return barcode(6, {}, "590" + QByteArray::number(number).rightJustified(9, '0'));
    case 1:
        return barcode(2, { 4, 1, 0 },
                       "https://e-paragon.test.invalid/p?u=" + dev.uniqRaw + "&n=" + no + "&s=" + printedAmount(total));
    case 2:
        return barcode(5, {}, time.toUTC().toString(QStringLiteral("yyMMdd")).toLatin1() + no.right(4));
    case 3:
        return barcode(3, { 1, 2, 0, 4, 3, 0 }, "PLF " + dev.uniqRaw + ";NR " + no + ";SUMA " + printedAmount(total));
    case 4:
        return barcode(1, { 3, 1, 0 }, "ZWROT/" + dev.uniqRaw + "/" + no);
    case 5:
        return barcode(4, { 4, 0 }, "KL" + no + ";" + printedAmount(total));
    case 6:
        return barcode(0, {}, "K1-" + no);
    default:
        return {};
    }
}

} // namespace

QByteArray Generator::printedTop() const
{
    QByteArray c;
    if (m_headerFileNo != 0)
        c += record('T', summary::headerReference(m_headerFileNo));
    if (m_logoFileNo != 0)
        c += record('i', summary::pictureReference(0, m_logoFileNo));
    return c;
}

void Generator::addReceipt(DocWork &w, const PlanItem &item)
{
    const int layout = m_dev.layout;
    const quint32 seconds = deviceSeconds(item.time);
    const quint32 number = ++m_fiscalNumber;
    const quint32 docNo = ++m_docNumber;
    const int r = m_receipts++;
    const Sale bought = receiptSale(r, layout);
    qint64 total = 0;
    for (qint64 g : bought.gross)
        total += g;

    QByteArray c = printedTop();
    const sale::RecD d = title(1, true, docNo, seconds);
    c += record('D', sale::payload(d, layout));
    c += bought.records;
    if (!item.cancelled) {
        sale::Recv v;
        v.rates = m_rates;
        for (size_t k = 0; k < 7; ++k) {
            v.taxable[k] = m_rates[k] != 0xFFFF ? bought.gross[k] : 0;
            v.vatAmount[k] = taxOf(bought.gross[k], m_rates[k]);
        }
        v.currency = kCurrency;
        c += record('v', sale::payload(v));
    }
    c += sum(layout, total);
    bool card = false;
    if (!item.cancelled)
        card = payments(c, r, layout, total);
    sale::RecA a = footer(m_dev, 1, true, number, seconds, docNo);
    a.cancelled = item.cancelled ? 1 : 0;
    if (r % 6 == 4 && !item.cancelled) {
        a.nip = QStringLiteral("7251801126");
        if (layout != 0)
            a.nipLabel = QStringLiteral("NIP NABYWCY:");
    }
    c += record('A', sale::payload(a, layout));
    if (card) {
        sale::RecX x;
        x.text = QStringLiteral("T%1").arg(docNo, 8, 10, QLatin1Char('0'));
        c += record('X', sale::payload(x));
    }
    if (!item.cancelled)
        c += receiptBarcode(m_paidReceipts++, m_dev, number, total, item.time);

    w.content = c;
    w.info.fiscalOrDailyNumber = int(number);
    w.info.nonFiscalNumber = int(docNo);
    if (item.cancelled) {
        w.hasSource = true;
        QByteArray devNo = a.deviceNumber.toLatin1();
        devNo.replace(' ', QByteArray());
        w.sourceText = d.nip.toLatin1() + devNo + QByteArray::number(item.fileNo) + amountText(total) + zulu(seconds);
    }
}

void Generator::addInvoice(DocWork &w, const PlanItem &item)
{
    const int layout = m_dev.layout;
    const quint32 seconds = deviceSeconds(item.time);
    const quint32 number = ++m_fiscalNumber;
    const quint32 docNo = ++m_docNumber;
    const int n = m_invoices++;

    QByteArray c = printedTop();
    sale::RecB4 heading;
    heading.kind = 1; // the original
    heading.text = QStringLiteral("%1/%2").arg(n + 1).arg(item.time.toUTC().toString(QStringLiteral("MM/yyyy")));
    c += record(0xB4, sale::payload(heading));
    c += record('D', sale::payload(title(2, true, docNo, seconds), layout));
    sale::RecB1 buyer;
    if (n % 2 == 0) {
        buyer.name = QString::fromUtf8("Przedsiębiorstwo Handlowe „Wisła” Sp. z o.o.");
        buyer.address = QStringLiteral("ul. Długa 12/3, 80-827 Gdańsk");
        buyer.nip = QStringLiteral("5842617390");
    } else {
        buyer.name = QStringLiteral("Biuro Rachunkowe Ewa Żółć");
        buyer.address = QStringLiteral("ul. Piotrkowska 104, 90-926 Łódź");
        buyer.nip = QStringLiteral("7251801126");
    }
    c += record(0xB1, sale::payload(buyer));

    std::array<qint64, 7> gross {};
    const int lines = 2 + n % 3;
    for (int i = 0; i < lines; ++i) {
        const InvoiceGoods &g = kInvoiceGoods[(n * 2 + i) % kInvoiceGoodsCount];
        const quint16 rate = m_rates[g.vat];
        sale::RecJ j;
        j.number = quint32(i + 1);
        j.name = QString::fromUtf8(g.name);
        j.pkwiu = QString::fromUtf8(g.pkwiu);
        j.code = QString::fromUtf8(g.code);
        j.price = g.price;
        j.quantity = g.quantity;
        j.value = g.price * g.quantity;
        j.unit = QString::fromUtf8(g.unit);
        j.vatIndex = g.vat;
        j.vatRate = rate;
        j.gross = j.value;
        j.vatAmount = taxOf(j.value, rate);
        j.net = j.value - j.vatAmount;
        c += record('J', sale::payload(j));
        gross[g.vat] += j.value;
    }
    qint64 total = 0;
    for (qint64 g : gross)
        total += g;
    c += sum(layout, total);
    sale::RecB2 table;
    table.number = docNo;
    table.rates = m_rates;
    table.gross = gross;
    table.total = total;
    table.currency = kCurrency;
    c += record(0xB2, sale::payload(table));
    if (!item.cancelled) {
        if (n % 2 == 0)
            c += payment(layout, 8, total, QStringLiteral("termin 14 dni"));
        else
            c += payment(layout, 2, total, QStringLiteral("Visa"));
    }
    sale::RecA a = footer(m_dev, 2, true, number, seconds, docNo);
    a.cancelled = item.cancelled ? 1 : 0;
    c += record('A', sale::payload(a, layout));

    w.content = c;
    w.info.fiscalOrDailyNumber = int(number);
    w.info.nonFiscalNumber = int(docNo);
}

void Generator::addPrintedDaily(DocWork &w, const PlanItem &item)
{
    const quint32 seconds = deviceSeconds(item.time);
    nextDaily();
    const quint32 docNo = ++m_docNumber;
    const sale::RecD d = title(3, true, docNo, seconds);
    QByteArray c = printedTop();
    c += record('D', sale::payload(d, m_dev.layout));
    c += dailyReport(item, seconds, docNo);
    c += record('A', sale::payload(footer(m_dev, 3, true, m_dailyNumber, seconds, docNo), m_dev.layout));
    closeDaily(w, c, d);
}

void Generator::addPrintedFiscalization(DocWork &w, const PlanItem &item)
{
    const quint32 seconds = deviceSeconds(item.time);
    const quint32 docNo = ++m_docNumber;
    closeFiscalization(w, record('D', sale::payload(title(3, true, docNo, seconds), m_dev.layout)),
                       record('A', sale::payload(footer(m_dev, 3, true, 0, seconds, docNo), m_dev.layout)),
                       QStringLiteral("Sklep Spożywczy \"Pod Lipą\""), seconds);
    w.info.nonFiscalNumber = int(docNo);
}

// The footer of a printed document that is no sale, its barcode, the JSON
// summary and the hash source its signature is made over.
void Generator::closeReport(DocWork &w, QByteArray c, const sale::RecD &d, const QByteArray &code) const
{
    c += record('A', sale::payload(footer(m_dev, d.kind, d.flag != 0, 11, d.seconds, d.number), m_dev.layout));
    c += code;
    c += c2Records("{\"JPK\":{\"content\":[{\"wydrNief\":{\"nr\":" + QByteArray::number(d.number) + "}}]}}");
    w.content = c;
    w.info.nonFiscalNumber = int(d.number);
    w.hasSource = true;
    w.sourceText = d.nip.toLatin1() + m_dev.uniqRaw + QByteArray::number(d.number) + zulu(d.seconds);
}

void Generator::addNonFiscal(DocWork &w, const PlanItem &item)
{
    const quint32 seconds = deviceSeconds(item.time);
    const quint32 docNo = ++m_docNumber;
    const int n = m_nonFiscal++;
    const sale::RecD d = title(0, false, docNo, seconds);
    QByteArray c = printedTop();
    c += record('D', sale::payload(d, m_dev.layout));
    QByteArray code;
    switch (n % 3) {
    case 0:
        c += printedLines({ QStringLiteral("&c&bZAMÓWIENIE NR %1&b").arg(n + 1), QStringLiteral("Stolik: 4"),
                            QStringLiteral("2 x Żurek śląski 0,5 l"), QStringLiteral("1 x Kawa na miejscu"),
                            QStringLiteral("Uwagi: bez cukru") });
        break;
    case 1:
        c += printedLines({ QStringLiteral("&c&bKUPON RABATOWY&b"), QStringLiteral("&cRabat 10% na kolejne zakupy"),
                            QStringLiteral("&cWażny 30 dni od daty wydruku"),
                            QStringLiteral("&cZeskanuj kod w sklepie internetowym") });
        code = barcode(2, { 4, 1, 0 }, "https://sklep.test.invalid/kupon/K" + QByteArray::number(docNo));
        break;
    default:
        c += printedLines({ QStringLiteral("&c&bPOTWIERDZENIE ZWROTU TOWARU&b"),
                            QStringLiteral("Zwrot do paragonu nr %1").arg(m_fiscalNumber),
                            QStringLiteral("Kwota zwrotu: 12,99 PLN"), QStringLiteral("Podpis klienta: ..........") });
        break;
    }
    closeReport(w, c, d, code);
}

// The print-out of a periodic report from the fiscal memory.
void Generator::addPeriodicReport(DocWork &w, const PlanItem &item)
{
    const quint32 seconds = deviceSeconds(item.time);
    const quint32 docNo = ++m_docNumber;
    const sale::RecD d = title(4, true, docNo, seconds);
    const auto row = [](const QString &left, const QString &right) {
        return left + QString(qMax(1, 40 - left.size() - right.size()), QLatin1Char(' ')) + right;
    };
    QByteArray c = printedTop();
    c += record('D', sale::payload(d, m_dev.layout));
    c += printedLines({ QStringLiteral("&c&bRAPORT OKRESOWY&b"),
                        row(QStringLiteral("od raportu dobowego nr"), QStringLiteral("1")),
                        row(QStringLiteral("do raportu dobowego nr"), QString::number(qMax<quint32>(1, m_dailyNumber))),
                        row(QStringLiteral("SPRZEDAŻ OPODATK. A"), QStringLiteral("1230,00")),
                        row(QStringLiteral("SPRZEDAŻ OPODATK. B"), QStringLiteral("540,00")),
                        row(QStringLiteral("SPRZEDAŻ OPODATK. C"), QStringLiteral("10,50")),
                        row(QStringLiteral("SPRZEDAŻ ZWOLN. E"), QStringLiteral("7,00")),
                        row(QStringLiteral("ŁĄCZNA KWOTA PTU"), QStringLiteral("270,49")),
                        row(QStringLiteral("ŁĄCZNA NALEŻNOŚĆ"), QStringLiteral("1787,50")) });
    closeReport(w, c, d, QByteArray());
}

// The shop's header, with the taxpayer and address fields (&1 to &7) that the
// configuration reports read and the print leaves out. Bold prints double
// wide: the name keeps within half the paper.
void Generator::addHeaderText(DocWork &w, const PlanItem &item)
{
    w.content = record('H', summary::freeText(QStringLiteral("&c&b&1Sklep \"Pod Lipą\"&1&b\n"
                                                             "&c&5ul. Piotrkowska&5 &61&6\n"
                                                             "&c&290-001&2 &3Łódź&3\n"
                                                             "&cNIP 525-234-40-78")));
    m_headerFileNo = item.fileNo;
}

void Generator::addGraphics(DocWork &w, const PlanItem &item)
{
    if (item.form == 0) {
        const int width = 256;
        const int height = 64;
        w.content = record('I', summary::image(0, width, height, 0, logoBits(width, height)));
    } else {
        w.content = record('Z', summary::graphics(logoBmp(192, 48)));
    }
    m_logoFileNo = item.fileNo;
}

} // namespace devbuild
} // namespace testkit
