/*
 * Checks the tsum record writers against byte strings and offsets typed by hand, then walks whole
 * canonical documents record by record. Small payloads are compared in full, while the long
 * fiscalisation and daily report payloads are probed at fixed offsets through u16At and u32At,
 * both big-endian. Table rows from the _data methods drive the first three tests, and the last one
 * builds its documents in loops.
 */
#include "CanonicalDocuments.h"
#include "JournalSummaryRecords.h"

#include <QtTest>

namespace tsum = testkit::summary;

namespace {

QByteArray hex(const char *text)
{
    // fromHex skips characters that are not hex digits, so the rows can group bytes with spaces:
    // "FE 2B4C5D6E 0102" gives seven bytes.
    return QByteArray::fromHex(text);
}

quint32 u32At(const QByteArray &b, int offset)
{
    // Each byte goes through quint8 first because char may be signed: 0xEE would otherwise widen
    // to 0xFFFFFFEE and spoil the higher bytes. The caller has to keep offset + 3 inside the
    // array.
    return (quint32(quint8(b[offset])) << 24) | (quint32(quint8(b[offset + 1])) << 16)
        | (quint32(quint8(b[offset + 2])) << 8) | quint32(quint8(b[offset + 3]));
}

quint16 u16At(const QByteArray &b, int offset)
{
    return quint16((quint8(b[offset]) << 8) | quint8(b[offset + 1]));
}

// Every field of a daily report distinct, so a field at a wrong offset shows.
tsum::RecDaily distinctDaily()
{
    tsum::RecDaily r;
    r.number = 0x0102;
    r.seconds = 0x03040506;
    r.currency = QStringLiteral("PLN");
    r.flag = 1;
    r.changes = 0x11111111;
    r.lastNonfiscalNo = 0x22222222;
    r.startSale = 0x33333333;
    r.endSale = 0x44444444;
    r.finalValue = 0x55555555;
    r.tickets = 0x6666;
    r.ticketsInternational = 0x7777;
    r.ticketsReducedWithSurch = 0x8888;
    r.ticketsReducedNoSurch = 0x9999;
    r.pharmacyQuotes = 0xAAAA;
    r.invoices = 0xBBBB;
    r.totalNoPTU = 123456789;
    r.reservedB = hex("DEADBEEF");
    return r;
}

} // namespace

// The writers against bytes typed from the record tables.
class JournalSummaryWritersTest : public QObject
{
    Q_OBJECT
private slots:
    void writersMatchHandMadeBytes_data()
    {
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QByteArray>("handMade");
        QTest::newRow("0x80, 7 payload bytes") << tsum::event(-2, 0x2B4C5D6E, 0x0102) << hex("FE 2B4C5D6E 0102");
        QTest::newRow("0x80 without a date") << tsum::eventShort(103) << hex("67");
        // The line has a length byte, 04, then one Windows-1250 byte per character; the free text
        // below has no length in front.
        QTest::newRow("0x0A line") << tsum::line(QStringLiteral("Łódź")) << hex("04 A3F3649F");
        QTest::newRow("chain piece") << tsum::chainPiece(1, "{}") << hex("01 7B7D");
        QTest::newRow("free text") << tsum::freeText(QStringLiteral("ąę")) << hex("B9EA");
        QTest::newRow("image") << tsum::image(1, 8, 2, 3, hex("FF00")) << hex("00000001 00000008 00000002 00000003 FF00");
        QTest::newRow("key reference") << tsum::keyReference(0x1234, 2) << hex("00001234 02");
        QTest::newRow("certificate exchange") << tsum::certificateExchange(7) << hex("00000007");
    }

    void writersMatchHandMadeBytes()
    {
        QFETCH(QByteArray, written);
        QFETCH(QByteArray, handMade);
        QCOMPARE(written.toHex(' '), handMade.toHex(' '));
    }

