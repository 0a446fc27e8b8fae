/*
 * Checks the JSON form of the fiscal memory model in both directions, and its text listing. Small
 * helpers build the JSON by hand, so that single members can be left out, given the wrong type or
 * pushed past their range before fromJson reads them. The round trip instead starts from binary
 * data made by FmBuilder, writes it with toJson and reads it into a second model, which must then
 * agree entry by entry. Reading appends to what a model already holds, so most tests start with a
 * fresh one.
 */
#include "R7DeviceDescriptionCatalog.h"
#include "R7fm.h"

#include "FmFiles.h"
#include "RecordTestUtil.h"

#include <QJsonArray>
#include <QtTest>

using namespace testkit;

namespace {

// The date is a QJsonValue so that a test can pass it as a string, the form that is understood, or
// as a number, which is not.
QJsonObject entry(const QJsonValue &date, int type, int number, qint64 address)
{
    return QJsonObject { { "date", date }, { "type", type }, { "number", number }, { "address", address } };
}

QJsonObject model(const QJsonArray &records, const QJsonArray &sale = QJsonArray())
{
    return QJsonObject { { "records", records }, { "sale", sale } };
}

QString listing(const R7fm &fm)
{
    QString text;
    QTextStream stream(&text);
    stream << fm;
    stream.flush();
    return text;
}

} // namespace

class JsonTest : public QObject
{
    Q_OBJECT

private slots:
    void emptyModel()
    {
        R7fm fm;
        const QJsonObject json = fm.toJson();
        // Both arrays are written even when there is nothing in them, and fromJson insists on
        // finding both.
        QCOMPARE(json, model(QJsonArray()));
        QVERIFY(fm.fromJson(json));
        QCOMPARE(fm.fmRecordsCount(), 0);
        QCOMPARE(listing(fm), QStringLiteral("------FM REC DUMP START------------\n------FM REC DUMP END------------\n"));
    }

    void missingArraysChangeNothing_data()
    {
        QTest::addColumn<QJsonObject>("json");
        // The record is a good one, so a count of 0 afterwards shows that the sale array is
        // checked before any record is added.
        const QJsonArray records { entry("1", 0, 1, 0) };
        QTest::newRow("no sale") << QJsonObject { { "records", records } };
        QTest::newRow("no records") << QJsonObject { { "sale", QJsonArray() } };
        QTest::newRow("sale not an array") << QJsonObject { { "records", records }, { "sale", QJsonObject() } };
    }
    void missingArraysChangeNothing()
    {
        QFETCH(QJsonObject, json);
        R7fm fm;
        QVERIFY(!fm.fromJson(json));
        QCOMPARE(fm.fmRecordsCount(), 0);
    }

