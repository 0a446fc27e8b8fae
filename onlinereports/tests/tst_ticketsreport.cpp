// The reduced-fare tickets report: golden texts of a three-report memory in
// full and as a summary, the periodic selection's rules (counted numbers, a
// range cut at the last report, local days), a damaged daily entry and no
// fiscalisation.

#include "R7OnlineReducedTicketsReportFM.h"

#include "GoldenText.h"
#include "LogCapture.h"
#include "ReportMemories.h"
#include "ReportRig.h"
#include "ReportRun.h"

#include "R7DeviceDescription.h"

#include <QtTest>

using namespace reportrig;
using testkit::FmBuilder;
using testkit::FmDaily;

namespace {

// A device of layout 1 whose daily reports carry every ticket counter.
constexpr quint32 kTicketDevice = 900;
// The sum is 0x103d000. The same constant goes into the catalogue entry and into the builder, so
// the described device and the memory written for it agree.
constexpr quint64 kTicketFlags = 0x3d000 | 0x1000000;

// Must run before load() on a memory from threeReports(), since load() is handed this catalogue.
// The tests on the shared memories do not need it.
void addTicketDevice(R7DeviceDescriptionCatalog &catalog)
{
    catalog.device(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + kTicketDevice) = R7DeviceDescription(kTicketFlags, kTicketDevice, 1, 1, true, 3,
                                                        QStringLiteral("test"), QStringLiteral("Bilety"), 0);
}

// The position in the array decides the counter, so the order of the braced values matters. A list
// shorter than six leaves the remaining counters at 0.
FmDaily tickets(std::array<quint16, 6> c)
{
    FmDaily d;
    d.tickets = c[0];
    d.ticketsNormal = c[1];
    d.ticketsInternational = c[2];
    d.ticketsNoPTU = c[3];
    d.ticketsReducedNoSurch = c[4];
    d.ticketsReducedWithSurch = c[5];
    return d;
}

// Three daily reports, 1-3 May 2024 at 18:00 UTC (20:00 local).
FmBuilder threeReports()
{
    FmBuilder b(kTicketDevice, 1, kTicketFlags);
    b.fiscalization(utc(2024, 5, 1, 8), fiscalisation());
    b.daily(utc(2024, 5, 1, 18), 1, tickets({ 5, 3, 1, 0, 1, 0 }));
    b.daily(utc(2024, 5, 2, 18), 2, tickets({ 7, 4, 0, 2, 2, 1 }));
    b.daily(utc(2024, 5, 3, 18), 3, tickets({ 2, 1, 1, 0, 0, 1 }));
    return b;
}

// Taking the parameters by value leaves the caller's object unchanged for further use.
Outcome runTickets(R7KELReportParams params, R7fm &fm)
{
    return run(&R7OnlineReducedTicketsReportFM::generateReport, std::move(params), fm);
}

// The prefix has 13 characters and the rest of the line is the number. The count line "RAPORTY
// DOBOWE" is not taken, because its seventh character is Y where the prefix has a space.
QStringList headings(const QStringList &lines)
{
    QStringList out;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("RAPORT DOBOWY")))
            out << line.mid(13).trimmed();
    }
    return out;
}

} // namespace

