/*
 * Checks how R7ProtMemFile reads fiscalisation records, texts split over several records, and the
 * checksum held in such a JSON text. Input bytes come from the testkit writer or from small
 * helpers that build records by hand; parsed() feeds them to the reader with a device description,
 * and the tests compare what its getters return. The getters that take an index count records of
 * any code from 0, so records placed in front shift the index. The tests share no state, and
 * damaged input is judged by the empty or partial values the getters give back.
 */
#include "R7ProtMemFile.h"

#include "JournalDocumentWriter.h"
#include "JournalSummaryRecords.h"
#include "LogCapture.h"

#include <QProcess>
#include <QtTest>

namespace {

// Layout 2 also puts 2 into the fourth argument, other layouts put 0 there. The tests here keep
// layout 0 and no flags, so the virtual setting is the one thing that varies.
R7DeviceDescription device(quint32 eclayout, quint64 flags, bool isVirtual)
{
    R7DeviceDescription d(flags, 1, eclayout, eclayout == 2 ? 2 : 0, true, 1, QString(), QStringLiteral("Test"), 0);
    d.setIsVirtual(isVirtual);
    return d;
}

// Returns the file whatever parse() made of the bytes, so the truncated inputs below are judged
// through the getters alone.
R7ProtMemFile parsed(const QByteArray &bytes, bool isVirtual = false, quint32 eclayout = 0, quint64 flags = 0)
{
    R7ProtMemFile file;
    file.parse(bytes, device(eclayout, flags, isVirtual));
    return file;
}

// High byte first: 0x1234 becomes 12 34, and a one-byte code such as 0xC0 becomes 00 C0.
QByteArray be16(quint16 v)
{
    QByteArray b;
    b.append(char(v >> 8)).append(char(v));
    return b;
}

// A record by hand: the skipped field, the code, the length with the header.
QByteArray rec(quint16 code, const QByteArray &payload)
{
    // The length counts the 6 header bytes: "Kasa" has 4 bytes and gives 10. The cast to 16 bits
    // limits a payload to 65529 bytes.
    return be16(0) + be16(code) + be16(quint16(payload.size() + 6)) + payload;
}

// The byte before the text is the chain flag: 1 marks the last piece, while 0 (and 2, in one row
// below) lets the chain go on.
QByteArray piece(quint16 code, char flag, const QByteArray &text)
{
    return rec(code, QByteArray(1, flag) + text);
}

// The text's own length stands in one byte, so a text may have at most 255 bytes.
QByteArray line(const QByteArray &text)
{
    return rec(0x0A, QByteArray(1, char(text.size())) + text);
}

// JSON texts written by hand (not by a JSON writer, so the reader is not
// checked against its own kind). The second is not JSON: a trailing comma.
const char *const kJsonChecksum = R"({"JPK":{"naglowek":{"wersja":1},"content":[{"rapFisk":{"sumaZm":"9F86D081884C7D65"}}]}})";
const char *const kJsonTrailingComma = R"({"JPK":{"content":[{"rapFisk":{"sumaZm":"9F86D081884C7D65"}},]}})";
// The number stands where a text is expected, followed by entries that are not objects or have no
// report. The reader has to step over these four to reach ABCDEF.
const char *const kJsonNumberFirst
    = R"({"JPK":{"content":[{"rapFisk":{"sumaZm":12345}},"tekst",7,{"inny":{}},{"rapFisk":{"sumaZm":"ABCDEF"}}]}})";
const char *const kJsonContentObject = R"({"JPK":{"content":{"rapFisk":{"sumaZm":"ABCDEF"}}}})";
// Two near misses: a report that is itself a text, and a report object without the checksum's key.
const char *const kJsonReportText = R"({"JPK":{"content":[{"rapFisk":"ABCDEF"},{"rapFisk":{"suma":"1"}}]}})";
const char *const kJsonTopArray = R"([{"JPK":{"content":[{"rapFisk":{"sumaZm":"ABCDEF"}}]}}])";

// The serial number fills its field exactly, 60 + 4 = 64 characters or 11, so a reader using the
// wrong width would cut it or run into the next field.
testkit::summary::RecFiscalization fiscalizationValues(int serialWidth)
{
    testkit::summary::RecFiscalization f;
    // The blanks at both ends are there to be trimmed; the test expects the bare name.
    f.name = QStringLiteral("  Zakład Usług Różnych  ");
    f.seconds = 774360000;
    // Seven values, among them 0, 0xEEEE and 0xFFFF, which must come back unchanged and in this
    // order rather than be dropped as unused.
    f.vat = { 0x2300, 0x0800, 0x0500, 0x0000, 0xEEEE, 0xFFFF, 0x1234 };
    f.workMode = 7;
    f.inventoryNo = QStringLiteral("BAA 12345678");
    f.serialNo = serialWidth == 64 ? QString(60, QLatin1Char('V')) + QStringLiteral("0042") : QStringLiteral("ABC12345678");
    f.counterMode = 1;
    f.currency = QStringLiteral("EUR");
    f.nip = QStringLiteral("5252344078");
    f.textAt87 = QStringLiteral("program 3.14.2");
    f.taxOffice = QStringLiteral("1435");
    f.serviceNip = QStringLiteral("7792433421");
    f.technicianId = QStringLiteral("SRV-0042");
    f.technicianData = QStringLiteral("Jan Żółkiewski, Kraków");
    // Neither value is 1, which is what the reader gives for an 'o' record, so a stored value and
    // the default can be told apart.
    f.usageType = 2;
    f.ownershipType = 3;
    return f;
}

} // namespace