    void entries()
    {
        R7fm fm;
        // The variants below start from a record's own JSON, so each differs from a readable one
        // only in the member under test.
        QJsonObject fiscal = R7fmRecordFiscalize().toJson();
        QJsonObject noClass = fiscal;
        noClass.remove("class");
        QJsonObject withDetails = entry("10", 1, 1, 5);
        withDetails.insert("details", fiscal);
        QJsonObject unknownTag = entry("10", 1, 2, 5);
        unknownTag.insert("details", QJsonObject { { "class", "deadbeef" }, { "type", 1 } });
        QJsonObject classless = entry("10", 1, 3, 5);
        classless.insert("details", noClass);
        QJsonObject failing = entry("10", 3, 4, 5);
        // The class tag is known and a record object gets created, but the ptu member is a text
        // that cannot be read as its contents.
        failing.insert("details", QJsonObject { { "class", "b4b29d80" }, { "type", 3 }, { "ptu", "x" } });
        QJsonObject noNumber = entry("10", 1, 5, 5);
        noNumber.remove("number");

        // Nine elements go in and seven entries come out: the one without a number and the one
        // that is not an object are skipped, and reading still succeeds. The others keep their
        // order, so withDetails is at index 3 and failing at index 6.
        QVERIFY(fm.fromJson(model({ entry("86400", 0, 1, 70000), entry(86400, 0, 2, qint64(qint32(0x80000000))),
            entry("18446744073709551615", 200, 0x12345, -1), withDetails, unknownTag, classless, failing, noNumber,
            QJsonValue("not an object") })));
        QCOMPARE(fm.fmRecordsCount(), 7);
        QCOMPARE(fm[0].date.GetTicks(), quint64(86400));
        QCOMPARE(fm[0].address, 70000u);
        QCOMPARE(fm[1].date.GetTicks(), quint64(0)); // a number, not a string
        QCOMPARE(fm[1].address, 0x80000000u);
        QCOMPARE(fm[2].date.GetTicks(), std::numeric_limits<quint64>::max());
        // A type without a name is kept as its number.
        QCOMPARE(int(fm[2].type), 200);
        // Only the low 16 bits of the number survive, so 0x12345 becomes 0x2345.
        QCOMPARE(fm[2].number, quint16(0x2345));
        // Addresses are signed in JSON and unsigned in the model: -1 is read as 0xFFFFFFFF.
        QCOMPARE(fm[2].address, 0xFFFFFFFFu);
        QVERIFY(std::dynamic_pointer_cast<R7fmRecordFiscalize>(fm[3].record));
        // An unknown class tag, or details without one, costs only the record; the entry itself
        // stays.
        QVERIFY(!fm[4].record);
        QVERIFY(!fm[5].record);
        QVERIFY(std::dynamic_pointer_cast<R7fmRecordPTU>(fm[6].record)); // attached although its reading failed
        QVERIFY(!fm.isValid()); // JSON never changes validity

        const QJsonArray written = fm.toJson().value("records").toArray();
        // 0x80000000 is written back as the negative value -2147483648. It is spelled as a
        // subtraction because 2147483648 does not fit an int.
        QCOMPARE(written.at(1).toObject().value("address"), QJsonValue(-2147483647 - 1));
        // The date is written as a string because a JSON number held as a double cannot represent
        // 18446744073709551615 exactly.
        QCOMPARE(written.at(2).toObject().value("date"), QJsonValue("18446744073709551615"));
        QCOMPARE(written.at(0).toObject().value("date"), QJsonValue("86400"));
        QVERIFY(!written.at(0).toObject().contains("details"));
        QCOMPARE(written.at(3).toObject().value("details").toObject().value("class"), QJsonValue("2634a730"));
    }

    void saleItems()
    {
        R7fm fm;
        // The second item has only value_s, the readable form, and is dropped for lack of value;
        // hence two items remain of three.
        QVERIFY(fm.fromJson(model({}, { QJsonObject { { "type", 258 }, { "sign", "AB" }, { "value", "000000012345" } },
                                          QJsonObject { { "type", 0 }, { "sign", "CD" }, { "value_s", "1,00" } },
                                          QJsonObject { { "type", 1 }, { "sign", "EF" }, { "value", "0100" } } })));
        QCOMPARE(fm.getSaleItems().size(), size_t(2));
        // The type is cut to eight bits: 258 is 256 + 2, so 2 is left.
        QCOMPARE(fm.getSaleItems()[0].type, quint8(2));
        // The last two of the twelve digits stand after the comma, which turns 000000012345 into
        // 123,45.
        QCOMPARE(R7fmRecordDaily::bcd2String(fm.getSaleItems()[0].value), QStringLiteral("123,45"));
        // A value shorter than twelve digits is filled with zeros on the right, so 0100 becomes
        // 010000000000 and not a small amount.
        QCOMPARE(R7fmRecordDaily::bcd2Array(fm.getSaleItems()[1].value), QStringLiteral("010000000000"));
        const QJsonObject item = fm.toJson().value("sale").toArray().at(0).toObject();
        QCOMPARE(item, (QJsonObject { { "type", 2 }, { "sign", "AB" }, { "value", "000000012345" }, { "value_s", "123,45" } }));
    }

