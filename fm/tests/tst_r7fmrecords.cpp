/*
 * Tests the fiscal memory record classes in both directions: reading stored bytes, writing and
 * reading JSON, and dumping text. Most inputs are built by testkit writers from two sample
 * structures, and readKind turns a kind string such as "daily:1:0x80000" into a record object read
 * from a buffer. A few byte strings written by hand keep readers and writers from agreeing on the
 * same mistake. The later slots deal with cut data, incomplete or odd JSON, and what copying and
 * assigning do to the record type. Slots share no state beyond the constant samples.
 */
#include "RecordTestUtil.h"

#include "FmRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTextCodec>
#include <QtTest>

using namespace fmtest;
using testkit::FmText;

namespace {

// Held as UTF-8 in the source, so it must go through QString::fromUtf8 before it is compared with
// decoded text. It has 17 characters, each a single byte in Windows-1250.
const char pangram[] = "Zażółć gęślą jaźń";
// The pangram as Windows-1250 bytes, written out by hand.
const QByteArray pangram1250 = QByteArray::fromHex("5A61BFF3B3E62067EA9C6CB9206A619FF1");

// Bytes A0 to BF in rising order. Because each differs from its neighbours, a digest read from the
// wrong offset or cut short shows at once; the hex text runs a0a1a2 to bf.
QByteArray digest32()
{
    QByteArray d(32, '\0');
    for (int i = 0; i < 32; ++i)
        d[i] = char(0xA0 + i);
    return d;
}

// One fully filled fiscalisation, shared by the size, dump, JSON and short-data tests. Those tests
// repeat its values as literals, so a change here has to be carried into their expected texts.
testkit::FmFiscalization sampleFiscalization()
{
    testkit::FmFiscalization f;
    f.nip = "5250001009";
    // The two modes are neighbouring bytes of the stored body, so they get different values: with
    // equal ones, a reader that swapped them would still pass.
    f.counterMode = 1;
    f.workMode = 2;
    f.inventoryNo = "INV-0001";
    f.serialNo = "ABC12345678";
    f.currency = "PLN";
    // Rates are four BCD digits with two decimals: 0x2300 is 23,00 and 0x0500 is 5,00. The dumps
    // show 0xEEEE as "ZW." and 0xFFFF as "N.A.", so neither may be treated as a number.
    f.vat = { 0x2300, 0x0800, 0x0500, 0x0000, 0xEEEE, 0xFFFF, 0xFFFF };
    f.tlsOffset = 0;
    // 805 is 0x325, the form in which the text dump shows it.
    f.jsonOffset = 805;
    f.checksum = digest32();
    f.updateUrl = "https://update.example.invalid/fw";
    f.cpdUrl = "https://cpd.example.invalid";
    // Given as raw bytes so that the writer's own text conversion plays no part in what the reader
    // has to decode.
    f.name = FmText::raw(pangram1250);
    f.address = { "00-950", "Warszawa", "Warszawa 1", "Długa", "12a", "3" };
    return f;
}

// Nearly all fields hold a number of their own, so a value landing in the wrong field is
// recognisable. The hundreds tell the three totalizer groups apart: 1xx, 2xx for FV and 3xx for
// Ph.
testkit::FmDaily sampleDaily()
{
    testkit::FmDaily d;
    d.receipts = 11;
    d.receiptsVoided = 12;
    // Amounts are in hundredths: 101 reads back as "1,01". The last one is negative, so that the
    // sign has to survive the BCD form and come back as "-1,07".
    d.totalizers = { 101, 102, 103, 104, 105, 106, -107 };
    d.voidedValue = 500;
    d.changes = 13;
    d.totalizersFV = { 201, 202, 203, 204, 205, 206, 207 };
    d.invoices = 14;
    d.invoicesVoided = 15;
    d.voidedFVValue = 208;
    d.pharmacyQuotes = 16;
    d.totalizersPh = { 301, 302, 303, 304, 305, 306, 307 };
    d.total = 10000;
    d.lastNonfiscalNo = 17;
    // Times are seconds counted from 2000-01-01 00:00:00 UTC, so adding 946684800 gives Unix time.
    // One lies in winter and one in summer, which makes the dump use two different offsets from
    // UTC.
    d.startSale = 758185200; // 2024-01-10 07:00:00 UTC, winter time
    d.endSale = 771769845;   // 2024-06-15 12:30:45 UTC, summer time
    d.ticketsInternational = 18;
    d.tickets = 19;
    d.emergencies = 20;
    d.userEvents = 21;
    d.onlineEvents = 22;
    // The largest 32-bit value tells signed from unsigned handling: the getter and the text dump
    // give 4294967295, while JSON holds -1.
    d.failedUploads = 0xFFFFFFFF;
    // Three bytes are given, yet the stored signature is 256 bytes long, the rest being 0x00.
    d.sign = QByteArray::fromHex("010203");
    d.totalNoPTU = 401;
    d.ticketsNoPTU = 23;
    d.ticketsNormal = 24;
    d.ticketsReducedWithSurch = 25;
    d.ticketsReducedNoSurch = 26;
    return d;
}

} // namespace