class ProtMemFiscalTest : public QObject
{
    Q_OBJECT
private slots:
    void fiscalisationRecord_data()
    {
        QTest::addColumn<bool>("newer");
        QTest::addColumn<bool>("isVirtual");
        QTest::newRow("'o', ordinary device") << false << false;
        QTest::newRow("'o', virtual device") << false << true;
        QTest::newRow("0xD1, ordinary device") << true << false;
        QTest::newRow("0xD1, virtual device") << true << true;
    }

    void fiscalisationRecord()
    {
        QFETCH(bool, newer);
        QFETCH(bool, isVirtual);
        const int width = isVirtual ? 64 : 11;
        const testkit::summary::RecFiscalization f = fiscalizationValues(width);
        const auto code = newer ? testkit::summary::FiscalizationCode::D1 : testkit::summary::FiscalizationCode::O;
        const QByteArray payload = testkit::summary::payload(f, width, code);
        // Checks the writer before the reader: 177 + 11 = 188 bytes for 'o' on an ordinary device,
        // 190 for 0xD1 with its two type bytes, and 241 and 243 on a virtual one.
        QCOMPARE(payload.size(), 177 + width + (newer ? 2 : 0));
        // The text line in front takes index 0, which is why the fiscalisation is asked for at
        // index 1.
        const R7ProtMemFile file = parsed(testkit::JournalDocumentWriter()
                                              .record(0x0A, testkit::summary::line(QStringLiteral("x")))
                                              .record(newer ? 0xD1 : 'o', payload)
                                              .bytes(),
            isVirtual);
        QVERIFY(file.containsFiscalization());

        const R7ProtMemFile::Record_o0xD1 r = file.geto0xD1(1);
        QCOMPARE(r.name, QStringLiteral("Zakład Usług Różnych"));
        QCOMPARE(r.date.GetTicks(), quint64(f.seconds));
        QCOMPARE(r.vat, std::vector<quint16>(f.vat.begin(), f.vat.end()));
        QCOMPARE(r.workMode, f.workMode);
        QCOMPARE(r.inventoryNo, f.inventoryNo);
        QCOMPARE(r.serialNo, f.serialNo);
        QCOMPARE(r.counterMode, f.counterMode);
        QCOMPARE(r.currency, f.currency);
        QCOMPARE(r.nip, f.nip);
        QCOMPARE(r.textAt87, f.textAt87);
        QCOMPARE(r.taxOffice, f.taxOffice);
        QCOMPARE(r.serviceNip, f.serviceNip);
        QCOMPARE(r.technicianId, f.technicianId);
        QCOMPARE(r.technicianData, f.technicianData);
        // An 'o' payload lacks the last two bytes, and the reader answers 1 for both types instead
        // of 0.
        QCOMPARE(int(r.usageType), newer ? 2 : 1);
        QCOMPARE(int(r.ownershipType), newer ? 3 : 1);

        // The lookup without an index must find the same record behind the text line.
        const R7ProtMemFile::Record_o0xD1 first = file.getFiscalization();
        QCOMPARE(first.serialNo, r.serialNo);
        QCOMPARE(int(first.usageType), int(r.usageType));
    }