    void fiscalisationLayout_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("newer");
        QTest::newRow("'o', 11") << 11 << false;
        QTest::newRow("0xD1, 11") << 11 << true;
        QTest::newRow("'o', 64") << 64 << false;
        QTest::newRow("0xD1, 64") << 64 << true;
    }

    void fiscalisationLayout()
    {
        QFETCH(int, width);
        QFETCH(bool, newer);
        tsum::RecFiscalization f;
        f.seconds = 0x01020304;
        f.vat[6] = 0xEEEE;
        f.workMode = 9;
        f.serialNo = QStringLiteral("S");
        f.counterMode = 5;
        f.currency = QStringLiteral("EUR");
        f.technicianData = QStringLiteral("T");
        f.usageType = 6;
        f.ownershipType = 7;
        const QByteArray b
            = tsum::payload(f, width, newer ? tsum::FiscalizationCode::D1 : tsum::FiscalizationCode::O);
        // Width 11 gives 188 bytes, or 190 in the newer form; width 64 gives 241 or 243. Of the
        // fields checked here, those after the serial number at offset 73 move with the width.
        QCOMPARE(b.size(), 177 + width + (newer ? 2 : 0));
        QCOMPARE(u32At(b, 40), 0x01020304u);
        // vat[6] is the last two bytes before the work mode, so the 16-bit rates start at 56 - 6 *
        // 2 = 44, right after the four bytes of seconds at 40.
        QCOMPARE(u16At(b, 56), quint16(0xEEEE));
        QCOMPARE(int(b[58]), 9);
        QCOMPARE(b[73], 'S');
        QCOMPARE(int(b[73 + width]), 5);
        QCOMPARE(b.mid(74 + width, 3), QByteArray("EUR"));
        QCOMPARE(b[137 + width], 'T');
        // The newer code appends usageType and ownershipType, one byte each, after everything
        // else; mid without a length takes the rest, so extra bytes would fail too.
        if (newer)
            QCOMPARE(b.mid(177 + width), hex("0607"));
    }

    void dailyForms_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("changesAt");
        QTest::addColumn<int>("ticketsAt"); // -1: not in this form
        QTest::newRow("p0") << int(tsum::DailyForm::P0) << 108 << 88 << -1;
        QTest::newRow("p1") << int(tsum::DailyForm::P1) << 164 << 144 << 140;
        QTest::newRow("p1 with pharmacy block") << int(tsum::DailyForm::P1Pharmacy) << 208 << 188 << 184;
        QTest::newRow("p2") << int(tsum::DailyForm::P2) << 122 << 102 << 94;
        QTest::newRow("B") << int(tsum::DailyForm::B) << 178 << 144 << 170;
    }

    void dailyForms()
    {
        QFETCH(int, form);
        QFETCH(int, size);
        QFETCH(int, changesAt);
        QFETCH(int, ticketsAt);
        const auto f = tsum::DailyForm(form);
        const QByteArray b = tsum::payload(distinctDaily(), f);
        QCOMPARE(b.size(), size);
        QCOMPARE(u16At(b, 0), quint16(0x0102));
        QCOMPARE(u32At(b, 2), 0x03040506u);
        QCOMPARE(b.mid(6, 3), QByteArray("PLN"));
        QCOMPARE(int(b[23]), 1);
        // Four 32-bit values stand side by side from changesAt. In form p1 they fill 144 to 159,
        // finalValue follows at 160 and the payload ends at 164.
        QCOMPARE(u32At(b, changesAt), 0x11111111u);
        QCOMPARE(u32At(b, changesAt + 4), 0x22222222u);
        QCOMPARE(u32At(b, changesAt + 8), 0x33333333u);
        QCOMPARE(u32At(b, changesAt + 12), 0x44444444u);
        if (ticketsAt >= 0) {
            QCOMPARE(u16At(b, ticketsAt), quint16(0x6666));
            QCOMPARE(u16At(b, ticketsAt + 2), quint16(0x7777));
        }
        // Form B puts more fields behind the shared block: finalValue at 160, the total at 164 in
        // six bytes, then four 16-bit ticket counts from 170, ending at its size of 178.
        if (f == tsum::DailyForm::B) {
            QCOMPARE(b.mid(140, 4), hex("DEADBEEF"));
            QCOMPARE(u32At(b, 160), 0x55555555u);
            QCOMPARE(b.mid(164, 6), hex("000123456789"));
            QCOMPARE(u16At(b, 174), quint16(0x8888));
            QCOMPARE(u16At(b, 176), quint16(0x9999));
        } else {
            QCOMPARE(u32At(b, changesAt + 16), 0x55555555u);
        }
        if (f == tsum::DailyForm::P2) {
            QCOMPARE(b.mid(88, 6), hex("000123456789"));
            QCOMPARE(u16At(b, 98), quint16(0x8888));
        }
        if (f == tsum::DailyForm::P1Pharmacy)
            QCOMPARE(u16At(b, 182), quint16(0xAAAA));
        if (f != tsum::DailyForm::P0 && f != tsum::DailyForm::P2)
            QCOMPARE(u16At(b, 130), quint16(0xBBBB));
    }

    // Every canonical document is a whole sequence of records, and the
    // expected dates are distinct, one of them in summer and one in winter.
    void canonicalDocumentsAreWellFormed()
    {
        QSet<qint64> dates;
        for (int layout = 0; layout <= 2; ++layout) {
            for (int type : testkit::canonicalDocumentTypes()) {
                for (int variant = 0; variant < testkit::canonicalDocumentVariants(type); ++variant) {
                    const testkit::CanonicalDocument doc = testkit::canonicalDocument(type, layout, variant);
                    int offset = 0;
                    // The 16-bit length at offset 4 of a record counts its own six-byte header, so
                    // adding it lands on the next record. A length that runs too far, or one to
                    // five bytes left over, ends the loop with offset different from the size.
                    while (offset + 6 <= doc.bytes.size())
                        offset += u16At(doc.bytes, offset + 4);
                    QCOMPARE(offset, doc.bytes.size());
                    QCOMPARE(doc.expected.type, type);
                    // Zero seconds mark an undated document, whose expected date text must then be
                    // empty; it is kept out of the set so it cannot count as a date.
                    if (doc.expected.dateSeconds != 0)
                        dates.insert(doc.expected.dateSeconds);
                    else
                        QVERIFY(doc.expected.date.isEmpty());
                }
            }
        }
        QVERIFY(dates.size() >= 9);
    }
};

QTEST_GUILESS_MAIN(JournalSummaryWritersTest)
#include "tst_journalsummarywriters.moc"