    // A built memory written out and read into a fresh model gives the same
    // entries and classes, and the sale list rebuilt from the daily records.
    void roundTrip()
    {
        FmBuilder b(104, 1, 0x3d000);
        FmDaily d;
        d.receipts = 2;
        d.invoices = 1;
        d.total = 12345;
        b.fiscalization(100, FmFiscalization()).daily(86400, 1, d).event(90000, 14, fmDateChangeBody(1, 2), 3)
            .daily(172800, 2, d).event(200000, 22);
        R7DeviceDescriptionCatalog catalog;
        R7fm source(b.recIdx(), b.recData(), b.certDat(), b.ecrData(), &catalog);
        source.addSale(b.saleDat());
        // Each daily report accounts for 2 receipts and 1 invoice, three sales. The list holds the
        // index of the last sale of each report: 2 for the first and 3 + 3 - 1 = 5 for the second.
        QCOMPARE(source.getSaleToRD(), (std::vector<int> { 2, 5 }));

        const QJsonObject json = source.toJson();
        R7fm copy(&catalog);
        QVERIFY(copy.fromJson(json));
        QCOMPARE(copy.toJson(), json);
        QCOMPARE(copy.getSaleToRD(), source.getSaleToRD());
        // Comparing the members directly also catches a value that toJson would leave out or write
        // wrongly in the same way for both models.
        for (int i = 0; i < source.fmRecordsCount(); ++i) {
            QCOMPARE(copy[quint64(i)].type, source[quint64(i)].type);
            QCOMPARE(copy[quint64(i)].number, source[quint64(i)].number);
            QCOMPARE(copy[quint64(i)].address, source[quint64(i)].address);
            QCOMPARE(copy[quint64(i)].date.GetTicks(), source[quint64(i)].date.GetTicks());
            QCOMPARE(bool(copy[quint64(i)].record), bool(source[quint64(i)].record));
        }
        // Index 1 is the first daily report, right after the fiscalization.
        const auto daily = std::dynamic_pointer_cast<R7fmRecordDaily>(copy[1].record);
        QCOMPARE(daily->storedSize(), 402); // layout and flags came back with the record

        // Reading into a model that has sales already appends and rebuilds the list.
        QVERIFY(copy.fromJson(json));
        // Five entries and six sale items are added to the same number already there. The list of
        // sale positions carries on from 5, giving 8 and 11.
        QCOMPARE(copy.fmRecordsCount(), 10);
        QCOMPARE(copy.getSaleItems().size(), size_t(12));
        QCOMPARE(copy.getSaleToRD(), (std::vector<int> { 2, 5, 8, 11 }));
    }

    void listingUsesLocalTime()
    {
        R7fm fm;
        // The expected texts hold only where local time is one hour ahead of UTC in winter and two
        // in summer: 3600 seconds after 2000 is 01:00 UTC and is listed as 02:00, while the June
        // date moves by two hours. Type 255 has no name and is listed by number.
        QVERIFY(fm.fromJson(model({ entry("771769845", 0, 7, 0), entry("3600", 255, 8, 0) })));
        QCOMPARE(listing(fm), QString::fromUtf8("------FM REC DUMP START------------\n"
                                                "I: 0\n"
                                                "T: Raport dobowy\n"
                                                "D: 2024-06-15 14:30:45\n"
                                                "N: 7\n"
                                                "...........................\n"
                                                "I: 1\n"
                                                "T: Typ: 255\n"
                                                "D: 2000-01-01 02:00:00\n"
                                                "N: 8\n"
                                                "...........................\n"
                                                "------FM REC DUMP END------------\n"));
    }
};

// A main without a GUI application is enough here. The moc output has to be included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(JsonTest)
#include "tst_r7fmjson.moc"
