// The event report: golden texts of one currency change (full and summary) and
// of one event of each type; a filter on one kind; numbers 1 to 1; a range
// without events; wrapping numbers; a second run on the same object; damaged
// entries; no usable fiscalisation; the model dump only at level 10.

#include "R7OnlineEventReportFM.h"

#include "GoldenText.h"
#include "LogCapture.h"
#include "ReportMemories.h"
#include "ReportRig.h"
#include "ReportRun.h"

#include <QtTest>

using namespace reportrig;
using testkit::FmBuilder;
using testkit::FmDaily;

namespace {

// Device 104: fiscalisation on 1 March, the currency changes to EUR on 2 March
// 10:00 UTC, daily report 1 on 2 March 19:00 UTC, then a second currency
// change on 3 March and daily report 2.
FmBuilder currencyChange()
{
    // The order of the calls is the order of the entries in the memory, and an event belongs to
    // the next daily report after it. The fiscalisation and the EUR change thus go to report 1,
    // the PLN change to report 2.
    FmBuilder b(104, 1, 0x3d000);
    b.fiscalization(utc(2024, 3, 1, 8), fiscalisation());
    b.event(utc(2024, 3, 2, 10), 5, testkit::fmStringBody(QStringLiteral("EUR"), 3));
    b.daily(utc(2024, 3, 2, 19), 1, FmDaily());
    b.event(utc(2024, 3, 3, 10), 5, testkit::fmStringBody(QStringLiteral("PLN"), 3));
    b.daily(utc(2024, 3, 3, 19), 2, FmDaily());
    return b;
}

// Selects events by the numbers of the daily reports that close them. eventsByDate keeps its
// default here. A filter of -1 lets events of different kinds through; another value names the one
// kind wanted.
R7KELReportParams eventsByNumbers(const R7fm &fm, quint32 from, quint32 to, int filter = -1)
{
    R7KELReportParams p;
    p.eventsNumberFrom = from;
    p.eventsNumberTo = to;
    p.eventFilter = filter;
    p.deviceDescription = fm.getThisDevice();
    return p;
}

// The counterpart of eventsByNumbers(): setting eventsByDate makes the report go by the two dates,
// and the number fields stay at their defaults.
R7KELReportParams eventsByDates(const R7fm &fm, const QDateTime &from, const QDateTime &to, int filter = -1)
{
    R7KELReportParams p;
    p.eventsByDate = true;
    p.eventsDateFrom = from;
    p.eventsDateTo = to;
    p.eventFilter = filter;
    p.deviceDescription = fm.getThisDevice();
    return p;
}

Outcome runEvents(R7KELReportParams params, R7fm &fm)
{
    return run(&R7OnlineEventReportFM::generateEventReport, std::move(params), fm);
}

// Reads the count from a summary line. The blank added to the name matters: the heading above an
// event is the bare name with nothing after it, so it doesn't match, while a summary line has
// padding and a count. The result is empty when the summary has no line for that name.
QString countOf(const QStringList &lines, const QString &name)
{
    const QString line = lineStarting(lines, name + QLatin1Char(' '));
    return line.mid(name.size()).trimmed();
}

// Picks the time line of each event, which starts with two blanks and the year and names the
// closing report. simplified() drops the indent and folds the padding, so "  2024-03-02 11:00 ...
// do RFD nr    1" becomes "2024-03-02 11:00 do RFD nr 1".
QStringList timeLines(const QStringList &lines)
{
    QStringList out;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("  20")) && line.contains(QLatin1String("do RFD nr")))
            out << line.simplified();
    }
    return out;
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data first fills the table whose
// rows QFETCH reads in the slot of the same name.
class EventReportTest : public QObject
{
    Q_OBJECT

private slots:
    void goldenTexts_data()
    {
        QTest::addColumn<QString>("file");
        // Chooses the memory: 0 is currencyChange(), 1 is eachEventType().
        QTest::addColumn<int>("memory");
        QTest::addColumn<bool>("summary");
        QTest::newRow("one currency change") << "events_example.txt" << 0 << false;
        QTest::newRow("one currency change, summary") << "events_example_summary.txt" << 0 << true;
        QTest::newRow("each event type") << "events_each_type.txt" << 1 << false;
    }
    void goldenTexts()
    {
        QFETCH(QString, file);
        QFETCH(int, memory);
        QFETCH(bool, summary);
        R7DeviceDescriptionCatalog catalog;
        const auto fm = load(memory == 0 ? currencyChange() : eachEventType(), &catalog);
        // The range of 2 March alone leaves out the fiscalisation of 1 March and the second
        // currency change of 3 March, so one event remains. The other memory is selected by
        // number, which takes in what came before its report 1.
        R7KELReportParams p = memory == 0 ? eventsByDates(*fm, day(2024, 3, 2), day(2024, 3, 2))
                                          : eventsByNumbers(*fm, 1, 1);
        p.eventsSummaryOnly = summary;
        const Outcome o = runEvents(p, *fm);
        QCOMPARE(o.result, 0);
        QVERIFY(o.clockOk);
        R7_COMPARE_GOLDEN(o.lines, golden::read(file));
        QCOMPARE(o.title, QStringLiteral("RAPORT ZDARZEŃ"));
        QCOMPARE(o.subtitle, QStringLiteral("Numer unikatowy: ABC 1234 5678"));
    }