    // The factory number is 64 bytes on a virtual device: everything after it
    // moves, the currency from 85 to 138.
    void currencyFollowsTheFactoryNumberWidth()
    {
        // The same bytes are read twice, so the device description alone decides the offset: 85 +
        // (64 - 11) = 138. With 220 bytes, both positions lie inside the payload.
        QByteArray payload(220, '\0');
        payload.replace(85, 3, "EUR");
        payload.replace(138, 3, "USD");
        const QByteArray bytes = rec('o', payload);
        QCOMPARE(parsed(bytes, false).geto0xD1(0).currency, QStringLiteral("EUR"));
        QCOMPARE(parsed(bytes, true).geto0xD1(0).currency, QStringLiteral("USD"));
    }

    void fiscalisationChoiceAndEmptyValue()
    {
        QByteArray newer(200, '\0');
        // Offset 59 is the inventory number in both record codes, so the marker tells which record
        // was chosen.
        newer.replace(59, 3, "NEW");
        QByteArray older(200, '\0');
        older.replace(59, 3, "OLD");
        // 'o' wins over 0xD1, wherever they stand.
        R7ProtMemFile file = parsed(rec(0xD1, newer) + rec('o', older));
        QCOMPARE(file.getFiscalization().inventoryNo, QStringLiteral("OLD"));
        QCOMPARE(file.type(), 1);
        file = parsed(rec(0xD1, newer));
        QCOMPARE(file.getFiscalization().inventoryNo, QStringLiteral("NEW"));

        file = parsed(line("bez fiskalizacji"));
        QVERIFY(!file.containsFiscalization());
        // Index 1 is just past the single record and 0xFFFFFFFF is the largest index. Both give
        // the same empty value as the lookup without an index.
        for (const R7ProtMemFile::Record_o0xD1 &r : { file.getFiscalization(), file.geto0xD1(1), file.geto0xD1(0xFFFFFFFFu) }) {
            QVERIFY(r.vat.empty());
            QVERIFY(r.name.isEmpty() && r.serialNo.isEmpty() && r.technicianData.isEmpty());
            QVERIFY(!r.date.IsValid());
            // With no record at all the two types are 0, unlike the 1 read from an 'o' record.
            QCOMPARE(int(r.usageType) + int(r.ownershipType) + int(r.workMode) + int(r.counterMode), 0);
        }

        // A record cut by the end of the file reads its missing fields as empty.
        file = parsed(rec(0xD1, QByteArray("Kasa")));
        const R7ProtMemFile::Record_o0xD1 cut = file.geto0xD1(0);
        QCOMPARE(cut.name, QStringLiteral("Kasa"));
        // A record that exists but is cut short still has seven rates, whereas a missing record
        // has none. Callers can tell the two cases apart by this.
        QCOMPARE(cut.vat.size(), std::size_t(7));
        QVERIFY(cut.currency.isEmpty());
    }

    // The index names the record where reading starts, not the number of the chain.
    void textChains_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<unsigned int>("index");
        QTest::addColumn<QString>("text");

