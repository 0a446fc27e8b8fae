/*
 * Tests the summary that R7ProtMemFile derives from a file's records: type, numbers, dates, total,
 * tax number, cashier and identifiers. The input is either a document from testkit or a byte
 * string put together here by the rec* helpers, and the expected result travels beside it as an
 * ExpectedSummary. The table tests run parse() and check it with compareSummary(), then run
 * parseKind() on the same bytes and check it with compareKind(). Further tests compare the date
 * text with the system's date command and check that setOrigDate() and copying keep the summary.
 */
#include "R7ProtMemFile.h"

#include "CanonicalDocuments.h"

#include <QProcess>
#include <QtTest>

// Lets ExpectedSummary be a test table column and be read back by QFETCH. The macro has to stand
// at global scope, so it cannot move into the namespace below.
Q_DECLARE_METATYPE(testkit::ExpectedSummary)

namespace {

R7DeviceDescription deviceWithLayout(quint32 eclayout, quint64 flags = 0)
{
    // Only the flags and the layout differ between tests. The fourth argument follows the layout:
    // 2 for layout 2, and 0 for layouts 0 and 1.
    return R7DeviceDescription(flags, 1, eclayout, eclayout == 2 ? 2 : 0, true, 1, QString(), QStringLiteral("Test"), 0);
}

// Records built by hand from the record tables, layout 0, so the summary is
// not only checked against testkit's own writers.

QByteArray be16(quint16 v)
{
    QByteArray b;
    // High byte first: 92 (0x005C) becomes 00 5C.
    b.append(char(v >> 8)).append(char(v));
    return b;
}

QByteArray be32(quint32 v)
{
    return be16(quint16(v >> 16)) + be16(quint16(v));
}

QByteArray text(const QByteArray &ascii, int width)
{
    // Fields have a fixed width and are filled up with NUL bytes. A longer text would push every
    // later field of the record out of place, so the assertion stops it in debug builds.
    Q_ASSERT(ascii.size() <= width);
    return ascii + QByteArray(width - ascii.size(), '\0');
}

QByteArray rec(quint16 code, const QByteArray &payload)
{
    // The length field counts the six bytes of the record's own head too: the 86 payload bytes of
    // an 'A' record are written as 92.
    return be16(0) + be16(code) + be16(quint16(payload.size() + 6)) + payload;
}

// Two stored times: 2024-01-15 10:00:00 and 2024-07-15 12:00:00 UTC.
constexpr quint32 kWinter = 758628000;
// Seconds counted from 2000-01-01 UTC. One time lies in winter and one in summer, so that both
// offsets of Polish time are met.
constexpr quint32 kSummer = 774360000;

// 'A', layout 0 (86 bytes): kind, fiscal mark, cancelled, number, date, device
// number (14), register (8), cashier (22, left empty), buyer tax number (30),
// print flags.
QByteArray recA(quint8 kind, quint32 date, quint32 number, const QByteArray &nip = {}, quint8 cancelled = 0)
{
    // The widths add up to 3 + 8 + 14 + 8 + 22 + 30 + 1 = 86. The fiscal mark is derived from the
    // kind, being 1 for kinds 1 and 2 only, so a row cannot set it separately.
    QByteArray p;
    p.append(char(kind)).append(char(kind == 1 || kind == 2)).append(char(cancelled));
    p += be32(number) + be32(date) + text("ABC12345678", 14) + text("K1", 8) + text("", 22) + text(nip, 30);
    p.append('\0');
    return rec('A', p);
}

// 'D', layout 0: kind, date, number, flag, tax number (10).
QByteArray recD(quint8 kind, quint32 date, quint32 number)
{
    // Here the date comes before the number, the reverse of 'A'. The payload is 1 + 4 + 4 + 1 + 10
    // = 20 bytes.
    QByteArray p;
    p.append(char(kind));
    p += be32(date) + be32(number);
    p.append('\0');
    p += text("", 10);
    return rec('D', p);
}

// The event number is what the summary reports as the type, as long as no record that outranks it
// follows: number 5 gives type 5.
QByteArray rec80(qint8 number, quint32 date)
{
    return rec(0x80, QByteArray(1, char(number)) + be32(date) + be16(0));
}

// 0x80 of 7 bytes: the event number without a date.
QByteArray rec80Short(qint8 number)
{
    return rec(0x80, QByteArray(1, char(number)));
}

// 's', layout 0: flag, total, second amount, currency.
QByteArray recS(const char *totalHex)
{
    // The total is given as twelve decimal digits packed two to a byte, so "000000012345" stands
    // for 12345 and is not a hexadecimal value.
    return rec('s', QByteArray(1, '\0') + QByteArray::fromHex(totalHex) + QByteArray(6, '\0') + "PLN");
}

// 0xB2: number, seven gross amounts, seven rates, total at 60, three totals, currency at 84.
QByteArray recB2(const char *totalHex)
{
    // The offsets come from 4 + 42 + 14 = 60 for the total and 60 + 6 + 18 = 84 for the currency.
    return rec(0xB2, be32(1) + QByteArray(42, '\0') + QByteArray(14, '\0') + QByteArray::fromHex(totalHex)
            + QByteArray(18, '\0') + "PLN");
}

// 0xB1: kind, name, address, tax number (20) at 799.
QByteArray recB1(const QByteArray &nip)
{
    return rec(0xB1, QByteArray(799, '\0') + text(nip, 20));
}

// 'p' (layout 0, 108 bytes) or 'B' (178 bytes): the report number first.
QByteArray recDaily(char code, quint16 number)
{
    // After the two bytes of the number come 106 zero bytes for 'p' or 176 for 'B', which gives
    // the full 108 or 178.
    return rec(quint16(code), be16(number) + QByteArray(code == 'B' ? 176 : 106, '\0'));
}

QByteArray rec0A(const QByteArray &line)
{
    // One length byte precedes the text, which has no terminator, so a line may have at most 255
    // bytes.
    return rec(0x0A, QByteArray(1, char(line.size())) + line);
}

QByteArray recX(quint8 kind, const QByteArray &id)
{
    // The payload is 1 + 113 + 3 = 117 bytes. The rows below expect a transaction number from kind
    // 0 only.
    return rec('X', QByteArray(1, char(kind)) + text(id, 113) + QByteArray(3, '\0'));
}

QByteArray recY(const QByteArray &number)
{
    return rec('Y', text(number, 30) + QByteArray(1, '\0'));
}

// Sets only type and date; every other field keeps the default of ExpectedSummary until a row
// changes it.
testkit::ExpectedSummary expect(int type, qint64 dateSeconds)
{
    testkit::ExpectedSummary e;
    e.type = type;
    e.dateSeconds = dateSeconds;
    return e;
}

// The local text of the two stored times in Poland.
const char *localText(quint32 seconds)
{
    // Poland is one hour ahead of UTC in winter and two in summer, so 10:00 becomes 11:00 and
    // 12:00 becomes 14:00. A row with a third stored time needs its own text here, or an empty
    // text is expected.
    return seconds == kWinter ? "2024-01-15 11:00:00" : seconds == kSummer ? "2024-07-15 14:00:00" : "";
}

// A failing QCOMPARE returns from this helper only. The caller goes on to its next check, with the
// test already marked as failed.
void compareSummary(const R7ProtMemFile &file, const testkit::ExpectedSummary &e)
{
    QCOMPARE(file.type(), e.type);
    QCOMPARE(file.number(), e.number);
    QCOMPARE(file.fiscalNumber(), e.fiscalNumber);
    QCOMPARE(file.date(), e.date);
    QCOMPARE(qint64(file.origDate().GetTicks()), e.dateSeconds);
    QCOMPARE(file.hasTotal(), e.hasTotal);
    QCOMPARE(file.total(), e.total);
    QCOMPARE(file.cancelled(), e.cancelled);
    QCOMPARE(file.nip(), e.nip);
    QCOMPARE(file.cashier(), e.cashier);
    QCOMPARE(file.sysnum(), e.sysnum);
    QCOMPARE(file.transactno(), e.transactno);
}

// What parseKind() keeps of the summary: the same type, numbers, cancel mark
// and date as a whole parse, none of its texts or total.
void compareKind(const QByteArray &bytes, const R7DeviceDescription &device, const testkit::ExpectedSummary &e)
{
    R7ProtMemFile file;
    QVERIFY(file.parseKind(bytes, device));
    QCOMPARE(file.type(), e.type);
    QCOMPARE(file.number(), e.number);
    QCOMPARE(file.fiscalNumber(), e.fiscalNumber);
    QCOMPARE(qint64(file.origDate().GetTicks()), e.dateSeconds);
    QCOMPARE(file.cancelled(), e.cancelled);
    QVERIFY(file.date().isEmpty());
    QVERIFY(!file.hasTotal());
    QCOMPARE(file.total(), qint64(-1));
    QVERIFY(file.nip().isEmpty());
    QVERIFY(file.cashier().isEmpty());
    QVERIFY(file.sysnum().isEmpty());
    QVERIFY(file.transactno().isEmpty());
}

} // namespace

