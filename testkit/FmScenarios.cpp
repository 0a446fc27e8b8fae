/*
 * Builds a synthetic fiscal memory, day by day, whose content depends on nothing but the number of
 * years and the seed. One Lcg is shared by reference: for each day fmTenYears first adds that
 * day's events, then draws the report time, the report's figures and now and then a loose sale
 * item. FmBuilder collects these in call order and hands over the finished byte arrays at the end.
 * The order and number of draws are part of the result, so adding, dropping or moving one lcg call
 * changes whatever is generated after it.
 */
#include "FmScenarios.h"

#include "FiscalTime.h"
#include "FmFiles.h"

#include <array>

namespace testkit {

namespace {

// Knuth's MMIX constants; the high bits are the well-mixed ones.
class Lcg
{
public:
    // The seed reaches only the low 32 bits of the state; the upper half starts from the constant,
    // so small seeds still begin with a large state.
    explicit Lcg(quint32 seed)
        : m_state(0x9E3779B97F4A7C15ull ^ seed)
    {
    }
    quint32 next()
    {
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        // Dropping 33 of the 64 bits leaves a 31-bit number, from 0 to 2147483647.
        return quint32(m_state >> 33);
    }
    // The result lies in 0..n-1. n must be positive: zero would divide by zero.
    int below(int n) { return int(next() % quint32(n)); }

private:
    quint64 m_state;
};

constexpr quint32 kDay = 86400;

// Minutes after midnight UTC of the daily reports.
constexpr std::array<int, 8> kReportTimes = { 18 * 60 + 45, 20 * 60 + 30, 21 * 60, 21 * 60 + 59,
                                              22 * 60,      22 * 60 + 30, 23 * 60, 23 * 60 + 30 };

FmFiscalization scenarioFiscalisation()
{
    FmFiscalization f;
    f.nip = QStringLiteral("5260250995");
    f.currency = QStringLiteral("PLN");
    // dayEvents repeats this table with one slot altered, so a change here has to be carried over
    // there.
    f.vat = { 0x2300, 0x0800, 0x0500, 0x0000, 0xEEEE, 0xFFFF, 0xFFFF };
    f.inventoryNo = QStringLiteral("KAV0000012345");
    f.serialNo = QStringLiteral("BFG12345678");
    f.name = QStringLiteral("Sklep testowy");
    return f;
}

// Fills one report from the generator in statement order. The loop sets the first five totaliser
// slots and leaves later ones as FmDaily initialises them.
FmDaily dailyReport(Lcg &lcg, quint32 startSale, quint32 endSale)
{
    FmDaily d;
    for (int i = 0; i < 5; ++i) {
        d.totalizers[size_t(i)] = lcg.below(400000);
        // About one FV totaliser in four is zero. A zero costs one draw and a non-zero value two,
        // so later draws depend on this outcome.
        d.totalizersFV[size_t(i)] = lcg.below(4) == 0 ? 0 : lcg.below(150000);
    }
    d.receipts = quint16(35 + lcg.below(10));
    d.receiptsVoided = quint16(lcg.below(4));
    // A value is drawn only when something was voided, so count and value agree: zero receipts
    // give 0, otherwise 100 to 20099.
    d.voidedValue = d.receiptsVoided ? 100 + lcg.below(20000) : 0;
    d.invoices = quint16(3 + lcg.below(6));
    d.invoicesVoided = quint16(lcg.below(5) == 0 ? 1 : 0);
    d.voidedFVValue = d.invoicesVoided ? 100 + lcg.below(50000) : 0;
    d.changes = quint32(lcg.below(3));
    d.lastNonfiscalNo = quint32(lcg.below(20));
    d.startSale = startSale;
    d.endSale = endSale;
    d.tickets = quint16(lcg.below(30));
    d.ticketsInternational = quint16(lcg.below(5));
    d.emergencies = quint32(lcg.below(10) == 0 ? 1 : 0);
    d.userEvents = quint32(lcg.below(3));
    d.onlineEvents = quint32(lcg.below(2));
    return d;
}

// The events of one day, made between 10:00 and 17:00 UTC.
void dayEvents(FmBuilder &b, Lcg &lcg, int day, quint32 dayStart)
{
    // at() adds its ten minutes before returning, so the first event falls at 10:10 and the next
    // at 10:20.
    quint32 t = dayStart + 10 * 3600;
    const auto at = [&]() { return t += 600; };
    if (day == 400 || day == 800) {
        b.event(at(), 3, fmPtuBody({ quint16(day == 400 ? 0x2200 : 0x2300), 0x0800, 0x0500, 0x0000, 0xEEEE, 0xFFFF, 0xFFFF }));
    }
    if (day == 1200)
        b.event(at(), 3, fmPtuBody({ 0x2300, 0x0800, 0xEEEE, 0x0000, 0xEEEE, 0xFFFF, 0xFFFF }));
    // Day 2600 is reached only from years = 8 on, since seven years end at day 2554.
    if (day == 2600)
        b.event(at(), 5, fmStringBody(QStringLiteral("EUR"), 3));
    if (day % 90 == 45) {
        // Day 45 gives 45 / 90 = 0, even, hence ten digits and "TECH0000000045"; day 135 gives 1,
        // hence nine digits and "TECH000000135".
        const QString id = (day / 90) % 2 ? QStringLiteral("TECH%1").arg(day, 9, 10, QLatin1Char('0'))
                                          : QStringLiteral("TECH%1").arg(day, 10, 10, QLatin1Char('0'));
        b.event(at(), 16, fmStringBody(id, 20));
    }
    if (day % 150 == 70) {
        b.event(at(), 10, fmByteBody(1));
        b.event(at(), 10, fmByteBody(0));
    }
    if (day % 200 == 110) {
        QByteArray digest(32, '\0');
        for (char &c : digest)
            c = char(lcg.below(256));
        b.event(at(), 8, fmFirmwareUpdateBody(QStringLiteral("1.%1").arg(day), digest));
    }
    if (day % 300 == 150) {
        // The time is taken once because the event's own time and the old time in its body must be
        // equal; the new time is 120 seconds later.
        const quint32 before = at();
        b.event(before, 14, fmDateChangeBody(before, before + 120));
    }
    if (day % 500 == 250) {
        QByteArray der(120 + lcg.below(200), '\0');
        for (char &c : der)
            c = char(lcg.below(256));
        const quint8 type = quint8(lcg.below(2));
        // The certificate is added while the arguments are built, because the event body needs the
        // value that certificate() returns for it.
        b.event(at(), 15, fmKeyReplaceBody(b.certificate(type, der), type));
    }
    if (day == 1000)
        b.event(at(), 2, fmClearRamBody(0, 0));
}

} // namespace

quint32 fmScenarioStart()
{
    return quint32(secondsSince2000(QDateTime(QDate(2014, 1, 2), QTime(0, 0), Qt::UTC)));
}

// A year counts as 365 days without leap days, so 10 years give 3650 reports. With years at 0 only
// the fiscalisation and the 30 unclosed items are written.
FmScenarioFiles fmTenYears(int years, quint32 seed)
{
    Lcg lcg(seed);
    FmBuilder b(104, 1, 0x3d000);
    b.ecr({ QStringLiteral("KAV 1400 0001"), QStringLiteral("104"), QStringLiteral("00ff00ff00ff00ff"),
            QStringLiteral("F104000001"), false, {}, false });
    // The device's first certificate, so key replacements are not the only ones.
    b.certificate(0, QByteArray(64, '\x30'));
    const quint32 first = fmScenarioStart();
    b.fiscalization(first + 8 * 3600, scenarioFiscalisation());

    const int days = 365 * years;
    quint32 saleStart = first + 8 * 3600;
    // Loose items and the unclosed ones at the end share this counter, so their numbers never
    // repeat.
    quint32 saleSerial = 0;
    int dailyReports = 0;
    for (int day = 0; day < days; ++day) {
        const quint32 dayStart = first + quint32(day) * kDay;
        // Must stay ahead of the report's draws and of b.daily(), or the day's events would follow
        // the report that closes the day.
        dayEvents(b, lcg, day, dayStart);
        const quint32 time = dayStart + quint32(kReportTimes[size_t(lcg.below(int(kReportTimes.size())))]) * 60;
        const FmDaily report = dailyReport(lcg, saleStart, time - 60);
        b.daily(time, quint16(++dailyReports), report, true);
        // Now and then an item of a kind no counter counts.
        if (lcg.below(20) == 0)
            b.sale({ 5, qint64(100 + lcg.below(1000)), QByteArray::number(++saleSerial) });
        // Sales periods leave a gap around the report: one made at 18:45 ends its period at 18:44
        // and the next begins at 18:46.
        saleStart = time + 60;
    }
    // A day's sale that no daily report has closed yet.
    for (int i = 0; i < 30; ++i)
        b.sale({ quint8(i % 7 == 3 ? 1 : (i % 9 == 4 ? 2 : 0)), qint64(250 + 17 * i), QByteArray::number(++saleSerial) });

    FmScenarioFiles files;
    files.recIdx = b.recIdx();
    files.recData = b.recData();
    files.certDat = b.certDat();
    files.ecrData = b.ecrData();
    files.saleDat = b.saleDat();
    files.dailyReports = dailyReports;
    files.saleItems = b.saleCount();
    return files;
}

} // namespace testkit