        QTest::newRow("three pieces, another record between the first two")
            << piece(0xC2, 0, "{\"a\":") + line("x") + piece(0xC2, 0, "[1,") + piece(0xC2, 1, "2]}") << 0u
            << QStringLiteral("{\"a\":[1,2]}");
        // Reading never goes back to the chain's start: index 1 leaves out "one ".
        QTest::newRow("from a middle piece")
            << piece(0xC2, 0, "one ") + piece(0xC2, 0, "two ") + piece(0xC2, 1, "three") << 1u
            << QStringLiteral("two three");
        QTest::newRow("the last piece ends the chain")
            << piece(0xC0, 0, "a") + piece(0xC0, 1, "b") + piece(0xC0, 1, "c") << 0u << QStringLiteral("ab");
        QTest::newRow("no last piece: up to the end")
            << piece(0xC0, 0, "a") + piece(0xC0, 0, "b") + line("y") << 0u << QStringLiteral("ab");
        // Flag 2 does not end the chain, and the 0xC2 pieces in between are ignored even though
        // one has flag 1. The bytes are Windows-1250, where ś is 0x9C and ą is 0xB9.
        QTest::newRow("only pieces of the same code")
            << piece(0xC0, 0, "Za\xBF\xF3\xB3\xE6 ") + piece(0xC2, 1, "{}") + piece(0xC0, 2, "g\xEA\x9Cl\xB9")
                + piece(0xC2, 0, "x") + piece(0xC0, 1, " ja\x9F\xF1")
            << 0u << QString::fromUtf8("Zażółć gęślą jaźń");
        // A record of 6 bytes has no flag byte and no text; the 0 its flag
        // reads from the next header keeps the chain going.
        QTest::newRow("a middle record of 6 bytes")
            << piece(0xC2, 0, "ab") + rec(0xC2, QByteArray()) + piece(0xC2, 1, "cd") << 0u << QStringLiteral("abcd");
        // Here the flag byte is present and the text empty, which adds nothing and must not be
        // taken for the end.
        QTest::newRow("a middle record of 7 bytes")
            << piece(0xC2, 0, "ab") + rec(0xC2, QByteArray(1, '\0')) + piece(0xC2, 1, "cd") << 0u << QStringLiteral("abcd");
        // The explicit size 5 keeps the bytes behind the NUL in the input. Only that piece loses
        // its tail; the chain goes on.
        QTest::newRow("a piece is cut at its first NUL")
            << piece(0xC0, 0, QByteArray("ab\0zz", 5)) + piece(0xC0, 1, "cd") << 0u << QStringLiteral("abcd");
        // The header announces 40 bytes but only 9 are there, 6 + 1 + 2; the reader uses what it
        // has.
        QTest::newRow("the last piece cut by the end of the file")
            << piece(0xC0, 0, "ab") + be16(0) + be16(0xC0) + be16(40) + QByteArray(1, '\1') + "cd" << 0u
            << QStringLiteral("abcd");
        QTest::newRow("index past the catalogue") << piece(0xC0, 1, "a") << 1u << QString();
        QTest::newRow("index 0xFFFFFFFF") << piece(0xC0, 1, "a") << 0xFFFFFFFFu << QString();
    }

    void textChains()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(unsigned int, index);
        QFETCH(QString, text);
        QCOMPARE(parsed(bytes).get0xC0C2(index), text);
    }

    void firmwareChecksum_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("checksum");
        QTest::addColumn<QString>("warning"); // the start of the expected warning, or empty

        const QByteArray text(kJsonChecksum);
        // Byte 40 falls just before the closing quote of "content", so neither half is JSON alone.
        // The 0xC0 piece between them must not get into the text.
        QTest::newRow("split over two pieces")
            << line("JPK") + piece(0xC2, 0, text.left(40)) + piece(0xC0, 1, "{}") + piece(0xC2, 1, text.mid(40))
            << QStringLiteral("9F86D081884C7D65") << QString();
        QTest::newRow("trailing comma") << piece(0xC2, 1, kJsonTrailingComma) << QString()
                                        << QStringLiteral("Invalid json value: %1 err: ").arg(QLatin1String(kJsonTrailingComma));
        QTest::newRow("a number is passed over") << piece(0xC2, 1, kJsonNumberFirst) << QStringLiteral("ABCDEF") << QString();
        // This row and the next two are valid JSON of the wrong shape: the checksum is empty and
        // nothing is logged, as the warning is kept for text that cannot be parsed.
        QTest::newRow("content not an array") << piece(0xC2, 1, kJsonContentObject) << QString() << QString();
        QTest::newRow("report not an object") << piece(0xC2, 1, kJsonReportText) << QString() << QString();
        QTest::newRow("top level an array") << piece(0xC2, 1, kJsonTopArray) << QString() << QString();
        // An empty chain counts as invalid JSON and warns, while the next row, without a 0xC2
        // record, stays silent.
        QTest::newRow("empty text") << piece(0xC2, 1, "") << QString() << QStringLiteral("Invalid json value:  err: ");
        QTest::newRow("no JSON chain") << piece(0xC0, 1, kJsonChecksum) << QString() << QString();
        // Both pieces have flag 1 and so form two chains. The checksum in the second is not looked
        // for after the first fails to give one.
        QTest::newRow("first chain only")
            << piece(0xC2, 1, kJsonContentObject) + piece(0xC2, 1, kJsonChecksum) << QString() << QString();
    }

    void firmwareChecksum()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, checksum);
        QFETCH(QString, warning);
        // Has to exist before the getter runs, or the warning would be missed.
        LogCapture log(0);
        QCOMPARE(parsed(bytes).getFwHashFromFiscalization(), checksum);
        const QStringList warnings = log.linesContaining(QStringLiteral("Invalid json value: "));
        // Also catches a warning logged twice. Only its start is compared, since the parser's own
        // message follows "err: ".
        QCOMPARE(warnings.size(), warning.isEmpty() ? 0 : 1);
        if (!warning.isEmpty())
            QVERIFY2(warnings.first().startsWith(warning), qPrintable(warnings.first()));
    }

    // The hand-written texts checked once by another JSON parser (Python's,
    // which json.tool runs; one process for all, as it starts slowly): only
    // the trailing comma is refused.
    void jsonTextsAgreeWithPython()
    {
        const QList<const char *> texts { kJsonChecksum, kJsonTrailingComma, kJsonNumberFirst, kJsonContentObject,
            kJsonReportText, kJsonTopArray };
        QProcess python;
        // The texts go through standard input, separated by NUL, which none of them contains; this
        // avoids quoting them as arguments.
        python.start(QStringLiteral("python3"),
            { QStringLiteral("-c"),
                QStringLiteral("import json, sys\n"
                               "for text in sys.stdin.read().split('\\0'):\n"
                               "    try:\n"
                               "        json.loads(text)\n"
                               "        print('ok')\n"
                               "    except ValueError:\n"
                               "        print('refused')\n") });
        QVERIFY(python.waitForStarted(10000));
        QByteArray input;
        for (const char *text : texts)
            input += QByteArray(text) + '\0';
        // A NUL left at the end would make a seventh, empty text, which Python refuses, adding a
        // line to the output.
        input.chop(1);
        python.write(input);
        // The script reads up to the end of its input, so it would wait until the timeout if the
        // channel stayed open.
        python.closeWriteChannel();
        QVERIFY(python.waitForFinished(30000));
        QCOMPARE(python.exitCode(), 0);
        QCOMPARE(python.readAllStandardOutput().trimmed().split('\n'),
            QList<QByteArray>({ "ok", "refused", "ok", "ok", "ok", "ok" }));
    }
};

QTEST_GUILESS_MAIN(ProtMemFiscalTest)
#include "tst_protmemfiscal.moc"