// The tests run the report over two kinds of memory: threeReports() with known counters for texts
// and damage, and the memories shared with the sale report for the choice of reports.
class TicketsReportTest : public QObject
{
    Q_OBJECT

private slots:
    void goldenTexts_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("byDate");
        QTest::addColumn<bool>("summary");
        QTest::newRow("full, by numbers 1 to 3") << "tickets_full.txt" << false << false;
        // This row covers two switches at once, selection by dates and the summary form; report 1
        // of 1 May must stay out.
        QTest::newRow("summary, 2 to 3 May") << "tickets_summary.txt" << true << true;
    }
    void goldenTexts()
    {
        QFETCH(QString, file);
        QFETCH(bool, byDate);
        QFETCH(bool, summary);
        R7DeviceDescriptionCatalog catalog;
        addTicketDevice(catalog);
        const auto fm = load(threeReports(), &catalog);
        R7KELReportParams p = byDate ? byDates(*fm, day(2024, 5, 2), day(2024, 5, 3)) : byNumbers(*fm, 1, 3);
        // Set after the selection, because byDates() and byNumbers() return a complete parameter
        // object that would overwrite it.
        p.summaryOnly = summary;
        const Outcome o = runTickets(p, *fm);
        QCOMPARE(o.result, 0);
        QVERIFY(o.clockOk);
        R7_COMPARE_GOLDEN(o.lines, golden::read(file));
        QCOMPARE(o.title, QStringLiteral("RAPORT ULG BILETOWYCH"));
        QCOMPARE(o.subtitle, QStringLiteral("Numer unikatowy: ABC 1234 5678"));
    }

    // The periodic report's selection: counted numbers, a range cut at the
    // last report, a reversed range, local days.
    void selection_data()
    {
        // Memory 0 has the stored numbers 1, 2, 4 and 5, and memory 1 has reports near day
        // boundaries. The columns from and to hold counted numbers, or month x 100 + day when
        // byDate is set.
        QTest::addColumn<int>("memory");
        QTest::addColumn<bool>("byDate");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("lastLine");
        QTest::newRow("gap in stored numbers") << 0 << false << 1 << 4 << QStringList({ "1", "2", "4", "5" })
                                               << "DO RAPORTU 4";
        // The range is cut to places 3 and 4, which store the numbers 4 and 5. The last line
        // therefore says 4 while the last heading says 5.
        QTest::newRow("past the last report") << 0 << false << 3 << 99 << QStringList({ "4", "5" }) << "DO RAPORTU 4";
        QTest::newRow("reversed") << 0 << false << 3 << 2 << QStringList() << "DO RAPORTU -";
        // Day-boundary memory: 1-31 March local holds reports 3, 4 and 5.
        QTest::newRow("local days of March") << 1 << true << 301 << 331 << QStringList({ "3", "4", "5" })
                                             << "DO RAPORTU 5";
    }
    void selection()
    {
        QFETCH(int, memory);
        QFETCH(bool, byDate);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, expected);
        QFETCH(QString, lastLine);
        R7DeviceDescriptionCatalog catalog;
        const auto fm = load(memory == 0 ? numbered({ 1, 2, 4, 5 }) : dayBoundaryMemory(false), &catalog);
        // Splits the coded day: 331 / 100 = 3 and 331 % 100 = 31 give 31 March.
        const R7KELReportParams p = byDate ? byDates(*fm, day(2024, from / 100, from % 100), day(2024, to / 100, to % 100))
                                           : byNumbers(*fm, quint32(from), quint32(to));
        const Outcome o = runTickets(p, *fm);
        QCOMPARE(o.result, 0);
        QCOMPARE(headings(o.lines), expected);
        QVERIFY(lineStarting(o.lines, QStringLiteral("OD RAPORTU")).endsWith(lastLine));
        // The printed count must match the headings, and the reversed range must still print the
        // line, with 0.
        QCOMPARE(lineStarting(o.lines, QStringLiteral("RAPORTY DOBOWE")),
                 w(QStringLiteral("RAPORTY DOBOWE"), QString::number(expected.size())));
    }

    void damagedDailyEntry()
    {
        R7DeviceDescriptionCatalog catalog;
        addTicketDevice(catalog);
        const auto sound = load(threeReports(), &catalog);
        const auto fm = edited(*sound, &catalog, [](QJsonArray &records) {
            editRecord(records, 2, [](QJsonObject &r) { r.remove(QStringLiteral("details")); });
        });
        // Starts capturing only after the memories are loaded, so the message counted below comes
        // from the run.
        LogCapture log(0);
        const Outcome o = runTickets(byNumbers(*fm, 1, 3), *fm);
        QCOMPARE(o.result, 0);
        QCOMPARE(headings(o.lines), QStringList({ "1", "3" }));
        // The skipped entry is not counted either: 3 reports less 1 leaves 2.
        QCOMPARE(lineStarting(o.lines, QStringLiteral("RAPORTY DOBOWE")), w(QStringLiteral("RAPORTY DOBOWE"), "2"));
        QCOMPARE(lineStarting(o.lines, QStringLiteral("  BILETY ")), w(QStringLiteral("  BILETY"), "5"));
        QVERIFY(damageNoted(o, 1));
        QCOMPARE(log.matching(QStringLiteral("without its record left out: position 2, type 0")).size(), 1);
    }

    // The rows come from a shared helper, which supplies the keepEntry column fetched below.
    void noUsableFiscalisation_data() { fiscalisationRows(); }
    void noUsableFiscalisation()
    {
        QFETCH(bool, keepEntry);
        R7DeviceDescriptionCatalog catalog;
        addTicketDevice(catalog);
        // Whatever keepEntry says, this report must fail: it needs the fiscalisation record
        // itself, while the sale report is content with the entry alone.
        const auto fm = withoutFiscalisation(*load(threeReports(), &catalog), &catalog, keepEntry);
        for (bool byDate : { false, true }) {
            const R7KELReportParams p = byDate ? byDates(*fm, day(2024, 5, 1), day(2024, 5, 3)) : byNumbers(*fm, 1, 3);
            QVERIFY(failedWithoutFiscalisation(runTickets(p, *fm)));
        }
    }
};

// Starts the tests without a GUI application, so they need no display. The moc file is included at
// the end because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TicketsReportTest)
#include "tst_ticketsreport.moc"