    // With a filter: the header names the kind, events carry no long name (a
    // separator on a device of layout 1), the summary is one count.
    void filterOnOneKind_data()
    {
        QTest::addColumn<quint32>("device");
        QTest::addColumn<quint32>("layout");
        QTest::addColumn<bool>("separator");
        QTest::newRow("layout 1") << 104u << 1u << true;
        QTest::newRow("layout 0") << 0u << 0u << false;
    }
    void filterOnOneKind()
    {
        QFETCH(quint32, device);
        QFETCH(quint32, layout);
        QFETCH(bool, separator);
        FmBuilder b(device, layout, layout == 1 ? 0x3d000 : 0x80000);
        b.fiscalization(utc(2024, 3, 1, 8), fiscalisation());
        b.event(utc(2024, 3, 2, 10), 5, testkit::fmStringBody(QStringLiteral("EUR"), 3));
        // An event of another kind between the two currency changes: it must vanish from the list
        // and from the count, leaving 2 of the 3.
        b.event(utc(2024, 3, 2, 11), 16, testkit::fmStringBody(QStringLiteral("TECH000000013"), 20));
        b.event(utc(2024, 3, 2, 12), 5, testkit::fmStringBody(QStringLiteral("PLN"), 3));
        b.daily(utc(2024, 3, 2, 19), 1, FmDaily());
        R7DeviceDescriptionCatalog catalog;
        const auto fm = load(b, &catalog);
        // The range also covers the fiscalisation on 1 March, so the filter has to drop that entry
        // too.
        const Outcome o = runEvents(eventsByDates(*fm, day(2024, 3, 1), day(2024, 3, 2), 5), *fm);
        QCOMPARE(o.result, 0);
        QCOMPARE(o.title, QStringLiteral("RAPORT ZDARZEŃ. Filtr: Zmiana waluty ewidencyjnej"));
        // The kind is centred: 26 letters and blanks in 40 columns leave 14, so 7 stand in front.
        // value() gives an empty string if the report is too short, which fails the comparison
        // instead of stopping the program.
        QCOMPARE(o.lines.value(2), QStringLiteral("       ZMIANA WALUTY EWIDENCYJNEJ"));
        const QString separatorLine = QStringLiteral("- ").repeated(20);
        // The header's separator stands before the first event either way.
        QStringList expected { separatorLine, w("  2024-03-02 11:00", "do RFD nr    1"),
                               w("  Waluta ewidencyjna", "EUR") };
        // Only this separator between two events depends on the layout; the ones after the header
        // and around the summary are expected in both rows.
        if (separator)
            expected << separatorLine;
        // The event was stored at 12:00 UTC and is printed as 13:00, so these expectations hold on
        // a local clock one hour ahead of UTC in early March.
        expected << w("  2024-03-02 13:00", "do RFD nr    1") << w("  Waluta ewidencyjna", "PLN") << separatorLine
                 << w("LICZBA ZDARZEŃ", "2") << separatorLine << golden::nowToken();
        QCOMPARE(o.lines.mid(5, expected.size()), expected);
    }

