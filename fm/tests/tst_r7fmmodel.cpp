/*
 * Checks the fiscal memory model as it is built from its four binary inputs: record index, record
 * data, certificates and the JSON device description. The constructor reads the description, looks
 * the device up in the catalogue if one is given, and decodes one record per index entry where the
 * type has a body. The tests follow that path through good, cut and unreachable data, watching the
 * validity flag, the error text and the log separately, because they do not change together. The
 * rest covers copying, the searches by entry type and the lookup of the fiscalization record.
 */
#include "R7DeviceDescriptionCatalog.h"
#include "R7fm.h"

#include "Files.h"
#include "FmFiles.h"
#include "LogCapture.h"
#include "RecordTestUtil.h"
#include "StderrCapture.h"

#include <QtTest>

using namespace testkit;

namespace {

QByteArray ecr(const QString &mapId)
{
    FmEcrData d;
    // The spaces and the tab are there on purpose, since the getters differ in which of them they
    // remove.
    d.uniqueNumber = QStringLiteral("ABC 1234\t5678 ");
    d.mapId = mapId;
    d.fmChksum = QStringLiteral("  cafe  ");
    d.factoryNumber = QStringLiteral(" F1 ");
    return fmEcrData(d);
}

// Types 1, 0, 0, 4 at positions 0 to 3.
R7fm searchModel()
{
    FmBuilder b(0, 0, 0);
    // The fiscalization comes first and the type 4 event last, so searches can be tried against
    // both ends with two daily reports between them.
    b.fiscalization(100, FmFiscalization()).daily(200, 1, FmDaily()).daily(300, 2, FmDaily()).event(400, 4, fmByteBody(1));
    return R7fm(b.recIdx(), b.recData(), b.certDat(), b.ecrData(), nullptr);
}

} // namespace

class ModelTest : public QObject
{
    Q_OBJECT

    R7DeviceDescriptionCatalog m_catalog;

private slots:
    // Hand-made index bytes.
    void indexEntries()
    {
        // An entry has 11 bytes, high byte first: date (4), number (2), address (4) and type (1).
        // The first one reads as date 60, number 1, address 0, type 0; the second has its type, 3,
        // in the last byte.
        const QByteArray recidx = QByteArray::fromHex("0000003C000100000000" "00" "FFFFFFFFFFFF8000000003");
        // The 400 zero bytes are enough for the 346-byte daily body that device 0 uses, so the
        // first entry decodes and only the second fails.
        R7fm fm(recidx, QByteArray(400, '\0'), QByteArray(), ecr("0"), &m_catalog);
        QCOMPARE(fm.fmRecordsCount(), 2);
        QCOMPARE(fm[0].date.GetTicks(), quint64(60));
        // The time stamp formats without a zone shift, so 60 seconds give 00:01.
        QCOMPARE(fm[0].date.FormatISODate() + QLatin1Char(' ') + fm[0].date.FormatISOTime(),
            QStringLiteral("2000-01-01 00:01:00"));
        QCOMPARE(fm[0].number, quint16(1));
        QCOMPARE(fm[0].address, 0u);
        QCOMPARE(fm[0].type, R7fm::recDaily);
        QVERIFY(std::dynamic_pointer_cast<R7fmRecordDaily>(fm[0].record));
        // A date of FF FF FF FF is 4294967295 seconds after 2000, not a negative time.
        QCOMPARE(fm[1].date.GetTicks(), quint64(4294967295u));
        QCOMPARE(fm[1].number, quint16(0xFFFF));
        QCOMPARE(fm[1].address, 0x80000000u);
        QCOMPARE(fm[1].type, R7fm::recPTU);
        QVERIFY(!fm[1].record); // the address lies past the data
        QVERIFY(!fm.isValid());
        // An entry is where a time stamp is expected.
        const datePresented &asDate = fm[0];
        QCOMPARE(asDate.GetTicks(), quint64(60));
    }