// QtTest runs a slot once for each row that the slot of the same name ending in _data adds.
class ProtMemSummaryTest : public QObject
{
    Q_OBJECT
private slots:
    void canonicalDocuments_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("variant");
        for (int layout = 0; layout <= 2; ++layout) {
            for (int type : testkit::canonicalDocumentTypes()) {
                for (int variant = 0; variant < testkit::canonicalDocumentVariants(type); ++variant)
                    QTest::addRow("layout %d type %d variant %d", layout, type, variant) << layout << type << variant;
            }
        }
    }

    void canonicalDocuments()
    {
        QFETCH(int, layout);
        QFETCH(int, type);
        QFETCH(int, variant);
        // The type comes before the layout here, while the rows hold the layout first. Both are
        // int, so the compiler would not notice a swap.
        const testkit::CanonicalDocument doc = testkit::canonicalDocument(type, layout, variant);
        // The built-in models of layouts 1 and 2 lack the pharmacy block.
        R7ProtMemFile file;
        QVERIFY(file.parse(doc.bytes, deviceWithLayout(quint32(layout), layout == 0 ? 0 : 0x8000)));
        compareSummary(file, doc.expected);
        compareKind(doc.bytes, deviceWithLayout(quint32(layout), layout == 0 ? 0 : 0x8000), doc.expected);
    }

    // The date text against the system's own time-zone database, which knows
    // nothing of the built-in summer-time table: a missing or doubled offset
    // shows here.
    void canonicalDatesAgreeWithTheSystemClock()
    {
        // Counts the documents really compared, because undated ones are skipped. Without the
        // check after the loops, the test would pass even if no document had a date.
        int checked = 0;
        for (int type : testkit::canonicalDocumentTypes()) {
            for (int variant = 0; variant < testkit::canonicalDocumentVariants(type); ++variant) {
                const testkit::CanonicalDocument doc = testkit::canonicalDocument(type, 1, variant);
                if (doc.expected.dateSeconds == 0)
                    continue;
                R7ProtMemFile file;
                QVERIFY(file.parse(doc.bytes, deviceWithLayout(1, 0x8000)));
                QProcess date;
                QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                // The zone is set for the child process only, so the result does not depend on the
                // zone of the machine. This needs a date command that takes -d @seconds.
                env.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Warsaw"));
                date.setProcessEnvironment(env);
                // Stored times count from 2000 and the command counts from 1970; 946684800 seconds
                // lie between. So 758628000 becomes 1705312800, printed as 2024-01-15 11:00:00.
                date.start(QStringLiteral("date"),
                    { QStringLiteral("-d"), QStringLiteral("@%1").arg(doc.expected.dateSeconds + 946684800),
                        QStringLiteral("+%F %T") });
                QVERIFY(date.waitForFinished(10000));
                QCOMPARE(date.exitCode(), 0);
                QCOMPARE(file.date(), QString::fromLatin1(date.readAllStandardOutput().trimmed()));
                ++checked;
            }
        }
        QVERIFY(checked >= 9);
    }

    // Which record decides what, in the order the summary is derived.
    void derivationOrder_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<testkit::ExpectedSummary>("expected");

        {
            // No type from 'A' after an event, so no total either; the date is the 'A' date.
            testkit::ExpectedSummary e = expect(5, kSummer);
            // The header carries number 10, but after an event it gives neither type nor fiscal
            // number.
            e.fiscalNumber = -1;
            QTest::newRow("event, receipt header, total")
                << rec80(5, kWinter) + recA(1, kSummer, 10) + recS("000000012345") << e;
        }
        {
            testkit::ExpectedSummary e = expect(257, kWinter);
            e.fiscalNumber = 21;
            e.hasTotal = true;
            e.total = 123456;
            QTest::newRow("invoice total from the VAT summary") << recA(2, kWinter, 21) + recB2("000000123456") << e;
        }
        {
            // "Before" means precedence, not position: 's' comes later in the bytes, yet its 700
            // is taken and not the 123456 of 0xB2.
            testkit::ExpectedSummary e = expect(258, kWinter);
            e.fiscalNumber = 22;
            e.hasTotal = true;
            e.total = 700;
            QTest::newRow("'s' before the VAT summary")
                << recA(1, kWinter, 22) + recB2("000000123456") + recS("000000000700") << e;
        }
        {
            testkit::ExpectedSummary e = expect(256, kSummer);
            e.fiscalNumber = 301;
            // The report number is 301 although 'B' with 300 comes first in the file. The header's
            // own number 1 is not used for a daily report.
            QTest::newRow("daily report number from 'p' before 'B'")
                << recA(3, kSummer, 1) + recDaily('B', 300) + recDaily('p', 301) << e;
            // Each row stored its own copy of e, so changing e here leaves the rows already added
            // as they were.
            e.fiscalNumber = 300;
            QTest::newRow("daily report number from 'B'") << recA(3, kSummer, 1) + recDaily('B', 300) << e;
        }
        {
            // The rows of this block fit a walk from the end of the file back to the header. A
            // system line counts only if no identifier is met before it, while identifiers go on
            // replacing each other until the header is reached.
            testkit::ExpectedSummary e = expect(258, kWinter);
            e.fiscalNumber = 5;
            e.transactno = QStringLiteral("77");
            QTest::newRow("identifier after the system line hides it")
                << recA(1, kWinter, 5) + rec0A("Nr sys. 123") + recX(0, "77") << e;
            e.sysnum = QStringLiteral("123");
            QTest::newRow("system line after the identifier")
                << recA(1, kWinter, 5) + recX(0, "77") + rec0A("Nr sys. 123") << e;
            // The escape sequence and the spaces after it have to be skipped before the line is
            // matched. The hexadecimal escape ends at '!', which is no hexadecimal digit.
            QTest::newRow("system line behind the emphasis escape")
                << recA(1, kWinter, 5) + recX(0, "77") + rec0A("\x1B!  Nr sys. 123") << e;
            // Of the two lines the later one, 123, is taken, since the walk meets it first.
            QTest::newRow("first matching line from the end")
                << recA(1, kWinter, 5) + recX(0, "77") + rec0A("Nr sys. 9") + rec0A("Nr sys. 123") << e;
            e.sysnum = QStringLiteral("S-1");
            QTest::newRow("'Y' replaces what the walk found")
                << recA(1, kWinter, 5) + recY("S-1") + recX(0, "77") + rec0A("Nr sys. 123") << e;
        }
        {
            testkit::ExpectedSummary e = expect(258, kWinter);
            e.fiscalNumber = 5;
            e.transactno = QStringLiteral("first");
            // Walking back, "second" is met first and then replaced by "first"; the identifier of
            // kind 1 between them is ignored.
            QTest::newRow("identifier nearest the header wins")
                << recA(1, kWinter, 5) + recX(0, "first") + recX(1, "other kind") + recX(0, "second") << e;
            e.transactno.clear();
            QTest::newRow("identifiers of another kind only") << recA(1, kWinter, 5) + recX(2, "9") << e;
            // The second header ends the walk before "Nr sys. 1" is reached. Type, date and number
            // still come from the first header: winter and 5, not summer and 6.
            QTest::newRow("walk stops at a second header")
                << recA(1, kWinter, 5) + rec0A("Nr sys. 1") + recA(1, kSummer, 6) + rec0A("Razem") << e;
            // The first line has nothing after the prefix, and the second does not begin with it.
            QTest::newRow("lines that are not system lines") << recA(1, kWinter, 5) + rec0A("Nr sys.") + rec0A("x Nr sys. 1") << e;
        }
        {
            testkit::ExpectedSummary e = expect(258, kWinter);
            e.fiscalNumber = 8;
            e.nip = QStringLiteral("1112223344");
            QTest::newRow("buyer tax number from 0xB1") << recA(1, kWinter, 8, "5555555555") + recB1("1112223344") << e;
            e.nip = QStringLiteral("5555555555");
            // A tax number field of NUL bytes counts as missing, so it does not wipe out the one
            // from the header.
            QTest::newRow("empty 0xB1 tax number keeps the header's") << recA(1, kWinter, 8, "5555555555") + recB1("") << e;
        }
        {
            testkit::ExpectedSummary e = expect(259, kWinter);
            e.nip.clear();
            QTest::newRow("non-fiscal takes no tax number or number")
                << recA(0, kWinter, 9, "5555555555") + recS("000000000100") << e;
            QTest::newRow("unknown kind is non-fiscal") << recA(7, kWinter, 9) << e;
        }
        {
            testkit::ExpectedSummary e = expect(257, kSummer);
            e.number = 44;
            // The number of 'D' goes to number(), not to fiscalNumber(), which 'A' fills.
            QTest::newRow("older header alone: type, date and number") << recD(2, kSummer, 44) + recS("000000000100") << e;
            e = expect(5, kWinter);
            e.number = 44;
            // Unlike an 'A' record, a 'D' record after an event leaves the event's date in place:
            // winter stays, not summer.
            QTest::newRow("older header after an event: number only") << rec80(5, kWinter) + recD(2, kSummer, 44) << e;
            e = expect(258, kWinter);
            e.number = 44;
            e.fiscalNumber = 3;
            QTest::newRow("older header after a header: number only") << recA(1, kWinter, 3) + recD(2, kSummer, 44) << e;
        }
        // Free text decides the type even when an image follows; an image or graphics alone gives
        // 262.
        QTest::newRow("free text") << rec('H', "tekst") + rec('I', QByteArray(16, '\0')) << expect(261, 0);
        QTest::newRow("image") << rec('I', QByteArray(16, '\0')) << expect(262, 0);
        QTest::newRow("graphics") << rec('Z', "\x01\x02") << expect(262, 0);
        {
            testkit::ExpectedSummary e = expect(260, kWinter);
            e.number = 1;
            QTest::newRow("older header before free text") << recD(4, kWinter, 1) + rec('H', "tekst") << e;
        }
        // The 'o' record turns event type 20 into type 1 and brings no date of its own.
        QTest::newRow("fiscalisation keeps the event date") << rec80(20, kSummer) + rec('o', QByteArray(200, '\0'))
                                                            << expect(1, kSummer);
        {
            testkit::ExpectedSummary e = expect(1, kWinter);
            e.fiscalNumber = 4;
            QTest::newRow("fiscalisation after a receipt header")
                << recA(1, kWinter, 4) + rec(0xD1, QByteArray(200, '\0')) << e;
        }
        // The expected type equals the record code, 0x8F = 143, and it wins over the type 1 that
        // 'o' alone would give.
        QTest::newRow("certificate exchange over fiscalisation")
            << rec('o', QByteArray(200, '\0')) + rec(0x8F, be32(1)) << expect(143, 0);
        // Without a type, the system line is not taken into the summary either.
        QTest::newRow("nothing that sets a summary") << rec0A("Nr sys. 1") + rec('t', QByteArray(256, '\0'))
                                                     << expect(0, 0);
        // Input without records still parses successfully, in parse() and parseKind() alike, and
        // gives type 0.
        QTest::newRow("empty file") << QByteArray() << expect(0, 0);

        // A zero date gives no date text, whichever record held it.
        QTest::newRow("undated event") << rec80Short(103) << expect(103, 0);
        QTest::newRow("header written with time 0") << recA(4, 0, 1) << expect(260, 0);
        QTest::newRow("undated event, then a dated header") << rec80Short(103) + recA(1, kWinter, 2) << expect(103, kWinter);
        // The header's date replaces the event's even when it is 0, so the winter date is lost
        // here.
        QTest::newRow("dated event, then a header with time 0") << rec80(103, kWinter) + recA(1, 0, 2) << expect(103, 0);

        // Totals are signed: -0,01 is a total, not its absence.
        {
            // Negative totals are stored as ten's complement in twelve digits: 999999999999 -
            // 1000000000000 = -1, and 999999999900 gives -100.
            testkit::ExpectedSummary e = expect(258, kWinter);
            e.fiscalNumber = 6;
            e.hasTotal = true;
            e.total = -1;
            QTest::newRow("total of -0,01") << recA(1, kWinter, 6) + recS("999999999999") << e;
            e.total = -100;
            QTest::newRow("total of -1,00") << recA(1, kWinter, 6) + recS("999999999900") << e;
            // total() is -1 here as well, just as for a stored -0,01. Only hasTotal() tells the
            // two cases apart.
            e.hasTotal = false;
            e.total = -1;
            QTest::newRow("receipt without a total") << recA(1, kWinter, 6) << e;
        }
    }

    void derivationOrder()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(testkit::ExpectedSummary, expected);
        // The rows give only the seconds; the expected text is filled in here, so both always
        // belong to the same time.
        expected.date = QString::fromLatin1(localText(quint32(expected.dateSeconds)));
        if (expected.dateSeconds == 0)
            expected.date.clear();
        R7ProtMemFile file;
        QVERIFY(file.parse(bytes, deviceWithLayout(0)));
        compareSummary(file, expected);
        compareKind(bytes, deviceWithLayout(0), expected);
        // A zero time must also make the date object invalid, not a date at the start of 2000.
        if (expected.dateSeconds == 0)
            QVERIFY(!file.origDate().IsValid());
    }

    void setOrigDateKeepsTheText()
    {
        const testkit::CanonicalDocument doc = testkit::canonicalDocument(258, 0);
        R7ProtMemFile file;
        QVERIFY(file.parse(doc.bytes, deviceWithLayout(0)));
        // Replaces the date object only. The text from the parse must stay, even though the two
        // may then name different times.
        file.setOrigDate(datePresented(quint64(kWinter)));
        QCOMPARE(file.origDate().GetTicks(), quint64(kWinter));
        QCOMPARE(file.origDate().FormatISOLocalDate(), QStringLiteral("2024-01-15"));
        QCOMPARE(file.date(), doc.expected.date);

        // A copy carries the summary.
        const R7ProtMemFile copy = file;
        QCOMPARE(copy.origDate().GetTicks(), quint64(kWinter));
        QCOMPARE(copy.transactno(), doc.expected.transactno);
    }
};

// The tests need an event loop but no GUI. The moc output is included below because the Q_OBJECT
// class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(ProtMemSummaryTest)
#include "tst_protmemsummary.moc"