    // The summary leaves out kinds that the device's coarse kind does not
    // have, even when they were listed.
    void validityOfTheDeviceKind()
    {
        FmBuilder b(0, 0, 0x80000);
        b.fiscalization(utc(2024, 3, 1, 8), fiscalisation());
        // The entry is stored on a device whose kind doesn't have it, so the list and the summary
        // must disagree about it.
        b.event(utc(2024, 3, 2, 10), 12);
        b.daily(utc(2024, 3, 2, 19), 1, FmDaily());
        R7DeviceDescriptionCatalog catalog;
        const auto fm = load(b, &catalog);
        const Outcome o = runEvents(eventsByNumbers(*fm, 1, 1), *fm);
        // contains() wants the whole line to match, so it finds the heading in the list and not a
        // summary line with a count. countOf() below looks for just the opposite.
        QVERIFY(o.lines.contains(QStringLiteral("KASOWANIE ALGORYTMU WERYFIKUJĄCEGO")));
        QVERIFY(countOf(o.lines, QStringLiteral("KASOWANIE ALGORYTMU WERYFIKUJĄCEGO")).isEmpty());
        // A kind the device does have is still counted, so the missing line above is not due to a
        // missing summary.
        QCOMPARE(countOf(o.lines, QStringLiteral("FISKALIZACJA")), QStringLiteral("1"));
    }