    // This replaces the older rule that a trailing partial entry becomes a daily
    // report at address 0: a cut index loses only the partial entry.
    void partialIndexEntry_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("entries");
        QTest::addColumn<bool>("warned");
        // With 11 bytes to an entry, 12 bytes hold one entry and 1 spare byte, 22 hold exactly
        // two, and 10 hold none.
        QTest::newRow("12 bytes") << 12 << 1 << true;
        QTest::newRow("22 bytes") << 22 << 2 << false;
        QTest::newRow("10 bytes") << 10 << 0 << true;
    }
    void partialIndexEntry()
    {
        QFETCH(int, size);
        QFETCH(int, entries);
        QFETCH(bool, warned);
        // The full index is 22 bytes and the last argument allows cutting, so leftJustified
        // shortens it to size here and never pads.
        const QByteArray recidx = fmRecIdx({ { 60, 1, 0, 4 }, { 120, 2, 1, 4 } }).leftJustified(size, '\x07', true);
        LogCapture log(10);
        testkit::StderrCapture quiet;
        // Two data bytes cover the addresses 0 and 1 used by the entries, so nothing but the index
        // length can affect the outcome.
        R7fm fm(recidx, QByteArray(2, '\0'), QByteArray(), ecr("0"), nullptr);
        QCOMPARE(fm.fmRecordsCount(), entries);
        // A partial entry is only worth a warning and leaves the model valid.
        QVERIFY(fm.isValid());
        QCOMPARE(log.matching(QStringLiteral("partial entry")).size(), warned ? 1 : 0);
        if (warned)
            QVERIFY(log.matching(QStringLiteral("%1 bytes ignored").arg(size % 11)).size() == 1);
    }

    void ecrData_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("error");
        QTest::addColumn<quint32>("deviceId");
        QTest::addColumn<QString>("uniq");

        const QString format = QStringLiteral("Błąd formatu danych opisu urządzenia. Powód: ");
        const QString code1 = QStringLiteral("Brak danych opisujących urządzenie w ECR_DATA.DAT. Kod: 1");
        const QString code2 = QStringLiteral("Brak danych opisujących urządzenie w ECR_DATA.DAT. Kod: 2");
        // The blanks around the id are ignored, while those in the unique number are kept.
        QTest::newRow("good") << ecr(" 104 ") << true << QString() << 104u << "ABC 1234\t5678 ";
        // The id is taken only from a JSON string. Given as the number 5 it counts as 0, and the
        // model is still valid.
        QTest::newRow("Map_id as a number") << [] {
            FmEcrData d;
            d.mapId = QStringLiteral("5");
            d.mapIdAsNumber = true;
            return fmEcrData(d);
        }() << true << QString() << 0u << QString();
        QTest::newRow("Map_id not decimal") << ecr("abc") << true << QString() << 0u << "ABC 1234\t5678 ";
        // The unique number is set but then listed as missing, so the empty text expected here
        // shows that an absent member reads as empty and is no error.
        QTest::newRow("members missing") << [] {
            FmEcrData d;
            d.missing = QStringList { "Unique_number", "Map_id", "Fm_chksum" };
            d.uniqueNumber = QStringLiteral("x");
            return fmEcrData(d);
        }() << true << QString() << 0u << QString();
        // Kod 1 means that the document itself is empty or not an object. Kod 2 in the rows below
        // means that the document is fine but ECR_DATA is absent, empty or not an object.
        QTest::newRow("empty object") << QByteArray("{}") << false << code1 << 0u << QString();
        QTest::newRow("array") << QByteArray("[1]") << false << code1 << 0u << QString();
        QTest::newRow("no ECR_DATA") << QByteArray("{\"X\":1}") << false << code2 << 0u << QString();
        QTest::newRow("empty ECR_DATA") << QByteArray("{\"ECR_DATA\":{}}") << false << code2 << 0u << QString();
        QTest::newRow("ECR_DATA not an object") << QByteArray("{\"ECR_DATA\":[1]}") << false << code2 << 0u << QString();
        QTest::newRow("JSON in neither encoding") << QByteArray::fromHex("7B2241") << false << format << 0u << QString();
        // No bytes at all count as a format error, not as a missing description.
        QTest::newRow("empty file") << QByteArray() << false << format << 0u << QString();
    }
    void ecrData()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QFETCH(QString, error);
        QFETCH(quint32, deviceId);
        QFETCH(QString, uniq);
        testkit::StderrCapture quiet;
        // The index is empty, which is valid by itself, so the result depends on the description
        // alone.
        R7fm fm(QByteArray(), QByteArray(), QByteArray(), bytes, &m_catalog);
        QCOMPARE(fm.isValid(), valid);
        if (error.isEmpty()) {
            QCOMPARE(fm.errorsDetected(), QString());
        } else {
            // Only the beginning is compared, because the format error goes on with a reason that
            // the table does not spell out.
            QVERIFY2(fm.errorsDetected().startsWith(error), qPrintable(fm.errorsDetected()));
            QVERIFY(!fm.errorsDetected().contains(QLatin1Char('\n'))); // exactly one text
        }
        QCOMPARE(fm.getDeviceId(), deviceId);
        QCOMPARE(fm.getUniq(), uniq);
    }

    void identityTexts()
    {
        R7fm fm(QByteArray(), QByteArray(), QByteArray(), ecr("104"), &m_catalog);
        QCOMPARE(fm.getUniq(), QStringLiteral("ABC 1234\t5678 "));
        // The raw form drops every space, inner ones included, but keeps the tab.
        QCOMPARE(fm.getUniqRaw(), QStringLiteral("ABC1234\t5678"));
        QCOMPARE(fm.getFmChksum(), QStringLiteral("cafe"));
        QCOMPARE(fm.getFactoryNumber(), QStringLiteral("F1"));
        // The raw form follows the new value; it is not left over from the description.
        fm.setUniq(QStringLiteral("Z 9"));
        QCOMPARE(fm.getUniqRaw(), QStringLiteral("Z9"));
        QCOMPARE(fm.getThisDevice().fmlayout(), 1u);
    }

    // The fixture is iconv's own Windows-1250 encoding of a Polish unique number.
    void windows1250EcrData()
    {
        const QByteArray bytes = testkit::readWholeFile(testkit::sourceDir() + QStringLiteral("/fm/tests/data/ecr_data_1250.json"));
        QVERIFY(!bytes.isEmpty());
        // Guards the fixture: if it were readable as UTF-8, the test would pass without ever using
        // the second encoding.
        QVERIFY(QString::fromUtf8(bytes).contains(QChar(0xFFFD))); // not UTF-8
        R7fm fm(QByteArray(), QByteArray(), QByteArray(), bytes, &m_catalog);
        QVERIFY(fm.isValid());
        QCOMPARE(fm.getUniq(), QStringLiteral("ŻÓŁW 0001"));
        QCOMPARE(fm.getDeviceId(), 200u);
    }

    void buildingNeverWritesToTheCatalogue()
    {
        // A catalogue of its own keeps the final check independent of what other tests did with
        // the shared one.
        R7DeviceDescriptionCatalog catalog;
        R7fm fm(QByteArray(), QByteArray(), QByteArray(), ecr("999"), &catalog);
        // An id unknown to the catalogue is still reported as it was read, while the device
        // description falls back to layout 0.
        QCOMPARE(fm.getDeviceId(), 999u);
        QCOMPARE(fm.getThisDevice().fmlayout(), 0u);
        QVERIFY(!catalog.contains(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + 999));
    }

    // Daily bodies take the looked-up device's layout and flags.
    void dailyFormFollowsTheDevice_data()
    {
        QTest::addColumn<QString>("mapId");
        QTest::addColumn<bool>("withCatalogue");
        QTest::addColumn<int>("bodySize");
        QTest::newRow("104") << "104" << true << 402;
        QTest::newRow("0") << "0" << true << 346;
        QTest::newRow("200") << "200" << true << 346;
        // The id alone does not select the longer form. Without a catalogue device 104 is read
        // with the 346-byte body too.
        QTest::newRow("104 without catalogue") << "104" << false << 346;
    }
    void dailyFormFollowsTheDevice()
    {
        QFETCH(QString, mapId);
        QFETCH(bool, withCatalogue);
        QFETCH(int, bodySize);
        FmDaily d;
        d.receipts = 3;
        d.endSale = 86400;
        // The builder has to write the same form the model will expect, so layout 1 is used only
        // for the row that expects 402 bytes.
        FmBuilder b(mapId.toUInt(), bodySize == 402 ? 1 : 0, 0x3d000);
        b.daily(10, 1, d).daily(20, 2, d);
        // Checks the fixture first, so that a size mismatch is not mistaken for a decoding error.
        QCOMPARE(b.recData().size(), 2 * bodySize);
        R7fm fm(b.recIdx(), b.recData(), b.certDat(), b.ecrData(), withCatalogue ? &m_catalog : nullptr);
        QVERIFY(fm.isValid());
        // Both reports are checked because the second starts where the first body ends, at 402 or
        // 346.
        for (int i = 0; i < 2; ++i) {
            const auto daily = std::dynamic_pointer_cast<R7fmRecordDaily>(fm[quint64(i)].record);
            QVERIFY(daily);
            QCOMPARE(daily->storedSize(), bodySize);
            QCOMPARE(daily->receiptsCount(), quint16(3));
            QCOMPARE(daily->endSale().GetTicks(), quint64(86400));
        }
    }

    void recordDecoding()
    {
        FmBuilder b(104, 1, 0x3d000);
        FmFiscalization f;
        f.workMode = 3;
        // The certificate is added first because its offset goes into the fiscalization body, and
        // later into the key replacement as well.
        f.jsonOffset = b.certificate(1, QByteArray(40, 'j'));
        b.fiscalization(10, f)
            .event(20, 26)
            .event(30, 200)
            .event(40, 5, fmStringBody("EUR", 3))
            .event(50, 12)
            .event(60, 15, fmKeyReplaceBody(f.jsonOffset, 1));
        LogCapture log(10);
        testkit::StderrCapture quiet;
        R7fm fm(b.recIdx(), b.recData(), b.certDat(), b.ecrData(), &m_catalog);
        // Entries without a record, even of an unknown type, do not make the model invalid.
        QVERIFY(fm.isValid());
        QCOMPARE(fm.fmRecordsCount(), 6);
        // Entries 1, 2 and 4 are the events added without a body. They stay in the list with a
        // null record, so a caller must test the pointer before using it.
        QVERIFY(fm[0].record && !fm[1].record && !fm[2].record && !fm[4].record);
        QCOMPARE(std::dynamic_pointer_cast<R7fmRecordString>(fm[3].record)->string(), QStringLiteral("EUR"));
        const auto key = std::dynamic_pointer_cast<R7fmRecordKeyReplace>(fm[5].record);
        // Both records store an offset into the certificate file, not the certificate, and the
        // database resolves either to the same bytes.
        QCOMPARE(fm.getCertificates().getCertAtOffset(key->offset()), QByteArray(40, 'j'));
        QCOMPARE(fm.getCertificates().getCertAtOffset(fm.fiscalized()->jsonOffset()), QByteArray(40, 'j'));
        QCOMPARE(fm.getWorkmode(), 3);

        QCOMPARE(log.matching(QStringLiteral("BEGIN: FISCAL MEMORY DECODE ")).size(), 1);
        QCOMPARE(log.matching(QStringLiteral("END: FISCAL MEMORY DECODE ")).size(), 1);
        // Types 26 and 12 have no record either, but they are known; a single line in total,
        // naming 200, shows the difference.
        QCOMPARE(log.matching(QStringLiteral("FISCAL MEMORY DECODE - UNKNOWN RECORD TYPE: ")).size(), 1);
        QCOMPARE(log.matching(QStringLiteral("FISCAL MEMORY DECODE - UNKNOWN RECORD TYPE: 200")).size(), 1);
        QCOMPARE(log.matching(QStringLiteral("Record type: Typ: 200 offset: 0x")).size(), 1);
        QCOMPARE(log.matching(QStringLiteral(">>BEGIN R7fmRecordFiscalize")).size(), 1);
    }

    void emptyIndexIsValid()
    {
        LogCapture log(10);
        R7fm fm(QByteArray(), QByteArray(), QByteArray(), ecr("0"), &m_catalog);
        QVERIFY(fm.isValid());
        QCOMPARE(fm.fmRecordsCount(), 0);
        // Decoding runs from BEGIN to END even with no entries, so the END line can serve as the
        // sign of a complete pass.
        QCOMPARE(log.matching(QStringLiteral("BEGIN: FISCAL MEMORY DECODE ")).size(), 1);
        QCOMPARE(log.matching(QStringLiteral("END: FISCAL MEMORY DECODE ")).size(), 1);
    }

    void unreachableAddressStopsDecoding_data()
    {
        QTest::addColumn<int>("extra");
        QTest::addColumn<bool>("valid");
        // An address equal to the size of the data can still be reached and reads an empty
        // remainder; one byte further cannot.
        QTest::newRow("at the end") << 0 << true;
        QTest::newRow("one past") << 1 << false;
    }
    void unreachableAddressStopsDecoding()
    {
        QFETCH(int, extra);
        QFETCH(bool, valid);
        const QByteArray recdata = fmClearRamBody(1, 2);
        // The third entry points back to the good body at 0. If its record is missing, decoding
        // stopped at the second entry and did not just skip it.
        const QByteArray recidx = fmRecIdx({ { 10, 7, 0, 2 }, { 20, 8, quint32(recdata.size() + extra), 2 }, { 30, 9, 0, 2 } });
        LogCapture log(10);
        testkit::StderrCapture quiet;
        R7fm fm(recidx, recdata, QByteArray(), ecr("0"), nullptr);
        QCOMPARE(fm.isValid(), valid);
        QVERIFY(fm[0].record);
        QCOMPARE(bool(fm[1].record), valid);
        QCOMPARE(bool(fm[2].record), valid);
        // The failure shows in the validity flag and the log only; the error text stays empty, so
        // it cannot be used to tell whether decoding worked.
        QCOMPARE(fm.errorsDetected(), QString());
        QCOMPARE(log.matching(QStringLiteral("END: FISCAL MEMORY DECODE ")).size(), valid ? 1 : 0);
        // The data has 4 bytes, so one past its end is address 5. This text uses local time, one
        // hour ahead of UTC in winter, which turns 20 seconds after 2000 into 01:00:20.
        QCOMPARE(log.matching(QStringLiteral("Seek failed for record: 2 no: 8 address: 5 date: 2000-01-01 01:00:20")).size(),
            valid ? 0 : 1);
        if (valid) {
            const auto clear = std::dynamic_pointer_cast<R7fmRecordClearRam>(fm[1].record);
            QCOMPARE(clear->fiscalCause(), 0); // read from an empty remainder
        }
    }

    void debugOffBuildsNoDumps()
    {
        FmBuilder b(0, 0, 0);
        b.daily(1, 1, FmDaily());
        // With level 0 the record dumps, which recordDecoding finds at level 10, must not show up.
        LogCapture log(0);
        R7fm fm(b.recIdx(), b.recData(), b.certDat(), b.ecrData(), nullptr);
        QVERIFY(log.lines().filter(QStringLiteral("R7fmRecordDaily")).isEmpty());
    }

    void copiesAndValidity()
    {
        // A valid model with an empty index copies to an invalid one.
        R7fm empty(QByteArray(), QByteArray(), QByteArray(), ecr("0"), &m_catalog);
        QVERIFY(empty.isValid());
        // Copying does not carry the flag over. A copy is valid exactly when it has entries, and
        // assignment follows the same rule.
        QVERIFY(!R7fm(empty).isValid());
        R7fm assigned;
        assigned = empty;
        QVERIFY(!assigned.isValid());

        // An invalid model with entries copies to a valid one that shares its records.
        testkit::StderrCapture quiet;
        // The description is the invalid part here; the index entry is decoded all the same, which
        // gives an invalid model that has a record.
        R7fm broken(fmRecIdx({ { 10, 1, 0, 2 } }), fmClearRamBody(1, 2), QByteArray(), QByteArray("{}"), &m_catalog);
        QVERIFY(!broken.isValid());
        const R7fm copy(broken);
        QVERIFY(copy.isValid());
        // The pointers are equal, so a change made to a record through one model is seen through
        // the other.
        QCOMPARE(copy[0].record.get(), broken[0].record.get());
        // The error text is copied as it is, so a valid copy can still carry the message of its
        // invalid source.
        QCOMPARE(copy.errorsDetected(), broken.errorsDetected());
        assigned = broken;
        QVERIFY(assigned.isValid());
        // Through a reference: a deliberate self-assignment, not a slip.
        const R7fm &self = assigned;
        assigned = self;
        QVERIFY(assigned.isValid());

        R7fm target(&m_catalog);
        // Unlike copying, setFromOther leaves a model with no entries valid when its source is.
        target.setFromOther(&empty);
        QVERIFY(target.isValid());
        QCOMPARE(target.fmRecordsCount(), 0);
    }

    void navigationOnAnEmptyModel()
    {
        const R7fm fm;
        QVERIFY(!fm.isValid());
        // With no entries begin and end coincide, and each search must return false without
        // stepping the iterator past them.
        QVERIFY(fm.cbegin() == fm.cend());
        R7fm::const_iterator it = fm.cbegin();
        QVERIFY(!fm.searchNextOfType(it, { R7fm::recDaily }));
        QVERIFY(!fm.searchPrevOfType(it, { R7fm::recDaily }));
        QVERIFY(!fm.searchLastOfType(it, { R7fm::recDaily }));
        QCOMPARE(fm.nextOfType(R7fm::recDaily, -1), -1);
        QCOMPARE(fm.lastOfType(R7fm::recDaily), -1);
        QVERIFY(!fm.recordAtPos(0));
        QVERIFY(!fm.fiscalized());
        // Work mode 0 is also the answer when there is no fiscalization record, so it does not
        // prove that one was read.
        QCOMPARE(fm.getWorkmode(), 0);
        QVERIFY(!fm.hasRd() && !fm.isFiscal() && !fm.isEnd());
    }

    void searches()
    {
        const R7fm fm = searchModel();
        QCOMPARE(fm.fmRecordsCount(), 4);
        QCOMPARE(fm.size(), quint64(4));
        QVERIFY(fm.hasRd() && fm.isFiscal() && fm.isEnd());

        R7fm::const_iterator it = fm.cbegin();
        // The search steps forward before it tests, so calling it again with the same iterator
        // moves from match to match: 1, then 2, then the end.
        QVERIFY(fm.searchNextOfType(it, { R7fm::recDaily }));
        QCOMPARE(fm.pos(it), 1);
        QVERIFY(fm.searchNextOfType(it, { R7fm::recDaily }));
        QCOMPARE(fm.pos(it), 2);
        QVERIFY(!fm.searchNextOfType(it, { R7fm::recDaily }));
        QVERIFY(it == fm.cend());
        QCOMPARE(fm.pos(it), 4);

        it = fm.cbegin();
        // Gives the last match, 2, and not the first one after the starting point.
        QVERIFY(fm.searchLastOfType(it, { R7fm::recDaily }));
        QCOMPARE(fm.pos(it), 2);
        it = fm.cend();
        // Starting from the end is allowed: the search passes the event at 3 and stops at 2.
        QVERIFY(fm.searchPrevOfType(it, { R7fm::recDaily }));
        QCOMPARE(fm.pos(it), 2);

        // The entry under the iterator is never tested going forward...
        it = fm.cbegin();
        QVERIFY(!fm.searchNextOfType(it, { R7fm::recFiscalize }));
        QVERIFY(it == fm.cend());
        // ...but going back, the first entry is.
        it = fm.cbegin() + 1;
        QVERIFY(fm.searchPrevOfType(it, { R7fm::recFiscalize }));
        QCOMPARE(fm.pos(it), 0);
        it = fm.cbegin() + 1;
        QVERIFY(!fm.searchPrevOfType(it, { R7fm::recReadOnly }));
        // A failed backward search ends on the first entry, the same place as a match at position
        // 0. Only the return value tells them apart.
        QVERIFY(it == fm.cbegin());
        // Nothing matched: the iterator stays where it was.
        it = fm.cbegin();
        QVERIFY(!fm.searchLastOfType(it, { R7fm::recPTU }));
        QVERIFY(it == fm.cbegin());
        it = fm.cbegin();
        // An empty list of types matches nothing and does not mean any type.
        QVERIFY(!fm.searchNextOfType(it, {}));
        QVERIFY(it == fm.cend());

        QCOMPARE(fm.nextOfType(R7fm::recDaily, 1), 2);
        // Here too the search begins after the given position, so -1 is the way to include entry
        // 0, which the iterator form cannot reach from cbegin.
        QCOMPARE(fm.nextOfType(R7fm::recFiscalize, -1), 0);
        QCOMPARE(fm.nextOfType(R7fm::recDaily, 2), -1);
        // Positions outside the model, 4 and -7 here, give -1 and are not moved to the nearest
        // end.
        QCOMPARE(fm.nextOfType(R7fm::recDaily, 4), -1);
        QCOMPARE(fm.nextOfType(R7fm::recDaily, -7), -1);
        QCOMPARE(fm.lastOfType(R7fm::recDaily), 2);
        QVERIFY(fm.recordAtPos(3));
        // A null pointer is returned for an index out of range, so callers need no range check of
        // their own.
        QVERIFY(!fm.recordAtPos(4));
        QVERIFY(!fm.recordAtPos(-1));
    }

    // Only the first fiscalisation entry counts, even when a later one has a record.
    void firstFiscalisationOnly()
    {
        R7fm fm;
        R7fm::R7fmIdx bare;
        bare.type = R7fm::recFiscalize;
        R7fm::R7fmIdx withRecord = bare;
        auto fiscal = std::make_shared<R7fmRecordFiscalize>();
        fiscal->setWorkMode(4);
        withRecord.record = fiscal;
        // The entries are set directly through indexes(), which allows combinations that no binary
        // input is needed for.
        fm.indexes() = { withRecord };
        QCOMPARE(fm.fiscalized().get(), fiscal.get());
        QCOMPARE(fm.getWorkmode(), 4);

        // The first entry of the type decides. It has no record, so the good one behind it is not
        // considered and the work mode is 0.
        fm.indexes() = { bare, withRecord };
        QVERIFY(!fm.fiscalized());
        QCOMPARE(fm.getWorkmode(), 0);
        R7fm::R7fmIdx wrongClass = bare;
        // A record of another class under the fiscalization type gives a null result instead of a
        // wrongly cast pointer.
        wrongClass.record = std::make_shared<R7fmRecordPTU>();
        fm.indexes() = { wrongClass, withRecord };
        QVERIFY(!fm.fiscalized());
        QCOMPARE(fm.getWorkmode(), 0);
    }

    void defaultEntry()
    {
        const R7fm::R7fmIdx entry;
        QCOMPARE(entry.number, quint16(0xFFFF));
        // Number and address start as all ones and not as 0, because address 0 is a real place in
        // the record data.
        QCOMPARE(entry.address, 0xFFFFFFFFu);
        QCOMPARE(entry.type, R7fm::recNone);
        QVERIFY(!entry.record);
        QCOMPARE(entry.date.GetTicks(), quint64(0));
    }
};

// No GUI is needed for the model. The moc output is included below because the Q_OBJECT class is
// defined in this source file.
QTEST_GUILESS_MAIN(ModelTest)
#include "tst_r7fmmodel.moc"