class RecordsTest : public QObject
{
    Q_OBJECT

private slots:
    // Fixes the state of freshly made records, which matters wherever a reader or fromJson leaves
    // a field alone: the default is then what callers see.
    void defaults()
    {
        R7fmRecordBase base;
        QCOMPARE(base.type(), R7fm::recNone);
        // recNone is 255, and the base class writes nothing but the type; the "class" key seen in
        // other records' JSON is absent here.
        QCOMPARE(base.toJson(), (QJsonObject { { "type", 255 } }));
        QCOMPARE(R7fmRecordString().strsize(), 0);
        QCOMPARE(R7fmRecordString().type(), R7fm::recNone);
        R7fmRecordProtMemChange memory;
        QCOMPARE(memory.memoryNo(), 1u);
        QCOMPARE(memory.lastDocNumber(), 0u);
        R7fmRecordKeyReplace key;
        // The default offset has all bits set rather than 0, so 0 stays distinguishable as an
        // offset.
        QCOMPARE(key.offset(), 0xFFFFFFFFu);
        QCOMPARE(key.certType(), R7fmCertificatesDatabase::certEmpty);
        R7fmRecordPTU ptu;
        R7fmRecordFiscalize fiscal;
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(ptu.vat(i), quint16(0));
            QCOMPARE(fiscal.vat(i), quint16(0));
        }
        QCOMPARE(fiscal.jsonOffset(), 0u);
        // Layout and flags are constructor arguments because they fix which parts the stored form
        // has, and this must be known before reading. The type is recDaily from the start, with no
        // reading needed.
        R7fmRecordDaily daily(static_cast<R7DeviceDescription::layoutTypes>(0), 0);
        QCOMPARE(daily.type(), R7fm::recDaily);
        QCOMPARE(bytesOf(daily.total()), QByteArray(6, '\0'));
        QVERIFY(!daily.startSale().IsValid());
        QVERIFY(daily.sign().isEmpty());
        QCOMPARE(R7fmRecordDateChange().type(), R7fm::recDateChange);
        QVERIFY(!R7fmRecordDateChange().before().IsValid());
    }

    // Bytes written out by hand, so the readers are not only checked against the
    // testkit writers.
    void handMadeBytes()
    {
        QBuffer buffer;
        // One stretch of 21 bytes for five records in a row: 3 + 3 + 4 + 5 + 6. Each reader has to
        // stop exactly at the end of its own part or the next one starts at the wrong byte.
        buffer.setData(QByteArray::fromHex("504C4E" "410042" "00010002" "0000010001" "000700000009"));
        buffer.open(QIODevice::ReadOnly);

        R7fmRecordString pln(R7fm::recCurrency, 3);
        buffer >> pln;
        QCOMPARE(pln.string(), QStringLiteral("PLN"));
        QCOMPARE(buffer.pos(), 3);

        // The bytes are 41 00 42: the text ends at the 0x00, so "B" is not part of it, but all
        // three bytes are consumed and the position moves from 3 to 6.
        R7fmRecordString a(R7fm::recCurrency, 3);
        buffer >> a;
        QCOMPARE(a.string(), QStringLiteral("A"));
        QCOMPARE(buffer.pos(), 6);

        R7fmRecordClearRam clear;
        buffer >> clear;
        QCOMPARE(clear.fiscalCause(), 1);
        QCOMPARE(clear.appCause(), 2);
        QCOMPARE(buffer.pos(), 10);

        // Offset 00 00 01 00 is 256, high byte first, followed by one byte 01 for the certificate
        // type. The key itself is not among the five stored bytes, hence the empty keyValue.
        R7fmRecordKeyReplace key;
        buffer >> key;
        QCOMPARE(key.offset(), 256u);
        QCOMPARE(key.certType(), R7fmCertificatesDatabase::certDeviceJson);
        QVERIFY(key.keyValue().isEmpty());
        QCOMPARE(buffer.pos(), 15);

        // Two bytes for the daily number and four for the document number, no more. memoryNo is
        // not stored, so reading leaves its default of 1.
        R7fmRecordProtMemChange memory;
        buffer >> memory;
        QCOMPARE(memory.lastDailyNumber(), quint16(7));
        QCOMPARE(memory.lastDocNumber(), 9u);
        QCOMPARE(memory.memoryNo(), 1u);
        QVERIFY(buffer.atEnd());

        // Fiscalisation: byte 10 is the counter mode, byte 11 the work mode.
        QByteArray body = testkit::fmFiscalizationBody(sampleFiscalization());
        // These checks tie the testkit writer to fixed offsets before its output is trusted for
        // the reader. The NIP fills bytes 0 to 9, the rate table of seven two-byte values starts
        // at 40 and the name at 334.
        QCOMPARE(body.mid(10, 2), QByteArray::fromHex("0102"));
        QCOMPARE(body.mid(40, 14), QByteArray::fromHex("2300" "0800" "0500" "0000" "EEEE" "FFFF" "FFFF"));
        QCOMPARE(body.mid(334, 17), pangram1250);
        QBuffer fb(&body);
        fb.open(QIODevice::ReadOnly);
        R7fmRecordFiscalize fiscal;
        fb >> fiscal;
        // The name takes 256 bytes from 334 to 589; the address block after it has 246 bytes, the
        // same as a separate address record, which brings the end to 836.
        QCOMPARE(fb.pos(), 836);
        QCOMPARE(fiscal.counterMode(), quint16(1));
        QCOMPARE(fiscal.workMode(), quint16(2));
        QCOMPARE(fiscal.vatTab(), (std::vector<unsigned short> { 0x2300, 0x0800, 0x0500, 0x0000, 0xEEEE, 0xFFFF, 0xFFFF }));
        QCOMPARE(fiscal.jsonOffset(), 805u);

        // A daily amount: 00 00 00 01 23 45.
        const tBcdVal amount = bcd("000000012345");
        // bcd2Array keeps all twelve digits, while bcd2String drops the leading zeros and puts a
        // comma before the last two. Both exist for a reference and for a pointer and must agree.
        QCOMPARE(R7fmRecordDaily::bcd2Array(amount), QStringLiteral("000000012345"));
        QCOMPARE(R7fmRecordDaily::bcd2Array(&amount), QStringLiteral("000000012345"));
        QCOMPARE(R7fmRecordDaily::bcd2String(amount), QStringLiteral("123,45"));
        QCOMPARE(R7fmRecordDaily::bcd2String(&amount), QStringLiteral("123,45"));
    }

    // Every reader consumes exactly its stored size, whatever the texts hold: two
    // bodies back to back in one buffer, the position checked after each.
    void storedSizes_data()
    {
        // The kind selects the class and its parameters: "string:13:140" is a text record of type
        // 13 with 140 stored bytes, and "daily:1:0x80000" a daily report with layout 1 and those
        // flags.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("size");
        QTest::addColumn<QJsonObject>("expected"); // keys the record's JSON must hold

        using namespace testkit;
        QTest::newRow("currency 3") << "string:5:3" << fmStringBody("EUR", 3) << 3 << QJsonObject { { "value", "EUR" } };
        // The length 5 is passed explicitly because the literal contains a 0x00 and would
        // otherwise end after "ab". The leftover "cd" must neither appear in the value nor shorten
        // the 100 bytes consumed.
        QTest::newRow("transfer config 100, early 0x00")
            << "string:6:100" << fmStringBody(FmText::raw(QByteArray("ab\0cd", 5)), 100) << 100 << QJsonObject { { "value", "ab" } };
        QTest::newRow("update source 140") << "string:13:140" << fmStringBody("https://x.invalid", 140) << 140
                                           << QJsonObject { { "value", "https://x.invalid" }, { "maxlen", 140 } };
        // Twenty letters in twenty bytes leave no room for a terminating 0x00, so the reader has
        // to stop at the width.
        QTest::newRow("inspection 20, full width")
            << "string:16:20" << fmStringBody(FmText::raw("ABCDEFGHIJKLMNOPQRST"), 20) << 20
            << QJsonObject { { "value", "ABCDEFGHIJKLMNOPQRST" } };
        QTest::newRow("service") << "service" << fmByteBody(1) << 1 << QJsonObject { { "value", 1 }, { "type", 10 } };
        // 200 lies above 127, so a byte read as a signed char would come out as -56.
        QTest::newRow("read-only") << "readonly" << fmByteBody(200) << 1 << QJsonObject { { "value", 200 }, { "type", 4 } };
        // The cause is a decimal string in JSON, which keeps the full unsigned range; offsets and
        // document numbers are signed 32-bit numbers instead, as the -1 in later rows shows.
        QTest::newRow("update failed") << "updatefailed" << fmUpdateFailedBody(0xFFFFFFFF) << 4
                                       << QJsonObject { { "cause", "4294967295" } };
        // The two bytes of each value differ, so a wrong byte order is noticed, and 0xABCD would
        // turn negative in a signed 16-bit read.
        QTest::newRow("clear RAM") << "clearram" << fmClearRamBody(0xABCD, 0x1234) << 4
                                   << QJsonObject { { "fiscal_cause", 0xABCD }, { "app_cause", 0x1234 } };
        QTest::newRow("memory change") << "protmem" << fmProtMemChangeBody(65535, 0xFFFFFFFF) << 6
                                       << QJsonObject { { "daily", 65535 }, { "docnum", -1 }, { "memnum", 1 } };
        QTest::newRow("key replace") << "keyreplace" << fmKeyReplaceBody(0xFFFFFFFF, 9) << 5
                                     << QJsonObject { { "offset", -1 }, { "cert_type", 9 }, { "key_value", "" } };
        QTest::newRow("date change") << "datechange" << fmDateChangeBody(60, 0xFFFFFFFF) << 8
                                     << QJsonObject { { "before", "60" }, { "after", "4294967295" } };
        // 96 bytes are 64 for the version text and 32 for the digest, which JSON shows as 64 hex
        // digits.
        QTest::newRow("firmware") << "firmware" << fmFirmwareUpdateBody("1.02.003", digest32()) << 96
                                  << QJsonObject { { "version", "1.02.003" },
                                         { "hash", QString::fromLatin1(digest32().toHex()) } };
        QTest::newRow("address")
            << "address" << fmAddressBody({ "00-950", "Kraków", "Kraków 1", "Floriańska", "1", FmText::raw(QByteArray(15, 'R')) })
            << 246
            << QJsonObject { { "postal_code", "00-950" }, { "city", "Kraków" }, { "post", "Kraków 1" },
                   { "street", "Floriańska" }, { "number", "1" }, { "room", "RRRRRRRRRRRRRRR" } };
        // Rates go to JSON as lower-case hex without leading zeros: 0x0800 becomes "800", 0
        // becomes "0" and 0x0001 becomes "1".
        QTest::newRow("PTU") << "ptu" << fmPtuBody({ 0x2300, 0x0800, 0x0500, 0, 0xEEEE, 0xFFFF, 0x0001 }) << 14
                             << QJsonObject { { "ptu", QJsonArray { "2300", "800", "500", "0", "eeee", "ffff", "1" } } };
        QTest::newRow("fiscalisation") << "fiscalize" << fmFiscalizationBody(sampleFiscalization()) << 836
                                       << QJsonObject { { "nip", "5250001009" }, { "name", QString::fromUtf8(pangram) },
                                              { "json_offset", 805 }, { "update", "https://update.example.invalid/fw" },
                                              { "cpd", "https://cpd.example.invalid" }, { "post", "Warszawa 1" },
                                              { "street", "Długa" }, { "room", "3" }, { "currency", "PLN" } };
        // The base form has 346 bytes. Layout 1 adds 56 for invoices and tickets, its pharmacy
        // part 44 and the ticket tail 14, so the longest form is 346 + 56 + 44 + 14 = 460. In
        // these rows the pharmacy part is missing where flag 0x8000 is set, and the tail is
        // present where 0x1000000 is set. With the other layouts listed, the flags change nothing.
        const struct
        {
            const char *name;
            quint32 layout;
            quint64 flags;
            int size;
        } forms[] = {
            { "daily layout 0", 0, 0x1008000, 346 },
            { "daily layout 2", 2, 0, 346 },
            { "daily layout 7", 7, 0x1000000, 346 },
            { "daily layout 1, 0x3d000", 1, 0x3d000, 402 },
            { "daily layout 1, 0x1008000", 1, 0x1008000, 416 },
            { "daily layout 1, 0x80000", 1, 0x80000, 446 },
            { "daily layout 1, 0x1000000", 1, 0x1000000, 460 },
        };
        for (const auto &form : forms) {
            // The flags go into the kind as hex with a 0x prefix, the layout as decimal, so that
            // readKind builds the record with the same pair that the writer below receives.
            const QString kind = QStringLiteral("daily:%1:0x%2").arg(form.layout).arg(form.flags, 0, 16);
            // The expected keys have their values in all five forms, which lets one object serve
            // each row: total_value holds the raw digits of 10000 and end_sale the seconds as a
            // string.
            QTest::newRow(form.name) << kind << fmDailyBody(sampleDaily(), form.layout, form.flags) << form.size
                                     << QJsonObject { { "receipts", 11 }, { "total_value", "000000010000" },
                                            { "failed_uploads", -1 }, { "end_sale", "771769845" } };
        }
    }
    void storedSizes()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, body);
        QFETCH(int, size);
        QFETCH(QJsonObject, expected);

        // Checked first, so that a writer producing the wrong length is reported as such and not
        // as a reader that stops at the wrong place.
        QCOMPARE(body.size(), size);
        // QBuffer keeps a pointer to this array and does not copy it, so the array has to be a
        // named variable that outlives the reads.
        QByteArray twice = body + body;
        QBuffer buffer(&twice);
        buffer.open(QIODevice::ReadOnly);
        const auto first = readKind(kind, buffer);
        QVERIFY(first);
        QCOMPARE(buffer.pos(), qint64(size));
        // The second read starts where the first one stopped. If the first took one byte too many
        // or too few, the fields shift and the two JSON objects differ, even for a record whose
        // leading fields looked right.
        const auto second = readKind(kind, buffer);
        QCOMPARE(buffer.pos(), qint64(2 * size));
        QCOMPARE(second->toJson(), first->toJson());

        // Only the listed keys are compared; others that the record writes, such as "class", may
        // be present.
        const QJsonObject json = first->toJson();
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QCOMPARE(json.value(it.key()), it.value());
    }

    // Every field of the five daily forms lands where the stored order puts it;
    // fields of absent parts stay zero.
    void dailyForms_data()
    {
        // Three switches describe a form: which optional parts it stores. dailyForms derives the
        // expected value of each optional field from them, its sample number if the part is stored
        // and 0 if not.
        QTest::addColumn<quint32>("layout");
        QTest::addColumn<quint64>("flags");
        QTest::addColumn<bool>("invoiceBlock");
        QTest::addColumn<bool>("pharmacyBlock");
        QTest::addColumn<bool>("ticketTail");
        // The tail flag 0x1000000 is set on purpose: with layout 0 it must not add the ticket
        // tail.
        QTest::newRow("346") << 0u << quint64(0x1000000) << false << false << false;
        QTest::newRow("402") << 1u << quint64(0x3d000) << true << false << false;
        QTest::newRow("416") << 1u << quint64(0x1008000) << true << false << true;
        QTest::newRow("446") << 1u << quint64(0x80000) << true << true << false;
        // The same flags as in the first row, now with layout 1, give all optional parts and 460
        // bytes.
        QTest::newRow("460") << 1u << quint64(0x1000000) << true << true << true;
    }
    void dailyForms()
    {
        QFETCH(quint32, layout);
        QFETCH(quint64, flags);
        QFETCH(bool, invoiceBlock);
        QFETCH(bool, pharmacyBlock);
        QFETCH(bool, ticketTail);

        const testkit::FmDaily in = sampleDaily();
        QByteArray body = testkit::fmDailyBody(in, layout, flags);
        QBuffer buffer(&body);
        buffer.open(QIODevice::ReadOnly);
        R7fmRecordDaily d(static_cast<R7DeviceDescription::layoutTypes>(layout), flags);
        buffer >> d;
        QVERIFY(buffer.atEnd());
        // storedSize is worked out from layout and flags, so it has to match the length that the
        // writer produced for the same pair.
        QCOMPARE(d.storedSize(), body.size());

        const auto amount = [](const tBcdVal &v) { return R7fmRecordDaily::bcd2String(v); };
        QCOMPARE(d.receiptsCount(), quint16(11));
        QCOMPARE(d.receiptsVoidedCount(), quint16(12));
        QCOMPARE(amount(d.totalizers(0)), QStringLiteral("1,01"));
        QCOMPARE(amount(d.totalizers(6)), QStringLiteral("-1,07"));
        QCOMPARE(amount(d.voidedValue()), QStringLiteral("5,00"));
        QCOMPARE(d.changes(), 13u);
        // The first and last totalizer of each group are checked: if a group were read one amount
        // short or long, index 6 or the fields after the group would be off.
        QCOMPARE(amount(d.totalizersFV(0)), invoiceBlock ? QStringLiteral("2,01") : QStringLiteral("0,00"));
        QCOMPARE(amount(d.totalizersFV(6)), invoiceBlock ? QStringLiteral("2,07") : QStringLiteral("0,00"));
        QCOMPARE(d.invoices(), quint16(invoiceBlock ? 14 : 0));
        QCOMPARE(d.invoicesVoidedCount(), quint16(invoiceBlock ? 15 : 0));
        QCOMPARE(amount(d.voidedFVValue()), invoiceBlock ? QStringLiteral("2,08") : QStringLiteral("0,00"));
        QCOMPARE(d.pharmacyQuotes(), quint16(pharmacyBlock ? 16 : 0));
        QCOMPARE(amount(d.totalizersPh(0)), pharmacyBlock ? QStringLiteral("3,01") : QStringLiteral("0,00"));
        QCOMPARE(amount(d.totalizersPh(6)), pharmacyBlock ? QStringLiteral("3,07") : QStringLiteral("0,00"));
        QCOMPARE(amount(d.total()), QStringLiteral("100,00"));
        QCOMPARE(d.lastNonfiscalNo(), 17u);
        QCOMPARE(d.startSale().GetTicks(), quint64(758185200));
        QCOMPARE(d.endSale().GetTicks(), quint64(771769845));
        // These two ticket counts belong to the invoice part and not to the ticket tail: the
        // 402-byte form has them although it has no tail. They account for the last 4 of the 56
        // bytes.
        QCOMPARE(d.ticketsInternational(), quint16(invoiceBlock ? 18 : 0));
        QCOMPARE(d.tickets(), quint16(invoiceBlock ? 19 : 0));
        QCOMPARE(d.emergenciesCount(), 20u);
        QCOMPARE(d.userEventsCount(), 21u);
        QCOMPARE(d.onlineEnevtsCount(), 22u);
        QCOMPARE(d.failedUploads(), 0xFFFFFFFFu);
        // 3 given bytes plus 253 zeros make the full 256; the signature is not trimmed at its
        // first 0x00, since it is binary and not text.
        QCOMPARE(d.sign(), QByteArray::fromHex("010203") + QByteArray(253, '\0'));
        // totalNoPTU returns a pointer, unlike the other amounts. It can be dereferenced in the
        // forms without a tail too, where it points to zero.
        QCOMPARE(amount(*d.totalNoPTU()), ticketTail ? QStringLiteral("4,01") : QStringLiteral("0,00"));
        QCOMPARE(d.ticketsNoPTU(), quint16(ticketTail ? 23 : 0));
        QCOMPARE(d.ticketsNormal(), quint16(ticketTail ? 24 : 0));
        QCOMPARE(d.ticketsReducedWithSurch(), quint16(ticketTail ? 25 : 0));
        QCOMPARE(d.ticketsReducedNoSurch(), quint16(ticketTail ? 26 : 0));
        QCOMPARE(quint32(d.layout()), layout);
        QCOMPARE(d.flags(), flags);
    }

    // Short data: a number not wholly present reads 0, a text keeps the bytes
    // present, digests and the daily signature keep their full size.
    void shortData()
    {
        // The cut at 60 falls inside jsonOffset, which takes bytes 58 to 61. The rate table ends
        // at 53, so vat(6) is still complete.
        QByteArray fiscal = testkit::fmFiscalizationBody(sampleFiscalization()).left(60);
        QBuffer fb(&fiscal);
        fb.open(QIODevice::ReadOnly);
        R7fmRecordFiscalize f;
        // A value from before the read shows that a text with no bytes left is set to empty, not
        // skipped. Without this, reusing a record object would mix old and new data.
        f.setName(QStringLiteral("old"));
        fb >> f;
        QCOMPARE(f.nip(), QStringLiteral("5250001009"));
        QCOMPARE(f.vat(6), quint16(0xFFFF));
        QCOMPARE(f.tlsOffset(), 0u);
        QCOMPARE(f.jsonOffset(), 0u); // 2 of its 4 bytes present
        QCOMPARE(f.checksum(), QString(64, QLatin1Char('0')));
        QCOMPARE(f.name(), QString());

        // 70 bytes are the 64 of the version and the first 6 of the digest. Those 6 give 12 hex
        // digits and the missing 26 bytes give 52 zeros, so the text is 64 digits long as usual.
        QByteArray firmware = testkit::fmFirmwareUpdateBody("9.9", digest32()).left(70);
        QBuffer wb(&firmware);
        wb.open(QIODevice::ReadOnly);
        R7fmRecordFirmwareUpdate w;
        wb >> w;
        QCOMPARE(w.version(), QStringLiteral("9.9"));
        QCOMPARE(w.sha256(), QString::fromLatin1(digest32().left(6).toHex()) + QString(52, QLatin1Char('0')));

        QByteArray text = QByteArray("Wars");
        QBuffer tb(&text);
        tb.open(QIODevice::ReadOnly);
        R7fmRecordString s(R7fm::recDataTransferConfig, 100);
        tb >> s;
        QCOMPARE(s.string(), QStringLiteral("Wars"));

        // emergenciesCount takes bytes 74 to 77, so two of its four bytes are there. Reading 0
        // rather than half a number keeps a wrong count from looking valid; endSale, at 70 to 73,
        // is complete.
        QByteArray daily = testkit::fmDailyBody(sampleDaily(), 0, 0).left(76); // ends inside emergenciesCount
        QBuffer db(&daily);
        db.open(QIODevice::ReadOnly);
        R7fmRecordDaily d(static_cast<R7DeviceDescription::layoutTypes>(0), 0);
        db >> d;
        QCOMPARE(d.receiptsCount(), quint16(11));
        QCOMPARE(d.endSale().GetTicks(), quint64(771769845));
        QCOMPARE(d.emergenciesCount(), 0u);
        QCOMPARE(d.sign(), QByteArray(256, '\0'));

        // A width from edited JSON reads and reserves nothing beyond the data.
        R7fmRecordString huge;
        // fromJson accepts the width as it stands, so the limit has to be applied when reading:
        // the record takes the 3 bytes that exist and must not allocate 2 GB first.
        QVERIFY(huge.fromJson(QJsonObject { { "type", 5 }, { "value", "" }, { "maxlen", 2147483647 } }));
        QByteArray few("abc");
        QBuffer hb(&few);
        hb.open(QIODevice::ReadOnly);
        hb >> huge;
        QCOMPARE(huge.string(), QStringLiteral("abc"));
        R7fmRecordString negative;
        // A negative width counts as nothing to read: the position stays at 0, and the "x" set by
        // fromJson is replaced by an empty text.
        QVERIFY(negative.fromJson(QJsonObject { { "type", 5 }, { "value", "x" }, { "maxlen", -4 } }));
        hb.seek(0);
        hb >> negative;
        QCOMPARE(negative.string(), QString());
        QCOMPARE(hb.pos(), 0);
    }

    // Two things are covered: Polish letters come out right whatever the locale, and a full-width
    // text does not run into the next field.
    void windows1250Texts()
    {
        // Not the host's codec: the test runs under a UTF-8 locale.
        QByteArray body = testkit::fmFiscalizationBody(sampleFiscalization());
        QBuffer buffer(&body);
        buffer.open(QIODevice::ReadOnly);
        R7fmRecordFiscalize f;
        buffer >> f;
        QCOMPARE(f.name(), QString::fromUtf8(pangram));
        QCOMPARE(f.street(), QStringLiteral("Długa"));

        // A name that fills its 256 bytes without 0x00 is taken whole.
        testkit::FmFiscalization full = sampleFiscalization();
        full.name = FmText::raw(QByteArray(256, 'N'));
        QByteArray fullBody = testkit::fmFiscalizationBody(full);
        QBuffer fullBuffer(&fullBody);
        fullBuffer.open(QIODevice::ReadOnly);
        // The same object is read again. The name ends at byte 589 and the postal code starts at
        // 590, so a reader that searched for a 0x00 beyond the field would append "00-950" to the
        // name.
        fullBuffer >> f;
        QCOMPARE(f.name(), QString(256, QLatin1Char('N')));
        QCOMPARE(f.postalCode(), QStringLiteral("00-950"));
    }

    // A second implementation of Windows-1250 agrees with the text decoding.
    void windows1250AgreesWithIconv()
    {
        QByteArray bytes;
        // Codes below 0x20 are left out, among them 0x00, which would end the text early. The five
        // skipped codes have no character in Windows-1250, so two decoders may treat them
        // differently. That leaves 224 - 5 = 219 bytes.
        for (int c = 0x20; c <= 0xFF; ++c) {
            if (c != 0x81 && c != 0x83 && c != 0x88 && c != 0x90 && c != 0x98)
                bytes.append(char(c));
        }
        QProcess iconv;
        iconv.start(QStringLiteral("iconv"), { QStringLiteral("-f"), QStringLiteral("WINDOWS-1250"), QStringLiteral("-t"),
                                                 QStringLiteral("UTF-8") });
        // The iconv program is required: on a machine without it the test fails with this message
        // and is not skipped.
        QVERIFY2(iconv.waitForStarted(), "iconv is not installed");
        iconv.write(bytes);
        // Signals the end of input. iconv reads until then, so without it waitForFinished would
        // run into its time-out.
        iconv.closeWriteChannel();
        QVERIFY(iconv.waitForFinished());
        QCOMPARE(iconv.exitCode(), 0);
        const QString expected = QString::fromUtf8(iconv.readAllStandardOutput());

        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        // The width equals the number of bytes, 219, so the reader meets neither a terminator nor
        // missing data.
        R7fmRecordString s(R7fm::recUpdateSource, bytes.size());
        buffer >> s;
        QCOMPARE(s.string(), expected);
    }

    void dumps_data()
    {
        // Expected dumps are spelled out in full, including padding and the lack of a line break
        // after the END line, because the comparison is for equality of the whole text.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");

        QTest::newRow("clear RAM, hand-made") << "clearram" << QByteArray::fromHex("00010002")
                                              << ">>BEGIN R7fmRecordClearRam\n"
                                                 "  Fiscal   : 0x1\n"
                                                 "  App      : 0x2\n"
                                                 "<<END R7fmRecordClearRam";
        // The header carries the name for record type 16 in brackets, taken from the type and not
        // from the content. The text is 13 bytes long and 7 zeros fill it up to 20.
        QTest::newRow("string opens with the type's name")
            << "string:16:20" << QByteArray("2024-01-01 OK") + QByteArray(7, '\0')
            << ">>BEGIN R7fmRecordString (Przegląd techniczny)\n"
               "  Value : 2024-01-01 OK\n"
               "<<END R7fmRecordString";
        // Both times appear as stored, in UTC: 771769845 is shown as 12:30:45. The daily report
        // below shows the same moment in local time, so the two dumps must not share one
        // formatting routine without that distinction.
        QTest::newRow("date change, stored times")
            << "datechange" << testkit::fmDateChangeBody(771769845, 758185200)
            << ">>BEGIN R7fmRecordDateChange\n"
               "  Before   : 2024-06-15 12:30:45\n"
               "  After    : 2024-01-10 07:00:00\n"
               "<<END R7fmRecordDateChange";
        // Shows the three ways a rate is printed: 0x0800 as "8,00", and 0 as a real rate of
        // "0,00", not to be confused with the two marks "ZW." and "N.A.".
        QTest::newRow("PTU") << "ptu" << testkit::fmPtuBody({ 0x2300, 0x0800, 0x0500, 0, 0xEEEE, 0xFFFF, 0xFFFF })
                             << ">>BEGIN R7fmRecordPTU\n"
                                "  PTU A       : 23,00\n"
                                "  PTU B       : 8,00\n"
                                "  PTU C       : 5,00\n"
                                "  PTU D       : 0,00\n"
                                "  PTU E       : ZW.\n"
                                "  PTU F       : N.A.\n"
                                "  PTU G       : N.A.\n"
                                "<<END R7fmRecordPTU";
        // The dump order is not the stored order: work mode comes before the bill counter here,
        // although the counter is stored first. Offsets are printed as hex without leading zeros.
        QTest::newRow("fiscalisation") << "fiscalize" << testkit::fmFiscalizationBody(sampleFiscalization())
                                       << QString::fromUtf8(">>BEGIN R7fmRecordFiscalize\n"
                                                            "  Work mode   : 2\n"
                                                            "  Currency    : PLN\n"
                                                            "  Bill counter: 1\n"
                                                            "  NIP         : 5250001009\n"
                                                            "  Serial no   : ABC12345678\n"
                                                            "  Inventory   : INV-0001\n"
                                                            "  Checksum    : a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf\n"
                                                            "  Postal code : 00-950\n"
                                                            "  Post        : Warszawa 1\n"
                                                            "  City        : Warszawa\n"
                                                            "  Street      : Długa\n"
                                                            "  Number      : 12a\n"
                                                            "  Room        : 3\n"
                                                            "  Name        : Zażółć gęślą jaźń\n"
                                                            "  CPD URL     : https://cpd.example.invalid\n"
                                                            "  Update URL  : https://update.example.invalid/fw\n"
                                                            "  TLS Offset  : 0x0\n"
                                                            "  JSON Offset : 0x325\n"
                                                            "  PTU A       : 23,00\n"
                                                            "  PTU B       : 8,00\n"
                                                            "  PTU C       : 5,00\n"
                                                            "  PTU D       : 0,00\n"
                                                            "  PTU E       : ZW.\n"
                                                            "  PTU F       : N.A.\n"
                                                            "  PTU G       : N.A.\n"
                                                            "<<END R7fmRecordFiscalize");
        // The sale times are one hour ahead of UTC in January and two in June, so the run needs a
        // local time zone with those offsets. The counts 23 and 24 of the sample have no line of
        // their own. The signature of 256 bytes gives 344 Base64 characters: "AQID" for 01 02 03,
        // then 338 times "A" for the zeros, then "==".
        QTest::newRow("daily, local sale times") << "daily:1:0x1000000" << testkit::fmDailyBody(sampleDaily(), 1, 0x1000000)
                                                 << ">>BEGIN R7fmRecordDaily\n"
                                                    "  Receipts        : 11\n"
                                                    "  Receipts voided : 12\n"
                                                    "  Invoices        : 14\n"
                                                    "  Invoices voided : 15\n"
                                                    "  Pharmacy quotes : 16\n"
                                                    "  Last nonfiscal  : 17\n"
                                                    "  Emergencies     : 20\n"
                                                    "  User events     : 21\n"
                                                    "  Online events   : 22\n"
                                                    "  Failed uploads  : 4294967295\n"
                                                    "  DB changes      : 13\n"
                                                    "  Tickets         : 19\n"
                                                    "  Tickets intern. : 18\n"
                                                    "  Tick.red.no sur.: 26\n"
                                                    "  Tick.red.w.sur. : 25\n"
                                                    "  Total no PTU    : 4,01\n"
                                                    "  Start sale      : 2024-01-10 08:00:00\n"
                                                    "  End sale        : 2024-06-15 14:30:45\n"
                                                    "  Voided value    : 5,00\n"
                                                    "  Voided FV value : 2,08\n"
                                                    "  Total value     : 100,00\n"
                                                    "  Totalizer A     : 1,01\n"
                                                    "  Totalizer B     : 1,02\n"
                                                    "  Totalizer C     : 1,03\n"
                                                    "  Totalizer D     : 1,04\n"
                                                    "  Totalizer E     : 1,05\n"
                                                    "  Totalizer F     : 1,06\n"
                                                    "  Totalizer G     : -1,07\n"
                                                    "  Totalizer FVA   : 2,01\n"
                                                    "  Totalizer FVB   : 2,02\n"
                                                    "  Totalizer FVC   : 2,03\n"
                                                    "  Totalizer FVD   : 2,04\n"
                                                    "  Totalizer FVE   : 2,05\n"
                                                    "  Totalizer FVF   : 2,06\n"
                                                    "  Totalizer FVG   : 2,07\n"
                                                    "  Totalizer PHA   : 3,01\n"
                                                    "  Totalizer PHB   : 3,02\n"
                                                    "  Totalizer PHC   : 3,03\n"
                                                    "  Totalizer PHD   : 3,04\n"
                                                    "  Totalizer PHE   : 3,05\n"
                                                    "  Totalizer PHF   : 3,06\n"
                                                    "  Totalizer PHG   : 3,07\n"
                                                    "  Sign (B64)     : AQID"
                                                  + QString(338, QLatin1Char('A')) + "==\n"
                                                    "<<END R7fmRecordDaily";
    }
    void dumps()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QBuffer buffer(&body);
        buffer.open(QIODevice::ReadOnly);
        QString dumpText;
        // Passing a third argument makes readKind hand back the dump of the record it has just
        // read.
        QVERIFY(readKind(kind, buffer, &dumpText));
        QCOMPARE(dumpText, text);
    }

    // JSON written by a record reads back into a fresh one unchanged, with the
    // stored value types: decimal strings for causes and times, signed 32-bit
    // integers for offsets and counters.
    void jsonRoundTrip_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QJsonObject>("expected");
        using namespace testkit;
        // The "class" value identifies the record class in saved JSON. Being literal here, it
        // fails the test if it changes, which would otherwise cut the link to JSON already
        // written.
        QTest::newRow("string") << "string:13:140" << fmStringBody("źródło", 140)
                                << QJsonObject { { "class", "ced549c3" }, { "type", 13 }, { "maxlen", 140 } };
        QTest::newRow("service") << "service" << fmByteBody(0) << QJsonObject { { "class", "205250d6" } };
        QTest::newRow("read-only") << "readonly" << fmByteBody(3) << QJsonObject { { "class", "8dd32769" } };
        QTest::newRow("update failed") << "updatefailed" << fmUpdateFailedBody(7)
                                       << QJsonObject { { "class", "a96aedda" }, { "cause", "7" } };
        QTest::newRow("clear RAM") << "clearram" << fmClearRamBody(1, 2) << QJsonObject { { "class", "970a28b8" } };
        // 0x80000000 is the first value that turns negative as a signed 32-bit number. It is
        // written as -2147483647 - 1 because 2147483648 does not fit into an int and the literal
        // would get a wider type.
        QTest::newRow("memory change") << "protmem" << fmProtMemChangeBody(3, 0x80000000)
                                       << QJsonObject { { "class", "434e51b8" }, { "docnum", -2147483647 - 1 } };
        QTest::newRow("key replace") << "keyreplace" << fmKeyReplaceBody(805, 1)
                                     << QJsonObject { { "class", "8434839e" }, { "offset", 805 } };
        QTest::newRow("date change") << "datechange" << fmDateChangeBody(0, 86400)
                                     << QJsonObject { { "class", "49d72f7c" }, { "before", "0" }, { "after", "86400" } };
        QTest::newRow("firmware") << "firmware" << fmFirmwareUpdateBody("v2", digest32())
                                  << QJsonObject { { "class", "2dc553e9" } };
        QTest::newRow("address") << "address" << fmAddressBody({ "1", "2", "3", "4", "5", "6" })
                                 << QJsonObject { { "class", "b79d2a37" } };
        QTest::newRow("PTU") << "ptu" << fmPtuBody({ 0x2300, 0, 0, 0, 0, 0, 0xEEEE })
                             << QJsonObject { { "class", "b4b29d80" } };
        // A copy of the sample with the largest TLS offset, which must come out as -1 in JSON and
        // be read back to the same stored value.
        testkit::FmFiscalization far = sampleFiscalization();
        far.tlsOffset = 0xFFFFFFFF;
        QTest::newRow("fiscalisation") << "fiscalize" << fmFiscalizationBody(far)
                                       << QJsonObject { { "class", "2634a730" }, { "tls_offset", -1 }, { "mode", 2 },
                                              { "counter_mode", 1 }, { "json_offset", 805 }, { "chksum", QString::fromLatin1(digest32().toHex()) } };
        // Flags are a decimal string, 0x1000000 being 16777216, while the layout is a plain
        // number. Amounts appear twice, as raw digits and, with the suffix _s, as readable text.
        // Note the names: tickets_reduced holds ticketsReducedNoSurch (26) and
        // tickets_reduced_refund holds ticketsReducedWithSurch (25).
        QTest::newRow("daily 460") << "daily:1:0x1000000" << fmDailyBody(sampleDaily(), 1, 0x1000000)
                                   << QJsonObject { { "class", "63bb5019" }, { "layout", 1 }, { "flags", "16777216" },
                                          { "start_sale", "758185200" }, { "tickets_reduced", 26 },
                                          { "tickets_reduced_refund", 25 }, { "total_noptu_value", "000000000401" },
                                          { "total_noptu_value_s", "4,01" }, { "voided_receipts_value_s", "5,00" } };
    }
    void jsonRoundTrip()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, body);
        QFETCH(QJsonObject, expected);

        QBuffer buffer(&body);
        buffer.open(QIODevice::ReadOnly);
        const auto record = readKind(kind, buffer);
        const QJsonObject json = record->toJson();
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QCOMPARE(json.value(it.key()), it.value());

        // A fresh object of the same class, made from nothing of the source.
        QByteArray nothing;
        QBuffer empty(&nothing);
        empty.open(QIODevice::ReadOnly);
        // A daily report starts with layout 0 and no flags, so both have to come from the JSON; if
        // fromJson ignored them, the second toJson would differ. Other kinds keep their string,
        // which still names the class to build.
        const auto fresh = readKind(kind.section(QLatin1Char(':'), 0, 0) == QLatin1String("daily")
                ? QStringLiteral("daily:0:0")
                : kind,
            empty);
        QVERIFY(fresh->fromJson(json));
        // Comparing the whole object covers the keys not listed in the rows as well, since any
        // field that fromJson drops falls back to its empty value.
        QCOMPARE(fresh->toJson(), json);
        QCOMPARE(fresh->type(), record->type());
    }

    void fromJsonRequiredKeys_data()
    {
        // Rows pair a JSON object with the expected verdict. A missing key is refused, while a key
        // with a value of the wrong type may still be accepted.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("base without type") << "service" << QJsonObject { { "value", 1 } } << false;
        QTest::newRow("service, key missing") << "service" << QJsonObject { { "type", 10 } } << false;
        QTest::newRow("string, maxlen missing") << "string:5:3" << QJsonObject { { "type", 5 }, { "value", "x" } } << false;
        QTest::newRow("address, room missing")
            << "address"
            << QJsonObject { { "type", 7 }, { "postal_code", "" }, { "city", "" }, { "street", "" }, { "number", "" }, { "post", "" } }
            << false;
        QTest::newRow("key replace, key_value missing") << "keyreplace" << QJsonObject { { "type", 15 }, { "offset", 1 }, { "cert_type", 1 } } << false;
        QTest::newRow("PTU not an array") << "ptu" << QJsonObject { { "type", 3 }, { "ptu", "2300" } } << false;
        QTest::newRow("fiscalisation without ptu")
            << "fiscalize" << QJsonObject { { "type", 1 }, { "nip", "1" }, { "mode", 1 }, { "name", "n" } } << false;
        // The fiscalisation needs no more than type and ptu, and an empty array will do. The row
        // before it has more fields but lacks ptu and is refused.
        QTest::newRow("fiscalisation, type and ptu only") << "fiscalize" << QJsonObject { { "type", 1 }, { "ptu", QJsonArray() } } << true;
        QTest::newRow("daily without end_sale") << "daily:0:0" << QJsonObject { { "type", 0 }, { "start_sale", "1" } } << false;
        // type, start_sale and end_sale are enough for a daily report; the counters and amounts
        // may be absent.
        QTest::newRow("daily, three keys") << "daily:0:0" << QJsonObject { { "type", 0 }, { "start_sale", "1" }, { "end_sale", "2" } } << true;
        // Presence is what counts for this record: the string "7" and the boolean true are
        // accepted but not converted, so both causes read 0.
        QTest::newRow("wrong value types read as zero")
            << "clearram" << QJsonObject { { "type", "x" }, { "app_cause", "7" }, { "fiscal_cause", true } } << true;
    }
    void fromJsonRequiredKeys()
    {
        QFETCH(QString, kind);
        QFETCH(QJsonObject, json);
        QFETCH(bool, accepted);
        QByteArray nothing;
        QBuffer empty(&nothing);
        empty.open(QIODevice::ReadOnly);
        const auto record = readKind(kind, empty);
        QCOMPARE(record->fromJson(json), accepted);
        if (kind == QLatin1String("clearram")) {
            QCOMPARE(record->type(), R7fm::recNone); // a "type" that is not a number reads 255
            // The cast is valid because the kind "clearram" makes readKind build this class.
            const auto clear = std::static_pointer_cast<R7fmRecordClearRam>(record);
            QCOMPARE(clear->appCause(), 0);
            QCOMPARE(clear->fiscalCause(), 0);
        }
    }

    // A false result does not mean an untouched record: fields read before the rate table is
    // examined keep their new values, and the old rates stay. Callers that need all or nothing
    // have to read into a spare object.
    void fiscalisationFailsAfterSettingFields()
    {
        R7fmRecordFiscalize f;
        f.setVat(0, 0x2300);
        QVERIFY(!f.fromJson(QJsonObject { { "type", 1 }, { "ptu", "x" }, { "nip", "123" }, { "tls_offset", -1 } }));
        QCOMPARE(f.nip(), QStringLiteral("123"));
        QCOMPARE(f.tlsOffset(), 0xFFFFFFFFu);
        QCOMPARE(f.vat(0), quint16(0x2300));
    }

    void ptuTables()
    {
        R7fmRecordPTU ptu;
        // Fills the table with 0x1111, 0x2222 up to 0x7777, so each entry that fromJson leaves
        // alone can be told by its value.
        for (int i = 0; i < 7; ++i)
            ptu.setVat(i, quint16(0x1111 * (i + 1)));
        // Reading stops at "zz", the first entry that is not hex: entry 3 keeps 0x4444 although a
        // valid "0" follows. The result is still true, and entries beyond the end of the array
        // also stay as they were.
        QVERIFY(ptu.fromJson(QJsonObject { { "type", 3 }, { "ptu", QJsonArray { "2300", "800", "zz", "0" } } }));
        QCOMPARE(ptu.vat(0), quint16(0x2300));
        QCOMPARE(ptu.vat(1), quint16(0x0800));
        QCOMPARE(ptu.vat(2), quint16(0x3333));
        QCOMPARE(ptu.vat(3), quint16(0x4444));
        QCOMPARE(ptu.vat(6), quint16(0x7777));
        QVERIFY(!ptu.fromJson(QJsonObject { { "type", 3 }, { "ptu", QJsonObject() } }));

        const unsigned short codes[7] = { 0x0500, 0, 0xEEEE, 0xFFFF, 0x2300, 0x0001, 0x1000 };
        // The array already has an element, which shows that serializePTUTable appends to what it
        // is given and does not clear it first.
        QJsonArray out { "kept" };
        R7fmRecordPTU::serializePTUTable(codes, 7, out);
        QCOMPARE(out, (QJsonArray { "kept", "500", "0", "eeee", "ffff", "2300", "1", "1000" }));
    }

    void dailyAmountsFromJson()
    {
        tBcdVal seven = bcd("000000000007");
        // Digits fill the amount from the left: "0100" sets the first two bytes to 01 00 and
        // leaves the other four, so the old 07 at the end survives. A short string is thus not a
        // small amount; twelve digits are needed to replace it all.
        R7fmRecordDaily::array2bcd(QStringLiteral("0100"), &seven);
        QCOMPARE(bytesOf(seven), QByteArray::fromHex("010000000007"));
        // Characters that are not digits are passed over, so "zz12-34" acts like "1234" and sets
        // the first two bytes to 12 34.
        R7fmRecordDaily::array2bcd(QStringLiteral("zz12-34"), &seven);
        QCOMPARE(bytesOf(seven), QByteArray::fromHex("123400000007"));

        R7fmRecordDaily d(static_cast<R7DeviceDescription::layoutTypes>(0), 0);
        // Set beforehand to tell an absent key from a present one: the total has no key in the
        // JSON and must stay, while totalizer 0 must be replaced.
        d.setTotal(bcd("000000001000"));
        d.setTotalizers(0, bcd("000000000100"));
        QJsonArray letters;
        // Nine entries for seven places: the two extra ones have to be ignored and not written
        // past the table. Each string has twelve digits, ten zeros and a number from 10 to 18.
        for (int i = 0; i < 9; ++i)
            letters.append(QJsonObject { { "total_receipts", QStringLiteral("0000000000%1").arg(i + 10) } });
        // "x" is not a number, so end_sale reads as 0 and the call still succeeds. The layout 7 is
        // taken over without complaint and written out again.
        QVERIFY(d.fromJson(QJsonObject { { "type", 0 }, { "start_sale", "5" }, { "end_sale", "x" },
            { "totalizers", letters }, { "flags", "16777216" }, { "layout", 7 } }));
        QCOMPARE(bcd2hex(d.total()), QStringLiteral("000000001000")); // absent key: unchanged
        for (int i = 0; i < 7; ++i)
            QCOMPARE(R7fmRecordDaily::bcd2Array(d.totalizers(i)), QStringLiteral("0000000000%1").arg(i + 10));
        QCOMPARE(d.flags(), 0x1000000ull);
        QCOMPARE(quint32(d.layout()), 7u);
        QCOMPARE(d.startSale().GetTicks(), quint64(5));
        QCOMPARE(d.endSale().GetTicks(), quint64(0));
        QCOMPARE(d.toJson().value("flags"), QJsonValue("16777216"));
        QCOMPARE(d.toJson().value("layout"), QJsonValue(7));
    }

    void copiesAndRecordTypes()
    {
        R7fmRecordDaily source(static_cast<R7DeviceDescription::layoutTypes>(1), 0x3d000);
        // 249856 is 0x3d000, the flags given to the constructor. Type 99 is accepted as it stands,
        // which gives the source a type that a daily report does not have by default.
        source.fromJson(QJsonObject { { "type", 99 }, { "start_sale", "1" }, { "end_sale", "2" }, { "layout", 1 }, { "flags", "249856" } });
        source.setReceiptsCount(5);
        source.setTotal(bcd("000000012345"));
        QCOMPARE(int(source.type()), 99);

        R7fmRecordDaily copy(source);
        QCOMPARE(int(copy.type()), 99);
        R7fmRecordDaily target(static_cast<R7DeviceDescription::layoutTypes>(0), 0);
        // Assignment copies the contents, layout and flags included, but the target keeps its own
        // type. The copy constructor above takes the type along, so replacing one by the other
        // changes what type() returns.
        target = source;
        QCOMPARE(target.type(), R7fm::recDaily);
        QCOMPARE(target.receiptsCount(), quint16(5));
        QCOMPARE(target.flags(), 0x3d000ull);
        QCOMPARE(R7fmRecordDaily::bcd2String(target.total()), QStringLiteral("123,45"));

        R7fmRecordFiscalize f;
        // The same rule for the fiscalisation, with 40 as the odd type: assigned objects stay
        // recFiscalize, copy-constructed ones become 40.
        f.fromJson(QJsonObject { { "type", 40 }, { "ptu", QJsonArray { "2300" } }, { "nip", "9" } });
        R7fmRecordFiscalize fTarget;
        fTarget = f;
        QCOMPARE(fTarget.type(), R7fm::recFiscalize);
        QCOMPARE(fTarget.nip(), QStringLiteral("9"));
        QCOMPARE(fTarget.vat(0), quint16(0x2300));
        QCOMPARE(int(R7fmRecordFiscalize(f).type()), 40);

        R7fmRecordPTU p;
        // The rate record follows the rule too. The one-element array sets entry 0 and is accepted
        // though the table has seven places.
        p.fromJson(QJsonObject { { "type", 41 }, { "ptu", QJsonArray { "800" } } });
        R7fmRecordPTU pTarget;
        pTarget = p;
        QCOMPARE(pTarget.type(), R7fm::recPTU);
        QCOMPARE(pTarget.vat(0), quint16(0x0800));
        QCOMPARE(int(R7fmRecordPTU(p).type()), 41);
    }

    // Times from edited JSON are 64-bit; the largest one must not stall (the
    // test's CTest time-out catches a breakup that loops per year).
    void hugeTimesReturnAtOnce()
    {
        R7fmRecordDateChange change;
        // The largest 64-bit value, far beyond the 32 bits of a stored time. It has to survive as
        // a decimal string, since a JSON number is a double and would lose its last digits.
        QVERIFY(change.fromJson(QJsonObject { { "type", 14 }, { "before", "18446744073709551615" }, { "after", "1" } }));
        QCOMPARE(change.before().GetTicks(), std::numeric_limits<quint64>::max());
        QCOMPARE(change.toJson().value("before"), QJsonValue("18446744073709551615"));
        R7fmRecordDaily daily(static_cast<R7DeviceDescription::layoutTypes>(0), 0);
        QVERIFY(daily.fromJson(QJsonObject { { "type", 0 }, { "start_sale", "18446744073709551615" },
            { "end_sale", "18446744073709551615" } }));
        // Dumping is what splits the seconds into a date. The content for such a time is left
        // open; it just has to return some text, for the local time of the daily report and the
        // UTC time of the date change.
        QVERIFY(!dump(daily).isEmpty());
        QVERIFY(!dump(change).isEmpty());
    }

private:
    // Gives all twelve digits without a comma, so comparisons see the leading zeros that
    // bcd2String would drop.
    static QString bcd2hex(const tBcdVal &v) { return R7fmRecordDaily::bcd2Array(v); }
};

// Uses a QCoreApplication, which is enough for QProcess and lets the test run without a display.
QTEST_GUILESS_MAIN(RecordsTest)
#include "tst_r7fmrecords.moc"