    // Numbers name the daily reports that close the events: 1 to 1 lists what
    // came before report 1, 2 to 2 what came after it up to report 2.
    void rangesByNumbers_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("times");
        QTest::addColumn<QString>("rangeLine");
        // The range runs from the fiscalisation at 08:00 UTC, printed as 09:00, to report 1 at
        // 19:00 UTC, printed as 20:00.
        QTest::newRow("1 to 1") << 1 << 1 << QStringList({ "2024-03-01 09:00 do RFD nr 1", "2024-03-02 11:00 do RFD nr 1" })
                                << "OD 2024-03-01 09:00  DO 2024-03-02 20:00";
        // The range starts at the time of report 1, not at the first event after it, so two ranges
        // in a row meet without a gap.
        QTest::newRow("2 to 2") << 2 << 2 << QStringList({ "2024-03-03 11:00 do RFD nr 2" })
                                << "OD 2024-03-02 20:00  DO 2024-03-03 20:00";
        // The column is an int, so -1 stands for the largest number: quint32(-1) is 4294967295.
        // The empty range line means that line isn't compared in this row.
        QTest::newRow("1 to 4294967295") << 1 << -1
                                         << QStringList({ "2024-03-01 09:00 do RFD nr 1", "2024-03-02 11:00 do RFD nr 1",
                                                          "2024-03-03 11:00 do RFD nr 2" })
                                         << "";
    }
    void rangesByNumbers()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, times);
        QFETCH(QString, rangeLine);
        R7DeviceDescriptionCatalog catalog;
        const auto fm = load(currencyChange(), &catalog);
        const Outcome o = runEvents(eventsByNumbers(*fm, quint32(from), quint32(to)), *fm);
        QCOMPARE(o.result, 0);
        QCOMPARE(timeLines(o.lines), times);
        if (!rangeLine.isEmpty())
            QCOMPARE(o.lines.value(3), rangeLine);
        // The numbers are printed as asked for and not cut to the last report: the third row
        // expects "DO RFD 4294967295" though the memory ends at report 2.
        QCOMPARE(o.lines.value(4), w(QStringLiteral("OD RFD %1").arg(quint32(from)), QStringLiteral("DO RFD %1").arg(quint32(to))));
    }

    // A stored 65535 labels the next events 65536, never 0.
    void numbersNeverWrap()
    {
        FmBuilder b(104, 1, 0x3d000);
        b.fiscalization(utc(2024, 3, 1, 8), fiscalisation());
        b.daily(utc(2024, 3, 1, 19), 65535, FmDaily());
        // No daily report follows this event, so its label is the last stored number plus one:
        // 65535 + 1 = 65536. Kept in 16 bits, that sum would be 0.
        b.event(utc(2024, 3, 2, 10), 5, testkit::fmStringBody(QStringLiteral("EUR"), 3));
        R7DeviceDescriptionCatalog catalog;
        const auto fm = load(b, &catalog);
        const Outcome byDate = runEvents(eventsByDates(*fm, day(2024, 3, 1), day(2024, 3, 2)), *fm);
        // Entry 0 is the fiscalisation, so the currency change is entry 1. The number is padded to
        // five places, and 65536 fills them, which is why no blank is left after "nr".
        QCOMPARE(timeLines(byDate.lines).value(1), QStringLiteral("2024-03-02 11:00 do RFD nr65536"));
        // The label must also work as a bound: asking from 65536 finds this event and leaves out
        // the fiscalisation, which belongs to report 65535.
        const Outcome byNumber = runEvents(eventsByNumbers(*fm, 65536, 4294967295u), *fm);
        QCOMPARE(timeLines(byNumber.lines), QStringList({ "2024-03-02 11:00 do RFD nr65536" }));
        QCOMPARE(byNumber.lines.value(4), w(QStringLiteral("OD RFD 65536"), QStringLiteral("DO RFD 4294967295")));
    }

    void rangeWithoutEvents()
    {
        R7DeviceDescriptionCatalog catalog;
        const auto fm = load(currencyChange(), &catalog);
        // Four ways to select nothing: dates after the last entry, and three filters on kinds that
        // don't occur in this memory. A range up to 9 goes past report 2 and must not be an error
        // of its own.
        for (const R7KELReportParams &p : { eventsByDates(*fm, day(2024, 3, 5), day(2024, 3, 9)),
                                            eventsByNumbers(*fm, 1, 1, 16), eventsByNumbers(*fm, 1, 9, 300),
                                            eventsByNumbers(*fm, 1, 9, 26) }) {
            const Outcome o = runEvents(p, *fm);
            // Result 2 tells the caller that the range was empty, as distinct from 0 for a report
            // with events.
            QCOMPARE(o.result, 2);
            // The NIP line and the header, nothing after them.
            QCOMPARE(o.lines.size(), 6);
            QCOMPARE(o.lines.last(), QStringLiteral("- ").repeated(20));
        }
    }

    // One object run twice gives the same summary: counts start afresh.
    void secondRunStartsAfresh()
    {
        R7DeviceDescriptionCatalog catalog;
        const auto fm = load(currencyChange(), &catalog);
        // One object serves both runs; with a new object for each, leftover counts could not show.
        R7OnlineEventReportFM report;
        R7KELReportParams p = eventsByNumbers(*fm, 1, 2);
        p.eventsSummaryOnly = true;
        const Outcome first = runOn(report, &R7OnlineEventReportFM::generateEventReport, p, *fm);
        const Outcome second = runOn(report, &R7OnlineEventReportFM::generateEventReport, p, *fm);
        // The range 1 to 2 holds both currency changes. If the first run's counts were kept, the
        // second would show 4 and differ in the comparison below.
        QCOMPARE(countOf(first.lines, QStringLiteral("ZMIANA WALUTY EWIDENCYJNEJ")), QStringLiteral("2"));
        QCOMPARE(second.lines, first.lines);
    }

    // A currency event without details and a key replacement whose record is
    // of another class keep their common head; a daily entry needs no record.
    void damagedEntries()
    {
        FmBuilder b(104, 1, 0x3d000);
        // Stored before the events because the key replacement below needs the offset returned
        // here. The certificate takes no position among the records: the fiscalisation stays at 0,
        // the currency change is 1 and the key replacement 2.
        const quint32 offset = b.certificate(9, QByteArray(10, 'k'));
        b.fiscalization(utc(2024, 3, 1, 8), fiscalisation());
        b.event(utc(2024, 3, 2, 10), 5, testkit::fmStringBody(QStringLiteral("EUR"), 3));
        b.event(utc(2024, 3, 2, 11), 15, testkit::fmKeyReplaceBody(offset, 9));
        b.daily(utc(2024, 3, 2, 19), 1, FmDaily());
        b.event(utc(2024, 3, 3, 10), 16, testkit::fmStringBody(QStringLiteral("TECH000000013"), 20));
        b.daily(utc(2024, 3, 3, 19), 2, FmDaily());
        R7DeviceDescriptionCatalog catalog;
        const auto sound = load(b, &catalog);
        // Works on a JSON copy of the records, so sound stays as it was for the comparison run at
        // the end. None of the edits adds or removes a record, so the positions hold throughout.
        const auto fm = edited(*sound, &catalog, [](QJsonArray &records) {
            editRecord(records, 1, [](QJsonObject &r) { r.remove(QStringLiteral("details")); });
            // Position 4 is the event of type 16. Its details are valid in themselves but belong
            // to another class than a key replacement needs, which is a different kind of damage
            // from missing details.
            const QJsonObject inspection = records.at(4).toObject().value(QStringLiteral("details")).toObject();
            editRecord(records, 2, [&](QJsonObject &r) { r.insert(QStringLiteral("details"), inspection); });
            // Position 3 is daily report 1. The event report needs just its entry, so this loss
            // must not be counted as damage; three records are edited but two are noted.
            editRecord(records, 3, [](QJsonObject &r) { r.remove(QStringLiteral("details")); });
        });
        // Has to exist before the run, since it collects the messages logged while it is alive.
        LogCapture log(0);
        const Outcome o = runEvents(eventsByNumbers(*fm, 1, 2), *fm);
        QCOMPARE(o.result, 0);
        const QString separatorLine = QStringLiteral("- ").repeated(20);
        const int currency = o.lines.indexOf(QStringLiteral("ZMIANA WALUTY EWIDENCYJNEJ"));
        QVERIFY(currency > 0);
        // Each damaged event keeps three lines: heading, time and separator. The lines with the
        // currency or the key are missing, and the next event follows directly.
        QCOMPARE(o.lines.mid(currency, 6),
                 QStringList({ "ZMIANA WALUTY EWIDENCYJNEJ", w("  2024-03-02 11:00", "do RFD nr    1"), separatorLine,
                               "WYMIANA KLUCZA PUBLICZNEGO", w("  2024-03-02 12:00", "do RFD nr    1"), separatorLine }));
        // The six lines above are followed by the heading and time of the type 16 event, so its
        // first detail is at + 8. An undamaged event after damaged ones is still printed in full.
        QCOMPARE(o.lines.value(currency + 8), QStringLiteral("  NR ID SERWISANTA         TECH000000013"));
        // The event is still counted although its details are lost.
        QCOMPARE(countOf(o.lines, QStringLiteral("ZMIANA WALUTY EWIDENCYJNEJ")), QStringLiteral("1"));
        QVERIFY(damageNoted(o, 2));
        QCOMPARE(log.matching(QStringLiteral("without its record left out: position 1, type 5")).size(), 1);
        QCOMPARE(log.matching(QStringLiteral("without its record left out: position 2, type 15")).size(), 1);
        QVERIFY(lineStarting(runEvents(eventsByNumbers(*sound, 1, 2), *sound).lines, QStringLiteral("POMINIĘTE")).isEmpty());
    }

    void noUsableFiscalisation_data() { fiscalisationRows(); }
    void noUsableFiscalisation()
    {
        QFETCH(bool, keepEntry);
        R7DeviceDescriptionCatalog catalog;
        // The loaded memory is a temporary that lives until the end of this statement, so the new
        // memory must not hold on to it.
        const auto fm = withoutFiscalisation(*load(currencyChange(), &catalog), &catalog, keepEntry);
        // Both ways of choosing the range must fail alike, since each needs the fiscalisation.
        for (bool byDate : { false, true }) {
            const R7KELReportParams p = byDate ? eventsByDates(*fm, day(2024, 3, 1), day(2024, 3, 3))
                                               : eventsByNumbers(*fm, 1, 2);
            QVERIFY(failedWithoutFiscalisation(runEvents(p, *fm)));
        }
    }

    // The dump of the whole model is built only when level 10 is on.
    void modelDumpOnlyAtLevelTen_data()
    {
        QTest::addColumn<int>("level");
        QTest::newRow("level 0") << 0;
        QTest::newRow("level 10") << 10;
    }
    void modelDumpOnlyAtLevelTen()
    {
        QFETCH(int, level);
        R7DeviceDescriptionCatalog catalog;
        const auto fm = load(currencyChange(), &catalog);
        // Created after load(), so messages from loading the memory can't be mistaken for the
        // dump.
        LogCapture log(level);
        QCOMPARE(runEvents(eventsByNumbers(*fm, 1, 2), *fm).result, 0);
        const bool dumped = level >= 10;
        // One check serves both rows: at level 10 each mark must be found, at level 0 each must be
        // missing. The two numbers repeat the range 1 to 2 asked for below level 10 and above it
        // alike.
        for (const char *mark : { "FM REC DUMP START", "NumFrom : 1", "NumTo   : 2", "StartIdx: 0", "RepNo   : " })
            QCOMPARE(!log.matching(QString::fromLatin1(mark)).isEmpty(), dumped);
    }
};

QTEST_GUILESS_MAIN(EventReportTest)
#include "tst_eventreport.moc"
